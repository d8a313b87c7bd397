/*
 * Keeps the broker link alive and turns arriving texts into filter changes and answers. The
 * client's signals drive it: an accepted connection starts timerSubsribe, whose expiry subscribes
 * to the topic base, and a received payload passes through onMessage to Auswertung_JsonString,
 * which hands filter and command to their own methods before acknowledging. bConnectJN and
 * ipqMQTT1.connected are set and cleared together here. The connection fields must be filled
 * before Connect runs, which the ping timer also calls by itself.
 */
#include "cloud/mqttmodul.h"

#include "cloud/mqttlib.h"

#include "app/systemlib.h"

#include <QTimer>

#include <nlohmann/json.hpp>

TFrmMQTTModul* FrmMQTTModul = nullptr;

TFrmMQTTModul::TFrmMQTTModul(QObject* parent) : QObject(parent)
{
    m_client = new MqttClient(this, kMaxNachrichtBytes);
    connect(m_client, &MqttClient::logLine, this, &TFrmMQTTModul::Schreibe_Log);
    connect(m_client, &MqttClient::connected, this, &TFrmMQTTModul::onClientConnected);
    connect(m_client, &MqttClient::stateChanged, this, &TFrmMQTTModul::onClientStateChanged);
    connect(m_client, &MqttClient::messageReceived, this, &TFrmMQTTModul::onMessage);

    timerSubsribe = new QTimer(this);
    timerSubsribe->setInterval(1000);
    timerSubsribe->setSingleShot(true);
    connect(timerSubsribe, &QTimer::timeout, this, &TFrmMQTTModul::timerSubsribeTimer);

    tiPingTimer = new QTimer(this);
    tiPingTimer->setInterval(10000);
    connect(tiPingTimer, &QTimer::timeout, this, &TFrmMQTTModul::tiPingTimerTimer);
}

TFrmMQTTModul::~TFrmMQTTModul()
{
    // Emptied first, so that a line logged during the teardown no longer reaches a callback.
    receivers = {};
    Reset();
    delete m_client;  // while the module is whole
    m_client = nullptr;
}

void TFrmMQTTModul::Schreibe_Log(const QString& text)
{
    if (receivers.logLine)
        receivers.logLine(QStringLiteral("(MQTT) ") + text);
}

// --- connection ---

void TFrmMQTTModul::Connect()
{
    // The fields are copied at this moment, so a changed host or topic counts from the next
    // Connect.
    MqttClient::Settings settings;
    settings.host = strHost;
    settings.port = intPort;
    settings.user = strUser;
    settings.password = strPass;
    settings.clientId = strClientID;
    settings.topicBase = strTopic;
    settings.keepAliveSeconds = keepAliveSeconds;
    settings.connectTimeoutMs = connectTimeoutMs;
    if (!m_client->connectToBroker(settings))
        Reset();
}

void TFrmMQTTModul::Reset()
{
    m_client->reset();
    // Without this, a reset within the second after a connection would still be followed by a
    // subscription attempt on the closed link.
    timerSubsribe->stop();
    bConnectJN = false;
    ipqMQTT1.connected = false;
}

void TFrmMQTTModul::onClientConnected()
{
    bConnectJN = true;
    ipqMQTT1.connected = true;
    timerSubsribe->start();
}

// Runs after onClientConnected for an accepted connection.
void TFrmMQTTModul::onClientStateChanged()
{
    // Also reached when an attempt begins or is given up, so the flags fall back here without a
    // preceding Reset.
    if (!m_client->isConnected()) {
        sessionState.clear();
        bConnectJN = false;
        ipqMQTT1.connected = false;
        timerSubsribe->stop();
    }
    emit stateChanged();
}

// --- operations ---

bool TFrmMQTTModul::Publish(const QString& sTopic, int iQoS, const QString& sText)
{
    const bool sent = m_client->publish(sTopic, iQoS, sText);
    // Copied after success and failure alike, so it belongs to the latest Publish only; read it
    // before publishing again.
    lastError = m_client->lastError();
    return sent;
}

bool TFrmMQTTModul::Subscribe(const QString& sTopic, int iQoS) { return m_client->subscribe(sTopic, iQoS); }

bool TFrmMQTTModul::Unsubscribe(const QString& sTopic) { return m_client->unsubscribe(sTopic); }

// --- timers ---

void TFrmMQTTModul::timerSubsribeTimer()
{
    timerSubsribe->stop();
    Subscribe(strTopic, 0);
}

void TFrmMQTTModul::tiPingTimerTimer()
{
    // Stopped during the work and started again at the end, so the 10 seconds count from the end
    // of one round to the next. A round either connects or pings, so the first ping after a
    // reconnect comes a round later at the earliest.
    tiPingTimer->stop();
    if (!ipqMQTT1.Connected())
        Connect();
    else
        Publish(strTopic + QStringLiteral("/app"), 0,
                bAllesOK ? QStringLiteral("{\"ping\":0}") : QStringLiteral("{\"ping\":1}"));
    tiPingTimer->start();
}

// --- incoming messages ---

void TFrmMQTTModul::onMessage(const QString&, const QByteArray& payload, int)
{
    Auswertung_JsonString(QString::fromUtf8(payload));
}

void TFrmMQTTModul::Auswertung_JsonString(const QString& text)
{
    if (text.isEmpty())
        return;
    try {
        // With exceptions switched off, a syntax error gives a discarded value. The methods below
        // take the text and parse it again themselves, so each of them can be called alone.
        const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) {
            Schreibe_Log(QStringLiteral("Nachricht ist kein JSON-Objekt, nicht ausgewertet"));
            return;
        }
        // The order matters: a refused filter ends the evaluation without command or
        // acknowledgement, and a message with both filter and "getfilter" is answered with the new
        // filter. {"msgid":7} is answered by {"ack":7}, and 0 is acknowledged as well.
        if (document.contains("filter") && !Auswertung_Filter(text))
            return;
        if (document.contains("cmd"))
            Auswertung_Cmd(text);
        if (const int msgId = Get_MsgID(text); msgId >= 0)
            Publish(strTopic + QStringLiteral("/app"), 0, QStringLiteral("{\"ack\":%1}").arg(msgId));
    } catch (const std::exception&) {
        // Evaluation of this message ends here.
    }
}

bool TFrmMQTTModul::Auswertung_Filter(const QString& text)
{
    const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    // The shape is checked before anything is cleared, so {"filter":{"gruppen":5}} leaves the old
    // filter in force, while {"filter":{}} is well formed and empties it.
    const auto filter = document.is_object() ? document.find("filter") : document.end();
    const bool shapeOk = document.is_object() && filter != document.end() && filter->is_object()
        && (!filter->contains("bereiche") || filter->at("bereiche").is_array())
        && (!filter->contains("gruppen") || filter->at("gruppen").is_array());
    if (!shapeOk) {
        Schreibe_Log(QStringLiteral("Filter mit falschem Aufbau, nicht übernommen"));
        return false;
    }

    // ParseJson_Filter only appends, so a fresh object is what makes this message replace the old
    // filter instead of extending it.
    TMQTTFilter neu;
    neu.ParseJson_Filter(text);
    if (FrmMQTTLib)
        FrmMQTTLib->Clear_Filter();
    const int typ = FmSystemLib ? FmSystemLib->iEMA_Typ : 0;
    const auto found = walkTests.constFind(typ);
    // A copy, so the callbacks stay valid even if one of them changes walkTests. For an
    // unregistered type both functions are empty, hence the tests before the calls.
    const WalkTestSink sink = found != walkTests.constEnd() ? *found : WalkTestSink{};
    if (found == walkTests.constEnd())
        Schreibe_Log(
            QStringLiteral("Kein Rundgang für EMA-Typ %1 angemeldet: nur der gemeinsame Filter wird ersetzt").arg(typ));
    if (sink.ClearFilter)
        sink.ClearFilter();
    for (const TRecFilterGruppeEintrag& pair : neu.arrFilterGruppenListe) {
        if (FrmMQTTLib)
            FrmMQTTLib->Add_Filter_Gruppe(pair.GruppeID, pair.BereichID);
        // The argument order differs from Add_Filter_Gruppe: point 12 in area 3 goes there as (12,
        // 3) and here as (3, 12).
        if (sink.WriteMeldePunkt)
            sink.WriteMeldePunkt(pair.BereichID, pair.GruppeID);
        Schreibe_Log(QStringLiteral("BereichID: %1 - GruppeID: %2").arg(pair.BereichID).arg(pair.GruppeID));
    }
    return true;
}

void TFrmMQTTModul::Auswertung_Cmd(const QString& text)
{
    const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!document.is_object())
        return;
    const auto cmd = document.find("cmd");
    if (cmd == document.end() || !cmd->is_object())
        return;
    const auto getfilter = cmd->find("getfilter");
    if (getfilter == cmd->end() || !getfilter->is_object())
        return;
    // Used for the log line only; it does not select a filter. The text "4711" and the number 4711
    // give the same result, other types leave it empty.
    QString anlagenNr;
    if (const auto nr = getfilter->find("anlagennummer"); nr != getfilter->end()) {
        if (nr->is_string())
            anlagenNr = QString::fromStdString(nr->get<std::string>());
        else if (nr->is_number_integer())
            anlagenNr = QString::fromStdString(nr->dump());
    }
    QString filterText;
    // An existing filter without entries is still sent, as {"filter":{}}; without cFilter nothing
    // is published and filterText stays empty.
    if (FrmMQTTLib && FrmMQTTLib->cFilter) {
        filterText = FrmMQTTLib->cFilter->GetJsonString();
        if (!Publish(strTopic + QStringLiteral("/app"), 0, filterText))
            Schreibe_Log(QStringLiteral("Error: Filter nicht gesendet: ") + lastError);
    }
    Schreibe_Log(QStringLiteral("Gib mir deine Filter!!! AnlagenNr.: ") + anlagenNr);
    if (!filterText.isEmpty())
        Schreibe_Log(filterText);
}

// Callers test for 0 or more, because a negative "msgid" such as -5 is returned unchanged and -1
// also means none. The text "7" is not an integer and gives -1.
int TFrmMQTTModul::Get_MsgID(const QString& text)
{
    if (text.isEmpty())
        return -1;
    try {
        const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (!document.is_object())
            return -1;
        const auto msgId = document.find("msgid");
        int32_t value = -1;
        if (msgId == document.end() || !mqttJsonInt32(*msgId, value))
            return -1;
        return value;
    } catch (const std::exception&) {
        return -1;
    }
}
