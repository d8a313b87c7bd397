#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// A local stand-in for the CLSS gateway's event stream: a WebSocket server
// over TLS on 127.0.0.1 that accepts TLS directly or behind an HTTP CONNECT
// request (so a client may use it as its proxy and keep the real host name).
// Only the path "/wsevent" is served. Each connection that sends a text
// (the subscription) is recorded and then plays the next queued script.
class ClssGatewayPeer : public QObject {
    Q_OBJECT
public:
    struct Step {
        enum class Kind { Text, Ping, Drop } kind = Kind::Text;
        // Text: the frame; Ping: the ping's payload (Latin-1), the next step
        // waits for the client's pong (a second at most).
        QString text;
        static Step sendText(const QString& t) { return {Kind::Text, t}; }
        static Step ping(const QString& payload = QStringLiteral("hb")) { return {Kind::Ping, payload}; }
        static Step drop() { return {Kind::Drop, {}}; }
    };

    // `hostNames`: the names the certificate is valid for, besides localhost
    // and 127.0.0.1. Without openssl the peer does not listen.
    explicit ClssGatewayPeer(const QStringList& hostNames = {QStringLiteral("localhost")}, QObject* parent = nullptr);
    ~ClssGatewayPeer() override;

    bool isListening() const;
    quint16 port() const;
    QString caFile() const;  // PEM of the CA that issued the certificate

    // The script of the next connection to subscribe; one per connection, in
    // order. A connection without a script only records what it receives.
    void enqueueScript(const QList<Step>& steps);

    // Immediate actions on every open connection.
    void sendText(const QString& text);
    void sendPing(const QByteArray& payload = "hb");
    void dropAll();  // aborts the connections without a close frame

    int connectionCount() const;  // accepted WebSocket connections, ever
    int openConnections() const;
    QStringList received() const;  // every text from a client, in order
    QStringList paths() const;  // request path of every handshake, also refused ones
    QList<QByteArray> pongs() const;  // payloads of the clients' pongs
    bool viaProxy() const;  // the last connection came by CONNECT
    QString proxyTarget() const;  // host:port of the last CONNECT request

signals:
    void textReceived(const QString& text);
    void scriptPlayed();  // a connection reached the end of its script
    void pongReceived(const QByteArray& payload);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
