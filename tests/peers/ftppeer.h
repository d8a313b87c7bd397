#pragma once

#include <QString>

#include <memory>

// A real vsftpd for the tests on a free port of 127.0.0.1, from a config in a
// temporary folder: one virtual account (user and password in a Berkeley DB
// file read by pam_userdb, made with perl's DB_File), mapped to the system's
// "ftp" user and locked into the peer's root folder, which holds "Anlagen"
// and "Doku"; passive mode on loopback; with `tls` explicit TLS (AUTH TLS)
// with a server certificate of the test CA, offered but not required.
//
// vsftpd finds its PAM service only in /etc/pam.d, so the peer writes a
// service file of its own there ("brelinka-ftppeer-<pid>-<n>") and removes it
// when it is destroyed: the peer needs root (the tests run as root).
class FtpPeer {
public:
    struct Options {
        bool tls = false;
        QString user = QStringLiteral("techniker");
        QString password = QStringLiteral("Ftp-Geheim!42");
    };

    // Empty when the peer can run here, else why not (for GTEST_SKIP).
    static QString unavailableReason();

    FtpPeer();
    explicit FtpPeer(const Options& options);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    // Starts the server (on the port of the first start when started again)
    // and waits until it greets; false with the reason in error() when not.
    bool start();
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString rootFolder() const;  // the account's "/" on disk
    QString caFile() const;  // the test CA (with `tls`)
    QString user() const;
    QString password() const;
    QString error() const;
    QString log() const;  // vsftpd's log with the protocol lines

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
