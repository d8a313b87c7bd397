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
#include <memory>
#include <optional>

class QNetworkReply;
class QSaveFile;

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
    NotHttps,  // not sent: a download from an address that is not https
    File,  // the downloaded data could not be written to its file
    Incomplete,  // the connection ended before the announced length had arrived
};

struct Result {
    bool ok = false;  // finished, no network or TLS error, HTTP status below 300
    int status = 0;  // HTTP status, 0 when none arrived
    QByteArray body;  // only when ok
    QString error;  // why it failed; never holds the address
    bool timedOut = false;
    ErrorKind kind = ErrorKind::None;
    QList<QSslError::SslError> sslErrors;  // why the certificate was refused (kind Tls), each once
    QList<QPair<QByteArray, QByteArray>> headers;  // header lines of the last answer, as received
    qint64 bytesWritten = 0;  // downloads: bytes in the file (only when ok)
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

Result get(const QUrl& url, const Headers& headers = {});
Result post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Headers& headers = {});

using Callback = std::function<void(const Result&)>;
// Bytes received so far and the announced total (-1 when not announced).
using Progress = std::function<void(qint64 received, qint64 total)>;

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
                       Callback done, std::optional<QNetworkProxy> proxy, const QString& sinkPath = {},
                       Progress progress = {});
    void send();
    void hopFinished(QNetworkReply* reply, int hop);
    void finish(const Result& result);
    bool takeData(QNetworkReply* reply);  // downloads: writes what has arrived; false when it could not
    void dropSink();

    friend Call* downloadAsync(const QUrl&, const QString&, Progress, Callback, const Headers&,
                               const std::optional<QNetworkProxy>&);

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
    // Downloads: the file, written through a temporary file that replaces it
    // only when the answer has arrived whole.
    QString m_sinkPath;
    Progress m_progress;
    std::unique_ptr<QSaveFile> m_sink;
    qint64 m_received = 0;
    QString m_sinkError;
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

// Downloads `url` into the file `filePath` as the data arrives. The data goes
// to a temporary file beside it, which replaces `filePath` only when the
// answer has arrived whole (its announced length included); a failed,
// truncated or aborted download leaves `filePath` as it was and no partial
// file. `progress` runs on the GUI thread as data arrives. Same redirect,
// TLS and proxy rules as the other requests; only https addresses are
// fetched: anything else is refused like a request off the GUI thread (kind
// NotHttps, nothing sent, null returned, `done` called from the event loop). Result.body
// stays empty; Result.bytesWritten holds the size of the file.
Call* downloadAsync(const QUrl& url, const QString& filePath, Progress progress, Callback done,
                    const Headers& headers = {}, const std::optional<QNetworkProxy>& proxy = std::nullopt);
// The blocking form: returns when the download has ended.
Result download(const QUrl& url, const QString& filePath, Progress progress = {}, const Headers& headers = {});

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
