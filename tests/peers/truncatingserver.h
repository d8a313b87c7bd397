/*
 * Lets a test see how a client handles a download that breaks off. The constructor fetches
 * credentials for localhost and listens; each connection then gets its own TLS socket and request
 * buffer. Once the request's header is complete, the shortened answer is written and the
 * connection closed.
 */
#pragma once

#include "peers/testcerts.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>

// A TLS server that announces a body, sends only its first `sent` bytes and
// closes the connection.
class TruncatingServer : public QTcpServer {
public:
    TruncatingServer(QByteArray body, qsizetype sent) : m_body(std::move(body)), m_sent(sent)
    {
        m_credentials = TestCertificates::instance().serverFor({QStringLiteral("localhost")});
        // Port 0 lets the system choose; serverPort() tells which one it was.
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_credentials.certificate);
        socket->setPrivateKey(m_credentials.key);
        // Collects the request across reads, since the blank line that ends the header may arrive
        // later; freed on disconnect.
        auto* request = new QByteArray;
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            // With a body of 100 bytes and m_sent 10, the header announces 100 and 10 follow.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body.left(m_sent));
            // Closes after the pending bytes are written.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        socket->startServerEncryption();
    }

private:
    ServerCredentials m_credentials;
    QByteArray m_body;
    qsizetype m_sent;
};
