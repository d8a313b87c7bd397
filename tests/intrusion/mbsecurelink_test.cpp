#include "mbsecurewalk.h"

#include "app/dbvalues.h"
#include "peers/mbsecuresimprocess.h"

namespace {

using namespace mbsecurewalk;
using mbsecurepanel::State;

const QString kProbeCell = QString::fromLatin1(mbsecuremib::kPanelName);
const QString kProbeSent = QStringLiteral("Sende ") + kProbeCell;
const QColor kGreen(0, 160, 0);

// The link check on an injected clock: the test moves the time, the window's
// own one-second tick (or a direct call) checks it.
class MbSecureLinkTest : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        start = QDateTime::currentDateTime();
        clockNow = start;
        walk().clock = [this] { return clockNow; };
    }

    // Moves the injected clock to `seconds` after the start and checks the link.
    void checkAt(int seconds)
    {
        clockNow = start.addSecs(seconds);
        walk().CheckHeartBeatState();
    }
    int count(const QString& line) const { return int(walk().memoLines().count(line)); }
    bool memoHasLineStarting(const QString& text) const
    {
        for (const QString& line : walk().memoLines())
            if (line.startsWith(text))
                return true;
        return false;
    }

    void expectLinkShown(bool good)
    {
        EXPECT_EQ(walk().linkGood(), good);
        EXPECT_EQ(walk().panelText(4), good ? QStringLiteral("EMA connect OK") : QStringLiteral("EMA connect ERROR"));
        EXPECT_EQ(walk().panelColor(4), good ? kGreen : QColor(Qt::red));
        EXPECT_EQ(FrmMQTTModul->bAllesOK, good) << "the app's ping tells the link";
        EXPECT_EQ(FrmSystemMeldung->isVisible(), !good) << "the notice window";
    }

    // No probe up to 15 s; at 20 s one probe is out and the link still shows good.
    void expectProbeAfter15Seconds()
    {
        checkAt(15);
        EXPECT_EQ(count(kProbeSent), 0) << "no probe before more than 15 s";
        checkAt(20);
        EXPECT_EQ(count(kProbeSent), 1);
        expectLinkShown(true);
    }

    // At 31 s the window's own tick shows the link lost.
    void expectLostAt31Seconds()
    {
        clockNow = start.addSecs(31);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !walk().linkGood(); }, kWaitMs)) << "the link check's own tick";
        expectLinkShown(false);
    }

    const QString pollSent = QStringLiteral("Sende ") + mbsecuremib::pollCell(4, 1);  // group 1
    QDateTime start;
    QDateTime clockNow;
};

TEST_F(MbSecureLinkTest, SilentAgentShowsTheLostLinkWhilePollingGoesOnUntilTheNextAnswer)
{
    run([&] {
        mark(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return memoHasLineStarting(QStringLiteral("von ") + mbsecuremib::pollCell(4, 1)); },
                                    kWaitMs));
        agent.silence();

        expectProbeAfter15Seconds();
        // The probe is outstanding and unanswered: the check tells the lost link all the same.
        checkAt(31);
        expectLinkShown(false);
        EXPECT_EQ(walk().dLastHeartBeat, start);

        // Polling goes on: the next group poll is sent while the link is shown lost.
        const int polls = count(pollSent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(pollSent) > polls; }, kWaitMs));
        EXPECT_FALSE(walk().linkGood());
        EXPECT_EQ(count(kProbeSent), 1) << "no second probe while one is outstanding";

        // The answer to the outstanding probe brings the link back and closes the notice.
        agent.resume();
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().linkGood(); }, kWaitMs));
        expectLinkShown(true);
        EXPECT_EQ(walk().dLastHeartBeat, clockNow);
        checkAt(32);
        expectLinkShown(true);
    });
}

TEST_F(MbSecureLinkTest, ProbeAnsweredWithAnExceptionValueIsNoAnswer)
{
    agent.removeCell(kProbeCell);
    run([&] {
        mark(1);
        checkAt(15);
        EXPECT_EQ(count(kProbeSent), 0);
        checkAt(16);
        EXPECT_EQ(count(kProbeSent), 1) << "a probe after more than 15 s";
        ASSERT_TRUE(QTest::qWaitFor([&] { return memoHasLineStarting(QStringLiteral("von ") + kProbeCell); }, kWaitMs));
        EXPECT_EQ(walk().dLastHeartBeat, start) << "the exception value refreshed the link";
        const QStringList log = FrmEMA_Log->lines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.contains(QStringLiteral("keine Antwort für ") + kProbeCell);
        }));

        expectLostAt31Seconds();
        // The agent answers polls all the same: a group is tested while the link is shown lost.
        ASSERT_TRUE(testGroup(1));
        EXPECT_EQ(row(1).Anzahl, 1);
        EXPECT_FALSE(walk().linkGood()) << "polls do not refresh the link";
        EXPECT_EQ(walk().dLastHeartBeat, start);

        // The panel name answers again: the next probe brings the link back.
        agent.setCell(kProbeCell, QStringLiteral("string"), panel.name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().linkGood(); }, kWaitMs));
        expectLinkShown(true);
        walk().dxBarButton10Click();
    });
}

// mbsecuresim as a child process is the panel; the world starts no agent.
class MbSecureSimWalkTest : public World {
protected:
    MbSecureSimWalkTest() { startAgent = false; }

    bool say(const QString& command)
    {
        const std::optional<QString> answer = sim.command(command);
        EXPECT_TRUE(answer && answer->startsWith(u"ok")) << command.toStdString() << ": "
                                                          << answer.value_or(QStringLiteral("no answer")).toStdString();
        return answer && answer->startsWith(u"ok");
    }

    MbSecureSimProcess sim;
};

TEST_F(MbSecureSimWalkTest, GroupIsWalkTestedThroughTheSimulatorsCommands)
{
    ASSERT_TRUE(sim.start()) << sim.error().toStdString();
    ASSERT_TRUE(walk().SNMPMB->setTarget(sim.address(), sim.community()));
    QString key;
    run([&] {
        mark(7);
        ASSERT_TRUE(say(QStringLiteral("ausloesen 7")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(7).Status == 1; }, kWaitMs)) << sim.output().toStdString();
        EXPECT_EQ(FrmMB_Secure_Class->ReadStatus(7), 1);
        EXPECT_EQ(row(7).Anzahl, 0) << "triggered, not yet tested";
        ASSERT_TRUE(say(QStringLiteral("ruhe 7")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(7).Anzahl == 1; }, kWaitMs));
        EXPECT_EQ(row(7).Ueberprueft, 1);
        EXPECT_EQ(row(7).Status, 0);

        // Stored while the walk test runs.
        key = FrmEMA_DB_Class->stWartungDSN;
        ASSERT_EQ(FrmEMA_DB_Class->GetCount_Meldepunkte(), 1);
        const TRecDetailWartung_DB& event = FrmEMA_DB_Class->RecDetailWartung_DB.constFirst();
        EXPECT_EQ(event.stBereich, QStringLiteral("2"));
        EXPECT_EQ(event.stMelder, QStringLiteral("7"));
        EXPECT_EQ(event.stMelderText, QStringLiteral("Büro Bewegungsmelder"));
        EXPECT_EQ(FrmEMA_DB_Class->record.eventCount(key), 1);

        // Sent and confirmed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(7).MP_Cloud_Geprueft == 1; }, kWaitMs));
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0]["param5"], "2");
        EXPECT_EQ(events[0]["param6"], "7");
        EXPECT_EQ(events[0].value("MId", 0), event.itMITID_Cloud);
        EXPECT_EQ(walk().panelText(0), QStringLiteral(" An die Cloud gesendet 1"));
        EXPECT_EQ(walk().panelText(1), QStringLiteral(" Antworten von der Cloud 1"));
        EXPECT_EQ(walk().panelText(2), QStringLiteral(" Noch zu senden 0"));
        EXPECT_TRUE(walk().linkGood());
        walk().dxBarButton10Click();
    });
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 1);
    EXPECT_EQ(db::readInt(FrmEMA_DB_Class->record.read(key).value("WartungStatus")), 2);
    EXPECT_TRUE(sim.stop()) << sim.output().toStdString();
}

}  // namespace
