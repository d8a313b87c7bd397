#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A real mosquitto broker for the tests: TLS on a free port of 127.0.0.1
// with a server certificate of the test CA, one account in a password file
// made with mosquitto_passwd, no anonymous clients, a config file in a
// temporary folder. It can be stopped and started again on the same port.
class MosquittoPeer {
public:
    struct Options {
        // Names the certificate is issued for; with `loopbackNames` false
        // the certificate does not name localhost and 127.0.0.1.
        QStringList certificateNames = {QStringLiteral("localhost")};
        bool loopbackNames = true;
        QString user = QStringLiteral("brelinka-app");
        QString password = QStringLiteral("Br0ker-Geheim!");
    };

    // Whether mosquitto and mosquitto_passwd are installed.
    static bool available();

    MosquittoPeer();
    explicit MosquittoPeer(const Options& options);
    ~MosquittoPeer();

    // Starts the broker (on the port of the first start when started again)
    // and waits until it accepts connections; false with the reason in
    // error() when it cannot.
    bool start();
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString caFile() const;
    QString user() const;
    QString password() const;
    QString error() const;
    QString output() const;  // what the broker wrote so far

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A second MQTT client that plays the technician's app: TLS with the test
// CA, driven by libmosquitto's own thread; what it receives is collected.
class MqttAppClient {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        int qos = 0;
        bool retain = false;
    };

    MqttAppClient();
    ~MqttAppClient();

    // Connects and waits (processing events) for the broker's acceptance.
    bool connectTo(const QString& host, quint16 port, const QString& caFile, const QString& user,
                   const QString& password, int timeoutMs = 5000);
    // Subscribes and waits for the acknowledgement.
    bool subscribe(const QString& topic, int timeoutMs = 5000);
    bool publish(const QString& topic, const QByteArray& payload);
    // Waits until at least `count` messages have arrived.
    bool waitForMessages(int count, int timeoutMs = 5000);
    QList<Message> messages() const;
    QList<QByteArray> payloads() const;
    void clearMessages();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
