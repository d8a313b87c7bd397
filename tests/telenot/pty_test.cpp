/*
 * Runs the Telenot link over a pseudo terminal instead of handing it bytes directly. The fixture
 * writes the port choice to the ini file, lets the link read it back and open the port, and then a
 * peer sends frames: a simulated panel inside the test, or a separate simulator process driven
 * through its standard input. State changes and log lines collect in the world object, while
 * acknowledgements travel back over the port. Waiting goes through Qt's event loop, so the link
 * can work in the same thread meanwhile.
 */
#include "telenotworld.h"

#include "firepanels/serialsetup.h"
#include "peers/ft12primary.h"
#include "peers/panelsim.h"
#include "platform/serialport.h"
#include "support/tempbase.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using Change = TelenotWorld::Change;

namespace {

constexpr int kWaitMs = 5000;

// The link on a real port: the pty of a simulated panel, chosen through "comport.ini".
class TelenotPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrmSerialSetupClass = &setup;
        // The world's constructor put a recorder here. It has to go so that acknowledgements leave
        // through the port and reach panel.received().
        world.link.senden = nullptr;
        world.link.nrComComplex->reopenIntervalMs = 100;
    }
    void TearDown() override { FrmSerialSetupClass = nullptr; }

    void waehle(const QString& port)
    {
        // The name is cleared after writing, so SetzeComPara can only get it back from the file.
        // An ASSERT in here ends this helper alone, not the calling test.
        setup.strCom_ComName = port;
        setup.intCom_Baudrate = 19200;
        setup.intCom_DatenBits = 8;
        setup.strCom_Parity = QStringLiteral("n");
        setup.strCom_StopBit = QStringLiteral("2");
        ASSERT_TRUE(setup.WriteIniDatei());
        setup.strCom_ComName.clear();
        world.link.SetzeComPara();
        ASSERT_TRUE(world.link.OeffnePort()) << world.linkLog.join(u'\n').toStdString();
    }

    bool imLog(const QString& text)
    {
        return QTest::qWaitFor([&] { return world.linkLog.join(u'\n').contains(text); }, kWaitMs);
    }

    // Declared first, so it is built before the setup and the world and destroyed after them.
    TempBase base;
    TFrmSerialSetupClass setup;
    TelenotWorld world;
};

}  // namespace

TEST_F(TelenotPty, ThePrimaryRepeatsAFrameThatWasNotAcknowledged)
{
    PanelSimulator panel;
    waehle(panel.linkPath());
    EXPECT_EQ(world.link.stComSetting, panel.linkPath() + QStringLiteral(", 19200, 8, n, 2"));
    EXPECT_EQ(panel.lineSettings().baudRate, 19200);
    EXPECT_EQ(panel.lineSettings().stopBits, 2);

    // Noise on the line spoils the first sending: its checksum is wrong.
    int sendungen = 0;
    Ft12Primary primary(
        [&](const QByteArray& bytes) {
            QByteArray b = bytes;
            // The post-increment makes this true on the first call alone. The flipped bit sits in
            // the second last byte, the checksum in front of the end byte; the repeat goes out
            // unchanged.
            if (sendungen++ == 0)
                b[b.size() - 2] = static_cast<char>(b[b.size() - 2] ^ 0x01);
            panel.send(b);
        },
        [&] { return panel.received(); }, 300, 3);
    // The result is the number of the sending that was acknowledged, here the second; 0 means
    // given up.
    EXPECT_EQ(primary.sende(telenotframes::echterZustand()), 2);
    EXPECT_EQ(primary.gesendeteRahmen(), 2);
    EXPECT_EQ(primary.quittungen(), 1);
    EXPECT_EQ(panel.received(), telenotframes::quittung());
    EXPECT_EQ(world.changes, (QList<Change>{{QStringLiteral("0080"), 0},
                                            {QStringLiteral("0081"), 1},
                                            {QStringLiteral("00B2"), 1},
                                            {QStringLiteral("0101"), 1}}));
    EXPECT_TRUE(world.linkLog.join(u'\n').contains(QStringLiteral("Prüfsumme falsch")));

    // A frame that is never acknowledged is given up after its repeats.
    Ft12Primary direkt(panel, 200, 3);
    QByteArray kaputt = telenotframes::leerlauf();
    kaputt[2] = 0x03;
    EXPECT_EQ(direkt.sende(kaputt), 0);
    EXPECT_EQ(direkt.gesendeteRahmen(), 3);
    EXPECT_EQ(direkt.sende(telenotframes::leerlauf()), 1);
    // received() keeps collecting over both primaries: one acknowledgement for the repeated state,
    // one for the idle frame, none for the three broken ones.
    EXPECT_EQ(panel.received(), telenotframes::quittung().repeated(2));
}

TEST_F(TelenotPty, APulledPortIsLoggedAndHeardAgainOnceReplugged)
{
    PanelSimulator panel;
    waehle(panel.linkPath());
    QList<bool> verbindung;
    world.link.onVerbindung = [&](bool verbunden) { verbindung << verbunden; };
    Ft12Primary primary(panel, 500, 3);
    ASSERT_EQ(primary.sende(telenotframes::echterZustand()), 1);

    panel.send(telenotframes::echterZustand().left(30));  // cut off by the pull
    panel.unplug();
    ASSERT_TRUE(imLog(QStringLiteral("Verbindung zur Zentrale verloren: "))) << world.linkLog.join(u'\n').toStdString();
    panel.replug();
    ASSERT_TRUE(imLog(QStringLiteral("Verbindung zur Zentrale wieder hergestellt: ")))
        << world.linkLog.join(u'\n').toStdString();
    EXPECT_EQ(verbindung, (QList<bool>{false, true}));

    // Acknowledged at the first sending, so the 30 bytes left from before the pull must not be
    // joined to this frame.
    EXPECT_EQ(primary.sende(telenotframes::zustand({})), 1);
    // The first four changes belong to the first state. 0080 was already reported as 0 and is not
    // reported again.
    EXPECT_EQ(world.changes.mid(4), (QList<Change>{{QStringLiteral("0081"), 0},
                                                   {QStringLiteral("00B2"), 0},
                                                   {QStringLiteral("0101"), 0},
                                                   {QStringLiteral("0417"), 0}}));
}

TEST_F(TelenotPty, TheLinkHearsTheCommandsOfTelenotsim)
{
    QProcess sim;
    QByteArray ausgabe;
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [&] { ausgabe += sim.readAllStandardOutput(); });
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(BRELINKA_TELENOTSIM), {});
    ASSERT_TRUE(sim.waitForStarted(5000));
    const auto zeile = [&](const char* anfang) -> QString {
        QString gefunden;
        QTest::qWaitFor(
            [&] {
                for (const QByteArray& l : ausgabe.split('\n'))
                    if (l.startsWith(anfang))
                        gefunden = QString::fromLocal8Bit(l).trimmed();
                return !gefunden.isEmpty();
            },
            kWaitMs);
        return gefunden;
    };
    // The prefix "Schnittstelle: " is 15 characters long; the rest is the port path.
    const QString port = zeile("Schnittstelle: ").mid(15);
    ASSERT_FALSE(port.isEmpty()) << ausgabe.toStdString();
    waehle(port);

    const auto befehl = [&](const char* text) {
        // Old output is dropped first, or the "ok" of the previous command would answer this one.
        // An error reply is looked for once the wait for "ok" has run out.
        ausgabe.clear();
        sim.write(QByteArray(text) + '\n');
        return zeile("ok").isEmpty() ? zeile("Fehler") : zeile("ok");
    };
    EXPECT_EQ(befehl("ausloesen 0101"), QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.changes.contains(Change{QStringLiteral("0101"), 1}); }, kWaitMs));
    EXPECT_EQ(befehl("ruhe 0101"), QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.changes.endsWith(Change{QStringLiteral("0101"), 0}); }, kWaitMs));
    EXPECT_TRUE(befehl("ausloesen 0418").startsWith(QStringLiteral("Fehler: ")));
    EXPECT_EQ(befehl("stumm"), QStringLiteral("ok: Zentrale stumm"));
    EXPECT_EQ(befehl("ausloesen 0081"), QStringLiteral("ok: gemerkt, die Zentrale ist stumm"));
    // That nothing arrives cannot be awaited by a condition, so a fixed time passes first.
    QTest::qWait(300);
    EXPECT_FALSE(world.changes.contains(Change{QStringLiteral("0081"), 1}));
    EXPECT_EQ(befehl("ende"), QStringLiteral("ok"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.state() == QProcess::NotRunning; }, kWaitMs)) << ausgabe.toStdString();
    EXPECT_EQ(sim.exitCode(), 0);
    world.link.SchliessePort();
}
