#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// Blocking HTTPS requests on QNetworkAccessManager. A call runs a local event
// loop without user input until the reply has finished, so whatever the
// answer causes has happened when the call returns.
namespace platform::http {

struct Result {
    bool ok = false;      // finished, no network or TLS error, HTTP status below 300
    int status = 0;       // HTTP status, 0 when none arrived
    QByteArray body;      // only when ok
    QString error;        // why it failed; never holds the address
    bool timedOut = false;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

Result get(const QUrl& url, const Headers& headers = {});
Result post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Headers& headers = {});

// Settings shared by every request of the program.
void setTransferTimeout(int milliseconds);  // without data for this long a request fails; default 30000, 0 none
int transferTimeout();
// A PEM file of further CA certificates trusted next to the system's; empty
// removes them. Returns false when the file holds no certificate.
bool setExtraCaFile(const QString& path);
// The TLS settings every request uses: the default ones with the CA list above.
QSslConfiguration sslConfiguration();
void setProxy(const QNetworkProxy& proxy);  // default: no proxy

} // namespace platform::http
