/*
 * Keeps a link to the panel open during a maintenance, logs its messages and stores detector
 * alarms as events. NeueWartung creates the maintenance, opens the link and shows the window. Each
 * readable message goes through PruefeDatenAufBlocks, first to nachTyp for the protocol side and
 * then to nachEventHead, which passes alarms on to WerteEventAus. The base window looks after the
 * maintenance itself; this code adds the link and the reading of the panel's values. A lost or
 * failed connection ends in zeigeStartBereit, which offers the start command again unless a
 * reconnect is pending.
 */
#include "netpanels/dc3500wartung.h"

#include "cloud/cloudapi.h"
#include "platform/modal.h"
#include "workflow/gltlog.h"
#include "workflow/rohdaten.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

TFrmWartung_dc3500GLT* FrmWartung_dc3500GLT = nullptr;

namespace {

using namespace glt;

const QString kFeuer = QStringLiteral("Feuer");

QString textListe(const QStringList& elements)
{
    // Leaves a separator at the end: "A" and "B" become "A, B, ", an empty list becomes an empty
    // text.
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
    // EH_NONE and EH_NOEVENT differ: the first gets a line of its own, the second has no text, and
    // nachEventHead leaves before asking for one.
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

}  // namespace

TFrmWartung_dc3500GLT::TFrmWartung_dc3500GLT(QWidget* parent)
    : LinkWartungFenster({QStringLiteral("Wartung Detectomat dc3500"), QStringLiteral("Rohdaten log"),
                          MaintenanceRecord::kDc3500, 3, QStringLiteral(" Detectomat dc3500 GLT bereit"), &gltLog},
                         parent)
{
    SendSocket = new Dc3500Link(this);
    connect(SendSocket, &Dc3500Link::connected, this, &TFrmWartung_dc3500GLT::SendSocketConnect);
    connect(SendSocket, &Dc3500Link::disconnected, this, &TFrmWartung_dc3500GLT::SendSocketDisconnect);
    connect(SendSocket, &Dc3500Link::messageReceived, this, &TFrmWartung_dc3500GLT::PruefeDatenAufBlocks);
    connect(SendSocket, &Dc3500Link::logLine, this, &TFrmWartung_dc3500GLT::SchreibeEMALog);
    connect(SendSocket, &Dc3500Link::statusText, this, [this](const QString& text) { m_status->setText(text); });
    // A connection that never came up need not give disconnected(), so a socket error leads to the
    // same check.
    connect(SendSocket, &Dc3500Link::socketError, this, [this] { zeigeStartBereit(); });

    dxBarButton1 = startAktion;
    dxBarButton4 = endeAktion;
    dxBarButton13 = druckAktion;
    dxBarSubItem1 = logMenue;
    dxBarButton14 = logAktionen[0];
    dxBarButton15 = logAktionen[1];
    dxBarButton16 = logAktionen[2];
    dxBarButton17 = logAktionen[3];
    cxGrid1 = cxGrid;
    connect(dxBarButton1, &QAction::triggered, this, &TFrmWartung_dc3500GLT::dxBarButton1Click);
    connect(dxBarButton4, &QAction::triggered, this, &TFrmWartung_dc3500GLT::dxBarButton4Click);
}

TFrmWartung_dc3500GLT::~TFrmWartung_dc3500GLT()
{
    // Leaves the global alone when it already points to another window.
    if (FrmWartung_dc3500GLT == this)
        FrmWartung_dc3500GLT = nullptr;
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
    if (!legeWartungAn(sVertragsNr, sAnlagenNr, sProjekt, sHersteller, sAnlagenTyp, iHersteller, iAnlagenTyp,
                       iDruckerTyp))
        return;
    // Has to come before execModal, which returns once the window is closed. The connect runs in
    // the background, and its signals are handled in the modal event loop.
    dxBarButton1Click();
    platform::execModal(*this);
}

void TFrmWartung_dc3500GLT::dxBarButton1Click()
{
    starteWartung();
    // Closing first drops an old connection and a pending reconnect, which would otherwise open
    // the link a second time. The read window puts its panel address into stIP_Adresse.
    SendSocket->close();
    SendSocket->connectTo(stIP_Adresse, stGLT_Port.toUShort());
}

void TFrmWartung_dc3500GLT::dxBarButton4Click() { beendeWartung(); }

void TFrmWartung_dc3500GLT::dxBarButton13Click() { zeigeBericht(); }

void TFrmWartung_dc3500GLT::sendeBefehl(const QByteArray& json)
{
    // Logged before sending, so the command is in the log even when the link is down; the link
    // then adds its own line.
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

// Cancels a pending reconnect too, so the link does not come back by itself.
void TFrmWartung_dc3500GLT::trenne() { SendSocket->close(); }

// --- the link ---

void TFrmWartung_dc3500GLT::SendSocketConnect()
{
    // A reconnect after a timeout comes through here as well: old error text disappears and the
    // state is asked again, but no new maintenance is started.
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

// The check is put off until the current handler has finished. reconnectAfter() closes the link
// and reopens it from a timer, so during disconnected() the pending reconnect might not show yet
// and the start command would be enabled too early.
void TFrmWartung_dc3500GLT::zeigeStartBereit()
{
    // Remembers the run the check belongs to; if run() has moved on before the timer fires, the
    // old check must not release the start command.
    const quint64 lauf = run();
    // After the slot: a reconnect on its timer keeps the command off.
    QTimer::singleShot(0, this, [this, lauf] {
        if (lauf == run() && isVisible() && SendSocket->state() == QAbstractSocket::UnconnectedState
            && !SendSocket->reconnectPending())
            dxBarButton1->setEnabled(true);
    });
}

// The answer is just logged by nachTyp; unlike in the read window it does not decide what is sent
// next, and events are evaluated whatever the state.
void TFrmWartung_dc3500GLT::CheckAnlage() { sendeBefehl(GenerateFcpState(kFcpStateId, kFcpStateId)); }

void TFrmWartung_dc3500GLT::PruefeDatenAufBlocks(const PanelMessage& message)
{
    // A bad value has its line from the link already.
    if (!message.error.isEmpty())
        return;
    // FixEncoding is applied to text for the log. The parsers below get message.text unchanged.
    SchreibeEMALog(FixEncoding(message.text));
    try {
        // A FormatError in nachTyp also skips nachEventHead for this message; the next message
        // starts afresh.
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
    // Leaves nachTyp, not the message: its event head is still evaluated afterwards.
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
    // Heads other than these two, faults and EH_FIRST_ALARM included, end with their log line and
    // are not stored.
    if (m.head != EH_ALARM && m.head != EH_ALARM_IN_REVISION)
        return;
    SchreibeEMALog(FixEncoding(m.text));
    WerteEventAus(m.text);
}

void TFrmWartung_dc3500GLT::WerteEventAus(const QString& text)
{
    const TRecEventData e = ParseEventData(text);
    // The full record goes to the GLT log before the filters below, so events that are not stored
    // can still be looked up there; the memo does not get it.
    for (const QString& line : recordLines(e))
        gltLog(line);

    const QString adresse = pseAddrText(e.PseAddr);
    // Group and detector number are read from this text, so it has to pass the test first. An
    // event with Value 0 is not stored either.
    if (!IstBusGrpMelderDa(adresse) || e.Value == 0)
        return;
    const QString melder = QString::number(GetMelderNrFromPseAddr(adresse));
    const QString gruppe = QString::number(GetGruppeFromPseAddr(adresse));
    QString melderText;
    for (const QString& custom : e.CustomText)
        melderText += custom + QLatin1Char(' ');

    // A panel re-reports its open events after a reconnect: the same number
    // and date are the same alarm. Without a number nothing tells them apart.
    const QString schluessel =
        e.EventNo != -1 ? QString::number(e.EventNo) + QLatin1Char('|') + listText(e.DateArray) : QString();
    // Number 17 gives a key of "17|" and the date list, so the same number with another date is a
    // new event. With EventNo -1 the key is empty, the test is skipped and a repeated report is
    // stored again.
    if (!schluessel.isEmpty() && gespeichert(schluessel)) {
        SchreibeEMALog(QStringLiteral("Ereignis %1 ist in dieser Wartung schon gespeichert").arg(e.EventNo));
        return;
    }

    QDateTime zeit;
    if (const std::optional<QDateTime> panelZeit = eventDateTime(e.DateArray)) {
        zeit = *panelZeit;
    } else {
        // The key above holds the panel's own date list and not this time. A repeated event with
        // an unusable date is therefore still recognised, although its time of receipt differs.
        zeit = now();
        SchreibeEMALog(QStringLiteral("Ereignis %1 ohne gültiges Datum (%2), Empfangszeit verwendet")
                           .arg(e.EventNo)
                           .arg(listText(e.DateArray)));
    }
    const QString datum = zeit.toString(QStringLiteral("dd.MM.yyyy"));
    const QString uhrzeit = zeit.toString(QStringLiteral("HH:mm:ss"));

    // Asked after the filters and the duplicate test, so a skipped event does not call for a
    // number. Without the cloud module the ID is 0.
    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    // The record lists the detector before the group, the message the group before the detector.
    // Both are texts, so the compiler would not notice a swap. The key goes along so that
    // gespeichert() can find the event later.
    meldeEreignis({datum, uhrzeit, kFeuer, melder, gruppe, melderText, mid}, schluessel,
                  QStringLiteral("Gruppe %1 Melder %2 %3, Mi. ID %4").arg(gruppe, melder, melderText.trimmed()).arg(mid));
}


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
    // F9 with Shift, Ctrl or Alt is passed on to QDialog, as are keys that FormKeyDown does not
    // use.
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}
