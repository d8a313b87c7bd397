/*
 * Runs one MQTT connection over TLS with libmosquitto from Qt's event loop. Socket notifiers and a
 * one-second timer call into the library, whose callbacks merely queue closures tagged with the
 * client's generation number. afterLibraryCall() works off that queue once the library has
 * returned, then compares the library's socket with the state to spot a lost link or to renew the
 * notifiers. Publishing and subscribing take the same route. releaseClient() is the one place that
 * destroys a client, and raising the generation there makes leftover events void.
 */
#include "cloud/mqttclient.h"

#include "app/operatorsettings.h"
#include "platform/basefolder.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

void initLibrary()
{
    // The initialiser of a function-local static runs once per process, so the library is set up
    // by the first client and not again by later ones.
    static const bool initialised = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)initialised;
}

// MOSQ_ERR_ERRNO merely says that the system call's errno has the reason. The caller passes a copy
// taken right after the library call, because logging or event handling in between may overwrite
// errno.
QString errorText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The operator's extra CA file, resolved against the base folder; empty when
// not set or not there.
QByteArray extraCaFile()
{
    const QString setting = OperatorSettings::value(QString::fromLatin1(OperatorSettings::kExtraCaFile)).toString();
    if (setting.isEmpty())
        return {};
    // A relative setting is joined to the base folder, an absolute one is taken as it is:
    // "ca/extra.pem" under "/opt/app" becomes "/opt/app/ca/extra.pem".
    const QString path = QDir(platform::baseFolder()).absoluteFilePath(setting);
    if (!QFileInfo(path).isFile())
        return {};
    return QFile::encodeName(path);
}

// The system's folder of trusted roots where there is one.
QByteArray systemCaPath()
{
    // Looked up once and kept for the life of the process. An empty result is passed to the
    // library as null by connectToBroker().
    static const QByteArray path = QFileInfo(QStringLiteral("/etc/ssl/certs")).isDir() ? QByteArray("/etc/ssl/certs")
                                                                                       : QByteArray();
    return path;
}

// Whether a socket whose connection was started without blocking has failed
// to connect: the pending error, or the peer that it does not have. 0 while
// it is connected (or still connecting without an event).
int tcpConnectFailure(int socket)
{
#ifdef Q_OS_WIN
    int error = 0;
    int length = sizeof error;
    // Reading SO_ERROR also clears it, so the reason of a refused connection can be fetched once.
    // If nothing is pending, or the query itself fails, the peer check below decides.
    if (::getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error)
        return error;
    sockaddr_storage peer;
    int peerLength = sizeof peer;
    if (::getpeername(SOCKET(socket), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return WSAGetLastError();
    return 0;
#else
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error)
        return error;
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    // Falls back to ENOTCONN so that a failure cannot come back as 0, which pump() would take for
    // a connected socket.
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return errno ? errno : ENOTCONN;
    return 0;
#endif
}

QString socketErrorText(int error)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Socket-Fehler %1").arg(error);
#else
    return QString::fromLocal8Bit(std::strerror(error));
#endif
}

}  // namespace
// Both timers are children of this object and stay stopped until connectToBroker() has got an
// attempt under way; releaseClient() stops them again.
MqttClient::MqttClient(QObject* parent, int maxMessageBytes) : QObject(parent), m_maxMessageBytes(maxMessageBytes)
{
    initLibrary();
    m_miscTimer = new QTimer(this);
    m_miscTimer->setInterval(1000);
    connect(m_miscTimer, &QTimer::timeout, this, &MqttClient::housekeeping);

    m_connectDeadline = new QTimer(this);
    m_connectDeadline->setSingleShot(true);
    connect(m_connectDeadline, &QTimer::timeout, this, &MqttClient::connectTimedOut);
}

MqttClient::~MqttClient()
{
    // Signals are blocked first, since releaseClient() would otherwise emit stateChanged() from a
    // half-destroyed object. Events that the release itself still queues are not run; they go away
    // with the queue.
    blockSignals(true);
    m_events.clear();
    releaseClient(true);
    restoreCursor();
}

QString MqttClient::topicProblem(const QString& topic)
{
    if (topic.isEmpty())
        return QStringLiteral("das Topic ist leer");
    // subscribe() and unsubscribe() use this check too, so the class takes exact topics and no
    // wildcard filters. The control range ends at 0x9F; a no-break space (0xA0) passes.
    for (const QChar c : topic) {
        if (c == u'+' || c == u'#')
            return QStringLiteral("das Topic enthält ein MQTT-Platzhalterzeichen (+ oder #)");
        if (c.unicode() < 32 || (c.unicode() >= 127 && c.unicode() <= 0x9F))
            return QStringLiteral("das Topic enthält ein Steuerzeichen");
    }
    // MQTT stores a string's length in 16 bits and counts UTF-8 bytes, not characters: 40000 times
    // "ä" is 40000 QChars but 80000 bytes, and is refused.
    if (topic.toUtf8().size() > 65535)
        return QStringLiteral("das Topic ist zu lang");
    return {};
}

// --- connection ---

bool MqttClient::connectToBroker(const Settings& settings)
{
    log(QStringLiteral("Connecting..."));
    // A refused topic base also ends a connection that was up before, as the other failures here
    // do: after false there is no client left.
    if (const QString problem = topicProblem(settings.topicBase); !problem.isEmpty()) {
        log(QStringLiteral("Error: Verbindung abgelehnt, Topic-Basis nicht verwendbar: ") + problem);
        reset();
        return false;
    }
    if (m_state == State::Connecting)
        log(QStringLiteral("Error: der vorige Verbindungsversuch blieb ohne Antwort und wird abgebrochen"));
    releaseClient(true);
    m_settings = settings;

    const QByteArray clientId = settings.clientId.toUtf8();
    // A null client id is accepted by the library only together with a clean session (true). The
    // last argument comes back as `self` in each callback.
    mosquitto* m = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m) {
        log(QStringLiteral("Error: ") + errorText(MOSQ_ERR_ERRNO, errno));
        reset();
        return false;
    }
    m_mosq = m;
    // The number must change before the first callback can fire, because queueEvent() stamps
    // events with it. The first client runs as 1, its release makes it 2 and the next client is 3,
    // so an event stamped 1 no longer runs.
    ++m_generation;
    m_pendingTopics.clear();
    m_state = State::Connecting;
    m_tcpConnected = false;
    emit stateChanged();

    mosquitto_connect_with_flags_callback_set(m, &MqttClient::onConnectCallback);
    mosquitto_disconnect_callback_set(m, &MqttClient::onDisconnectCallback);
    mosquitto_subscribe_callback_set(m, &MqttClient::onSubscribeCallback);
    mosquitto_unsubscribe_callback_set(m, &MqttClient::onUnsubscribeCallback);
    mosquitto_message_callback_set(m, &MqttClient::onMessageCallback);
    mosquitto_log_callback_set(m, &MqttClient::onLogCallback);

    // Qt keeps override cursors on a stack. The flag makes sure that one push is matched by one
    // pop in restoreCursor(), however often that is called. Without a QGuiApplication the cast
    // gives null and the cursor is left alone.
    if (waitCursor && !m_waitCursorShown && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursorShown = true;
    }

    const QByteArray user = settings.user.toUtf8();
    const QByteArray pass = settings.password.toUtf8();
    const QByteArray cafile = extraCaFile();
    const QByteArray capath = systemCaPath();
    const QByteArray host = settings.host.toUtf8();
    // The password is passed only along with a user name, since MQTT 3.1.1 does not allow it
    // alone.
    int rc = mosquitto_username_pw_set(m, user.isEmpty() ? nullptr : user.constData(),
                                       user.isEmpty() ? nullptr : pass.constData());
    // Each step runs only if those before it succeeded. rc therefore holds the first failure for
    // the log, and the connect call is not reached with TLS settings half applied.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    // The three nulls at the end mean no client certificate, no key and no callback for a key
    // password.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_set(m, cafile.isEmpty() ? nullptr : cafile.constData(),
                               capath.isEmpty() ? nullptr : capath.constData(), nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_opts_set(m, 1 /* verify the peer */, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_insecure_set(m, false);
    int savedErrno = 0;
    if (rc == MOSQ_ERR_SUCCESS) {
        m_inLibrary = true;
        errno = 0;
        rc = mosquitto_connect_async(m, host.constData(), settings.port, settings.keepAliveSeconds);
        // Copied at once, because the event handling below may change errno before the error text
        // is made.
        savedErrno = errno;
        m_inLibrary = false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // Puts the log lines that the library queued during the failed call ahead of the final
        // error line, and before reset() makes them void.
        handleEvents();
        log(QStringLiteral("Error: ") + errorText(rc, savedErrno));
        reset();
        return false;
    }
    // The timers start before events are handled: a slot that resets the client then stops them
    // again, whereas starting them afterwards would leave them running without a client. A timeout
    // of zero or less becomes 1 ms.
    m_connectDeadline->start(qMax(1, settings.connectTimeoutMs));
    m_miscTimer->start();
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    return true;
}

void MqttClient::disconnectFromBroker()
{
    // A running attempt is not touched here; reset() ends one. For a connected client the change
    // to Idle comes through onDisconnected().
    if (!m_mosq || m_state != State::Connected)
        return;
    m_inLibrary = true;
    mosquitto_disconnect(m_mosq);
    m_inLibrary = false;
    afterLibraryCall(MOSQ_ERR_SUCCESS);
}

void MqttClient::reset()
{
    restoreCursor();
    releaseClient(true);
}

// Works in any state and may be called repeatedly. The goodbye is sent only for a connected
// client.
void MqttClient::releaseClient(bool sayGoodbye)
{
    m_connectDeadline->stop();
    m_miscTimer->stop();
    dropNotifiers();
    if (m_mosq) {
        mosquitto* m = m_mosq;
        // Cleared before the library calls, so the members already show no client. Callbacks fired
        // by the goodbye or by destroying are queued with the old generation and are dropped once
        // it is raised below, so a release does not emit disconnected().
        m_mosq = nullptr;
        if (sayGoodbye && m_state == State::Connected)
            mosquitto_disconnect(m);
        mosquitto_destroy(m);
        ++m_generation;
    }
    // Signalled last, when the members already describe the idle state, and not at all if it was
    // idle before.
    const bool changed = m_state != State::Idle;
    m_state = State::Idle;
    m_socket = -1;
    m_pendingTopics.clear();
    if (changed)
        emit stateChanged();
}

void MqttClient::restoreCursor()
{
    if (m_waitCursorShown) {
        m_waitCursorShown = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

void MqttClient::connectTimedOut()
{
    // The answer may have been handled while the timeout was already on its way.
    if (m_state != State::Connecting)
        return;
    log(QStringLiteral("Error: keine Antwort des Brokers innerhalb von %1 s")
            .arg(m_settings.connectTimeoutMs / 1000.0));
    reset();
}

// --- driving the library ---

void MqttClient::pump()
{
    if (!m_mosq || m_inLibrary)
        return;
    if (m_state == State::Connecting && !m_tcpConnected) {
        // The library does not notice a refused connection during its TLS
        // handshake (it would keep waiting on the dead socket).
        if (const int failure = tcpConnectFailure(mosquitto_socket(m_mosq))) {
            log(QStringLiteral("Error: Verbindung fehlgeschlagen: ") + socketErrorText(failure));
            reset();
            return;
        }
        // From here on the check is skipped for the rest of the attempt; a later loss shows up
        // through the library's socket in afterLibraryCall().
        m_tcpConnected = true;
    }
    m_inLibrary = true;
    // The timeout of 0 keeps the event loop from blocking. One call serves reading and writing,
    // which is why both notifiers lead here. The flag around it stops pump() and housekeeping()
    // from entering the library a second time.
    const int rc = mosquitto_loop(m_mosq, 0, 1);
    m_inLibrary = false;
    afterLibraryCall(rc);
}

void MqttClient::housekeeping()
{
    if (!m_mosq || m_inLibrary)
        return;
    m_inLibrary = true;
    const int rc = mosquitto_loop_misc(m_mosq);
    m_inLibrary = false;
    // After a lost link the client and this timer remain until the next release, so "no
    // connection" is an expected answer here and not a new error.
    afterLibraryCall(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc);
}

// Common end of the library calls: events first, then the socket. Callers that have already
// reported their error pass MOSQ_ERR_SUCCESS; if the socket turns out to be closed, that is
// replaced by MOSQ_ERR_CONN_LOST. An error code while the socket is still open is not reported
// here.
void MqttClient::afterLibraryCall(int rc)
{
    const quint64 generation = m_generation;
    handleEvents();
    if (!m_mosq || generation != m_generation)
        return;  // reset or replaced by an event handler
    if (mosquitto_socket(m_mosq) < 0) {
        // The library closed its socket.
        dropNotifiers();
        // If the queued disconnect callback has already been handled, the state is Idle and
        // neither branch reports the loss again.
        if (m_state == State::Connecting) {
            log(QStringLiteral("Error: ") + errorText(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, errno));
            reset();
        } else if (m_state == State::Connected) {
            onDisconnected(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
        }
        return;
    }
    watchSocket();
}

void MqttClient::watchSocket()
{
    const int socket = mosquitto_socket(m_mosq);
    // After dropNotifiers() m_socket is -1 and the pointers are null, so a changed socket gets a
    // new pair below.
    if (socket != m_socket)
        dropNotifiers();
    if (!m_readNotifier) {
        m_socket = socket;
        m_readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttClient::pump);
        m_writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttClient::pump);
    }
    // A socket is writable nearly all the time, so a write notifier left on would call pump()
    // without pause. It is on only while the library has something to send.
    m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::dropNotifiers()
{
    // Deleted at once: the library may reuse the socket number.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_socket = -1;
}

void MqttClient::queueEvent(std::function<void()> event) { m_events.emplace_back(m_generation, std::move(event)); }

void MqttClient::handleEvents()
{
    // A slot may open a dialog whose own event loop calls pump(), which ends up here again.
    // Returning keeps the events in order and lets the running one finish first.
    if (m_handlingEvents)
        return;  // the outer call goes on with the queue
    m_handlingEvents = true;
    while (!m_events.empty()) {
        // Taken out of the queue before it runs, so the handler can lead to new events being
        // added.
        auto [generation, event] = std::move(m_events.front());
        m_events.pop_front();
        if (generation == m_generation)
            event();
    }
    m_handlingEvents = false;
}

// --- library callbacks: queue only ---

void MqttClient::onConnectCallback(mosquitto*, void* self, int rc, int flags)
{
    auto* client = static_cast<MqttClient*>(self);
    // Bit 0 of the CONNACK flags says that the broker kept a session.
    client->queueEvent([client, rc, flags] { client->onConnected(rc, (flags & 1) != 0); });
}

void MqttClient::onDisconnectCallback(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    client->queueEvent([client, rc] { client->onDisconnected(rc); });
}

void MqttClient::onSubscribeCallback(mosquitto*, void* self, int mid, int count, const int* granted)
{
    auto* client = static_cast<MqttClient*>(self);
    // Each request names one topic, so the first entry is its answer. The array belongs to the
    // library, hence the copy. A refusal (128 in MQTT 3.1.1) or a missing entry (-1) falls outside
    // 0..2 and is logged as refused.
    const int qos = count > 0 && granted ? granted[0] : -1;
    client->queueEvent([client, mid, qos] {
        // Looked up when the event runs and not in the callback, since topicRequest() stores the
        // id only after its library call. An unknown id gives an empty topic.
        const QString topic = client->m_pendingTopics.take(mid);
        if (qos < 0 || qos > 2) {
            client->log(QStringLiteral("Error: Subscription to <%1> refused by the broker").arg(topic));
        } else {
            client->log(QStringLiteral("Subscribed to <%1> at QoS %2").arg(topic).arg(qos));
            emit client->subscribed(topic, qos);
        }
    });
}

void MqttClient::onUnsubscribeCallback(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<MqttClient*>(self);
    client->queueEvent(
        [client, mid] { client->log(QStringLiteral("Unsubscribed from ") + client->m_pendingTopics.take(mid)); });
}

void MqttClient::onMessageCallback(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* client = static_cast<MqttClient*>(self);
    const QString topic = QString::fromUtf8(message->topic ? message->topic : "");
    // The limit itself still passes: with the default, 262144 bytes are delivered and 262145 are
    // dropped.
    if (message->payloadlen > client->m_maxMessageBytes) {
        // Neither copied nor parsed nor acknowledged.
        const int groesse = message->payloadlen;
        client->queueEvent([client, topic, groesse] {
            client->log(QStringLiteral("Error: Nachricht von <%1> mit %2 Bytes verworfen (höchstens %3 Bytes)")
                            .arg(topic)
                            .arg(groesse)
                            .arg(client->m_maxMessageBytes));
        });
        return;
    }
    // The library frees the message after the callback, so the queued event needs its own copy. A
    // null payload becomes an empty array.
    const QByteArray payload(static_cast<const char*>(message->payload), message->payload ? message->payloadlen : 0);
    const int qos = message->qos;
    client->queueEvent([client, topic, payload, qos] {
        client->log(QStringLiteral("Message from <%1> (QoS %2):").arg(topic).arg(qos));
        // Decoded as UTF-8 for the log only; the signal carries the raw bytes.
        client->log(QStringLiteral("    ") + QString::fromUtf8(payload));
        emit client->messageReceived(topic, payload, qos);
    });
}

void MqttClient::onLogCallback(mosquitto*, void* self, int level, const char* text)
{
    // The level is a bit mask; notices and debug output are dropped.
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text)
        return;
    auto* client = static_cast<MqttClient*>(self);
    QString line = QString::fromUtf8(text);
    // The prefix is added again below, so without this a line would start with "Error: Error: ".
    if (line.startsWith(QLatin1String("Error: ")))
        line.remove(0, 7);
    client->queueEvent([client, line] { client->log(QStringLiteral("Error: ") + line); });
}

// --- connection events ---

void MqttClient::onConnected(int rc, bool sessionPresent)
{
    restoreCursor();
    if (rc != 0) {
        log(QStringLiteral("Connection status: %1 %2").arg(rc).arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        reset();
        return;
    }
    m_connectDeadline->stop();
    // Set before the signals, because subscribe() and publish() refuse to work in any other state
    // and a slot of connected() may call them.
    m_state = State::Connected;
    log(QStringLiteral("Connection status: Connected to %1:%2").arg(m_settings.host).arg(m_settings.port));
    if (sessionPresent) {
        // libmosquitto has no saved local session to restore.
        log(QStringLiteral("Found saved session on server, restoring local session."));
    }
    emit connected(sessionPresent);
    emit stateChanged();
}

void MqttClient::onDisconnected(int rc)
{
    restoreCursor();
    if (m_state == State::Connecting) {
        // A close without an error code during an attempt is still a failure, so 0 is logged as a
        // lost connection.
        log(QStringLiteral("Error: ") + errorText(rc == 0 ? MOSQ_ERR_CONN_LOST : rc, 0));
        reset();
        return;
    }
    // The state changes before the signals go out, so slots find the link down. The remembered
    // value keeps disconnected() to connections that had been accepted.
    const bool wasConnected = m_state == State::Connected;
    m_state = State::Idle;
    if (wasConnected) {
        log(rc == 0 ? QStringLiteral("Connection status: Disconnected")
                    : QStringLiteral("Connection status: Disconnected: ") + errorText(rc, 0));
        emit disconnected(rc);
    }
    emit stateChanged();
}

// --- operations ---

bool MqttClient::publish(const QString& topic, int qos, const QString& text)
{
    // An old reason must not outlive a later successful call.
    m_lastError.clear();
    if (const QString problem = topicProblem(topic); !problem.isEmpty()) {
        m_lastError = problem;
        return false;
    }
    if (!m_mosq || m_state != State::Connected) {
        m_lastError = QStringLiteral("nicht verbunden");
        return false;
    }
    const QByteArray topicBytes = topic.toUtf8();
    const QByteArray payload = text.toUtf8();
    m_inLibrary = true;
    // QoS is clamped, so 5 is sent as 2 and -1 as 0.
    const int rc = mosquitto_publish(m_mosq, nullptr, topicBytes.constData(), int(payload.size()), payload.constData(),
                                     qBound(0, qos, 2), false);
    const int savedErrno = errno;
    m_inLibrary = false;
    if (rc != MOSQ_ERR_SUCCESS)
        m_lastError = errorText(rc, savedErrno);
    else
        log(text);
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    // True means that the library took the message; an acknowledgement for QoS 1 or 2 is not
    // waited for.
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString& topic, int qos)
{
    if (const QString problem = topicProblem(topic); !problem.isEmpty()) {
        log(QStringLiteral("Error: Subscribe abgelehnt: ") + problem);
        return false;
    }
    if (!m_mosq || m_state != State::Connected) {
        log(QStringLiteral("Error: Subscribe nicht möglich: nicht verbunden"));
        return false;
    }
    const int bounded = qBound(0, qos, 2);
    // topicRequest() supplies the id and the UTF-8 topic; the closure adds what differs between
    // subscribing and unsubscribing.
    return topicRequest(
        topic, [this, bounded](int* mid, const char* t) { return mosquitto_subscribe(m_mosq, mid, t, bounded); });
}

bool MqttClient::unsubscribe(const QString& topic)
{
    if (const QString problem = topicProblem(topic); !problem.isEmpty()) {
        log(QStringLiteral("Error: Unsubscribe abgelehnt: ") + problem);
        return false;
    }
    if (!m_mosq || m_state != State::Connected)
        return false;
    return topicRequest(topic, [this](int* mid, const char* t) { return mosquitto_unsubscribe(m_mosq, mid, t); });
}

bool MqttClient::topicRequest(const QString& topic, const std::function<int(int* mid, const char* topic)>& call)
{
    const QByteArray topicBytes = topic.toUtf8();
    int mid = 0;
    m_inLibrary = true;
    const int rc = call(&mid, topicBytes.constData());
    const int savedErrno = errno;
    m_inLibrary = false;
    // The topic must be stored before afterLibraryCall(), which may already run the broker's
    // answer and look it up by this id.
    if (rc == MOSQ_ERR_SUCCESS)
        m_pendingTopics.insert(mid, topic);
    else
        log(QStringLiteral("Error: ") + errorText(rc, savedErrno));
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    return rc == MOSQ_ERR_SUCCESS;
}
