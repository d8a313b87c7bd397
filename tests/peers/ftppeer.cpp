/*
 * Runs a real vsftpd as a child process. start() first lets prepare() build the folders, the user
 * database, the PAM service file and the configuration and choose a port, then launches the server
 * and probes that port until it greets. A nonzero port makes prepare() return at once, so a
 * restart reuses the same files and port. stop() ends the process but leaves the files; the
 * destructor removes the PAM file, and the temporary folder goes with Impl. Failures leave their
 * reason in Impl::error.
 */
#include "peers/ftppeer.h"
#include "peers/peerprocess.h"

#include "peers/testcerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPamFolder = QStringLiteral("/etc/pam.d");

// The program "1" does nothing, so the exit code tells only whether perl could load the module. A
// missing perl makes waitForFinished() return false.
bool hasPerlDbFile()
{
    QProcess perl;
    perl.start(QStringLiteral("perl"), {QStringLiteral("-MDB_File"), QStringLiteral("-e1")});
    return perl.waitForFinished(10000) && perl.exitStatus() == QProcess::NormalExit && perl.exitCode() == 0;
}

// Listening on port 0 lets the system choose. The listener closes on return, which releases the
// port for vsftpd to bind; 0 means that listening failed.
quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Whether the server greets on `port` within a short wait.
bool greets(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (!probe.waitForConnected(200))
        return false;
    QByteArray greeting;
    QElapsedTimer timer;
    timer.start();
    // The greeting may arrive in pieces, so reading goes on until a newline, 200 ms of silence or
    // 2 seconds in all. 220 is the FTP reply for a server that is ready.
    while (!greeting.contains('\n') && timer.elapsed() < 2000 && probe.waitForReadyRead(200))
        greeting += probe.readAll();
    probe.abort();
    return greeting.startsWith("220");
}

void waitMs(int ms)
{
    // Pending events are handled before sleeping, so the caller's own sockets and timers keep
    // moving while start() polls.
    QCoreApplication::processEvents();
    QThread::msleep(ms);
}

}  // namespace

struct FtpPeer::Impl {
    Options options;
    QTemporaryDir dir;
    QString vsftpd;
    QString pamService;
    QString caFile;
    quint16 port = 0;
    QString error;
    // Collects over all runs of the peer and is not cleared by a restart.
    QByteArray output;
    std::unique_ptr<QProcess> process;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString root() const { return path(QStringLiteral("root")); }

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const QString& reason)
    {
        error = reason;
        return false;
    }

    bool writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    bool prepare()
    {
        if (port != 0)
            return true;
        const QString reason = FtpPeer::unavailableReason();
        if (!reason.isEmpty())
            return fail(reason);
        vsftpd = findPeerProgram(QStringLiteral("vsftpd"));
        if (!dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const passwd* ftpUser = ::getpwnam("ftp");
        if (!ftpUser)
            return fail(QStringLiteral("the system has no user \"ftp\""));
        // The ftp user must reach its root folder; vsftpd needs an empty folder to chroot into.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        for (const QString& folder :
             {QStringLiteral("root/Anlagen"), QStringLiteral("root/Doku"), QStringLiteral("empty")})
            if (!QDir(dir.path()).mkpath(folder))
                return fail(QStringLiteral("cannot create ") + folder);
        // "root" itself came into being through mkpath("root/Anlagen"). The folder "empty" is left
        // out on purpose: it stays with root, because vsftpd wants a chroot folder the ftp user
        // cannot write to.
        for (const QString& folder :
             {QStringLiteral("root"), QStringLiteral("root/Anlagen"), QStringLiteral("root/Doku")})
            if (::chown(QFile::encodeName(path(folder)).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
                return fail(QStringLiteral("cannot hand ") + folder + QStringLiteral(" to the ftp user"));

        // File, user and password travel as $ARGV[0] to $ARGV[2] and no shell is involved, so
        // quotes or dollar signs in a password reach the database unchanged. O_TRUNC starts from
        // an empty table and 0600 keeps the file to its owner.
        QProcess makeUsers;
        makeUsers.setProcessChannelMode(QProcess::MergedChannels);
        makeUsers.start(QStringLiteral("perl"),
                        {QStringLiteral("-MDB_File"), QStringLiteral("-MFcntl"), QStringLiteral("-e"),
                         QStringLiteral("tie my %h, 'DB_File', $ARGV[0], O_RDWR|O_CREAT|O_TRUNC, 0600, $DB_HASH "
                                        "or die $!; $h{$ARGV[1]} = $ARGV[2]; untie %h;"),
                         path(QStringLiteral("users.db")), options.user, options.password});
        if (!makeUsers.waitForFinished(10000) || makeUsers.exitCode() != 0)
            return fail(QStringLiteral("cannot write the user file: ") + QString::fromLocal8Bit(makeUsers.readAll()));

        // The process id separates test programs running side by side, the counter separates peers
        // within one program: the first peer of process 4711 gets a name ending in "-4711-1".
        static std::atomic<int> counter{0};
        pamService = QStringLiteral("brelinka-ftppeer-%1-%2").arg(::getpid()).arg(++counter);
        // Named without its suffix because pam_userdb appends ".db" itself; the file written above
        // is "users.db".
        const QByteArray db = QFile::encodeName(path(QStringLiteral("users")));
        if (!writeFile(QDir(kPamFolder).filePath(pamService),
                       "auth required pam_userdb.so db=" + db + "\naccount required pam_userdb.so db=" + db + "\n"))
            return fail(QStringLiteral("cannot write the PAM service file in ") + kPamFolder);

        port = freePort();
        if (port == 0)
            return fail(QStringLiteral("no free port"));
        // background=NO keeps the server a direct child that QProcess can watch and end. The guest
        // settings map the virtual login to the ftp user, and virtual_use_local_privs gives it a
        // local user's write rights. allow_writeable_chroot is needed because the account's root
        // folder belongs to that same user, which vsftpd would otherwise refuse.
        QByteArray config = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port="
            + QByteArray::number(port)
            + "\nbackground=NO\n"
              "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
              "guest_enable=YES\nguest_username=ftp\nvirtual_use_local_privs=YES\n"
              "chroot_local_user=YES\nallow_writeable_chroot=YES\nuserlist_enable=NO\n"
              "local_root="
            + QFile::encodeName(root())
            + "\n"
              "secure_chroot_dir="
            + QFile::encodeName(path(QStringLiteral("empty")))
            + "\n"
              "pam_service_name="
            + pamService.toLatin1()
            + "\n"
              "pasv_enable=YES\npasv_address=127.0.0.1\n"
              "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
              "log_ftp_protocol=YES\nxferlog_enable=YES\n"
              "vsftpd_log_file="
            + QFile::encodeName(path(QStringLiteral("vsftpd.log"))) + "\n";
        if (options.tls) {
            const ServerCredentials credentials = TestCertificates::instance().serverFor({QStringLiteral("localhost")});
            caFile = TestCertificates::instance().caFile();
            if (credentials.certificateFile.isEmpty() || caFile.isEmpty())
                return fail(QStringLiteral("no test certificate (openssl missing?)"));
            // Both force options are off so that plain logins and transfers still work beside TLS.
            // require_ssl_reuse=NO admits clients that open the data connection with a new TLS
            // session instead of resuming the one of the control connection.
            config += "ssl_enable=YES\nrsa_cert_file=" + QFile::encodeName(credentials.certificateFile)
                + "\nrsa_private_key_file=" + QFile::encodeName(credentials.keyFile)
                + "\nforce_local_logins_ssl=NO\nforce_local_data_ssl=NO\nrequire_ssl_reuse=NO\n"
                  "ssl_ciphers=HIGH\n";
        }
        if (!writeFile(path(QStringLiteral("vsftpd.conf")), config))
            return fail(QStringLiteral("cannot write vsftpd.conf"));
        return true;
    }
};

// Returns the first obstacle found; the perl check comes last because it starts a process.
QString FtpPeer::unavailableReason()
{
    if (findPeerProgram(QStringLiteral("vsftpd")).isEmpty())
        return QStringLiteral("vsftpd is not installed");
    if (::geteuid() != 0)
        return QStringLiteral("the FTP peer needs root (vsftpd reads its PAM service from /etc/pam.d)");
    if (!QFileInfo(kPamFolder).isWritable())
        return QStringLiteral("/etc/pam.d is not writable");
    if (!hasPerlDbFile())
        return QStringLiteral("perl with DB_File is missing (for the user file)");
    return {};
}

FtpPeer::FtpPeer() : FtpPeer(Options{}) { }

// Only stores the options. Files, port and PAM service come into being with the first start().
FtpPeer::FtpPeer(const Options& options) : d(std::make_unique<Impl>()) { d->options = options; }

// The server is ended before its PAM file is taken away. The name is still empty when prepare()
// never got as far as choosing one.
FtpPeer::~FtpPeer()
{
    stop();
    if (!d->pamService.isEmpty())
        QFile::remove(QDir(kPamFolder).filePath(d->pamService));
}

bool FtpPeer::start()
{
    if (isRunning())
        return true;
    if (!d->prepare())
        return false;
    d->process = std::make_unique<QProcess>();
    // With exec the shell turns into vsftpd, so the process state and the later stop refer to the
    // server and not to a shell around it.
    d->process->setProcessChannelMode(QProcess::MergedChannels);
    // vsftpd writes its start-up errors to descriptor 0: point that at the output.
    d->process->start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" 0>&1"), d->vsftpd,
                       d->path(QStringLiteral("vsftpd.conf"))});
    if (!d->process->waitForStarted(5000)) {
        d->process.reset();
        return d->fail(QStringLiteral("vsftpd does not start"));
    }
    QElapsedTimer timer;
    timer.start();
    bool up = false;
    // Ends early when the server exits, for instance over a configuration error, instead of using
    // up the 10 seconds.
    while (!up && timer.elapsed() < 10000 && d->process->state() == QProcess::Running) {
        up = greets(d->port);
        if (!up)
            waitMs(50);
    }
    // A greeting alone is not enough: if the child has ended, something else answered on that
    // port. The short wait below lets its last output arrive for the error text.
    if (!up || d->process->state() != QProcess::Running) {
        d->process->waitForFinished(100);
        d->output += d->process->readAll();
        d->error = QStringLiteral("vsftpd does not listen: ") + QString::fromLocal8Bit(d->output);
        stop();
        return false;
    }
    return true;
}

// Does nothing without a process, so it can follow a failed start or an earlier stop. The output
// is taken over before the QProcess is destroyed.
void FtpPeer::stop()
{
    if (!d->process)
        return;
    d->output += endPeerProcess(*d->process);
    d->process.reset();
}

bool FtpPeer::isRunning() const { return d->process && d->process->state() == QProcess::Running; }
quint16 FtpPeer::port() const { return d->port; }
QString FtpPeer::rootFolder() const { return d->root(); }
QString FtpPeer::caFile() const { return d->caFile; }
QString FtpPeer::user() const { return d->options.user; }
QString FtpPeer::password() const { return d->options.password; }
QString FtpPeer::error() const { return d->error; }

// Read afresh on each call. It still works after stop(), since the folder lives as long as the
// peer; before the first start it is empty.
QString FtpPeer::log() const
{
    QFile file(d->path(QStringLiteral("vsftpd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
