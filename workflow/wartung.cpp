/*
 * Runs one panel maintenance from its creation or resumption to its pause or end, inside a modal
 * window. Opening stores or reads the row, sets the panel, fills both grids and opens the port.
 * Panel events then go into the database; while it cannot be written they wait in a memory queue
 * that a timer empties in order, and cloud confirmations have a similar queue. Leaving keeps a
 * fixed order: close the port, clear the flag, store what waits, store the status, wait for the
 * sender, report to the cloud.
 */
#include "workflow/wartung.h"

#include "workflow/statushints.h"

#include "workflow/recordmodel.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/rohdaten.h"
#include "workflow/sendewarten.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMargins>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

TFmWartung* FmWartung = nullptr;

namespace {

// Declared width of the text columns; longer texts are stored cut.
constexpr int kBreite = 40;

const QString kMelderAusgeloest = QStringLiteral("Melder ausgelöst : ");
const QString kReportDatei = QStringLiteral("Melder_Ausgeloest.fr3");

using db::cut;
using db::prepared;
using db::run;

// Runs a handler; an error ends it and is shown in the error dialog.
template <typename F>
void handle(F&& f)
{
    // Only platform::Error is caught here; other exceptions pass on to the caller. Steps that f
    // finished before it threw stay done.
    try {
        f();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message());
    }
}

// Stores the end or the pause. When the database refuses it, the maintenance
// stays as it was: the technician is told so and how to finish it.
void speichereStatus(const QString& was, const std::function<void()>& speichern)
{
    try {
        speichern();
    } catch (const platform::Error& e) {
        // Thrown on as a platform::Error, so the enclosing handle() shows the longer text once and
        // the steps after the store, such as the report to the cloud, are skipped.
        throw platform::Error(QStringLiteral("%1 ist NICHT gespeichert (%2). Die Wartung bleibt \"nicht beendet\": "
                                             "bitte sie unter \"Vorhandene Wartungen\" wieder aufnehmen, sobald die "
                                             "Datenbank beschreibbar ist.")
                                  .arg(was, e.message()));
    }
}

void call(const std::function<void()>& f)
{
    // The hooks are optional: an unset one does nothing instead of throwing
    // std::bad_function_call.
    if (f)
        f();
}

// These four fall back to 0 or an empty text when their library does not exist. 0 matches none of
// the panel codes tested below, so it takes the path of the shared port.
int panelCode() { return FmSystemLib ? FmSystemLib->intGewBMZIndex : 0; }
QString mandantID() { return FmMandantlib ? FmMandantlib->strMandantID : QString(); }
QString technikerNr() { return FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString(); }
QString appVersion() { return FmSystemLib ? FmSystemLib->strAppVersion : QString(); }

void bmaLogZeile(const QString& line)
{
    if (FmBMA_Log)
        FmBMA_Log->appendLine(line);
}

// A line about an event that is not stored: it outlasts a crash.
void bmaLogGesichert(const QString& line)
{
    if (FmBMA_Log)
        FmBMA_Log->appendGesichert(line);
}

}  // namespace

// Locks can nest, counted in m_sendDepth. Just the outermost one saves and disables the actions:
// an inner one would save them as disabled, and the restore would leave the tool bar dead.
TFmWartung::SendeSperre::SendeSperre(TFmWartung* wartung) : m_wartung(wartung)
{
    if (!m_wartung)
        return;
    if (m_wartung->m_sendDepth++ == 0) {
        m_wartung->m_enabledBeforeSend.clear();
        for (QAction* action : m_wartung->toolBar->actions()) {
            m_wartung->m_enabledBeforeSend << action->isEnabled();
            action->setEnabled(false);
        }
    }
}

TFmWartung::SendeSperre::~SendeSperre()
{
    // With two locks the inner destructor brings the depth from 2 to 1 and returns; the outer one
    // reaches 0 and restores. A lock without a window leaves before the decrement.
    if (!m_wartung || --m_wartung->m_sendDepth > 0)
        return;
    const QList<QAction*> actions = m_wartung->toolBar->actions();
    // Restored by position, so the actions must keep their order while a lock lives. An action
    // enabled or disabled in the meantime falls back to its saved state.
    for (qsizetype i = 0; i < actions.size() && i < m_wartung->m_enabledBeforeSend.size(); ++i)
        actions[i]->setEnabled(m_wartung->m_enabledBeforeSend[i]);
}

// Builds the window without a maintenance: both grids stay empty and SchreibeSatz takes nothing
// until NeueWartung or fortsetzen has set sSatzDSN.
TFmWartung::TFmWartung(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wartung"));
    // No border icons: the window is left through its two commands only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Fits a 1366x768 screen with its taskbar; it may be resized, the detector grid grows with it.
    setMinimumSize(640, 400);
    resize(1180, 660);

    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto add = [this](const QString& caption, auto slot) {
        QAction* action = toolBar->addAction(caption);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actWartungStarten = add(QStringLiteral("Wartung starten"), [this] { WartungStarten(); });
    actWartungUnterbrechen = add(QStringLiteral("Wartung unterbrechen"), [this] { WartungUnterbrechen(); });
    actWartungBeenden = add(QStringLiteral("Wartung beenden"), [this] { WartungBeenden(); });
    actBMALog = add(QStringLiteral("BMA Log"), [] {
        if (FmBMA_Log)
            platform::execModal(*FmBMA_Log);
    });
    actCloudLog = add(QStringLiteral("Cloud Log"), [] {
        if (FmJson_Log)
            platform::execModal(*FmJson_Log);
    });
    actLoeschen = add(QStringLiteral("Löschen E- Funktion"), [] {});
    actFirebaseLog = add(QStringLiteral("Firebase Log"), [this] { call(onFirebaseLog); });
    actMQTTLog = add(QStringLiteral("MQTT Log"), [] {});
    actDrucken = add(QStringLiteral("Drucken /Export"), [this] { DruckenExport(); });

    m_wartungModel = new RecordTableModel(
        {
            {QStringLiteral("Objekt"), QStringLiteral("ProjektName")},
            {QStringLiteral("Vertrags Nr."), QStringLiteral("VertragsNr")},
            {QStringLiteral("Anlagen Nr."), QStringLiteral("AnlagenNr")},
            {QStringLiteral("Hersteller"), QStringLiteral("sHersteller")},
            {QStringLiteral("Anlagentyp"), QStringLiteral("sAnlageTyp")},
            {QStringLiteral("Techniker ID"), QStringLiteral("TechnikerID")},
            {QStringLiteral("Status"), QStringLiteral("WartungStatus")},
        },
        this);
    m_detailModel = new RecordTableModel(
        RecordTableModel::melderSpalten()
            << RecordTableModel::Column{QStringLiteral("Zusatz"), QStringLiteral("Zusatz")}
            << RecordTableModel::Column{QStringLiteral("TageDiff"), QStringLiteral("TageDiff")}
            << RecordTableModel::Column{QStringLiteral("MinDiff"), QStringLiteral("MinDiff")},
        this);

    const auto grid = [this](RecordTableModel* model) {
        QTableView* view = model->createGrid(this);
        // Keys reach the window before the grids.
        view->installEventFilter(this);
        return view;
    };
    gridWartung = grid(m_wartungModel);
    gridWartung->setFixedHeight(90);
    gridWartung->setAccessibleName(QStringLiteral("Laufende Wartung"));
    gridDetail = grid(m_detailModel);
    gridDetail->setAccessibleName(QStringLiteral("Ausgelöste Melder"));
    toolBar->installEventFilter(this);

    // The record gets the window's own clock, so stored rows and log lines work from one time
    // source, in whole seconds.
    record.clock = [this] { return now(); };

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(true);
    m_status = new QLabel(statusBar);
    statusBar->addWidget(m_status, 1);
    // Lasting notes in red, each shown while it holds.
    for (QLabel** hinweis : {&m_verbindungHinweis, &m_speicherHinweis, &m_cloudHinweis})
        *hinweis = statushints::add(statusBar, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(gridWartung);
    layout->addWidget(gridDetail, 1);
    layout->addWidget(statusBar);
}

TFmWartung::~TFmWartung()
{
    // The global pointer is cleared only while it still names this window; destroying another
    // instance must not take it away.
    if (FmWartung == this)
        FmWartung = nullptr;
}

void TFmWartung::showEvent(QShowEvent* event)
{
    // The size has to be final before the base class runs, because that one positions the window
    // by its size.
    passeInBildschirm(*this);
    QDialog::showEvent(event);  // places the window within the screen
}

// Frame widths in the order left, top, right, bottom, used as long as the real frame cannot be
// measured.
QMargins angenommenerFensterRahmen() { return {8, 31, 8, 8}; }

QSize passendeGroesse(const QSize& gewuenscht, const QRect& frei, const QMargins& rahmen)
{
    // With the assumed frame, a free area of 1366x728 leaves 1350x689, so 1180x660 stays as
    // wanted; a free area of 1024x728 cuts it to 1008x660. The result is never larger than wanted.
    return gewuenscht.boundedTo(frei.size().shrunkBy(rahmen));
}

void passeInBildschirm(QWidget& fenster)
{
    const QScreen* screen = fenster.screen();
    if (!screen)
        return;
    QMargins rahmen = angenommenerFensterRahmen();
    const QRect aussen = fenster.frameGeometry();
    const QRect innen = fenster.geometry();
    // Equal outer and inner rectangles mean that no frame is known yet. Measuring then would give
    // margins of zero and a window whose title bar or border ends up outside the screen.
    if (fenster.isVisible() && aussen != innen)
        rahmen = QMargins(innen.left() - aussen.left(), innen.top() - aussen.top(), aussen.right() - innen.right(),
                          aussen.bottom() - innen.bottom());
    // The widget's minimum size still bounds this: the maintenance window does not go below
    // 640x400, however small the screen.
    fenster.resize(passendeGroesse(fenster.size(), screen->availableGeometry(), rahmen));
}

QString TFmWartung::stempel() const { return now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

QDateTime TFmWartung::now() const
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    // Milliseconds are dropped, so 12:00:05.900 becomes 12:00:05, the same value that the text
    // stamps show. The result is in local time, built from the date and time parts.
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

// An empty optional leaves its flag as it is, so callers name just what they change. The receivers
// are told once, after the last flag is set, and therefore don't see a half-changed state.
void TFmWartung::setzeFlags(std::optional<bool> wartungStart, std::optional<bool> melderTest,
                            std::optional<bool> melderSenden)
{
    if (!FmBMALib)
        return;
    if (wartungStart)
        FmBMALib->bWartungStartJN = *wartungStart;
    if (melderTest)
        FmBMALib->bMelderTest = *melderTest;
    if (melderSenden)
        FmBMALib->bMelderSenden = *melderSenden;
    call(empfaenger.flagsChanged);
}

// ---------------------------------------------------------------------------
// Creating, continuing and showing

void TFmWartung::NeueWartung(const QString& sProjektVertragNr, const QString& sPojektAnlagenNr,
                             const QString& sProjektBez, const QString& sHersteller, const QString& sAnlagenTyp,
                             int iHersteller, int iAnlagenTyp, int iDruckerTyp)
{
    handle([&] {
        // Events still waiting from before are stored ahead of the new ones.
        speichereWartende();
        bmaLogZeile(QStringLiteral("Test Melder beendet."));
        bmaLogZeile(QString());
        bmaLogZeile(QStringLiteral("App Version ") + appVersion());

        // The system library gets the panel's data before WartungStarten further down, which reads
        // the panel code from this library to choose the port.
        if (FmSystemLib)
            FmSystemLib->SetzeBMZ(iHersteller, iAnlagenTyp, iDruckerTyp);

        MaintenanceRecord::NewMaintenance neu;
        neu.mandantDSN = FmMandantlib ? FmMandantlib->strSatzDSN : QString();
        neu.mandantName = FmMandantlib ? FmMandantlib->strFirmaName : QString();
        neu.vertragsNr = sProjektVertragNr;
        neu.anlagenNr = sPojektAnlagenNr;
        neu.projektName = sProjektBez;
        neu.technikerID = technikerNr();
        neu.hersteller = sHersteller;
        neu.anlageTyp = sAnlagenTyp;
        neu.iHersteller = iHersteller;
        neu.iAnlagenTyp = iAnlagenTyp;
        neu.druckerTyp = iDruckerTyp;
        const QString dsn = record.create(neu);
        // Set before the rows are loaded and before the cloud call: ladeWartung, ladeDetails and
        // the writer run by the acknowledgement find their row through sSatzDSN.
        sSatzDSN = dsn;
        strTmpWartungsDSN = dsn;
        // Outages of an earlier maintenance must not appear in the closing warning of this one.
        m_ausfall.clear();
        ladeWartung();

        // The numbers as entered; the acknowledgement runs SchreibeWartungStart before the call returns.
        if (FmCloudAPI) {
            // The lock ends with this block, before the actions are set by hand below; a later
            // restore would overwrite those settings.
            SendeSperre sperre(this);
            FmCloudAPI->Wartung_Start_Senden(sProjektVertragNr, sPojektAnlagenNr, mandantID(), QStringLiteral("920"),
                                             technikerNr());
        }

        // A new maintenance lists its rows in the order of SatzID; fortsetzen switches to the
        // message id.
        m_detailNachMID = false;
        ladeDetails();
        // Only the sending flag goes up here. The start flag follows in WartungStarten, after
        // NeuerLauf has cleared the leftovers of the last run.
        setzeFlags(std::nullopt, std::nullopt, true);
        // A new maintenance starts with an empty port queue and line buffer
        // and no half-received event.
        if (FmBMALib)
            FmBMALib->NeuerLauf();

        // Both commands are off until WartungStarten enables them; when it returns early, they
        // stay off.
        actWartungUnterbrechen->setEnabled(false);
        actWartungBeenden->setEnabled(false);
        WartungStarten();
        schreibeStatuszeile();
        // Comes last because the window runs modally from here on, with the port opened and the
        // grids already filled.
        zeige();
    });
}

void TFmWartung::WartungWiederaufnahme(const QString& sWiederSatzDSN)
{
    handle([&] { fortsetzen(sWiederSatzDSN, true); });
}

void TFmWartung::BearbeiteWartung(const QString& sBearbDSN)
{
    // Without the check there is no cloud login, no stored resumption and no report, but the port
    // is opened and events are taken just as after a resumption.
    handle([&] { fortsetzen(sBearbDSN, false); });
}

// Common path of WartungWiederaufnahme and BearbeiteWartung. Up to the status test it changes
// nothing of the window except storing waiting events, so an unknown or ended row leaves the
// former sSatzDSN in place and opens nothing.
void TFmWartung::fortsetzen(const QString& dsn, bool mitPruefung)
{
    speichereWartende();
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    // Only a stored, not yet ended maintenance can be continued.
    if (!select.next() || db::readInt(select.value(QStringLiteral("WartungStatus"))) == 2)
        return;
    const int druckerTyp = db::readInt(select.value(QStringLiteral("DruckerTyp")));
    const int iHersteller = db::readInt(select.value(QStringLiteral("iHersteller")));
    const int iAnlagenTyp = db::readInt(select.value(QStringLiteral("iAnlagenTyp")));

    if (mitPruefung) {
        if (FmCloudAPI)
            FmCloudAPI->CloudAnMeldung(db::readText(select.value(QStringLiteral("VertragsNr"))),
                                       db::readText(select.value(QStringLiteral("AnlagenNr"))), QStringLiteral("900"));
        bmaLogZeile(QStringLiteral("App VErsion ") + appVersion());
    }
    if (FmSystemLib)
        FmSystemLib->SetzeBMZ(iHersteller, iAnlagenTyp, druckerTyp);

    // Must come before sendeStatus, which reads the row to report by sSatzDSN, and before the
    // acknowledgement that writes to the same row.
    sSatzDSN = dsn;
    strTmpWartungsDSN = dsn;
    m_ausfall.clear();
    if (mitPruefung) {
        // The resumption is stored with its time and reported to the cloud.
        record.storeResume(dsn);
        sendeStatus(MaintenanceRecord::Status::Wieder);
    }
    ladeWartung();
    m_detailNachMID = true;
    ladeDetails();

    // The message ids go on after the newest stored event, unless this run
    // has already numbered detector messages.
    const int v = record.lastMid(dsn) + 1;
    // If the newest stored id is 17, the counter starts at 18. A counter already at 25 is kept,
    // because going back would give out numbers twice.
    if (FmCloudAPI && FmCloudAPI->intMIDCounter == 0)
        FmCloudAPI->intMIDCounter = v;

    setzeFlags(std::nullopt, std::nullopt, true);
    WartungStarten();
    schreibeStatuszeile();
    zeige();
}

// Shared last step of creating and continuing. It may run many times for one window, so the
// connections made here must not pile up.
void TFmWartung::zeige()
{
    verbindeMelderSender();
    // Without the unique connection a damaged database would be logged once for each earlier
    // showing of the window.
    if (FmSQLLib)
        connect(FmSQLLib, &TFmSQLLib::beschaedigt, this, &TFmWartung::datenbankBeschaedigt, Qt::UniqueConnection);
    zeigeHinweise();
    bFtpJN = HoleDateiUpload() == 1;
    // Reset just before the modal loop: while it is false, closeEvent refuses to close and events
    // stored late are still passed to their callback for sending.
    m_verlassen = false;
    platform::execModal(*this);
}

void TFmWartung::verlassen()
{
    // Set before done(), since closing can deliver a close event and closeEvent ignores that while
    // the flag is false. From now on events stored late are no longer sent from here.
    m_verlassen = true;
    done(QDialog::Accepted);
}

// Gives 1 when the first settings row names an FTP server, and 0 when there is no row, the field
// is blank or the query fails. A failed query is shown by handle() and does not keep the window
// from opening.
int TFmWartung::HoleDateiUpload()
{
    int result = 0;
    handle([&] {
        QSqlQuery select = prepared(
            QStringLiteral("Select ftpServer from Anlagen_BMA_Setting order by SatzID limit 1"));
        run(select);
        if (select.next() && !db::readText(select.value(QStringLiteral("ftpServer"))).trimmed().isEmpty())
            result = 1;
    });
    return result;
}

// ---------------------------------------------------------------------------
// Start, pause, end

void TFmWartung::WartungStarten()
{
    // Runs when a maintenance is opened and again as a command after a failed port, so a repeated
    // call must do no harm: an open shared port is left as it is.
    if (sendetGerade())
        return;
    actWartungUnterbrechen->setEnabled(true);
    actWartungBeenden->setEnabled(true);
    // Disabled before the port is tried, because oeffnePanelPort enables it again when opening
    // fails. The other order would leave the technician without a way to retry.
    actWartungStarten->setEnabled(false);
    if (FmCloudAPI)
        FmCloudAPI->SetzeParameter();
    // The start flag is up before the port opens, so even the first event the panel sends meets a
    // running maintenance.
    setzeFlags(true, false, std::nullopt);
    oeffnePanelPort();
}

// The panel code picks the port: 51 goes to the converter, 22 to the ESPA port, the others to the
// shared nrComm1. Code 50 also needs its timer, which starts after open() and so stays off when
// that throws.
void TFmWartung::oeffnePanelPort()
{
    const int code = panelCode();
    // Caught here and not in the caller's handle(): NeueWartung and fortsetzen then go on and show
    // the window although the port has failed.
    try {
        if (FmBMALib)
            FmBMALib->SetzeComPort();
        if (code == 51) {
            call(empfaenger.openConverterPort);
        } else if (code == 22) {
            call(empfaenger.openEspaPort);
        } else if (FmBMALib && FmBMALib->nrComm1) {
            if (!FmBMALib->nrComm1->isOpen())
                FmBMALib->nrComm1->open();
            if (code == 50)
                call(empfaenger.startUsi4Timer);
        }
    } catch (const platform::Error& e) {
        // The maintenance stays open; "Wartung starten" tries the port again.
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        actWartungStarten->setEnabled(true);
    }
}

// Counterpart of oeffnePanelPort. A pause passes true and closes the ports of all kinds; the end
// passes false and closes just the one in use: code 22 the ESPA port, 51 the converter, others the
// shared one. The timer of code 50 stops before its port goes.
void TFmWartung::schliessePanelPort(bool allePorts)
{
    const int code = panelCode();
    if (code == 50)
        call(empfaenger.stopUsi4Timer);
    const bool shared = allePorts || (code != 51 && code != 22);
    // What the panel sent up to now still belongs to this maintenance: the
    // port delivers it before the caller clears the flags.
    if (shared && FmBMALib && FmBMALib->nrComm1)
        FmBMALib->SchliessePort();
    if (allePorts || code == 51)
        call(empfaenger.closeConverterPort);
    if (allePorts || code == 22)
        call(empfaenger.closeEspaPort);
}

void TFmWartung::WartungUnterbrechen()
{
    if (sendetGerade())
        return;
    handle([&] {
        schliessePanelPort(true);
        setzeFlags(false, std::nullopt, std::nullopt);
        // Tried before the pause is stored, so that the detectors belonging in front of it get
        // their rows first. The result decides further down whether the pause is reported now.
        const bool alleGespeichert = speichereVorStatus();
        // The pause is stored with its time and reported after the events
        // before it; while some of them wait, the history's re-send reports it.
        speichereStatus(QStringLiteral("Die Pause der Wartung"), [&] { record.storePause(sSatzDSN); });
        ladeWartung();
        // Lets the sender finish so that the pause is reported behind its detectors. The result is
        // not used: after a wait broken off the pause is sent all the same.
        warteAufMeldungen();
        if (alleGespeichert)
            sendeStatus(MaintenanceRecord::Status::Pause);
        // Read a second time because acknowledgements and confirmations can change the row while
        // the window waits and sends.
        ladeWartung();
    });
    // Stands outside handle(), so the window is left even when the pause was refused. The row then
    // keeps its former status and can be taken up again.
    verlassen();
}

void TFmWartung::WartungBeenden()
{
    if (sendetGerade())
        return;
    handle([&] {
        // Shown while the port is open and the flags are up: events that arrive while the
        // technician reads the warning still belong to this maintenance.
        if (const QString ausfall = m_ausfall.endeText(); !ausfall.isEmpty())
            platform::showMessage(platform::DialogKind::Warnung, ausfall, this);
        // What the panel sent before the end is stored before it.
        schliessePanelPort(false);
        setzeFlags(false, std::nullopt, std::nullopt);
        const bool alleGespeichert = speichereVorStatus();
        // A refused end throws, which skips the waiting, the end message and the file transfer
        // below; the window is left nevertheless.
        speichereStatus(QStringLiteral("Das Ende der Wartung"), [&] { record.storeEnd(sSatzDSN); });
        warteAufMeldungen();

        // The end message only when every detector is stored and confirmed by
        // the cloud; whatever fails here leaves the end message unsent.
        try {
            // Both conditions are needed. Waiting events have no row yet, so the count of
            // unconfirmed rows would miss them; and with 12 stored rows of which 11 are confirmed
            // the count is 1, so no end message goes out.
            if (alleGespeichert && CheckCloudEintraege() == 0)
                sendeStatus(MaintenanceRecord::Status::Ende);
        } catch (const std::exception&) {
        }

        // 1 transfers the panel file by FTP, 2 by the cloud, other values or a missing library
        // transfer nothing. The transfer does not depend on whether the end message was sent.
        const int upload = FmSystemLib ? FmSystemLib->iDatenUpload : 0;
        if (upload == 1)
            LadeDateiFtp();
        else if (upload == 2)
            LadeDateiCloud();

        record.updateCloudStatus(sSatzDSN);
        ladeWartung();
    });
    verlassen();
}

bool TFmWartung::warteAufMeldungen()
{
    return SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                                    [this](const QString& line) { bmaLogZeile(line); });
}

void TFmWartung::sendeStatus(MaintenanceRecord::Status status)
{
    if (!FmCloudAPI)
        return;
    // The numbers come from the stored row, so a status carries the same contract and system as
    // the maintenance. A missing row sends nothing; a failed read throws to the caller.
    const QSqlRecord wartung = record.read(sSatzDSN);
    if (wartung.isEmpty())
        return;
    const QString vertrag = db::readText(wartung.value(QStringLiteral("VertragsNr")));
    const QString anlage = db::readText(wartung.value(QStringLiteral("AnlagenNr")));
    // The acknowledgement runs its writer before the call returns.
    SendeSperre sperre(this);
    switch (status) {
    case MaintenanceRecord::Status::Start:  // sent by NeueWartung with the numbers as entered
        break;
    case MaintenanceRecord::Status::Pause:
        FmCloudAPI->Wartung_Pause_Senden(vertrag, anlage, mandantID(), QStringLiteral("930"), technikerNr());
        break;
    case MaintenanceRecord::Status::Wieder:
        FmCloudAPI->Wartung_WiederAuf_Senden(vertrag, anlage, mandantID(), QStringLiteral("940"), technikerNr());
        break;
    case MaintenanceRecord::Status::Ende:
        FmCloudAPI->Wartung_Ende_Senden(vertrag, anlage, mandantID(), QStringLiteral("950"), technikerNr());
        break;
    }
}

int TFmWartung::CheckCloudEintraege() { return record.unconfirmedCount(sSatzDSN); }

void TFmWartung::LadeDateiFtp() { call(onLadeDateiFtp); }

void TFmWartung::LadeDateiCloud() { call(onLadeDateiCloud); }

// ---------------------------------------------------------------------------
// Writers

QString TFmWartung::SchreibeSatz(const QString& sMeldDatum, const QString& sMeldUhrzeit, const QString& sMeldCounter,
                                 const QString& sMeldEreignis, const QString& sMeldMelderNr, const QString& sMeldGruppe,
                                 const QString& sMeldText, std::function<void(const QString& dsn)> gespeichert)
{
    // Without a running maintenance there is no row to attach the event to.
    if (sSatzDSN.isEmpty())
        return {};
    // The id comes as text: " 42 " gives 42, and text that is not a number gives 0.
    const int mid = sMeldCounter.trimmed().toInt();
    // The event carries the DSN of its maintenance. If it has to wait beyond the end of that
    // maintenance, it is still stored there and not under the one running by then.
    Meldung meldung{sSatzDSN,
                    {sMeldDatum, sMeldUhrzeit, sMeldEreignis, sMeldMelderNr, sMeldGruppe, sMeldText, mid},
                    QStringLiteral("Gruppe %1 Melder %2 %3 %4, Mi. ID %5")
                        .arg(sMeldGruppe.trimmed(), sMeldMelderNr.trimmed(), sMeldEreignis, sMeldText)
                        .arg(mid),
                    std::move(gespeichert)};
    // Later events queue behind the waiting ones; the timer stores them.
    if (!m_wartend.isEmpty()) {
        stelleZurueck(std::move(meldung));
        return {};
    }
    QString dsn;
    // A DSN comes back only from a direct store; an empty result means waiting or lost. Code that
    // needs the DSN in both the direct and the late case belongs in the gespeichert callback,
    // which speichereWartende calls later.
    switch (speichere(meldung, dsn)) {
    case Ausgang::Gespeichert:
        wiederGespeichert();
        if (meldung.gespeichert)
            meldung.gespeichert(dsn);
        return dsn;
    case Ausgang::Warten: stelleZurueck(std::move(meldung)); return {};
    case Ausgang::Verloren: return {};
    }
    return {};
}

// One attempt for one event, without touching the queue. Gespeichert fills dsn, Warten leaves its
// reason in m_wartenGrund, and Verloren has already been logged and announced here. SchreibeSatz
// and speichereWartende decide by the result what happens to the event.
TFmWartung::Ausgang TFmWartung::speichere(const Meldung& meldung, QString& dsn)
{
    QString grund;
    try {
        const QSqlRecord gespeichert = record.storeEvent(meldung.wartungDSN, meldung.event);
        dsn = db::readText(gespeichert.value(QStringLiteral("DSN")));
        // A late event of an earlier maintenance is stored but not shown, since the grid, the row
        // index and the counter belong to the running one.
        if (meldung.wartungDSN == sSatzDSN) {
            // The row number is kept under the DSN, so a confirmation finds its grid row without a
            // search or a reload.
            m_zeileNachDSN.insert(dsn, m_detailModel->appendRecord(gespeichert));
            ++m_unbestaetigt;
            schreibeStatuszeile();
        }
        return Ausgang::Gespeichert;
    } catch (const platform::Error& e) {
        using Kind = MaintenanceRecord::StoreError::Kind;
        // An error that is no StoreError leaves a null pointer, skips both tests and counts as
        // refused, like a StoreError of another kind.
        const auto* speicherFehler = dynamic_cast<const MaintenanceRecord::StoreError*>(&e);
        // Damage also counts as waiting: the event stays in memory and in the count shown to the
        // technician, although speichereWartende stores nothing more into such a file.
        if (speicherFehler && speicherFehler->kind == Kind::Damaged) {
            m_wartenGrund = QStringLiteral("Datenbank beschädigt: ") + (FmSQLLib ? FmSQLLib->schaden() : QString());
            return Ausgang::Warten;
        }
        if (speicherFehler && speicherFehler->kind == Kind::Retry) {
            m_wartenGrund = e.message();
            return Ausgang::Warten;
        }
        grund = e.message();
    }
    // Refused: lost, and named in the BMA log; the technician is told once.
    bmaLogGesichert(stempel() + QStringLiteral(" NICHT gespeichert: ") + meldung.beschreibung + QStringLiteral(" (")
                    + grund + QLatin1Char(')'));
    m_verloren = true;
    zeigeHinweise();
    // The flag is shared with stelleZurueck, so one disturbance opens one dialog whichever way it
    // began. wiederGespeichert lowers it again.
    if (!m_stoerungGemeldet) {
        m_stoerungGemeldet = true;
        const QString text = QStringLiteral("Die Meldung des Melders konnte nicht gespeichert werden und wird nicht "
                                            "an die Cloud gesendet: ")
            + grund;
        // Shown from the event loop, not inside the serial handler, so that the
        // intake goes on while the dialog is open.
        QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Fehler, text, this); });
    }
    return Ausgang::Verloren;
}

void TFmWartung::stelleZurueck(Meldung meldung)
{
    // Logged before the event is moved into the queue, because its description is gone from this
    // variable afterwards. The secured line also keeps the event readable if the program ends
    // while it waits.
    bmaLogGesichert(stempel() + QStringLiteral(" wartet auf das Speichern: ") + meldung.beschreibung
                    + QStringLiteral(" (") + m_wartenGrund + QLatin1Char(')'));
    m_wartend.append(std::move(meldung));
    // For a damaged file the timer is not started, as repeating could not store anything.
    const bool beschaedigt = FmSQLLib && FmSQLLib->istBeschaedigt();
    if (!beschaedigt)
        starteSpeicherTimer();
    zeigeHinweise();
    // A damaged file has its own message; a waiting event is told once per outage.
    if (beschaedigt || m_stoerungGemeldet)
        return;
    m_stoerungGemeldet = true;
    const QString text =
        QStringLiteral("Die Meldungen der Melder können zurzeit nicht gespeichert werden (%1). Sie werden in ihrer "
                       "Reihenfolge im Speicher gehalten, gespeichert, sobald die Datenbank %2 wieder beschreibbar "
                       "ist, und erst dann an die Cloud gesendet; das BMA Log nennt jede. Bitte das Programm "
                       "schließen, das die Datenbank geöffnet hält, und dieses Programm bis dahin nicht beenden.")
            .arg(m_wartenGrund, FmSQLLib ? QDir::toNativeSeparators(FmSQLLib->datenbankDatei()) : QString());
    // Queued like the dialog in speichere(), so the handler that delivered the event returns
    // first.
    QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Warnung, text, this); });
}

void TFmWartung::starteSpeicherTimer()
{
    // Created at the first need and reused. A running timer is not started again: with events
    // coming in quickly, each restart would push the next attempt further away.
    if (!m_speicherTimer) {
        m_speicherTimer = new QTimer(this);
        m_speicherTimer->setInterval(kSpeicherWiederholungMs);
        connect(m_speicherTimer, &QTimer::timeout, this, &TFmWartung::SpeicherTimerTick);
    }
    if (!m_speicherTimer->isActive())
        m_speicherTimer->start();
}

void TFmWartung::SpeicherTimerTick() { speichereWartende(); }

bool TFmWartung::speicherTimerLaeuft() const { return m_speicherTimer && m_speicherTimer->isActive(); }

void TFmWartung::VorProgrammEnde()
{
    if (m_wartend.isEmpty())
        return;
    // One last attempt. What still waits afterwards is named as lost; confirmations that wait
    // alone give no warning, because their events are already stored.
    speichereWartende();
    if (m_wartend.isEmpty())
        return;
    bmaLogGesichert(stempel() + QStringLiteral(" Programmende: %1 Meldungen NICHT gespeichert").arg(m_wartend.size()));
    platform::showMessage(platform::DialogKind::Warnung,
                          QStringLiteral("%1 Meldungen konnten nicht gespeichert werden und gehen mit dem "
                                         "Programmende verloren. Die Datei %2 nennt jede.")
                              .arg(m_wartend.size())
                              .arg(QDir::toNativeSeparators(TFmBMA_Log::gesichertPfad())),
                          this);
}

// Empties both queues from the front, events before confirmations. It is the common way for the
// timer, a new or continued maintenance, the storing before a status and the end of the program.
void TFmWartung::speichereWartende()
{
    // A callback or a timer tick that comes back in here during the loop must not go on: the first
    // event stays in the queue while it is being stored and would be stored twice.
    if (m_imSpeichern)
        return;
    m_imSpeichern = true;
    while (!m_wartend.isEmpty()) {
        // A damaged file takes nothing more in this run.
        if (FmSQLLib && FmSQLLib->istBeschaedigt()) {
            if (m_speicherTimer)
                m_speicherTimer->stop();
            break;
        }
        QString dsn;
        // The event is read in place and removed only after its outcome is known. Warten thus
        // leaves it at the front, and the ones behind it are not tried before it.
        const Ausgang ausgang = speichere(m_wartend.constFirst(), dsn);
        if (ausgang == Ausgang::Warten)
            break;
        // A refused event is removed as well; speichere() has logged it, and keeping it would
        // block those behind it for good.
        const Meldung meldung = m_wartend.takeFirst();
        if (ausgang != Ausgang::Gespeichert)
            continue;
        bmaLogGesichert(stempel() + QStringLiteral(" nachträglich gespeichert: ") + meldung.beschreibung);
        // Sent only by the window that still runs its maintenance; else the
        // history's re-send sends it with its maintenance's numbers.
        if (meldung.gespeichert && !m_verlassen && meldung.wartungDSN == sSatzDSN)
            meldung.gespeichert(dsn);
    }
    // The first confirmation that has to wait ends the loop; stored and refused ones are removed.
    while (!m_offeneBestaetigungen.isEmpty()
           && bestaetige(m_offeneBestaetigungen.constFirst().first, m_offeneBestaetigungen.constFirst().second)
               != Ausgang::Warten)
        m_offeneBestaetigungen.removeFirst();
    m_imSpeichern = false;
    // The timer serves both queues, so it runs on while either of them holds something.
    if (m_wartend.isEmpty() && m_offeneBestaetigungen.isEmpty() && m_speicherTimer)
        m_speicherTimer->stop();
    if (m_wartend.isEmpty())
        wiederGespeichert();
    zeigeHinweise();
}

void TFmWartung::wiederGespeichert()
{
    // Called after each direct store, so the usual case with nothing to withdraw returns here
    // without redrawing the notes.
    if (!m_stoerungGemeldet && !m_verloren)
        return;
    m_verloren = false;
    // The disturbance ends when no event waits any more. Lowering the flag lets the next one open
    // its own dialog.
    if (m_stoerungGemeldet && m_wartend.isEmpty()) {
        m_stoerungGemeldet = false;
        bmaLogGesichert(stempel() + QStringLiteral(" Meldungen werden wieder gespeichert."));
    }
    zeigeHinweise();
}

// Returns true only with an empty queue. The callers store the pause or end in both cases, but the
// cloud hears of it from them only after true.
bool TFmWartung::speichereVorStatus()
{
    speichereWartende();
    // Asks again after each failed attempt until the queue is empty or the answer is not Ja. A
    // damaged file ends the loop without a question, since another attempt would not help.
    while (!m_wartend.isEmpty()) {
        const QString datei = FmSQLLib ? QDir::toNativeSeparators(FmSQLLib->datenbankDatei()) : QString();
        if (FmSQLLib && FmSQLLib->istBeschaedigt()) {
            platform::showMessage(
                platform::DialogKind::Fehler,
                QStringLiteral("%1 Meldungen sind NICHT gespeichert und nicht an die Cloud gesendet: die Datenbank "
                               "%2 ist beschädigt. Das BMA Log und die Datei %3 nennen jede.")
                    .arg(m_wartend.size())
                    .arg(datei, QDir::toNativeSeparators(TFmBMA_Log::gesichertPfad())),
                this);
            break;
        }
        const platform::DialogButton antwort = platform::showMessage(
            platform::DialogKind::Bestaetigen,
            QStringLiteral("%1 Meldungen warten noch auf das Speichern (%2). Sie bleiben im Speicher und werden in "
                           "ihrer Wartung gespeichert, sobald die Datenbank %3 wieder beschreibbar ist; an die Cloud "
                           "gehen sie dann mit dem erneuten Senden der Wartungshistorie. Bis dahin das Programm nicht "
                           "beenden; das BMA Log nennt jede.\n\nJetzt erneut versuchen?")
                .arg(m_wartend.size())
                .arg(m_wartenGrund, datei),
            this);
        if (antwort != platform::DialogButton::Ja)
            break;
        speichereWartende();
    }
    if (m_wartend.isEmpty())
        return true;
    bmaLogGesichert(
        stempel()
        + QStringLiteral(" %1 Meldungen warten beim Verlassen der Wartung auf das Speichern.").arg(m_wartend.size()));
    return false;
}

// Reached by the database library's signal, not by a failed event, so the damage is logged even
// when no detector has been triggered. A running timer is stopped at its next pass that finds
// waiting events.
void TFmWartung::datenbankBeschaedigt()
{
    bmaLogGesichert(stempel() + QStringLiteral(" Datenbank beschädigt: ")
                    + (FmSQLLib ? FmSQLLib->schaden() : QString()));
    zeigeHinweise();
}

QPair<QString, QString> TFmWartung::vertragUndAnlage() const
{
    // The upper grid holds the running row; only without it is the row read.
    QSqlRecord wartung;
    // The DSN is compared because the grid can still hold the former row, for a moment, after
    // sSatzDSN has been set and before ladeWartung has run.
    if (m_wartungModel->rowCount() > 0 && db::readText(m_wartungModel->value(0, QStringLiteral("DSN"))) == sSatzDSN)
        wartung = m_wartungModel->record(0);
    else {
        try {
            wartung = record.read(sSatzDSN);
        } catch (const platform::Error&) {
            // A failed read gives two empty texts and no dialog; the caller has to cope with them.
            return {};
        }
    }
    return {db::readText(wartung.value(QStringLiteral("VertragsNr"))),
            db::readText(wartung.value(QStringLiteral("AnlagenNr")))};
}

void TFmWartung::SchreibeJsonSatz(const QString& satzDSN, int mid)
{
    // An answer arrives from the event loop and does not wait for a lock: a
    // confirmation that cannot be stored for now is kept and stored by the
    // retry timer; one the database refuses is logged, not shown, and the row
    // stays unconfirmed for the history's re-send.
    if (!m_offeneBestaetigungen.isEmpty() || bestaetige(satzDSN, mid) == Ausgang::Warten) {
        // Also reached without an attempt when others already wait, which keeps the confirmations
        // in the order of their arrival.
        m_offeneBestaetigungen.append({satzDSN, mid});
        bmaLogZeile(stempel() + QStringLiteral(" Bestätigung der Mi. ID %1 wartet auf das Speichern.").arg(mid));
        starteSpeicherTimer();
    }
}

TFmWartung::Ausgang TFmWartung::bestaetige(const QString& satzDSN, int mid)
{
    try {
        // Lives as long as the try block, so it covers confirm() and not the grid update further
        // down.
        const TFmSQLLib::OhneWarten ohneWarten;
        if (!record.confirm(satzDSN, mid))
            return Ausgang::Gespeichert;  // not this row's id, or confirmed before
    } catch (const platform::Error& e) {
        const auto* speicherFehler = dynamic_cast<const MaintenanceRecord::StoreError*>(&e);
        // Unlike in speichere(), damage does not lead to waiting here: the event itself has its
        // row, and that simply stays unconfirmed.
        if (speicherFehler && speicherFehler->kind == MaintenanceRecord::StoreError::Kind::Retry)
            return Ausgang::Warten;
        bmaLogZeile(stempel() + QStringLiteral(" Bestätigung der Mi. ID %1 nicht gespeichert: ").arg(mid)
                    + e.message());
        return Ausgang::Verloren;
    }
    handle([&] {
        const auto zeile = m_zeileNachDSN.constFind(satzDSN);
        if (zeile == m_zeileNachDSN.cend())
            return;  // a row of an earlier maintenance
        m_detailModel->setValue(*zeile, QStringLiteral("ClaudStatus"), 1);
        // With 3 open rows a confirmation leaves 2. A repeated one does not get this far, and the
        // lower bound keeps the count from going negative.
        m_unbestaetigt = qMax(0, m_unbestaetigt - 1);
        zeigeHinweise();
    });
    return Ausgang::Gespeichert;
}

// Connects once for the life of a cloud library. When that object is destroyed the flag falls, and
// the next zeige() can connect to its successor.
void TFmWartung::verbindeMelderSender()
{
    if (m_senderVerbunden || !FmCloudAPI)
        return;
    m_senderVerbunden = true;
    connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &TFmWartung::zeigeHinweise);
    connect(FmCloudAPI, &QObject::destroyed, this, [this] { m_senderVerbunden = false; });
}

// Derives the storage and cloud notes from the present state, so it can be called after a change
// of either. The text of the link note is set elsewhere; here just its visibility follows.
void TFmWartung::zeigeHinweise()
{
    m_cloudHinweis->setText(statushints::cloudText(m_unbestaetigt));
    const int wartend = int(m_wartend.size());
    // Damage goes before waiting, and waiting before a lost event: with 3 waiting and one lost,
    // the label speaks of the 3.
    if (FmSQLLib && FmSQLLib->istBeschaedigt())
        m_speicherHinweis->setText(
            QStringLiteral("Datenbank beschädigt – Meldungen werden NICHT gespeichert (%1 im Speicher)").arg(wartend));
    else if (wartend > 0)
        m_speicherHinweis->setText(
            QStringLiteral("Datenbank nicht beschreibbar – %1 Meldungen warten auf das Speichern").arg(wartend));
    else
        m_speicherHinweis->setText(m_verloren ? statushints::nichtGespeichertText() : QString());
    for (QLabel* hinweis : {m_verbindungHinweis, m_speicherHinweis, m_cloudHinweis})
        hinweis->setVisible(!hinweis->text().isEmpty());
}

QString TFmWartung::cloudHinweis() const { return m_cloudHinweis->text(); }
QString TFmWartung::speicherHinweis() const { return m_speicherHinweis->text(); }
QString TFmWartung::verbindungHinweis() const { return m_verbindungHinweis->text(); }

void TFmWartung::VerbindungVerloren(const QString& grund)
{
    // Must run before hinweis() is read, because it fills the note. The warning dialog comes later
    // from the event loop, while note and trace line are written at once.
    const QString zeile = m_ausfall.verloren(now(), grund, this);
    m_verbindungHinweis->setText(m_ausfall.hinweis());
    zeigeHinweise();
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(zeile);
}

void TFmWartung::VerbindungWieder()
{
    const QString zeile = m_ausfall.wieder(now(), this);
    m_verbindungHinweis->clear();
    zeigeHinweise();
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(zeile);
}

// Common writer of the four acknowledgements below. It runs inside the cloud call, while the tool
// bar is locked, and takes its row from sSatzDSN, which therefore must not change during a send.
void TFmWartung::setzeStatusZeit(MaintenanceRecord::Status status)
{
    handle([&] {
        record.acknowledge(sSatzDSN, status);
        ladeWartung();
    });
}

void TFmWartung::SchreibeWartungStart() { setzeStatusZeit(MaintenanceRecord::Status::Start); }
void TFmWartung::SchreibeWartungPause() { setzeStatusZeit(MaintenanceRecord::Status::Pause); }
void TFmWartung::SchreibeWartungWieder() { setzeStatusZeit(MaintenanceRecord::Status::Wieder); }
void TFmWartung::SchreibeWartungEnde() { setzeStatusZeit(MaintenanceRecord::Status::Ende); }

// ---------------------------------------------------------------------------
// Grids and status bar

void TFmWartung::ladeWartung()
{
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(select);
    QList<QSqlRecord> records;
    while (select.next())
        records << select.record();
    // next() returns false at the end of the rows and on an error alike. Without this check a
    // broken read would look like a missing maintenance and empty the grid.
    db::checkFailure(select.lastError());
    m_wartungModel->setRecords(records);
}

void TFmWartung::ladeDetails()
{
    // A bound value cannot stand for column names, so the order is inserted as text from two
    // constants. SatzID as second key keeps rows with the same message id in a fixed order.
    QSqlQuery select = prepared(
        QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by %1")
            .arg(m_detailNachMID ? QStringLiteral("MITID_Cloud, SatzID") : QStringLiteral("SatzID")));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(select);
    // Taken before setRecords replaces the rows, since the selection would otherwise be lost with
    // them.
    const int current = gridDetail->currentIndex().row();
    m_detailModel->setRecords(select);
    // Index and counter are derived from the rows and have to be rebuilt with them: old row
    // numbers would mark the wrong detector as confirmed. Status values 1, 0, 0 give a count of 2.
    m_zeileNachDSN.clear();
    m_unbestaetigt = 0;
    for (int row = 0; row < m_detailModel->rowCount(); ++row) {
        m_zeileNachDSN.insert(db::readText(m_detailModel->value(row, QStringLiteral("DSN"))), row);
        if (db::readInt(m_detailModel->value(row, QStringLiteral("ClaudStatus"))) == 0)
            ++m_unbestaetigt;
    }
    // Selected by row number, not by DSN, so after a change of order another detector can be
    // selected. Without a former selection the number is -1 and nothing is selected.
    if (current >= 0 && current < m_detailModel->rowCount())
        gridDetail->selectRow(current);
}

void TFmWartung::schreibeStatuszeile()
{
    // The grid holds every detector row of the running maintenance.
    m_status->setText(kMelderAusgeloest + QString::number(m_detailModel->rowCount()));
}

QString TFmWartung::statusText() const { return m_status->text(); }

// Taken from the grid's model and not from the database, so the report has the rows and the order
// of the window. Values are stored under their field names, by which the report has to ask for
// them.
QList<ReportRow> TFmWartung::detailRows() const
{
    QList<ReportRow> rows;
    for (const QSqlRecord& record : m_detailModel->records()) {
        ReportRow row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        rows << row;
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Report and keys

void TFmWartung::DruckenExport()
{
    if (sendetGerade())
        return;
    handle([&] {
        const ReportTemplate report = ReportTemplate::load(QDir(platform::baseFolder()).filePath(kReportDatei));
        const QString name = FmCloudAPI ? FmCloudAPI->strNameObjekt : QString();
        // A name is handed over inside quotation marks, Nordhalle as "Nordhalle"; the substitute
        // for a missing name goes without them.
        const ReportVariables variables{
            {QStringLiteral("Anlagenbez"),
             name.isEmpty() ? QStringLiteral("<nicht angegeben>") : QLatin1Char('"') + name + QLatin1Char('"')}};
        report.showPreview(variables, detailRows(), this);
    });
}

// True means that the key is used up. F2, F3, F5 and F6 are used up even when their window or hook
// is missing, so they do not reach the grids.
bool TFmWartung::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    switch (key) {
    case Qt::Key_F2:
        if (FmRohdaten)
            platform::execModal(*FmRohdaten);
        return true;
    case Qt::Key_F3:  // the report designer: there is none on this platform
        return true;
    case Qt::Key_F5: call(onFirebaseSimu); return true;
    case Qt::Key_F6: bearbeiteSatz(); return true;
    default: return false;
    }
}

void TFmWartung::bearbeiteSatz()
{
    const int row = gridDetail->currentIndex().row();
    if (!onSatzBearbeiten || row < 0 || row >= m_detailModel->rowCount())
        return;
    // A copy, taken before the hook runs: events may add rows while it is open, so the change is
    // later addressed by DSN and not by row number.
    const QSqlRecord record = m_detailModel->record(row);
    const QString dsn = db::readText(record.value(QStringLiteral("DSN")));
    const std::optional<SatzAenderung> aenderung = onSatzBearbeiten(
        dsn, db::readText(record.value(QStringLiteral("Gruppe"))), db::readText(record.value(QStringLiteral("Melder"))),
        db::readText(record.value(QStringLiteral("MelderText"))));
    // No value means that nothing is to be changed, which differs from a change to empty texts:
    // that one is stored.
    if (!aenderung)
        return;
    handle([&] {
        SchreibeMelderTexte(dsn, *aenderung);
        // Loads the rows again so that the grid shows the texts as stored, including a cut.
        ladeDetails();
    });
}

void TFmWartung::SchreibeMelderTexte(const QString& dsn, const SatzAenderung& aenderung)
{
    // Only the three texts change; the cloud status stays as it is.
    QSqlQuery update = prepared(QStringLiteral(
        "Update WartDetail set MelderText = :MelderText, Gruppe = :Gruppe, Melder = :Melder where DSN = :DSN"));
    // A text of 45 characters is stored with its first 40, so the update does not exceed the
    // declared column width.
    update.bindValue(QStringLiteral(":MelderText"), cut(aenderung.melderText, kBreite));
    update.bindValue(QStringLiteral(":Gruppe"), cut(aenderung.gruppe, kBreite));
    update.bindValue(QStringLiteral(":Melder"), cut(aenderung.melder, kBreite));
    update.bindValue(QStringLiteral(":DSN"), dsn);
    run(update);
}

void TFmWartung::keyPressEvent(QKeyEvent* event)
{
    // Other keys go to the base class. Esc is one of them; QDialog answers it with reject(), which
    // this window overrides.
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

bool TFmWartung::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // True keeps a handled key from the grid or tool bar that has the focus. It does not
        // travel on to keyPressEvent either, so its command runs once.
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFmWartung::closeEvent(QCloseEvent* event)
{
    // A close request from the window system is ignored until verlassen() has set the flag;
    // otherwise the modal loop could end with the port open and no pause or end stored.
    if (m_verlassen)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Esc ends here without effect. The base version would close the dialog past the pause and end
// commands.
void TFmWartung::reject() { }
