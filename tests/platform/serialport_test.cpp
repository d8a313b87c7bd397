#include "platform/errors.h"
#include "platform/serialport.h"

#include "peers/panelsim.h"
#include "support/scripteddialogs.h"

#include <QSerialPortInfo>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using platform::DialogKind;

constexpr int kWaitMs = 3000;

class SerialPortPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        port.portName = sim.slavePath();
        port.onReceive = [this](const QByteArray& block) { received += block; };
    }

    PanelSimulator sim;
    SerialPort port;
    QByteArray received;
};

TEST_F(SerialPortPty, ReceivesBlocksInOrderAndWrites)
{
    port.open();
    ASSERT_TRUE(port.isOpen());

    sim.send("AB\r\nC");
    sim.send("D\r\n\x80\xff\r", 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= 10; }, kWaitMs));
    EXPECT_EQ(received, QByteArray("AB\r\nCD\r\n\x80\xff\r"));

    EXPECT_EQ(port.write("\x1b[D"), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.received() == "\x1b[D"; }, kWaitMs)) << sim.received().toHex().data();

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write("x"), -1);
}

// A pty shows the baud rate and the stop bits; data bits and parity need a
// real port (the pty driver always reports 8N).
TEST_F(SerialPortPty, OpenAppliesTheLineSettings)
{
    struct Case {
        int baud;
        QSerialPort::StopBits stopBits;
        int expectedStopBits;
    };
    const Case cases[] = {
        {57600, QSerialPort::TwoStop, 2},
        {19200, QSerialPort::OneStop, 1},
        {4800, QSerialPort::TwoStop, 2},
        {9600, QSerialPort::OneStop, 1},
    };
    port.parity = QSerialPort::EvenParity;
    port.dataBits = QSerialPort::Data7;
    for (const Case& c : cases) {
        port.baudRate = c.baud;
        port.stopBits = c.stopBits;
        port.open();  // an open port is reopened with the new settings
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(sim.lineSettings().baudRate, c.baud);
        EXPECT_EQ(sim.lineSettings().stopBits, c.expectedStopBits) << c.baud;
    }
}

// termios has no 1.5 stop bits: the port opens with two and says so once per
// open; the requested setting is kept.
TEST_F(SerialPortPty, OneAndAHalfStopBitsOpenWithTwoAndAreLogged)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
    port.stopBits = QSerialPort::OneAndHalfStop;
    port.open();
    qInstallMessageHandler(previous);

    ASSERT_TRUE(port.isOpen());
#ifndef Q_OS_WIN
    EXPECT_EQ(sim.lineSettings().stopBits, 2);
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.first(),
              QStringLiteral("Schnittstelle %1: 1,5 Stoppbits werden hier nicht unterstützt, "
                             "sie wird mit 2 Stoppbits geöffnet")
                  .arg(sim.slavePath()));
#endif
    EXPECT_EQ(port.stopBits, QSerialPort::OneAndHalfStop);
}

// A receiver that waits (a dialog, a blocking request) turns the event loop;
// the bytes that come in meanwhile must reach it after it has returned, also
// when it closes the port before returning.
TEST_F(SerialPortPty, BlockArrivingWhileTheReceiverWaitsComesAfterIt)
{
    for (const bool closeInside : {false, true}) {
        SCOPED_TRACE(closeInside ? "closed inside the receiver" : "left open");
        QStringList events;
        port.onReceive = [&](const QByteArray& block) {
            events << QStringLiteral("begin ") + QString::fromLatin1(block);
            if (block.startsWith("first")) {
                sim.send("second\r");
                QTest::qWait(150);
                events << QStringLiteral("waited");
                if (closeInside)
                    port.close();
            }
            events << QStringLiteral("end");
        };
        port.open();
        sim.send("first\r");
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= 5; }, kWaitMs));
        EXPECT_EQ(events.join(u'|').toStdString(), "begin first\r|waited|end|begin second\r|end");
        port.close();
    }
}

TEST_F(SerialPortPty, ReceiverErrorIsShownAndTheNextBlockArrives)
{
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("Satz kaputt"));
    port.onReceive = [&](const QByteArray& block) {
        if (block.contains("bad"))
            throw platform::Error(QStringLiteral("Satz kaputt"));
        received += block;
    };
    port.open();
    sim.send("bad\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.allAnswered(); }, kWaitMs));
    sim.send("good\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == "good\r"; }, kWaitMs)) << received.data();
}

// A port on the simulator's stable link; blocks and link events go into one
// log in delivery order (consecutive blocks merged: a pty may split them).
class SerialPortLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        port.portName = sim.linkPath();
        port.reopenIntervalMs = 60000;  // attempts by reopenTick() unless a test shortens it
        port.onReceive = [this](const QByteArray& block) { log(QStringLiteral("data "), QString::fromLatin1(block)); };
        port.onLinkLost = [this](const QString& reason) {
            log(QStringLiteral("lost"));
            lostReason = reason;
        };
        port.onLinkRestored = [this] { log(QStringLiteral("restored")); };
    }

    void log(const QString& event, const QString& bytes = QString())
    {
        if (!bytes.isEmpty() && !events.isEmpty() && events.last().startsWith(event))
            events.last() += bytes;
        else
            events << event + bytes;
    }
    bool waitFor(const QString& event, int ms = kWaitMs)
    {
        return QTest::qWaitFor([&] { return events.contains(event); }, ms);
    }
    std::string joined() const { return events.join(u'|').toStdString(); }

    PanelSimulator sim;
    SerialPort port;
    QStringList events;
    QString lostReason;
};

// Reported at once and once per loss, after the bytes sent before; reopened
// with the settings of the last open() (not the fields changed since), by
// hand and by the timer; a failed attempt is silent (a dialog fails the test).
TEST_F(SerialPortLink, UnplugIsReportedOnceAndReplugRestoresTheLink)
{
    for (const bool byTimer : {false, true}) {
        SCOPED_TRACE(byTimer ? "reopened by the timer" : "reopened by reopenTick()");
        events.clear();
        port.reopenIntervalMs = byTimer ? 20 : 60000;
        port.baudRate = 19200;
        port.stopBits = QSerialPort::TwoStop;
        port.open();
        port.baudRate = 4800;
        port.stopBits = QSerialPort::OneStop;

        sim.send("vorher\r\n");
        sim.unplug();
        ASSERT_TRUE(waitFor(QStringLiteral("lost"), 1000)) << joined();
        QTest::qWait(100);  // the dead port keeps signalling; the timer attempts fail meanwhile
        EXPECT_EQ(joined(), "data vorher\r\n|lost");
        EXPECT_TRUE(port.isLinkLost());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.write("x"), -1);

        port.reopenTick();
        EXPECT_TRUE(port.isLinkLost());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(joined(), "data vorher\r\n|lost");

        sim.replug();
        if (byTimer)
            EXPECT_TRUE(waitFor(QStringLiteral("restored")));
        else
            port.reopenTick();
        EXPECT_EQ(joined(), "data vorher\r\n|lost|restored");
        EXPECT_FALSE(port.isLinkLost());
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(sim.lineSettings().baudRate, 19200);
        EXPECT_EQ(sim.lineSettings().stopBits, 2);

        sim.send("nachher\r");
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.last() == QStringLiteral("data nachher\r"); }, kWaitMs))
            << joined();
        EXPECT_EQ(port.write("quittung"), 8);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim.received().endsWith("quittung"); }, kWaitMs));
        port.close();
    }
}

// QSerialPort reads 0 bytes from the hung-up pty and takes its error from the
// errno left over: EAGAIN makes it a ResourceError, anything else a ReadError
// that repeats at every turn of the event loop. Either way: one loss.
TEST_F(SerialPortLink, HangUpIsSeenWhateverErrorThePortReports)
{
    for (const int leftOver : {EAGAIN, ENOTTY, ENOENT}) {
        SCOPED_TRACE(std::strerror(leftOver));
        events.clear();
        port.open();
        sim.unplug();
        port.write("x");  // a write error too, in the same turn of the event loop
        errno = leftOver;
        ASSERT_TRUE(waitFor(QStringLiteral("lost"), 1000)) << joined();
        QTest::qWait(50);
        EXPECT_EQ(joined(), "lost");
        EXPECT_EQ(lostReason.toStdString(),
                  "Die Schnittstelle " + sim.linkPath().toStdString()
                      + " ist nicht mehr erreichbar: das Gerät wurde getrennt");
        port.close();
        sim.replug();
    }
}

// A loss while a receiver waits comes after that receiver and after the
// bytes that arrived meanwhile, not inside it.
TEST_F(SerialPortLink, LossDuringAReceiverComesAfterItsBytes)
{
    port.onReceive = [&](const QByteArray& block) {
        log(QStringLiteral("begin "), QString::fromLatin1(block));
        if (block.startsWith("first")) {
            sim.send("second\r");
            sim.unplug();
            QTest::qWait(150);
        }
        events << QStringLiteral("end");
    };
    port.open();
    sim.send("first\r");
    EXPECT_TRUE(waitFor(QStringLiteral("lost"))) << joined();
    EXPECT_EQ(joined(), "begin first\r|end|begin second\r|end|lost");
}

// close() and open() by the program end the lost state and the attempts; so
// does an open() that fails.
TEST_F(SerialPortLink, CloseOrOpenEndsTheLostState)
{
    enum class Action { Close, Open, FailingOpen };
    for (const Action action : {Action::Close, Action::Open, Action::FailingOpen}) {
        SCOPED_TRACE(int(action));
        events.clear();
        port.reopenIntervalMs = 20;
        port.open();
        sim.unplug();
        ASSERT_TRUE(waitFor(QStringLiteral("lost")));

        switch (action) {
        case Action::Close:
            sim.replug();
            port.close();
            port.reopenTick();
            break;
        case Action::Open:
            sim.replug();
            port.open();
            break;
        case Action::FailingOpen:
            EXPECT_THROW(port.open(), platform::Error);
            sim.replug();
            port.reopenTick();
            break;
        }
        EXPECT_FALSE(port.isLinkLost());
        QTest::qWait(150);
        EXPECT_EQ(joined(), "lost");
        EXPECT_EQ(port.isOpen(), action == Action::Open);
        EXPECT_FALSE(port.isLinkLost());
        port.close();
    }
}

// Only a port the program opened and did not close can be lost.
TEST_F(SerialPortLink, ClosedPortIsNotWatched)
{
    port.open();
    port.close();
    sim.unplug();
    QTest::qWait(100);
    port.reopenTick();
    sim.replug();
    port.reopenTick();
    EXPECT_TRUE(events.isEmpty()) << joined();
    EXPECT_FALSE(port.isLinkLost());
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, OpenFailureNamesThePort)
{
    struct Case {
        QString name;
        QString messageStart;
    };
    const Case cases[] = {
        {QStringLiteral("/dev/brelinka-no-such-port"),
         QStringLiteral("Die Schnittstelle /dev/brelinka-no-such-port kann nicht geöffnet werden: ")},
        {QString(), QStringLiteral("Die Schnittstelle kann nicht geöffnet werden: ")},
    };
    for (const Case& c : cases) {
        SerialPort port;
        port.portName = c.name;
        try {
            port.open();
            ADD_FAILURE() << "opened " << c.name.toStdString();
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().startsWith(c.messageStart)) << e.message().toStdString();
            EXPECT_GT(e.message().size(), c.messageStart.size()) << "no reason given";
        }
        EXPECT_FALSE(port.isOpen());
    }
}

TEST(SerialPort, NameForNumber)
{
    EXPECT_EQ(SerialPort::nameForNumber(0), QStringLiteral("COM0"));
    EXPECT_EQ(SerialPort::nameForNumber(999), QStringLiteral("COM999"));
#ifndef Q_OS_WIN
    QSet<QString> available, named;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        available.insert(info.portName());
    for (int n = 1; n <= available.size(); ++n)
        named.insert(SerialPort::nameForNumber(n));
    EXPECT_EQ(named, available);
#else
    EXPECT_EQ(SerialPort::nameForNumber(3), QStringLiteral("COM3"));
#endif
}

TEST(SerialPort, NumbersPresenceAndTheLettersOfTheStoredSettings)
{
    EXPECT_EQ(SerialPort::numberForName(QStringLiteral("COM7")), 7);
    EXPECT_EQ(SerialPort::numberForName(QStringLiteral("com12")), 12);
    EXPECT_EQ(SerialPort::numberForName(QString()), -1);
    EXPECT_EQ(SerialPort::numberForName(QStringLiteral("/dev/pts/nowhere")), 0);
    EXPECT_FALSE(SerialPort::isPresent(QString()));
    EXPECT_FALSE(SerialPort::isPresent(QStringLiteral("/dev/brelinka-no-such-port")));
    PanelSimulator panel;
    EXPECT_TRUE(SerialPort::isPresent(panel.slavePath()));

    const std::pair<QSerialPort::Parity, const char*> parities[] = {
        {QSerialPort::NoParity, "n"},   {QSerialPort::OddParity, "o"},   {QSerialPort::EvenParity, "e"},
        {QSerialPort::MarkParity, "m"}, {QSerialPort::SpaceParity, "s"},
    };
    for (const auto& [parity, letter] : parities) {
        EXPECT_EQ(SerialPort::parityLetter(parity), QLatin1String(letter));
        EXPECT_EQ(SerialPort::parityForLetter(QString::fromLatin1(letter)), parity);
    }
    const std::pair<QSerialPort::StopBits, const char*> stopBits[] = {
        {QSerialPort::OneStop, "1"}, {QSerialPort::OneAndHalfStop, "1,5"}, {QSerialPort::TwoStop, "2"}};
    for (const auto& [bits, text] : stopBits) {
        EXPECT_EQ(SerialPort::stopBitsText(bits), QLatin1String(text));
        EXPECT_EQ(SerialPort::stopBitsForText(QString::fromLatin1(text)), bits);
    }
    // Only the stored texts: anything else leaves the caller's value.
    for (const char* other : {"", "N", " n", "x", "1.5", "3", "0"}) {
        EXPECT_EQ(SerialPort::parityForLetter(QString::fromLatin1(other)), std::nullopt) << other;
        EXPECT_EQ(SerialPort::stopBitsForText(QString::fromLatin1(other)), std::nullopt) << other;
    }
    EXPECT_EQ(SerialPort::dataBitsFor(5), QSerialPort::Data5);
    EXPECT_EQ(SerialPort::dataBitsFor(8), QSerialPort::Data8);
    EXPECT_EQ(SerialPort::dataBitsFor(4), std::nullopt);
    EXPECT_EQ(SerialPort::dataBitsFor(9), std::nullopt);
}

}  // namespace
