/*
 * Runs the window of one maintenance and carries its detector events from the panel to the
 * database, the grid and the cloud. legeWartungAn() creates the row, starteWartung() opens the way
 * for sending, and meldeEreignis() takes events, which speichere() stores before sende() queues
 * them. Events that hit a busy database wait in m_wartend, and a timer retries them from the
 * front. m_run ties events and acknowledgements to the maintenance they came from: beende() raises
 * it, so late call-backs still confirm their row but leave the grid alone.
 */
#include "netpanels/linkwartung.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "firepanels/reportstep.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "workflow/bmalog.h"
#include "workflow/fensterlayout.h"
#include "workflow/firebaselog.h"
#include "workflow/jsonlog.h"
#include "workflow/recordmodel.h"
#include "workflow/report.h"
#include "workflow/rohdaten.h"
#include "workflow/sendewarten.h"
#include "workflow/statushints.h"
#include "workflow/transfer.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kMelderAusgeloest = QStringLiteral("Melder ausgelöst : ");

// Looks only at the settings row with the lowest SatzID. No row, a blank server name and a failed
// read all give false; a failed read is also logged if a log function is given.
bool ftpKonfiguriert(void (*log)(const QString&))
{
    try {
        QSqlQuery select =
            db::prepared(QStringLiteral("Select ftpServer from Anlagen_BMA_Setting order by SatzID limit 1"));
        db::run(select);
        return select.next() && !db::readText(select.value(0)).trimmed().isEmpty();
    } catch (const platform::Error& e) {
        if (log)
            log(QStringLiteral("FTP-Zugang nicht lesbar: ") + e.message());
        return false;
    }
}

}  // namespace

LinkWartungFenster::LinkWartungFenster(const Aufbau& aufbau, QWidget* parent) : QDialog(parent), m_aufbau(aufbau)
{
    setWindowTitle(aufbau.titel);
    resize(1100, 650);

    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    startAktion = toolBar->addAction(QStringLiteral("Wartung starten"));
    endeAktion = toolBar->addAction(QStringLiteral("Wartung beenden"));
    druckAktion = toolBar->addAction(QStringLiteral("Drucken /Export"));
    auto* logs = new QMenu(this);
    logAktionen[0] = logs->addAction(QStringLiteral("BMA Log"));
    logAktionen[1] = logs->addAction(QStringLiteral("Cloud Log"));
    logAktionen[2] = logs->addAction(QStringLiteral("Firebase Log"));
    logAktionen[3] = logs->addAction(aufbau.rohdatenLog);
    logMenue = new QToolButton(toolBar);
    logMenue->setText(QStringLiteral("LOG"));
    logMenue->setMenu(logs);
    logMenue->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(logMenue);
    connect(druckAktion, &QAction::triggered, this, &LinkWartungFenster::zeigeBericht);
    // The lambdas read the global window pointers at the click, not here, so a log window that is
    // null at that moment simply does not open.
    const auto zeigeLog = [this](QAction* action, auto fenster) {
        connect(action, &QAction::triggered, this, [fenster] {
            if (QDialog* log = fenster())
                platform::execModal(*log);
        });
    };
    zeigeLog(logAktionen[0], [] { return static_cast<QDialog*>(FmBMA_Log); });
    zeigeLog(logAktionen[1], [] { return static_cast<QDialog*>(FmJson_Log); });
    zeigeLog(logAktionen[2], [] { return static_cast<QDialog*>(FrmFirebaseLog); });
    zeigeLog(logAktionen[3], [] { return static_cast<QDialog*>(FmRohdaten); });

    m_details = new RecordTableModel(
        RecordTableModel::melderSpalten()
            << RecordTableModel::Column{QStringLiteral("Zusatz"), QStringLiteral("Zusatz")}
            << RecordTableModel::Column{QStringLiteral("TageDiff"), QStringLiteral("TageDiff")}
            << RecordTableModel::Column{QStringLiteral("MinDiff"), QStringLiteral("MinDiff")},
        this);
    cxGrid = m_details->createGrid(this);
    cxGrid->setAccessibleName(QStringLiteral("Ausgelöste Melder"));

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    // Beyond 5000 lines the memo drops its oldest ones, which bounds its memory during a long
    // maintenance.
    cxMemo1->setMaximumBlockCount(5000);
    cxMemo1->setMinimumWidth(320);
    cxMemo1->hide();

    QStatusBar* statusBar = fensterlayout::statusLeiste(this, m_panels);
    m_status = new QLabel(statusBar);
    // Plain text keeps angle brackets in a message from being read as markup.
    m_status->setTextFormat(Qt::PlainText);
    statusBar->addWidget(m_status, 2);
    m_speicherHinweis = statushints::add(statusBar, true);
    m_cloudHinweis = statushints::add(statusBar, true);

    fensterlayout::ordne(this, toolBar, cxGrid, cxMemo1, statusBar);

    m_speicherTimer = new QTimer(this);
    // The timer is only set up here; stelleZurueck() starts it and speichereWartende() stops it
    // once nothing waits.
    m_speicherTimer->setInterval(kSpeicherWiederholungMs);
    connect(m_speicherTimer, &QTimer::timeout, this, &LinkWartungFenster::speichereWartende);

    // The record takes its time from now(), so a clock set on the window also governs the times
    // the record asks for.
    record.clock = [this] { return now(); };
    if (FmCloudAPI)
        connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &LinkWartungFenster::zeigeHinweise);
}

LinkWartungFenster::~LinkWartungFenster() = default;

// Cuts the time to whole seconds: 14:03:27.845 becomes 14:03:27. The result is built from date and
// time alone and therefore counts as local time.
QDateTime LinkWartungFenster::now() const
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

// --- the maintenance ---

bool LinkWartungFenster::legeWartungAn(const QString& sVertragsNr, const QString& sAnlagenNr,
                                       const QString& sProjekt, const QString& sHersteller,
                                       const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                                       int iDruckerTyp)
{
    // The old run must end before any field changes: m_run is raised first, so an acknowledgement
    // of the previous maintenance can no longer mark the new grid.
    beende();
    cxMemo1->hide();
    // Keys count per maintenance, so an event known from the last one is taken again. m_wartend is
    // not emptied here: its entries carry their own wartungDSN and are still stored under the old
    // row.
    m_gespeicherteEvents.clear();
    m_speicherFehler = false;
    m_speicherFehlerGesagt = false;
    m_status->clear();
    m_projekt = sProjekt;
    m_vertragsNr = sVertragsNr;
    m_anlagenNr = sAnlagenNr;

    if (FmBMA_Log) {
        FmBMA_Log->appendLine(m_aufbau.bereitZeile);
        FmBMA_Log->appendLine(QString());
        FmBMA_Log->appendLine(QStringLiteral("App Version ") + (FmSystemLib ? FmSystemLib->strAppVersion : QString()));
    }

    MaintenanceRecord::NewMaintenance neu;
    neu.mandantDSN = FmMandantlib ? FmMandantlib->strSatzDSN : QString();
    neu.mandantName = FmMandantlib ? FmMandantlib->strFirmaName : QString();
    neu.vertragsNr = sVertragsNr;
    neu.anlagenNr = sAnlagenNr;
    neu.projektName = sProjekt;
    neu.technikerID = FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString();
    neu.hersteller = sHersteller;
    neu.anlageTyp = sAnlagenTyp;
    neu.iHersteller = iHersteller;
    neu.iAnlagenTyp = iAnlagenTyp;
    neu.druckerTyp = iDruckerTyp;
    neu.artDerAnlage = m_aufbau.artDerAnlage;
    neu.beginGesendet = 1;  // no start message for these kinds
    neu.beginWartung = now();
    try {
        // ladeDetails() selects by sSatzDSN, so the row has to exist and its key be set first. An
        // error in either step shows the message and returns false before the panels and actions
        // are touched.
        sSatzDSN = record.create(neu);
        strTmpWartungsDSN = sSatzDSN;
        ladeDetails();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Wartung kann nicht angelegt werden: ") + e.message(), this);
        return false;
    }
    m_panels[1]->setText(QStringLiteral("Vertrags Nr. ") + sVertragsNr.trimmed());
    m_panels[2]->setText(QStringLiteral("Anlagen Nr. ") + sAnlagenNr.trimmed());
    if (FmSystemLib)
        FmSystemLib->itArtDerWartung = m_aufbau.artDerWartung;
    // Ending stays disabled until starteWartung() enables it.
    endeAktion->setEnabled(false);
    // Needs the grid filled by ladeDetails(), since the count is the number of grid rows.
    schreibeZaehler();
    zeigeHinweise();
    return true;
}

void LinkWartungFenster::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Read again at every show event, so a changed setting is picked up without creating a new
    // window. beendeWartung() uses the value for the transfer.
    bFtpJN = ftpKonfiguriert(m_aufbau.bestaetigungsLog);
}

void LinkWartungFenster::starteWartung()
{
    endeAktion->setEnabled(true);
    startAktion->setEnabled(false);
    if (FmCloudAPI)
        FmCloudAPI->SetzeParameter();
    if (FmSystemLib)
        FmSystemLib->bMelderSenden = true;
}

// Closes the maintenance in a fixed order: link, send queue, file transfer, waiting events, end of
// the row. A platform::Error in one step skips the remaining ones and is shown, but the window
// closes in either case.
void LinkWartungFenster::beendeWartung()
{
    startAktion->setEnabled(false);
    endeAktion->setEnabled(false);
    // Nothing the panel sends from now on belongs to this maintenance.
    trenne();
    try {
        // Waits only for what is already queued. Without a cloud client the sender passed is null.
        SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                                 [this](const QString& line) { schreibeLog(line); });
        // 1 sends the file by FTP and 2 to the cloud; with another value, or without FmSystemLib,
        // nothing is transferred. The row is read afresh from the database for the transfer.
        const int upload = FmSystemLib ? FmSystemLib->iDatenUpload : 0;
        if (upload == 1)
            LadeDateiFtp(wartungsZeile(record.read(sSatzDSN), bFtpJN));
        else if (upload == 2)
            LadeDateiCloud(wartungsZeile(record.read(sSatzDSN), bFtpJN));
        // A last attempt outside the timer. It comes before storeEnd(), so events that can be
        // stored now are in the database before the end is written. m_run is still unchanged here,
        // so they are also queued for the cloud.
        speichereWartende();
        record.storeEnd(sSatzDSN);
        // Events still waiting for the database belong to it: not complete yet.
        if (m_wartend.isEmpty())
            record.updateCloudStatus(sSatzDSN);
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Das Ende der Wartung ist NICHT gespeichert: ") + e.message(), this);
    }
    // accept() leads to done() and from there to beende(), so trenne() runs a second time on this
    // path and must tolerate a link that is already closed.
    accept();
}

// Prints what the grid holds. Events still in m_wartend are missing from the report, because
// speichere() adds a grid row only after storing.
void LinkWartungFenster::zeigeBericht()
{
    try {
        const ReportTemplate report =
            ReportTemplate::load(QDir(platform::baseFolder()).filePath(QStringLiteral("Melder_Ausgeloest.fr3")));
        QList<ReportRow> rows;
        for (const QSqlRecord& r : m_details->records()) {
            // Each record becomes a map from field name to value, so the template addresses the
            // columns by their database names.
            ReportRow row;
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), r.value(i));
            rows << row;
        }
        // The project name is passed with double quotes around it: Nord arrives as "Nord".
        report.showPreview({{QStringLiteral("Anlagenbez"), QLatin1Char('"') + m_projekt + QLatin1Char('"')}}, rows,
                           this);
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

// accept() and reject() both end up here. beende() goes first, so the run is over before the
// dialog hides and returns its result.
void LinkWartungFenster::done(int result)
{
    beende();
    QDialog::done(result);
}

// Shared by a new maintenance and the close. At the first maintenance no link exists yet, so an
// implementation of trenne() has to cope with that too.
void LinkWartungFenster::beende()
{
    // Late acknowledgements still confirm their rows, but touch no grid.
    ++m_run;
    trenne();
}

// --- events ---

bool LinkWartungFenster::meldeEreignis(const MaintenanceRecord::Event& event, const QString& schluessel,
                                       const QString& beschreibung)
{
    if (!schluessel.isEmpty() && m_gespeicherteEvents.contains(schluessel))
        return false;
    Meldung meldung{sSatzDSN, event, schluessel, beschreibung, m_run};
    // The key is entered before storing, so a repeat of an event that is still waiting is refused
    // as well.
    if (!schluessel.isEmpty())
        m_gespeicherteEvents.insert(schluessel);
    // Behind the ones that wait, in the order they came.
    if (!m_wartend.isEmpty()) {
        // Storing directly would let this event overtake the waiting ones. With A and B waiting, C
        // goes behind B and is stored by speichereWartende().
        stelleZurueck(std::move(meldung));
        return true;
    }
    // A lost event gives its key back, so the panel can report it again and get another attempt.
    // The method returns true even then: false means only that the key was known.
    const Ausgang ausgang = speichere(meldung);
    if (ausgang == Ausgang::Warten)
        stelleZurueck(std::move(meldung));
    else if (ausgang == Ausgang::Verloren)
        m_gespeicherteEvents.remove(schluessel);
    return true;
}

// Makes one attempt and leaves m_wartend to the callers. Retry becomes Warten, which keeps the
// event; any other error becomes Verloren, which reports it through speicherFehler() and gives it
// up.
LinkWartungFenster::Ausgang LinkWartungFenster::speichere(const Meldung& m)
{
    QString rowDSN;
    try {
        const QSqlRecord row = record.storeEvent(m.wartungDSN, m.event);
        rowDSN = db::readText(row.value(QStringLiteral("DSN")));
        // A waiting event may belong to an earlier maintenance. It is stored there, but must not
        // appear in the current grid or its counters.
        if (m.wartungDSN == sSatzDSN) {
            // Remembers the grid row under the DSN, because the acknowledgement brings only the
            // DSN.
            m_zeileNachDSN.insert(rowDSN, m_details->appendRecord(row));
            ++m_unbestaetigt;
        }
    } catch (const MaintenanceRecord::StoreError& error) {
        if (error.kind == MaintenanceRecord::StoreError::Kind::Retry) {
            m_wartenGrund = error.message();
            return Ausgang::Warten;
        }
        speicherFehler(m, error.message());
        return Ausgang::Verloren;
    } catch (const platform::Error& error) {
        speicherFehler(m, error.message());
        return Ausgang::Verloren;
    }
    // The first success after a failure clears both flags, so the next failure shows its message
    // box again.
    if (m_speicherFehler) {
        m_speicherFehler = false;
        m_speicherFehlerGesagt = false;
        schreibeLog(QStringLiteral("Meldungen werden wieder gespeichert."));
    }
    schreibeZaehler();
    zeigeHinweise();
    // An event stored after its window was left goes with the history's re-send.
    if (m.run == m_run)
        sende(m.event, rowDSN);
    return Ausgang::Gespeichert;
}

// Queues the event to the cloud and the push under the same mid. Runs only after storing, since
// the acknowledgement needs the DSN of the stored row. Without a cloud client neither is queued.
void LinkWartungFenster::sende(const MaintenanceRecord::Event& event, const QString& rowDSN)
{
    if (!FmCloudAPI)
        return;
    // The acknowledgement can arrive after the window is destroyed. The call-back therefore holds
    // a QPointer, which turns null then, and copies of the run and the log function instead of
    // using members.
    QPointer<LinkWartungFenster> self(this);
    const quint64 run = m_run;
    const int mid = event.mid;
    const auto log = m_aufbau.bestaetigungsLog;
    FmCloudAPI->MelderSenden(event.datum, event.uhrzeit, TFmSystemLib::OEM2Ansi(event.ereignis.toLatin1()),
                             event.melder, event.gruppe, event.text, mid,
                             [rowDSN, mid, self, run, log] { SchreibeJsonSatz(rowDSN, mid, self, run, log); });

    PushEvent push;
    push.sDatum = event.datum;
    push.sUhrzeit = event.uhrzeit;
    push.sMeldArt = event.ereignis;
    push.sMeldGrp = event.gruppe;
    push.sMeldNr = event.melder;
    push.sMeldText = event.text;
    // Contract and system number come from the running maintenance. They fit the event because
    // speichere() calls this method only when the event's run equals m_run.
    push.sVertragsNr = m_vertragsNr;
    push.sAnlagenNr = m_anlagenNr;
    push.sObjekt = QStringLiteral("na");
    push.iAnlagenArt = 0;
    ReportStep::queuePush(std::move(push), mid);
}

void LinkWartungFenster::stelleZurueck(Meldung meldung)
{
    // Written before the move below, which takes the text out of meldung. The reason in brackets
    // is the one from the latest attempt that ended in Warten.
    if (FmBMA_Log)
        FmBMA_Log->appendGesichert(now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   + QStringLiteral(" wartet auf das Speichern: ") + meldung.beschreibung
                                   + QStringLiteral(" (") + m_wartenGrund + QLatin1Char(')'));
    m_wartend.append(std::move(meldung));
    m_speicherTimer->start();
    zeigeHinweise();
    // One message per waiting period: the flag falls again when speichereWartende() has emptied
    // the list.
    if (m_wartenGesagt)
        return;
    m_wartenGesagt = true;
    const QString text = QStringLiteral("Die Meldungen der Melder können zurzeit nicht gespeichert werden (%1). Sie "
                                        "werden in ihrer Reihenfolge gehalten, gespeichert, sobald die Datenbank "
                                        "wieder beschreibbar ist, und erst dann an die Cloud gesendet.")
                             .arg(m_wartenGrund);
    // Shown from the event loop, so the modal box does not hold up the caller that reported the
    // event. With this as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Warnung, text, this); });
}

// Works from the front and stops at the first event that must still wait. With A, B and C waiting,
// if A is stored and B is not, B and C stay in order and the timer keeps running.
void LinkWartungFenster::speichereWartende()
{
    while (!m_wartend.isEmpty()) {
        const Ausgang ausgang = speichere(m_wartend.constFirst());
        if (ausgang == Ausgang::Warten)
            return;
        // Taken out only after the attempt, so an event that has to wait never loses its place.
        const Meldung meldung = m_wartend.takeFirst();
        // As in meldeEreignis(), a lost event frees its key. It does not block the ones behind it;
        // the loop goes on.
        if (ausgang == Ausgang::Verloren)
            m_gespeicherteEvents.remove(meldung.schluessel);
        else if (FmBMA_Log)
            FmBMA_Log->appendGesichert(now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                       + QStringLiteral(" nachträglich gespeichert: ") + meldung.beschreibung);
    }
    m_speicherTimer->stop();
    m_wartenGesagt = false;
    zeigeHinweise();
}

void LinkWartungFenster::speicherFehler(const Meldung& meldung, const QString& grund)
{
    schreibeLog(QStringLiteral("Meldungen werden NICHT gespeichert: ") + meldung.beschreibung + QStringLiteral(" (")
                + grund + QLatin1Char(')'));
    if (FmBMA_Log)
        FmBMA_Log->appendGesichert(now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   + QStringLiteral(" NICHT gespeichert: ") + meldung.beschreibung);
    // Set before zeigeHinweise(), which reads it for the status bar. The flag stays until an event
    // is stored or a new maintenance begins.
    m_speicherFehler = true;
    zeigeHinweise();
    // During a series of failures only the first opens a message box; the others still reach both
    // logs.
    if (m_speicherFehlerGesagt)
        return;
    m_speicherFehlerGesagt = true;
    const QString text = QStringLiteral("Die Meldung des Melders konnte nicht gespeichert werden und wird nicht an die "
                                        "Cloud gesendet: ")
        + grund;
    // From the event loop, not inside the link's handler.
    QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Fehler, text, this); });
}

// --- acknowledgements ---

void LinkWartungFenster::SchreibeJsonSatz(const QString& rowDSN, int mid, QPointer<LinkWartungFenster> window,
                                          quint64 run, void (*log)(const QString&))
{
    // Uses its own MaintenanceRecord, because the window and its record may be gone by now. The
    // database comes first: if confirm() returns false or throws, the grid is not marked.
    try {
        if (!MaintenanceRecord().confirm(rowDSN, mid))
            return;
    } catch (const platform::Error& e) {
        // The row stays unconfirmed; the history sends it again.
        if (log)
            log(QStringLiteral("Bestätigung der Mi. ID %1 nicht gespeichert: ").arg(mid) + e.message());
        return;
    }
    // A closed window or a newer maintenance has a different m_run. The row is then confirmed in
    // the database only.
    if (window && window->m_run == run)
        window->markiereBestaetigt(rowDSN);
}

void LinkWartungFenster::markiereBestaetigt(const QString& rowDSN)
{
    // A DSN that the current grid does not hold changes neither the grid nor the counter.
    const auto zeile = m_zeileNachDSN.constFind(rowDSN);
    if (zeile == m_zeileNachDSN.cend())
        return;
    m_details->setValue(*zeile, QStringLiteral("ClaudStatus"), 1);
    // The lower bound keeps the number of open confirmations from going negative: 3 becomes 2, and
    // 0 stays 0.
    m_unbestaetigt = qMax(0, m_unbestaetigt - 1);
    zeigeHinweise();
}

// --- grid and status bar ---

void LinkWartungFenster::ladeDetails()
{
    QSqlQuery select =
        db::prepared(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    db::run(select);
    m_details->setRecords(select);
    // Row numbers are valid only for the records just set, so the map and the counter are rebuilt
    // together from the new grid.
    m_zeileNachDSN.clear();
    m_unbestaetigt = 0;
    for (int row = 0; row < m_details->rowCount(); ++row) {
        m_zeileNachDSN.insert(db::readText(m_details->value(row, QStringLiteral("DSN"))), row);
        // ClaudStatus 0 marks a row without acknowledgement; markiereBestaetigt() sets it to 1 and
        // lowers the same counter.
        if (db::readInt(m_details->value(row, QStringLiteral("ClaudStatus"))) == 0)
            ++m_unbestaetigt;
    }
}

void LinkWartungFenster::schreibeZaehler()
{
    // Counts stored events only: 12 grid rows give "Melder ausgelöst : 12" even while others wait.
    // Call it after the grid has changed.
    m_panels[0]->setText(kMelderAusgeloest + QString::number(m_details->rowCount()));
}

void LinkWartungFenster::zeigeHinweise()
{
    statushints::set(m_cloudHinweis, statushints::cloudText(m_unbestaetigt));
    // Both storage notes share one label, and waiting events take precedence over an earlier
    // failure. Call this after each change to m_wartend, m_speicherFehler or m_unbestaetigt, as
    // the labels do not follow by themselves.
    if (!m_wartend.isEmpty())
        statushints::set(m_speicherHinweis,
                         QStringLiteral("Datenbank nicht beschreibbar – %1 Meldungen warten auf das Speichern")
                             .arg(m_wartend.size()));
    else
        statushints::set(m_speicherHinweis, m_speicherFehler ? statushints::nichtGespeichertText() : QString());
}

QString LinkWartungFenster::panelText(int panel) const
{
    // An index outside 0 to 2 gives an empty text instead of reading past the array.
    return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString();
}

QString LinkWartungFenster::statusLine() const { return m_status->text(); }
QString LinkWartungFenster::speicherHinweis() const { return m_speicherHinweis->text(); }
QString LinkWartungFenster::cloudHinweis() const { return m_cloudHinweis->text(); }

QStringList LinkWartungFenster::memoLines() const
{
    // Blank lines are left out, so the number of entries can be smaller than the number of lines
    // in the memo.
    return cxMemo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QSqlRecord> LinkWartungFenster::detailRows() const { return m_details->records(); }
