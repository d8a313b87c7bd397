#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;
class QTimer;

// The link to the technician's app over an MQTT broker, used by the intrusion
// walk tests. It subscribes to the topic base `strTopic`, evaluates every
// incoming message (test filter, filter request, numbered messages) and
// publishes its answers and a ping on `strTopic` + "/app"; everything with
// QoS 0 and without retain. Every step goes to the MQTT log through
// `receivers.logLine` as "(MQTT) " + text.
//
// The client is libmosquitto, driven from the Qt event loop: a socket
// notifier on its socket (read always, write while it has data to send) runs
// one non-blocking turn of its loop, a 1 s timer its housekeeping (keep-alive).
// Its callbacks only queue what happened; the events are handled after the
// library call has returned, in order, so a handler may publish, reset or
// open a dialog. The connection is TLS with certificate and host-name
// checks against the system's roots and the operator's extra CA file
// (OperatorSettings::kExtraCaFile), a clean session, user and password.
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
    bool isConnecting() const { return m_state == State::Connecting; }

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
    static constexpr int kMaxNachrichtBytes = 256 * 1024;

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
    static QString topicProblem(const QString& topic);

    QString lastError;

signals:
    // The link was accepted, lost, given up or released, or an attempt began.
    void stateChanged();

private:
    enum class State { Idle, Connecting, Connected };

    static void onConnectCallback(mosquitto* m, void* self, int rc, int flags);
    static void onDisconnectCallback(mosquitto* m, void* self, int rc);
    static void onSubscribeCallback(mosquitto* m, void* self, int mid, int count, const int* granted);
    static void onUnsubscribeCallback(mosquitto* m, void* self, int mid);
    static void onMessageCallback(mosquitto* m, void* self, const mosquitto_message* message);
    static void onLogCallback(mosquitto* m, void* self, int level, const char* text);

    void queueEvent(std::function<void()> event);
    void handleEvents();
    void pump();  // one non-blocking turn of the library's loop
    void housekeeping();
    void afterLibraryCall(int rc);  // handles queued events, follows the socket
    // A subscription or its cancellation through `call`; its topic kept until the broker answers.
    bool topicRequest(const QString& sTopic, const std::function<int(int* mid, const char* topic)>& call);
    void watchSocket();
    void dropNotifiers();
    void releaseClient(bool sayGoodbye);
    void restoreCursor();
    void connectTimedOut();

    void onConnected(int rc, bool sessionPresent);
    void onDisconnected(int rc);
    void onMessage(const QString& topic, const QByteArray& payload, int qos);

    mosquitto* m_mosq = nullptr;
    int m_socket = -1;
    State m_state = State::Idle;
    quint64 m_generation = 0;  // of the current client; events of a released client are dropped
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_miscTimer = nullptr;
    QTimer* m_connectDeadline = nullptr;
    bool m_tcpConnected = false;  // the socket of the attempt has reached the broker
    bool m_inLibrary = false;
    bool m_handlingEvents = false;
    bool m_waitCursor = false;
    std::deque<std::pair<quint64, std::function<void()>>> m_events;
    QMap<int, QString> m_pendingTopics;  // subscribe/unsubscribe message id -> topic
};

extern TFrmMQTTModul* FrmMQTTModul;
