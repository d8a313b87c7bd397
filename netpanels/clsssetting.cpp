/*
 * Lets the user edit the host and channel of the CLSS gateway, keeps both in one database row and
 * builds the gateway's addresses from the host. CheckEintrag copies the row into strCLSS_API and
 * strCLSS_Channel, and the address builders read only strCLSS_API, so it has to be filled before
 * they give a usable address. Showing the dialog runs the same read and fills the edits; Anwenden
 * writes them back and then updates the members. FormShow and Anwenden show database failures,
 * while a direct caller of CheckEintrag has to catch them itself.
 */
#include "netpanels/clsssetting.h"

#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TFrmCLSS_Setting* FrmCLSS_Setting = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcClssSetting, "brelinka.clsssetting")

void pruefeDatenbank()
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
}

const QString kLesefehler = QStringLiteral("Die CLSS Einstellungen konnten nicht gelesen werden: ");
const QString kSchreibfehler = QStringLiteral("Die CLSS Einstellungen konnten nicht gespeichert werden: ");

void zeigeFehler(const QString& text, QWidget* parent)
{
    qCWarning(lcClssSetting) << text;
    platform::showMessage(platform::DialogKind::Fehler, text, parent);
}

// An edit that turns what is typed into lower case.
QLineEdit* kleinschreibung(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(200);
    // setText emits textChanged again and so enters this lambda a second time; that pass finds the
    // text already in lower case and returns, which ends the recursion.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        const QString lower = text.toLower();
        if (lower == text)
            return;
        // setText moves the cursor to the end, so the old position is kept and set again:
        // "gaTeway" with the cursor at 3 becomes "gateway" with the cursor at 3, not 7. qMin
        // covers a lower-case text that is shorter.
        const int cursor = edit->cursorPosition();
        edit->setText(lower);
        edit->setCursorPosition(qMin(cursor, int(lower.size())));
    });
    return edit;
}

QLabel* beispiel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setEnabled(false);
    return label;
}

}  // namespace

TFrmCLSS_Setting::TFrmCLSS_Setting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Honeywell CLSS Setting"));

    cxTextEdit2 = kleinschreibung(this);
    cxTextEdit1 = kleinschreibung(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("API Link"), cxTextEdit2);
    form->addRow(QString(), beispiel(QStringLiteral("(z. b. gateway.clss-beispiel.de)"), this));
    form->addRow(QStringLiteral("Channel"), cxTextEdit1);
    form->addRow(QString(), beispiel(QStringLiteral("(z. b. wsevent)"), this));

    cxButton2 = new QPushButton(QStringLiteral("Anwenden"), this);
    cxButton1 = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Push buttons in a QDialog are auto-default, so Enter in an edit would press one of them.
    // With this off, Enter there neither stores nor closes.
    for (QPushButton* button : {cxButton2, cxButton1})
        button->setAutoDefault(false);
    connect(cxButton2, &QPushButton::clicked, this, &TFrmCLSS_Setting::Anwenden);
    connect(cxButton1, &QPushButton::clicked, this, &TFrmCLSS_Setting::Abbrechen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxButton2);
    buttons->addWidget(cxButton1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

QString TFrmCLSS_Setting::defaultHost()
{
    return OperatorSettings::value(QString::fromLatin1(kDefaultHostKey)).toString().trimmed();
}

QString TFrmCLSS_Setting::token() { return OperatorSettings::secret(QString::fromLatin1(kTokenKey)); }

void TFrmCLSS_Setting::LegeDatenSatzAn()
{
    // ApiLink is not filled here; the default host goes into Bezeichnung, which CheckEintrag does
    // not read.
    QSqlQuery query = db::prepared(QStringLiteral("INSERT INTO CLSSSeting (DSN, Bezeichnung, Channel) VALUES (:DSN, "
                                                  ":Bezeichnung, :Channel)"));
    query.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleKey());
    query.bindValue(QStringLiteral(":Bezeichnung"), db::cut(defaultHost(), 40));
    query.bindValue(QStringLiteral(":Channel"), QString());
    db::run(query);
}

// The row in use, the first one, created when the table is empty.
QSqlQuery TFrmCLSS_Setting::ersteZeile()
{
    const QString lesen = QStringLiteral("Select SatzID, ApiLink, Channel from CLSSSeting order by SatzID limit 1");
    pruefeDatenbank();
    // The first pass reads and, on an empty table, inserts; the second reads the new row. If that
    // finds nothing either, the method throws instead of inserting again. The returned query
    // already stands on the row: value 0 is SatzID, 1 ApiLink, 2 Channel.
    for (int versuch = 0; versuch < 2; ++versuch) {
        QSqlQuery query = db::prepared(lesen);
        db::run(query);
        if (query.next())
            return query;
        if (versuch == 0)
            LegeDatenSatzAn();
    }
    throw platform::Error(QStringLiteral("Die Zeile ist nach dem Anlegen nicht lesbar."));
}

void TFrmCLSS_Setting::CheckEintrag()
{
    // Set before the read because ersteZeile may throw: the address builders then work with the
    // default host and not with one left from an earlier read.
    strCLSS_API = defaultHost();
    strCLSS_Channel.clear();
    const QSqlQuery zeile = ersteZeile();
    const QString apiLink = db::readText(zeile.value(1)).trimmed();
    if (!apiLink.isEmpty())
        strCLSS_API = apiLink;
    strCLSS_Channel = db::readText(zeile.value(2));
}

QString TFrmCLSS_Setting::GetApiKey(int) const
{
    return QStringLiteral("https://") + strCLSS_API.trimmed() + QStringLiteral("/api/clss/anlage/");
}

QString TFrmCLSS_Setting::GetChannelKey(int) const
{
    return QStringLiteral("wss://") + strCLSS_API.trimmed() + QStringLiteral("/wsevent");
}

bool TFrmCLSS_Setting::HatApiLink() const { return !strCLSS_API.trimmed().isEmpty(); }

void TFrmCLSS_Setting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    // Runs on each show, so text left over from a cancelled edit is replaced by the stored values.
    FormShow();
}

void TFrmCLSS_Setting::FormShow()
{
    try {
        CheckEintrag();
    } catch (const platform::Error& e) {
        zeigeFehler(kLesefehler + e.message(), this);
    }
    // Reached after a failed read too; the edits then show the default host and an empty channel.
    cxTextEdit2->setText(strCLSS_API);
    cxTextEdit1->setText(strCLSS_Channel);
}

void TFrmCLSS_Setting::Anwenden()
{
    const QString apiLink = cxTextEdit2->text().trimmed();
    const QString channel = cxTextEdit1->text().trimmed();
    try {
        // Looks the row up again instead of remembering its id, which also creates the row if the
        // table is empty by now.
        const QVariant satzId = ersteZeile().value(0);
        QSqlQuery query = db::prepared(
            QStringLiteral("Update CLSSSeting set ApiLink = :api, Channel = :channel where SatzID = :id"));
        query.bindValue(QStringLiteral(":api"), apiLink);
        query.bindValue(QStringLiteral(":channel"), channel);
        query.bindValue(QStringLiteral(":id"), satzId);
        db::run(query);
    } catch (const platform::Error& e) {
        zeigeFehler(kSchreibfehler + e.message(), this);
        return;
    }
    // An emptied host falls back to the default, so no address is left without one.
    strCLSS_API = apiLink.isEmpty() ? defaultHost() : apiLink;
    strCLSS_Channel = channel;
    accept();
}

void TFrmCLSS_Setting::Abbrechen() { reject(); }
