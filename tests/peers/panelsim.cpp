/*
 * Plays a serial device on a pseudo terminal: bytes written into the master end appear as input at
 * the slave, which the program opens like a port. The program is expected on the same thread, so
 * the master is non-blocking and each wait turns the event loop instead of sleeping. A symlink
 * keeps the port name constant while unplug() and replug() exchange the pair behind it. Both
 * descriptors are -1 while unplugged.
 */
#include "peers/panelsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Zero or less handles the events already pending and returns; a positive value runs a nested loop
// for that long, during which the program's timers and notifiers fire.
void turnEventLoop(int milliseconds)
{
    if (milliseconds <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads errno, so it has to be called directly after the call that failed.
std::runtime_error systemError(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PanelSimulator::PanelSimulator() : m_linkFolder(QDir::tempPath() + QStringLiteral("/brelinka-panel-XXXXXX"))
{
    if (!m_linkFolder.isValid())
        throw std::runtime_error("no temp folder for the port link: " + m_linkFolder.errorString().toStdString());
    openPair();
}

PanelSimulator::~PanelSimulator()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

// QSerialPort takes its lock file name from the whole path
// (LCK.._tmp_brelinka-panel-…_ttyPanel), so each simulator has its own.
QString PanelSimulator::linkPath() const { return m_linkFolder.filePath(QStringLiteral("ttyPanel")); }

void PanelSimulator::openPair()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw systemError("openpty");
    m_slavePath = QString::fromLocal8Bit(name);

    // Raw both ways: no CR translation, no echo, until the program sets its own.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // QFile::link() does not replace an existing name, so a leftover link has to go first.
    QFile::remove(linkPath());
    if (!QFile::link(m_slavePath, linkPath())) {
        ::close(m_slave);
        ::close(m_master);
        // Closed by hand above because a throw out of the constructor skips the destructor. The -1
        // tells the destructor, unplug() and writeAll() that nothing is open.
        m_slave = m_master = -1;
        throw std::runtime_error("cannot link " + linkPath().toStdString() + " to the pty");
    }
}

void PanelSimulator::unplug()
{
    if (m_master < 0)
        return;
    // Both directions are emptied while the descriptors are still open: first the program reads
    // its input, then received() saves what it wrote. After the close neither could be recovered.
    letTheProgramRead();
    received();
    QFile::remove(linkPath());
    ::close(m_slave);
    ::close(m_master);  // hangs up the slave: the program's descriptor reads EOF, writes fail with EIO
    m_slave = m_master = -1;
    m_slavePath.clear();
}

void PanelSimulator::replug()
{
    // Returns at once when already unplugged, so replug() works from either state.
    unplug();
    openPair();
}

// Bytes written into the master reach the slave's input queue a moment later
// (the kernel pushes them from a work queue); waits until the queue has
// stayed empty over one turn of the event loop, at most a second when nobody
// reads.
void PanelSimulator::letTheProgramRead()
{
    // A failing query counts as an empty queue, which lets the wait end.
    const auto queued = [this] {
        int count = 0;
        return ::ioctl(m_slave, FIONREAD, &count) == 0 ? count : 0;
    };
    QElapsedTimer waited;
    waited.start();
    // Counts empty turns in a row. Queue lengths of 0, 12, 0, 0 give 1, 0, 1, 2, so a single early
    // zero, seen before the kernel has delivered the bytes, does not end the wait.
    int emptyTurns = 0;
    while (emptyTurns < 2 && waited.elapsed() < 1000) {
        turnEventLoop(5);
        emptyTurns = queued() == 0 ? emptyTurns + 1 : 0;
    }
}

void PanelSimulator::writeAll(const QByteArray& bytes)
{
    if (m_master < 0)
        throw std::runtime_error("the panel is unplugged");
    // A write may take only part of the bytes; `done` marks where the next one continues.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            turnEventLoop(1);  // the program reads on this thread
        } else {
            throw systemError("write to pty");
        }
    }
}

void PanelSimulator::send(const QByteArray& bytes, int pauseBetweenLinesMs)
{
    if (pauseBetweenLinesMs <= 0) {
        writeAll(bytes);
        return;
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        // "A\r\nB\rC" goes out as "A\r\n", "B\r" and "C": a piece ends after its CR, takes along
        // an LF directly behind it, and the remainder without a CR is the last piece.
        qsizetype end = bytes.indexOf('\r', start);
        end = end < 0 ? bytes.size() : end + 1;
        if (end < bytes.size() && bytes.at(end) == '\n')
            ++end;
        writeAll(bytes.mid(start, end - start));
        start = end;
        // No pause after the last piece, so send() returns as soon as it is written.
        if (start < bytes.size())
            turnEventLoop(pauseBetweenLinesMs);
    }
}

// Drains the master into m_received and returns the whole collection, not just the new part. While
// unplugged the read fails and the earlier bytes are returned.
QByteArray PanelSimulator::received()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EAGAIN: nothing more now; EIO: the program has no port open
        m_received.append(buffer, n);
    }
    return m_received;
}

PanelSimulator::LineSettings PanelSimulator::lineSettings() const
{
    LineSettings settings;
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return settings;

    // The speed constants are codes and not the rates themselves, so they are translated one by
    // one. A speed outside this list leaves baudRate at 0.
    switch (::cfgetispeed(&tio)) {
    case B1200: settings.baudRate = 1200; break;
    case B2400: settings.baudRate = 2400; break;
    case B4800: settings.baudRate = 4800; break;
    case B9600: settings.baudRate = 9600; break;
    case B19200: settings.baudRate = 19200; break;
    case B38400: settings.baudRate = 38400; break;
    case B57600: settings.baudRate = 57600; break;
    case B115200: settings.baudRate = 115200; break;
    default: break;
    }
    switch (tio.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
#ifdef CMSPAR
        // With CMSPAR the parity bit is constant, and PARODD then selects mark (set) or space
        // (cleared) instead of odd or even.
        if (tio.c_cflag & CMSPAR)
            settings.parity = odd ? 'M' : 'S';
        else
#endif
            settings.parity = odd ? 'O' : 'E';
    }
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return settings;
}

QByteArray PanelSimulator::fixture(const QString& name)
{
    QFile file(QDir(QStringLiteral(BRELINKA_PANEL_FIXTURES)).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("panel fixture cannot be read: " + file.fileName().toStdString() + ": "
                                 + file.errorString().toStdString());
    return file.readAll();
}
