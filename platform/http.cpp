/*
 * Runs GETs, POSTs and downloads on the GUI thread through one shared QNetworkAccessManager, plus
 * one for each distinct proxy that a request brings along. A request is a Call that owns itself:
 * start checks the conditions, send issues one hop, and hopFinished judges the reply and either
 * sends the next hop or hands a Result to finish, which runs the callback and deletes the Call.
 * The blocking forms wrap the asynchronous ones in a local event loop. Time-out and certificates
 * come from shared settings that are read anew for each hop.
 */
#include "platform/http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslError>
#include <QThread>

namespace platform::http {
namespace {

Q_LOGGING_CATEGORY(lcHttp, "brelinka.http")

struct Settings {
    // Milliseconds without any transfer before Qt aborts the reply; 0 switches the time-out off.
    int transferTimeout = 30000;
    QList<QSslCertificate> extraCaCertificates;
    // Empty as long as no extra file is set; sslConfiguration then leaves Qt's default list alone.
    QList<QSslCertificate> trustedCaCertificates;  // the default ones and the extra ones
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
};

Settings& settings()
{
    static Settings instance;
    return instance;
}

// A QPointer turns null by itself when the manager is deleted, so manager() notices that and makes
// a new one.
QPointer<QNetworkAccessManager>& managerSlot()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// Also false while there is no application object, since neither a manager nor an event loop could
// work then.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Managers of requests that bring a proxy of their own, one per proxy.
QList<QPair<QNetworkProxy, QPointer<QNetworkAccessManager>>>& proxyManagers()
{
    static QList<QPair<QNetworkProxy, QPointer<QNetworkAccessManager>>> managers;
    return managers;
}

// Ends the managers and their kept-alive connections while the application
// object still exists; closed later, they warn at the end of the program.
void destroyManager()
{
    delete managerSlot().data();
    for (const auto& [proxy, manager] : std::as_const(proxyManagers()))
        delete manager.data();
    proxyManagers().clear();
}

// The program's one manager, owned by the application object.
QNetworkAccessManager* manager()
{
    QPointer<QNetworkAccessManager>& manager = managerSlot();
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setProxy(settings().proxy);
        qAddPostRoutine(destroyManager);
    }
    return manager;
}

// The manager for a request: the program's one, or the one of its own proxy.
QNetworkAccessManager* managerFor(const std::optional<QNetworkProxy>& proxy)
{
    if (!proxy)
        return manager();
    auto& managers = proxyManagers();
    // Entries whose manager has been deleted go first, so the search below cannot return a null
    // pointer.
    managers.removeIf([](const auto& entry) { return entry.second.isNull(); });
    for (const auto& [own, manager] : std::as_const(managers))
        if (own == *proxy)
            return manager;
    // Kept for later requests with an equal proxy, which can then reuse its open connections.
    auto* made = new QNetworkAccessManager(QCoreApplication::instance());
    made->setProxy(*proxy);
    managers.append({*proxy, made});
    manager();  // registers the clean-up at the program's end
    return made;
}

// Connections kept alive were opened with the former settings.
void forgetOpenConnections()
{
    if (QNetworkAccessManager* manager = managerSlot())
        manager->clearConnectionCache();
    for (const auto& [proxy, manager] : std::as_const(proxyManagers()))
        if (manager)
            manager->clearConnectionCache();
}

template <typename Enum>
QString enumName(Enum value)
{
    // valueToKey gives null for a value without a name; the number is shown instead.
    const char* key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

bool isTimeout(QNetworkReply::NetworkError error)
{
    // The transfer time-out (which also covers a stalled TLS handshake) aborts
    // the reply; nothing else here aborts one.
    return error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError
        || error == QNetworkReply::ProxyTimeoutError;
}

// The order decides: a time-out during the TLS handshake is reported as Timeout, and recorded
// certificate errors make the failure Tls even if Qt gives a more general error.
ErrorKind errorKind(QNetworkReply::NetworkError error, bool timedOut, const QList<QSslError::SslError>& sslErrors)
{
    if (timedOut)
        return ErrorKind::Timeout;
    if (error == QNetworkReply::SslHandshakeFailedError || !sslErrors.isEmpty())
        return ErrorKind::Tls;
    if (error == QNetworkReply::HostNotFoundError)
        return ErrorKind::HostNotFound;
    return ErrorKind::Network;
}

// Builds the text from Qt's enum names, for instance "TLS-Fehler: SslHandshakeFailedError
// (SelfSignedCertificate)". The bracket is left out when no certificate error was recorded.
QString errorText(QNetworkReply::NetworkError error, ErrorKind kind, const QList<QSslError::SslError>& sslErrors)
{
    if (kind == ErrorKind::Timeout)
        return QStringLiteral("Zeitüberschreitung: ") + enumName(error);
    if (kind == ErrorKind::Tls) {
        QString text = QStringLiteral("TLS-Fehler: ") + enumName(error);
        if (!sslErrors.isEmpty()) {
            QStringList names;
            for (QSslError::SslError sslError : sslErrors)
                names << enumName(sslError);
            text += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        return text;
    }
    return QStringLiteral("Netzwerkfehler: ") + enumName(error);
}

// Only these codes lead to another hop; other 3xx codes such as 304 end as an HttpStatus error.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme must match, so a redirect from https to http does not count as the same origin.
// port(443) fills in a missing port, which makes an https address without a port equal to one that
// names 443.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(443) == b.port(443);
}

constexpr int kMaxRedirects = 5;

Result refusal()
{
    qCWarning(lcHttp, "request refused: not on the GUI thread");
    Result refused;
    refused.error = QStringLiteral("Netzwerkfehler: Anfrage außerhalb des Hauptthreads");
    refused.kind = ErrorKind::Refused;
    return refused;
}

// The blocking form of a request: `start` begins it with the callback, and a
// local event loop without user input runs until that has been called.
template <typename Start>
Result waitFor(Start start)
{
    // Checked before `start` runs, because the asynchronous refusal is answered on the
    // application's thread and not in this one.
    if (!onGuiThread())
        return refusal();
    Result result;
    bool ended = false;
    QEventLoop loop;
    start([&](const Result& answer) {
        result = answer;
        ended = true;
        loop.quit();
    });
    // A quit() before exec() has no effect, so the loop may only start while the answer is still
    // outstanding.
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

}  // namespace

// A null body means GET; an empty but non-null one is still a POST. m_origin stays at the first
// address while m_target moves with redirects. Having the manager as parent ends a pending Call
// together with it.
Call::Call(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType,
           Callback done, std::optional<QNetworkProxy> proxy)
    : QObject(manager()), m_origin(url), m_target(url), m_headers(headers), m_post(body != nullptr),
      m_body(body ? *body : QByteArray()), m_contentType(contentType), m_done(std::move(done)),
      m_proxy(std::move(proxy))
{ }

Call::~Call()
{
    dropSink();
    if (m_reply) {
        // Disconnecting comes first because abort() emits the reply's signals at once, and those
        // would reach an object that is being destroyed. The callback is not run on this path.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply.data();
    }
}

// Drops the request without running the callback. Once the callback has begun this does nothing,
// since finish has the deletion in hand.
void Call::abort()
{
    // From its own callback there is nothing left to end.
    if (!m_callingBack)
        delete this;
}

// Returns nullptr for a refused request; its callback still comes, but queued, so it does not run
// before start has returned. Otherwise the pointer is good only until the callback has run, as the
// Call then deletes itself.
Call* Call::start(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType,
                  Callback done, std::optional<QNetworkProxy> proxy, const QString& sinkPath, Progress progress)
{
    // A non-empty sink path marks a download, and only downloads are held to https here; plain GET
    // and POST requests take other schemes too.
    const bool insecure = !sinkPath.isEmpty() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (!onGuiThread() || insecure) {
        Result refused;
        if (insecure) {
            qCWarning(lcHttp, "download refused: not an https address");
            refused.error = QStringLiteral("Netzwerkfehler: Download nur über https");
            refused.kind = ErrorKind::NotHttps;
        } else {
            refused = refusal();
        }
        // The application object as context brings the callback to its thread even if start was
        // called from another. Without an application the callback is not run.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [done = std::move(done), refused] {
                    if (done)
                        done(refused);
                },
                Qt::QueuedConnection);
        return nullptr;
    }
    Call* call = new Call(url, headers, body, contentType, std::move(done), std::move(proxy));
    // Has to be set before send(), which decides by the path whether data goes to a file.
    call->m_sinkPath = sinkPath;
    call->m_progress = std::move(progress);
    call->send();
    return call;
}

// One hop: the request to the current target, without Qt following a
// redirect (its own following can send the first request twice on a busy
// machine).
void Call::send()
{
    QNetworkRequest request(m_target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Set per request, so each hop gets the full time-out again.
    request.setTransferTimeout(settings().transferTimeout);
    request.setSslConfiguration(sslConfiguration());
    // The caller's headers go out again on each hop; hopFinished follows redirects within the
    // first origin only, so they do not reach another host that way.
    for (const auto& [name, value] : m_headers)
        request.setRawHeader(name, value);
    if (m_post)
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);

    // Errors of a former hop must not colour the verdict on this one.
    m_sslErrors.clear();
    QNetworkAccessManager* via = managerFor(m_proxy);
    QNetworkReply* reply = m_post ? via->post(request, m_body) : via->get(request);
    // Marks the current reply; the handlers below compare against it so that signals of an older
    // reply are ignored.
    m_reply = reply;
    if (!m_sinkPath.isEmpty()) {
        dropSink();  // of a former hop
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (m_reply == reply && !takeData(reply)) {
                // The reply's end is then handled as a failure to write.
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
            // The status filter keeps the body of a redirect or an error page from being reported
            // as progress of the file. Qt passes -1 as total when the size is unknown.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (m_reply == reply && m_progress && received > 0 && status < 300)
                m_progress(received, total);
        });
    }
    // Only records the errors, each kind once. As ignoreSslErrors is not called, Qt still fails
    // the connection.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            if (!m_sslErrors.contains(error.error()))
                m_sslErrors << error.error();
    });
    // Handled from the event loop rather than inside the reply's signal, so
    // that the reply can be deleted and the callback may do what it likes.
    const int hop = m_hop;
    connect(
        reply, &QNetworkReply::finished, this, [this, reply, hop] { hopFinished(reply, hop); }, Qt::QueuedConnection);
    // A reply may be finished already, with its signal emitted before the connection was made. If
    // both calls get queued, hopFinished drops the second.
    if (reply->isFinished())
        QMetaObject::invokeMethod(
            this, [this, reply, hop] { hopFinished(reply, hop); }, Qt::QueuedConnection);
}

void Call::hopFinished(QNetworkReply* reply, int hop)
{
    // The hop number is needed besides the pointer: a new reply may be allocated at the address of
    // a deleted one, and a stale queued call would then look current.
    if (hop != m_hop || m_reply != reply)
        return;  // a hop handled already
    m_reply.clear();

    Result result;
    QUrl location;
    const QNetworkReply::NetworkError error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    const bool download = !m_sinkPath.isEmpty();
    // Comes before the network error: takeData's failure makes send's handler abort the reply, and
    // that abort would otherwise be read as a time-out.
    if (download && !m_sinkError.isEmpty()) {
        result.kind = ErrorKind::File;
        result.error = m_sinkError;
    } else if (error == QNetworkReply::NoError && result.status < 300) {
        result.ok = true;
        if (!download) {
            result.body = reply->readAll();
        } else {
            // Compared with the bytes written to detect a cut-off transfer: 1000 announced and 800
            // received gives Incomplete with "800 von 1000 Bytes". Without a Content-Length header
            // the check is skipped.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // Fetches what is left and opens the file if no data had arrived yet, so an empty body
            // still yields an empty file and m_sink is set for commit(). Only commit() puts the
            // file in place of an existing one.
            if (!takeData(reply)) {
                result.ok = false;
                result.kind = ErrorKind::File;
                result.error = m_sinkError;
            } else if (announced.isValid() && announced.toLongLong() != m_received) {
                result.ok = false;
                result.kind = ErrorKind::Incomplete;
                result.error = QStringLiteral("Netzwerkfehler: unvollständige Übertragung (%1 von %2 Bytes)")
                                   .arg(m_received)
                                   .arg(announced.toLongLong());
            } else if (!m_sink->commit()) {
                result.ok = false;
                result.kind = ErrorKind::File;
                result.error = QStringLiteral("Dateifehler: ") + m_sink->errorString();
            } else {
                result.bytesWritten = m_received;
            }
            // Must follow the building of the error text, because dropSink sets m_received back to
            // 0.
            if (!result.ok)
                dropSink();
            m_sink.reset();
        }
    } else if (result.status >= 300) {
        result.kind = ErrorKind::HttpStatus;
        result.error = QStringLiteral("HTTP-Status %1").arg(result.status);
        // Location may be relative, so it is resolved against the address of this hop, not the
        // first one.
        if (isRedirect(result.status))
            location = m_target.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    } else {
        result.timedOut = isTimeout(error);
        result.kind = errorKind(error, result.timedOut, m_sslErrors);
        if (result.kind == ErrorKind::Tls)
            result.sslErrors = m_sslErrors;
        result.error = errorText(error, result.kind, m_sslErrors);
    }
    delete reply;
    if (!result.ok)
        dropSink();

    // Compared with the first address rather than the previous one, so a chain cannot drift away
    // step by step. A redirect that is not followed reaches the callback as an HttpStatus error
    // with its 3xx status.
    if (isRedirect(result.status) && m_hop < kMaxRedirects && location.isValid() && sameOrigin(location, m_origin)) {
        // As browsers do: only 307 and 308 repeat a POST with its body.
        if (result.status != 307 && result.status != 308) {
            // send() then issues a GET and leaves out the Content-Type header as well.
            m_post = false;
            m_body.clear();
        }
        m_target = location;
        // Raised before send() so that calls still queued for the old reply no longer match.
        ++m_hop;
        send();
        return;
    }
    finish(result);
}

// Moves the available bytes into the file. False means a file error, which stays in m_sinkError
// and makes later calls fail as well; true may also mean that there was nothing to store.
bool Call::takeData(QNetworkReply* reply)
{
    if (!m_sinkError.isEmpty())
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        reply->readAll();  // the body of a redirect or an error is not the file
        return true;
    }
    // Opened with the first reply below status 300, so a redirect or an error creates no file.
    if (!m_sink) {
        m_sink = std::make_unique<QSaveFile>(m_sinkPath);
        m_received = 0;
        if (!m_sink->open(QIODevice::WriteOnly)) {
            m_sinkError = QStringLiteral("Dateifehler: ") + m_sink->errorString();
            dropSink();
            return false;
        }
    }
    const QByteArray data = reply->readAll();
    if (!data.isEmpty()) {
        // A short write counts as failure too. The error text is taken before dropSink, which
        // destroys the file object holding it.
        if (m_sink->write(data) != data.size()) {
            m_sinkError = QStringLiteral("Dateifehler: ") + m_sink->errorString();
            dropSink();
            return false;
        }
        m_received += data.size();
    }
    return true;
}

void Call::dropSink()
{
    if (m_sink) {
        m_sink->cancelWriting();
        m_sink.reset();  // removes the temporary file
    }
    // The next hop counts from 0 again; otherwise the comparison with Content-Length would include
    // bytes of a dropped attempt.
    m_received = 0;
}

void Call::finish(const Result& result)
{
    if (!result.ok)
        qCWarning(lcHttp, "request failed: %s", qUtf8Printable(result.error));
    // Keeps an abort() made from inside the callback from deleting this object while m_done is
    // still running.
    m_callingBack = true;
    if (m_done)
        m_done(result);
    // Deferred to the event loop, since the Call's own code is still on the stack.
    deleteLater();
}

Result get(const QUrl& url, const Headers& headers)
{
    return waitFor([&](Callback done) { getAsync(url, std::move(done), headers); });
}

Result post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Headers& headers)
{
    return waitFor([&](Callback done) { postAsync(url, body, contentType, std::move(done), headers); });
}

Call* getAsync(const QUrl& url, Callback done, const Headers& headers, const std::optional<QNetworkProxy>& proxy)
{
    return Call::start(url, headers, nullptr, {}, std::move(done), proxy);
}

Call* postAsync(const QUrl& url, const QByteArray& body, const QByteArray& contentType, Callback done,
                const Headers& headers, const std::optional<QNetworkProxy>& proxy)
{
    // The address of the body tells start that this is a POST, even when the body is empty.
    return Call::start(url, headers, &body, contentType, std::move(done), proxy);
}

Call* downloadAsync(const QUrl& url, const QString& filePath, Progress progress, Callback done, const Headers& headers,
                    const std::optional<QNetworkProxy>& proxy)
{
    // An empty path would make start treat this as a plain GET. "." still marks a download but
    // names a folder, so opening it fails and the caller gets a File error.
    return Call::start(url, headers, nullptr, {}, std::move(done), proxy,
                       filePath.isEmpty() ? QStringLiteral(".") : filePath, std::move(progress));
}

Result download(const QUrl& url, const QString& filePath, Progress progress, const Headers& headers)
{
    return waitFor([&](Callback done) { downloadAsync(url, filePath, std::move(progress), std::move(done), headers); });
}

// Negative values become 0, which means no time-out. Requests already sent keep their value; a
// redirect that follows picks up the new one.
void setTransferTimeout(int milliseconds) { settings().transferTimeout = qMax(0, milliseconds); }

int transferTimeout() { return settings().transferTimeout; }

// An empty path removes the extra certificates. If the file yields no certificate the result is
// false and the former settings stay in force.
bool setExtraCaFile(const QString& path)
{
    Settings& s = settings();
    QList<QSslCertificate> extra;
    if (!path.isEmpty()) {
        // FixedString takes the path literally, so characters such as * or [ in a folder name are
        // not read as a pattern.
        extra = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty())
            return false;
    }
    s.extraCaCertificates = extra;
    s.trustedCaCertificates.clear();
    if (!extra.isEmpty()) {
        // Setting CA certificates turns off Qt's loading of the system's roots
        // on demand, so the system's roots are listed along with the extra ones.
        QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        if (trusted.isEmpty()) {
            // Static, so the system's list is fetched only once per run.
            static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
            trusted = systemRoots;
        }
        for (const QSslCertificate& certificate : extra)
            if (!trusted.contains(certificate))
                trusted << certificate;
        s.trustedCaCertificates = trusted;
    }
    forgetOpenConnections();
    return true;
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The list is set only when there is one, because setting it would switch off the loading of
    // roots on demand.
    if (!settings().trustedCaCertificates.isEmpty())
        configuration.setCaCertificates(settings().trustedCaCertificates);
    return configuration;
}

QNetworkProxy proxy() { return settings().proxy; }

// Uses the slot instead of manager(), so no manager is created just for this; one made later takes
// the proxy from the settings. Managers for requests with their own proxy are left as they are.
void setProxy(const QNetworkProxy& proxy)
{
    settings().proxy = proxy;
    if (QNetworkAccessManager* manager = managerSlot()) {
        manager->setProxy(proxy);
        manager->clearConnectionCache();
    }
}

}  // namespace platform::http
