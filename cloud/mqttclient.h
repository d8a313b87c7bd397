#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <utility>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;
class QTimer;

// One MQTT connection on libmosquitto, driven from the Qt event loop of the
// thread that owns it: a socket notifier on the client's socket (read always,
// write while it has data to send) runs one non-blocking turn of the
// library's loop, a 1 s timer its housekeeping (keep-alive). The library's
// callbacks run inside those calls and only queue what happened; the queue is
// handled after the library call has returned, in order, so a slot may
// publish, reset, reconnect or open a dialog. Events of a client that was
// released meanwhile are dropped. Everything runs on the owner's thread; the
// object is not to be used from another one.
//
// The connection is TLS with certificate and host-name checks against the
// system's roots and the operator's extra CA file
// (OperatorSettings::kExtraCaFile), a clean session, user and password. There
// is no reconnection of its own: a lost link stays down until the owner
// connects again.
//
// Every step goes out as one `logLine` (without prefix; the password never):
// "Connecting...", refusals and errors ("Error: ..."), the connection status,
// subscriptions, each published text, each incoming message.
class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString host;
        int port = 8883;
        QString user;
        QString password;  // never logged
        QString clientId;  // empty: the library picks one
        // The topic base the connection is for; an unusable one (topicProblem)
        // refuses the connection before anything is sent.
        QString topicBase;
        int keepAliveSeconds = 60;
        // An attempt that has not been accepted within this time is given up.
        int connectTimeoutMs = 10000;
    };

    // An incoming message larger than this is dropped unread, with one log line.
    static constexpr int kDefaultMaxMessageBytes = 256 * 1024;

    explicit MqttClient(QObject* parent = nullptr, int maxMessageBytes = kDefaultMaxMessageBytes);
    ~MqttClient() override;  // releases the client without signals

    // Starts a connection with `settings`, giving up a previous client
    // first. False when it was refused or failed at once (logged, reset);
    // otherwise `connected` or a logged error and reset follow.
    bool connectToBroker(const Settings& settings);
    // A normal disconnection of a connected client, then released.
    void disconnectFromBroker();
    // Releases the client (a connected one says goodbye), restores the mouse pointer.
    void reset();

    bool isConnecting() const { return m_state == State::Connecting; }
    bool isConnected() const { return m_state == State::Connected; }
    const Settings& settings() const { return m_settings; }
    int maxMessageBytes() const { return m_maxMessageBytes; }

    // QoS 0..2, never retained. False, with the reason in lastError(), when
    // not connected, the topic is unusable or the library refuses; the text is
    // logged only when it went out.
    bool publish(const QString& topic, int qos, const QString& text);
    // False (logged) when the topic is unusable, not connected or refused; the
    // broker's answer is logged and signalled later.
    bool subscribe(const QString& topic, int qos);
    bool unsubscribe(const QString& topic);
    QString lastError() const { return m_lastError; }

    // Why a topic (or topic base) cannot be used for publishing or
    // subscribing: empty, an MQTT wildcard, a NUL or other control character
    // (C0, DEL, C1), too long. Empty when it can be used.
    static QString topicProblem(const QString& topic);

    // Shows the wait cursor from the start of an attempt until its answer
    // (in a GUI application only). On by default.
    bool waitCursor = true;

signals:
    void logLine(const QString& text);
    // The broker accepted the connection.
    void connected(bool sessionPresent);
    // A connection that was up is lost or was ended (rc 0: by us).
    void disconnected(int rc);
    void subscribed(const QString& topic, int grantedQos);
    void messageReceived(const QString& topic, const QByteArray& payload, int qos);
    // An attempt began, was accepted, lost, given up or released; emitted
    // after `connected`/`disconnected`.
    void stateChanged();

private:
    enum class State { Idle, Connecting, Connected };

    static void onConnectCallback(mosquitto* m, void* self, int rc, int flags);
    static void onDisconnectCallback(mosquitto* m, void* self, int rc);
    static void onSubscribeCallback(mosquitto* m, void* self, int mid, int count, const int* granted);
    static void onUnsubscribeCallback(mosquitto* m, void* self, int mid);
    static void onMessageCallback(mosquitto* m, void* self, const mosquitto_message* message);
    static void onLogCallback(mosquitto* m, void* self, int level, const char* text);

    void log(const QString& text) { emit logLine(text); }
    void queueEvent(std::function<void()> event);
    void handleEvents();
    void pump();  // one non-blocking turn of the library's loop
    void housekeeping();
    void afterLibraryCall(int rc);  // handles queued events, follows the socket
    // A subscription or its cancellation through `call`; its topic kept until the broker answers.
    bool topicRequest(const QString& topic, const std::function<int(int* mid, const char* topic)>& call);
    void watchSocket();
    void dropNotifiers();
    void releaseClient(bool sayGoodbye);
    void restoreCursor();
    void connectTimedOut();

    void onConnected(int rc, bool sessionPresent);
    void onDisconnected(int rc);

    Settings m_settings;
    const int m_maxMessageBytes;
    QString m_lastError;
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
    bool m_waitCursorShown = false;
    std::deque<std::pair<quint64, std::function<void()>>> m_events;
    QMap<int, QString> m_pendingTopics;  // subscribe/unsubscribe message id -> topic
};
