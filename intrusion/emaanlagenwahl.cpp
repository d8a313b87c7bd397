/*
 * Asks for an intrusion system, has the cloud check it and then opens the maintenance window for
 * its type. cxButton1Click sends the request and starts a one-second timer; Pruefantwort merely
 * records the answer, and CheckCloudTimerTimer acts on it, either confirming, releasing the button
 * or giving up after repeated waiting. A confirmed check runs through bestaetigt, which fills the
 * shared intrusion record, to SetzeHoneywell or SetzeTelenot and on to oeffne. The record's fields
 * must be complete before oeffne, because AddWartung copies them from there.
 */
#include "intrusion/emaanlagenwahl.h"

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "app/toolslib.h"
#include "cloud/meldertocloud.h"
#include "intrusion/emadbclass.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "workflow/holewartung.h"
#include "workflow/jsonlog.h"
#include "workflow/statuszeile.h"

#include <QHBoxLayout>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFrmEMA_Anlagenwahl* FrmEMA_Anlagenwahl = nullptr;

namespace {

// These indexes must follow the order in which SetzeComboBoxAnlagenTyp adds the entries; they are
// positions in the list, not the type numbers stored in the record.
constexpr int kMbClassic = 0;  // type indexes of the Honeywell list
constexpr int kMbSecure = 1;
constexpr int kComplex400 = 0;  // of the Telenot list

}  // namespace

TFrmEMA_Anlagenwahl::TFrmEMA_Anlagenwahl(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("EMA Anlagenwahl"));
    setMinimumWidth(420);
    cxButtonEdit1 = new QLineEdit(this);
    auto* picker = new QToolButton(this);
    picker->setText(QStringLiteral("…"));
    picker->setToolTip(QStringLiteral("Gespeicherte Wartung wählen"));
    connect(picker, &QToolButton::clicked, this, &TFrmEMA_Anlagenwahl::cxButtonEdit1PropertiesButtonClick);
    auto* anlagenZeile = new QHBoxLayout;
    anlagenZeile->setContentsMargins(0, 0, 0, 0);
    anlagenZeile->addWidget(cxButtonEdit1, 1);
    anlagenZeile->addWidget(picker);
    cxButtonEdit2 = new QLineEdit(this);
    cbHersteller = new QComboBox(this);
    cbAnlagenTyp = new QComboBox(this);
    // The handler refills cbAnlagenTyp, so both combo boxes have to exist before this connection
    // can fire.
    connect(cbHersteller, &QComboBox::currentIndexChanged, this, &TFrmEMA_Anlagenwahl::cbHerstellerPropertiesChange);
    cxLabel4 = new QLabel(this);
    cxLabel4->setTextFormat(Qt::PlainText);
    RzGlyphStatus1 = new Statuszeile(this);
    cxButton1 = new QPushButton(QStringLiteral("Eingaben prüfen"), this);
    // Keeps Enter in one of the edit fields from starting the check, as a dialog would otherwise
    // do with an auto-default button.
    cxButton1->setAutoDefault(false);
    connect(cxButton1, &QPushButton::clicked, this, &TFrmEMA_Anlagenwahl::cxButton1Click);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Anlagen Nr."), anlagenZeile);
    form->addRow(QStringLiteral("Vertrags Nr."), cxButtonEdit2);
    form->addRow(QStringLiteral("Hersteller"), cbHersteller);
    form->addRow(QStringLiteral("Anlagentyp"), cbAnlagenTyp);
    form->addRow(QStringLiteral("Projektname"), cxLabel4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(RzGlyphStatus1);
    layout->addWidget(cxButton1);

    CheckCloudTimer = new QTimer(this);
    CheckCloudTimer->setInterval(1000);
    // Each start gives one tick; CheckCloudTimerTimer starts it again for as long as it wants to
    // wait.
    CheckCloudTimer->setSingleShot(true);
    connect(CheckCloudTimer, &QTimer::timeout, this, &TFrmEMA_Anlagenwahl::CheckCloudTimerTimer);
}

void TFrmEMA_Anlagenwahl::Zeige()
{
    FormShow();
    platform::execModal(*this);
    // The window may be closed while a check is still waiting; without the stop, a later tick
    // could confirm or report a failure for a closed window.
    CheckCloudTimer->stop();
}

void TFrmEMA_Anlagenwahl::FormShow()
{
    cxLabel4->clear();
    cxButtonEdit1->clear();
    cxButtonEdit2->clear();
    bEingabeGeprueft = false;
    bCloudVerbindungOK = false;
    CheckCloudTimer->stop();
    RzGlyphStatus1->zeige(QStringLiteral("Daten wurden noch nicht geprüft"), Statuszeile::orange(), false);
    {
        // Clearing and filling the list would emit index changes and rebuild the type list in
        // between. Signals are held back for this block, and the type list is then built once by
        // the explicit call below.
        const QSignalBlocker blocker(cbHersteller);
        cbHersteller->clear();
        cbHersteller->addItems({QStringLiteral("Honeywell"), QStringLiteral("Telenot")});
        cbHersteller->setCurrentIndex(kHoneywell);
    }
    SetzeComboBoxAnlagenTyp();
    cxButton1->setEnabled(true);
    cxButtonEdit1->setFocus();
}

void TFrmEMA_Anlagenwahl::cbHerstellerPropertiesChange() { SetzeComboBoxAnlagenTyp(); }

void TFrmEMA_Anlagenwahl::SetzeComboBoxAnlagenTyp()
{
    cbAnlagenTyp->clear();
    if (cbHersteller->currentIndex() == kHoneywell)
        cbAnlagenTyp->addItems({QStringLiteral("MB Classic"), QStringLiteral("MB Secure")});
    else if (cbHersteller->currentIndex() == kTelenot)
        cbAnlagenTyp->addItem(QStringLiteral("Complex 400"));
    // Without a known maker the list stays empty and its index is -1, which matches none of the
    // type constants.
    if (cbAnlagenTyp->count() > 0)
        cbAnlagenTyp->setCurrentIndex(0);
}

void TFrmEMA_Anlagenwahl::cxButtonEdit1PropertiesButtonClick()
{
    if (!FmHoleWartung)
        return;
    const auto wartung = FmHoleWartung->Hole(QStringLiteral("2"));
    // When no stored maintenance comes back, numbers already typed stay in the fields.
    if (!wartung)
        return;
    cxButtonEdit2->setText(wartung->sWartVertragNr);
    cxButtonEdit1->setText(wartung->sWartAnlagenNr);
}

// --- the check ---

void TFrmEMA_Anlagenwahl::cxButton1Click()
{
    const QString anlagenNr = cxButtonEdit1->text();
    const QString vertragsNr = cxButtonEdit2->text();
    // Both numbers are required. A missing or blank one ends the attempt before the status, the
    // flags or the button change.
    if (anlagenNr.trimmed().isEmpty() || vertragsNr.trimmed().isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Anlagennummer oder Vertragsnummer müssen vorhanden sein."), this);
        return;
    }
    intCloudCounter = 0;
    RzGlyphStatus1->zeige(QStringLiteral("Verbindung mit der Cloud herstellen"), Statuszeile::orange(), false);
    // Both flags must be reset before the request: the answer sets them while CloudAnMeldung is
    // still running, and a later reset would erase it.
    bEingabeGeprueft = false;
    bCloudVerbindungOK = false;
    // Blocks a second check while this one is pending. A refusal, a timeout, a failed list or
    // FormShow enables the button again.
    cxButton1->setEnabled(false);
    // The answer reaches Pruefantwort before the request returns.
    if (FmCloudAPI)
        FmCloudAPI->CloudAnMeldung(vertragsNr, anlagenNr, QStringLiteral("901"));
    // Runs even if the answer is already in, so the result is acted on at the first tick, a second
    // later. Without a cloud client no answer comes and the ticks lead to the failure message.
    CheckCloudTimer->start();
}

void TFrmEMA_Anlagenwahl::Pruefantwort(const TFmCloudAPI::CheckAnswer& answer)
{
    // Set for a refusal as well: it says that the cloud answered, while bEingabeGeprueft says
    // whether it agreed.
    bCloudVerbindungOK = true;
    bEingabeGeprueft = answer.accepted;
    if (!answer.accepted) {
        RzGlyphStatus1->zeige(answer.text, Statuszeile::orange(), true);
        cxLabel4->clear();
        return;
    }
    RzGlyphStatus1->zeige(QStringLiteral("Daten wurden geprüft, Status OK"), Statuszeile::gruen(), false);
    // The label is more than display: bestaetigt reads the project name for the record back from
    // it.
    cxLabel4->setText(answer.projectLabel);
}

void TFrmEMA_Anlagenwahl::Fehlercode(int errorCode) { intEingabeErroCode = errorCode; }

void TFrmEMA_Anlagenwahl::CheckCloudTimerTimer()
{
    CheckCloudTimer->stop();
    if (bCloudVerbindungOK) {
        // Only the check's own answer confirms; any other answer's code does not.
        if (bEingabeGeprueft)
            bestaetigt();
        else
            cxButton1->setEnabled(true);
        return;
    }
    // The counter starts at 0, so ticks one to five each add one and wait again; the sixth finds 5
    // and reports the failure, about six seconds after the click.
    if (intCloudCounter < 5) {
        ++intCloudCounter;
        CheckCloudTimer->start();
        return;
    }
    RzGlyphStatus1->zeige(QStringLiteral("Verbindung zur Cloud fehlgeschlagen."), true);
    cxButton1->setEnabled(true);
    if (FmJson_Log)
        FmJson_Log->appendLine(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
                               + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                               + QStringLiteral(" : Verbindung zur Cloud fehlgeschlagen"));
}

void TFrmEMA_Anlagenwahl::bestaetigt()
{
    if (FrmMelderToCloud)
        FrmMelderToCloud->SetGlobalPara();
    if (FrmEMA_DB_Class) {
        // Sets the fields that AddWartung later copies into the new maintenance. Maker and type
        // are still missing here and follow in SetzeHoneywell or SetzeTelenot.
        TFrmEMA_DB_Class& record = *FrmEMA_DB_Class;
        record.stMandantDSN = FmMandantlib ? FmMandantlib->strSatzDSN : QString();
        record.stWartungDSN = TFmToolsLib::HoleGuid();
        record.stVertragNum = cxButtonEdit2->text();
        record.stAnlagenNum = cxButtonEdit1->text();
        record.stObjekt = cxLabel4->text();
        record.stTechnikerID = FmSystemLib ? FmSystemLib->strTechnikerNr : QString();
        record.stTechName = FmSystemLib ? FmSystemLib->stTechUser : QString();
    }
    if (FmSystemLib)
        FmSystemLib->bMQTTJN = true;
    platform::showMessage(platform::DialogKind::Informationen,
                          QStringLiteral("Anlage ") + cxLabel4->text() + QStringLiteral(" Daten wurden geprüft, Status OK"),
                          this);
    // The maker list decides the branch; the type list is read inside it, because its indexes mean
    // different types for each maker.
    if (cbHersteller->currentIndex() == kHoneywell)
        SetzeHoneywell();
    else if (cbHersteller->currentIndex() == kTelenot)
        SetzeTelenot();
}

void TFrmEMA_Anlagenwahl::setzeRegistrierung()
{
    if (!FrmMelderToCloud)
        return;
    FrmMelderToCloud->SetGlobalPara();
    // Assigned after SetGlobalPara, so that the numbers from this window are the ones that remain.
    FrmMelderToCloud->strVertragsNr = cxButtonEdit2->text();
    FrmMelderToCloud->strAnlagenNr = cxButtonEdit1->text();
    FrmMelderToCloud->strTechnikerNr = FmCloudAPI ? FmCloudAPI->strTechnikerNr : QString();
}

void TFrmEMA_Anlagenwahl::SetzeHoneywell()
{
    if (FmSystemLib) {
        // Makers are stored from 1, so list index 0 becomes 1 here and Telenot's index 1 becomes
        // 2.
        FmSystemLib->iEMA_Hersteller = 1;
        FmSystemLib->bMQTTJN = true;
    }
    if (FrmEMA_DB_Class) {
        FrmEMA_DB_Class->stHersteller = QStringLiteral("Honeywell");
        FrmEMA_DB_Class->itHersteller = 1;
    }
    setzeRegistrierung();
    CheckCloudTimer->stop();
    const int typ = cbAnlagenTyp->currentIndex();
    if (typ == kMbClassic) {
        if (FmSystemLib)
            FmSystemLib->iEMA_Typ = 1;
        if (FrmEMA_DB_Class) {
            // Type name and number have to be in the record before oeffne, which creates the
            // maintenance from them.
            FrmEMA_DB_Class->stAnlagenTyp = QStringLiteral("MB Classic");
            FrmEMA_DB_Class->itAnlagenTyp = 1;
        }
        // A failed list leaves through return without accept, so the window stays open with the
        // reason shown and the check can be repeated.
        if (!oeffne(mbClassic, true))
            return;
    } else if (typ == kMbSecure) {
        if (FrmEMA_DB_Class) {
            FrmEMA_DB_Class->stAnlagenTyp = QStringLiteral("MB Secure");
            FrmEMA_DB_Class->itAnlagenTyp = 2;
        }
        if (FmSystemLib)
            FmSystemLib->iEMA_Typ = 2;
        // With false the maintenance is created only after the list has loaded, so a failed load
        // leaves the record's previous maintenance data alone. MB Classic and Complex 400 create
        // it before loading.
        if (!oeffne(mbSecure, false))
            return;
    }
    // Reached after the type's window has returned, since oeffne shows it modally.
    accept();
}

void TFrmEMA_Anlagenwahl::SetzeTelenot()
{
    if (FmSystemLib) {
        FmSystemLib->iEMA_Hersteller = 2;
        FmSystemLib->bMQTTJN = true;
    }
    if (FrmEMA_DB_Class) {
        FrmEMA_DB_Class->stHersteller = QStringLiteral("Telenot");
        FrmEMA_DB_Class->itHersteller = 2;
    }
    setzeRegistrierung();
    CheckCloudTimer->stop();
    if (cbAnlagenTyp->currentIndex() == kComplex400) {
        if (FmSystemLib)
            FmSystemLib->iEMA_Typ = 3;
        if (FrmEMA_DB_Class) {
            FrmEMA_DB_Class->stAnlagenTyp = QStringLiteral("Complex 400");
            // Type numbers run on across the makers: Honeywell uses 1 and 2, so the first Telenot
            // entry, index 0, is stored as 3.
            FrmEMA_DB_Class->itAnlagenTyp = 3;
        }
        if (!oeffne(telenot, true))
            return;
    }
    accept();
}

bool TFrmEMA_Anlagenwahl::oeffne(const Typ& typ, bool wartungVorDerListe)
{
    const QString anlagenNr = cxButtonEdit1->text();
    // Exactly one of the two AddWartung calls runs on a successful pass; the flag decides on which
    // side of the loading. Either way it comes before the window is shown, so events entered there
    // find a prepared maintenance.
    if (wartungVorDerListe && FrmEMA_DB_Class)
        FrmEMA_DB_Class->AddWartung();
    // The tables are emptied before the loading, so points of the previous system do not mix with
    // the new list.
    if (typ.leereTabellen)
        typ.leereTabellen();
    if (typ.ladeListe) {
        const QString fehler = typ.ladeListe(anlagenNr);
        // The returned text is the reason for a failure, and empty means success. A type without a
        // loader goes straight on.
        if (!fehler.isEmpty()) {
            listenFehler(fehler);
            return false;
        }
    }
    if (!wartungVorDerListe && FrmEMA_DB_Class)
        FrmEMA_DB_Class->AddWartung();
    if (typ.zeige)
        typ.zeige(anlagenNr);
    return true;
}

void TFrmEMA_Anlagenwahl::listenFehler(const QString& grund)
{
    // The check can be repeated at once.
    RzGlyphStatus1->zeige(QStringLiteral("Melderliste nicht geladen: ") + grund, Statuszeile::orange(), true);
    // The button is still disabled from the click that led here, because the confirmed path does
    // not enable it.
    cxButton1->setEnabled(true);
}

// --- keys ---

bool TFrmEMA_Anlagenwahl::FormKeyDown(int key)
{
    // The keys only fill in the form; the check still has to be started with the button.
    const struct {
        int key;
        const char* anlage;
        const char* vertrag;
        int hersteller;
        int typ;
    } testAnlagen[] = {
        {Qt::Key_F3, "AEMADEVTESTCLASSIC", "PEMADEVTESTCLASSIC", kHoneywell, kMbClassic},
        {Qt::Key_F4, "AEMADEVTESTSECURE", "PEMADEVTESTSECURE", kHoneywell, kMbSecure},
        {Qt::Key_F5, "AEMAMusterComplex", "PEMAMusterComplex", kTelenot, kComplex400},
    };
    for (const auto& t : testAnlagen) {
        if (t.key != key)
            continue;
        cxButtonEdit1->setText(QLatin1String(t.anlage));
        cxButtonEdit2->setText(QLatin1String(t.vertrag));
        // The maker comes first, because changing it rebuilds the type list and selects entry 0.
        // For F4 the list then holds MB Classic and MB Secure, and index 1 picks the second; in
        // reverse order that choice could be lost.
        cbHersteller->setCurrentIndex(t.hersteller);
        cbAnlagenTyp->setCurrentIndex(t.typ);
        return true;
    }
    return false;
}

void TFrmEMA_Anlagenwahl::keyPressEvent(QKeyEvent* event)
{
    // Only the bare keys count. Everything else, such as Shift+F3 or Escape, goes on to the
    // dialog's own handling.
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}
