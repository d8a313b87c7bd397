/*
 * Runs one read of a panel's configuration and offers the resulting detector list for export,
 * registration and maintenance. The read is a chain of answers: cxButton1Click opens the link,
 * SendSocketConnect asks for the state, a state of "true" sends the configuration request, and
 * ParseConfig fills virtDetectors and closes the link. Readable values enter through
 * PruefeDatenAufBlocks and are routed by type in handle(). A "Connection Timeout" error reopens
 * the link, and the chain then starts again at SendSocketConnect. Export and registration work on
 * the table as it stands, with the user's edits and removals.
 */
#include "netpanels/dc3500read.h"

#include "app/operatorsettings.h"
#include "cloud/cloudapi.h"
#include "cloud/meldertocloud.h"
#include "netpanels/dc3500link.h"
#include "netpanels/gltlib.h"
#include "netpanels/readexport.h"
#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "platform/safename.h"
#include "workflow/detectorexport.h"
#include "workflow/gltlog.h"
#include "workflow/logwindow.h"
#include "workflow/readwindowparts.h"
#include "workflow/rohdaten.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <exception>

TFrmDectomat_GLT_Read* FrmDectomat_GLT_Read = nullptr;

using GetConfigLib::DetectorRow;

// --- detector table ---

namespace {

enum Column { ColZone };

// Limits the texts to 20, 40, 20 and 40 characters; the table hands this to RowTable in its
// constructor. A 45-character Bezeichnung keeps its first 40, shorter texts stay as they are.
void cut(DetectorRow& row)
{
    row.Serialnummer.truncate(20);
    row.Bezeichnung.truncate(40);
    row.Herstellerdatum.truncate(20);
    row.Meldertyp.truncate(40);
}

}  // namespace

Dc3500DetectorTable::Dc3500DetectorTable(QObject* parent)
    : RowTable({{QStringLiteral("Gruppe"), field(&DetectorRow::Zone), number(&DetectorRow::Zone)},  // see setData
                {QStringLiteral("Melder"), field(&DetectorRow::Detector), number(&DetectorRow::Detector)},
                {QStringLiteral("Typ"), field(&DetectorRow::Meldertyp), text(&DetectorRow::Meldertyp)},
                {QStringLiteral("Meldertext"), field(&DetectorRow::Bezeichnung), text(&DetectorRow::Bezeichnung)},
                {QStringLiteral("Seriennummer"), field(&DetectorRow::Serialnummer), text(&DetectorRow::Serialnummer)},
                {QStringLiteral("Herstellerdatum"), field(&DetectorRow::Herstellerdatum),
                 text(&DetectorRow::Herstellerdatum)}},
               cut, parent)
{
}

void Dc3500DetectorTable::AddDetectors(const DetectorRow& row)
{
    // Finds the first row with a greater group, so a new row lands behind those of its own group:
    // with groups 1, 2, 2, 5 a row of group 2 goes to index 3. The search relies on the rows being
    // sorted already.
    const auto at = std::upper_bound(rows().cbegin(), rows().cend(), row.Zone,
                                     [](int zone, const DetectorRow& r) { return zone < r.Zone; });
    insertRowAt(int(at - rows().cbegin()), row);
}

bool Dc3500DetectorTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Takes over just an edit of a valid group cell; other columns, roles and out-of-range rows go
    // to the base. An invalid index has column -1 and so leaves at the first test.
    if (index.column() != ColZone || !index.isValid() || index.row() >= count() || role != Qt::EditRole)
        return RowTable::setData(index, value, role);
    bool ok = false;
    // Text that is no whole number, such as "3a" or an empty cell, is refused before the table is
    // touched, so the row keeps its group.
    const int zone = value.toString().trimmed().toInt(&ok);
    if (!ok)
        return false;
    // Moves the row to its group's place.
    DetectorRow moved = rows()[index.row()];
    moved.Zone = zone;
    // The old row goes before the copy is added, because AddDetectors searches a list that must be
    // sorted. Changing 1 to 3 in groups 1, 2, 5 leaves 2, 5 and inserts at index 1, giving 2, 3,
    // 5. Entering the same number again still moves the row to the end of its group.
    removeRows(index.row(), 1);
    AddDetectors(moved);
    return true;
}

// --- window ---

TFrmDectomat_GLT_Read::TFrmDectomat_GLT_Read(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dectomat 3500 GLT Daten aus der Anlage lesen"));
    resize(900, 700);
    const readwindow::Frame frame = readwindow::buildFrame(
        this,
        {{QStringLiteral("Daten in die Cloud laden"), &dxBarButton1},
         {QStringLiteral("CSV Datei erstellen"), &dxBarButton2},
         {QStringLiteral("Log Datei speichern"), &dxBarButton3}},
        [this](QGroupBox* anlage, QHBoxLayout* row) {
            cxTextEdit1 = readwindow::labelledEdit(row, QStringLiteral("IP-Adresse der Dectomat"), anlage);
            cxTextEdit2 = readwindow::labelledEdit(row, QStringLiteral("TCP Port"), anlage);
            cxTextEdit2->setReadOnly(true);
            cxButton1 = readwindow::button(QStringLiteral("Auslesen"), anlage);
            row->addWidget(cxButton1);
        },
        QStringLiteral("Meldepunkte"), &virtDetectors);
    cxMemo1 = frame.memo;
    cxGrid1 = frame.grid;
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxButton2 = frame.start;
    statusBar = new QStatusBar(this);
    frame.layout->addWidget(statusBar);

    SendSocket = new Dc3500Link(this);
    connect(SendSocket, &Dc3500Link::connected, this, &TFrmDectomat_GLT_Read::SendSocketConnect);
    connect(SendSocket, &Dc3500Link::disconnected, this, &TFrmDectomat_GLT_Read::SendSocketDisconnect);
    connect(SendSocket, &Dc3500Link::messageReceived, this, &TFrmDectomat_GLT_Read::PruefeDatenAufBlocks);
    connect(SendSocket, &Dc3500Link::logLine, this, &TFrmDectomat_GLT_Read::SchreibeEMALog);
    // socketError() has no slot here because the link reports the same failure through logLine()
    // and statusText() as well.
    connect(SendSocket, &Dc3500Link::statusText, this, &TFrmDectomat_GLT_Read::status);

    connect(cxButton1, &QPushButton::clicked, this, &TFrmDectomat_GLT_Read::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TFrmDectomat_GLT_Read::cxButton2Click);
    connect(dxBarButton1, &QAction::triggered, this, &TFrmDectomat_GLT_Read::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmDectomat_GLT_Read::dxBarButton2Click);
    connect(dxBarButton3, &QAction::triggered, this, &TFrmDectomat_GLT_Read::dxBarButton3Click);
    // Has to come last: it uses the edits, memo, status bar and link created above.
    FormShow();
}

TFrmDectomat_GLT_Read::~TFrmDectomat_GLT_Read() = default;

void TFrmDectomat_GLT_Read::Zeige(const TFmWartungsStartNeu::Anlagendaten& daten)
{
    Uebernehme(daten);
    FormShow();
    platform::execModal(*this);
    SendSocket->close();
}

void TFrmDectomat_GLT_Read::FormShow()
{
    // Closing comes before the memo is emptied, so a line the link writes while closing does not
    // stay behind in the fresh window. The system data in anlage is kept: Zeige sets it just
    // before this call.
    SendSocket->close();
    m_registrierung.cancel();
    cxTextEdit1->clear();
    cxTextEdit2->setText(glt::stGLT_Port);
    virtDetectors.ResetDaten();
    cxButton2->setEnabled(false);
    cxMemo1->clear();
    statusBar->clearMessage();
    bConnectMitAnlage = false;
}

void TFrmDectomat_GLT_Read::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2) {
        cxTextEdit1->setText(
            OperatorSettings::value(QString::fromLatin1(OperatorSettings::kDc3500DefaultHost)).toString().trimmed());
        cxTextEdit2->setText(glt::stGLT_Port);
        return;
    }
    if (event->key() == Qt::Key_Delete && cxGrid1->hasFocus()) {
        LoescheAuswahl();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmDectomat_GLT_Read::LoescheAuswahl()
{
    QList<int> rows;
    for (const QModelIndex& index : cxGrid1->selectionModel()->selectedRows())
        rows << index.row();
    // Removes from the bottom up, since each removal shifts the rows below it. With rows 1 and 3
    // selected, taking 1 first would move the old row 3 to 2, and removing 3 would then hit the
    // old row 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows)
        virtDetectors.removeRows(row, 1);
}

void TFrmDectomat_GLT_Read::SchreibeEMALog(const QString& text)
{
    memo(text);
    if (FrmGLT_Log)
        FrmGLT_Log->AddEntry(text);
    if (FmRohdaten)
        FmRohdaten->SchreibeRohdatenTrace(text);
}

void TFrmDectomat_GLT_Read::memo(const QString& line) { cxMemo1->appendPlainText(line); }

void TFrmDectomat_GLT_Read::status(const QString& text) { statusBar->showMessage(text); }

// --- the link ---

void TFrmDectomat_GLT_Read::cxButton1Click()
{
    cxMemo1->clear();
    if (FrmGLT_Log)
        FrmGLT_Log->Init();
    glt::InitMelderTypenMap();
    SendSocket->close();
    const QString host = cxTextEdit1->text().trimmed();
    bool ok = false;
    const int port = cxTextEdit2->text().trimmed().toInt(&ok);
    // The check guards the cast to quint16 below, which would silently turn 70000 into 4464. A
    // refused port leaves the link closed.
    if (!ok || port <= 0 || port > 65535) {
        SchreibeEMALog(QStringLiteral("Ungültiger TCP Port ") + cxTextEdit2->text());
        return;
    }
    status(QStringLiteral("Verbinde mit ") + host);
    SendSocket->connectTo(host, quint16(port));
    // The maintenance window connects to this address, so it gets the panel chosen here.
    glt::stIP_Adresse = host;
}

void TFrmDectomat_GLT_Read::SendSocketConnect()
{
    // Runs on every connect, the automatic reopening after a timeout included; the memo then
    // starts afresh, while the GLT log keeps the earlier lines.
    cxMemo1->clear();
    status(QStringLiteral("Verbunden mit ") + SendSocket->host());
    SchreibeEMALog(QStringLiteral("Verbunden, prüfe Dectomat dc 3500+ Anlagen Zustand"));
    CheckAnlage();
}

void TFrmDectomat_GLT_Read::SendSocketDisconnect()
{
    SchreibeEMALog(QStringLiteral("Verbindung zur Dectomat dc 3500+ getrennt"));
}

void TFrmDectomat_GLT_Read::CheckAnlage()
{
    memo(QStringLiteral("-> prüfe Zustand von dc3500"));
    SendSocket->sendCommand(glt::GenerateFcpState(glt::kFcpStateId, glt::kFcpStateId));
}

void TFrmDectomat_GLT_Read::LeseAnlageAus()
{
    memo(QStringLiteral("-> Sende Anfrage an dc3500 GLT"));
    SendSocket->sendCommand(glt::GenerategetConfig(glt::kConfigId, glt::kConfigId));
}

void TFrmDectomat_GLT_Read::CloseAnlage()
{
    // Called while the link is still delivering the configuration message, which the link allows
    // for close(). The maintenance button that FormShow disabled is released here, once a
    // configuration has been read without an error.
    SendSocket->close();
    cxButton2->setEnabled(true);
    status(QStringLiteral("Konfiguration gelesen"));
}

void TFrmDectomat_GLT_Read::PruefeDatenAufBlocks(const glt::PanelMessage& message)
{
    if (!message.error.isEmpty())
        return;  // the link has logged it
    try {
        handle(message);
    } catch (const std::exception& e) {
        // A key of the wrong kind: this value is skipped, the next one counts.
        SchreibeEMALog(QStringLiteral("Ungültiger Wert: ") + QString::fromUtf8(e.what()));
        status(QStringLiteral("Ungültiger Wert vom Panel"));
    }
}

void TFrmDectomat_GLT_Read::handle(const glt::PanelMessage& message)
{
    switch (message.type) {
    case glt::jtPing: SchreibeEMALog(QStringLiteral("→ Ping empfangen")); break;
    case glt::jtConfig:
        SchreibeEMALog(QStringLiteral("→ Config erhalten"));
        ParseConfig(message.text);
        break;
    case glt::jtFinish: SchreibeEMALog(QStringLiteral("→ cmdResponseFinished erhalten")); break;
    case glt::jtError:
        SchreibeEMALog(QStringLiteral("→ Error erhalten"));
        WerteResponseErrorAus(message.text);
        break;
    case glt::jtfcpState:
        SchreibeEMALog(QStringLiteral("→ fcpState erhalten"));
        WertefcpStateAus(message.text);
        break;
    case glt::jtdate: SchreibeEMALog(QStringLiteral("→ Datum / Uhrzeit erhalten")); break;
    case glt::jtfcpReset: SchreibeEMALog(QStringLiteral("→ Reset Event erhalten")); break;
    case glt::jtLedStates: SchreibeEMALog(QStringLiteral("→ LED State erhalten")); break;
    case glt::jtClearEvent: SchreibeEMALog(QStringLiteral("→ Clear Event erhalten")); break;
    case glt::jtBuzzerState: SchreibeEMALog(QStringLiteral("→ Buzzer State erhalten")); break;
    case glt::jtevent: SchreibeEMALog(QStringLiteral("→ Event erhalten")); break;
    case glt::jtUnknown:
        SchreibeEMALog(QStringLiteral("→ Unbekannter Typ ") + message.typeText + QLatin1Char(' ') + message.text);
        break;
    }
}

void TFrmDectomat_GLT_Read::WertefcpStateAus(const QString& text)
{
    // Any text but "true" counts as not ready. The link stays open in that case, so a later state
    // of "true" still starts the read.
    if (glt::GetFcpState(text) == QLatin1String("true")) {
        bConnectMitAnlage = true;
        SchreibeEMALog(QStringLiteral("→ mit Anlage verbunden"));
        LeseAnlageAus();
        return;
    }
    bConnectMitAnlage = false;
    SchreibeEMALog(QStringLiteral("→ ANLAGE IST NICHT BEREIT, Bitte Anlagenzustand prüfen ") + text);
    status(QStringLiteral("Anlage ist nicht bereit"));
}

void TFrmDectomat_GLT_Read::WerteResponseErrorAus(const QString& text)
{
    SchreibeEMALog(QStringLiteral("Error --> ") + text);
    if (!Dc3500Link::isConnectionTimeout(glt::GetErrorString(text)))
        return;
    SchreibeEMALog(QStringLiteral("Neustart nach Error"));
    status(QStringLiteral("Neustart nach Error"));
    // When the link is up again, SendSocketConnect repeats the state query, and the configuration
    // request follows from its answer.
    SendSocket->reconnectAfter(Dc3500Link::kReconnectDelayMs);
}

void TFrmDectomat_GLT_Read::ParseConfig(const QString& text)
{
    // Emptied first, so a second configuration, for instance after a reconnect, replaces the list
    // instead of doubling it. Log lines and rows of the result are taken over before the error
    // check, so those that come with an error are shown too.
    virtDetectors.ResetDaten();
    const GetConfigLib::ConfigResult result = GetConfigLib::ParseJsonConfigBaum(text);
    for (const QString& line : result.log)
        SchreibeEMALog(line);
    for (const DetectorRow& row : result.rows)
        virtDetectors.AddDetectors(row);
    if (!result.error.isEmpty()) {
        // The link stays open: the panel may still send a good answer.
        SchreibeEMALog(QStringLiteral("Fehler beim Lesen der Konfiguration: ") + result.error);
        status(result.error);
        return;
    }
    SchreibeEMALog(result.summary());
    CloseAnlage();
}

// --- registration, export, log, maintenance ---

bool TFrmDectomat_GLT_Read::uploadRunning() const { return m_registrierung.running(); }

void TFrmDectomat_GLT_Read::dxBarButton1Click()
{
    TFrmMelderToCloud* module = melderToCloud ? melderToCloud : Frmdc3500Glt_MelderToCloud;
    if (virtDetectors.count() == 0 || uploadRunning() || !module)
        return;
    QList<MelderUpload::Row> rows;
    // The rows are copied as texts, so edits in the table do not change a registration already
    // under way. Meldertyp goes out as read, while the CSV export passes it through GetMelderTyp.
    for (const DetectorRow& r : virtDetectors.rows())
        rows.append({QString::number(r.Zone), QString::number(r.Detector), r.Bezeichnung, r.Meldertyp, QString()});
    m_registrierung.start(*module, anlage, rows, uploadPauseMs, cxMemo1, dxBarButton1);
}

void TFrmDectomat_GLT_Read::dxBarButton2Click()
{
    m_exportPath.clear();
    glt::InitMelderTypenMap();
    QList<DetectorExportRow> rows;
    for (const DetectorRow& r : virtDetectors.rows())
        rows << DetectorExportRow{QString::number(r.Zone), QString::number(r.Detector), r.Bezeichnung,
                                  glt::GetMelderTyp(r.Meldertyp)};
    const QString name = detectorExportName(anlage.stVertragsNr, anlage.stAnlagenNr,
                                            FmCloudAPI ? FmCloudAPI->strTechnikerNr : QString());
    m_exportPath = exportDetectorList(this, name, rows, ExportCodePage::Ansi);
}

void TFrmDectomat_GLT_Read::dxBarButton3Click()
{
    // The memo is emptied at each connect, so lines from before the latest one are not in the
    // file.
    m_logPath = ReadExport::speichereMemo(this, QStringLiteral("GLTLog"), cxMemo1->toPlainText());
}

void TFrmDectomat_GLT_Read::cxButton2Click()
{
    SendSocket->close();
    if (!onWartungStarten) {
        SchreibeEMALog(QStringLiteral("Die dc3500 Wartung ist nicht verfügbar"));
        return;
    }
    // accept() waits for the callback to return, so this window remains open behind whatever the
    // callback shows.
    onWartungStarten(anlage);
    accept();
}
