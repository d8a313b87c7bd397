#include "platform/http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QThread>

namespace platform::http {
namespace {

Q_LOGGING_CATEGORY(lcHttp, "brelinka.http")

struct Settings {
    int transferTimeout = 30000;
    QList<QSslCertificate> extraCaCertificates;
    QList<QSslCertificate> trustedCaCertificates;  // the default ones and the extra ones
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
};

Settings& settings()
{
    static Settings instance;
    return instance;
}

QPointer<QNetworkAccessManager>& managerSlot()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Ends the manager and its kept-alive connections while the application
// object still exists; closed later, they warn at the end of the program.
void destroyManager()
{
    delete managerSlot().data();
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

// Connections kept alive were opened with the former settings.
void forgetOpenConnections()
{
    if (QNetworkAccessManager* manager = managerSlot())
        manager->clearConnectionCache();
}

template <typename Enum>
QString enumName(Enum value)
{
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

QString errorText(QNetworkReply::NetworkError error, bool timedOut, const QList<QSslError::SslError>& sslErrors)
{
    if (timedOut)
        return QStringLiteral("Zeitüberschreitung: ") + enumName(error);
    if (error == QNetworkReply::SslHandshakeFailedError || !sslErrors.isEmpty()) {
        QString text = QStringLiteral("TLS-Fehler: ") + enumName(error);
        if (!sslErrors.isEmpty()) {
            QStringList names;
            for (QSslError::SslError sslError : sslErrors)
                names << enumName(sslError);
            names.removeDuplicates();
            text += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        return text;
    }
    return QStringLiteral("Netzwerkfehler: ") + enumName(error);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(443) == b.port(443);
}

// One request and its reply, without following a redirect.
Result exchange(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType,
                QUrl* location)
{
    Result result;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(settings().transferTimeout);
    request.setSslConfiguration(sslConfiguration());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    QNetworkReply* reply = body ? manager()->post(request, *body) : manager()->get(request);
    QList<QSslError::SslError> sslErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&sslErrors](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            sslErrors << error.error();
    });

    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    const QNetworkReply::NetworkError error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error == QNetworkReply::NoError && result.status < 300) {
        result.ok = true;
        result.body = reply->readAll();
    } else if (result.status >= 300) {
        result.error = QStringLiteral("HTTP-Status %1").arg(result.status);
        if (isRedirect(result.status))
            *location = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    } else {
        result.timedOut = isTimeout(error);
        result.error = errorText(error, result.timedOut, sslErrors);
    }
    delete reply;
    return result;
}

// Redirects are followed here rather than by Qt: within the origin only, a
// bounded number of times, each hop sent exactly once (Qt's own following
// can send the first request twice on a busy machine).
Result run(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType)
{
    if (!onGuiThread()) {
        Result refused;
        refused.error = QStringLiteral("Netzwerkfehler: Anfrage außerhalb des Hauptthreads");
        qCWarning(lcHttp, "request refused: not on the GUI thread");
        return refused;
    }

    constexpr int maxRedirects = 5;
    QUrl target = url;
    Result result;
    for (int hop = 0;; ++hop) {
        QUrl location;
        result = exchange(target, headers, body, contentType, &location);
        if (!isRedirect(result.status) || hop == maxRedirects || !location.isValid()
            || !sameOrigin(location, url))
            break;
        // As browsers do: only 307 and 308 repeat a POST with its body.
        if (result.status != 307 && result.status != 308)
            body = nullptr;
        target = location;
    }
    if (!result.ok)
        qCWarning(lcHttp, "request failed: %s", qUtf8Printable(result.error));
    return result;
}

} // namespace

Result get(const QUrl& url, const Headers& headers) { return run(url, headers, nullptr, {}); }

Result post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Headers& headers)
{
    return run(url, headers, &body, contentType);
}

void setTransferTimeout(int milliseconds) { settings().transferTimeout = qMax(0, milliseconds); }

int transferTimeout() { return settings().transferTimeout; }

bool setExtraCaFile(const QString& path)
{
    Settings& s = settings();
    QList<QSslCertificate> extra;
    if (!path.isEmpty()) {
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
    if (!settings().trustedCaCertificates.isEmpty())
        configuration.setCaCertificates(settings().trustedCaCertificates);
    return configuration;
}

void setProxy(const QNetworkProxy& proxy)
{
    settings().proxy = proxy;
    if (QNetworkAccessManager* manager = managerSlot()) {
        manager->setProxy(proxy);
        manager->clearConnectionCache();
    }
}

} // namespace platform::http
