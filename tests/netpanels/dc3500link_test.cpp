/*
 * Exercises the link to the dc3500 panel over a local TCP connection to a scripted panel: cutting
 * the byte stream into JSON values, answering pings, logging bad input and reconnecting. The
 * Window helper subscribes to the link's signals before connecting and keeps what arrives, so the
 * tests mostly compare its lists with the commands and pongs the peer recorded. The tests call
 * connectTo() first, which returns once the panel has answered the state query; only then is
 * further traffic sent. A later message that got through often serves as the sign that the ones
 * before it have been dealt with.
 */
#include "netpanels/dc3500link.h"

#include "peers/dc3500peer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace glt;

// A link as a window uses it: the state query right after connecting, every
// message, log line, status text and error collected.
struct Window {
    explicit Window(qsizetype maxValueBytes = JsonStreamCutter::kDefaultMaxValueBytes) : link(nullptr, maxValueBytes)
    {
        QObject::connect(&link, &Dc3500Link::connected, [this] {
            ++connects;
            // Sent from the connected slot, so the query goes out again after a reconnect as well.
            link.sendCommand(GenerateFcpState(kFcpStateId, kFcpStateId));
        });
        QObject::connect(&link, &Dc3500Link::disconnected, [this] { ++disconnects; });
        QObject::connect(&link, &Dc3500Link::messageReceived, [this](const PanelMessage& m) { messages.append(m); });
        QObject::connect(&link, &Dc3500Link::logLine, [this](const QString& t) { log.append(t); });
        QObject::connect(&link, &Dc3500Link::statusText, [this](const QString& t) { status = t; });
        QObject::connect(&link, &Dc3500Link::socketError, [this](const QString& t) { errors.append(t); });
    }

    QList<PanelMessage> ofType(TJsonType type) const
    {
        QList<PanelMessage> out;
        for (const PanelMessage& m : messages)
            if (m.type == type)
                out.append(m);
        return out;
    }
    bool connectTo(const Dc3500Peer& peer)
    {
        link.connectTo(peer.host(), peer.port());
        // Success means the state reply has arrived, not just the TCP connection. The list of
        // messages is never cleared, so a second call on the same Window would return at once.
        return QTest::qWaitFor([&] { return !ofType(jtfcpState).isEmpty(); }, 5000);
    }

    Dc3500Link link;
    QList<PanelMessage> messages;
    QStringList log;
    QStringList errors;
    QString status;
    int connects = 0;
    int disconnects = 0;
};

Dc3500Peer::Event alarm(int eventNo, int group, int detector)
{
    // The event number also sets the seconds, so events differ in time: number 17 is dated
    // 09:07:17. The remainder by 60 keeps larger numbers in range.
    Dc3500Peer::Event e;
    e.eventNo = eventNo;
    e.pseAddr = {1, group, detector};
    e.date = {2026, 3, 5, 9, 7, eventNo % 60};
    e.customText = {QStringLiteral("Küche"), QStringLiteral("Raum %1").arg(detector)};
    return e;
}

TEST(Dc3500LinkTest, ConnectsAsksTheStateAndAnswersEveryPing)
{
    Dc3500Peer peer;
    ASSERT_TRUE(peer.isListening());
    Window w;
    ASSERT_TRUE(w.connectTo(peer));
    EXPECT_EQ(peer.commands().value(0), GenerateFcpState(kFcpStateId, kFcpStateId));
    EXPECT_EQ(GetFcpState(w.ofType(jtfcpState).first().text), QStringLiteral("true"));

    QList<QByteArray> pongsSent;
    QObject::connect(&w.link, &Dc3500Link::pongSent, [&](const QByteArray& p) { pongsSent.append(p); });
    // The pong takes its numbers in the opposite order: ping(41, 77) is answered by
    // GeneratePongJson(77, 41).
    peer.ping(41, 77);
    peer.ping(std::nullopt, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.pongs().size() == 2; }, 5000));
    EXPECT_EQ(peer.pongs()[0].raw, GeneratePongJson(77, 41));
    EXPECT_EQ(peer.pongs()[1].raw, GeneratePongJson(5, -1)) << "a ping without cmdId is answered with -1";
    EXPECT_EQ(pongsSent, (QList<QByteArray>{GeneratePongJson(77, 41), GeneratePongJson(5, -1)}));
    EXPECT_EQ(w.ofType(jtPing).size(), 2) << "the window still sees each ping";
    EXPECT_TRUE(w.errors.isEmpty());
    EXPECT_TRUE(w.log.isEmpty()) << w.log.join(u'\n').toStdString();

    // The panel's plain messages are recognised too.
    for (const char* type : {"date", "fcpreset", "ledstates", "clearevent", "buzzerstate"})
        peer.sendPlain(QString::fromLatin1(type));
    // buzzerstate is sent last, and the stream keeps its order, so the other four have arrived
    // once it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ofType(jtBuzzerState).isEmpty(); }, 5000));
    for (TJsonType t : {jtdate, jtfcpReset, jtLedStates, jtClearEvent})
        EXPECT_EQ(w.ofType(t).size(), 1) << t;
}

// The panel writes its messages in pieces of 1 to 7 bytes, each apart: the
// link still gets every value whole, in order, and answers the ping.
TEST(Dc3500LinkTest, StreamSplitAtArbitraryPointsGivesEveryValueWhole)
{
    // Fixed seeds make the cuts repeatable, and the trace names the seed that failed.
    for (const quint32 seed : {1u, 0x9e3779b9u, 4242u}) {
        SCOPED_TRACE(seed);
        Dc3500Peer peer;
        peer.setSplitting(seed, 7);
        peer.setDetectors(Dc3500Peer::sampleDetectors(300));
        Window w;
        ASSERT_TRUE(w.connectTo(peer));
        // Command, events and ping go out without waiting for each other, so the configuration of
        // 300 detectors and the small messages share one chopped stream.
        w.link.sendCommand(GenerategetConfig(kConfigId, kConfigId));
        peer.sendEvent(alarm(1, 4, 7));
        peer.ping(9, 9);
        peer.sendEvent(alarm(2, 4, 8));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ofType(jtFinish).isEmpty() && w.ofType(jtevent).size() == 2; },
                                    20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.pongs().size() == 1; }, 5000));
        EXPECT_TRUE(w.log.isEmpty()) << w.log.join(u'\n').toStdString();

        const QList<PanelMessage> config = w.ofType(jtConfig);
        ASSERT_EQ(config.size(), 1);
        const nlohmann::json parsed = parseValue(config.first().text);
        ASSERT_EQ(parsed["config"]["detectors"].size(), 300u);
        EXPECT_EQ(FixEncoding(valueText(parsed["config"]["detectors"][1]["customText"])), QStringLiteral("Büro 1.12 2"));

        const TRecEventData first = ParseEventData(w.ofType(jtevent).first().text);
        EXPECT_EQ(w.ofType(jtevent).first().head, EH_ALARM);
        EXPECT_EQ(first.EventNo, 1);
        // alarm(1, 4, 7) gives the address 1, 4, 7; a lost or swapped piece would show here.
        EXPECT_EQ(first.PseAddr, (QList<int>{1, 4, 7}));
        EXPECT_EQ(first.CustomText, (QStringList{QStringLiteral("Küche"), QStringLiteral("Raum 7")}));
        EXPECT_EQ(ParseEventData(w.ofType(jtevent).last().text).EventNo, 2);
        EXPECT_TRUE(GetSuccessWert(w.ofType(jtFinish).first().text));
    }
}

TEST(Dc3500LinkTest, BadValuesAreLoggedAndTheGoodOnesAfterThemAreHandled)
{
    Dc3500Peer peer;
    Window w;
    ASSERT_TRUE(w.connectTo(peer));
    const QList<QByteArray> bad = {
        R"({"type" : ping})",  // no JSON
        R"({"type" : "ping", "cmdId" : 3})",  // a ping without version and packageNumber: no pong
        R"({"type" : "event", "a" : 1)",  // never closed, cut by the next value
        R"([{"type" : "ping"}])",  // an array holding the key
    };
    for (const QByteArray& b : bad)
        peer.sendRaw(b);
    // The sound ping behind the bad values marks the end of the batch. Its pong being the only one
    // also proves that neither the incomplete ping nor the one inside the array was answered.
    peer.ping(1, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.pongs().size() == 1; }, 5000));
    EXPECT_EQ(peer.pongs()[0].raw, GeneratePongJson(2, 1));
    ASSERT_EQ(w.log.size(), bad.size()) << w.log.join(u'\n').toStdString();
    for (qsizetype i = 0; i < bad.size(); ++i) {
        EXPECT_TRUE(w.log[i].startsWith(QStringLiteral("dc3500: ungültiger Wert ("))) << w.log[i].toStdString();
        EXPECT_TRUE(w.log[i].contains(QString::fromLatin1(bad[i].left(10)))) << w.log[i].toStdString();
    }
    EXPECT_EQ(w.status, w.log.last());
    EXPECT_TRUE(w.errors.isEmpty());
    EXPECT_TRUE(w.link.isConnected());

    // A flood of bad values: every one logged, the link stays live.
    QByteArray flood;
    // Each piece closes its braces but is no valid JSON, so it is cut out as one value and must
    // give one log line: 5000 pieces, 5000 lines.
    for (int i = 0; i < 5000; ++i)
        flood += R"({"type" : "event", "eventHead" : "x", bad})";
    const qsizetype before = w.log.size();
    peer.sendRaw(flood);
    peer.ping(2, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.pongs().size() == 2; }, 20000));
    EXPECT_EQ(w.log.size() - before, 5000);
}

TEST(Dc3500LinkTest, ValueOverTheBoundIsLoggedOnceAndTheNextArrives)
{
    Dc3500Peer peer;
    peer.setDetectors(Dc3500Peer::sampleDetectors(100));
    // With a bound of 2048 bytes the reply with 100 detectors is too long. It is dropped whole and
    // logged once, and the finish message behind it still arrives.
    Window w(2048);
    ASSERT_TRUE(w.connectTo(peer));
    w.link.sendCommand(GenerategetConfig(kConfigId, kConfigId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ofType(jtFinish).isEmpty(); }, 5000));
    EXPECT_TRUE(w.ofType(jtConfig).isEmpty());
    EXPECT_EQ(w.log, QStringList{QStringLiteral("dc3500: Wert über 2048 Bytes verworfen")});
    EXPECT_EQ(w.status, w.log.first());
}

TEST(Dc3500LinkTest, DroppedOrRefusedConnectionGivesAnErrorWithoutADialog)
{
    Dc3500Peer peer;
    Window w;
    ASSERT_TRUE(w.connectTo(peer));
    peer.drop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.disconnects == 1 && !w.errors.isEmpty(); }, 5000));
    EXPECT_TRUE(w.errors.first().startsWith(QStringLiteral("Verbindungsfehler dc3500 (127.0.0.1:%1): ").arg(peer.port())))
        << w.errors.first().toStdString();
    EXPECT_EQ(w.status, w.errors.first());
    EXPECT_TRUE(w.log.contains(w.errors.first()));
    EXPECT_FALSE(w.link.isConnected());
    // Sending on a closed link fails visibly: the call returns false and the unsent command is
    // logged.
    EXPECT_FALSE(w.link.sendCommand(GenerategetConfig(kConfigId, kConfigId)));
    EXPECT_TRUE(w.log.last().startsWith(QStringLiteral("dc3500 nicht verbunden, nicht gesendet: ")));

    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        // The probe's scope ends before the port is used: its destructor frees the port, so the
        // connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Window refused;
    refused.link.connectTo(QStringLiteral("127.0.0.1"), closedPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.errors.isEmpty(); }, 5000));
    EXPECT_EQ(refused.connects, 0);
}

// A slot that runs an event loop of its own (a modal window) while the panel
// goes on sending: what came meanwhile is handled after it, in order, without
// waiting for further data.
TEST(Dc3500LinkTest, ValuesArrivingWhileASlotWaitsAreHandledAfterItInOrder)
{
    Dc3500Peer peer;
    Window w;
    ASSERT_TRUE(w.connectTo(peer));
    QList<int> order;
    // The depth rises on entry and falls on exit, so deepest would reach 2 if a value were handed
    // out while the slot still waits.
    int depth = 0;
    int deepest = 0;
    QObject::connect(&w.link, &Dc3500Link::messageReceived, [&](const PanelMessage& m) {
        if (m.type != jtevent)
            return;
        order.append(ParseEventData(m.text).EventNo);
        deepest = std::max(deepest, ++depth);
        // Only the first event opens an inner loop. The panel sends 2 and 3 after 20 ms, well
        // inside its 300 ms, so both arrive while the slot is busy.
        if (order.size() == 1) {
            QTimer::singleShot(20, &peer, [&] {
                peer.sendEvent(alarm(2, 1, 2));
                peer.sendEvent(alarm(3, 1, 3));
            });
            QEventLoop modal;
            QTimer::singleShot(300, &modal, &QEventLoop::quit);
            modal.exec();
        }
        --depth;
    });
    peer.sendEvent(alarm(1, 1, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 2000)) << order.size();
    EXPECT_EQ(order, (QList<int>{1, 2, 3}));
    EXPECT_EQ(deepest, 1) << "a value was handled inside the slot's wait";
}

// "Connection Timeout": the window asks for the reconnect; the link waits on
// a timer (the event loop runs meanwhile), reconnects, and the panel sends
// its earlier events again.
TEST(Dc3500LinkTest, ReconnectWaitsOnATimerAndThePanelRepeatsItsEvents)
{
    Dc3500Peer peer;
    Window w;
    // Takes the window's part and orders the reconnect; other error texts leave the link as it is.
    QObject::connect(&w.link, &Dc3500Link::messageReceived, [&](const PanelMessage& m) {
        if (m.type == jtError && Dc3500Link::isConnectionTimeout(GetErrorString(m.text)))
            w.link.reconnectAfter(300);
    });
    ASSERT_TRUE(w.connectTo(peer));
    peer.sendEvent(alarm(17, 2, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ofType(jtevent).size() == 1; }, 5000));

    int ticks = 0;
    // Ticks every 20 ms. A pause of 300 ms leaves room for about 15 ticks, a blocking sleep for
    // hardly any, so 5 tells the two apart with slack.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    peer.sendError(QStringLiteral("Connection Timeout"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.link.reconnectPending(); }, 5000));
    EXPECT_FALSE(w.link.isConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.connects == 2 && w.ofType(jtevent).size() == 2; }, 5000));
    // Slightly below the 300 ms asked for, since Qt's default timers may fire a little early.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_GE(ticks, 5) << "the wait did not hold the event loop";
    EXPECT_EQ(peer.connectionsSeen(), 2);
    EXPECT_EQ(peer.commandNames(), (QStringList{QStringLiteral("getFcpState"), QStringLiteral("getFcpState")}));
    const TRecEventData again = ParseEventData(w.ofType(jtevent).last().text);
    EXPECT_EQ(again.EventNo, 17);
    // The same number and date show that this is the old event sent again, not a new one.
    EXPECT_EQ(again.DateArray, alarm(17, 2, 3).date);
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(u'\n').toStdString();

    // close() cancels a pending reconnect.
    w.link.reconnectAfter(100);
    w.link.close();
    QTest::qWait(250);
    EXPECT_EQ(w.connects, 2);
    EXPECT_FALSE(w.link.reconnectPending());
}

}  // namespace
