/*
 * Runs one MQTT client against real mosquitto brokers and checks what its owner sees: log lines,
 * the order of the signals and the delivered messages. Most tests use one broker shared by the
 * suite; a test that needs a foreign certificate or a restart starts its own. An app client plays
 * the other side: the tested client subscribes to the topic base, the app to the base plus "/app".
 * Results arrive asynchronously, so a test spins the Qt event loop until a condition holds and
 * only then compares the records.
 */
#include "cloud/mqttclient.h"

#include "app/operatorsettings.h"
#include "cloud/brokersuite.h"
#include "peers/mosquittopeer.h"
#include "support/tempbase.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// One client as its owner sees it: the log, the signals in their order, the
// messages.
struct Observed {
    // The slots are connected without a context object and capture this, so a copied record would
    // stay empty while the original is filled. Qt calls slots in the order of their connection:
    // whatever a test connects later runs after the entry is written.
    explicit Observed(MqttClient& client)
    {
        QObject::connect(&client, &MqttClient::logLine, [this](const QString& line) { log << line; });
        QObject::connect(&client, &MqttClient::connected,
                         [this](bool session) { events << (session ? "connected session" : "connected"); });
        // Code 0 is an end the client asked for, any other value a link that broke; the tests tell
        // the two apart by these words.
        QObject::connect(&client, &MqttClient::disconnected,
                         [this](int rc) { events << (rc == 0 ? "disconnected" : "lost"); });
        QObject::connect(&client, &MqttClient::subscribed, [this](const QString& topic, int qos) {
            events << QStringLiteral("subscribed %1 %2").arg(topic).arg(qos);
        });
        // Carries no value; the entry only marks where the change falls between the other signals.
        QObject::connect(&client, &MqttClient::stateChanged, [this] { events << "state"; });
        QObject::connect(&client, &MqttClient::messageReceived,
                         [this](const QString& topic, const QByteArray& payload, int qos) {
                             // Topic, payload and QoS form one string, so one comparison covers
                             // all three, as in "<base> {"msgid":1} 0".
                             messages << QStringLiteral("%1 %2 %3").arg(topic, QString::fromUtf8(payload)).arg(qos);
                         });
    }
    // Text for failed checks: the log, a line "--", then the events. Messages are not part of it.
    QString dump() const { return log.join(u'\n') + "\n--\n" + events.join(u'\n'); }

    QStringList log;
    QStringList events;
    QStringList messages;
};

// Against the real broker. Every test has its own topic base.
class MqttClientTest : public BrokerSuiteTest {
protected:
    void SetUp() override
    {
        // Has to come before the check of the shared broker, otherwise a machine without mosquitto
        // would fail instead of skip. TearDown runs after a skip too, but its loop finds an empty
        // log and does not touch the broker.
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto is not installed";
        ASSERT_TRUE(sharedStarted) << qPrintable(shared->error());
        // Set again for each test, because the test of refused connections leaves another broker's
        // file in this setting.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), shared->caFile());
        // Static, so it counts on across the tests of one run: the first gets the base ending in
        // "pflege1", the next "pflege2". Messages on the shared broker thus stay with their own
        // test.
        ++number;
        base = QStringLiteral("https://sued.servicing.test/pflege%1").arg(number);
    }
    void TearDown() override
    {
        for (const QString& line : observed.log)
            EXPECT_FALSE(line.contains(shared->password())) << "password in the log: " << qPrintable(line);
        // Members are destroyed in reverse order, the record before the client. Ending the
        // connection here means that signals raised by it still find the record alive.
        client.reset();
    }

    // An empty id becomes the one of the running test. A second client on the same broker must
    // pass its own id, since an MQTT broker closes the older connection when the same id connects
    // again.
    MqttClient::Settings settingsFor(const MosquittoPeer& broker, const QString& id = {}) const
    {
        MqttClient::Settings s;
        s.host = QStringLiteral("localhost");
        s.port = broker.port();
        s.user = broker.user();
        s.password = broker.password();
        s.clientId = id.isEmpty() ? QStringLiteral("pflege%1").arg(number) : id;
        s.topicBase = base;
        return s;
    }
    // Starts the attempt, waits up to 5 s for the link, subscribes at QoS 0 and waits for the
    // confirmation. The first step that fails ends the chain; false does not tell which one, so
    // callers print the dump.
    static bool connectAndSubscribe(MqttClient& c, const MqttClient::Settings& s)
    {
        // Created before the subscribe call, so the confirmation cannot slip by unrecorded.
        QSignalSpy subscribed(&c, &MqttClient::subscribed);
        return c.connectToBroker(s) && QTest::qWaitFor([&] { return c.isConnected(); }, 5000)
            && c.subscribe(s.topicBase, 0) && subscribed.wait(5000);
    }
    // Call it before the client publishes an answer: a broker hands a message that is not retained
    // only to those subscribed at that moment.
    bool connectApp(const MosquittoPeer& broker)
    {
        return app.connectTo(QStringLiteral("127.0.0.1"), broker.port(), broker.caFile(), broker.user(),
                             broker.password())
            && app.subscribe(base + QStringLiteral("/app"));
    }

    static inline int number = 0;

    TempBase tempBase;
    MqttClient client;
    // Takes a reference to the client and connects to it at once, so it must stay declared after
    // it.
    Observed observed{client};
    MqttAppClient app;
    QString base;
};

TEST_F(MqttClientTest, ConnectsSubscribesAndCarriesMessagesBothWays)
{
    EXPECT_TRUE(client.connectToBroker(settingsFor(*shared)));
    // The call returns while the attempt is still running; the link comes up later, in the event
    // loop.
    EXPECT_TRUE(client.isConnecting());
    EXPECT_EQ(observed.log.value(0), "Connecting...");
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "wait cursor during the attempt";
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 5000)) << qPrintable(observed.dump());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(
        observed.log.contains(QStringLiteral("Connection status: Connected to localhost:%1").arg(shared->port())));
    // One "state" for the start of the attempt and one for its end, the latter after "connected".
    // The plain word means that the session flag was false.
    EXPECT_EQ(observed.events, (QStringList{"state", "connected", "state"}));

    QSignalSpy subscribed(&client, &MqttClient::subscribed);
    ASSERT_TRUE(client.subscribe(base, 1));
    ASSERT_TRUE(subscribed.wait(5000)) << qPrintable(observed.dump());
    EXPECT_TRUE(observed.log.contains(QStringLiteral("Subscribed to <%1> at QoS 1").arg(base)));
    EXPECT_EQ(observed.events.last(), QStringLiteral("subscribed %1 1").arg(base));

    // A slot may publish from inside the message signal: the answer goes out.
    QObject::connect(&client, &MqttClient::messageReceived, [&](const QString&, const QByteArray& payload, int) {
        // The answer goes to base + "/app", which this client has not subscribed to; sent to base
        // itself it would come back and be answered again without end.
        EXPECT_TRUE(client.publish(base + "/app", 0, "{\"echo\":" + QString::fromUtf8(payload) + "}"));
    });
    ASSERT_TRUE(connectApp(*shared));
    ASSERT_TRUE(app.publish(base, "{\"cmd\":\"getzimmer\"}"));
    ASSERT_TRUE(app.waitForMessages(1)) << qPrintable(observed.dump());
    // Ends in 0 although the subscription asked for QoS 1: MQTT delivers with the lower of the
    // publisher's and the subscriber's level.
    EXPECT_EQ(observed.messages, QStringList{base + " {\"cmd\":\"getzimmer\"} 0"});
    const MqttAppClient::Message echo = app.messages().first();
    EXPECT_EQ(echo.topic, base + "/app");
    EXPECT_EQ(echo.payload, "{\"echo\":{\"cmd\":\"getzimmer\"}}");
    EXPECT_FALSE(echo.retain);
    // The incoming message takes two lines, a heading and the payload indented by four spaces. The
    // echo follows without indent, as the slot publishes only after both are logged. A missing
    // heading gives -1, hence the check before counting on from it.
    const qsizetype from = observed.log.indexOf(QStringLiteral("Message from <%1> (QoS 0):").arg(base));
    ASSERT_GE(from, 0) << qPrintable(observed.dump());
    EXPECT_EQ(observed.log.value(from + 1), "    {\"cmd\":\"getzimmer\"}");
    EXPECT_EQ(observed.log.value(from + 2), "{\"echo\":{\"cmd\":\"getzimmer\"}}") << "published text logged";
}

TEST_F(MqttClientTest, UnusableTopicsAreRefusedThroughTopicProblem)
{
    // Wildcards may stand in MQTT filters but not in the name of a published topic; here the
    // client refuses them for subscriptions as well. The first member only labels a failure.
    const QList<QPair<const char*, QString>> topics = {
        {"empty", QString()},     {"plus", base + "+"},        {"hash", base + "/#"},
        {"NUL", base + QChar(0)}, {"line break", base + "\n"}, {"C1 next line", base + QChar(0x85)},
    };
    // Before connecting: the topic base refuses the connection, nothing is sent.
    for (const auto& [name, topic] : topics) {
        observed.log.clear();
        MqttClient::Settings s = settingsFor(*shared);
        s.port = 1;  // nothing would answer there: the refusal comes first
        s.topicBase = topic;
        EXPECT_FALSE(client.connectToBroker(s)) << name;
        EXPECT_FALSE(client.isConnecting()) << name;
        // The expected text is built with topicProblem itself, so this fixes the prefix and the
        // use of the same reason, not its wording. "Connecting..." is logged even though the
        // attempt goes no further.
        EXPECT_EQ(observed.log,
                  (QStringList{"Connecting...",
                               "Error: Verbindung abgelehnt, Topic-Basis nicht verwendbar: "
                                   + MqttClient::topicProblem(topic)}))
            << name;
    }
    // All six refused attempts must have given back the wait cursor.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(client.publish(base, 0, "{}"));
    EXPECT_EQ(client.lastError(), "nicht verbunden");

    // Connected: an unusable topic is refused for publishing and subscribing,
    // the link stays up and works.
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(*shared))) << qPrintable(observed.dump());
    ASSERT_TRUE(connectApp(*shared));
    for (const auto& [name, topic] : topics) {
        observed.log.clear();
        EXPECT_FALSE(client.publish(topic, 0, "{\"x\":1}")) << name;
        EXPECT_EQ(client.lastError(), MqttClient::topicProblem(topic)) << name;
        EXPECT_FALSE(client.subscribe(topic, 0)) << name;
        EXPECT_FALSE(client.unsubscribe(topic)) << name;
        // Exactly two lines for three refused calls: a refused publish is reported through
        // lastError alone, the other two through the log.
        EXPECT_EQ(observed.log,
                  (QStringList{"Error: Subscribe abgelehnt: " + MqttClient::topicProblem(topic),
                               "Error: Unsubscribe abgelehnt: " + MqttClient::topicProblem(topic)}))
            << name;
    }
    EXPECT_TRUE(client.isConnected());
    // After 18 refused calls, three for each of six topics, a usable topic still goes through on
    // the same link.
    ASSERT_TRUE(client.publish(base + "/app", 0, "{\"ok\":1}")) << qPrintable(client.lastError());
    ASSERT_TRUE(app.waitForMessages(1));
    EXPECT_EQ(app.payloads(), QList<QByteArray>{"{\"ok\":1}"});
}

TEST_F(MqttClientTest, RefusedConnectionsEndWithoutConnecting)
{
    // Presents a certificate for a different host, while settingsFor connects to "localhost".
    MosquittoPeer mismatched(anotherHostsCertificate());
    ASSERT_TRUE(mismatched.start()) << qPrintable(mismatched.error());

    struct Case {
        const char* name;
        const MosquittoPeer* broker;
        QString password;
        QString logged;  // the start of the line that ends the attempt
    };
    // The first case has the right password and fails on the certificate. The second gets as far
    // as the login, where the broker answers with 5, the MQTT code for not authorised.
    const QList<Case> cases = {
        {"certificate for another host", &mismatched, mismatched.password(), "Error: "},
        {"wrong password", shared, "Falsch-Geheim-42", "Connection status: 5 "},
    };
    for (const Case& c : cases) {
        observed.log.clear();
        observed.events.clear();
        // With the broker's own CA in place the first case can fail only on the host name, not on
        // an unknown issuer.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), c.broker->caFile());
        MqttClient::Settings s = settingsFor(*c.broker);
        s.password = c.password;
        // Refused at once or after the handshake, whichever the library sees first.
        client.connectToBroker(s);
        // Waits for the closing log line and not for a signal, because the attempt may already be
        // over when connectToBroker returns.
        const bool ended = QTest::qWaitFor(
            [&] {
                return std::any_of(observed.log.begin(), observed.log.end(),
                                   [&](const QString& l) { return l.startsWith(c.logged); });
            },
            5000);
        EXPECT_TRUE(ended) << c.name << "\n" << qPrintable(observed.dump());
        // Leaves time for late events, so that a surplus signal would show in the exact list
        // below.
        QTest::qWait(100);
        EXPECT_FALSE(client.isConnected()) << c.name;
        EXPECT_FALSE(client.isConnecting()) << c.name;
        EXPECT_EQ(observed.events, (QStringList{"state", "state"})) << c.name << "\n" << qPrintable(observed.dump());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
        // TearDown looks for the shared broker's password; the one tried here has to be checked
        // before the next round clears the log.
        for (const QString& line : observed.log)
            EXPECT_FALSE(line.contains(c.password)) << c.name << ": password in the log";
    }
}

TEST_F(MqttClientTest, ConnectsAgainAfterTheBrokerRestarts)
{
    // An own broker, as stopping the shared one would disturb other tests. The CA setting from
    // SetUp stays, so that file has to cover this broker's certificate too.
    MosquittoPeer broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(broker))) << qPrintable(observed.dump());

    observed.events.clear();
    broker.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.isConnected(); }, 5000)) << qPrintable(observed.dump());
    EXPECT_EQ(observed.events.value(0), "lost") << qPrintable(observed.dump());
    EXPECT_TRUE(std::any_of(observed.log.begin(), observed.log.end(), [](const QString& l) {
        return l.startsWith("Connection status: Disconnected: ");
    })) << qPrintable(observed.dump());

    // While it is down an attempt fails and is logged; the link does not come back by itself.
    observed.log.clear();
    client.connectToBroker(settingsFor(broker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.isConnecting(); }, 5000)) << qPrintable(observed.dump());
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(std::any_of(observed.log.begin(), observed.log.end(), [](const QString& l) {
        return l.startsWith("Error: Verbindung fehlgeschlagen: ");
    })) << qPrintable(observed.dump());
    EXPECT_FALSE(client.publish(base + "/app", 0, "{}"));
    EXPECT_EQ(client.lastError(), "nicht verbunden");

    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    // The broker is back and the client gets 300 ms in which it could reconnect. It must not: the
    // owner has to connect and subscribe anew.
    QTest::qWait(300);
    EXPECT_FALSE(client.isConnected());
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(broker))) << qPrintable(observed.dump());
    ASSERT_TRUE(connectApp(broker));
    ASSERT_TRUE(app.publish(base, "{\"msgid\":1}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !observed.messages.isEmpty(); }, 5000)) << qPrintable(observed.dump());
    EXPECT_EQ(observed.messages, QStringList{base + " {\"msgid\":1} 0"});
}

// Two owners, each with its own connection and client id on one broker: one
// ends its link normally, the other is not touched.
TEST_F(MqttClientTest, TwoClientsKeepTheirOwnConnections)
{
    MqttClient other;
    Observed otherSeen(other);
    // A filter without wildcards matches the identical topic only, so "<base>-ema" does not reach
    // the first client although it begins with the same text.
    const QString otherBase = base + "-ema";
    MqttClient::Settings otherSettings = settingsFor(*shared, QStringLiteral("ema%1").arg(number));
    otherSettings.topicBase = otherBase;
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(*shared))) << qPrintable(observed.dump());
    ASSERT_TRUE(connectAndSubscribe(other, otherSettings)) << qPrintable(otherSeen.dump());

    ASSERT_TRUE(connectApp(*shared));
    ASSERT_TRUE(app.publish(base, "\"a\""));
    ASSERT_TRUE(app.publish(otherBase, "\"b\""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !observed.messages.isEmpty() && !otherSeen.messages.isEmpty(); }, 5000));
    // Time for a stray message to arrive; the exact lists then show that neither client got the
    // other's.
    QTest::qWait(100);
    EXPECT_EQ(observed.messages, QStringList{base + " \"a\" 0"});
    EXPECT_EQ(otherSeen.messages, QStringList{otherBase + " \"b\" 0"});

    observed.events.clear();
    client.disconnectFromBroker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.isConnected(); }, 2000));
    // A requested end reports code 0 and signals before the state change, the same order as on
    // connecting.
    EXPECT_EQ(observed.events, (QStringList{"disconnected", "state"}));
    EXPECT_EQ(observed.log.last(), "Connection status: Disconnected");
    ASSERT_TRUE(app.publish(otherBase, "\"c\""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherSeen.messages.size() == 2; }, 5000)) << qPrintable(otherSeen.dump());
    EXPECT_TRUE(other.isConnected());
    EXPECT_EQ(observed.messages.size(), 1);
}

// A slot may release the client from inside a signal. What the library
// reports for a released client (its goodbye among it) is dropped and never
// reaches the next connection.
TEST_F(MqttClientTest, EventsOfAReleasedClientDoNotReachTheNextOne)
{
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(*shared))) << qPrintable(observed.dump());
    ASSERT_TRUE(connectApp(*shared));
    // Kept in a variable because it must be removed before the second half; otherwise message "2"
    // would reset the new link as well. The record's slot was connected earlier, so message "1" is
    // noted before the reset.
    const QMetaObject::Connection resetting = QObject::connect(&client, &MqttClient::messageReceived,
                                                               [&] { client.reset(); });
    ASSERT_TRUE(app.publish(base, "1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.isConnected(); }, 5000)) << qPrintable(observed.dump());
    QObject::disconnect(resetting);
    EXPECT_EQ(observed.messages.size(), 1);
    EXPECT_FALSE(observed.events.contains("lost"));

    observed.events.clear();
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(*shared))) << qPrintable(observed.dump());
    // Released and connected again at once with the same client id, so that late reports of the
    // old link would fall into the time of the new one.
    client.reset();
    ASSERT_TRUE(connectAndSubscribe(client, settingsFor(*shared))) << qPrintable(observed.dump());
    QTest::qWait(200);
    EXPECT_TRUE(client.isConnected()) << qPrintable(observed.dump());
    EXPECT_FALSE(observed.events.contains("lost")) << qPrintable(observed.dump());
    // Unlike disconnectFromBroker, reset ends the link without a "disconnected" entry.
    EXPECT_FALSE(observed.events.contains("disconnected")) << qPrintable(observed.dump());
    ASSERT_TRUE(app.publish(base, "2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return observed.messages.size() == 2; }, 5000)) << qPrintable(observed.dump());
}

}  // namespace
