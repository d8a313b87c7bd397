/*
 * Runs the window that reads a panel over SNMP and passes the result on. A probe request comes
 * first; after a good answer the column walks run one after another, each started by the end of
 * the one before, and feed a MbSecureColumns object. readEnded then fills the grids, the tables of
 * other windows and the shared model. Callbacks carry the number of their read and compare it with
 * m_readRun, so answers to an abandoned read are ignored. What a walk could not deliver is
 * collected in m_fehlend, which the final message and the confirmations before upload and export
 * use.
 */
#include "intrusion/mbsecureread.h"

#include "app/operatorsettings.h"
#include "cloud/meldertocloud.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbsecuremib.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/mbsecurewartung.h"
#include "workflow/detectorexport.h"
#include "intrusion/snmpclient.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "platform/safename.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttsend.h"
#include "workflow/readwindowparts.h"

#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

Q_LOGGING_CATEGORY(lcMbSecureRead, "brelinka.mbsecure.read")

TFrmMB_Secure_ReadAusAnlage* FrmMB_Secure_ReadAusAnlage = nullptr;

// --- the column walk ---

bool mbSecureOidGreater(const QString& a, const QString& b)
{
    // Compares part by part as numbers, because as text "1.3.9" would sort after "1.3.10". Here 10
    // > 9 makes 1.3.10 the greater one.
    const QStringList left = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList right = b.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < left.size() && i < right.size(); ++i) {
        const qulonglong l = left[i].toULongLong();
        const qulonglong r = right[i].toULongLong();
        if (l != r)
            return l > r;
    }
    return left.size() > right.size();
}

namespace {

// Shared by the steps of one walk. The callback of the pending request holds a shared_ptr to it,
// so it lives on between steps although run has long returned.
struct WalkState {
    SnmpClient* client = nullptr;
    QString column;
    QString prefix;
    int limit = 0;
    std::function<bool(const SnmpValue&)> cell;
    std::function<void(const MbSecureColumnWalk::Outcome&)> done;
    MbSecureColumnWalk::Outcome outcome;
};

// Sends one request and returns; the answer either starts the next step with the OID just received
// or ends the walk through done.
void walkStep(const std::shared_ptr<WalkState>& state, const QString& requested)
{
    // The limit counts requests, not cells. A column of 5 cells needs a sixth request to see its
    // end, so with a limit of 5 the walk ends as Limit although the cells were delivered.
    if (state->outcome.requests >= state->limit) {
        state->outcome.end = MbSecureColumnWalk::End::Limit;
        state->done(state->outcome);
        return;
    }
    ++state->outcome.requests;
    // The QPointer turns null when the client is destroyed, so the callback can tell that no
    // further request may be sent through the raw pointer.
    QPointer<SnmpClient> client(state->client);
    state->client->getBulk({requested}, 1, [state, requested, client](const SnmpResult& result) {
        using End = MbSecureColumnWalk::End;
        MbSecureColumnWalk::Outcome& outcome = state->outcome;
        // An answer without a value counts as failed too, since there is no OID to go on with.
        if (!result.answered() || result.varBinds.isEmpty()) {
            outcome.end = End::Failed;
            outcome.error = result.kind == SnmpResult::Kind::Timeout ? QStringLiteral("keine Antwort")
                                                                      : result.errorText;
            // Falls back to the name of the result kind, so that the report of an incomplete read
            // does not show empty brackets.
            if (outcome.error.isEmpty())
                outcome.error = SnmpResult::kindName(result.kind);
            state->done(outcome);
            return;
        }
        const SnmpValue& value = result.varBinds.first();
        // Tested before the OID is compared, as an exception stands for the end of the data and
        // brings no cell.
        if (value.isException()) {
            outcome.end = End::EndOfMib;
        } else if (!mbSecureOidGreater(value.oid, requested)) {
            // An agent that returns the same or an earlier OID would keep the walk going in a
            // circle until the limit.
            outcome.end = End::NotIncreasing;
        } else if (!value.oid.startsWith(state->prefix) || !state->cell(value)) {
            // The prefix test stands first, so the handler does not see cells of another column. A
            // handler that returns false ends the walk in the same way.
            outcome.end = End::LeftColumn;
        } else if (client) {
            walkStep(state, value.oid);
            return;
        } else {
            outcome.end = End::Failed;
        }
        state->done(outcome);
    });
}

}  // namespace

void MbSecureColumnWalk::run(SnmpClient& client, const QString& column, int limit,
                             std::function<bool(const SnmpValue&)> cell, std::function<void(const Outcome&)> done)
{
    auto state = std::make_shared<WalkState>();
    state->client = &client;
    state->column = column;
    // The closing dot keeps neighbours apart: with the column 1.2, the cell 1.20.5 would match the
    // prefix "1.2" but not "1.2.".
    state->prefix = column + QLatin1Char('.');
    state->limit = limit;
    state->cell = std::move(cell);
    state->done = std::move(done);
    // The bare column is the first OID asked for. GetBulk returns what follows it, which is the
    // first cell of the column if it has one.
    walkStep(state, column);
}

// Turns a group of the read into the row form of the tables that fillTables fills outside this
// window.
VirtMelderSatz mbSecurePointRow(const TRecDetectorGroups& group)
{
    VirtMelderSatz satz;
    satz.OID = group.sDecetorOId;
    satz.Meldepunkt = group.iDetector_index;
    satz.Name = group.sDetector_Name;
    satz.Bereich = group.iPartition_Index;
    satz.sType = group.sTyp;
    satz.iType = group.iTyp;
    return satz;
}

// --- the tables ---

MbSecurePanelTable::MbSecurePanelTable(QObject* parent)
    : RowTable({{QStringLiteral("Bereich OID"), field(&MbSecurePanelSatz::Panel_OID)},
                {QStringLiteral("Bereich Index"), field(&MbSecurePanelSatz::Panel_Index)},
                {QStringLiteral("Bereich Bezeichnung"), field(&MbSecurePanelSatz::Panel_Bez)}},
               [](MbSecurePanelSatz& satz) {
                   // Longer texts are cut to 40 and 60 characters; truncate leaves shorter ones as
                   // they are.
                   satz.Panel_OID.truncate(40);
                   satz.Panel_Bez.truncate(60);
               },
               parent)
{
}

namespace {

// The value 0 is the position of the "Geprüft" column in the list below. If a column is put in
// front of it, this must change as well.
enum MelderColumn { Geprueft };

}  // namespace

MbSecureMelderTable::MbSecureMelderTable(QObject* parent)
    : RowTable({{QStringLiteral("Geprüft"), field(&MbSecureMelderSatz::MP_Cloud_Geprueft), {}, true},
                {QStringLiteral("Meldergruppe Index"), field(&MbSecureMelderSatz::Detector_index),
                 number(&MbSecureMelderSatz::Detector_index)},
                {QStringLiteral("Meldergruppe Bezeichnung"), field(&MbSecureMelderSatz::Detector_Bez),
                 text(&MbSecureMelderSatz::Detector_Bez)},
                {QStringLiteral("Bereich Index"), field(&MbSecureMelderSatz::Partition_index),
                 number(&MbSecureMelderSatz::Partition_index)},
                {QStringLiteral("Bereich Bezeichnung"), field(&MbSecureMelderSatz::Partition_Bez),
                 text(&MbSecureMelderSatz::Partition_Bez)},
                {QStringLiteral("Meldergruppe Typbezeichnung"), field(&MbSecureMelderSatz::Detector_Type_Bez),
                 text(&MbSecureMelderSatz::Detector_Type_Bez)},
                {QStringLiteral("Meldergruppe Typ"), field(&MbSecureMelderSatz::Detector_Type),
                 number(&MbSecureMelderSatz::Detector_Type)},
                {QStringLiteral("Meldergruppe OID"), field(&MbSecureMelderSatz::Detector_OID),
                 text(&MbSecureMelderSatz::Detector_OID)}},
               [](MbSecureMelderSatz& satz) {
                   satz.Detector_OID.truncate(40);
                   satz.Detector_Bez.truncate(50);
                   satz.Partion_OID.truncate(40);
                   satz.Partition_Bez.truncate(40);
                   satz.Detector_Type_Bez.truncate(30);
               },
               parent)
{
}

void MbSecureMelderTable::setGeprueft(int row, int state)
{
    // Passes the column along with the changed row, as the check mark is the one cell that
    // differs.
    changeRow(row, [state](MbSecureMelderSatz& satz) { satz.MP_Cloud_Geprueft = state; }, Geprueft);
}

// --- the window ---

// One walk of a read: its column, its request limit, its line in the memo
// and in the report of an incomplete read, and where its cells go.
struct TFrmMB_Secure_ReadAusAnlage::Walk {
    // A bare pointer, so the text must outlive m_walks. The constructor fills in the column
    // constants of mbsecuremib.
    const char* column;
    // Counted in requests, as walkStep does, and therefore at least one more than the cells
    // expected.
    int limit;
    QString ansage;  // said before the walk; empty for none
    QString spalte;  // the column as the report names it
    // A member pointer instead of a bound function, because the list of walks is built once while
    // the MbSecureColumns object is new for each read.
    bool (MbSecureColumns::*cell)(const SnmpValue&);
    bool partition;  // a partition walk: its failure ends the partition step
};

TFrmMB_Secure_ReadAusAnlage::TFrmMB_Secure_ReadAusAnlage(QWidget* parent) : QDialog(parent)
{
    using namespace mbsecuremib;
    setWindowTitle(QStringLiteral("Daten aus der Anlage lesen"));
    resize(1150, 750);

    SNMPMB = new SnmpClient(this);
    SNMPMB->setDefaultTimeout(SnmpClient::kDefaultTimeout);

    // The order matters. An index column must come before the other columns of its table, which
    // look up its rows, and both partition walks must come before the group's partition column,
    // which looks up their names. runWalks also counts on the first two entries being the
    // partition walks.
    m_walks = {
        {kPartitionIndexColumn, kPartitionWalkLimit, {}, QStringLiteral("Bereich Index"), &MbSecureColumns::partitionIndexCell, true},
        {kPartitionNameColumn, kPartitionWalkLimit, {}, QStringLiteral("Bereich Bezeichnung"),
         &MbSecureColumns::partitionNameCell, true},
        {kGroupIndexColumn, kGroupWalkLimit, QStringLiteral("Lese Detector Index aus der Anlage"),
         QStringLiteral("Meldergruppe Index"), &MbSecureColumns::groupIndexCell, false},
        {kGroupNameColumn, kGroupWalkLimit, QStringLiteral("Lese Detector Bezeichnung aus der Anlage"),
         QStringLiteral("Meldergruppe Bezeichnung"), &MbSecureColumns::groupNameCell, false},
        {kGroupPartitionColumn, kGroupPartitionWalkLimit, QStringLiteral("Lese Detector Parent Index aus der Anlage"),
         QStringLiteral("Bereich der Meldergruppe"), &MbSecureColumns::groupPartitionCell, false},
        {kGroupTypeColumn, kGroupWalkLimit, QStringLiteral("Lese Detector Typ aus der Anlage"),
         QStringLiteral("Meldergruppe Typ"), &MbSecureColumns::groupTypeCell, false},
    };

    auto* toolBar = new QToolBar(this);
    dxBarButton1 = toolBar->addAction(QStringLiteral("Daten in die Cloud laden"));
    dxBarButton2 = toolBar->addAction(QStringLiteral("CSV Datei erstellen"));
    dxBarButton7 = toolBar->addAction(QStringLiteral("EMA Log Speichern"));
    dxBarButton4 = toolBar->addAction(QStringLiteral("JSON Log"));
    connect(dxBarButton1, &QAction::triggered, this, &TFrmMB_Secure_ReadAusAnlage::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmMB_Secure_ReadAusAnlage::dxBarButton2Click);
    connect(dxBarButton7, &QAction::triggered, this, &TFrmMB_Secure_ReadAusAnlage::dxBarButton7Click);
    connect(dxBarButton4, &QAction::triggered, this, &TFrmMB_Secure_ReadAusAnlage::dxBarButton4Click);

    cxGroupBox1 = new QGroupBox(QStringLiteral("Anlage"), this);
    cxTextEdit1 = new QLineEdit(cxGroupBox1);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit2 = new QLineEdit(cxGroupBox1);
    cxTextEdit2->setObjectName(QStringLiteral("cxTextEdit2"));
    cxTextEdit2->setEchoMode(QLineEdit::Password);
    revealButton = new QToolButton(cxGroupBox1);
    revealButton->setText(QStringLiteral("Anzeigen"));
    revealButton->setCheckable(true);
    connect(revealButton, &QToolButton::toggled, this, [this](bool shown) {
        cxTextEdit2->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    cxButton1 = new QPushButton(QStringLiteral("Auslesen"), cxGroupBox1);
    connect(cxButton1, &QPushButton::clicked, this, &TFrmMB_Secure_ReadAusAnlage::cxButton1Click);
    auto* anlage = new QHBoxLayout(cxGroupBox1);
    anlage->addWidget(new QLabel(QStringLiteral("IP-Adresse der EMA"), cxGroupBox1));
    anlage->addWidget(cxTextEdit1, 1);
    anlage->addWidget(new QLabel(QStringLiteral("Community Kennwort für Lesezugriff"), cxGroupBox1));
    anlage->addWidget(cxTextEdit2, 1);
    anlage->addWidget(revealButton);
    anlage->addWidget(cxButton1);

    auto* bereiche = readwindow::framed(QStringLiteral("Bereiche"), this);
    cxGrid1 = readwindow::grid(&virtPanel, bereiche);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->verticalHeader()->hide();

    auto* meldepunkte = readwindow::framed(QStringLiteral("Meldepunkte"), this);
    cxGrid2 = readwindow::grid(&virtMelder, meldepunkte);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    // Whole rows are selected because the Delete key removes a whole row, see keyPressEvent.
    cxGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid2->verticalHeader()->hide();
    cxGrid2->horizontalHeader()->setStretchLastSection(false);
    cxGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* log = readwindow::framed(QStringLiteral("Log"), this);
    cxMemo1 = readwindow::logMemo(log);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));

    cxButton2 = new QPushButton(QStringLiteral("Wartung starten"), this);
    // Stays hidden until readEnded has found at least one group.
    cxButton2->hide();
    connect(cxButton2, &QPushButton::clicked, this, &TFrmMB_Secure_ReadAusAnlage::cxButton2Click);

    auto* links = new QVBoxLayout;
    links->addWidget(bereiche, 1);
    links->addWidget(meldepunkte, 3);
    auto* mitte = new QHBoxLayout;
    mitte->addLayout(links, 3);
    mitte->addWidget(log, 1);
    auto* unten = new QHBoxLayout;
    unten->addStretch(1);
    unten->addWidget(cxButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addWidget(cxGroupBox1);
    layout->addLayout(mitte, 1);
    layout->addLayout(unten);

    // Upload and export work on the rows of the group table, which is still empty; readEnded
    // enables them.
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(false);
}

TFrmMB_Secure_ReadAusAnlage::~TFrmMB_Secure_ReadAusAnlage()
{
    // Stopped here because an upload may still be running when the window is destroyed.
    if (m_upload)
        m_upload->cancel();
    // The wait cursor belongs to the application and would outlast the window.
    setBusy(false);
}

void TFrmMB_Secure_ReadAusAnlage::setBusy(bool busy)
{
    // Qt stacks override cursors, so each set needs exactly one restore. The check allows repeated
    // calls: reject and then the destructor both pass false, and the cursor is restored once.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TFrmMB_Secure_ReadAusAnlage::memo(const QString& line)
{
    cxMemo1->appendPlainText(line);
}

QStringList TFrmMB_Secure_ReadAusAnlage::memoLines() const
{
    QStringList lines;
    for (QTextBlock block = cxMemo1->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    // An empty document still has one empty block. Without this case an empty memo would count as
    // one line and dxBarButton7Click would save a blank file.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

bool TFrmMB_Secure_ReadAusAnlage::uploadRunning() const
{
    // m_upload stays null until the first upload and is kept after it, so the pointer alone does
    // not tell whether one is running.
    return m_upload && m_upload->isRunning();
}

void TFrmMB_Secure_ReadAusAnlage::Zeige()
{
    // The new number makes answers to an earlier read stale before the fields and tables are
    // reset.
    ++m_readRun;
    m_readRunning = false;
    cxTextEdit1->clear();
    cxTextEdit2->clear();
    revealButton->setChecked(false);
    // F3 may have hidden the button during the last use of the window.
    revealButton->show();
    cxButton1->setEnabled(true);
    cxButton2->hide();
    virtPanel.Clear();
    virtMelder.Clear();
    cxMemo1->clear();
    m_fehlend.clear();
    // Nothing of the previous use is kept: neither the list of missing columns, which would lead
    // to needless confirmations, nor the path of an old export.
    m_exportPath.clear();
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(false);
    // Blocks until the window is closed, so the resets must stand before it.
    platform::execModal(*this);
}

void TFrmMB_Secure_ReadAusAnlage::SchreibeEintrag(int iSignal_Nr, int iSignal_Grp, int iCloudMPState)
{
    for (int row = 0; row < virtMelder.count(); ++row) {
        const MbSecureMelderSatz& satz = virtMelder.rows().at(row);
        // Point and partition must both match. The search ends at the first hit, and an entry of
        // the check cache without a row in the table is passed over.
        if (satz.Detector_index == iSignal_Nr && satz.Partition_index == iSignal_Grp) {
            virtMelder.setGeprueft(row, iCloudMPState);
            return;
        }
    }
}

// Returns true when the key was used, so that keyPressEvent does not hand it on. F3 fills in the
// address and community stored in the operator settings.
bool TFrmMB_Secure_ReadAusAnlage::FormKeyDown(int key)
{
    if (key != Qt::Key_F3)
        return false;
    cxTextEdit1->setText(OperatorSettings::value(QLatin1String(kDevAddressKey)).toString());
    // Unchecked and hidden before the stored community is set. Unchecking returns the field to
    // password display, so the text does not appear in the clear.
    revealButton->setChecked(false);
    revealButton->hide();
    cxTextEdit2->setText(OperatorSettings::secret(QLatin1String(kDevCommunityKey)));
    return true;
}

void TFrmMB_Secure_ReadAusAnlage::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key()))
        return;
    // Rows of the group grid are removed without confirmation.
    if (event->key() == Qt::Key_Delete && cxGrid2->hasFocus() && cxGrid2->currentIndex().isValid()) {
        // Removes the row from this table alone. Upload and export take their rows from it and so
        // leave the group out, while the shared model keeps it.
        virtMelder.removeRow(cxGrid2->currentIndex().row());
        return;
    }
    // QDialog must see the remaining keys, for it closes the window on Escape.
    QDialog::keyPressEvent(event);
}

void TFrmMB_Secure_ReadAusAnlage::reject()
{
    // Done first, so that an answer arriving from now on no longer matches its read number and is
    // dropped.
    ++m_readRun;
    if (m_readRunning) {
        m_readRunning = false;
        // probeAnswered may have switched off the painting of the grids. readEnded will not run
        // for this read, so it is switched on again here.
        cxGrid1->setUpdatesEnabled(true);
        cxGrid2->setUpdatesEnabled(true);
        cxButton1->setEnabled(true);
    }
    if (m_upload)
        m_upload->cancel();
    setBusy(false);
    QDialog::reject();
}

// --- "Auslesen" ---

void TFrmMB_Secure_ReadAusAnlage::cxButton1Click()
{
    // A read replaces the rows of the group table, so it must not start while another read or an
    // upload is under way.
    if (m_readRunning || uploadRunning())
        return;
    setBusy(true);
    const QString address = cxTextEdit1->text().trimmed();
    if (address.isEmpty()) {
        // Undone before the message, which would otherwise appear under the wait cursor.
        setBusy(false);
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Die IP Adresse der EMA Anlage muss bekannt sein,Vorgang abgebrochen."), this);
        return;
    }
    if (cxTextEdit2->text().isEmpty()) {
        setBusy(false);
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Das Community Kennort für der EMA Anlage muss bekannt sein,Vorgang abgebrochen."),
                              this);
        return;
    }
    cxButton1->setEnabled(false);
    m_readRunning = true;
    // Taken before the first request is sent, so the callbacks of this read carry a number that no
    // earlier read had.
    const quint64 run = ++m_readRun;
    // Kept for the start line of the memo, because the input field can still be edited while the
    // probe is pending.
    m_host = address;
    const QString probe = TFmMBSecureMib().GetPanelName_OID();
    memo(QStringLiteral("Sende ") + probe);
    // A refused target takes the same way as a failed probe: the made-up result has no values, so
    // probeAnswered shows the message and releases the button.
    if (!SNMPMB->setTarget(address, cxTextEdit2->text())) {
        SnmpResult result;
        result.kind = SnmpResult::Kind::BadRequest;
        probeAnswered(run, result);
        return;
    }
    SNMPMB->get({probe}, [this, run](const SnmpResult& result) { probeAnswered(run, result); });
}

void TFrmMB_Secure_ReadAusAnlage::probeAnswered(quint64 run, const SnmpResult& result)
{
    // The window was closed or opened again since the request; its state no longer belongs to this
    // answer.
    if (run != m_readRun)
        return;
    bool good = result.kind == SnmpResult::Kind::Ok && result.errorStatus == 0 && !result.varBinds.isEmpty();
    // The value is logged even if the answer counts as an error, so the log shows what came back.
    // good can be lowered here but not raised.
    if (!result.varBinds.isEmpty()) {
        const SnmpValue& value = result.varBinds.first();
        const QString line = QStringLiteral("von ") + value.oid + QStringLiteral(" Empfange ") + value.text();
        if (FrmEMA_Log)
            FrmEMA_Log->AddEntry(line);
        memo(line);
        good = good && !mbsecuremib::probeProblem(value);
    }
    if (!good) {
        // The state is put back before the message box opens. The model has not been touched yet,
        // so after a failed probe it still holds the last read.
        m_readRunning = false;
        setBusy(false);
        cxButton1->setEnabled(true);
        platform::showMessage(
            platform::DialogKind::Warnung,
            QStringLiteral("Verbindung zur EMA MB Secure konnte nicht hergestellt werden, prüfen sie bitte die IP Adresse."),
            this);
        return;
    }

    // From here on the old data is gone. If the window is closed during the walks the model stays
    // empty, as it is filled in readEnded.
    if (FrmMB_Secure_Class) {
        FrmMB_Secure_Class->ResetDetectorGroups();
        FrmMB_Secure_Class->ResetRecPartions();
        FrmMB_Secure_Class->ResetRecSabotage();
    }
    // A new object per read, so rows and log counters start afresh.
    m_columns = std::make_unique<MbSecureColumns>([this](const QString& line) { memo(line); });
    m_fehlend.clear();
    m_partitionsFailed = false;
    // Painting is suspended while the read runs; readEnded or reject must switch it on again.
    cxGrid1->setUpdatesEnabled(false);
    cxGrid2->setUpdatesEnabled(false);
    // This also removes the lines of the probe, so the saved log begins with the start line below.
    cxMemo1->clear();
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    memo(QStringLiteral("Auslesen gestartet ") + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
         + locale.toString(now.time(), QLocale::LongFormat) + QStringLiteral(" IP Adress ") + m_host);
    memo(QString());
    memo(QString());
    memo(QStringLiteral("Lese Partitionen aus der Anlage"));
    runWalks(run, 0);
}

// step is the position in m_walks. The method starts one walk and returns; walkEnded calls it
// again with the next step until the list is used up.
void TFrmMB_Secure_ReadAusAnlage::runWalks(quint64 run, int step)
{
    if (run != m_readRun)
        return;
    // Also reached when the partition walks failed; the list is then empty and the table stays
    // cleared.
    if (step == 2) {
        // Both partition walks are done: the partition table, before the groups ask for its names.
        virtPanel.Clear();
        for (const TRecPartions& p : m_columns->partitions())
            virtPanel.Append({p.sOID, p.sName, p.iIndex});
        memo(QString());
    }
    if (step >= m_walks.size()) {
        memo(QString());
        readEnded();
        return;
    }
    const Walk& walk = m_walks.at(step);
    // If the index walk at step 0 failed, the name walk at step 1 would find no rows and report
    // each of its cells, so it is skipped.
    if (walk.partition && m_partitionsFailed) {
        runWalks(run, step + 1);
        return;
    }
    if (!walk.ansage.isEmpty())
        memo(walk.ansage);
    MbSecureColumns* columns = m_columns.get();
    // Copied out of the list entry, so the callback does not depend on the reference walk.
    const auto handler = walk.cell;
    MbSecureColumnWalk::run(
        *SNMPMB, QLatin1String(walk.column), walk.limit,
        [columns, handler](const SnmpValue& cell) { return (columns->*handler)(cell); },
        [this, run, step](const MbSecureColumnWalk::Outcome& outcome) { walkEnded(run, step, outcome); });
}

// A walk that ended badly does not stop the read. It is noted in m_fehlend, and the next column
// follows, so the user gets what the panel did deliver.
void TFrmMB_Secure_ReadAusAnlage::walkEnded(quint64 run, int step, const MbSecureColumnWalk::Outcome& outcome)
{
    if (run != m_readRun)
        return;
    const Walk& walk = m_walks.at(step);
    using End = MbSecureColumnWalk::End;
    switch (outcome.end) {
    case End::Failed: {
        const QString line = QStringLiteral("Abfrage von ") + walk.spalte + QStringLiteral(" abgebrochen: ") + outcome.error;
        qCWarning(lcMbSecureRead).noquote() << line;
        memo(line);
        // The entry has the form "Meldergruppe Typ (keine Antwort)" and appears later in the
        // closing message and in the confirmations.
        m_fehlend << walk.spalte + QStringLiteral(" (") + outcome.error + QLatin1Char(')');
        // Partitions count as a whole: if the names fail, the indexes already read are dropped
        // too. The flag makes runWalks skip a partition walk that is still to come.
        if (walk.partition && !m_partitionsFailed) {
            m_partitionsFailed = true;
            m_columns->partitionsFailed();
        }
        break;
    }
    // The cells received so far are kept here, for partitions as well, unlike after a failure.
    case End::NotIncreasing:
    case End::Limit: {
        // The column may hold more cells than were read.
        const QString grund = outcome.end == End::Limit
                                  ? QStringLiteral("nach ") + QString::number(outcome.requests) + QStringLiteral(" Abfragen beendet")
                                  : QStringLiteral("die Anlage antwortet nicht mit der nächsten Zelle");
        const QString line = QStringLiteral("Abfrage von ") + walk.spalte + QStringLiteral(" beendet: ") + grund;
        qCWarning(lcMbSecureRead).noquote() << line;
        memo(line);
        m_fehlend << walk.spalte + QStringLiteral(" (") + grund + QLatin1Char(')');
        break;
    }
    // The regular ends of a column; nothing is missing.
    case End::LeftColumn:
    case End::EndOfMib: break;
    }
    runWalks(run, step + 1);
}

void TFrmMB_Secure_ReadAusAnlage::readEnded()
{
    memo(QStringLiteral("Zusammenfassung  erstellen "));
    m_columns->logSummary();
    memo(QString());
    memo(QStringLiteral("Fasse Daten zusammen"));
    // The tables must be filled before the check cache is applied below, since its entries look
    // for rows that already exist.
    fillTables();
    memo(QStringLiteral("Klassen und Daten  erstellen "));
    if (FrmMB_Secure_Class)
        fillMbSecureModel(*FrmMB_Secure_Class, m_columns->partitions(), m_columns->groups());
    if (checkCache) {
        // Stays empty when there is no walk-test window, and WriteDataInTable skips an empty
        // target.
        TFrmMB_Secure_Off_Daten::Target walkTest;
        if (FrmMB_Secure_Wartung)
            walkTest = [](int nr, int grp, int state) { FrmMB_Secure_Wartung->SchreibeEintrag(nr, grp, state); };
        checkCache->WriteDataInTable(walkTest, [this](int nr, int grp, int state) { SchreibeEintrag(nr, grp, state); });
    }
    // A read without groups leaves upload, export and walk test out of reach.
    const bool rows = virtMelder.count() > 0;
    dxBarButton1->setEnabled(rows);
    dxBarButton2->setEnabled(rows);
    cxGrid1->setUpdatesEnabled(true);
    cxGrid2->setUpdatesEnabled(true);
    m_readRunning = false;
    setBusy(false);
    cxButton1->setEnabled(true);
    cxButton2->setVisible(rows);
    // Shown last, because the message waits for the user and the window should be painted and
    // usable again by then.
    if (!m_fehlend.isEmpty())
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Die Anlage wurde nicht vollständig gelesen. Es fehlt: ")
                                  + m_fehlend.join(QStringLiteral(", ")) + QLatin1Char('.'),
                              this);
}

void TFrmMB_Secure_ReadAusAnlage::fillTables()
{
    VirtMelderTable* walkTable = FrmMB_Secure_Wartung ? &FrmMB_Secure_Wartung->virtMelder : nullptr;
    VirtMelderTable* appTable = FrmMQTTSend ? &FrmMQTTSend->virtMelder : nullptr;
    // If both windows point to the same table, appending for each of them would enter every group
    // twice.
    if (appTable == walkTable)
        appTable = nullptr;  // one table, filled once
    // Cleared with the rows, so that nothing from the previous read stays in it.
    if (FrmMB_Secure_Wartung)
        FrmMB_Secure_Wartung->virtFilter.clear();
    for (VirtMelderTable* table : {walkTable, appTable})
        if (table)
            table->Clear();
    virtMelder.Clear();
    for (const TRecDetectorGroups& g : m_columns->groups()) {
        MbSecureMelderSatz satz;
        satz.Detector_OID = g.sDecetorOId;
        satz.Detector_index = g.iDetector_index;
        satz.Detector_Bez = g.sDetector_Name;
        satz.Partition_Bez = g.sPartition_Name;
        satz.Partition_index = g.iPartition_Index;
        satz.Detector_Type_Bez = g.sTyp;
        satz.Detector_Type = g.iTyp;
        // The group table and the outside tables get their rows in the same pass and therefore in
        // the same order.
        virtMelder.Append(satz);
        for (VirtMelderTable* table : {walkTable, appTable})
            if (table)
                table->Append(mbSecurePointRow(g));
    }
}

// --- registration, export, log ---

bool TFrmMB_Secure_ReadAusAnlage::unvollstaendigBestaetigt(const QString& vorgang)
{
    // After a complete read nothing is asked. Otherwise only Ja counts as consent, so closing the
    // question without it stops the action.
    if (m_fehlend.isEmpty())
        return true;
    return platform::showMessage(platform::DialogKind::Bestaetigen,
                                 QStringLiteral("Die Anlage wurde nicht vollständig gelesen, es fehlt: ")
                                     + m_fehlend.join(QStringLiteral(", ")) + QStringLiteral(". Wollen Sie trotzdem ")
                                     + vorgang + QLatin1Char('?'),
                                 this)
        == platform::DialogButton::Ja;
}

// then runs when the user declines, when there is no uploader, and after the closing message of an
// upload, but not after a cancelled one. wartung changes nothing but the wording of the memo
// lines.
void TFrmMB_Secure_ReadAusAnlage::registrieren(bool wartung, std::function<void()> then)
{
    // then may be empty, as from dxBarButton1Click, and calling an empty std::function would
    // throw.
    const auto weiter = [then] {
        if (then)
            then();
    };
    // The second question follows only if the first was answered with Ja, since || stops at the
    // first true part.
    if (platform::showMessage(platform::DialogKind::Bestaetigen,
                              QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"), this)
            != platform::DialogButton::Ja
        || !unvollstaendigBestaetigt(QStringLiteral("die Melderpunkte in die Cloud laden"))) {
        weiter();
        return;
    }
    if (!FrmMelderToCloud) {
        weiter();
        return;
    }
    // A copy of the rows in upload form: point, partition, name, type text and an empty last
    // field.
    QList<MelderUpload::Row> rows;
    for (const MbSecureMelderSatz& satz : virtMelder.rows())
        rows.append({QString::number(satz.Detector_index), QString::number(satz.Partition_index), satz.Detector_Bez,
                     satz.Detector_Type_Bez, QString()});
    cxMemo1->clear();
    setBusy(true);
    // The three buttons stay off until finished arrives, so that no read or second upload starts
    // in between.
    dxBarButton1->setEnabled(false);
    cxButton1->setEnabled(false);
    cxButton2->setEnabled(false);
    if (!m_upload)
        m_upload = new MelderUpload(*FrmMelderToCloud, this);
    // The upload object is reused. Without this the handler of an earlier upload would run again,
    // with its own message and its own then.
    m_upload->disconnect(this);
    connect(m_upload, &MelderUpload::finished, this, [this, weiter](const MelderUpload::Summary& summary) {
        setBusy(false);
        dxBarButton1->setEnabled(virtMelder.count() > 0);
        cxButton1->setEnabled(true);
        cxButton2->setEnabled(true);
        // Closing the window cancels the upload; in that case neither the message nor the walk
        // test should follow.
        if (summary.cancelled)
            return;
        // Told, and the walk test started, once the answer's call has unwound.
        QTimer::singleShot(0, this, [this, weiter, summary] {
            platform::showMessage(summary.allAccepted() ? platform::DialogKind::Informationen
                                                        : platform::DialogKind::Warnung,
                                  MelderUpload::closingText(summary), this);
            weiter();
        });
    });
    // For the third of 12 rows with number 57 the memo line begins "Nr. 3 von 12 Sende 57" for the
    // walk test and "Nr. 3 von 12 Sende ID 57" for the plain upload.
    const QString sende = wartung ? QStringLiteral(" Sende ") : QStringLiteral(" Sende ID ");
    m_upload->start(rows, [this, sende](int nr, int count, int mid, const MelderUpload::Row& row) {
        memo(QStringLiteral("Nr. ") + QString::number(nr) + QStringLiteral(" von ") + QString::number(count) + sende
             + QString::number(mid) + QLatin1Char(' ') + row.text);
    });
}

void TFrmMB_Secure_ReadAusAnlage::dxBarButton1Click()
{
    // The count is checked again because the button stays enabled when the rows have been removed
    // with the Delete key.
    if (virtMelder.count() == 0 || uploadRunning() || m_readRunning)
        return;
    registrieren(false, {});
}

void TFrmMB_Secure_ReadAusAnlage::cxButton2Click()
{
    if (uploadRunning() || m_readRunning)
        return;
    // The continuation may run much later, after questions and an upload, so it checks that the
    // window still exists.
    QPointer<TFrmMB_Secure_ReadAusAnlage> self(this);
    registrieren(true, [self] {
        if (self)
            self->starteWartung();
    });
}

void TFrmMB_Secure_ReadAusAnlage::starteWartung()
{
    if (FrmEMA_DB_Class) {
        FrmEMA_DB_Class->Clear__DB_Wartung();
        FrmEMA_DB_Class->Clear__DB_Detail();
        FrmEMA_DB_Class->AddWartung();
    }
    if (FrmMB_Secure_Wartung) {
        // The walk test has its own client, which gets address and community before Neu runs, so
        // that it talks to the panel entered here.
        FrmMB_Secure_Wartung->SNMPMB->setTarget(cxTextEdit1->text().trimmed(), cxTextEdit2->text());
        FrmMB_Secure_Wartung->Neu();
    }
    // Closes through accept, so the clean-up in reject does not run. It is not needed, as neither
    // a read nor an upload is under way at this point.
    accept();
}

void TFrmMB_Secure_ReadAusAnlage::dxBarButton2Click()
{
    // Dropped first, so the path of an earlier export is not taken for the current one while this
    // one runs.
    m_exportPath.clear();
    const TFrmMelderToCloud* nummern = FrmMelderToCloud;
    // Without the cloud window the name is formed from three empty numbers.
    const QString name = nummern ? detectorExportName(nummern->strVertragsNr, nummern->strAnlagenNr,
                                                      nummern->strTechnikerNr)
                                 : detectorExportName({}, {}, {});
    QList<DetectorExportRow> rows;
    // The partition comes before the detector here, the reverse of the upload rows in
    // registrieren.
    for (const MbSecureMelderSatz& satz : virtMelder.rows())
        rows << DetectorExportRow{QString::number(satz.Partition_index), QString::number(satz.Detector_index),
                                  satz.Detector_Bez, satz.Detector_Type_Bez};
    // The question about missing columns is passed in as a callback, so exportDetectorList decides
    // when it is asked.
    m_exportPath = exportDetectorList(this, name, rows, ExportCodePage::Utf8, [this] {
        return unvollstaendigBestaetigt(QStringLiteral("die CSV Datei erstellen"));
    });
}

void TFrmMB_Secure_ReadAusAnlage::dxBarButton7Click()
{
    const QStringList lines = memoLines();
    if (lines.isEmpty())
        return;
    const QString folder = platform::baseFolder() + QStringLiteral("/Log");
    // The name holds the time but no date: at 14:05:09 it is SNMPLog140509.txt. A file saved on
    // another day at the same second is replaced.
    const QString path = folder + QStringLiteral("/SNMPLog")
                         + QTime::currentTime().toString(QStringLiteral("HHmmss")) + QStringLiteral(".txt");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // no half-written log behind.
    QSaveFile file(path);
    // The steps depend on each other and && stops at the first failure. write returns -1 on an
    // error. The lines end in CR LF, the last one too, and the file is opened without text mode so
    // that they stay as written.
    const bool ok = QDir().mkpath(folder) && file.open(QIODevice::WriteOnly)
                    && file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) >= 0
                    && file.commit();
    if (!ok) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Datei ") + QDir::toNativeSeparators(path)
                                  + QStringLiteral(" konnte nicht gespeichert werden: ") + file.errorString(),
                              this);
        return;
    }
    platform::showMessage(platform::DialogKind::Plain,
                          QStringLiteral("Datei wurde ") + QDir::toNativeSeparators(path) + QStringLiteral(" gespeichert"), this);
}

void TFrmMB_Secure_ReadAusAnlage::dxBarButton4Click()
{
    // Without the log window the click has no effect.
    if (FmJson_Log)
        platform::execModal(*FmJson_Log);
}
