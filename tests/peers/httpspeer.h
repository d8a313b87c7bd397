#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>

// A local HTTPS server standing in for the cloud services. It listens on
// 127.0.0.1 and accepts TLS directly or behind an HTTP CONNECT request, so a
// client can reach it under any host name by using it as its proxy. Its
// certificate is issued at run time by a test CA for the names given.
class HttpsPeer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString host;  // from the Host header, without the port
        QString path;  // decoded, without the query
        QUrlQuery query;  // use queryItemValue(key, QUrl::FullyDecoded)
        QMap<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray body;
        QMap<QString, QByteArray> formParts;  // multipart/form-data parts by name
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Stall: never answers, the connection stays open until the peer ends.
        // Drop: closes the connection without an answer. Qt's client then sends
        // the request again (up to three times), so a request that is to fail
        // is dropped by the handler rather than once from the queue.
        enum class Mode { Answer, Stall, Drop } mode = Mode::Answer;
        QList<QPair<QByteArray, QByteArray>> headers;  // further header lines of the answer

        static Response json(const QByteArray& rawText) { return {200, rawText, "application/json", Mode::Answer, {}}; }
        static Response httpError(int status, const QByteArray& text = {})
        {
            return {status, text, "text/plain", Mode::Answer, {}};
        }
        static Response stall() { return {0, {}, {}, Mode::Stall, {}}; }
        static Response drop() { return {0, {}, {}, Mode::Drop, {}}; }
        static Response redirect(int status, const QByteArray& location)
        {
            return {status, {}, "text/plain", Mode::Answer, {{"Location", location}}};
        }
    };

    using Handler = std::function<Response(const Request&)>;

    // `hostNames`: the names the certificate is valid for, besides localhost
    // and 127.0.0.1. Without openssl the peer does not listen.
    explicit HttpsPeer(const QStringList& hostNames = {QStringLiteral("localhost")}, QObject* parent = nullptr);
    ~HttpsPeer() override;

    bool isListening() const;
    quint16 port() const;
    // Listens on `port` of 127.0.0.1 instead (a peer run by hand on 443).
    bool listenOn(quint16 port);
    QString caFile() const;  // PEM of the CA that issued the certificate

    // Answers every request with the handler; without one, 404.
    void setHandler(Handler handler);
    // A WebSocket request for `host` is not answered here but relayed, over a
    // TLS connection of its own, to the peer on 127.0.0.1:`localPort` (which
    // holds a certificate for `host`), so that one proxy setting reaches an
    // HTTPS service and a WebSocket stream under the same host name.
    void relayWebSockets(const QString& host, quint16 localPort);
    // Answers the next requests in turn with these, then falls back to the handler.
    void enqueue(const Response& response);

    const QList<Request>& requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
