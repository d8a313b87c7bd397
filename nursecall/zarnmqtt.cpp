#include "nursecall/zarnmqtt.h"

#include "nursecall/curavoxlog.h"

#include "app/systemlib.h"
#include "cloud/mqttclient.h"

#include <QRandomGenerator>

TFrmCuravo_Zarn_MQTTUtils* FrmCuravo_Zarn_MQTTUtils = nullptr;

TFrmCuravo_Zarn_MQTTUtils::TFrmCuravo_Zarn_MQTTUtils(TFrmCuravox_Helper& helper, QObject* parent)
    : QObject(parent), m_helper(helper)
{
    m_client = new MqttClient(this);
    connect(m_client, &MqttClient::logLine, this, &TFrmCuravo_Zarn_MQTTUtils::Schreibe_Log);
    connect(m_client, &MqttClient::connected, this, [this](bool) {
        bConnectJN = true;
        timerSubsribe.start();
        if (verbunden)
            verbunden();
    });
    connect(m_client, &MqttClient::stateChanged, this, [this] {
        if (!m_client->isConnected())
            bConnectJN = false;
    });
    connect(m_client, &MqttClient::messageReceived, this, &TFrmCuravo_Zarn_MQTTUtils::onMessage);
    timerSubsribe.setInterval(1000);
    timerSubsribe.setSingleShot(true);
    connect(&timerSubsribe, &QTimer::timeout, this, &TFrmCuravo_Zarn_MQTTUtils::timerSubsribeTimer);
    connect(&tiWiederholen, &QTimer::timeout, this, &TFrmCuravo_Zarn_MQTTUtils::wiederholen);
    FrmCuravo_Zarn_MQTTUtils = this;
}

TFrmCuravo_Zarn_MQTTUtils::~TFrmCuravo_Zarn_MQTTUtils()
{
    if (FrmCuravo_Zarn_MQTTUtils == this)
        FrmCuravo_Zarn_MQTTUtils = nullptr;
    logZeile = {};
    befehl = {};
    verbunden = {};
    delete m_client;
    m_client = nullptr;
}

void TFrmCuravo_Zarn_MQTTUtils::Schreibe_Log(const QString& text)
{
    if (logZeile)
        logZeile(text);
}

bool TFrmCuravo_Zarn_MQTTUtils::isConnected() const { return m_client->isConnected(); }

void TFrmCuravo_Zarn_MQTTUtils::SetzeLogin(const QString& user, const QString& webLink)
{
    sMQTT_CloudServer = webLink;
    sMQTT_LoginUser = user;
    sMQTT_Subscribe = webLink.trimmed() + user;
}

void TFrmCuravo_Zarn_MQTTUtils::Init()
{
    if (FmSystemLib) {
        sMQTT_Host = FmSystemLib->strMQTT_Host;
        sMQTT_User = FmSystemLib->strMQTT_User;
        sMQTT_Password = FmSystemLib->strMQTT_Password;
    }
    iMQTT_Port = 8883;
    if (FmSystemLib && FmSystemLib->intMQTT_Port > 0 && FmSystemLib->intMQTT_Port != 8883)
        iMQTT_Port = FmSystemLib->intMQTT_Port;
    sMQTT_ClientID = QStringLiteral("client") + QString::number(QRandomGenerator::global()->bounded(100000));
    strTopic = sMQTT_CloudServer.toLower() + sMQTT_LoginUser.toLower();
    sMQTT_Subscribe = sMQTT_Publish = strTopic;
}

void TFrmCuravo_Zarn_MQTTUtils::Connect()
{
    m_gewollt = true;
    if (strTopic.isEmpty()) {
        Schreibe_Log(QStringLiteral("Error: keine Verbindung: das Thema ist leer (Cloud-Server und Benutzer fehlen)"));
        Reset();
        return;
    }
    if (const QString problem = MqttClient::topicProblem(strTopic); !problem.isEmpty()) {
        Schreibe_Log(QStringLiteral("Error: keine Verbindung: das Thema ist unbrauchbar: ") + problem);
        Reset();
        return;
    }
    MqttClient::Settings s;
    s.host = sMQTT_Host;
    s.port = iMQTT_Port;
    s.user = sMQTT_User;
    s.password = sMQTT_Password;
    s.clientId = sMQTT_ClientID;
    s.topicBase = strTopic;
    s.connectTimeoutMs = connectTimeoutMs;
    if (!m_client->connectToBroker(s))
        m_client->reset();
    tiWiederholen.start(wiederholMs);
}

void TFrmCuravo_Zarn_MQTTUtils::wiederholen()
{
    if (!m_gewollt) {
        tiWiederholen.stop();
        return;
    }
    if (!m_client->isConnected() && !m_client->isConnecting() && !strTopic.isEmpty()
        && MqttClient::topicProblem(strTopic).isEmpty()) {
        Schreibe_Log(QStringLiteral("Verbindung wird wieder aufgebaut"));
        Connect();
    }
}

void TFrmCuravo_Zarn_MQTTUtils::Disconnect()
{
    m_gewollt = false;
    tiWiederholen.stop();
    timerSubsribe.stop();
    if (m_client->isConnected()) {
        Schreibe_Log(QStringLiteral("disconnect "));
        m_client->disconnectFromBroker();
    } else {
        m_client->reset();
    }
    bConnectJN = false;
}

void TFrmCuravo_Zarn_MQTTUtils::Reset()
{
    timerSubsribe.stop();
    m_client->reset();
    bConnectJN = false;
}

bool TFrmCuravo_Zarn_MQTTUtils::Publish(const QString& sTopic, int iQoS, const QString& sText)
{
    if (m_client->publish(sTopic, iQoS, sText))
        return true;
    Schreibe_Log(QStringLiteral("Nicht gesendet (%1): %2").arg(m_client->lastError(), sText));
    return false;
}

bool TFrmCuravo_Zarn_MQTTUtils::Subscribe(const QString& sTopic, int iQoS) { return m_client->subscribe(sTopic, iQoS); }

bool TFrmCuravo_Zarn_MQTTUtils::Unsubscribe(const QString& sTopic) { return m_client->unsubscribe(sTopic); }

void TFrmCuravo_Zarn_MQTTUtils::timerSubsribeTimer()
{
    timerSubsribe.stop();
    Subscribe(strTopic, 0);
}

void TFrmCuravo_Zarn_MQTTUtils::onMessage(const QString&, const QByteArray& payload, int)
{
    // MqttClient has logged the message with its topic and QoS.
    if (m_helper.bWartungStart && befehl)
        befehl(QString::fromUtf8(payload));
}
