/*
 * Runs a real broker as a child process and, in the second half, a libmosquitto client that talks
 * to it. MosquittoPeer::start() prepares certificate, password file, port and configuration once,
 * then launches the process and polls the port until it takes a TCP connection. MqttAppClient
 * needs connectTo() before subscribe() or publish(). Its callbacks run on the library's network
 * thread and leave their results in two atomics and a mutex-guarded list. The test thread polls
 * these with QTest::qWaitFor, so its own events are handled in the meantime.
 */
#include "peers/mosquittopeer.h"
#include "peers/peerprocess.h"

#include "peers/testcerts.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <mosquitto.h>

#include <atomic>
#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Proves only that something listens on the port: a plain TCP connect without TLS, dropped at
// once. It blocks for up to 200 ms, so callers repeat it inside a longer wait.
bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

}  // namespace

// All but `process` outlives stop(), which is how a restart finds the same port, account and
// certificate. `process` is set only between start() and stop().
struct MosquittoPeer::Impl {
    Options options;
    QTemporaryDir dir;
    QString broker;
    QString passwd;
    ServerCredentials credentials;
    QString caFile;
    quint16 port = 0;
    QString error;
    QByteArray output;
    std::unique_ptr<QProcess> process;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    bool prepare()
    {
        // The certificate name doubles as the mark for "already prepared". A second start()
        // returns here and reuses port, password file and configuration. That is why each failure
        // further down resets `credentials`: otherwise the next start() would skip the steps that
        // are still undone.
        if (!credentials.certificateFile.isEmpty())
            return true;
        broker = findPeerProgram(QStringLiteral("mosquitto"));
        passwd = findPeerProgram(QStringLiteral("mosquitto_passwd"));
        if (broker.isEmpty() || passwd.isEmpty()) {
            error = QStringLiteral("mosquitto or mosquitto_passwd is not installed");
            return false;
        }
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        credentials = TestCertificates::instance().serverFor(options.certificateNames, options.loopbackNames);
        caFile = TestCertificates::instance().caFile();
        if (credentials.certificateFile.isEmpty() || caFile.isEmpty()) {
            error = QStringLiteral("no test certificate (openssl missing?)");
            return false;
        }
        // -c creates the file anew and -b takes the password from the command line instead of a
        // prompt. The merged channels put the tool's error output into error().
        QProcess makePasswords;
        makePasswords.setProcessChannelMode(QProcess::MergedChannels);
        makePasswords.start(passwd,
                            {QStringLiteral("-c"), QStringLiteral("-b"), path(QStringLiteral("passwd")), options.user,
                             options.password});
        if (!makePasswords.waitForFinished(30000) || makePasswords.exitCode() != 0) {
            error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(makePasswords.readAll());
            credentials = ServerCredentials();
            return false;
        }
        // Listening on port 0 lets the system pick a free port. The probe has to be closed again
        // before the broker can bind that number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            error = QStringLiteral("no free port");
            credentials = ServerCredentials();
            return false;
        }
        port = probe.serverPort();
        probe.close();

        QByteArray config = "per_listener_settings false\n"
                            "allow_anonymous false\n"
                            "persistence false\n"
                            "log_dest stdout\n"
                            "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                            "password_file "
            + QFile::encodeName(path(QStringLiteral("passwd"))) + "\n";
#ifdef Q_OS_UNIX
        // Started as root, mosquitto switches to an unprivileged account by default, which could
        // not enter the temporary folder that only its owner may open. Naming root keeps the
        // broker able to read its files.
        if (::geteuid() == 0)
            config += "user root\n";
#endif
        config += "listener " + QByteArray::number(port) + " 127.0.0.1\n";
        config += "cafile " + QFile::encodeName(caFile) + "\n";
        config += "certfile " + QFile::encodeName(credentials.certificateFile) + "\n";
        config += "keyfile " + QFile::encodeName(credentials.keyFile) + "\n";
        config += "require_certificate false\n";
        QFile file(path(QStringLiteral("mosquitto.conf")));
        // A short write counts as a failure too, so the broker is not started with half a
        // configuration.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config) != config.size()) {
            error = QStringLiteral("cannot write the broker configuration");
            credentials = ServerCredentials();
            return false;
        }
        return true;
    }
};

bool MosquittoPeer::available()
{
    return !findPeerProgram(QStringLiteral("mosquitto")).isEmpty()
        && !findPeerProgram(QStringLiteral("mosquitto_passwd")).isEmpty();
}

MosquittoPeer::MosquittoPeer() : MosquittoPeer(Options{}) { }

MosquittoPeer::MosquittoPeer(const Options& options) : d(std::make_unique<Impl>()) { d->options = options; }

MosquittoPeer::~MosquittoPeer() { stop(); }

bool MosquittoPeer::start()
{
    if (isRunning())
        return true;
    if (!d->prepare())
        return false;
    d->process = std::make_unique<QProcess>();
    d->process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs whenever the process object sees new output, also during the waits below. Output of
    // several runs adds up, as nothing here clears it.
    QObject::connect(d->process.get(), &QProcess::readyRead, [this] { d->output += d->process->readAll(); });
    d->process->start(d->broker, {QStringLiteral("-c"), d->path(QStringLiteral("mosquitto.conf"))});
    if (!d->process->waitForStarted(5000)) {
        d->error = QStringLiteral("mosquitto does not start");
        d->process.reset();
        return false;
    }
    // The wait also ends when the process does, so a broker that rejects its configuration is
    // reported at once and not after the full ten seconds.
    const bool up = QTest::qWaitFor([this] { return d->process->state() != QProcess::Running || accepts(d->port); },
                                    10000);
    // `up` is true for an exited broker as well, hence the second look at the state.
    if (!up || d->process->state() != QProcess::Running) {
        // Fetches what readyRead has not delivered yet, so that the error text holds the broker's
        // last words. It must come before stop(), which discards the process object.
        d->output += d->process->readAll();
        d->error = QStringLiteral("mosquitto does not listen: ") + QString::fromLocal8Bit(d->output);
        stop();
        return false;
    }
    return true;
}

void MosquittoPeer::stop()
{
    if (!d->process)
        return;
    // With the handler cut off, whatever arrives while the process is ending stays in its buffer
    // and is appended once, as the return value of endPeerProcess().
    d->process->disconnect();
    d->output += endPeerProcess(*d->process);
    d->process.reset();
}

bool MosquittoPeer::isRunning() const { return d->process && d->process->state() == QProcess::Running; }
quint16 MosquittoPeer::port() const { return d->port; }
QString MosquittoPeer::caFile() const { return d->caFile; }
QString MosquittoPeer::user() const { return d->options.user; }
QString MosquittoPeer::password() const { return d->options.password; }
QString MosquittoPeer::error() const { return d->error; }
QString MosquittoPeer::output() const
{
    // Collects pending output even when no event loop has run since the last call. `d` is a
    // pointer, so this const method may still append.
    if (d->process)
        d->output += d->process->readAll();
    return QString::fromLocal8Bit(d->output);
}

// --- the app client ---

struct MqttAppClient::Impl {
    mosquitto* mosq = nullptr;
    bool looping = false;
    // -1 until the broker has answered, then its return code, where 0 means accepted. Written on
    // the network thread and read on the test thread, as is `subscribed`.
    std::atomic<int> connackRc{-1};
    std::atomic<int> subscribed{0};
    // Guards `received`; mutable so that the const messages() can take it.
    mutable std::mutex lock;
    QList<Message> received;

    // The library takes plain C function pointers, so the callbacks are static and get their
    // object back through `self`, the pointer handed to mosquitto_new().
    static void onConnect(mosquitto*, void* self, int rc) { static_cast<Impl*>(self)->connackRc = rc; }
    static void onSubscribe(mosquitto*, void* self, int, int, const int*) { ++static_cast<Impl*>(self)->subscribed; }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        auto* impl = static_cast<Impl*>(self);
        Message m;
        m.topic = QString::fromUtf8(message->topic);
        // Makes a deep copy, because the library frees the message once the callback returns.
        m.payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
        m.qos = message->qos;
        m.retain = message->retain;
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->received << m;
    }
};

MqttAppClient::MqttAppClient() : d(std::make_unique<Impl>())
{
    // The library must be initialised before its other functions are used. The function-local
    // static does this once per process, however many clients are created.
    static const bool initialised = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)initialised;
}

MqttAppClient::~MqttAppClient()
{
    if (d->mosq) {
        // The order matters: the network thread has to be stopped before the handle it works on is
        // destroyed. `d` is released only after this body, so a late callback still finds its
        // Impl.
        mosquitto_disconnect(d->mosq);
        if (d->looping)
            mosquitto_loop_stop(d->mosq, true);
        mosquitto_destroy(d->mosq);
    }
}

bool MqttAppClient::connectTo(const QString& host, quint16 port, const QString& caFile, const QString& user,
                              const QString& password, int timeoutMs)
{
    // One attempt per object: the handle stays set after a later failure as well, so another try
    // needs a new MqttAppClient.
    if (d->mosq)
        return false;
    // Each app client its own id: the broker drops a client whose id connects again.
    static std::atomic<int> counter{0};
    // In process 4711 the second client becomes "brelinka-test-app-4711-2"; the process number
    // keeps test programs running side by side apart.
    const QByteArray id = "brelinka-test-app-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++counter);
    d->mosq = mosquitto_new(id.constData(), true, d.get());
    if (!d->mosq)
        return false;
    // Set before the network thread starts, so that the broker's first answer already finds its
    // handler.
    mosquitto_connect_callback_set(d->mosq, &Impl::onConnect);
    mosquitto_subscribe_callback_set(d->mosq, &Impl::onSubscribe);
    mosquitto_message_callback_set(d->mosq, &Impl::onMessage);
    const QByteArray ca = QFile::encodeName(caFile);
    // Both calls return 0 on success, so any non-zero value means failure. Account and TLS have to
    // be in place before mosquitto_connect().
    if (mosquitto_username_pw_set(d->mosq, user.toUtf8().constData(), password.toUtf8().constData())
        || mosquitto_tls_set(d->mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr))
        return false;
    if (mosquitto_connect(d->mosq, host.toUtf8().constData(), port, 60) != MOSQ_ERR_SUCCESS)
        return false;
    if (mosquitto_loop_start(d->mosq) != MOSQ_ERR_SUCCESS)
        return false;
    d->looping = true;
    // Any answer ends the wait: a refusal with code 5 returns false at once, while silence leaves
    // -1 and returns false after the timeout.
    return QTest::qWaitFor([this] { return d->connackRc >= 0; }, timeoutMs) && d->connackRc == 0;
}

bool MqttAppClient::subscribe(const QString& topic, int timeoutMs)
{
    if (!d->mosq)
        return false;
    // Taken before the request goes out, because the acknowledgement may arrive before the wait
    // begins. With one earlier subscription `before` is 1, and the wait ends when the counter
    // reaches 2.
    const int before = d->subscribed;
    if (mosquitto_subscribe(d->mosq, nullptr, topic.toUtf8().constData(), 0) != MOSQ_ERR_SUCCESS)
        return false;
    return QTest::qWaitFor([this, before] { return d->subscribed > before; }, timeoutMs);
}

bool MqttAppClient::publish(const QString& topic, const QByteArray& payload)
{
    // Sent with QoS 0 and not retained, so true means that the library took the message, not that
    // the broker has it.
    return d->mosq
        && mosquitto_publish(d->mosq, nullptr, topic.toUtf8().constData(), int(payload.size()), payload.constData(), 0,
                             false)
        == MOSQ_ERR_SUCCESS;
}

bool MqttAppClient::waitForMessages(int count, int timeoutMs)
{
    // Counts everything collected since the last clearMessages(), including messages that came
    // before this call.
    return QTest::qWaitFor([this, count] { return messages().size() >= count; }, timeoutMs);
}

QList<MqttAppClient::Message> MqttAppClient::messages() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // The copy is made while the lock is held, so callers can go through it while new messages
    // arrive.
    return d->received;
}

QList<QByteArray> MqttAppClient::payloads() const
{
    QList<QByteArray> out;
    for (const Message& m : messages())
        out << m.payload;
    return out;
}

void MqttAppClient::clearMessages()
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->received.clear();
}
