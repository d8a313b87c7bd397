#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

// HTTPS requests on QNetworkAccessManager, on the GUI thread. The blocking
// get/post run a local event loop without user input until the request has
// ended, so whatever the answer causes has happened when they return;
// getAsync/postAsync return at once and call back. Both follow redirects
// themselves: within the origin only, at most five hops, each sent once.
namespace platform::http {

// What kind of failure ended a request.
enum class ErrorKind {
    None,  // it succeeded
    Tls,  // the TLS handshake failed or the server's certificate was refused
    HostNotFound,  // the server's name could not be resolved
    Timeout,  // no data for the transfer time-out
    Network,  // any other failure of the connection (refused, closed, proxy)
    HttpStatus,  // an answer with a status of 300 or more
    Refused,  // not sent: asked off the GUI thread
};

struct Result {
    bool ok = false;  // finished, no network or TLS error, HTTP status below 300
    int status = 0;  // HTTP status, 0 when none arrived
    QByteArray body;  // only when ok
    QString error;  // why it failed; never holds the address
    bool timedOut = false;
    ErrorKind kind = ErrorKind::None;
    QList<QSslError::SslError> sslErrors;  // why the certificate was refused (kind Tls), each once
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

Result get(const QUrl& url, const Headers& headers = {});
Result post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Headers& headers = {});

using Callback = std::function<void(const Result&)>;

// A request under way. It deletes itself after its callback has run.
// abort() ends the request at once; the callback is then never called.
class Call : public QObject {
    Q_OBJECT
public:
    void abort();
    ~Call() override;

private:
    Call(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType, Callback done,
         std::optional<QNetworkProxy> proxy);
    static Call* start(const QUrl& url, const Headers& headers, const QByteArray* body, const QByteArray& contentType,
                       Callback done, std::optional<QNetworkProxy> proxy);
    void send();
    void hopFinished(QNetworkReply* reply, int hop);
    void finish(const Result& result);

    friend Call* getAsync(const QUrl&, Callback, const Headers&, const std::optional<QNetworkProxy>&);
    friend Call* postAsync(const QUrl&, const QByteArray&, const QByteArray&, Callback, const Headers&,
                           const std::optional<QNetworkProxy>&);

    const QUrl m_origin;  // redirects are followed within its origin only
    QUrl m_target;  // of the current hop
    const Headers m_headers;
    bool m_post;  // turns into a GET after a 301, 302 or 303
    QByteArray m_body;
    const QByteArray m_contentType;
    Callback m_done;
    int m_hop = 0;
    QPointer<QNetworkReply> m_reply;
    QList<QSslError::SslError> m_sslErrors;
    bool m_callingBack = false;
    const std::optional<QNetworkProxy> m_proxy;
};

// Start a request and return at once. `done` runs exactly once, on the GUI
// thread, from the event loop (never inside this call), when the request
// with its redirects has ended - with the same rules and Result as get/post.
// Keep a QPointer<Call> to abort it. A request given a proxy of its own goes
// through that one instead of the program's (see setProxy).
// Off the GUI thread the request is refused: `done` gets the refusal on the
// GUI thread all the same, and the return is null.
Call* getAsync(const QUrl& url, Callback done, const Headers& headers = {},
               const std::optional<QNetworkProxy>& proxy = std::nullopt);
Call* postAsync(const QUrl& url, const QByteArray& body, const QByteArray& contentType, Callback done,
                const Headers& headers = {}, const std::optional<QNetworkProxy>& proxy = std::nullopt);

// Settings shared by every request of the program.
void setTransferTimeout(int milliseconds);  // without data for this long a request fails; default 30000, 0 none
int transferTimeout();
// A PEM file of further CA certificates trusted next to the system's; empty
// removes them. Returns false when the file holds no certificate.
bool setExtraCaFile(const QString& path);
// The TLS settings every request uses: the default ones with the CA list above.
QSslConfiguration sslConfiguration();
// The proxy of every request that brings none of its own; default: no proxy.
// The last call wins, whoever makes it (the start sequence applies the
// operator's proxy settings through it).
void setProxy(const QNetworkProxy& proxy);
QNetworkProxy proxy();

}  // namespace platform::http
