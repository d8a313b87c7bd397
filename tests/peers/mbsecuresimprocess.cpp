/*
 * Runs the simulator as a child process and speaks its line protocol over standard input and
 * output. start() reads the greeting up to the community line; after that command() writes one
 * line and takes the next unread line as its answer. All output is kept in m_output, with m_read
 * marking where the unread part begins, so answers match commands only while each one is read in
 * turn.
 */
#include "peers/mbsecuresimprocess.h"
#include "peers/peerprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

constexpr std::chrono::seconds kEndTimeout{10};

}  // namespace

MbSecureSimProcess::MbSecureSimProcess()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_errors += m_process.readAllStandardError(); });
}

MbSecureSimProcess::~MbSecureSimProcess() { stop(); }

QString MbSecureSimProcess::program() { return QStringLiteral(BRELINKA_MBSECURESIM); }

bool MbSecureSimProcess::start(std::chrono::milliseconds timeout)
{
    // m_read is an offset into m_output, so the two are reset together; the cleared community
    // makes the loop below wait for the new greeting.
    m_output.clear();
    m_errors.clear();
    m_read = 0;
    m_address.clear();
    m_community.clear();
    m_process.start(program(), {});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("mbsecuresim did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(timeout);
    while (m_community.isEmpty()) {
        // The lines share one deadline, which starts after the separate wait of up to 5 s for the
        // process itself.
        const std::optional<QString> line = nextLine(std::chrono::milliseconds(deadline.remainingTime()));
        if (!line) {
            m_error = QStringLiteral("mbsecuresim gave no address: ") + output();
            stop();
            return false;
        }
        if (line->startsWith(u"Adresse: "))
            m_address = line->mid(9);
        else if (line->startsWith(u"Community: "))
            m_community = line->mid(11);
    }
    // The community line ends the loop, so an address must have come before it.
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("mbsecuresim gave no address: ") + output();
        stop();
        return false;
    }
    return true;
}

std::optional<QString> MbSecureSimProcess::command(const QString& text, std::chrono::milliseconds timeout)
{
    if (!isRunning())
        return std::nullopt;
    m_process.write((text + u'\n').toLocal8Bit());
    return nextLine(timeout);
}

std::optional<QString> MbSecureSimProcess::nextLine(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        m_output += m_process.readAllStandardOutput();
        // Only a complete line is taken; a part without its newline stays for the next pass. With
        // m_read at 40 and "ok" plus newline waiting, end is 42 and m_read becomes 43.
        const qsizetype end = m_output.indexOf('\n', m_read);
        if (end >= 0) {
            const QString line = QString::fromLocal8Bit(m_output.mid(m_read, end - m_read)).trimmed();
            m_read = end + 1;
            return line;
        }
        // Tested after the search, so a line already buffered is still returned when the process
        // has ended or the time is up.
        if (!isRunning() || deadline.hasExpired())
            return std::nullopt;
        // Keeps this thread's own events running during the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
    }
}

bool MbSecureSimProcess::stop()
{
    // With the process already ended, the result tells how that run finished.
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.write("ende\n");
    return waitForEnd(kEndTimeout);
}

// Ends the simulator through the end of its input instead of a command. Unlike stop(), it returns
// false when nothing is running.
bool MbSecureSimProcess::closeInput()
{
    if (!isRunning())
        return false;
    m_process.closeWriteChannel();
    return waitForEnd(kEndTimeout);
}

bool MbSecureSimProcess::waitForEnd(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (isRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForFinished(20);
    }
    // A process that has to be ended from here counts as a failure, whatever its exit code.
    if (isRunning()) {
        m_error = QStringLiteral("mbsecuresim did not end in time");
        m_output += endPeerProcess(m_process);
        return false;
    }
    // Collects what was written just before the exit, so output() has it too.
    m_output += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool MbSecureSimProcess::isRunning() const { return m_process.state() != QProcess::NotRunning; }

QString MbSecureSimProcess::address() const { return m_address; }

QString MbSecureSimProcess::community() const { return m_community; }

QString MbSecureSimProcess::error() const { return m_error; }

// All standard output comes first, then all errors, not in the order they were written.
QString MbSecureSimProcess::output() const { return QString::fromLocal8Bit(m_output + m_errors); }
