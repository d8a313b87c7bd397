#include "netpanels/dc3500wartung.h"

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
#include "workflow/firebaselog.h"
#include "workflow/gltlog.h"
#include "workflow/statushints.h"
#include "workflow/jsonlog.h"
#include "workflow/recordmodel.h"
#include "workflow/report.h"
#include "workflow/rohdaten.h"
#include "workflow/sendewarten.h"
#include "workflow/transfer.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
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

TFrmWartung_dc3500GLT* FrmWartung_dc3500GLT = nullptr;

namespace {

using namespace glt;

const QString kMelderAusgeloest = QStringLiteral("Melder ausgelöst : ");
const QString kFeuer = QStringLiteral("Feuer");

QString textListe(const QStringList& elements)
{
    QString text;
    for (const QString& element : elements)
        text += element + QStringLiteral(", ");
    return text;
}

QString wahr(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// What a value's type and its event head are logged as.
QString typText(TJsonType type)
{
    switch (type) {
    case jtPing: return QStringLiteral("→ Ping empfangen");
    case jtConfig: return QStringLiteral("→ Config erhalten");
    case jtFinish: return QStringLiteral("→ cmdResponseFinished erhalten");
    case jtError: return QStringLiteral("→ Error erhalten");
    case jtfcpState: return QStringLiteral("→ fcpState erhalten");
    case jtdate: return QStringLiteral("→ Datum / Uhrzeit erhalten");
    case jtfcpReset: return QStringLiteral("→ Reset Event erhalten");
    case jtLedStates: return QStringLiteral("→ LED State erhalten");
    case jtClearEvent: return QStringLiteral("→ Clear Event erhalten");
    case jtBuzzerState: return QStringLiteral("→ Buzzer State erhalten");
    case jtevent: return QStringLiteral("→ Event erhalten");
    case jtUnknown: break;
    }
    return {};
}

QString headText(TEventType head)
{
    switch (head) {
    case EH_NONE: return QStringLiteral("→ None Event erhalten");
    case EH_ALARM: return QStringLiteral("→ Alarm Event erhalten");
    case EH_FAULT: return QStringLiteral("→ Störung Event erhalten");
    case EH_INFO: return QStringLiteral("→ Info Event erhalten");
    case EH_SWITCH_OFF: return QStringLiteral("→ Abschaltung Event erhalten");
    case EH_SWITCH_ON_ALARM: return QStringLiteral("→ Einschaltung der Verzögerung Event erhalten");
    case EH_ACTIVATION: return QStringLiteral("→ Auslösung Event erhalten");
    case EH_REVISION: return QStringLiteral("→ Revision Event erhalten");
    case EH_ALARM_IN_REVISION: return QStringLiteral("→ Alarme in Revision Event erhalten");
    case EH_FAULT_IN_REVISION: return QStringLiteral("→ Störung in Revision Event erhalten");
    case EH_INFO_IN_REVISION: return QStringLiteral("→ Revision: Info Event erhalten");
    case EH_FIRST_ALARM: return QStringLiteral("→ Erstalarm Event erhalten");
    case EH_SYSTEM_FAULT: return QStringLiteral("→ Systemstörung Event erhalten");
    case EH_EMCY: return QStringLiteral("→ Notfallevent Event erhalten");
    case EH_NOEVENT: break;
    }
    return {};
}

// The event record, one line per field, for the GLT log.
QStringList recordLines(const TRecEventData& e)
{
    return {
        QStringLiteral("ClearOnReset : ") + wahr(e.ClearOnReset),
        QStringLiteral("EventNo : ") + QString::number(e.EventNo),
        QStringLiteral("EventDetailText : ") + e.EventDetailText,
        QStringLiteral("PseType : ") + listText(e.PseType),
        QStringLiteral("TriggerPseAddr : ") + listText(e.TriggerPseAddr),
        QStringLiteral("Signaller : ") + wahr(e.Signaller),
        QStringLiteral("Firecontrol : ") + wahr(e.Firecontrol),
        QStringLiteral("EventHead : ") + QString::number(e.EventHead),
        QStringLiteral("SupplementDescText : ") + textListe(e.SupplementDescText),
        QStringLiteral("Version : ") + QString::number(e.Version),
        QStringLiteral("DateText : ") + e.DateText,
        pseAddrText(e.PseAddr),
        QStringLiteral("PackageNumber : ") + QString::number(e.PackageNumber),
        QStringLiteral("PseTypeText : ") + e.PseTypeText,
        QStringLiteral("TriggerPseType : ") + QString::number(e.TriggerPseType),
        QStringLiteral("EventType : ") + e.EventType,
        QStringLiteral("EventDetail : ") + QString::number(e.EventDetail),
        QStringLiteral("Value : ") + QString::number(e.Value),
        QStringLiteral("DateArray : ") + listText(e.DateArray),
        QStringLiteral("CustomText : ") + textListe(e.CustomText),
        QStringLiteral("TriggerPseText : ") + e.TriggerPseText,
        QStringLiteral("EventHeadText : ") + e.EventHeadText,
        QString(),
    };
}

void gltLog(const QString& line)
{
    if (FrmGLT_Log)
        FrmGLT_Log->AddEntry(line);
}

bool ftpKonfiguriert()
{
    try {
        QSqlQuery select =
            db::prepared(QStringLiteral("Select ftpServer from Anlagen_BMA_Setting order by SatzID limit 1"));
        db::run(select);
        return select.next() && !db::readText(select.value(0)).trimmed().isEmpty();
    } catch (const platform::Error& e) {
        gltLog(QStringLiteral("FTP-Zugang nicht lesbar: ") + e.message());
        return false;
    }
}

}  // namespace

TFrmWartung_dc3500GLT::TFrmWartung_dc3500GLT(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wartung Detectomat dc3500"));
    resize(1100, 650);

    SendSocket = new Dc3500Link(this);
    connect(SendSocket, &Dc3500Link::connected, this, &TFrmWartung_dc3500GLT::SendSocketConnect);
    connect(SendSocket, &Dc3500Link::disconnected, this, &TFrmWartung_dc3500GLT::SendSocketDisconnect);
    connect(SendSocket, &Dc3500Link::messageReceived, this, &TFrmWartung_dc3500GLT::PruefeDatenAufBlocks);
    connect(SendSocket, &Dc3500Link::logLine, this, &TFrmWartung_dc3500GLT::SchreibeEMALog);
    connect(SendSocket, &Dc3500Link::statusText, this, [this](const QString& text) { m_status->setText(text); });
    connect(SendSocket, &Dc3500Link::socketError, this, [this] { zeigeStartBereit(); });

    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dxBarButton1 = toolBar->addAction(QStringLiteral("Wartung starten"));
    dxBarButton4 = toolBar->addAction(QStringLiteral("Wartung beenden"));
    dxBarButton13 = toolBar->addAction(QStringLiteral("Drucken /Export"));
    auto* logs = new QMenu(this);
    dxBarButton14 = logs->addAction(QStringLiteral("BMA Log"));
    dxBarButton15 = logs->addAction(QStringLiteral("Cloud Log"));
    dxBarButton16 = logs->addAction(QStringLiteral("Firebase Log"));
    dxBarButton17 = logs->addAction(QStringLiteral("Rohdaten log"));
    dxBarSubItem1 = new QToolButton(toolBar);
    dxBarSubItem1->setText(QStringLiteral("LOG"));
    dxBarSubItem1->setMenu(logs);
    dxBarSubItem1->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(dxBarSubItem1);
    connect(dxBarButton1, &QAction::triggered, this, &TFrmWartung_dc3500GLT::dxBarButton1Click);
    connect(dxBarButton4, &QAction::triggered, this, &TFrmWartung_dc3500GLT::dxBarButton4Click);
    connect(dxBarButton13, &QAction::triggered, this, &TFrmWartung_dc3500GLT::dxBarButton13Click);
    const auto zeigeLog = [this](QAction* action, auto fenster) {
        connect(action, &QAction::triggered, this, [fenster] {
            if (QDialog* log = fenster())
                platform::execModal(*log);
        });
    };
    zeigeLog(dxBarButton14, [] { return static_cast<QDialog*>(FmBMA_Log); });
    zeigeLog(dxBarButton15, [] { return static_cast<QDialog*>(FmJson_Log); });
    zeigeLog(dxBarButton16, [] { return static_cast<QDialog*>(FrmFirebaseLog); });
    zeigeLog(dxBarButton17, [] { return static_cast<QDialog*>(FmRohdaten); });

    m_details = new RecordTableModel(
        RecordTableModel::melderSpalten()
            << RecordTableModel::Column{QStringLiteral("Zusatz"), QStringLiteral("Zusatz")}
            << RecordTableModel::Column{QStringLiteral("TageDiff"), QStringLiteral("TageDiff")}
            << RecordTableModel::Column{QStringLiteral("MinDiff"), QStringLiteral("MinDiff")},
        this);
    cxGrid1 = m_details->createGrid(this);
    cxGrid1->setAccessibleName(QStringLiteral("Ausgelöste Melder"));

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    cxMemo1->setMaximumBlockCount(5000);
    cxMemo1->setMinimumWidth(320);
    cxMemo1->hide();

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    for (QLabel*& label : m_panels) {
        label = new QLabel(statusBar);
        label->setTextFormat(Qt::PlainText);
        statusBar->addWidget(label, 1);
    }
    m_status = new QLabel(statusBar);
    m_status->setTextFormat(Qt::PlainText);
    statusBar->addWidget(m_status, 2);
    m_speicherHinweis = statushints::add(statusBar, true);
    m_cloudHinweis = statushints::add(statusBar, true);

    auto* mitte = new QHBoxLayout;
    mitte->addWidget(cxGrid1, 3);
    mitte->addWidget(cxMemo1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addLayout(mitte, 1);
    layout->addWidget(statusBar);

    m_speicherTimer = new QTimer(this);
    m_speicherTimer->setInterval(kSpeicherWiederholungMs);
    connect(m_speicherTimer, &QTimer::timeout, this, &TFrmWartung_dc3500GLT::speichereWartende);

    record.clock = [this] { return now(); };
    if (FmCloudAPI)
        connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &TFrmWartung_dc3500GLT::zeigeHinweise);
}

TFrmWartung_dc3500GLT::~TFrmWartung_dc3500GLT()
{
    if (FrmWartung_dc3500GLT == this)
        FrmWartung_dc3500GLT = nullptr;
}

QDateTime TFrmWartung_dc3500GLT::now() const
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

void TFrmWartung_dc3500GLT::SchreibeEMALog(const QString& text)
{
    cxMemo1->appendPlainText(text);
    gltLog(text);
    if (FmRohdaten)
        FmRohdaten->SchreibeRohdatenTrace(text);
}

// --- the maintenance ---

void TFrmWartung_dc3500GLT::NeueWartung(const QString& sVertragsNr, const QString& sAnlagenNr,
                                        const QString& sProjekt, const QString& sHersteller,
                                        const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                                        int iDruckerTyp)
{
    ++m_run;
    SendSocket->close();
    cxMemo1->hide();
    m_gespeicherteEvents.clear();
    m_speicherFehler = false;
    m_speicherFehlerGesagt = false;
    m_status->clear();
    m_projekt = sProjekt;
    m_vertragsNr = sVertragsNr;
    m_anlagenNr = sAnlagenNr;

    if (FmBMA_Log) {
        FmBMA_Log->appendLine(QStringLiteral(" Detectomat dc3500 GLT bereit"));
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
    neu.artDerAnlage = MaintenanceRecord::kDc3500;
    neu.beginGesendet = 1;  // no start message for this kind
    neu.beginWartung = now();
    try {
        sSatzDSN = record.create(neu);
        strTmpWartungsDSN = sSatzDSN;
        ladeDetails();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Wartung kann nicht angelegt werden: ") + e.message(), this);
        return;
    }
    m_panels[1]->setText(QStringLiteral("Vertrags Nr. ") + sVertragsNr.trimmed());
    m_panels[2]->setText(QStringLiteral("Anlagen Nr. ") + sAnlagenNr.trimmed());
    if (FmSystemLib)
        FmSystemLib->itArtDerWartung = 3;

    dxBarButton4->setEnabled(false);
    dxBarButton1Click();
    schreibeZaehler();
    zeigeHinweise();
    platform::execModal(*this);
}

void TFrmWartung_dc3500GLT::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    bFtpJN = ftpKonfiguriert();
}

void TFrmWartung_dc3500GLT::dxBarButton1Click()
{
    dxBarButton4->setEnabled(true);
    dxBarButton1->setEnabled(false);
    if (FmCloudAPI)
        FmCloudAPI->SetzeParameter();
    if (FmSystemLib)
        FmSystemLib->bMelderSenden = true;
    SendSocket->close();
    SendSocket->connectTo(stIP_Adresse, stGLT_Port.toUShort());
}

void TFrmWartung_dc3500GLT::dxBarButton4Click()
{
    dxBarButton1->setEnabled(false);
    dxBarButton4->setEnabled(false);
    // Nothing the panel sends from now on belongs to this maintenance.
    SendSocket->close();
    try {
        SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                                 [this](const QString& line) { SchreibeEMALog(line); });
        const int upload = FmSystemLib ? FmSystemLib->iDatenUpload : 0;
        if (upload == 1)
            LadeDateiFtp(wartungsZeile(record.read(sSatzDSN), bFtpJN));
        else if (upload == 2)
            LadeDateiCloud(wartungsZeile(record.read(sSatzDSN), bFtpJN));
        speichereWartende();
        record.storeEnd(sSatzDSN);
        // Events still waiting for the database belong to it: not complete yet.
        if (m_wartend.isEmpty())
            record.updateCloudStatus(sSatzDSN);
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Das Ende der Wartung ist NICHT gespeichert: ") + e.message(), this);
    }
    accept();
}

void TFrmWartung_dc3500GLT::dxBarButton13Click()
{
    try {
        const ReportTemplate report =
            ReportTemplate::load(QDir(platform::baseFolder()).filePath(QStringLiteral("Melder_Ausgeloest.fr3")));
        QList<ReportRow> rows;
        for (const QSqlRecord& r : m_details->records()) {
            ReportRow row;
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), r.value(i));
            rows << row;
        }
        report.showPreview({{QStringLiteral("Anlagenbez"), QLatin1Char('"') + m_projekt + QLatin1Char('"')}}, rows,
                           this);
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFrmWartung_dc3500GLT::sendeBefehl(const QByteArray& json)
{
    SchreibeEMALog(QString::fromLatin1(json));
    SendSocket->sendCommand(json);
}

void TFrmWartung_dc3500GLT::dxBarButton10Click() { sendeBefehl(GenerateSoundersOff(kSoundersId, kSoundersId)); }

void TFrmWartung_dc3500GLT::dxBarButton11Click()
{
    sendeBefehl(GenerateSystemMaintenanceOn(kMaintenanceId, kMaintenanceId));
}

void TFrmWartung_dc3500GLT::dxBarButton12Click()
{
    sendeBefehl(GenerateSystemMaintenanceOff(kMaintenanceId, kMaintenanceId));
}

void TFrmWartung_dc3500GLT::done(int result)
{
    beende();
    QDialog::done(result);
}

void TFrmWartung_dc3500GLT::beende()
{
    // Late acknowledgements still confirm their rows, but touch no grid.
    ++m_run;
    SendSocket->close();
}

// --- the link ---

void TFrmWartung_dc3500GLT::SendSocketConnect()
{
    cxMemo1->clear();
    m_status->clear();
    SchreibeEMALog(QStringLiteral("Verbunden, prüfe Dectomat dc 3500+ Anlagen Zustand"));
    CheckAnlage();
}

void TFrmWartung_dc3500GLT::SendSocketDisconnect()
{
    SchreibeEMALog(QStringLiteral("Verbindung zur Dectomat dc 3500+ getrennt"));
    zeigeStartBereit();
}

void TFrmWartung_dc3500GLT::zeigeStartBereit()
{
    const quint64 run = m_run;
    // After the slot: a reconnect on its timer keeps the command off.
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_run && isVisible() && SendSocket->state() == QAbstractSocket::UnconnectedState
            && !SendSocket->reconnectPending())
            dxBarButton1->setEnabled(true);
    });
}

void TFrmWartung_dc3500GLT::CheckAnlage() { sendeBefehl(GenerateFcpState(kFcpStateId, kFcpStateId)); }

void TFrmWartung_dc3500GLT::PruefeDatenAufBlocks(const PanelMessage& message)
{
    // A bad value has its line from the link already.
    if (!message.error.isEmpty())
        return;
    SchreibeEMALog(FixEncoding(message.text));
    try {
        nachTyp(message);
        nachEventHead(message);
    } catch (const FormatError& e) {
        const QString line = QStringLiteral("dc3500: ungültiger Wert (%1)").arg(e.text());
        SchreibeEMALog(line);
        m_status->setText(line);
    }
}

void TFrmWartung_dc3500GLT::nachTyp(const PanelMessage& m)
{
    if (m.type == jtUnknown) {
        SchreibeEMALog(QStringLiteral("→ Unbekannter Typ ") + m.typeText + QLatin1Char(' ') + FixEncoding(m.text));
        return;
    }
    SchreibeEMALog(typText(m.type));  // a ping's pong has gone out from the link
    switch (m.type) {
    case jtFinish:
        SchreibeEMALog(QStringLiteral("ResponseFinished --> Text ") + FixEncoding(GetSuccessText(m.text))
                       + QStringLiteral(", ") + wahr(GetSuccessWert(m.text)));
        break;
    case jtError:
        SchreibeEMALog(QStringLiteral("Error --> ") + FixEncoding(m.text));
        if (Dc3500Link::isConnectionTimeout(GetErrorString(m.text))) {
            SchreibeEMALog(QStringLiteral("Neustart nach Error"));
            SendSocket->reconnectAfter(reconnectDelayMs);
        }
        break;
    case jtfcpState:
        if (GetFcpState(m.text) == QLatin1String("true"))
            SchreibeEMALog(QStringLiteral("→ mit Anlage verbunden"));
        else
            SchreibeEMALog(QStringLiteral("→ ANLAGE IST NICHT BEREIT, Bitte Anlagenzustand prüfen ")
                           + FixEncoding(m.text));
        break;
    default: break;
    }
}

void TFrmWartung_dc3500GLT::nachEventHead(const PanelMessage& m)
{
    if (m.head == EH_NOEVENT)
        return;
    SchreibeEMALog(headText(m.head));
    if (m.head != EH_ALARM && m.head != EH_ALARM_IN_REVISION)
        return;
    SchreibeEMALog(FixEncoding(m.text));
    WerteEventAus(m.text);
}

void TFrmWartung_dc3500GLT::WerteEventAus(const QString& text)
{
    const TRecEventData e = ParseEventData(text);
    for (const QString& line : recordLines(e))
        gltLog(line);

    const QString adresse = pseAddrText(e.PseAddr);
    if (!IstBusGrpMelderDa(adresse) || e.Value == 0)
        return;
    const QString melder = QString::number(GetMelderNrFromPseAddr(adresse));
    const QString gruppe = QString::number(GetGruppeFromPseAddr(adresse));
    QString melderText;
    for (const QString& custom : e.CustomText)
        melderText += custom + QLatin1Char(' ');

    // A panel re-reports its open events after a reconnect: the same number
    // and date are the same alarm. Without a number nothing tells them apart.
    const QString schluessel = QString::number(e.EventNo) + QLatin1Char('|') + listText(e.DateArray);
    if (e.EventNo != -1 && m_gespeicherteEvents.contains(schluessel)) {
        SchreibeEMALog(QStringLiteral("Ereignis %1 ist in dieser Wartung schon gespeichert").arg(e.EventNo));
        return;
    }

    QDateTime zeit;
    if (const std::optional<QDateTime> panelZeit = eventDateTime(e.DateArray)) {
        zeit = *panelZeit;
    } else {
        zeit = now();
        SchreibeEMALog(QStringLiteral("Ereignis %1 ohne gültiges Datum (%2), Empfangszeit verwendet")
                           .arg(e.EventNo)
                           .arg(listText(e.DateArray)));
    }
    const QString datum = zeit.toString(QStringLiteral("dd.MM.yyyy"));
    const QString uhrzeit = zeit.toString(QStringLiteral("HH:mm:ss"));

    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    Meldung meldung{sSatzDSN,
                    {datum, uhrzeit, kFeuer, melder, gruppe, melderText, mid},
                    e.EventNo != -1 ? schluessel : QString(),
                    QStringLiteral("Gruppe %1 Melder %2 %3, Mi. ID %4").arg(gruppe, melder, melderText.trimmed()).arg(mid),
                    m_run};
    if (!meldung.schluessel.isEmpty())
        m_gespeicherteEvents.insert(meldung.schluessel);
    // Behind the ones that wait, in the order they came.
    if (!m_wartend.isEmpty()) {
        stelleZurueck(std::move(meldung));
        return;
    }
    const Ausgang ausgang = speichere(meldung);
    if (ausgang == Ausgang::Warten)
        stelleZurueck(std::move(meldung));
    else if (ausgang == Ausgang::Verloren)
        m_gespeicherteEvents.remove(meldung.schluessel);
}

TFrmWartung_dc3500GLT::Ausgang TFrmWartung_dc3500GLT::speichere(const Meldung& m)
{
    QString rowDSN;
    try {
        const QSqlRecord row = record.storeEvent(m.wartungDSN, m.event);
        rowDSN = db::readText(row.value(QStringLiteral("DSN")));
        if (m.wartungDSN == sSatzDSN) {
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
    if (m_speicherFehler) {
        m_speicherFehler = false;
        m_speicherFehlerGesagt = false;
        SchreibeEMALog(QStringLiteral("Meldungen werden wieder gespeichert."));
    }
    schreibeZaehler();
    zeigeHinweise();
    // An event stored after its window was left goes with the history's re-send.
    if (m.run == m_run)
        sende(m.event, rowDSN);
    return Ausgang::Gespeichert;
}

void TFrmWartung_dc3500GLT::sende(const MaintenanceRecord::Event& event, const QString& rowDSN)
{
    if (!FmCloudAPI)
        return;
    QPointer<TFrmWartung_dc3500GLT> self(this);
    const quint64 run = m_run;
    const int mid = event.mid;
    FmCloudAPI->MelderSenden(event.datum, event.uhrzeit, TFmSystemLib::OEM2Ansi(event.ereignis.toLatin1()),
                             event.melder, event.gruppe, event.text, mid,
                             [rowDSN, mid, self, run] { SchreibeJsonSatz(rowDSN, mid, self, run); });

    PushEvent push;
    push.sDatum = event.datum;
    push.sUhrzeit = event.uhrzeit;
    push.sMeldArt = event.ereignis;
    push.sMeldGrp = event.gruppe;
    push.sMeldNr = event.melder;
    push.sMeldText = event.text;
    push.sVertragsNr = m_vertragsNr;
    push.sAnlagenNr = m_anlagenNr;
    push.sObjekt = QStringLiteral("na");
    push.iAnlagenArt = 0;
    ReportStep::queuePush(std::move(push), mid);
}

void TFrmWartung_dc3500GLT::stelleZurueck(Meldung meldung)
{
    if (FmBMA_Log)
        FmBMA_Log->appendGesichert(now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   + QStringLiteral(" wartet auf das Speichern: ") + meldung.beschreibung
                                   + QStringLiteral(" (") + m_wartenGrund + QLatin1Char(')'));
    m_wartend.append(std::move(meldung));
    m_speicherTimer->start();
    zeigeHinweise();
    if (m_wartenGesagt)
        return;
    m_wartenGesagt = true;
    const QString text = QStringLiteral("Die Meldungen der Melder können zurzeit nicht gespeichert werden (%1). Sie "
                                        "werden in ihrer Reihenfolge gehalten, gespeichert, sobald die Datenbank "
                                        "wieder beschreibbar ist, und erst dann an die Cloud gesendet.")
                             .arg(m_wartenGrund);
    QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Warnung, text, this); });
}

void TFrmWartung_dc3500GLT::speichereWartende()
{
    while (!m_wartend.isEmpty()) {
        const Ausgang ausgang = speichere(m_wartend.constFirst());
        if (ausgang == Ausgang::Warten)
            return;
        const Meldung meldung = m_wartend.takeFirst();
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

void TFrmWartung_dc3500GLT::speicherFehler(const Meldung& meldung, const QString& grund)
{
    SchreibeEMALog(QStringLiteral("Meldungen werden NICHT gespeichert: ") + meldung.beschreibung + QStringLiteral(" (")
                   + grund + QLatin1Char(')'));
    if (FmBMA_Log)
        FmBMA_Log->appendGesichert(now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   + QStringLiteral(" NICHT gespeichert: ") + meldung.beschreibung);
    m_speicherFehler = true;
    zeigeHinweise();
    if (m_speicherFehlerGesagt)
        return;
    m_speicherFehlerGesagt = true;
    const QString text = QStringLiteral("Die Meldung des Melders konnte nicht gespeichert werden und wird nicht an die "
                                        "Cloud gesendet: ")
        + grund;
    // From the event loop, not inside the socket's handler.
    QTimer::singleShot(0, this, [this, text] { platform::showMessage(platform::DialogKind::Fehler, text, this); });
}

// --- acknowledgements ---

void TFrmWartung_dc3500GLT::SchreibeJsonSatz(const QString& rowDSN, int mid, QPointer<TFrmWartung_dc3500GLT> window,
                                             quint64 run)
{
    try {
        if (!MaintenanceRecord().confirm(rowDSN, mid))
            return;
    } catch (const platform::Error& e) {
        // The row stays unconfirmed; the history sends it again.
        gltLog(QStringLiteral("Bestätigung der Mi. ID %1 nicht gespeichert: ").arg(mid) + e.message());
        return;
    }
    if (window && window->m_run == run)
        window->markiereBestaetigt(rowDSN);
}

void TFrmWartung_dc3500GLT::markiereBestaetigt(const QString& rowDSN)
{
    const auto zeile = m_zeileNachDSN.constFind(rowDSN);
    if (zeile == m_zeileNachDSN.cend())
        return;
    m_details->setValue(*zeile, QStringLiteral("ClaudStatus"), 1);
    m_unbestaetigt = qMax(0, m_unbestaetigt - 1);
    zeigeHinweise();
}

// --- grid and status bar ---

void TFrmWartung_dc3500GLT::ladeDetails()
{
    QSqlQuery select =
        db::prepared(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    db::run(select);
    m_details->setRecords(select);
    m_zeileNachDSN.clear();
    m_unbestaetigt = 0;
    for (int row = 0; row < m_details->rowCount(); ++row) {
        m_zeileNachDSN.insert(db::readText(m_details->value(row, QStringLiteral("DSN"))), row);
        if (db::readInt(m_details->value(row, QStringLiteral("ClaudStatus"))) == 0)
            ++m_unbestaetigt;
    }
}

void TFrmWartung_dc3500GLT::schreibeZaehler()
{
    m_panels[0]->setText(kMelderAusgeloest + QString::number(m_details->rowCount()));
}

void TFrmWartung_dc3500GLT::zeigeHinweise()
{
    statushints::set(m_cloudHinweis, statushints::cloudText(m_unbestaetigt));
    if (!m_wartend.isEmpty())
        statushints::set(m_speicherHinweis,
                         QStringLiteral("Datenbank nicht beschreibbar – %1 Meldungen warten auf das Speichern")
                             .arg(m_wartend.size()));
    else
        statushints::set(m_speicherHinweis, m_speicherFehler ? statushints::nichtGespeichertText() : QString());
}

QString TFrmWartung_dc3500GLT::panelText(int panel) const
{
    return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString();
}

QString TFrmWartung_dc3500GLT::statusLine() const { return m_status->text(); }
QString TFrmWartung_dc3500GLT::speicherHinweis() const { return m_speicherHinweis->text(); }
QString TFrmWartung_dc3500GLT::cloudHinweis() const { return m_cloudHinweis->text(); }

QStringList TFrmWartung_dc3500GLT::memoLines() const
{
    return cxMemo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QSqlRecord> TFrmWartung_dc3500GLT::detailRows() const { return m_details->records(); }

// --- keys ---

bool TFrmWartung_dc3500GLT::FormKeyDown(int key)
{
    if (key != Qt::Key_F9)
        return false;
    cxMemo1->setVisible(!cxMemo1->isVisible());
    return true;
}

void TFrmWartung_dc3500GLT::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}
