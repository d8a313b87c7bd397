#pragma once

#include "netpanels/gltlib.h"
#include "netpanels/jsonstream.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// The TCP link to a dc3500 panel's building-management interface, for the
// read and the maintenance window (each owns one). It connects in the
// background, cuts the received stream into values (JsonStreamCutter), reads
// each one (glt::readPanelMessage) and hands it on in the order received,
// and answers every "ping" with its "pong" at once.
//
// Nothing here blocks or shows a dialog. A bad value (no JSON, a key of the
// wrong kind, a value cut off or past the bound) gives logLine() and
// statusText() and is skipped; the values after it are handled. A socket
// error (refused, lost, no such host) gives logLine(), statusText() and
// socketError(), which a window shows without blocking this handler.
//
// For the windows:
// - connectTo(host, port), close(), isConnected(), sendCommand(json);
// - reconnectAfter(ms) for the panel's "Connection Timeout": closes now and
//   opens the last host and port again from a timer, the window stays live;
// - signals connected(), disconnected(), messageReceived() (every readable or
//   bad value, bad ones with their error), pongSent(), logLine(),
//   statusText(), socketError().
// A slot may close or reconnect the link, or show a modal window: values
// that arrive meanwhile are queued and handled in order afterwards. A window
// that ends the link from one of its slots uses deleteLater().
class Dc3500Link : public QObject {
    Q_OBJECT
public:
    static constexpr int kReconnectDelayMs = 2500;
    static constexpr qsizetype kLoggedValueChars = 300;  // of a bad value in its log line

    explicit Dc3500Link(QObject* parent = nullptr, qsizetype maxValueBytes = JsonStreamCutter::kDefaultMaxValueBytes);
    ~Dc3500Link() override;

    void connectTo(const QString& host, quint16 port = glt::kGltPort);
    void close();  // also cancels a pending reconnect
    void reconnectAfter(int milliseconds = kReconnectDelayMs);
    bool reconnectPending() const;
    bool isConnected() const;
    QAbstractSocket::SocketState state() const;
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    // Sends one command as it stands; false, with a log line, when not connected.
    bool sendCommand(const QByteArray& json);

    // Handles one received block as the socket's data does.
    void receive(const QByteArray& block);

    // Whether an error message asks for the reconnect.
    static bool isConnectionTimeout(const QString& msg) { return msg == QLatin1String("Connection Timeout"); }

signals:
    void connected();
    void disconnected();
    void messageReceived(const glt::PanelMessage& message);
    void pongSent(const QByteArray& json);
    void logLine(const QString& text);
    void statusText(const QString& text);
    void socketError(const QString& text);

private:
    void handle(const JsonStreamCutter::Piece& piece);
    void answerPing(glt::PanelMessage& message);
    void problem(const QString& text);
    static QString shown(const QByteArray& raw);

    QTcpSocket* m_socket = nullptr;
    QTimer* m_reconnect = nullptr;
    JsonStreamCutter m_cutter;
    QList<JsonStreamCutter::Piece> m_queue;
    bool m_handling = false;
    QString m_host;
    quint16 m_port = glt::kGltPort;
};
