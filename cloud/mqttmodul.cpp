#include "cloud/mqttmodul.h"

#include "cloud/mqttlib.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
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
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

TFrmMQTTModul* FrmMQTTModul = nullptr;

namespace {

void initLibrary()
{
    static const bool initialised = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)initialised;
}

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
    const QString path = QDir(platform::baseFolder()).absoluteFilePath(setting);
    if (!QFileInfo(path).isFile())
        return {};
    return QFile::encodeName(path);
}

// The system's folder of trusted roots where there is one.
QByteArray systemCaPath()
{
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

TFrmMQTTModul::TFrmMQTTModul(QObject* parent) : QObject(parent)
{
    initLibrary();
    timerSubsribe = new QTimer(this);
    timerSubsribe->setInterval(1000);
    timerSubsribe->setSingleShot(true);
    connect(timerSubsribe, &QTimer::timeout, this, &TFrmMQTTModul::timerSubsribeTimer);

    tiPingTimer = new QTimer(this);
    tiPingTimer->setInterval(10000);
    connect(tiPingTimer, &QTimer::timeout, this, &TFrmMQTTModul::tiPingTimerTimer);

    m_miscTimer = new QTimer(this);
    m_miscTimer->setInterval(1000);
    connect(m_miscTimer, &QTimer::timeout, this, &TFrmMQTTModul::housekeeping);

    m_connectDeadline = new QTimer(this);
    m_connectDeadline->setSingleShot(true);
    connect(m_connectDeadline, &QTimer::timeout, this, &TFrmMQTTModul::connectTimedOut);
}

TFrmMQTTModul::~TFrmMQTTModul()
{
    receivers = {};
    m_events.clear();
    releaseClient(true);
    restoreCursor();
}

void TFrmMQTTModul::Schreibe_Log(const QString& text)
{
    if (receivers.logLine)
        receivers.logLine(QStringLiteral("(MQTT) ") + text);
}

QString TFrmMQTTModul::topicProblem(const QString& topic)
{
    if (topic.isEmpty())
        return QStringLiteral("das Topic ist leer");
    for (const QChar c : topic) {
        if (c == u'+' || c == u'#')
            return QStringLiteral("das Topic enthält ein MQTT-Platzhalterzeichen (+ oder #)");
        if (c.unicode() < 32 || (c.unicode() >= 127 && c.unicode() <= 0x9F))
            return QStringLiteral("das Topic enthält ein Steuerzeichen");
    }
    if (topic.toUtf8().size() > 65535)
        return QStringLiteral("das Topic ist zu lang");
    return {};
}

// --- connection ---

void TFrmMQTTModul::Connect()
{
    Schreibe_Log(QStringLiteral("Connecting..."));
    if (const QString problem = topicProblem(strTopic); !problem.isEmpty()) {
        Schreibe_Log(QStringLiteral("Error: Verbindung abgelehnt, Topic-Basis nicht verwendbar: ") + problem);
        Reset();
        return;
    }
    if (m_state == State::Connecting)
        Schreibe_Log(QStringLiteral("Error: der vorige Verbindungsversuch blieb ohne Antwort und wird abgebrochen"));
    releaseClient(true);

    const QByteArray clientId = strClientID.toUtf8();
    mosquitto* m = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m) {
        Schreibe_Log(QStringLiteral("Error: ") + errorText(MOSQ_ERR_ERRNO, errno));
        Reset();
        return;
    }
    m_mosq = m;
    ++m_generation;
    m_pendingTopics.clear();
    m_state = State::Connecting;
    m_tcpConnected = false;
    emit stateChanged();

    mosquitto_connect_with_flags_callback_set(m, &TFrmMQTTModul::onConnectCallback);
    mosquitto_disconnect_callback_set(m, &TFrmMQTTModul::onDisconnectCallback);
    mosquitto_subscribe_callback_set(m, &TFrmMQTTModul::onSubscribeCallback);
    mosquitto_unsubscribe_callback_set(m, &TFrmMQTTModul::onUnsubscribeCallback);
    mosquitto_message_callback_set(m, &TFrmMQTTModul::onMessageCallback);
    mosquitto_log_callback_set(m, &TFrmMQTTModul::onLogCallback);

    if (!m_waitCursor && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }

    const QByteArray user = strUser.toUtf8();
    const QByteArray pass = strPass.toUtf8();
    const QByteArray cafile = extraCaFile();
    const QByteArray capath = systemCaPath();
    const QByteArray host = strHost.toUtf8();
    int rc = mosquitto_username_pw_set(m, user.isEmpty() ? nullptr : user.constData(),
                                       user.isEmpty() ? nullptr : pass.constData());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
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
        rc = mosquitto_connect_async(m, host.constData(), intPort, keepAliveSeconds);
        savedErrno = errno;
        m_inLibrary = false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        handleEvents();
        Schreibe_Log(QStringLiteral("Error: ") + errorText(rc, savedErrno));
        Reset();
        return;
    }
    m_connectDeadline->start(qMax(1, connectTimeoutMs));
    m_miscTimer->start();
    afterLibraryCall(MOSQ_ERR_SUCCESS);
}

void TFrmMQTTModul::Reset()
{
    restoreCursor();
    releaseClient(true);
}

void TFrmMQTTModul::releaseClient(bool sayGoodbye)
{
    m_connectDeadline->stop();
    m_miscTimer->stop();
    timerSubsribe->stop();
    dropNotifiers();
    if (m_mosq) {
        mosquitto* m = m_mosq;
        m_mosq = nullptr;
        if (sayGoodbye && m_state == State::Connected)
            mosquitto_disconnect(m);
        mosquitto_destroy(m);
        ++m_generation;
    }
    const bool changed = m_state != State::Idle;
    m_state = State::Idle;
    m_socket = -1;
    m_pendingTopics.clear();
    bConnectJN = false;
    ipqMQTT1.connected = false;
    if (changed)
        emit stateChanged();
}

void TFrmMQTTModul::restoreCursor()
{
    if (m_waitCursor) {
        m_waitCursor = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TFrmMQTTModul::connectTimedOut()
{
    if (m_state != State::Connecting)
        return;
    Schreibe_Log(QStringLiteral("Error: keine Antwort des Brokers innerhalb von %1 s").arg(connectTimeoutMs / 1000.0));
    Reset();
}

// --- driving the library ---

void TFrmMQTTModul::pump()
{
    if (!m_mosq || m_inLibrary)
        return;
    if (m_state == State::Connecting && !m_tcpConnected) {
        // The library does not notice a refused connection during its TLS
        // handshake (it would keep waiting on the dead socket).
        if (const int failure = tcpConnectFailure(mosquitto_socket(m_mosq))) {
            Schreibe_Log(QStringLiteral("Error: Verbindung fehlgeschlagen: ") + socketErrorText(failure));
            Reset();
            return;
        }
        m_tcpConnected = true;
    }
    m_inLibrary = true;
    const int rc = mosquitto_loop(m_mosq, 0, 1);
    m_inLibrary = false;
    afterLibraryCall(rc);
}

void TFrmMQTTModul::housekeeping()
{
    if (!m_mosq || m_inLibrary)
        return;
    m_inLibrary = true;
    const int rc = mosquitto_loop_misc(m_mosq);
    m_inLibrary = false;
    afterLibraryCall(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc);
}

void TFrmMQTTModul::afterLibraryCall(int rc)
{
    const quint64 generation = m_generation;
    handleEvents();
    if (!m_mosq || generation != m_generation)
        return;  // reset or replaced by an event handler
    if (mosquitto_socket(m_mosq) < 0) {
        // The library closed its socket.
        dropNotifiers();
        if (m_state == State::Connecting) {
            Schreibe_Log(QStringLiteral("Error: ")
                         + errorText(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, errno));
            Reset();
        } else if (m_state == State::Connected) {
            onDisconnected(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
        }
        return;
    }
    watchSocket();
}

void TFrmMQTTModul::watchSocket()
{
    const int socket = mosquitto_socket(m_mosq);
    if (socket != m_socket)
        dropNotifiers();
    if (!m_readNotifier) {
        m_socket = socket;
        m_readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &TFrmMQTTModul::pump);
        m_writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &TFrmMQTTModul::pump);
    }
    m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void TFrmMQTTModul::dropNotifiers()
{
    // Deleted at once: the library may reuse the socket number.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_socket = -1;
}

void TFrmMQTTModul::queueEvent(std::function<void()> event) { m_events.emplace_back(m_generation, std::move(event)); }

void TFrmMQTTModul::handleEvents()
{
    if (m_handlingEvents)
        return;  // the outer call goes on with the queue
    m_handlingEvents = true;
    while (!m_events.empty()) {
        auto [generation, event] = std::move(m_events.front());
        m_events.pop_front();
        if (generation == m_generation)
            event();
    }
    m_handlingEvents = false;
}

// --- library callbacks: queue only ---

void TFrmMQTTModul::onConnectCallback(mosquitto*, void* self, int rc, int flags)
{
    auto* module = static_cast<TFrmMQTTModul*>(self);
    module->queueEvent([module, rc, flags] { module->onConnected(rc, (flags & 1) != 0); });
}

void TFrmMQTTModul::onDisconnectCallback(mosquitto*, void* self, int rc)
{
    auto* module = static_cast<TFrmMQTTModul*>(self);
    module->queueEvent([module, rc] { module->onDisconnected(rc); });
}

void TFrmMQTTModul::onSubscribeCallback(mosquitto*, void* self, int mid, int count, const int* granted)
{
    auto* module = static_cast<TFrmMQTTModul*>(self);
    const int qos = count > 0 && granted ? granted[0] : -1;
    module->queueEvent([module, mid, qos] {
        const QString topic = module->m_pendingTopics.take(mid);
        if (qos < 0 || qos > 2)
            module->Schreibe_Log(QStringLiteral("Error: Subscription to <%1> refused by the broker").arg(topic));
        else
            module->Schreibe_Log(QStringLiteral("Subscribed to <%1> at QoS %2").arg(topic).arg(qos));
    });
}

void TFrmMQTTModul::onUnsubscribeCallback(mosquitto*, void* self, int mid)
{
    auto* module = static_cast<TFrmMQTTModul*>(self);
    module->queueEvent([module, mid] {
        module->Schreibe_Log(QStringLiteral("Unsubscribed from ") + module->m_pendingTopics.take(mid));
    });
}

void TFrmMQTTModul::onMessageCallback(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* module = static_cast<TFrmMQTTModul*>(self);
    const QString topic = QString::fromUtf8(message->topic ? message->topic : "");
    if (message->payloadlen > kMaxNachrichtBytes) {
        // Neither copied nor parsed nor acknowledged.
        const int groesse = message->payloadlen;
        module->queueEvent([module, topic, groesse] {
            module->Schreibe_Log(QStringLiteral("Error: Nachricht von <%1> mit %2 Bytes verworfen (höchstens %3 Bytes)")
                                     .arg(topic)
                                     .arg(groesse)
                                     .arg(kMaxNachrichtBytes));
        });
        return;
    }
    const QByteArray payload(static_cast<const char*>(message->payload), message->payload ? message->payloadlen : 0);
    const int qos = message->qos;
    module->queueEvent([module, topic, payload, qos] { module->onMessage(topic, payload, qos); });
}

void TFrmMQTTModul::onLogCallback(mosquitto*, void* self, int level, const char* text)
{
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text)
        return;
    auto* module = static_cast<TFrmMQTTModul*>(self);
    QString line = QString::fromUtf8(text);
    if (line.startsWith(QLatin1String("Error: ")))
        line.remove(0, 7);
    module->queueEvent([module, line] { module->Schreibe_Log(QStringLiteral("Error: ") + line); });
}

// --- connection events ---

void TFrmMQTTModul::onConnected(int rc, bool sessionPresent)
{
    restoreCursor();
    if (rc != 0) {
        Schreibe_Log(
            QStringLiteral("Connection status: %1 %2").arg(rc).arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        Reset();
        return;
    }
    m_connectDeadline->stop();
    m_state = State::Connected;
    bConnectJN = true;
    ipqMQTT1.connected = true;
    Schreibe_Log(QStringLiteral("Connection status: Connected to %1:%2").arg(strHost).arg(intPort));
    if (sessionPresent) {
        // libmosquitto has no saved local session to restore.
        Schreibe_Log(QStringLiteral("Found saved session on server, restoring local session."));
    }
    timerSubsribe->start();
    emit stateChanged();
}

void TFrmMQTTModul::onDisconnected(int rc)
{
    restoreCursor();
    const bool wasConnected = m_state == State::Connected;
    sessionState.clear();
    bConnectJN = false;
    ipqMQTT1.connected = false;
    timerSubsribe->stop();
    if (m_state == State::Connecting) {
        Schreibe_Log(QStringLiteral("Error: ") + errorText(rc == 0 ? MOSQ_ERR_CONN_LOST : rc, 0));
        Reset();
        return;
    }
    m_state = State::Idle;
    if (wasConnected)
        Schreibe_Log(rc == 0 ? QStringLiteral("Connection status: Disconnected")
                             : QStringLiteral("Connection status: Disconnected: ") + errorText(rc, 0));
    emit stateChanged();
}

// --- operations ---

bool TFrmMQTTModul::Publish(const QString& sTopic, int iQoS, const QString& sText)
{
    lastError.clear();
    if (const QString problem = topicProblem(sTopic); !problem.isEmpty()) {
        lastError = problem;
        return false;
    }
    if (!m_mosq || !ipqMQTT1.Connected()) {
        lastError = QStringLiteral("nicht verbunden");
        return false;
    }
    const QByteArray topic = sTopic.toUtf8();
    const QByteArray payload = sText.toUtf8();
    m_inLibrary = true;
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.constData(), int(payload.size()), payload.constData(),
                                     qBound(0, iQoS, 2), false);
    const int savedErrno = errno;
    m_inLibrary = false;
    if (rc != MOSQ_ERR_SUCCESS)
        lastError = errorText(rc, savedErrno);
    else
        Schreibe_Log(sText);
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    return rc == MOSQ_ERR_SUCCESS;
}

bool TFrmMQTTModul::Subscribe(const QString& sTopic, int iQoS)
{
    if (const QString problem = topicProblem(sTopic); !problem.isEmpty()) {
        Schreibe_Log(QStringLiteral("Error: Subscribe abgelehnt: ") + problem);
        return false;
    }
    if (!m_mosq || !ipqMQTT1.Connected()) {
        Schreibe_Log(QStringLiteral("Error: Subscribe nicht möglich: nicht verbunden"));
        return false;
    }
    const int qos = qBound(0, iQoS, 2);
    return topicRequest(
        sTopic, [this, qos](int* mid, const char* topic) { return mosquitto_subscribe(m_mosq, mid, topic, qos); });
}

bool TFrmMQTTModul::Unsubscribe(const QString& sTopic)
{
    if (const QString problem = topicProblem(sTopic); !problem.isEmpty()) {
        Schreibe_Log(QStringLiteral("Error: Unsubscribe abgelehnt: ") + problem);
        return false;
    }
    if (!m_mosq || !ipqMQTT1.Connected())
        return false;
    return topicRequest(sTopic,
                        [this](int* mid, const char* topic) { return mosquitto_unsubscribe(m_mosq, mid, topic); });
}

bool TFrmMQTTModul::topicRequest(const QString& sTopic, const std::function<int(int* mid, const char* topic)>& call)
{
    const QByteArray topic = sTopic.toUtf8();
    int mid = 0;
    m_inLibrary = true;
    const int rc = call(&mid, topic.constData());
    const int savedErrno = errno;
    m_inLibrary = false;
    if (rc == MOSQ_ERR_SUCCESS)
        m_pendingTopics.insert(mid, sTopic);
    else
        Schreibe_Log(QStringLiteral("Error: ") + errorText(rc, savedErrno));
    afterLibraryCall(MOSQ_ERR_SUCCESS);
    return rc == MOSQ_ERR_SUCCESS;
}

// --- timers ---

void TFrmMQTTModul::timerSubsribeTimer()
{
    timerSubsribe->stop();
    Subscribe(strTopic, 0);
}

void TFrmMQTTModul::tiPingTimerTimer()
{
    tiPingTimer->stop();
    if (!ipqMQTT1.Connected())
        Connect();
    else
        Publish(strTopic + QStringLiteral("/app"), 0,
                bAllesOK ? QStringLiteral("{\"ping\":0}") : QStringLiteral("{\"ping\":1}"));
    tiPingTimer->start();
}

// --- incoming messages ---

void TFrmMQTTModul::onMessage(const QString& topic, const QByteArray& payload, int qos)
{
    const QString text = QString::fromUtf8(payload);
    Schreibe_Log(QStringLiteral("Message from <%1> (QoS %2):").arg(topic).arg(qos));
    Schreibe_Log(QStringLiteral("    ") + text);
    Auswertung_JsonString(text);
}

void TFrmMQTTModul::Auswertung_JsonString(const QString& text)
{
    if (text.isEmpty())
        return;
    try {
        const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) {
            Schreibe_Log(QStringLiteral("Nachricht ist kein JSON-Objekt, nicht ausgewertet"));
            return;
        }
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
    const auto filter = document.is_object() ? document.find("filter") : document.end();
    const bool shapeOk = document.is_object() && filter != document.end() && filter->is_object()
        && (!filter->contains("bereiche") || filter->at("bereiche").is_array())
        && (!filter->contains("gruppen") || filter->at("gruppen").is_array());
    if (!shapeOk) {
        Schreibe_Log(QStringLiteral("Filter mit falschem Aufbau, nicht übernommen"));
        return false;
    }

    TMQTTFilter neu;
    neu.ParseJson_Filter(text);
    if (FrmMQTTLib)
        FrmMQTTLib->Clear_Filter();
    const int typ = FmSystemLib ? FmSystemLib->iEMA_Typ : 0;
    const auto found = walkTests.constFind(typ);
    const WalkTestSink sink = found != walkTests.constEnd() ? *found : WalkTestSink{};
    if (found == walkTests.constEnd())
        Schreibe_Log(
            QStringLiteral("Kein Rundgang für EMA-Typ %1 angemeldet: nur der gemeinsame Filter wird ersetzt").arg(typ));
    if (sink.ClearFilter)
        sink.ClearFilter();
    for (const TRecFilterGruppeEintrag& pair : neu.arrFilterGruppenListe) {
        if (FrmMQTTLib)
            FrmMQTTLib->Add_Filter_Gruppe(pair.GruppeID, pair.BereichID);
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
    QString anlagenNr;
    if (const auto nr = getfilter->find("anlagennummer"); nr != getfilter->end()) {
        if (nr->is_string())
            anlagenNr = QString::fromStdString(nr->get<std::string>());
        else if (nr->is_number_integer())
            anlagenNr = QString::fromStdString(nr->dump());
    }
    QString filterText;
    if (FrmMQTTLib && FrmMQTTLib->cFilter) {
        filterText = FrmMQTTLib->cFilter->GetJsonString();
        if (!Publish(strTopic + QStringLiteral("/app"), 0, filterText))
            Schreibe_Log(QStringLiteral("Error: Filter nicht gesendet: ") + lastError);
    }
    Schreibe_Log(QStringLiteral("Gib mir deine Filter!!! AnlagenNr.: ") + anlagenNr);
    if (!filterText.isEmpty())
        Schreibe_Log(filterText);
}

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
