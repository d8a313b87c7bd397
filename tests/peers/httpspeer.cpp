#include "peers/httpspeer.h"
#include "peers/descriptorserver.h"
#include "peers/testcerts.h"

#include <QHostAddress>
#include <QMap>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>

namespace {

// ---------------------------------------------------------------------------
// HTTP helpers.

QByteArray reasonPhrase(int status)
{
    // Clients go by the number, so a status without an entry gets the neutral word "Status".
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The value of a parameter of a header value such as `multipart/form-data; boundary=x`.
QByteArray headerParameter(const QByteArray& value, const QByteArray& name)
{
    // Piece 0 is the value itself, so the search starts at 1. `name` must be given in lower case,
    // because only the header's side is lowered. For `form-data; name="file"` and "name" the
    // result is file, without its quotes.
    const QList<QByteArray> pieces = value.split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i).trimmed();
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0 || piece.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray parameter = piece.mid(equals + 1).trimmed();
        if (parameter.size() >= 2 && parameter.startsWith('"') && parameter.endsWith('"'))
            parameter = parameter.mid(1, parameter.size() - 2);
        return parameter;
    }
    return {};
}

// Maps each part's name to its content; of several parts with the same name the last one stays.
// With boundary x the body reads "--x", headers, an empty line, content, and so on up to "--x--".
QMap<QString, QByteArray> parseFormParts(const QByteArray& body, const QByteArray& boundary)
{
    QMap<QString, QByteArray> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break;  // closing delimiter
        if (body.mid(position, 2) == "\r\n")
            position += 2;
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the content. A part with no delimiter after it is cut short and
        // is left out.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            break;
        const QByteArray part = body.mid(position, next - position);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        const QByteArray headers = headerEnd < 0 ? part : part.left(headerEnd);
        const QByteArray content = headerEnd < 0 ? QByteArray() : part.mid(headerEnd + 4);
        for (const QByteArray& line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0 || trimmed.left(colon).trimmed().toLower() != "content-disposition")
                continue;
            const QByteArray name = headerParameter(trimmed.mid(colon + 1), "name");
            if (!name.isEmpty())
                parts.insert(QString::fromUtf8(name), content);
        }
        // Skips only the line break, so the next round begins at the dashes just as the first one
        // did.
        position = next + 2;
    }
    return parts;
}

// Host name of a Host header value, without its port.
QString hostName(const QByteArray& hostHeader)
{
    // The leading slashes make QUrl read the text as an authority: "example.test:8443" gives
    // "example.test". Without them the part before the colon could be taken for a scheme. Text
    // that QUrl cannot read is returned as it came.
    const QUrl url(QStringLiteral("//") + QString::fromLatin1(hostHeader.trimmed()));
    return url.isValid() && !url.host().isEmpty() ? url.host() : QString::fromLatin1(hostHeader.trimmed());
}

using Server = DescriptorServer;

}  // namespace

// One accepted connection: plain first (CONNECT or the first TLS byte), then TLS.
class PeerConnection : public QObject {
public:
    // A connection goes from Sniffing to Tls, directly or by way of ProxyHeader, and from Tls to
    // Stalled, Relay or Closed. No state leads back to an earlier one.
    enum class State { Sniffing, ProxyHeader, Tls, Stalled, Relay, Closed };

    QSslSocket* socket = nullptr;  // child of this object
    QSslSocket* relay = nullptr;  // a relayed WebSocket's other end
    State state = State::Sniffing;
    // Holds the plain CONNECT header at first and decrypted HTTP bytes later; it is emptied
    // between the two uses.
    QByteArray buffer;
};

struct HttpsPeer::Impl {
    Server server;
    QSslConfiguration tls;
    bool haveCredentials = false;
    QSet<PeerConnection*> connections;
    QList<Request> requests;
    QList<Response> queue;
    Handler handler;
    QMap<QString, quint16> webSocketRelays;  // host -> local port

    void accept(qintptr descriptor);
    void onReadyRead(PeerConnection* connection);
    void handleRequests(PeerConnection* connection);
    Response answerFor(const Request& request);
    void send(PeerConnection* connection, const Response& response);
    void forget(PeerConnection* connection);
    void startRelay(PeerConnection* connection, const QString& host, quint16 port, const QByteArray& head);
};

void HttpsPeer::Impl::accept(qintptr descriptor)
{
    auto* connection = new PeerConnection;
    connection->socket = new QSslSocket(connection);
    // Without a certificate no handshake could succeed, so the connection is given up before any
    // signal is connected.
    if (!haveCredentials || !connection->socket->setSocketDescriptor(descriptor)) {
        delete connection;
        return;
    }
    connection->socket->setSslConfiguration(tls);
    connections.insert(connection);
    QObject::connect(connection->socket, &QSslSocket::readyRead, connection,
                     [this, connection] { onReadyRead(connection); });
    QObject::connect(connection->socket, &QSslSocket::disconnected, connection,
                     [this, connection] { forget(connection); });
    // A client that gives up on the handshake (untrusted certificate) ends here.
    QObject::connect(connection->socket, &QSslSocket::errorOccurred, connection,
                     [this, connection](QAbstractSocket::SocketError) {
                         // An error on a socket that is still connected is left alone; if the
                         // connection ends after all, the disconnected signal takes care of it.
                         if (connection->socket->state() != QAbstractSocket::ConnectedState)
                             forget(connection);
                     });
    // Bytes that came in before the signals were connected would otherwise go unnoticed until more
    // arrived.
    if (connection->socket->bytesAvailable() > 0)
        onReadyRead(connection);
}

// One ending can report both an error and a disconnect, so removal from the set lets only the
// first call through. deleteLater() is needed because this runs inside a signal of the very socket
// that is to be deleted.
void HttpsPeer::Impl::forget(PeerConnection* connection)
{
    if (!connections.remove(connection))
        return;
    connection->state = PeerConnection::State::Closed;
    connection->socket->disconnect();
    connection->deleteLater();
}

void HttpsPeer::Impl::onReadyRead(PeerConnection* connection)
{
    QSslSocket* socket = connection->socket;
    switch (connection->state) {
    case PeerConnection::State::Sniffing: {
        char first = 0;
        // Peeking leaves the byte in the socket, since the TLS handshake needs the ClientHello
        // from its first byte and the CONNECT branch reads the full header.
        if (socket->peek(&first, 1) != 1)
            return;
        if (first == 0x16) {  // TLS handshake record: the ClientHello
            connection->state = PeerConnection::State::Tls;
            socket->startServerEncryption();
            return;
        }
        connection->state = PeerConnection::State::ProxyHeader;
        [[fallthrough]];
    }
    case PeerConnection::State::ProxyHeader: {
        connection->buffer += socket->readAll();
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Bounds what a client can pile up without ever finishing its header.
            if (connection->buffer.size() > 64 * 1024)
                socket->abort();
            return;
        }
        const QByteArray requestLine = connection->buffer.left(connection->buffer.indexOf("\r\n"));
        const QByteArray rest = connection->buffer.mid(end + 4);
        connection->buffer.clear();
        // Plain HTTP is not served; before TLS only a CONNECT is understood. Its target is not
        // examined, so a tunnel to any host ends at this peer.
        if (!requestLine.startsWith("CONNECT ")) {
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // These bytes have already left the socket and cannot be put back for the handshake, so
        // the connection cannot go on.
        if (!rest.isEmpty()) {  // a client that did not wait for the answer
            socket->abort();
            return;
        }
        connection->state = PeerConnection::State::Tls;
        socket->startServerEncryption();
        return;
    }
    case PeerConnection::State::Tls:
        // Until the handshake is complete there is no decrypted request data to collect.
        if (!socket->isEncrypted())
            return;
        connection->buffer += socket->readAll();
        handleRequests(connection);
        return;
    case PeerConnection::State::Stalled:
        socket->readAll();  // keep reading so the client's sending does not block
        return;
    case PeerConnection::State::Relay:
        if (connection->relay)
            connection->relay->write(socket->readAll());
        return;
    case PeerConnection::State::Closed: return;
    }
}

// The request and everything after it go on, over a TLS connection of its
// own, to the local peer at `port`, which answers for `host`.
void HttpsPeer::Impl::startRelay(PeerConnection* connection, const QString& host, quint16 port,
                                 const QByteArray& head)
{
    // Set first, so that whatever the client sends from now on goes to the relay instead of being
    // parsed as HTTP.
    connection->state = PeerConnection::State::Relay;
    auto* relay = new QSslSocket(connection);
    connection->relay = relay;
    // The other peer's certificate comes from the test CA, which the default configuration does
    // not know.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(TestCertificates::instance().caFile()));
    relay->setSslConfiguration(tls);
    QObject::connect(relay, &QSslSocket::readyRead, connection,
                     [connection, relay] { connection->socket->write(relay->readAll()); });
    // When the far end closes or fails, the client's side is closed too. disconnectFromHost()
    // still sends what has been written, where abort() would discard it.
    QObject::connect(relay, &QSslSocket::disconnected, connection,
                     [connection] { connection->socket->disconnectFromHost(); });
    QObject::connect(relay, &QSslSocket::errorOccurred, connection,
                     [connection](QAbstractSocket::SocketError) { connection->socket->disconnectFromHost(); });
    QObject::connect(connection->socket, &QSslSocket::disconnected, relay, [relay] { relay->disconnectFromHost(); });
    // The connection goes to the loopback address, while `host` is the name the certificate is
    // checked against.
    relay->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, host);
    relay->write(head);  // held until the handshake is done
}

// Each round takes one complete request off the front of the buffer, so several requests sent in
// one go are answered in order. An incomplete one stays in the buffer until onReadyRead() calls
// again.
void HttpsPeer::Impl::handleRequests(PeerConnection* connection)
{
    while (connection->state == PeerConnection::State::Tls) {
        QByteArray& buffer = connection->buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Splitting at line feeds leaves a carriage return at each line's end, which trimmed()
        // removes. A valid line has three pieces, as in "GET /a HTTP/1.1".
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            connection->socket->abort();
            return;
        }
        Request request;
        request.method = requestLine.at(0);
        QMap<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Names are stored in lower case, so lookups must use lower case as well. A repeated
            // header keeps its last value.
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Decided before anything is taken off the buffer, because the relay must receive the
        // request unchanged. A relayed upgrade is neither recorded nor answered here; one for a
        // host without a relay is treated as an ordinary request.
        if (headers.value("upgrade").toLower() == "websocket") {
            const QString host = hostName(headers.value("host")).toLower();
            if (const auto port = webSocketRelays.constFind(host); port != webSocketRelays.cend()) {
                const QByteArray head = buffer;
                buffer.clear();
                startRelay(connection, host, *port, head);
                return;
            }
        }
        bool lengthOk = true;
        const qsizetype length = headers.value("content-length", "0").toLongLong(&lengthOk);
        if (!lengthOk || length < 0) {
            connection->socket->abort();
            return;
        }
        // The 4 stands for the blank line that ends the header: with headerEnd 100 and a length of
        // 20 the request is complete at 124 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            return;  // the body is still on its way
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const QByteArray target = requestLine.at(1);
        const qsizetype questionMark = target.indexOf('?');
        const QByteArray rawPath = questionMark < 0 ? target : target.left(questionMark);
        // Decoded only after the query has been split off, so an encoded question mark stays in
        // the path: "/a%3Fb?c=1" gives path "/a?b" and query "c=1".
        request.path = QUrl::fromPercentEncoding(rawPath);
        if (questionMark >= 0)
            request.query = QUrlQuery(QString::fromUtf8(target.mid(questionMark + 1)));
        request.host = hostName(headers.value("host"));
        request.headers = headers;
        const QByteArray contentType = headers.value("content-type");
        if (contentType.trimmed().toLower().startsWith("multipart/form-data")) {
            const QByteArray boundary = headerParameter(contentType, "boundary");
            if (!boundary.isEmpty())
                request.formParts = parseFormParts(request.body, boundary);
        }

        // Recorded before the answer is chosen, so requests that are stalled or dropped are listed
        // too.
        requests.append(request);
        const Response response = answerFor(request);
        switch (response.mode) {
        case Response::Mode::Answer: send(connection, response); break;
        case Response::Mode::Stall:
            // The connection stays open without an answer, and further input is read and thrown
            // away, which lets a test run into its client's timeout.
            connection->state = PeerConnection::State::Stalled;
            buffer.clear();
            return;
        case Response::Mode::Drop:
            // abort() can reach forget() through the socket's signals at once. The connection
            // object survives until control is back in the event loop, but the loop here must not
            // go on with it.
            connection->state = PeerConnection::State::Closed;
            connection->socket->abort();
            return;
        }
    }
}

// A queued response is used up by whichever request comes next, whatever its path, and goes ahead
// of the handler.
HttpsPeer::Response HttpsPeer::Impl::answerFor(const Request& request)
{
    if (!queue.isEmpty())
        return queue.takeFirst();
    if (handler)
        return handler(request);
    return Response::httpError(404, "not found");
}

void HttpsPeer::Impl::send(PeerConnection* connection, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // The length is written even for an empty body; it tells the client where the answer ends, as
    // the connection stays open for the next request.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    connection->socket->write(head + response.body);
}

// Port 0 lets the system choose, and port() tells which one it was. When no certificate could be
// made the peer does not listen at all, which isListening() shows.
HttpsPeer::HttpsPeer(const QStringList& hostNames, QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    const ServerCredentials credentials = TestCertificates::instance().serverFor(hostNames);
    d->haveCredentials = !credentials.certificate.isNull();
    d->tls = credentials.serverConfiguration();
    d->server.onIncoming = [this](qintptr descriptor) { d->accept(descriptor); };
    if (d->haveCredentials && !d->server.listen(QHostAddress::LocalHost, 0))
        qWarning("HttpsPeer: cannot listen on 127.0.0.1");
}

// Gives up the current port first, so after a failure the peer listens on neither the old nor the
// new one.
bool HttpsPeer::listenOn(quint16 port)
{
    d->server.close();
    return d->haveCredentials && d->server.listen(QHostAddress::LocalHost, port);
}

// New connections are shut out first. Each socket's signals are cut before abort(), because
// forget() would otherwise schedule a second deletion of an object that is deleted right here.
HttpsPeer::~HttpsPeer()
{
    d->server.onIncoming = nullptr;
    d->server.close();
    const QSet<PeerConnection*> open = d->connections;
    d->connections.clear();
    for (PeerConnection* connection : open) {
        connection->socket->disconnect();
        connection->socket->abort();
        delete connection;
    }
}

bool HttpsPeer::isListening() const { return d->server.isListening(); }

quint16 HttpsPeer::port() const { return d->server.serverPort(); }

QString HttpsPeer::caFile() const { return TestCertificates::instance().caFile(); }

void HttpsPeer::setHandler(Handler handler) { d->handler = std::move(handler); }

void HttpsPeer::relayWebSockets(const QString& host, quint16 localPort)
{
    // Lowered to match the lookup in handleRequests(), which lowers the Host header's name.
    d->webSocketRelays.insert(host.toLower(), localPort);
}

void HttpsPeer::enqueue(const Response& response) { d->queue.append(response); }

// Refers to the live list, which grows as requests come in and is emptied by clearRequests(); a
// caller that needs a fixed state has to copy it.
const QList<HttpsPeer::Request>& HttpsPeer::requests() const { return d->requests; }

void HttpsPeer::clearRequests() { d->requests.clear(); }
