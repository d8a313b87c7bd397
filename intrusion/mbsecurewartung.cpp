/*
 * Drives the walk test of the marked detector groups. A timer polls one marked group at a time
 * over SNMP; a changed reading goes through the panel model, and a completed test is stored, sent
 * to the cloud and counted in the grid rows. A second timer asks for the panel's name to judge the
 * link. The marks live twice, in the rows and in `virtFilter`, and must change together.
 * `m_pollRun` and `m_run` number the polling and the test as a whole: callbacks remember the
 * number they started with and drop their result when it has moved on.
 */
#include "intrusion/mbsecurewartung.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbsecuremib.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/snmpclient.h"
#include "intrusion/walktestparts.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "settings/systemmeldung.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttlog.h"
#include "workflow/sendewarten.h"
#include "workflow/statushints.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFrmMB_Secure_Wartung* FrmMB_Secure_Wartung = nullptr;

namespace {

// `panelColor` returns this for the label colour that `zeigeMarkierte` writes as "255,140,0"; the
// two must stay equal.
const QColor kOrange(255, 140, 0);

// Paints a round dot for the grid's state columns. The circle starts at 1 and is 10 wide on a 12
// pixel square, which leaves room for its outline.
QIcon punkt(const QColor& farbe)
{
    QPixmap bild(12, 12);
    // A new QPixmap holds undefined pixels, so it has to be filled before painting.
    bild.fill(Qt::transparent);
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    maler.setBrush(farbe);
    maler.setPen(farbe.darker());
    maler.drawEllipse(1, 1, 10, 10);
    return QIcon(bild);
}

}  // namespace

// The grid's view of the groups: the shown columns with their checks and
// icons, and the filter by area or by mark.
class MbSecureGridModel : public walktest::Punktfilter<VirtMelderTable> {
public:
    explicit MbSecureGridModel(QObject* parent) : Punktfilter(parent) { }

    // Finds the field by column number, so the proxy must keep the table's columns in their order;
    // hiding a column is left to the view. Fields not treated here pass through unchanged.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QString feld = VirtMelderTable::fieldNames().value(index.column());
        // Always the displayed value, whatever role is asked for: checks and icons are worked out
        // from this number.
        const QVariant wert = QSortFilterProxyModel::data(index, Qt::DisplayRole);
        if (feld == QLatin1String("MP_Cloud_Geprueft") || feld == QLatin1String("PuefenJN")) {
            if (role == Qt::CheckStateRole)
                return wert.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
            // No display text, otherwise the 0 or 1 would stand beside the check box.
            return role == Qt::DisplayRole ? QVariant() : QSortFilterProxyModel::data(index, role);
        }
        if (feld == QLatin1String("Ueberprueft") || feld == QLatin1String("Status")) {
            if (role == Qt::DecorationRole) {
                // The two fields count in opposite directions: `Ueberprueft` is good at 1,
                // `Status` is good at 0. A tested group that is still triggered (1 and 1)
                // therefore shows a green and a red dot.
                const bool gut = feld == QLatin1String("Ueberprueft") ? wert.toInt() == 1 : wert.toInt() == 0;
                // Built at the first paint and then reused. They can't be made at file scope,
                // because a QPixmap needs the running application object.
                static const QIcon gruen = punkt(QColor(0, 160, 0));
                static const QIcon rot = punkt(QColor(200, 0, 0));
                return gut ? gruen : rot;
            }
            if (role == Qt::DisplayRole)
                return {};
        }
        return QSortFilterProxyModel::data(index, role);
    }

    // Replaces two captions only; the other columns keep the heading the table gives them.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QString feld = VirtMelderTable::fieldNames().value(section);
            if (feld == QLatin1String("sType"))
                return QStringLiteral("Type");
            if (feld == QLatin1String("MP_Cloud_Geprueft"))
                return QStringLiteral("Letzte Wartung");
        }
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

namespace {

// With `FrmMQTTSend` present the window works on that window's table, so row changes made here
// appear there too. Otherwise a table is created into `own`, which has to outlive every use of the
// returned reference. The call stands in the constructor's initialiser list, so the pointer passed
// in must already be constructed by then.
VirtMelderTable& pointTable(std::unique_ptr<VirtMelderTable>& own)
{
    if (FrmMQTTSend)
        return FrmMQTTSend->virtMelder;
    own = std::make_unique<VirtMelderTable>();
    return *own;
}

}  // namespace

// The order of building matters: `dxBarCombo1`, `cxGrid1` and `cxMemo1` are touched only after
// `baueBereichswahl`, `baueGrid` and `baueMemo`, and the closing `zeigeVerbindung` writes to the
// fifth status label, so it has to follow `baueFenster`.
TFrmMB_Secure_Wartung::TFrmMB_Secure_Wartung(QWidget* parent)
    : WalkTestFenster(parent, QStringLiteral("der Gruppe"))
    , virtMelder(pointTable(m_ownTable))
{
    setWindowTitle(QStringLiteral("MB Secure Wartung"));
    resize(1100, 650);

    SNMPMB = new SnmpClient(this);

    auto* toolBar = new QToolBar(this);
    baueBereichswahl(toolBar);
    dxBarCombo1->setObjectName(QStringLiteral("dxBarCombo1"));
    dxBarButton6 = toolBar->addAction(QStringLiteral("Markierte"));
    dxBarButton6->setToolTip(QStringLiteral("Anzeige markierte Melder"));
    toolBar->addSeparator();
    dxBarButton1 = toolBar->addAction(QStringLiteral("Wartung starten"));
    dxBarButton2 = toolBar->addAction(QStringLiteral("Wartung stoppen"));
    dxBarButton10 = toolBar->addAction(QStringLiteral("Wartung beenden"));
    toolBar->addSeparator();
    auto* logs = new QMenu(this);
    dxBarButton5 = logs->addAction(QStringLiteral("MQTT Protokoll"));
    dxBarButton7 = logs->addAction(QStringLiteral("JSON Log"));
    dxBarButton8 = logs->addAction(QStringLiteral("EMA Log"));
    dxBarSubItem1 = new QToolButton(toolBar);
    dxBarSubItem1->setText(QStringLiteral("Logs"));
    dxBarSubItem1->setMenu(logs);
    dxBarSubItem1->setPopupMode(QToolButton::InstantPopup);
    // Kept because a widget in a QToolBar is shown and hidden through the action that `addWidget`
    // returns, not through the widget itself. `Neu` hides it and F3 brings it back.
    m_logsAction = toolBar->addWidget(dxBarSubItem1);

    m_grid = new MbSecureGridModel(this);
    m_grid->setSourceModel(&virtMelder);
    baueGrid(m_grid);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // Field names rather than column numbers, so the list survives a change in the table's field
    // order.
    const QStringList shown = {QStringLiteral("sType"),   QStringLiteral("MP_Cloud_Geprueft"),
                               QStringLiteral("PuefenJN"), QStringLiteral("Meldepunkt"),
                               QStringLiteral("Name"),     QStringLiteral("Bereich"),
                               QStringLiteral("Ueberprueft"), QStringLiteral("Status"),
                               QStringLiteral("Anzahl"),   QStringLiteral("Datum"),
                               QStringLiteral("Uhrzeit")};
    walktest::zeigeSpalten(cxGrid1, shown);
    cxGrid1->horizontalHeader()->setSectionResizeMode(VirtMelderTable::fieldIndex(QStringLiteral("Name")), QHeaderView::Stretch);

    baueMemo();
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setMinimumWidth(320);
    baueFenster(toolBar, 5, false);

    tiResponseTimer = new QTimer(this);
    tiResponseTimer->setInterval(kPollIntervalMs);
    connect(tiResponseTimer, &QTimer::timeout, this, &TFrmMB_Secure_Wartung::tiResponseTimerTimer);
    // Ticks do nothing until `bWartungStart` is set. The link check timer below is only prepared
    // here and is started by `Neu`.
    tiResponseTimer->start();
    tiHeartBeat = new QTimer(this);
    tiHeartBeat->setInterval(kLinkCheckIntervalMs);
    connect(tiHeartBeat, &QTimer::timeout, this, &TFrmMB_Secure_Wartung::CheckHeartBeatState);

    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { cxGrid1DBTableView1DblClick(); });
    connect(dxBarCombo1, &QComboBox::currentIndexChanged, this, [this] { dxBarCombo1Change(); });
    connect(dxBarButton6, &QAction::triggered, this, &TFrmMB_Secure_Wartung::dxBarButton6Click);
    connect(dxBarButton1, &QAction::triggered, this, &TFrmMB_Secure_Wartung::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmMB_Secure_Wartung::dxBarButton2Click);
    connect(dxBarButton10, &QAction::triggered, this, &TFrmMB_Secure_Wartung::dxBarButton10Click);
    // The log window is looked up at each click, so it may be created later than this window.
    connect(dxBarButton5, &QAction::triggered, this, [] {
        if (FrmMQTT_Log)
            platform::execModal(*FrmMQTT_Log);
    });
    connect(dxBarButton7, &QAction::triggered, this, [] {
        if (FmJson_Log)
            platform::execModal(*FmJson_Log);
    });
    connect(dxBarButton8, &QAction::triggered, this, [] {
        if (FrmEMA_Log)
            platform::execModal(*FrmEMA_Log);
    });
    // Connected only if the cloud module already exists when this window is built.
    if (FmCloudAPI)
        connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &TFrmMB_Secure_Wartung::zeigeHinweise);
    schreibeZaehler();
    zeigeVerbindung(true);
}

TFrmMB_Secure_Wartung::~TFrmMB_Secure_Wartung() { walktest::vergiss(FrmMB_Secure_Wartung, this); }

TFrmMB_Secure_Class& TFrmMB_Secure_Wartung::panel() { return walktest::eigenOderProgramm(model, FrmMB_Secure_Class); }

void TFrmMB_Secure_Wartung::emaLog(const QString& line) { walktest::emaLog(line); }

void TFrmMB_Secure_Wartung::mqttLog(const QString& line) { walktest::mqttLog(line); }

bool TFrmMB_Secure_Wartung::appLinkOn() const { return walktest::appVerbunden(); }

bool TFrmMB_Secure_Wartung::publishApp(const QString& json) { return walktest::publishApp(json); }

// --- start ---

void TFrmMB_Secure_Wartung::Neu()
{
    // Raised before anything else, so that answers still under way from an earlier test carry an
    // old number and can't touch the state reset below.
    ++m_run;
    ++m_pollRun;
    m_pollRunning = false;
    m_probeOutstanding = false;
    // Until the first link probe has gone out, polls wait for `kFirstPollTimeout` instead of
    // `kProbeTimeout`.
    m_probeSent = false;
    m_closing = false;
    m_speicher.reset();

    // F9 shows the memo again; while it is hidden, `CheckMeldePunkt` doesn't write its line
    // comparing old and new state.
    cxMemo1->hide();
    dxBarButton6->setVisible(false);
    zeigeVerbindung(true);
    m_logsAction->setVisible(false);
    bPruefungJN_Mark = false;
    virtCloudMelder.clear();

    QStringList bereiche;
    for (int i = 0; i < panel().GetPartition_Count(); ++i)
        bereiche << panel().ReadPartitionName(i);
    fuelleBereiche(bereiche);
    zeigeAlle();

    verbindeApp();

    nullZaehler();
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(true);

    if (FrmMQTTModul)
        FrmMQTTModul->bAllesOK = true;
    bWartungStart = true;
    // The age of the link counts from here, so a new test starts with a good link and the first
    // probe is due only after `kProbeAfterSeconds`.
    dLastHeartBeat = now();
    platform::showMessage(platform::DialogKind::Plain,
                          dLastHeartBeat.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), this);

    // The timers are started before the window is shown modally, so polling and link check already
    // run when it appears.
    tiResponseTimer->start();
    tiHeartBeat->start();
    if (FrmMQTTModul)
        FrmMQTTModul->tiPingTimer->start();
    platform::execModal(*this);
}

// Connects to the app if needed and sends it the empty filter: at once when the link stands,
// otherwise when the running attempt has succeeded. Returns without a word when MQTT is switched
// off or one of its modules is absent.
void TFrmMB_Secure_Wartung::verbindeApp()
{
    // Drops the wait of an earlier start; without this, handlers would pile up on the same signal.
    disconnect(m_appConnection);
    if (!FmSystemLib || !FmSystemLib->bMQTTJN || !FrmMQTTModul || !FrmMQTTLib)
        return;
    TFrmMQTTModul& app = *FrmMQTTModul;
    if (!app.ipqMQTT1.Connected()) {
        walktest::verbindeApp();
        // Neither connected nor connecting right after the call means that the attempt has already
        // failed.
        if (!app.isConnecting() && !app.ipqMQTT1.Connected())
            mqttLog(QStringLiteral("FEHLER beim Connect"));
    }
    FrmMQTTLib->Clear_Filter();
    // The empty filter goes out once the broker has accepted the link.
    const auto sendeLeerenFilter = [this] {
        if (FrmMQTTModul->bConnectJN && !publishApp(walktest::kLeererFilter))
            mqttLog(QStringLiteral("FEHLER beim senden"));
    };
    if (app.ipqMQTT1.Connected()) {
        sendeLeerenFilter();
        return;
    }
    // No attempt is running, so no change of state would ever end the wait; the failure has been
    // logged above.
    if (!app.isConnecting())
        return;
    const quint64 run = m_run;
    // The signal may also come while the attempt is still going on, so the handler waits until it
    // is settled. It then detaches itself and acts once, either sending the filter or logging the
    // failure.
    m_appConnection = connect(&app, &TFrmMQTTModul::stateChanged, this, [this, run, sendeLeerenFilter] {
        if (run != m_run || FrmMQTTModul->isConnecting())
            return;
        disconnect(m_appConnection);
        if (FrmMQTTModul->ipqMQTT1.Connected())
            sendeLeerenFilter();
        else
            mqttLog(QStringLiteral("FEHLER beim Connect"));
    });
}

// --- polling ---

void TFrmMB_Secure_Wartung::tiResponseTimerTimer()
{
    if (!bWartungStart || m_pollRunning)
        return;
    // Stopped during the poll and started again by `pollEnded`, so the interval runs from the end
    // of one poll to the start of the next and slow answers can't overlap.
    tiResponseTimer->stop();
    m_pollRunning = true;
    const quint64 run = m_pollRun;
    CheckMeldeGruppen([this, run] { pollEnded(run); });
}

// An end that belongs to an older run must not release or restart the current polling. After a
// stop the flag is cleared but the timer stays off.
void TFrmMB_Secure_Wartung::pollEnded(quint64 run)
{
    if (run != m_pollRun)
        return;
    m_pollRunning = false;
    if (bWartungStart)
        tiResponseTimer->start();
}

void TFrmMB_Secure_Wartung::CheckMeldeGruppen(std::function<void()> done)
{
    // One group is polled per tick, in the order of marking. With groups A and B marked, tick 1
    // polls A, tick 2 polls B, tick 3 finds none open and only clears the flags, and tick 4 polls
    // A again. With nothing marked, the tick ends at once. Each path has to call `done`, otherwise
    // `m_pollRunning` stays set and no further tick polls.
    const auto offen = std::find_if(virtFilter.begin(), virtFilter.end(), [](const FilterSatz& f) { return !f.bGesendet; });
    if (offen == virtFilter.end()) {
        for (FilterSatz& f : virtFilter)
            f.bGesendet = false;
        done();
        return;
    }
    // Copied out, because the user may mark or unmark groups before the answer comes, which would
    // invalidate the iterator.
    const int group = offen->Meldepunkt;
    const int partition = offen->Bereich;
    const int type = offen->iMelderTyp;
    const quint64 run = m_pollRun;
    if (type != mbsecuremib::kTamperType) {
        // The group counts as polled even when the request failed or ran into its timeout, so a
        // silent group doesn't hold up those behind it.
        SendeSNMPGet(group, partition, type, QString(), [this, run, group, partition, done] {
            if (run == m_pollRun)
                markPolled(group, partition);
            done();
        });
        return;
    }
    // A tamper group has two cells. They are asked one after the other with a pause between them,
    // and the group counts as polled only after the second.
    const QStringList cells = mbsecuremib::tamperCells(group);
    SendeSNMPGet(group, partition, type, cells.value(0), [this, run, group, partition, type, cells, done] {
        if (run != m_pollRun) {
            done();
            return;
        }
        // With `this` as context the pause is cancelled if the window is destroyed meanwhile. A
        // run that has moved on still calls `done`, whose result `pollEnded` then ignores.
        QTimer::singleShot(kTamperPauseMs, this, [this, run, group, partition, type, cells, done] {
            if (run != m_pollRun) {
                done();
                return;
            }
            SendeSNMPGet(group, partition, type, cells.value(1), [this, run, group, partition, done] {
                if (run == m_pollRun)
                    markPolled(group, partition);
                done();
            });
        });
    });
}

// Looks the entry up by group and partition; if it was unmarked during the poll, nothing happens.
void TFrmMB_Secure_Wartung::markPolled(int group, int partition)
{
    // Found again: the filter may have changed while the poll was out.
    for (FilterSatz& f : virtFilter) {
        if (f.Meldepunkt == group && f.Bereich == partition) {
            f.bGesendet = true;
            return;
        }
    }
}

// Requests one cell and calls `done` when the answer has been dealt with, also after a failure or
// a late answer. An empty `tamperCell` means the cell that belongs to the group's type.
void TFrmMB_Secure_Wartung::SendeSNMPGet(int group, int partition, int type, const QString& tamperCell,
                                         std::function<void()> done)
{
    const QString cell = tamperCell.isEmpty() ? mbsecuremib::pollCell(type, group) : tamperCell;
    if (cell.isEmpty()) {
        done();  // a type that has no state cell is not polled
        return;
    }
    memo(QStringLiteral("Sende ") + cell);
    const quint64 run = m_pollRun;
    // The answer may arrive after the window is gone. Then `done` must not run either, since it
    // captures the window.
    QPointer<TFrmMB_Secure_Wartung> self(this);
    const auto timeout = m_probeSent ? kProbeTimeout : kFirstPollTimeout;
    SNMPMB->get(
        {cell},
        [self, run, group, partition, cell, tamperCell, done](const SnmpResult& result) {
            if (!self)
                return;
            // Without an answer for the current run nothing is evaluated; the poll just ends.
            if (run == self->m_pollRun && result.answered() && !result.varBinds.isEmpty()) {
                const SnmpValue& value = result.varBinds.constFirst();
                const QString line = QStringLiteral("von ") + value.oid + QStringLiteral(" Empfange ") + value.text();
                self->emaLog(line);
                self->memo(line);
                const mbsecuremib::CellReading reading = mbsecuremib::readStateCell(cell, value);
                // Three cases: a readable value with error status 0 is evaluated, an unreadable
                // value logs its problem, and a readable value with another error status logs that
                // status. Only the first can change a group's state.
                if (reading.kind == mbsecuremib::CellReading::Kind::Reading && result.errorStatus == 0)
                    self->CheckMeldePunkt(group, partition, reading.reading, tamperCell);
                else if (reading.kind != mbsecuremib::CellReading::Kind::Reading)
                    self->emaLog(reading.problem);
                else
                    self->emaLog(QStringLiteral("Fehlerstatus %1 für ").arg(result.errorStatus) + cell);
            }
            // Called after the evaluation, so the reading is applied before the group is flagged
            // and the timer restarts.
            done();
        },
        timeout);
}

// Compares a reading with the stored one, lets the panel model name the transition, and brings the
// rows, the cloud and the app up to date.
void TFrmMB_Secure_Wartung::CheckMeldePunkt(int group, int partition, int reading, const QString& tamperCell)
{
    TFrmMB_Secure_Class& p = panel();
    const bool tamper = !tamperCell.isEmpty();
    // Read before `applyReading`, so that the comparison below is made with the previous reading.
    // A tamper cell has its own stored state, separate from the group's.
    const int stored = tamper ? p.ReadMelder_Sabotage_Status(tamperCell) : p.ReadStatus(group);
    if (cxMemo1->isVisible())
        memo(QStringLiteral("Alt Status %1 Send Status %2").arg(stored).arg(reading));
    MbSecureTransition transition = p.applyReading(group, tamperCell, reading);
    // An unchanged reading ends here: rows keep their time stamps and the app gets no message.
    if (reading == stored)
        return;
    // A tamper group shows a state only when both its cells agree.
    const std::optional<int> shown = tamper ? p.agreedTamperReading(group) : std::optional<int>(reading);

    bool counted = false;
    if (transition == MbSecureTransition::Completed) {
        // Storing comes first; the rows are counted up and the app is told of a completed test
        // only if it worked.
        counted = completeTest(group, partition);
        if (!counted) {
            // Not stored: the group stays triggered, so its next reading of 0 tries again.
            p.WriteStatus(group, 1);
            p.WriteMelder_Sabotage_Status(tamperCell, 1);
            transition = MbSecureTransition::None;
        }
    }

    // Taken once, so that the group's rows all get the same stamp.
    const QDate heute = now().date();
    const QTime jetzt = now().time();
    std::optional<int> anzahl;
    for (int row = 0; row < virtMelder.count(); ++row) {
        // A copy; the changes reach the table only through `setAt` below.
        VirtMelderSatz satz = virtMelder.at(row);
        if (satz.Meldepunkt != group)
            continue;
        if (transition != MbSecureTransition::None) {
            satz.Datum = heute;
            satz.Uhrzeit = jetzt;
        }
        if (counted) {
            if (satz.Ueberprueft == 0)
                satz.Ueberprueft = 1;
            ++satz.Anzahl;
            // The count of the group's first row goes to the app. If it stood at 2 before this
            // test, the row becomes 3 and 3 is published.
            if (!anzahl)
                anzahl = satz.Anzahl;
        }
        // Empty while the two tamper cells disagree; the row then keeps the state it showed
        // before.
        if (shown)
            satz.Status = *shown;
        virtMelder.setAt(row, satz);
    }
    // A count goes along only with a completed test, and it is 0 if no row carries the group's
    // number. Other transitions are published without a count.
    if (transition != MbSecureTransition::None)
        publishState(group, partition, reading, counted ? std::optional<int>(anzahl.value_or(0)) : std::nullopt);
}

// Stores a completed test and sends it to the cloud. False means that it could not be stored; then
// nothing is sent or counted, and the caller sets the group back to triggered.
bool TFrmMB_Secure_Wartung::completeTest(int group, int partition)
{
    TFrmMB_Secure_Class& p = panel();
    const QString name = p.ReadMeldepunktName(group, partition);
    // Together with the stored record's `dsn`, this number later ties the cloud's acknowledgement
    // to the entry; it is 0 without a cloud module.
    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    memo(QStringLiteral("Cloud %1/%2=%3 ID %4").arg(partition).arg(group).arg(name).arg(mid));

    const QString typeText = p.ReadMeldepunktTypName(group, partition);
    const walktest::Gespeichert gespeichert = speichere(QString::number(partition), p.GetBereichsName(partition),
                                                        QString::number(group), name, typeText, mid,
                                                        QStringLiteral("Gruppe"));
    if (!gespeichert.ok)
        return false;

    CloudSatz satz;
    satz.Datum = now().date();
    satz.Uhrzeit = now().time();
    satz.Meldung = name;
    satz.MP_Name = name;
    satz.iBereich = partition;
    satz.iMeldePunkt = group;
    satz.MITID = mid;
    satz.dsn = gespeichert.dsn;
    // Entered before sending, so that `SchreibeCloudStatus` finds the entry however early the
    // acknowledgement comes.
    virtCloudMelder << satz;
    sendeMelder(satz);
    zaehleGesendet();
    return true;
}

void TFrmMB_Secure_Wartung::sendeMelder(const CloudSatz& satz)
{
    // The callback holds copies of its keys, because the entry passed in is a local of
    // `completeTest`. The run number keeps an acknowledgement of an earlier test from being
    // counted in a new one, whose list has been emptied.
    const quint64 run = m_run;
    const QString dsn = satz.dsn;
    const int mid = satz.MITID;
    walktest::sendeMelder(now(), satz.iMeldePunkt, satz.iBereich, satz.MP_Name, mid, dsn, record(), this,
                          [this, run, dsn, mid] {
                              if (m_run == run && !m_closing)
                                  SchreibeCloudStatus(dsn, mid);
                          });
}

void TFrmMB_Secure_Wartung::publishState(int group, int partition, int reading, std::optional<int> count)
{
    // -1 stands for "no count": a group that has merely triggered sends -1, a third completed test
    // sends 3.
    sendeStatus(group, partition, reading, count.value_or(-1));
}

// --- link check ---

void TFrmMB_Secure_Wartung::CheckHeartBeatState()
{
    if (!bWartungStart)
        return;
    // Age in seconds of the last sign of life. Only the start of a test and a good answer to
    // `GetPanelName` renew it; group polls don't.
    const qint64 s = dLastHeartBeat.secsTo(now());
    // One probe at a time; the next waits until the last was answered or has failed.
    if (s > kProbeAfterSeconds && !m_probeOutstanding)
        GetPanelName();
    // Judged by age alone, so a single failed probe doesn't turn the display to error while the
    // last good answer is recent enough.
    zeigeVerbindung(s <= kLinkLostAfterSeconds);
}

// Reads the panel's name as a sign of life; what the name says is only logged.
void TFrmMB_Secure_Wartung::GetPanelName()
{
    const QString oid = TFmMBSecureMib().GetPanelName_OID();
    memo(QStringLiteral("Sende ") + oid);
    m_probeOutstanding = true;
    m_probeSent = true;
    const quint64 run = m_pollRun;
    QPointer<TFrmMB_Secure_Wartung> self(this);
    SNMPMB->get(
        {oid},
        [self, run](const SnmpResult& result) {
            // A late answer leaves the outstanding flag alone: whoever raised the run number has
            // reset it, and it may already belong to a newer probe.
            if (!self || run != self->m_pollRun)
                return;
            // Cleared before the answer is looked at, so that a failed probe doesn't block the
            // next one.
            self->m_probeOutstanding = false;
            if (!result.answered() || result.varBinds.isEmpty())
                return;
            const SnmpValue& value = result.varBinds.constFirst();
            const QString line = QStringLiteral("von ") + value.oid + QStringLiteral(" Empfange ") + value.text();
            self->emaLog(line);
            self->memo(line);
            // An answer whose value is faulty doesn't count as a sign of life, and neither does
            // one with an error status.
            if (const std::optional<QString> problem = mbsecuremib::probeProblem(value)) {
                self->emaLog(*problem);
                return;
            }
            if (result.errorStatus != 0)
                return;
            self->dLastHeartBeat = self->now();
            // After a stop the time is still noted, but the display stays as it is.
            if (self->bWartungStart)
                self->zeigeVerbindung(true);
        },
        kProbeTimeout);
}

void TFrmMB_Secure_Wartung::zeigeVerbindung(bool good)
{
    m_linkGood = good;
    QLabel* label = m_panels[4];
    label->setText(good ? QStringLiteral("EMA connect OK") : QStringLiteral("EMA connect ERROR"));
    // `panelColor` searches the style sheet for these number triples without spaces, so a change
    // in the spelling here has to be made there as well.
    label->setStyleSheet(good ? QStringLiteral("color: rgb(0,160,0)") : QStringLiteral("color: rgb(255,0,0)"));
    walktest::meldeVerbindung(good);
}

// --- acknowledgements ---

void TFrmMB_Secure_Wartung::SchreibeCloudStatus(const QString& rowDSN, int mid)
{
    // Record, message number and the open status must all match. A second acknowledgement of the
    // same message finds no open entry and is not counted twice.
    const auto satz = std::find_if(virtCloudMelder.begin(), virtCloudMelder.end(), [&](const CloudSatz& c) {
        return c.dsn == rowDSN && c.MITID == mid && c.CloudStatus == 0;
    });
    if (satz == virtCloudMelder.end())
        return;
    satz->CloudStatus = 1;
    zaehleAntwort();
    schreibeZaehler();
    for (int row = 0; row < virtMelder.count(); ++row) {
        if (virtMelder.at(row).Meldepunkt != satz->iMeldePunkt)
            continue;
        VirtMelderSatz melder = virtMelder.at(row);
        // Sets the check in the column headed "Letzte Wartung".
        melder.MP_Cloud_Geprueft = 1;
        virtMelder.setAt(row, melder);
        break;
    }
}

// Number and partition must both match, and the search ends at the first such row; an unknown pair
// is ignored. The grid shows a check for 1 and an empty box for other values.
void TFrmMB_Secure_Wartung::SchreibeEintrag(int iSignal_Nr, int iSignal_Grp, int iCloudMPState)
{
    for (int row = 0; row < virtMelder.count(); ++row) {
        VirtMelderSatz satz = virtMelder.at(row);
        if (satz.Meldepunkt != iSignal_Nr || satz.Bereich != iSignal_Grp)
            continue;
        satz.MP_Cloud_Geprueft = iCloudMPState;
        virtMelder.setAt(row, satz);
        return;
    }
}

// Derives the colour from the label's style sheet: "color: rgb(255,0,0)" gives red, a sheet
// without a known triple gives black. An index outside 0 to 4 returns an invalid colour.
QColor TFrmMB_Secure_Wartung::panelColor(int i) const
{
    if (i < 0 || i >= 5)
        return {};
    const QString style = m_panels[std::size_t(i)]->styleSheet();
    if (style.contains(QLatin1String("255,140,0")))
        return kOrange;
    if (style.contains(QLatin1String("255,0,0")))
        return Qt::red;
    if (style.contains(QLatin1String("0,160,0")))
        return QColor(0, 160, 0);
    return Qt::black;
}

// --- marking ---

void TFrmMB_Secure_Wartung::setCurrentRow(int row) { walktest::setzeZeile(cxGrid1, m_grid, virtMelder, row); }

// Toggles the mark of the chosen row: 1 becomes 0, anything else becomes 1. The filter entry and
// the row change together, and the button comes last because its visibility depends on the filter
// list.
void TFrmMB_Secure_Wartung::cxGrid1DBTableView1DblClick()
{
    const int row = zeileZumMarkieren();
    if (row < 0)
        return;
    VirtMelderSatz satz = virtMelder.at(row);
    const bool add = satz.PuefenJN != 1;
    // Said when an eleventh group is marked, not when one is unmarked.
    if (add && virtFilter.size() == 10)
        warneVieleMarkiert();
    SchreibeFilter(satz.Meldepunkt, satz.Bereich, add, satz.iType, satz.Name);
    satz.PuefenJN = add ? 1 : 0;
    virtMelder.setAt(row, satz);
    zeigeButton6();
}

// Adds or removes one mark and then sends the app the complete filter, not just the change. With
// two groups marked, adding a third clears the library's filter, enters three groups and publishes
// one text. `add` appends without searching, so the pair must not be in the list yet; removing an
// unknown pair changes nothing in the list.
void TFrmMB_Secure_Wartung::SchreibeFilter(int group, int partition, bool add, int type, const QString& name)
{
    if (FrmMQTTLib)
        FrmMQTTLib->Clear_Filter();
    if (add) {
        FilterSatz f;
        f.Meldepunkt = group;
        f.Bezeichnung = name;
        f.Bereich = partition;
        f.Status = 1;
        f.iMelderTyp = type;
        f.OID = panel().ReadMeldepunktOID(group, partition);
        virtFilter << f;
        filterPosted();
    } else {
        const auto f = std::find_if(virtFilter.begin(), virtFilter.end(), [&](const FilterSatz& s) {
            return s.Meldepunkt == group && s.Bereich == partition;
        });
        if (f != virtFilter.end()) {
            virtFilter.erase(f);
            filterDeleted();
        }
    }
    if (!virtFilter.isEmpty()) {
        for (const FilterSatz& f : virtFilter) {
            if (FrmMQTTLib)
                FrmMQTTLib->Add_Filter_Gruppe(f.Meldepunkt, f.Bereich);
            mqttLog(QStringLiteral("Filter zurücksetzen"));
        }
        const QString json = FrmMQTTLib && FrmMQTTLib->cFilter ? FrmMQTTLib->cFilter->GetJsonString() : QString();
        mqttLog(QStringLiteral("Filter : ") + json);
        // Published only while the app link stands; without it the filter is merely logged.
        if (FrmMQTTModul && FrmMQTTModul->bConnectJN && !publishApp(json))
            mqttLog(QStringLiteral("Fehler beim Filter senden"));
    } else if (FrmMQTTModul && FrmMQTTModul->bConnectJN && !publishApp(walktest::kLeererFilter)) {
        mqttLog(QStringLiteral("Fehler beim Filter senden"));
    }
}

// Refreshes the label with the number of marked groups; sending the filter is the business of
// `SchreibeFilter`.
void TFrmMB_Secure_Wartung::filterPosted() { walktest::zeigeMarkierte(m_panels[3], int(virtFilter.size())); }

void TFrmMB_Secure_Wartung::filterDeleted() { filterPosted(); }

void TFrmMB_Secure_Wartung::zeigeMarkierte(const QString& text, bool orange)
{
    m_panels[3]->setText(text);
    m_panels[3]->setStyleSheet(orange ? QStringLiteral("color: rgb(255,140,0)") : QString());
}

void TFrmMB_Secure_Wartung::zeigeButton6() { dxBarButton6->setVisible(!virtFilter.isEmpty()); }

void TFrmMB_Secure_Wartung::ClearFilter()
{
    // The area choice is reset even when nothing is marked.
    zeigeAlleBereiche();
    if (virtFilter.isEmpty())
        return;
    // The row marks have to go along with the list: a row left at 1 would make the next double
    // click an unmarking, although no entry exists for it.
    for (int row = 0; row < virtMelder.count(); ++row) {
        if (virtMelder.at(row).PuefenJN != 1)
            continue;
        VirtMelderSatz satz = virtMelder.at(row);
        satz.PuefenJN = 0;
        virtMelder.setAt(row, satz);
    }
    virtFilter.clear();
    filterDeleted();
}

// Marks a group from code, taking name, type and identifier from the panel model instead of a row.
// It doesn't publish the filter to the app. Mind the arguments: the partition comes first here,
// whereas `SchreibeFilter` and the panel's read methods take the group first.
void TFrmMB_Secure_Wartung::WriteMeldePunkt(int intBereich, int intPoint)
{
    FilterSatz f;
    f.Meldepunkt = intPoint;
    f.Bereich = intBereich;
    f.Bezeichnung = panel().ReadMeldepunktName(intPoint, intBereich);
    f.iMelderTyp = panel().ReadMeldepunktTyp(intPoint, intBereich);
    f.OID = panel().ReadMeldepunktOID(intPoint, intBereich);
    virtFilter << f;
    filterPosted();
    for (int row = 0; row < virtMelder.count(); ++row) {
        VirtMelderSatz satz = virtMelder.at(row);
        if (satz.Meldepunkt != intPoint || satz.Bereich != intBereich)
            continue;
        satz.PuefenJN = 1;
        virtMelder.setAt(row, satz);
    }
    zeigeButton6();
}

void TFrmMB_Secure_Wartung::dxBarCombo1Change()
{
    const QString text = dxBarCombo1->currentText();
    // The text is empty when the box has no current entry, for instance while it is being
    // refilled; that counts as all areas.
    if (text == walktest::kAlleBereiche || text.isEmpty()) {
        zeigeAlle();
    } else {
        const qint32 index = panel().ReadPartitionIndex(text);
        // A name the panel model doesn't know gives -1 and leaves the view as it was.
        if (index != -1)
            zeigeBereich(index);
    }
    zeigeButton6();
}

// --- running, stopping, ending ---

void TFrmMB_Secure_Wartung::dxBarButton1Click()
{
    // Resumes a stopped test. Unlike `Neu` it resets nothing, so marks, counters and stored states
    // carry on.
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(true);
    bWartungStart = true;
    tiResponseTimer->start();
    tiHeartBeat->start();
    if (FrmMQTTModul)
        FrmMQTTModul->tiPingTimer->start();
}

// Pauses the test. The run number is not raised, so the answer to a poll already sent is still
// evaluated; `pollEnded` then leaves the timer off.
void TFrmMB_Secure_Wartung::dxBarButton2Click()
{
    dxBarButton1->setEnabled(true);
    dxBarButton2->setEnabled(false);
    bWartungStart = false;
    tiResponseTimer->stop();
    tiHeartBeat->stop();
}

void TFrmMB_Secure_Wartung::dxBarButton10Click()
{
    bWartungStart = false;
    tiResponseTimer->stop();
    tiHeartBeat->stop();
    ++m_pollRun;  // a poll answer after the end adds nothing
    m_pollRunning = false;
    m_probeOutstanding = false;
    // Has to come before `beende`: while waiting, `m_run` and `m_closing` are unchanged, so
    // acknowledgements that still arrive are marked and counted.
    SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                             [this](const QString& line) { emaLog(line); });
    record().SaveData();
    beende();
    accept();
}

// Common end for the button and the window's close. Raising both run numbers and setting
// `m_closing` makes the outstanding SNMP, cloud and app callbacks drop their results. A remaining
// tick of the poll timer finds `bWartungStart` false.
void TFrmMB_Secure_Wartung::beende()
{
    bWartungStart = false;
    m_closing = true;
    ++m_pollRun;
    ++m_run;
    m_pollRunning = false;
    m_probeOutstanding = false;
    tiHeartBeat->stop();
    disconnect(m_appConnection);
    if (FrmSystemMeldung && FrmSystemMeldung->isVisible())
        FrmSystemMeldung->close();
}

// Closing the window neither waits for the cloud nor calls `SaveData`, as the end button does.
// `done` is needed because this override replaces QDialog's own handling, which would end the
// modal run.
void TFrmMB_Secure_Wartung::closeEvent(QCloseEvent* event)
{
    beende();
    event->accept();
    done(QDialog::Rejected);
}

void TFrmMB_Secure_Wartung::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    zeigeMarkierte(QStringLiteral(" Keine Melder zur Prüfung markiert"), false);
    zeigeAlle();
}

// --- developer keys ---

bool TFrmMB_Secure_Wartung::FormKeyDown(int key)
{
    // True means that the key is taken, even when F5 or F8 can do nothing because its module is
    // absent or MQTT is off. F9 toggles the memo, whereas F3 only shows the log menu, which stays
    // until the next `Neu`.
    switch (key) {
    case Qt::Key_F9: cxMemo1->setVisible(!cxMemo1->isVisible()); return true;
    case Qt::Key_F3: m_logsAction->setVisible(true); return true;
    case Qt::Key_F5:
        if (FrmMQTTSend)
            FrmMQTTSend->Zeige();
        return true;
    case Qt::Key_F8:
        if (FmSystemLib && FmSystemLib->bMQTTJN) {
            TMQTTStatus status;
            status.Add(29, 1, 1, QString(), QString(), 1);
            const QString json = status.GetJsonString();
            memo(QStringLiteral("Sende -> ") + json);
            mqttLog(QStringLiteral("Sende -> ") + json);
            if (FrmMQTTModul && FrmMQTTModul->bConnectJN && !publishApp(json))
                mqttLog(QStringLiteral("FEHLER beim senden"));
        }
        return true;
    default: return false;
    }
}
