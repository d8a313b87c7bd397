/*
 * Runs the window that fetches a CLSS configuration and hands it on. FormShow prepares the window
 * and takes the address prefix from the settings, cxButton1Click sends the request, and received
 * passes the answer to ParseJsonConfigBaum, which fills the shared model CLSSAnlage, the grid rows
 * and the log memo. Export and registration then work from the grid rows, while the maintenance
 * start passes on only the wizard's system data and relies on the model. m_call marks a running
 * request and m_readNumber tells its answer from those of earlier reads.
 */
#include "netpanels/clssread.h"

#include "cloud/cloudapi.h"
#include "netpanels/clsslib.h"
#include "netpanels/clsssetting.h"
#include "netpanels/readexport.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "workflow/detectorexport.h"
#include "workflow/readwindowparts.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

TFrmCLSS_ReadAusAnlage* FrmCLSS_ReadAusAnlage = nullptr;

using ClssLib::CLSSAnlage;

// --- grid ---

namespace {

// Given to the base table as its row trimmer. A text longer than its limit loses its tail and a
// shorter one is unchanged; the model entries keep their full texts, so grid and matrix can differ
// for long labels.
void cut(ClssPointRow& r)
{
    r.panelType.truncate(20);
    r.SG.truncate(10);
    r.DeviceAddress.truncate(20);
    r.nodeNumber.truncate(20);
    r.DeviceType.truncate(40);
    r.ZoneLabel.truncate(40);
    r.DeviceLabel.truncate(40);
    r.SerienNr.truncate(30);
}

}  // namespace

// The columns follow the order of this list. The heading "Devicetype int" belongs to the member
// nodeNumber, which ParseJsonConfigBaum fills with the device type code, not with the node number.
ClssPointTable::ClssPointTable(QObject* parent)
    : RowTable({{QStringLiteral("panelType"), field(&ClssPointRow::panelType)},
                {QStringLiteral("Selbstest"), field(&ClssPointRow::isSelbstest), {}, true},
                {QStringLiteral("SG"), field(&ClssPointRow::SG)},
                {QStringLiteral("DeviceAddress"), field(&ClssPointRow::DeviceAddress)},
                {QStringLiteral("Devicetype int"), field(&ClssPointRow::nodeNumber)},
                {QStringLiteral("DeviceType"), field(&ClssPointRow::DeviceType)},
                {QStringLiteral("Gruppentext"), field(&ClssPointRow::ZoneLabel)},
                {QStringLiteral("Meldertext"), field(&ClssPointRow::DeviceLabel)},
                {QStringLiteral("Gruppe"), field(&ClssPointRow::Gruppe)},
                {QStringLiteral("Melder"), field(&ClssPointRow::Melder)},
                {QStringLiteral("SerienNr"), field(&ClssPointRow::SerienNr)}},
               cut, parent)
{
}

// --- window ---

TFrmCLSS_ReadAusAnlage::TFrmCLSS_ReadAusAnlage(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Daten aus der Anlage lesen"));
    resize(1000, 700);
    // The frame receives the addresses of the three action pointers and of the callback that
    // builds the id row, so the members used by the connects below are set only after this call.
    const readwindow::Frame frame = readwindow::buildFrame(
        this,
        {{QStringLiteral("Melder in die Cloud laden"), &dxBarButton1},
         {QStringLiteral("csv Datei erstellen"), &dxBarButton2},
         {QStringLiteral("Log Datei speichern"), &dxBarButton3}},
        [this](QGroupBox* anlage, QHBoxLayout* row) {
            cxTextEdit2 = readwindow::labelledEdit(row, QStringLiteral("CLSS Anlagen ID"), anlage, 1);
            cxButton1 = readwindow::button(QStringLiteral("Auslesen"), anlage);
            row->addWidget(cxButton1);
            cxLabel1 = new QLabel(anlage);
            row->addWidget(cxLabel1);
        },
        QStringLiteral("Melder"), &virtMelder);
    cxMemo1 = frame.memo;
    cxGrid1 = frame.grid;
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxButton2 = frame.start;
    // Stays disabled until received() has seen a configuration parsed to its end.
    cxButton2->setEnabled(false);

    connect(cxButton1, &QPushButton::clicked, this, &TFrmCLSS_ReadAusAnlage::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TFrmCLSS_ReadAusAnlage::cxButton2Click);
    connect(dxBarButton1, &QAction::triggered, this, &TFrmCLSS_ReadAusAnlage::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmCLSS_ReadAusAnlage::dxBarButton2Click);
    connect(dxBarButton3, &QAction::triggered, this, &TFrmCLSS_ReadAusAnlage::dxBarButton3Click);
}

// A request still under way is aborted here; its callback also holds a guarded pointer, so it
// can't reach a destroyed window.
TFrmCLSS_ReadAusAnlage::~TFrmCLSS_ReadAusAnlage()
{
    if (m_call)
        m_call->abort();
}

// A window without its own settings object falls back to the global one. Both can be null, so
// callers have to test the result.
TFrmCLSS_Setting* TFrmCLSS_ReadAusAnlage::settings() const { return setting ? setting : FrmCLSS_Setting; }

void TFrmCLSS_ReadAusAnlage::Zeige(const TFmWartungsStartNeu::Anlagendaten& daten)
{
    Uebernehme(daten);
    // On false the warning has already been shown, and the window must not open.
    if (!FormShow())
        return;
    platform::execModal(*this);
    // Closing the window ends a read that is still running. Clearing the pointer makes
    // readRunning() false at once.
    if (m_call) {
        m_call->abort();
        m_call.clear();
    }
}

// Brings the window back to its starting state, so it can be shown repeatedly with one object. The
// grid and memo are emptied here, but the model CLSSAnlage keeps its content until the next parse.
bool TFrmCLSS_ReadAusAnlage::FormShow()
{
    if (m_call) {
        m_call->abort();
        m_call.clear();
    }
    // Makes the number held by an earlier request stale. If read 4 was under way, the number is
    // now 5 and a late answer to read 4 is dropped in the callback.
    ++m_readNumber;
    m_registrierung.cancel();
    cxMemo1->clear();
    virtMelder.ResetDaten();
    cxButton1->setEnabled(true);
    cxButton2->setEnabled(false);
    stApiLink.clear();
    TFrmCLSS_Setting* s = settings();
    if (s) {
        // A failure while checking the settings is only logged, because the test for an address
        // below decides whether the window can be used.
        try {
            s->CheckEintrag();
        } catch (const std::exception& e) {
            memo(QString::fromUtf8(e.what()));
        }
    }
    if (!s || !s->HatApiLink()) {
        cxLabel1->clear();
        platform::showMessage(platform::DialogKind::Warnung, QString::fromUtf8(kKeinApiLink), this);
        reject();
        return false;
    }
    // This is the prefix to which cxButton1Click appends the encoded id. No separator is put
    // between them, so the prefix must end exactly where the id begins.
    stApiLink = s->GetApiKey(0);
    cxLabel1->setText(stApiLink);
    cxTextEdit2->setText(FmCloudAPI ? FmCloudAPI->stCLSS_String : QString());
    return true;
}

void TFrmCLSS_ReadAusAnlage::keyPressEvent(QKeyEvent* event)
{
    // F3 is consumed here; other keys go on to QDialog, which among other things closes the window
    // on Escape.
    if (event->key() == Qt::Key_F3) {
        cxTextEdit2->setText(QString::fromLatin1(kTestAnlagenId));
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmCLSS_ReadAusAnlage::memo(const QString& line) { cxMemo1->appendPlainText(line); }

namespace {

// Gives the reason that received() puts behind the general error text, for example "HTTP Status
// 404" for a status error. It is called only for results that aren't ok, so None means a failure
// without a more exact kind. The return after the switch covers values outside the enumeration.
QString kindText(const platform::http::Result& result)
{
    using platform::http::ErrorKind;
    switch (result.kind) {
    case ErrorKind::None: return QStringLiteral("unerwartete Antwort");
    case ErrorKind::Tls: return QStringLiteral("TLS-Verbindung abgelehnt");
    case ErrorKind::HostNotFound: return QStringLiteral("Gateway nicht gefunden");
    case ErrorKind::Timeout: return QStringLiteral("Zeitüberschreitung");
    case ErrorKind::Network: return QStringLiteral("Netzwerkfehler");
    case ErrorKind::HttpStatus: return QStringLiteral("HTTP Status ") + QString::number(result.status);
    case ErrorKind::Refused: return QStringLiteral("Anfrage nicht gesendet");
    case ErrorKind::NotHttps: return QStringLiteral("keine https Adresse");
    case ErrorKind::File: return QStringLiteral("Dateifehler");
    case ErrorKind::Incomplete: return QStringLiteral("Antwort unvollständig");
    }
    return QStringLiteral("unbekannter Fehler");
}

}  // namespace

void TFrmCLSS_ReadAusAnlage::cxButton1Click()
{
    const QString id = cxTextEdit2->text().trimmed();
    if (id.isEmpty()) {
        platform::showMessage(platform::DialogKind::Warnung, QStringLiteral("Bitte geben sie eine CLSS Anlagen ID ein."),
                              this);
        return;
    }
    // One request at a time: m_call is set from the start of a read until received(), FormShow or
    // the closing of the window clears it.
    if (m_call)
        return;  // a read is running
    // The id is one path segment, whatever it holds.
    const QUrl url(stApiLink.trimmed() + QString::fromLatin1(QUrl::toPercentEncoding(id)), QUrl::StrictMode);
    // Percent-encoding has turned an id such as "a/b" into "a%2Fb", so it can't add a path level.
    // Strict mode makes a malformed prefix give an invalid URL instead of a silently corrected
    // one.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // The token is sent to https addresses only.
        fehler(QStringLiteral("keine gültige https Adresse"));
        return;
    }
    // The token is fetched at each click and put into the header only after the https test has
    // passed.
    const platform::http::Headers headers{
        {"Authorization", "Bearer " + TFrmCLSS_Setting::token().toUtf8()},
        {"Accept", "application/json"}};
    cxMemo1->clear();  // the memo shows the system being read
    memo(QStringLiteral("Warte auf Daten"));
    cxButton1->setEnabled(false);
    // The callback keeps this number by value and compares it with m_readNumber when the answer
    // arrives.
    const quint64 number = ++m_readNumber;
    QPointer<TFrmCLSS_ReadAusAnlage> self(this);
    m_call = platform::http::getAsync(
        url,
        [self, number](const platform::http::Result& result) {
            // The order matters: the pointer is tested first, as m_readNumber can't be read from a
            // window that is gone. An answer to an older read is ignored, so it can't overwrite a
            // newer state.
            if (!self || self->m_readNumber != number)
                return;
            self->received(result.ok, result.ok ? QString() : kindText(result), result.body);
        },
        headers);
}

void TFrmCLSS_ReadAusAnlage::fehler(const QString& reason)
{
    // Logged before the dialog appears, so the reason remains in the memo that can be saved as a
    // log.
    memo(QStringLiteral("Fehler beim Abrufen der Daten: ") + reason);
    platform::showMessage(platform::DialogKind::Fehler, QStringLiteral("Fehler beim Abrufen der Daten: ") + reason,
                          this);
}

void TFrmCLSS_ReadAusAnlage::received(bool ok, const QString& reason, const QByteArray& body)
{
    // The request counts as finished before its result is examined, so after a failure or an
    // invalid body the user can press the read button again.
    m_call.clear();
    cxButton1->setEnabled(true);
    if (!ok) {
        fehler(reason);
        return;
    }
    QString error;
    if (!ParseJsonConfigBaum(body, &error)) {
        fehler(error);
        return;
    }
    memo(QStringLiteral("Verbindung GETRENNT  "));
    cxButton2->setEnabled(true);
}

namespace {

// A text member; empty when missing or of another type.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? ClssLib::CheckString(v.toString()) : QString();
}

// A whole-number member; -1 when missing or of another type.
int number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return -1;
    // Converting to int and back reveals a fraction: 12.0 stays 12, while 12.5 becomes 12, differs
    // and gives -1. A number written as a JSON string was already rejected above.
    const double d = v.toDouble();
    return d == double(int(d)) ? int(d) : -1;
}

// No member is mandatory: whatever is missing or of the wrong type becomes -1 or an empty text, so
// a point never makes the parse fail. Even an array element that is no object yields a point, made
// of these defaults.
ClssLib::TRecPoint punkt(const QJsonObject& o)
{
    ClssLib::TRecPoint p;
    p.stBuildingName = text(o, "buildingName");
    p.itBuildingId = number(o, "buildingId");
    p.itNodeNumber = number(o, "nodeNumber");
    p.itLoopNumber = number(o, "loopNumber");
    p.itDeviceNumber = number(o, "deviceNumber");
    p.stDeviceLabel = text(o, "deviceLabel");
    p.stdeviceType = text(o, "deviceType");
    p.stPanelType = text(o, "panelType");
    p.sttxtAddress = text(o, "textAddress");
    p.itDeviceTypeCode = number(o, "deviceTypeCode");
    p.itChannelNumber = number(o, "channelNumber");
    p.itPointId = number(o, "pointId");
    p.itPanelId = number(o, "panelId");
    p.itZoneAddress = number(o, "zoneAddress");
    p.itPointZoneAddress = number(o, "pointZoneAddress");
    p.itPointType = number(o, "pointType");
    p.stZoneLabel = text(o, "zoneLabel");
    p.stDeviceSubType = text(o, "deviceSubType");
    p.stEquipmentDeviceType = text(o, "equipmentDeviceType");
    p.stSerialNumber = text(o, "serialNumber");
    return p;
}

// isKind is the QJsonValue test to apply, such as isString or isArray. A missing key gives an
// undefined value, which fails those tests just like a wrong type does. The error text is written
// only on failure.
bool required(const QJsonObject& o, const char* key, bool (QJsonValue::*isKind)() const, QString* error)
{
    if ((o.value(QLatin1String(key)).*isKind)())
        return true;
    *error = QStringLiteral("Schlüssel \"") + QLatin1String(key) + QStringLiteral("\" fehlt oder ist ungültig");
    return false;
}

}  // namespace

// Walks buildings, then the nodes and points of each, and adds entries as it goes. There is no
// rollback: if the second building lacks "points", the first building, the second one's name and
// its nodes are already in the model when false is returned.
bool TFrmCLSS_ReadAusAnlage::ParseJsonConfigBaum(const QByteArray& body, QString* error)
{
    // Each read starts from an empty model, so nothing of another system stays.
    CLSSAnlage.clear();
    virtMelder.ResetDaten();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // Malformed JSON gives a null document and fails here as well, as does a valid document whose
    // top level is an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("die Antwort ist kein JSON Objekt");
        return false;
    }
    const QJsonObject root = doc.object();
    // The three checks stop at the first failure, so the error names the first missing key in this
    // order. An empty "buildings" array passes and gives a successful read without points.
    if (!required(root, "ownershipCode", &QJsonValue::isString, error)
        || !required(root, "systemGuid", &QJsonValue::isString, error)
        || !required(root, "buildings", &QJsonValue::isArray, error))
        return false;
    CLSSAnlage.ownershipCode = root.value(QLatin1String("ownershipCode")).toString();
    CLSSAnlage.systemGuid = root.value(QLatin1String("systemGuid")).toString();
    for (const QJsonValue& b : root.value(QLatin1String("buildings")).toArray()) {
        const QJsonObject building = b.toObject();
        const int buildingId = number(building, "buildingId");
        CLSSAnlage.NewBuiddingEntry(buildingId, text(building, "name"));
        // An array element that is no object acts as an empty building and is stopped here, after
        // its entry with id -1 was added.
        if (!required(building, "nodes", &QJsonValue::isArray, error))
            return false;
        for (const QJsonValue& n : building.value(QLatin1String("nodes")).toArray()) {
            const QJsonObject node = n.toObject();
            CLSSAnlage.NewNodesEntry(buildingId, number(node, "id"), text(node, "panelType"),
                                     text(node, "nodeAddress"));
        }
        if (!required(building, "points", &QJsonValue::isArray, error))
            return false;
        for (const QJsonValue& pv : building.value(QLatin1String("points")).toArray()) {
            const ClssLib::TRecPoint p = punkt(pv.toObject());
            CLSSAnlage.recPoint = p;
            // Takes a copy of the entry, so it remains usable whatever happens to the matrix list
            // afterwards.
            const ClssLib::TRecAnlagenMatrix m = CLSSAnlage.NewPointEntry(p);

            ClssPointRow row;
            row.panelType = p.stPanelType;
            row.DeviceAddress = p.sttxtAddress;
            row.DeviceType = p.stdeviceType;
            row.nodeNumber = QString::number(p.itDeviceTypeCode);
            row.Gruppe = p.itZoneAddress;
            row.Melder = p.itPointZoneAddress;
            row.SerienNr = p.stSerialNumber;
            row.isSelbstest = m.itSelbstTextJN;
            // Control groups show the zone label in both text columns and detector 0, while the
            // matrix entry and the memo keep the received number. With zone address 5, point zone
            // address 3 and type code 1 the grid shows 5 and 0, the memo "Meldernum  3".
            if (m.bSteuerGruppe) {
                row.SG = QStringLiteral("JA");
                row.DeviceLabel = p.stZoneLabel;
                row.ZoneLabel = p.stZoneLabel;
                row.Melder = 0;
            } else {
                row.SG = QStringLiteral("NEIN");
                // ZoneLabel stays empty for ordinary detectors, so their group text column shows
                // nothing.
                row.DeviceLabel = p.stDeviceLabel;
            }
            // The same fallback as in matrixEintrag, so that row and matrix entry take the same
            // label before the row is cut.
            if (row.DeviceLabel.isEmpty())
                row.DeviceLabel = p.stDeviceLabel.isEmpty() ? p.stZoneLabel : p.stDeviceLabel;

            memo(QString());
            memo(QStringLiteral("Anlagentyp ") + m.stAnlagenTyp);
            memo(QStringLiteral("DeviceAdr  ") + m.stDeviceAdresse);
            memo(QStringLiteral("Nodenummer ") + QString::number(m.itNodesNumber));
            memo(QStringLiteral("Devicebez  ") + m.stDeviceBez);
            memo(QStringLiteral("Devicetyp  ") + QString::number(m.itDeviceTyp));
            memo(QStringLiteral("Seriennr   ") + m.stSerienNr);
            memo(QStringLiteral("MText      ") + m.stMelderText);
            memo(QStringLiteral("GrpText    ") + m.stGruppenText);
            memo(QStringLiteral("Meldernum  ") + QString::number(m.itMelderNr));
            memo(QStringLiteral("Gruppenum  ") + QString::number(m.itGruppeNr));
            memo(QStringLiteral("Selbsttext ") + QString::number(m.itSelbstTextJN));
            memo(m.bSteuerGruppe ? QStringLiteral("Steuergruppe JA ") : QStringLiteral("Steuergruppe NEIN "));
            // Added last, after the memo lines, which take their texts from the uncut matrix
            // entry.
            virtMelder.Add(row);
        }
    }
    return true;
}

// --- registration, export, log, maintenance ---

bool TFrmCLSS_ReadAusAnlage::uploadRunning() const { return m_registrierung.running(); }

// Does nothing without rows, during a running upload or without a registration module. The grid
// rows are the source, so labels go out in their cut form.
void TFrmCLSS_ReadAusAnlage::dxBarButton1Click()
{
    TFrmMelderToCloud* module = melderToCloud ? melderToCloud : FrmCLSS_MelderToCloud;
    if (virtMelder.count() == 0 || uploadRunning() || !module)
        return;
    QList<MelderUpload::Row> rows;
    for (const ClssPointRow& r : virtMelder.rows()) {
        const bool sg = r.SG == QLatin1String("JA");
        // A control group in zone 5 is sent as group "SG5" and detector "00"; a detector 7 in zone
        // 5 as "5" and "7".
        rows.append({sg ? QStringLiteral("SG") + QString::number(r.Gruppe) : QString::number(r.Gruppe),
                     sg ? QStringLiteral("00") : QString::number(r.Melder), r.DeviceLabel, r.DeviceType,
                     QString::number(r.isSelbstest)});
    }
    m_registrierung.start(*module, anlage, rows, uploadPauseMs, cxMemo1, dxBarButton1);
}

void TFrmCLSS_ReadAusAnlage::dxBarButton2Click()
{
    m_exportPath.clear();
    QList<DetectorExportRow> rows;
    for (const ClssPointRow& r : virtMelder.rows()) {
        // A label of blanks only counts as missing. Otherwise it is exported as it stands, with
        // its outer blanks.
        const QString label = r.DeviceLabel.trimmed().isEmpty() ? QStringLiteral("nicht vorhanden") : r.DeviceLabel;
        // Here a control group has no "SG" prefix: zone 5 is written as group 5 and detector 0,
        // unlike in the cloud registration.
        rows << DetectorExportRow{QString::number(r.Gruppe), QString::number(r.Melder), label, r.DeviceType};
    }
    // Without the cloud module the technician number in the name is simply empty, and the export
    // still runs.
    const QString name = detectorExportName(anlage.stVertragsNr, anlage.stAnlagenNr,
                                            FmCloudAPI ? FmCloudAPI->strTechnikerNr : QString());
    m_exportPath = exportDetectorList(this, name, rows, ExportCodePage::Ansi);
}

void TFrmCLSS_ReadAusAnlage::dxBarButton3Click()
{
    m_logPath = ReadExport::speichereMemo(this, QStringLiteral("CLSSLog"), cxMemo1->toPlainText());
}

void TFrmCLSS_ReadAusAnlage::cxButton2Click()
{
    if (m_call) {
        m_call->abort();
        m_call.clear();
    }
    // Without a handler the window stays open and only the memo tells why; a running read has been
    // aborted by then all the same.
    if (!onWartungStarten) {
        memo(QStringLiteral("Die CLSS Wartung ist nicht verfügbar"));
        return;
    }
    // The handler runs while this window is still open, and the dialog is accepted only when it
    // returns. It gets just the system data and finds the configuration in CLSSAnlage.
    onWartungStarten(anlage);
    accept();
}
