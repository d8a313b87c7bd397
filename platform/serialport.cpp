/*
 * Wraps a QSerialPort so that received bytes and link events reach the callbacks through one
 * queue, in order and never nested. While the link is open, the port's error signal and a monitor
 * timer look for a failure. A failure marks the link lost; a queued call then closes the port and
 * starts the reopen timer, whose ticks retry with the settings saved by the last successful open.
 * Closing keeps received bytes queued until a later delivery pass. The static functions translate
 * port names and line settings to and from their stored forms.
 */
#include "platform/serialport.h"

#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#endif

namespace {

// How often an open port is checked for a vanished device that QSerialPort
// has not reported (see checkLink()).
constexpr int kMonitorIntervalMs = 500;

// "ttyS2" before "ttyS10": compares runs of digits by value.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            const QString na = a.mid(i, ie - i), nb = b.mid(j, je - j);
            // The shorter run is padded with zeros, so "2" against "10" is compared as "02"
            // against "10". Unlike a conversion to int, this cannot overflow on long runs.
            const QString ta = na.size() < nb.size() ? QString(nb.size() - na.size(), u'0') + na : na;
            const QString tb = nb.size() < na.size() ? QString(na.size() - nb.size(), u'0') + nb : nb;
            if (ta != tb)
                return ta < tb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Reached when one name is used up: the one with less left sorts first. With nothing left on
    // both sides the result is false, as std::sort requires for equal elements.
    return a.size() - i < b.size() - j;
}

}  // namespace

// The port is a child object of this one and is deleted with it. The reopen timer gets no interval
// here because each start passes the current reopenIntervalMs.
SerialPort::SerialPort(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readAvailable);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialPort::portError);
    m_monitorTimer.setInterval(kMonitorIntervalMs);
    connect(&m_monitorTimer, &QTimer::timeout, this, &SerialPort::checkLink);
    connect(&m_reopenTimer, &QTimer::timeout, this, &SerialPort::reopenTick);
}

SerialPort::~SerialPort() = default;

QString SerialPort::nameForNumber(int portNumber)
{
    const QString comName = QStringLiteral("COM%1").arg(portNumber);
#ifdef Q_OS_WIN
    return comName;
#else
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    // With ttyS10, ttyS2 and ttyUSB0 present, number 2 means ttyS10. The numbers are positions in
    // the current list and shift when a port appears or goes away.
    std::sort(names.begin(), names.end(), naturalLess);
    if (portNumber >= 1 && portNumber <= names.size())
        return names.at(portNumber - 1);
    return comName;
#endif
}

int SerialPort::numberForName(const QString& portName)
{
    if (portName.isEmpty())
        return -1;
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(portName);
    // A number too large for int converts to 0, the same answer as for a port known by its name
    // only.
    if (match.hasMatch())
        return match.captured(1).toInt();
    const int count = int(QSerialPortInfo::availablePorts().size());
    // Searching through nameForNumber() keeps both directions on the same order, at the price of
    // listing the ports anew for each number.
    for (int number = 1; number <= count; ++number)
        if (nameForNumber(number) == portName)
            return number;
    return 0;
}

bool SerialPort::isPresent(const QString& portName)
{
    if (portName.isEmpty())
        return false;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.portName() == portName || info.systemLocation() == portName)
            return true;
    // Ptys are not in the system's list, so a path is examined directly. A relative name is
    // refused, as it would depend on the working directory.
    const QFileInfo path(portName);
    if (!path.isAbsolute())
        return false;
#ifdef Q_OS_UNIX
    // A device, not a folder ("/dev/pts") or a plain file.
    struct stat info {};
    // stat() follows symbolic links, so a link to a device counts as present too.
    return ::stat(QFile::encodeName(portName).constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    return path.exists();
#endif
}

QString SerialPort::parityLetter(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::OddParity: return QStringLiteral("o");
    case QSerialPort::EvenParity: return QStringLiteral("e");
    case QSerialPort::MarkParity: return QStringLiteral("m");
    case QSerialPort::SpaceParity: return QStringLiteral("s");
    case QSerialPort::NoParity:
    default: return QStringLiteral("n");
    }
}

QString SerialPort::stopBitsText(QSerialPort::StopBits stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop: return QStringLiteral("1,5");
    case QSerialPort::TwoStop: return QStringLiteral("2");
    case QSerialPort::OneStop:
    default: return QStringLiteral("1");
    }
}

std::optional<QSerialPort::Parity> SerialPort::parityForLetter(QStringView letter)
{
    // Searches with the forward function, so the letters are defined in one place only. The
    // comparison is exact: "N" finds nothing.
    for (const QSerialPort::Parity parity : {QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity,
                                             QSerialPort::MarkParity, QSerialPort::SpaceParity})
        if (letter == parityLetter(parity))
            return parity;
    return std::nullopt;
}

std::optional<QSerialPort::StopBits> SerialPort::stopBitsForText(QStringView text)
{
    for (const QSerialPort::StopBits stopBits : {QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop})
        if (text == stopBitsText(stopBits))
            return stopBits;
    return std::nullopt;
}

std::optional<QSerialPort::DataBits> SerialPort::dataBitsFor(int bits)
{
    // The enum values equal the bit counts, which makes the range check and the cast valid.
    if (bits >= QSerialPort::Data5 && bits <= QSerialPort::Data8)
        return static_cast<QSerialPort::DataBits>(bits);
    return std::nullopt;
}

void SerialPort::open()
{
    // Comes before the name check so that even an open() without a name ends a lost state. It also
    // sets the link to Closed, which makes portError() ignore errors raised while opening.
    close();
    if (portName.isEmpty())
        throw platform::Error(
            QStringLiteral("Die Schnittstelle kann nicht geöffnet werden: keine Schnittstelle eingestellt"));

    Settings settings{portName, baudRate, parity, stopBits, dataBits};
#ifndef Q_OS_WIN
    // termios has no 1.5 stop bits: Qt accepts OneAndHalfStop but the line
    // then runs with one. Two is the nearest a receiver of 1.5 still reads.
    if (settings.stopBits == QSerialPort::OneAndHalfStop) {
        // Changes the local copy only: the public property keeps 1.5, while m_opened stores 2, so
        // reopen attempts use the same value without repeating the warning.
        settings.stopBits = QSerialPort::TwoStop;
        qWarning("%s",
                 qUtf8Printable(QStringLiteral("Schnittstelle %1: 1,5 Stoppbits werden hier nicht "
                                               "unterstützt, sie wird mit 2 Stoppbits geöffnet")
                                    .arg(portName)));
    }
#endif
    if (!openPort(settings)) {
        // The text must be read first, as clearError() resets it.
        const QString reason = m_port->errorString();
        m_port->clearError();
        throw platform::Error(
            QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: %2").arg(portName, reason));
    }
    m_opened = settings;
    m_link = Link::Open;
    m_monitorTimer.start();
}

// Shared by open() and reopenTick(). It leaves m_link alone; the callers set it to Open only after
// success, so errors during the attempt are not taken for a loss.
bool SerialPort::openPort(const Settings& settings)
{
    m_port->setPortName(settings.portName);
    m_port->setBaudRate(settings.baudRate);
    m_port->setParity(settings.parity);
    m_port->setStopBits(settings.stopBits);
    m_port->setDataBits(settings.dataBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    return m_port->open(QIODevice::ReadWrite);
}

void SerialPort::close()
{
    // Must come first: once the link is no longer Open, errors raised by closing are not reported
    // as a loss, and a finishLoss() still waiting in the event loop does nothing.
    stopWatching();
    if (!m_port->isOpen())
        return;
    // Closing the port discards its buffer, so the bytes are moved to the queue before.
    takeFromPort();
    m_port->close();
}

void SerialPort::stopWatching()
{
    m_link = Link::Closed;
    m_monitorTimer.stop();
    m_reopenTimer.stop();
    std::erase_if(m_queue, [](const Delivery& d) { return d.kind != Delivery::Kind::Block; });
}

bool SerialPort::isOpen() const { return m_port->isOpen(); }

void SerialPort::deliverPending()
{
    if (m_port->isOpen())
        m_port->waitForReadyRead(0);  // what the system already holds
    // Does nothing on a closed port, but the delivery after it still hands out blocks that close()
    // left in the queue.
    takeFromPort();
    deliverQueued();
}

void SerialPort::discardPending()
{
    // Moves the port's buffer into the queue first, so that the one erase below drops those bytes
    // as well. Link events stay queued.
    takeFromPort();
    std::erase_if(m_queue, [](const Delivery& d) { return d.kind == Delivery::Kind::Block; });
}

bool SerialPort::isLinkLost() const { return m_link == Link::Lost; }

qint64 SerialPort::write(const QByteArray& bytes)
{
    if (!m_port->isOpen())
        return -1;
    return m_port->write(bytes);
}

void SerialPort::portError(QSerialPort::SerialPortError error)
{
    if (m_link != Link::Open)
        return;  // opening, closing or already lost: reported once per loss
    // clearError() signals NoError, and a wait that finds no data signals a timeout; neither says
    // anything about the link. Errors other than ResourceError count as a loss only when the
    // descriptor confirms it.
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError: return;
    case QSerialPort::ResourceError: linkFailed(deviceGone() ? deviceGoneText() : m_port->errorString()); return;
    default: checkLink(); return;
    }
}

// QSerialPort reads 0 bytes from a hung-up tty and reports errno as it was
// left: a ResourceError (EAGAIN, EIO), a ReadError (anything else; the
// notifier then keeps firing), or, in later Qt versions, nothing.
void SerialPort::checkLink()
{
    if (m_link == Link::Open && deviceGone())
        linkFailed(deviceGoneText());
}

QString SerialPort::deviceGoneText() { return QStringLiteral("das Gerät wurde getrennt"); }

// A tty whose device was removed (USB unplugged, pty master closed) is hung
// up: poll() reports POLLHUP at once and forever.
bool SerialPort::deviceGone() const
{
#ifdef Q_OS_UNIX
    const int fd = m_port->handle();
    if (fd < 0)
        return false;
    // The timeout of 0 makes this a pure query that never blocks. The three flags tested below are
    // reported by poll() without being requested.
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 0) < 0)
        return false;  // EINTR: the next check decides
    return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;  // Windows reports a removed device as ResourceError
#endif
}

void SerialPort::linkFailed(const QString& detail)
{
    if (m_link != Link::Open)
        return;
    // Set at once, so that further errors of the same failure stop at the check above. The reason
    // is composed now because finishLoss() clears the port's error, and it uses the name actually
    // opened, since portName may have changed.
    m_link = Link::Lost;
    m_lostReason = QStringLiteral("Die Schnittstelle %1 ist nicht mehr erreichbar: %2").arg(m_opened.portName, detail);
    m_monitorTimer.stop();
    // Called from inside the port's read notification: closing the port here
    // would delete the notifier that is delivering the event.
    QMetaObject::invokeMethod(this, &SerialPort::finishLoss, Qt::QueuedConnection);
}

void SerialPort::finishLoss()
{
    if (m_link != Link::Lost || !m_port->isOpen())
        return;  // closed or opened again by the program meanwhile
    // Taken before the loss event is queued, so the last bytes are delivered ahead of it.
    takeFromPort();
    m_port->close();
    m_port->clearError();
    m_queue.push_back({Delivery::Kind::LinkLost, {}, m_lostReason});
    // Started before the delivery because a callback may call close(), which must find the timer
    // running to stop it; started afterwards, it would revive the attempts. The lower bound of 1
    // ms keeps out zero and negative intervals.
    m_reopenTimer.start(std::max(reopenIntervalMs, 1));
    deliverQueued();
}

void SerialPort::reopenTick()
{
    if (m_link != Link::Lost || m_port->isOpen())
        return;
    const bool opened = openPort(m_opened);
    // A hung-up tty may still open. Without the second test the program would be told of a
    // restored link and, at the next check, of another loss.
    if (!opened || deviceGone()) {
        if (opened)
            m_port->close();
        m_port->clearError();
        m_reopenTimer.start(std::max(reopenIntervalMs, 1));
        return;
    }
    // The state is complete before the callback runs, so a close() or open() made there is not
    // overwritten afterwards.
    m_link = Link::Open;
    m_reopenTimer.stop();
    m_monitorTimer.start();
    m_queue.push_back({Delivery::Kind::LinkRestored, {}, {}});
    deliverQueued();
}

void SerialPort::takeFromPort()
{
    if (!m_port->isOpen() || m_port->bytesAvailable() <= 0)
        return;
    const QByteArray bytes = m_port->readAll();
    // Bytes join a block still waiting at the end of the queue: with "AB" queued, a following "C"
    // makes one block "ABC". Block limits therefore say nothing about message limits. A link event
    // in between keeps the blocks apart.
    if (!m_queue.empty() && m_queue.back().kind == Delivery::Kind::Block)
        m_queue.back().block += bytes;
    else
        m_queue.push_back({Delivery::Kind::Block, bytes, {}});
}

void SerialPort::readAvailable()
{
    takeFromPort();
    deliverQueued();
}

// QSerialPort does not signal readyRead again while a slot of it runs, and a
// receiver may run a nested event loop: bytes that come in meanwhile are left
// in the port's buffer (or queued here) and taken by the outermost call.
void SerialPort::deliverQueued()
{
    // A nested call leaves its entries to the loop already running further out, which looks at the
    // queue again after each callback.
    if (m_delivering)
        return;
    m_delivering = true;
    // Clears the flag on every way out, including an exception not derived from std::exception; a
    // flag left set would stop all later deliveries.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_delivering};

    for (;;) {
        takeFromPort();
        if (m_queue.empty())
            break;
        // Moved out and removed before the callback runs, since the receiver may call close() or
        // discardPending(), which erase from the same queue. An entry whose callback is not set is
        // simply consumed.
        const Delivery next = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            switch (next.kind) {
            case Delivery::Kind::Block:
                if (onReceive)
                    onReceive(next.block);
                break;
            case Delivery::Kind::LinkLost:
                if (onLinkLost)
                    onLinkLost(next.reason);
                break;
            case Delivery::Kind::LinkRestored:
                if (onLinkRestored)
                    onLinkRestored();
                break;
            }
        } catch (const std::exception& e) {
            // The flag is still set here, so whatever arrives while the message is shown waits for
            // the next round.
            platform::showMessage(platform::DialogKind::Fehler, QString::fromStdString(e.what()));
        }
    }
}
