// The technician's app on a real broker for the intrusion walk-test tests:
// the program's app link set to it, and a second client that plays the app.
#pragma once

#include "app/systemlib.h"
#include "peers/mosquittopeer.h"

#include <QStringList>
#include <QTest>

class AppOnBroker {
public:
    // Starts the broker and sets the program's app link to it under `clientId`;
    // the app listens to the program's topic. Empty when all went well, else why not.
    QString start(const QString& clientId)
    {
        if (!broker.start())
            return broker.error();
        TFmSystemLib& s = *FmSystemLib;
        s.bMQTTJN = true;
        s.strMQTT_Host = QStringLiteral("localhost");
        s.intMQTT_Port = broker.port();
        s.strMQTT_User = broker.user();
        s.strMQTT_Password = broker.password();
        s.strMQTT_ClientID = clientId;
        s.strMQTT_Publish = QStringLiteral("brelinka/techniker4711");
        if (!app.connectTo(QStringLiteral("127.0.0.1"), broker.port(), broker.caFile(), broker.user(), broker.password()))
            return QStringLiteral("the app does not connect");
        if (!app.subscribe(s.strMQTT_Publish + QStringLiteral("/app")))
            return QStringLiteral("the app does not subscribe");
        return {};
    }

    // The app's messages that are not pings.
    QStringList messages() const
    {
        QStringList texts;
        for (const QByteArray& payload : app.payloads())
            if (!payload.startsWith("{\"ping\""))
                texts << QString::fromUtf8(payload);
        return texts;
    }
    bool waitFor(const QString& text, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return messages().contains(text); }, timeoutMs);
    }

    MosquittoPeer broker;
    MqttAppClient app;
};
