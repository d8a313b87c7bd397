/*
 * Loads the FTP account from Anlagen_BMA_Setting into three edits and writes it back on Anwenden.
 * Each show event refills the edits, so input abandoned with Abbrechen does not reappear. The
 * password passes through revealSecret on the way in and protectSecret on the way out; the edit
 * itself holds the readable text and merely masks it. The database helpers report failures by
 * throwing platform::Error, which FormShow and Anwenden catch, log and show to the user.
 */
#include "settings/bmasetting.h"

#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/secrets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TFmBMA_Setting* FmBMA_Setting = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcBmaSetting, "brelinka.ftpsetting")

QSqlDatabase datenbank()
{
    // Throwing here lets a missing or closed database take the same path to the user as a failed
    // statement.
    if (!FmSQLLib || !FmSQLLib->isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
    return FmSQLLib->database();
}

void ausfuehren(QSqlQuery& query, const QString& was)
{
    // The caller's text says which operation failed and the driver's text after it says why.
    if (!db::exec(query))
        throw platform::Error(was + QStringLiteral(": ") + query.lastError().text());
}

// SatzID of the row in use, the first one; invalid when the table is empty.
QVariant ersteZeile(QSqlQuery& query)
{
    // Sorting and limit match the query in FormShow, so the row that is updated is the row that
    // was displayed. With SatzID 3 and 7 in the table, both pick 3 and row 7 stays untouched.
    db::prepare(query, QStringLiteral("Select SatzID from Anlagen_BMA_Setting order by SatzID limit 1"));
    ausfuehren(query, QStringLiteral("Die FTP Einstellungen konnten nicht gelesen werden"));
    return query.next() ? query.value(0) : QVariant();
}

}  // namespace

TFmBMA_Setting::TFmBMA_Setting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("BMA Anlagen Einstellungen"));

    edFtpServer = new QLineEdit(this);
    edFtpServer->setMaxLength(80);
    edBenutzer = new QLineEdit(this);
    edBenutzer->setMaxLength(40);
    edKennwort = new QLineEdit(this);
    edKennwort->setMaxLength(40);
    edKennwort->setEchoMode(QLineEdit::Password);

    btnKennwortZeigen = new QToolButton(this);
    btnKennwortZeigen->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    btnKennwortZeigen->setToolTip(QStringLiteral("Kennwort anzeigen, solange die Maustaste gedrückt ist"));
    // Without focus of its own, the button leaves the cursor in the edit while it is pressed.
    btnKennwortZeigen->setFocusPolicy(Qt::NoFocus);
    connect(btnKennwortZeigen, &QToolButton::pressed, this, [this] { edKennwort->setEchoMode(QLineEdit::Normal); });
    connect(btnKennwortZeigen, &QToolButton::released, this, &TFmBMA_Setting::verbergeKennwort);

    auto* kennwort = new QHBoxLayout;
    kennwort->setContentsMargins(0, 0, 0, 0);
    kennwort->addWidget(edKennwort, 1);
    kennwort->addWidget(btnKennwortZeigen);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Ftp Server"), edFtpServer);
    form->addRow(QStringLiteral("Benutzer"), edBenutzer);
    form->addRow(QStringLiteral("Kennwort"), kennwort);

    btnAnwenden = new QPushButton(QStringLiteral("Anwenden"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Enter in one of the edits should neither store nor discard the input, so no button may
    // become the dialog's default.
    for (QPushButton* button : {btnAnwenden, btnAbbrechen})
        button->setAutoDefault(false);
    connect(btnAnwenden, &QPushButton::clicked, this, &TFmBMA_Setting::Anwenden);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TFmBMA_Setting::Abbrechen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAnwenden);
    buttons->addWidget(btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(380);
}

void TFmBMA_Setting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    FormShow();
}

void TFmBMA_Setting::hideEvent(QHideEvent* event)
{
    // Masks the password again even if the dialog disappears while the show button is still held
    // down and no release arrives.
    verbergeKennwort();
    QDialog::hideEvent(event);
}

void TFmBMA_Setting::verbergeKennwort() { edKennwort->setEchoMode(QLineEdit::Password); }

void TFmBMA_Setting::FormShow()
{
    verbergeKennwort();
    // Emptied before the read, so that an empty table or a failed query leaves blank edits instead
    // of the values from the previous display.
    edFtpServer->clear();
    edBenutzer->clear();
    edKennwort->clear();
    try {
        QSqlQuery query(datenbank());
        db::prepare(
            query,
            QStringLiteral("Select ftpServer, Benutzer, Kennword from Anlagen_BMA_Setting order by SatzID limit 1"));
        ausfuehren(query, QStringLiteral("Die FTP Einstellungen konnten nicht gelesen werden"));
        // A missing row is no error: the edits stay empty and Anwenden will insert the first row.
        if (!query.next())
            return;
        edFtpServer->setText(db::readText(query.value(0)));
        edBenutzer->setText(db::readText(query.value(1)));
        // A protected value is decrypted, an older clear-text one read as is.
        edKennwort->setText(platform::revealSecret(db::readText(query.value(2))));
    } catch (const platform::Error& e) {
        qCWarning(lcBmaSetting) << e.message();
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFmBMA_Setting::Anwenden()
{
    try {
        // A password that cannot be protected is not stored at all, neither
        // in clear text nor as an empty value in place of the old one.
        const QString kennwort = platform::protectSecret(edKennwort->text());
        // An empty result counts as a failure only if something was typed, so an account without a
        // password can still be stored. The check runs before any database access, which leaves
        // the existing row unchanged when it fails.
        if (kennwort.isEmpty() && !edKennwort->text().isEmpty())
            throw platform::Error(QStringLiteral("Das Kennwort konnte nicht geschützt werden; die FTP Einstellungen "
                                                 "wurden nicht gespeichert."));
        QSqlQuery query(datenbank());
        // The same query object is prepared again for the write below; the id survives this
        // because it is held in its own variant.
        const QVariant satzId = ersteZeile(query);
        // An invalid variant means the table is empty. The first save therefore inserts a row, and
        // later saves find and update it.
        if (satzId.isValid()) {
            db::prepare(query,
                        QStringLiteral("Update Anlagen_BMA_Setting set ftpServer = :server, Benutzer = :benutzer, "
                                       "Kennword = :kennwort where SatzID = :id"));
            query.bindValue(QStringLiteral(":id"), satzId);
        } else {
            db::prepare(query,
                        QStringLiteral("Insert into Anlagen_BMA_Setting (DSN, ftpServer, Benutzer, Kennword) "
                                       "values (:dsn, :server, :benutzer, :kennwort)"));
            query.bindValue(QStringLiteral(":dsn"), TFmToolsLib::HoleKey());
        }
        // Both statements use the same names for these three placeholders, so one set of bindings
        // serves either branch. Bound values also need no quoting, whatever characters the user
        // types.
        query.bindValue(QStringLiteral(":server"), edFtpServer->text());
        query.bindValue(QStringLiteral(":benutzer"), edBenutzer->text());
        query.bindValue(QStringLiteral(":kennwort"), kennwort);
        ausfuehren(query, QStringLiteral("Die FTP Einstellungen konnten nicht gespeichert werden"));
    } catch (const platform::Error& e) {
        qCWarning(lcBmaSetting) << e.message();
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        // Leaving before accept() keeps the dialog open with the typed values, so the user can
        // correct them and try again.
        return;
    }
    accept();
}

void TFmBMA_Setting::Abbrechen() { reject(); }
