// Certificates for the test peers, made once per process with the openssl
// command line: one test CA, and server certificates it issues for the host
// names a peer answers to (always with localhost and 127.0.0.1).
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <memory>

struct ServerCredentials {
    QSslCertificate certificate;
    QSslKey key;
    QString certificateFile;  // PEM, for peers that read files
    QString keyFile;

    // The default TLS settings with this certificate and key, not asking the
    // client for one.
    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }
};

class TestCertificates {
public:
    static TestCertificates& instance();
    ~TestCertificates();

    // The CA's certificate file; empty when openssl is missing or fails.
    QString caFile() const;
    // Empty credentials when openssl is missing or fails; names that are no
    // host name or address are skipped with a warning.
    ServerCredentials serverFor(const QStringList& hostNames);
    // The same; with `withLoopbackNames` false, localhost and 127.0.0.1 are
    // not added (a certificate that does not match a loopback connection).
    ServerCredentials serverFor(const QStringList& hostNames, bool withLoopbackNames);

private:
    TestCertificates();
    class Impl;
    std::unique_ptr<Impl> d;
};
