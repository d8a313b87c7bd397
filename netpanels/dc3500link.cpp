/*
 * Holds the TCP connection to a dc3500 panel, cuts the incoming bytes into JSON values and emits
 * each as a message. Blocks run through receive, the cutter and m_queue to handle, which parses a
 * value, answers pings itself and then passes the message on. The link does not reconnect by
 * itself after an error: the owner asks for it with reconnectAfter, which uses the host and port
 * of the last connectTo.
 */
#include "netpanels/dc3500link.h"

#include "platform/codepage.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcGlt, "brelinka.glt")

Dc3500Link::Dc3500Link(QObject* parent, qsizetype maxValueBytes)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_reconnect(new QTimer(this)), m_cutter(maxValueBytes)
{
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, [this] { connectTo(m_host, m_port); });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit connected();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // Half a value from the old connection must not be joined to the first bytes of the next
        // one.
        m_cutter.clear();
        emit disconnected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { receive(m_socket->readAll()); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        const QString text = QStringLiteral("Verbindungsfehler dc3500 (%1:%2): %3")
                                 .arg(m_host)
                                 .arg(m_port)
                                 .arg(m_socket->errorString());
        qCWarning(lcGlt).noquote() << text;
        emit logLine(text);
        emit statusText(text);
        emit socketError(text);
    });
}

Dc3500Link::~Dc3500Link()
{
    // No signals into a window that is being torn down.
    m_socket->disconnect(this);
    m_socket->abort();
}

void Dc3500Link::connectTo(const QString& host, quint16 port)
{
    // A reconnect still pending would otherwise fire later and cut the connection opened here.
    m_reconnect->stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_cutter.clear();
    m_host = host;
    m_port = port;
    m_socket->connectToHost(host, port);
}

void Dc3500Link::close()
{
    m_reconnect->stop();
    // With unsent data disconnectFromHost only starts closing and leaves the socket in
    // ClosingState; the abort below ends that and drops the data, so the socket is unconnected on
    // return.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_cutter.clear();
}

void Dc3500Link::reconnectAfter(int milliseconds)
{
    close();
    // close has stopped any earlier wait, so a second call restarts the pause. A negative value
    // counts as 0 and fires on the next pass of the event loop.
    m_reconnect->start(std::max(0, milliseconds));
}

bool Dc3500Link::reconnectPending() const { return m_reconnect->isActive(); }
bool Dc3500Link::isConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
QAbstractSocket::SocketState Dc3500Link::state() const { return m_socket->state(); }

bool Dc3500Link::sendCommand(const QByteArray& json)
{
    if (!isConnected()) {
        emit logLine(QStringLiteral("dc3500 nicht verbunden, nicht gesendet: ") + QString::fromLatin1(json));
        return false;
    }
    // write only buffers the data, so true means handed to the socket, not received by the panel.
    m_socket->write(json);
    return true;
}

void Dc3500Link::receive(const QByteArray& block)
{
    m_queue.append(m_cutter.feed(block));
    if (m_handling)
        return;  // the outer call handles them in order
    // A slot reached through handle may delete this link. The pointer is then null, and the method
    // returns without touching a member, m_handling included.
    QPointer<Dc3500Link> self(this);
    m_handling = true;
    for (;;) {
        while (!m_queue.isEmpty()) {
            const JsonStreamCutter::Piece piece = m_queue.takeFirst();
            handle(piece);
            if (!self)
                return;
        }
        // Data that came while a slot ran its own event loop: the socket
        // does not signal it again.
        if (m_socket->bytesAvailable() <= 0)
            break;
        m_queue.append(m_cutter.feed(m_socket->readAll()));
    }
    m_handling = false;
}

QString Dc3500Link::shown(const QByteArray& raw)
{
    // Cuts the bytes before decoding, so the limit counts bytes; the size appended is that of the
    // whole value.
    const QString text = platform::fromAnsi(raw.left(kLoggedValueChars));
    return raw.size() > kLoggedValueChars ? text + QStringLiteral(" … (%1 Bytes)").arg(raw.size()) : text;
}

void Dc3500Link::problem(const QString& text)
{
    qCWarning(lcGlt).noquote() << text;
    emit logLine(text);
    emit statusText(text);
}

void Dc3500Link::handle(const JsonStreamCutter::Piece& piece)
{
    if (piece.kind == JsonStreamCutter::Piece::Overlong) {
        problem(QStringLiteral("dc3500: Wert über %1 Bytes verworfen").arg(m_cutter.maxValueBytes()));
        return;
    }
    glt::PanelMessage message = glt::readPanelMessage(piece.bytes);
    if (piece.kind == JsonStreamCutter::Piece::Cut)
        message.error = QStringLiteral("unvollständiger Wert, vom nächsten abgeschnitten");
    // The ping comes before the error check because answerPing can set message.error itself.
    // Faulty messages are emitted as well, so receivers have to look at error; only overlong
    // values are dropped without a message.
    if (message.error.isEmpty() && message.type == glt::jtPing)
        answerPing(message);
    if (!message.error.isEmpty())
        problem(QStringLiteral("dc3500: ungültiger Wert (%1): %2").arg(message.error, shown(piece.bytes)));
    emit messageReceived(message);
}

void Dc3500Link::answerPing(glt::PanelMessage& message)
{
    try {
        const int cmdId = glt::GetCmdId(message.text);
        // The result is not used; a FormatError thrown here prevents the pong and marks the
        // message as faulty.
        glt::GetVersion(message.text);
        const int packageNumber = glt::GetPackageNumber(message.text);
        const QByteArray pong = glt::GeneratePongJson(packageNumber, cmdId);
        if (sendCommand(pong))
            emit pongSent(pong);
    } catch (const glt::FormatError& e) {
        message.error = e.text();
    }
}
