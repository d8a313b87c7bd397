#pragma once

#include "cloud/mqttclient.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// The link to the technician's app over an MQTT broker, used by the intrusion
// walk tests. It subscribes to the topic base `strTopic`, evaluates every
// incoming message (test filter, filter request, numbered messages) and
// publishes its answers and a ping on `strTopic` + "/app"; everything with
// QoS 0 and without retain. Every step goes to the MQTT log through
// `receivers.logLine` as "(MQTT) " + text.
//
// The connection is an MqttClient (TLS with certificate and host-name checks,
// a clean session, user and password; see there); the module adds the
// delayed subscription, the ping and the evaluation.
class TFrmMQTTModul : public QObject {
    Q_OBJECT
public:
    explicit TFrmMQTTModul(QObject* parent = nullptr);
    ~TFrmMQTTModul() override;

    // A running walk test's side of the test filter, registered by its
    // intrusion system type (FmSystemLib->iEMA_Typ: 1 MB-Classic, 2
    // MB-Secure, 3 Telenot complex 400).
    struct WalkTestSink {
        std::function<void()> ClearFilter;  // unmark every point, empty the window's filter list
        std::function<void(int bereich, int gruppe)> WriteMeldePunkt;  // add the pair, mark its points
    };
    QMap<int, WalkTestSink> walkTests;

    struct Receivers {
        std::function<void(const QString& text)> logLine;  // one line of the MQTT log
    };
    Receivers receivers;

    // A connection attempt is under way (not yet accepted by the broker).
    bool isConnecting() const { return m_client->isConnecting(); }

    // The client's connection state as the walk tests read it.
    struct ClientState {
        bool Connected() const { return connected; }
        bool connected = false;  // from the broker's acceptance until the link is lost or reset
    };
    ClientState ipqMQTT1;

    QTimer* timerSubsribe = nullptr;  // 1000 ms, one-shot after a connection: subscribes
    QTimer* tiPingTimer = nullptr;  // 10000 ms, switched on by the walk tests: reconnect or ping

    QString strHost;
    int intPort = 0;
    QString strUser;
    QString strPass;  // never written to a log
    QString strClientID;
    QString strTopic;  // the topic base
    bool bConnectJN = false;
    bool bAllesOK = false;  // the walk test's panel link is healthy: ping 0

    // The client's session state of the last disconnection. libmosquitto
    // keeps no local session state that could be saved and restored (and the
    // session is clean), so it stays empty.
    QString sessionState;

    // An incoming message larger than this is dropped unread, with one log line.
    static constexpr int kMaxNachrichtBytes = MqttClient::kDefaultMaxMessageBytes;

    int keepAliveSeconds = 60;
    // A connection attempt that has not been accepted within this time is
    // given up (logged, reset).
    int connectTimeoutMs = 10000;

    // Opens the broker connection with the field values; refuses (and logs
    // why) a topic base that cannot be used. Errors go to the log and reset
    // the client; nothing reaches the caller.
    void Connect();
    // Publishes `sText` on `sTopic` and logs the text. False, with the reason
    // in `lastError`, when the client is not connected, the topic is not
    // usable or the library refuses; nothing is logged then, the caller logs
    // its own line.
    bool Publish(const QString& sTopic, int iQoS, const QString& sText);
    bool Subscribe(const QString& sTopic, int iQoS);
    bool Unsubscribe(const QString& sTopic);
    // Normal pointer; disconnects and releases the client.
    void Reset();

    // Evaluation of one incoming message text.
    void Auswertung_JsonString(const QString& text);
    // Takes over an incoming test filter; false (logged, nothing changed)
    // when "filter" is not an object or its "bereiche" or "gruppen" is not an array.
    bool Auswertung_Filter(const QString& text);
    void Auswertung_Cmd(const QString& text);
    // The 32-bit integer "msgid" of a JSON object text, else -1.
    static int Get_MsgID(const QString& text);
    void Schreibe_Log(const QString& text);

    // Timer handlers.
    void timerSubsribeTimer();
    void tiPingTimerTimer();

    // Why a topic (or topic base) cannot be used for publishing or
    // subscribing: empty, an MQTT wildcard, a NUL or other control
    // character (C0, DEL, C1), too long. Empty when it can be used.
    static QString topicProblem(const QString& topic) { return MqttClient::topicProblem(topic); }

    QString lastError;

signals:
    // The link was accepted, lost, given up or released, or an attempt began.
    void stateChanged();

private:
    void onClientConnected();
    void onClientStateChanged();
    void onMessage(const QString& topic, const QByteArray& payload, int qos);

    MqttClient* m_client = nullptr;
};

extern TFrmMQTTModul* FrmMQTTModul;
