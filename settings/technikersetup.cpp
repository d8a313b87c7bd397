/*
 * Edits display switches and the push message kind in the database and tests the push connection.
 * showEvent fills the controls, with LeseWerte reading the first row of Ansichten and of
 * Techniker; Anwenden calls schreibeWerte, which stores both in one transaction and then updates
 * the copy in FmTechnikerLib. A platform::Error on the way travels up to showEvent or Anwenden,
 * where it becomes a message. Keys reach the dialog on two paths, the event filter on its children
 * and keyPressEvent, and both share FormKeyDown for F3 and F4.
 */
#include "settings/technikersetup.h"

#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/technikerlib.h"
#include "cloud/firebase_lib.h"
#include "cloud/tokenlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QVBoxLayout>

#include <optional>

TFmTechnikerSetup* FmTechnikerSetup = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcTechnikerSetup, "brelinka.settings.techniker")

constexpr int kMemoZeilen = 5000;  // the trace keeps its newest lines

// Values of Techniker.FireMessageArt, one higher than the matching index in cbMessageart: Direkt
// is index 0 and stored as 1, Klassisch is index 1 and stored as 2. Reordering the box entries
// would break this.
constexpr int kDirekt = 1;
constexpr int kKlassisch = 2;

// Called first by reading and writing, so a missing module or closed database ends in one clear
// message before a query is built, and schreibeWerte can use FmSQLLib without another null check.
void pruefeDatenbank()
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
}

struct AnsichtenZeile {
    int satzId = 0;
    int statusWartung = 1;
    int cloudStatus = 1;
    int wartungStarten = 1;
    int vorWartungen = 1;
};

std::optional<AnsichtenZeile> leseAnsichten()
{
    // The row with the lowest SatzID is the one in use, and further rows are ignored. The column
    // order here must match the indexes 0 to 4 read below.
    QSqlQuery query = db::prepared(QStringLiteral(
        "Select SatzID, StatusWartung, CloudStatus, WartungStarten, VorWartungen from Ansichten order by SatzID "
        "limit 1"));
    db::run(query);
    if (!query.next())
        return std::nullopt;
    AnsichtenZeile zeile;
    zeile.satzId = db::readInt(query.value(0));
    zeile.statusWartung = db::readInt(query.value(1));
    zeile.cloudStatus = db::readInt(query.value(2));
    zeile.wartungStarten = db::readInt(query.value(3));
    zeile.vorWartungen = db::readInt(query.value(4));
    return zeile;
}

void legeAnsichtenAn()
{
    QSqlQuery insert = db::prepared(QStringLiteral("Insert into Ansichten (StatusWartung, CloudStatus, WartungStarten, "
                                                   "VorWartungen, Sync) values (1, 1, 1, 1, 1)"));
    db::run(insert);
}

struct TechnikerZeile {
    int satzId = 0;
    int fireMessageArt = 0;
};

std::optional<TechnikerZeile> leseTechniker()
{
    QSqlQuery query = db::prepared(
        QStringLiteral("Select SatzID, FireMessageArt from Techniker order by SatzID limit 1"));
    db::run(query);
    if (!query.next())
        return std::nullopt;
    return TechnikerZeile{db::readInt(query.value(0)), db::readInt(query.value(1))};
}

}  // namespace

SchalterBox::SchalterBox(const QString& textAn, const QString& textAus, QWidget* parent)
    : QCheckBox(textAus, parent), m_an(textAn), m_aus(textAus)
{
    // toggled is also sent when setChecked changes the state in code, so the caption follows
    // LeseWerte as well as the user. A box starts unchecked, which fits the textAus given to the
    // base class.
    connect(this, &QCheckBox::toggled, this, [this](bool an) { setText(an ? m_an : m_aus); });
}

TFmTechnikerSetup::TFmTechnikerSetup(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Techniker Einstellungen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    edTechnikerNr = new QLineEdit(this);
    swPush = new SchalterBox(QStringLiteral("JA"), QStringLiteral("NEIN"), this);
    swStatusWartung = new SchalterBox(QStringLiteral("An"), QStringLiteral("Aus"), this);
    swCloudStatus = new SchalterBox(QStringLiteral("An"), QStringLiteral("Aus"), this);
    swWartungStarten = new SchalterBox(QStringLiteral("An"), QStringLiteral("Aus"), this);
    swVorWartungen = new SchalterBox(QStringLiteral("An"), QStringLiteral("Aus"), this);
    cbMessageart = new QComboBox(this);
    cbMessageart->addItems({QStringLiteral("Direkt"), QStringLiteral("Klassisch")});
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    cxMemo1->setMaximumBlockCount(kMemoZeilen);
    btnAnwenden = new QPushButton(QStringLiteral("Anwenden"), this);
    btnVerbindungPruefen = new QPushButton(QStringLiteral("Verbindung prüfen "), this);
    for (QPushButton* button : {btnAnwenden, btnVerbindungPruefen})
        button->setAutoDefault(false);
    connect(btnAnwenden, &QPushButton::clicked, this, &TFmTechnikerSetup::Anwenden);
    connect(btnVerbindungPruefen, &QPushButton::clicked, this, &TFmTechnikerSetup::VerbindungPruefen);

    auto* kopf = new QFormLayout;
    kopf->addRow(QStringLiteral("Techniker Nr."), edTechnikerNr);
    kopf->addRow(QStringLiteral("Push Nachrichten"), swPush);
    kopf->addRow(QStringLiteral("Messageart"), cbMessageart);

    auto* anzeigen = new QGroupBox(QStringLiteral("Anzeigen"), this);
    auto* schalter = new QFormLayout(anzeigen);
    schalter->addRow(QStringLiteral("Status der Wartungen"), swStatusWartung);
    schalter->addRow(QStringLiteral("Cloudstatus"), swCloudStatus);
    schalter->addRow(QStringLiteral("Wartung starten"), swWartungStarten);
    schalter->addRow(QStringLiteral("Vorhandene Wartungen"), swVorWartungen);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnVerbindungPruefen);
    buttons->addStretch(1);
    buttons->addWidget(btnAnwenden);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kopf);
    layout->addWidget(anzeigen);
    layout->addWidget(cxMemo1, 1);
    layout->addLayout(buttons);
    resize(520, 560);

    // Enter, F3 and F4 reach the dialog before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TFmTechnikerSetup::Zeige() { platform::execModal(*this); }

void TFmTechnikerSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain && FmMain->isVisible())
        move(FmMain->frameGeometry().center() - rect().center());
    cxMemo1->clear();
    edTechnikerNr->setText(FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString());
    swPush->setChecked(FmTokenLib && FmTokenLib->boolPushJN);
    // Exceptions must not leave a Qt event handler, so the error ends here as a message; controls
    // that LeseWerte had not reached keep their earlier state.
    try {
        LeseWerte();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFmTechnikerSetup::LeseWerte()
{
    pruefeDatenbank();
    std::optional<AnsichtenZeile> ansichten = leseAnsichten();
    if (!ansichten) {
        // Reads the inserted row back rather than assuming its content; if there is still none,
        // value_or below shows all switches on.
        legeAnsichtenAn();
        ansichten = leseAnsichten();
    }
    const AnsichtenZeile zeile = ansichten.value_or(AnsichtenZeile{});
    swStatusWartung->setChecked(zeile.statusWartung == 1);
    swCloudStatus->setChecked(zeile.cloudStatus == 1);
    swWartungStarten->setChecked(zeile.wartungStarten == 1);
    swVorWartungen->setChecked(zeile.vorWartungen == 1);

    const std::optional<TechnikerZeile> techniker = leseTechniker();
    const int art = techniker ? techniker->fireMessageArt : 0;
    // A value of 1 selects index 0 and 2 selects index 1. Anything else, also a missing row, gives
    // -1: nothing is selected, and schreibeWerte then leaves the column alone.
    cbMessageart->setCurrentIndex(art == kDirekt ? 0 : art == kKlassisch ? 1 : -1);
}

void TFmTechnikerSetup::Anwenden()
{
    try {
        schreibeWerte();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFmTechnikerSetup::schreibeWerte()
{
    pruefeDatenbank();
    QSqlDatabase database = FmSQLLib->database();
    // Both rows land together or not at all.
    db::begin(database);
    // Declared outside the try because the code after the commit still needs it. begin stays
    // outside too: if it throws, there is no transaction to roll back.
    std::optional<TechnikerZeile> techniker;
    try {
        const auto wert = [](const QCheckBox* box) { return box->isChecked() ? 1 : 0; };
        // Read inside the transaction to decide between changing the row and creating it; SatzID
        // is bound further down only for the update, as the insert has no :id.
        const std::optional<AnsichtenZeile> ansichten = leseAnsichten();
        QSqlQuery store = db::prepared(
            ansichten ? QStringLiteral("Update Ansichten set StatusWartung = :status, CloudStatus = :cloud, "
                                       "WartungStarten = :starten, VorWartungen = :vor where SatzID = :id")
                      : QStringLiteral("Insert into Ansichten (StatusWartung, CloudStatus, WartungStarten, "
                                       "VorWartungen, Sync) values (:status, :cloud, :starten, :vor, 1)"));
        store.bindValue(QStringLiteral(":status"), wert(swStatusWartung));
        store.bindValue(QStringLiteral(":cloud"), wert(swCloudStatus));
        store.bindValue(QStringLiteral(":starten"), wert(swWartungStarten));
        store.bindValue(QStringLiteral(":vor"), wert(swVorWartungen));
        if (ansichten)
            store.bindValue(QStringLiteral(":id"), ansichten->satzId);
        db::run(store);

        techniker = leseTechniker();
        const int index = cbMessageart->currentIndex();
        // An unselected box has index -1 and skips the update, so the value read from the row
        // survives. With index 1, kKlassisch (2) is stored.
        if (techniker && (index == 0 || index == 1)) {
            techniker->fireMessageArt = index == 0 ? kDirekt : kKlassisch;
            QSqlQuery update = db::prepared(
                QStringLiteral("Update Techniker set FireMessageArt = :art where SatzID = :id"));
            update.bindValue(QStringLiteral(":art"), techniker->fireMessageArt);
            update.bindValue(QStringLiteral(":id"), techniker->satzId);
            db::run(update);
        }
        db::commit(database);
    } catch (...) {
        // The handler takes every exception type, so that none leaves the transaction open, and
        // passes the same exception on to Anwenden.
        database.rollback();
        throw;
    }
    // The switches are committed by now; without a row just the message kind has no place to go.
    if (!techniker) {
        qCWarning(lcTechnikerSetup) << "no Techniker row: the push route was not stored";
        return;
    }
    // Updated after the commit, so the value in memory does not run ahead of the database.
    if (FmTechnikerLib)
        FmTechnikerLib->intFirebaseMessageArt = techniker->fireMessageArt;
}

void TFmTechnikerSetup::LadeDeviceToken()
{
    if (!FrmFirebase_Lib) {
        qCWarning(lcTechnikerSetup) << "no push module";
        return;
    }
    // Uses the number as it stands in the edit, so one that has just been typed can be tried out.
    // Without FmMandantlib the link is passed as an empty text.
    FrmFirebase_Lib->Lade_DeviceToken(edTechnikerNr->text(), FmMandantlib ? FmMandantlib->strAPILink : QString());
}

void TFmTechnikerSetup::VerbindungPruefen()
{
    if (!FrmFirebase_Lib) {
        qCWarning(lcTechnikerSetup) << "no push module";
        return;
    }
    LadeDeviceToken();
    const QString nummer = edTechnikerNr->text();
    // Read once, so date and time come from the same moment even around midnight.
    const QDateTime jetzt = FrmFirebase_Lib->now();
    FrmFirebase_Lib->Sende_Daten_An_App(nummer, jetzt.toString(QStringLiteral("dd.MM.yyyy")),
                                        jetzt.toString(QStringLiteral("HH:mm:ss")), QString::fromLatin1(kTestEreignis),
                                        QString::fromLatin1(kTestGruppe), QString::fromLatin1(kTestMelder),
                                        QString::fromLatin1(kTestText), QString::fromLatin1(kTestVertrag),
                                        QString::fromLatin1(kTestAnlage), QString::fromLatin1(kTestObjekt), 0);
}

void TFmTechnikerSetup::schreibeMemo(const QString& text) { cxMemo1->appendPlainText(text); }

bool TFmTechnikerSetup::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Only the bare keys count: F3 or F4 together with Ctrl, Alt or Shift is left to the normal
    // handling.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        return false;
    switch (key) {
    case Qt::Key_F3: LadeDeviceToken(); return true;
    case Qt::Key_F4:
        if (onPushLog)
            onPushLog();
        // Reported as handled even without a listener, so F4 does not travel on to the control.
        return true;
    default: return false;
    }
}

void TFmTechnikerSetup::keyPressEvent(QKeyEvent* event)
{
    // Covers keys that arrive at the dialog itself. Enter moves on to the next control instead of
    // pressing a button, and other keys, such as Escape, keep the QDialog behaviour.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    if (FormKeyDown(event->key(), event->modifiers()))
        return;
    QDialog::keyPressEvent(event);
}

// Sees the keys of the child controls before they do, and returning true keeps the key from them.
// Enter therefore moves the focus even from a button, which can still be pressed with Space. The
// constructor installs the filter on the children that exist at its end, so a control created
// later needs it installed as well.
bool TFmTechnikerSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
