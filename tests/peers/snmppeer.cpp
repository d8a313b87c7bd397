/*
 * Runs an snmpd child process whose configuration, state and cell file live in one temporary
 * folder. The cell list in memory is the master copy: each change rewrites the cell file, whose
 * path the configuration passes to the perl script. start() picks a port, writes the configuration
 * and waits until the port is occupied, trying again on another port if the agent does not get
 * that far. silence() and resume() suspend and continue the process by signal, and stop() resumes
 * it before ending it.
 */
#include "peers/snmppeer.h"
#include "peers/peerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <signal.h>

namespace {

// Binding to port 0 lets the system choose. The socket closes on return, so the port is free but
// not reserved; start() tries again if someone else takes it meanwhile. Returns 0 when no port can
// be bound.
quint16 freeUdpPort()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return 0;
    return socket.localPort();
}

// A failed bind is the sign that the port is in use, so the agent's readiness can be seen without
// sending it a request.
bool udpPortTaken(quint16 port)
{
    QUdpSocket socket;
    return !socket.bind(QHostAddress::LocalHost, port);
}

// One spelling for comparing and writing: "1.3.6" and ".1.3.6" both give ".1.3.6".
QString normalOid(const QString& oid) { return oid.startsWith(u'.') ? oid : u'.' + oid; }

}  // namespace

struct SnmpPeer::Impl {
    QString community;
    QTemporaryDir dir;
    QString snmpd;
    QProcess process;
    quint16 port = 0;
    QList<Cell> cells;
    QString error;
    QByteArray output;
    // Whether SIGSTOP is in effect; QProcess goes on reporting a suspended process as Running.
    bool stopped = false;

    QString cellFile() const { return dir.filePath(QStringLiteral("cells.txt")); }

    // One line per cell: identifier, type and value, separated by spaces. QSaveFile puts the new
    // file in place at commit(), so a reader finds either the old content or the new, not a
    // half-written file.
    void writeCells()
    {
        QSaveFile file(cellFile());
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (const Cell& cell : cells)
            file.write((normalOid(cell.oid) + u' ' + cell.type + u' ' + cell.value + u'\n').toUtf8());
        file.commit();
    }

    bool writeConfig()
    {
        QFile conf(dir.filePath(QStringLiteral("snmpd.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        const QString script = QStringLiteral(BRELINKA_SNMP_CELLS_SCRIPT);
        // The first arg() fills %1; the second call fills the lowest markers left, %2 to %5, in
        // order, and both places of %3.
        conf.write(QStringLiteral("agentaddress udp:127.0.0.1:%1\n"
                                  "rocommunity %2 127.0.0.1 %3\n"
                                  "pass_persist %3 /usr/bin/perl %4 %5\n")
                       .arg(port)
                       .arg(community, QString::fromLatin1(kSubtree), script, cellFile())
                       .toUtf8());
        return true;
    }
};

bool SnmpPeer::available()
{
    return !findPeerProgram(QStringLiteral("snmpd")).isEmpty() && QFile::exists(QStringLiteral("/usr/bin/perl"));
}

SnmpPeer::SnmpPeer(const QString& community) : d(std::make_unique<Impl>())
{
    d->community = community;
    d->snmpd = findPeerProgram(QStringLiteral("snmpd"));
    d->process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&d->process, &QProcess::readyRead, [impl = d.get()] { impl->output += impl->process.readAll(); });
    // Writes an empty file, so that the script has one to read even before a cell is set.
    d->writeCells();
}

SnmpPeer::~SnmpPeer() { stop(); }

bool SnmpPeer::start()
{
    if (isRunning())
        return true;
    if (d->snmpd.isEmpty()) {
        d->error = QStringLiteral("snmpd is not installed");
        return false;
    }
    if (!d->dir.isValid()) {
        d->error = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the agent's persistent data inside the temporary folder, away from that of an
    // installed snmpd.
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), d->dir.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("MIBS"), QString());
    environment.insert(QStringLiteral("MIBDIRS"), d->dir.path());
    d->process.setProcessEnvironment(environment);
    QDir(d->dir.path()).mkpath(QStringLiteral("state"));

    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt keeps the port of an earlier start, so the address stays the same
        // after stop() and start(); later attempts take a new one.
        if (d->port == 0 || attempt > 0)
            d->port = freeUdpPort();
        if (d->port == 0 || !d->writeConfig()) {
            d->error = QStringLiteral("no free UDP port or config file");
            return false;
        }
        d->output.clear();
        // -f keeps snmpd in the foreground, so that QProcess holds its real process id; -Lo logs
        // to standard output, which ends up in output(); -C with -c reads the given configuration
        // alone; -I limits the modules to those listed.
        d->process.start(d->snmpd,
                         {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-C"), QStringLiteral("-c"),
                          d->dir.filePath(QStringLiteral("snmpd.conf")), QStringLiteral("-I"),
                          QStringLiteral("pass_persist,vacm_conf,snmpv3mibs"), QStringLiteral("-p"),
                          d->dir.filePath(QStringLiteral("snmpd.pid"))});
        if (!d->process.waitForStarted(5000)) {
            d->error = QStringLiteral("snmpd did not start: ") + d->process.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Waits at most 10 seconds and ends early when the process exits. processEvents() lets
        // QProcess notice that exit and collect the log while this loop blocks.
        while (timer.elapsed() < 10000 && d->process.state() == QProcess::Running && !udpPortTaken(d->port)) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        if (d->process.state() == QProcess::Running && udpPortTaken(d->port)) {
            d->stopped = false;
            return true;
        }
        // The same QProcess is started again in the next round, which needs the old process to be
        // gone.
        endPeerProcess(d->process);
    }
    d->error = QStringLiteral("snmpd did not bind its port: ") + QString::fromLocal8Bit(d->output).right(2000);
    return false;
}

void SnmpPeer::stop()
{
    // A suspended process does not act on a termination request until it is continued.
    resume();
    d->output += endPeerProcess(d->process);
}

bool SnmpPeer::isRunning() const { return d->process.state() == QProcess::Running; }

void SnmpPeer::setCells(const QList<Cell>& cells)
{
    d->cells = cells;
    d->writeCells();
}

void SnmpPeer::setCell(const QString& oid, const QString& type, const QString& value)
{
    // Compares normalised identifiers, so a cell given without the leading dot is replaced and not
    // added a second time.
    const QString key = normalOid(oid);
    for (Cell& cell : d->cells) {
        if (normalOid(cell.oid) == key) {
            cell.type = type;
            cell.value = value;
            d->writeCells();
            return;
        }
    }
    d->cells.append({key, type, value});
    d->writeCells();
}

void SnmpPeer::removeCell(const QString& oid)
{
    const QString key = normalOid(oid);
    d->cells.removeIf([&](const Cell& cell) { return normalOid(cell.oid) == key; });
    d->writeCells();
}

QList<SnmpPeer::Cell> SnmpPeer::cells() const { return d->cells; }

// The suspended process keeps its socket open, so requests go unanswered and time out instead of
// being refused. The flag is set only when the signal was delivered.
void SnmpPeer::silence()
{
    if (isRunning() && !d->stopped && ::kill(static_cast<pid_t>(d->process.processId()), SIGSTOP) == 0)
        d->stopped = true;
}

void SnmpPeer::resume()
{
    if (d->stopped && isRunning())
        ::kill(static_cast<pid_t>(d->process.processId()), SIGCONT);
    // Cleared even when the process has already gone, so that silence() works again after a new
    // start.
    d->stopped = false;
}

quint16 SnmpPeer::port() const { return d->port; }

QString SnmpPeer::address() const { return QStringLiteral("127.0.0.1:%1").arg(d->port); }

QString SnmpPeer::community() const { return d->community; }

QString SnmpPeer::error() const { return d->error; }

QString SnmpPeer::output() const { return QString::fromLocal8Bit(d->output); }
