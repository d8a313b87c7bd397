/*
 * Ends TLS itself on a loopback port, directly or after a CONNECT request, and passes the
 * decrypted socket to a QWebSocketServer for the handshake. A descriptor travels from accept()
 * through sniff() to the encrypted signal, and the finished WebSocket then reaches onWebSocket(),
 * which records the traffic and starts a script in play(). The state is shared in Impl, and
 * signals and timers drive the work, so the caller must keep the event loop turning. A script has
 * to be queued before the client's first text, because that is the one moment at which a
 * connection takes it.
 */
#include "peers/clssgatewaypeer.h"

#include "peers/descriptorserver.h"
#include "peers/testcerts.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

namespace {

constexpr int kStepPauseMs = 5;

}  // namespace

// The lists received, paths and pongs only grow during the peer's life. viaProxy and proxyTarget
// are kept once for the whole peer, not per connection, and a direct connection resets viaProxy
// but leaves the last proxyTarget standing.
struct ClssGatewayPeer::Impl {
    ClssGatewayPeer* q = nullptr;
    DescriptorServer listener;
    // The TLS is ours; the server only does the WebSocket handshake.
    QWebSocketServer ws{QStringLiteral("clss-gateway"), QWebSocketServer::NonSecureMode};
    QSslConfiguration tls;
    bool haveCredentials = false;
    // QPointers, because the sockets are deleted through deleteLater() and an entry may turn null
    // before it is removed.
    QList<QPointer<QWebSocket>> open;
    QList<QList<Step>> scripts;
    int accepted = 0;
    QStringList received;
    QStringList paths;
    QList<QByteArray> pongs;
    bool viaProxy = false;
    QString proxyTarget;

    void accept(qintptr descriptor);
    void sniff(QSslSocket* socket, QByteArray* buffer);
    void onWebSocket();
    void play(QPointer<QWebSocket> socket, QList<Step> steps);
};

void ClssGatewayPeer::Impl::accept(qintptr descriptor)
{
    auto* socket = new QSslSocket(&listener);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tls);
    // Shared with the readyRead handler and so kept between calls: a CONNECT head may arrive in
    // several pieces.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] { sniff(socket, buffer.get()); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // The old connections must go before the handover. Otherwise sniff() would still run on each
    // readyRead, and the deleteLater() on disconnect would compete with the new owner.
    QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
        // From here on the WebSocket owns the connection.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        ws.handleConnection(socket);
        // The client's upgrade request may already be decrypted by now. No new signal would
        // announce those bytes, so it is repeated for the WebSocket server, which otherwise would
        // wait for more.
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    });
    // Covers bytes that were there before readyRead was connected.
    if (socket->bytesAvailable() > 0)
        sniff(socket, buffer.get());
}

// Plain bytes first: the TLS ClientHello, or a CONNECT request and then TLS.
void ClssGatewayPeer::Impl::sniff(QSslSocket* socket, QByteArray* buffer)
{
    // Once TLS has started, the bytes belong to the handshake and must not be read here.
    if (socket->isEncrypted() || socket->mode() != QSslSocket::UnencryptedMode)
        return;
    char first = 0;
    // The first byte is only peeked at, since startServerEncryption() needs the complete
    // ClientHello still in the socket. 0x16 is the record type of a TLS handshake; anything else
    // is collected as an HTTP head.
    if (buffer->isEmpty()) {
        if (socket->peek(&first, 1) != 1)
            return;
        if (first == 0x16) {
            viaProxy = false;
            socket->startServerEncryption();
            return;
        }
    }
    *buffer += socket->readAll();
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) {
        // A head that has not ended after 64 KiB is cut off, which bounds the buffer.
        if (buffer->size() > 64 * 1024)
            socket->abort();
        return;
    }
    const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
    // Bytes after the head have already left the socket and would be missing from the TLS
    // handshake, so a client that does not wait for the 200 is refused. With the blank line at 96,
    // a buffer of 100 bytes is accepted and one of 101 is not.
    const bool rest = buffer->size() > end + 4;
    buffer->clear();
    if (!requestLine.startsWith("CONNECT ") || rest) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    viaProxy = true;
    proxyTarget = QString::fromLatin1(requestLine.split(' ').value(1));
    // Has to be written before encryption starts, because the client reads this answer as plain
    // text.
    socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
    socket->startServerEncryption();
}

void ClssGatewayPeer::Impl::onWebSocket()
{
    while (ws.hasPendingConnections()) {
        QWebSocket* socket = ws.nextPendingConnection();
        socket->setParent(&listener);
        const QString path = socket->requestUrl().path();
        paths << path;
        // The WebSocket handshake is already complete here, so the refusal is a close frame (code
        // 1008) and not an HTTP error. The path is recorded, but the connection is neither counted
        // nor added to open.
        if (path != QLatin1String("/wsevent")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            socket->deleteLater();
            continue;
        }
        ++accepted;
        open << socket;
        QPointer<QWebSocket> guard(socket);
        // One flag per connection: its first text takes a script, later texts are only recorded.
        // If the queue is empty at that first text, a script queued later goes to another
        // connection.
        auto subscribed = std::make_shared<bool>(false);
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, guard, subscribed](const QString& t) {
            received << t;
            emit q->textReceived(t);
            if (*subscribed)
                return;
            *subscribed = true;
            if (!scripts.isEmpty())
                play(guard, scripts.takeFirst());
        });
        QObject::connect(socket, &QWebSocket::pong, socket, [this](quint64, const QByteArray& payload) {
            pongs << payload;
            emit q->pongReceived(payload);
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, guard] {
            open.removeAll(guard);
            if (guard)
                guard->deleteLater();
        });
    }
}

// One step at a time through the event loop, as a gateway streams.
void ClssGatewayPeer::Impl::play(QPointer<QWebSocket> socket, QList<Step> steps)
{
    // The client may have gone between two steps; the script then ends without scriptPlayed().
    if (!socket)
        return;
    if (steps.isEmpty()) {
        emit q->scriptPlayed();
        return;
    }
    const Step step = steps.takeFirst();
    switch (step.kind) {
    case Step::Kind::Text:
        socket->sendTextMessage(step.text);
        break;
    case Step::Kind::Ping: {
        // The next step waits for the pong, or a second at most.
        auto done = std::make_shared<bool>(false);
        // Both the pong and the timer call this, and the shared flag lets only the first one
        // continue. After a pong at 20 ms the next step comes at about 25 ms, and the timer at
        // 1000 ms finds the flag set.
        auto next = [this, socket, steps, done] {
            if (*done)
                return;
            *done = true;
            QTimer::singleShot(kStepPauseMs, socket, [this, socket, steps] { play(socket, steps); });
        };
        // Connected before the ping goes out. Any pong on this socket counts, also one that
        // answers sendPing().
        QObject::connect(socket, &QWebSocket::pong, socket, next, Qt::SingleShotConnection);
        QTimer::singleShot(1000, socket, next);
        socket->ping(step.text.toLatin1());
        return;
    }
    case Step::Kind::Drop:
        // Taken off the list before abort(), which can emit disconnected. Steps after a Drop are
        // not played.
        open.removeAll(socket);
        socket->abort();
        socket->deleteLater();
        emit q->scriptPlayed();
        return;
    }
    QTimer::singleShot(kStepPauseMs, socket, [this, socket, steps] { play(socket, steps); });
}

ClssGatewayPeer::ClssGatewayPeer(const QStringList& hostNames, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    const ServerCredentials credentials = TestCertificates::instance().serverFor(hostNames);
    d->haveCredentials = !credentials.certificate.isNull();
    d->tls = credentials.serverConfiguration();
    QObject::connect(&d->ws, &QWebSocketServer::newConnection, this, [this] { d->onWebSocket(); });
    // Set before listen(), so that the first descriptor already finds its handler and the TLS
    // configuration. Port 0 lets the system choose a free port, which port() then reports.
    d->listener.onIncoming = [this](qintptr descriptor) { d->accept(descriptor); };
    if (d->haveCredentials && !d->listener.listen(QHostAddress::LocalHost, 0))
        qWarning("ClssGatewayPeer: cannot listen on 127.0.0.1");
}

ClssGatewayPeer::~ClssGatewayPeer()
{
    // Cleared first, so that no descriptor reaches accept() while the peer is being taken down.
    d->listener.onIncoming = nullptr;
    d->listener.close();
    for (const QPointer<QWebSocket>& s : d->open)
        if (s)
            s->abort();
    d->ws.close();
}

bool ClssGatewayPeer::isListening() const { return d->listener.isListening(); }
quint16 ClssGatewayPeer::port() const { return d->listener.serverPort(); }
QString ClssGatewayPeer::caFile() const { return TestCertificates::instance().caFile(); }
void ClssGatewayPeer::enqueueScript(const QList<Step>& steps) { d->scripts << steps; }

void ClssGatewayPeer::sendText(const QString& text)
{
    for (const QPointer<QWebSocket>& s : d->open)
        if (s)
            s->sendTextMessage(text);
}

void ClssGatewayPeer::sendPing(const QByteArray& payload)
{
    for (const QPointer<QWebSocket>& s : d->open)
        if (s)
            s->ping(payload);
}

void ClssGatewayPeer::dropAll()
{
    // Works on a copy, because abort() can emit disconnected, whose handler changes open.
    const QList<QPointer<QWebSocket>> all = d->open;
    d->open.clear();
    for (const QPointer<QWebSocket>& s : all) {
        if (s) {
            s->abort();
            s->deleteLater();
        }
    }
}

int ClssGatewayPeer::connectionCount() const { return d->accepted; }
int ClssGatewayPeer::openConnections() const { return static_cast<int>(d->open.size()); }
QStringList ClssGatewayPeer::received() const { return d->received; }
QStringList ClssGatewayPeer::paths() const { return d->paths; }
QList<QByteArray> ClssGatewayPeer::pongs() const { return d->pongs; }
bool ClssGatewayPeer::viaProxy() const { return d->viaProxy; }
QString ClssGatewayPeer::proxyTarget() const { return d->proxyTarget; }
