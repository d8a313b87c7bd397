#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class MqttClient;
class TFrmCuravox_Helper;

// The nurse-call maintenance's own link to the MQTT broker that the
// technician's app follows: its own connection and client id, TLS with the
// broker account of the program's settings. It subscribes to the topic base
// (lower-case cloud address + lower-case user name), hands every command to
// `befehl` once the tables have been filled (`bWartungStart`), and publishes
// on the topic base + "/app". While a maintenance wants the link, a lost or
// refused connection is tried again every `wiederholMs`; `verbunden` runs at
// every accepted connection (the room list goes out again). A publish while
// the link is down is logged and skipped. Every step goes to the MQTT log.
class TFrmCuravo_Zarn_MQTTUtils : public QObject {
    Q_OBJECT
public:
    explicit TFrmCuravo_Zarn_MQTTUtils(TFrmCuravox_Helper& helper, QObject* parent = nullptr);
    ~TFrmCuravo_Zarn_MQTTUtils() override;

    QTimer timerSubsribe;  // 1000 ms, one-shot after a connection
    QTimer tiWiederholen;  // reconnects while the maintenance wants the link
    int wiederholMs = 10000;
    int connectTimeoutMs = 10000;

    bool bConnectJN = false;
    QString strTopic;
    QString sMQTT_Host;
    QString sMQTT_User;
    QString sMQTT_Password;  // never logged
    int iMQTT_Port = 8883;
    QString sMQTT_ClientID;
    QString sMQTT_Subscribe;
    QString sMQTT_Publish;
    QString sMQTT_CloudServer;
    QString sMQTT_LoginUser;
    QString sessionState;  // libmosquitto keeps no local session: stays empty

    // The login's values (every press of the login button).
    void SetzeLogin(const QString& user, const QString& webLink);

    void Init();
    // Refuses (logged) an empty or unusable topic base.
    void Connect();
    void Disconnect();
    void Reset();
    bool Publish(const QString& sTopic, int iQoS, const QString& sText);
    // On sMQTT_Publish + "/app" with QoS 0.
    bool PublishApp(const QString& sText) { return Publish(sMQTT_Publish + QStringLiteral("/app"), 0, sText); }
    bool Subscribe(const QString& sTopic, int iQoS);
    bool Unsubscribe(const QString& sTopic);
    void Schreibe_Log(const QString& text);

    bool isConnected() const;
    MqttClient& client() { return *m_client; }

    std::function<void(const QString&)> logZeile;  // the MQTT log
    std::function<void(const QString&)> befehl;  // an app command
    std::function<void()> verbunden;  // the broker accepted the link

private:
    void timerSubsribeTimer();
    void wiederholen();
    void onMessage(const QString& topic, const QByteArray& payload, int qos);

    TFrmCuravox_Helper& m_helper;
    MqttClient* m_client = nullptr;
    bool m_gewollt = false;  // between Connect and Disconnect
};

extern TFrmCuravo_Zarn_MQTTUtils* FrmCuravo_Zarn_MQTTUtils;
