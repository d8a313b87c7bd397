#include "platform/errors.h"
#include "platform/serialport.h"

#include "peers/panelsim.h"
#include "support/scripteddialogs.h"

#include <QSerialPortInfo>
#include <QSet>
#include <QTest>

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

} // namespace
