/*
 * Issues elliptic-curve server certificates under a self-signed test CA by running the openssl
 * command line. Constructing the single instance creates the temporary folder and the CA; a
 * failure there leaves the CA file name empty, and later requests then get empty credentials.
 * serverFor() cleans up the requested names and looks the set up in a cache. For a new set,
 * makeServer() writes a configuration, makes a key and a request, has the CA sign it and loads the
 * results. The files last as long as the instance, because its temporary folder is removed with
 * it.
 */
#include "peers/testcerts.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestCertificates::Impl {
public:
    QString caFile() const { return m_caFile; }

    // Empty credentials when openssl is missing or fails.
    ServerCredentials serverFor(const QStringList& hostNames, bool withLoopbackNames)
    {
        QStringList names;
        for (const QString& name : hostNames) {
            // Lower case here makes names that differ only in case share one certificate.
            if (isSafeName(name))
                names << name.toLower();
            else
                qWarning("test certificates: unusable host name skipped");
        }
        if (withLoopbackNames)
            for (const QString& fixed : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")})
                if (!names.contains(fixed))
                    names << fixed;
        // Reached when no name was usable and the loopback names were not wanted.
        if (names.isEmpty())
            return ServerCredentials();
        names.sort();
        names.removeDuplicates();
        const QString key = names.join(QLatin1Char(','));
        if (auto it = m_servers.constFind(key); it != m_servers.constEnd())
            return *it;
        ServerCredentials made = makeServer(names);
        // Failures are not cached, so the next request for the same names tries again.
        if (!made.certificate.isNull())
            m_servers.insert(key, made);
        return made;
    }

public:
    Impl()
    {
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (m_openssl.isEmpty()) {
            qWarning("test certificates: the openssl command is not installed");
            return;
        }
        if (!m_dir.isValid()) {
            qWarning("test certificates: no temporary folder for the certificates");
            return;
        }
        const QString config = path(QStringLiteral("ca.cnf"));
        // CA:TRUE and keyCertSign are what allow this certificate to sign others; without them
        // clients would reject the chain.
        writeFile(config,
                  "[req]\n"
                  "distinguished_name = dn\n"
                  "prompt = no\n"
                  "[dn]\n"
                  "CN = Brelinka Test CA\n"
                  "[ca_ext]\n"
                  "basicConstraints = critical, CA:TRUE\n"
                  "keyUsage = critical, keyCertSign, cRLSign\n"
                  "subjectKeyIdentifier = hash\n");
        const QString caKey = path(QStringLiteral("ca.key"));
        const QString caCert = path(QStringLiteral("ca.pem"));
        // -x509 makes the certificate self-signed, and -nodes leaves the key unencrypted, so that
        // openssl does not ask for a passphrase.
        if (run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config,
                 QStringLiteral("-extensions"), QStringLiteral("ca_ext"), QStringLiteral("-newkey"),
                 QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caCert,
                 QStringLiteral("-days"), QStringLiteral("3650")})) {
            // Set only after openssl has succeeded; an empty m_caFile is how makeServer() knows
            // that there is no CA.
            m_caKey = caKey;
            m_caFile = caCert;
        }
    }

    // The names go into an openssl configuration file and into the comma-separated cache key,
    // hence the narrow pattern. "*.example.test" matches it; "::1" does not, but is accepted as an
    // address.
    static bool isSafeName(const QString& name)
    {
        static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9*]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
        return pattern.match(name).hasMatch() || !QHostAddress(name).isNull();
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The file is closed on return, so its content is there when openssl starts.
    static void writeFile(const QString& fileName, const QByteArray& content)
    {
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    // Blocks for up to 30 seconds. A program that cannot start, a timeout, a crash and a non-zero
    // exit code all count as failure; the warning shows the subcommand and the merged output.
    bool run(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_openssl, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning("test certificates: openssl %s failed: %s", qPrintable(arguments.value(0)),
                     process.readAll().constData());
            return false;
        }
        return true;
    }

    // Works in two openssl steps: "req" makes the key and a signing request, "x509" turns the
    // request into a certificate signed by the CA. If a step fails, the result is empty
    // credentials.
    ServerCredentials makeServer(const QStringList& names)
    {
        if (m_caFile.isEmpty())
            return ServerCredentials();
        // Counts attempts, not successes, so each attempt gets file names of its own, such as
        // server1.key and server2.key.
        const int number = ++m_serverCount;
        QByteArray altNames;
        int dns = 0;
        int ip = 0;
        for (const QString& name : names) {
            if (QHostAddress(name).isNull())
                altNames += "DNS." + QByteArray::number(++dns) + " = " + name.toLatin1() + '\n';
            else
                altNames += "IP." + QByteArray::number(++ip) + " = " + name.toLatin1() + '\n';
        }
        const QString base = QStringLiteral("server%1").arg(number);
        const QString config = path(base + QStringLiteral(".cnf"));
        writeFile(config,
                  "[req]\n"
                  "distinguished_name = dn\n"
                  "prompt = no\n"
                  "[dn]\n"
                  "CN = "
                      + names.first().toLatin1()
                      + "\n"
                        "[server_ext]\n"
                        "basicConstraints = critical, CA:FALSE\n"
                        "keyUsage = critical, digitalSignature\n"
                        "extendedKeyUsage = serverAuth\n"
                        "subjectKeyIdentifier = hash\n"
                        "authorityKeyIdentifier = keyid\n"
                        "subjectAltName = @alt\n"
                        "[alt]\n"
                      + altNames);
        const QString keyFile = path(base + QStringLiteral(".key"));
        const QString requestFile = path(base + QStringLiteral(".csr"));
        const QString certFile = path(base + QStringLiteral(".pem"));
        // The shift leaves 62 random bits, so the number is not negative and has at most 19
        // digits. Certificates of one issuer need different serials, and clients may refuse two
        // that share one.
        const QString serial = QString::number(QRandomGenerator::global()->generate64() >> 2);
        // The extensions are given in the signing step through -extfile, because "x509 -req" does
        // not take them over from the request by itself.
        if (!run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), config,
                  QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                  QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                  keyFile, QStringLiteral("-out"), requestFile})
            || !run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), requestFile,
                     QStringLiteral("-CA"), m_caFile, QStringLiteral("-CAkey"), m_caKey, QStringLiteral("-set_serial"),
                     serial, QStringLiteral("-days"), QStringLiteral("365"), QStringLiteral("-extfile"), config,
                     QStringLiteral("-extensions"), QStringLiteral("server_ext"), QStringLiteral("-out"), certFile}))
            return ServerCredentials();

        QFile keyIn(keyFile);
        QFile certIn(certFile);
        if (!keyIn.open(QIODevice::ReadOnly) || !certIn.open(QIODevice::ReadOnly))
            return ServerCredentials();
        ServerCredentials made;
        made.keyFile = keyFile;
        made.certificateFile = certFile;
        // The algorithm must match the "ec" key made above; with another one QSslKey would be null
        // and the check below would fail.
        made.key = QSslKey(keyIn.readAll(), QSsl::Ec, QSsl::Pem);
        made.certificate = QSslCertificate(certIn.readAll(), QSsl::Pem);
        if (made.key.isNull() || made.certificate.isNull()) {
            qWarning("test certificates: the made certificate or key cannot be read");
            return ServerCredentials();
        }
        return made;
    }

    QTemporaryDir m_dir;
    QString m_openssl;
    QString m_caFile;
    QString m_caKey;
    int m_serverCount = 0;
    // Credentials by sorted, comma-joined names, so that openssl runs once for each set that
    // succeeds.
    QMap<QString, ServerCredentials> m_servers;
};

TestCertificates& TestCertificates::instance()
{
    // Built at the first call, so a test program that needs no certificate does not run openssl.
    static TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() : d(std::make_unique<Impl>()) { }

// Defaulted here because unique_ptr needs the complete Impl to delete it.
TestCertificates::~TestCertificates() = default;

QString TestCertificates::caFile() const { return d->caFile(); }

ServerCredentials TestCertificates::serverFor(const QStringList& hostNames) { return d->serverFor(hostNames, true); }

ServerCredentials TestCertificates::serverFor(const QStringList& hostNames, bool withLoopbackNames)
{
    return d->serverFor(hostNames, withLoopbackNames);
}
