#include "mbsecurewalk.h"

#include "appbroker.h"

#include "app/dbvalues.h"
#include "workflow/maintenancerecord.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

using namespace mbsecurewalk;
using mbsecurepanel::State;

class MbSecureWalkTest : public World { };

// The app on a real broker: it sees the filter, every trigger and every
// completed test, and its own filter marks the groups it names.
class MbSecureAppTest : public World {
protected:
    void SetUp() override
    {
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto not installed";
        World::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(appLink.start(QStringLiteral("brelinka-walk")), QString());
        ASSERT_EQ(appLink.broker.caFile(), peer.caFile()) << "one test CA for every TLS peer";
    }

    QStringList appMessages() const { return appLink.messages(); }
    bool waitForAppMessage(const QString& text) { return appLink.waitFor(text, kWaitMs); }

    AppOnBroker appLink;
    MqttAppClient& app = appLink.app;
};

TEST_F(MbSecureAppTest, EveryCompletedTestIsStoredSentConfirmedAndPublished)
{
    QString key;
    run([&] {
        // The empty filter goes out once the broker has accepted the link.
        ASSERT_TRUE(waitForAppMessage(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}")));
        mark(1);
        mark(4);  // the tamper group
        EXPECT_EQ(walk().panelText(3), QStringLiteral("2 Melder zur Prüfung markiert"));
        ASSERT_TRUE(waitForAppMessage(
            QStringLiteral(R"({"filter":{"gruppen":[{"gruppe":1,"bereich":1},{"gruppe":4,"bereich":1}]}})")));

        // Triggered, then completed: the app sees both.
        setState(1, State::Triggered);
        ASSERT_TRUE(waitForAppMessage(QStringLiteral(R"({"status":[{"gruppe":1,"bereich":1,"status":1,"checked":0}]})")));
        EXPECT_EQ(row(1).Status, 1);
        setState(1, State::AtRest);
        ASSERT_TRUE(waitForAppMessage(
            QStringLiteral(R"({"status":[{"gruppe":1,"bereich":1,"status":0,"count":1,"checked":0}]})")));
        EXPECT_EQ(row(1).Ueberprueft, 1);
        key = FrmEMA_DB_Class->stWartungDSN;
        // Stored before it was sent, confirmed by the cloud's answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(1).MP_Cloud_Geprueft == 1; }, kWaitMs));
        EXPECT_EQ(walk().panelText(0), QStringLiteral(" An die Cloud gesendet 1"));
        EXPECT_EQ(walk().panelText(1), QStringLiteral(" Antworten von der Cloud 1"));
        EXPECT_EQ(walk().panelText(2), QStringLiteral(" Noch zu senden 0"));
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0]["param5"], "1");  // partition
        EXPECT_EQ(events[0]["param6"], "1");  // group
        EXPECT_EQ(events[0]["param7"], "Ausgeloest");

        // A second test of the same group is a new event under a new id.
        ASSERT_TRUE(testGroup(1));
        EXPECT_EQ(row(1).Anzahl, 2);

        // The tamper group's release cell: one test, whatever its fault cell shows.
        ASSERT_TRUE(testGroup(4));
        EXPECT_EQ(row(4).Anzahl, 1);

        // The app's filter replaces the marks.
        app.publish(FmSystemLib->strMQTT_Publish, R"({"filter":{"gruppen":[{"gruppe":7,"bereich":2}]}})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(7).PuefenJN == 1; }, kWaitMs));
        EXPECT_EQ(row(1).PuefenJN, 0);
        EXPECT_EQ(row(4).PuefenJN, 0);
        ASSERT_EQ(walk().virtFilter.size(), 1);
        ASSERT_TRUE(testGroup(7));

        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 4; }, kWaitMs));
        EXPECT_EQ(FrmEMA_DB_Class->record.eventCount(key), 4) << "stored while the walk test runs";
        walk().dxBarButton10Click();  // "Wartung beenden"
    });

    ASSERT_EQ(events.size(), 4);
    QList<int> ids;
    for (const nlohmann::json& e : events)
        ids << e.value("MId", 0);
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 4) << "every test under an id of its own";
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 4);
    const QSqlRecord w = FrmEMA_DB_Class->record.read(key);
    EXPECT_EQ(db::readInt(w.value("ArtDerAnlage")), 2);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 2);
    EXPECT_EQ(db::readInt(w.value("CloudStatus")), 1) << "complete: every event confirmed";
    EXPECT_FALSE(MaintenanceRecord::sendsStatusMessages(w)) << "the history offers no status message";
    // Ctrl+F6 in the main window leaves its kind.
    FmSQLLib->CheckAnlagenStatus();
    EXPECT_EQ(db::readInt(FrmEMA_DB_Class->record.read(key).value("ArtDerAnlage")), 2);
}

// The "Sende" lines of the polls, without the probes.
QStringList polls(const QStringList& memo)
{
    QStringList cells;
    for (const QString& line : memo)
        if (line.startsWith(QStringLiteral("Sende 1.3.6.1.4.1.48689.1.3.1.")))
            cells << line.mid(6);
    return cells;
}

QString emaLog() { return FrmEMA_Log->lines().join(QLatin1Char('\n')); }

// One group per tick in marking order, each by its type's column; a tamper
// group both its cells, release first; a group the model does not know
// (from the app's filter) is never polled.
TEST_F(MbSecureWalkTest, MarkedGroupsArePolledInTurnByTheirTypesCells)
{
    run([&] {
        mark(1);  // release column
        mark(3);  // type 1: fault column
        mark(4);  // tamper
        walk().WriteMeldePunkt(2, 99);  // not on the panel
        ASSERT_TRUE(QTest::qWaitFor([&] { return polls(walk().memoLines()).size() >= 8; }, kWaitMs));
        const QStringList cells = polls(walk().memoLines()).mid(0, 8);
        EXPECT_EQ(cells, (QStringList{QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.1"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.3"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.4"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.4"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.1"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.3"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.4"),
                                      QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.4")}));
        // The check cache marks the first row of the group in that partition only.
        walk().SchreibeEintrag(2, 2, 1);
        EXPECT_EQ(row(2).MP_Cloud_Geprueft, 0);
        walk().SchreibeEintrag(2, 1, 1);
        EXPECT_EQ(row(2).MP_Cloud_Geprueft, 1);
        // A group at rest from the start shows 0 and never changes state.
        EXPECT_EQ(row(1).Status, 0);
        EXPECT_EQ(FrmMB_Secure_Class->ReadStatus(1), -1);
        EXPECT_TRUE(events.isEmpty());
    });
}

// A tamper group's two cells keep their own states: each completes a test
// of its own, and the row shows a state only while both cells agree.
TEST_F(MbSecureWalkTest, ATamperGroupsCellsEachCompleteATestAndTheRowShowsWhatBothAgreeOn)
{
    run([&] {
        mark(4);
        setState(4, State::Tampered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(4).Status == 1; }, kWaitMs));
        // Only the release cell back to rest: one test, the row keeps its state.
        agent.setCell(mbsecuremib::tamperCells(4).value(0), QStringLiteral("integer"), QStringLiteral("0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(4).Anzahl == 1; }, kWaitMs));
        EXPECT_EQ(row(4).Status, 1);
        setState(4, State::AtRest);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(4).Anzahl == 2; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(4).Status == 0; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 2; }, kWaitMs));
        EXPECT_EQ(FrmEMA_DB_Class->GetCount_Meldepunkte(), 2);
        EXPECT_EQ(FrmEMA_DB_Class->RecDetailWartung_DB.value(0).stSignal_Type, mbsecuremib::typeText(6));
    });
}

// An answer that is no reading gives a log line and leaves the group as it was.
TEST_F(MbSecureWalkTest, AnAnswerThatIsNoReadingIsLoggedAndChangesNothing)
{
    const QString cell = QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.1");
    const struct {
        const char* name;
        std::function<void(SnmpPeer&)> change;
    } cases[] = {
        {"missing cell", [&](SnmpPeer& a) { a.removeCell(cell); }},
        {"text", [&](SnmpPeer& a) { a.setCell(cell, QStringLiteral("string"), QStringLiteral("eins")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent.setCells(mbsecurepanel::cells(panel));
        fillFrom(panel, *FrmMB_Secure_Class, walk().virtMelder);
        FrmEMA_Log->clear();
        run([&] {
            mark(1);
            setState(1, State::Triggered);
            ASSERT_TRUE(QTest::qWaitFor([&] { return row(1).Status == 1; }, kWaitMs));
            c.change(agent);
            const int before = int(polls(walk().memoLines()).size());
            ASSERT_TRUE(QTest::qWaitFor([&] { return polls(walk().memoLines()).size() >= before + 3; }, kWaitMs));
            EXPECT_EQ(row(1).Status, 1);
            EXPECT_EQ(row(1).Anzahl, 0);
            EXPECT_EQ(FrmMB_Secure_Class->ReadStatus(1), 1) << "still triggered";
            EXPECT_TRUE(emaLog().contains(cell)) << emaLog().toStdString();
        });
        EXPECT_TRUE(events.isEmpty());
    }
}

// A completed test that cannot be stored is neither sent nor counted: the
// group stays triggered, and its next reading at rest, once the file takes
// it again, stores and sends it.
TEST_F(MbSecureWalkTest, ATestThatCannotBeStoredIsNotSentAndIsTakenAgainOnceStoringWorks)
{
    expectedDialogs << std::pair{platform::DialogKind::Fehler, QStringLiteral("disk is full")};
    run([&] {
        mark(1);
        QSqlQuery(FmSQLLib->database())
            .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                                 "select raise(abort, 'database or disk is full'); end"));
        setState(1, State::Triggered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(1).Status == 1; }, kWaitMs));
        setState(1, State::AtRest);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return walk().speicherHinweis() == QStringLiteral("Meldungen werden NICHT gespeichert"); }, kWaitMs));
        // Several polls at rest: told once, nothing counted or sent.
        const int before = int(polls(walk().memoLines()).size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return polls(walk().memoLines()).size() >= before + 3; }, kWaitMs));
        EXPECT_EQ(row(1).Anzahl, 0);
        EXPECT_EQ(row(1).Ueberprueft, 0);
        EXPECT_EQ(walk().intGesendet, 0);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_TRUE(emaLog().contains(QStringLiteral("Meldungen werden NICHT gespeichert: Bereich 1 Gruppe 1")));

        QSqlQuery(FmSQLLib->database()).exec(QStringLiteral("Drop trigger voll"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(1).Anzahl == 1; }, kWaitMs));
        EXPECT_TRUE(walk().speicherHinweis().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        EXPECT_EQ(events.size(), 1);
    });
}

// The cloud's answer after the window was closed confirms the stored row and
// touches no window; neither does a late poll answer.
TEST_F(MbSecureWalkTest, ALateAnswerAfterTheCloseConfirmsTheRowOnly)
{
    stallEvents = true;
    QString key;
    run([&] {
        mark(1);
        ASSERT_TRUE(testGroup(1));
        key = FrmEMA_DB_Class->stWartungDSN;
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, kWaitMs));
        // The sender's state shows while the cloud does not answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !walk().cloudHinweis().isEmpty(); }, kWaitMs));
        EXPECT_EQ(walk().cloudHinweis(), QStringLiteral("Cloud nicht erreichbar – 1 Meldungen unbestätigt"));
    });  // closed without "Wartung beenden"
    EXPECT_FALSE(walk().bWartungStart);
    stallEvents = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrmEMA_DB_Class->record.unconfirmedCount(key) == 0; }, kWaitMs));
    EXPECT_EQ(walk().intAntwort, 0);
    EXPECT_EQ(row(1).MP_Cloud_Geprueft, 0);
    EXPECT_EQ(db::readInt(FrmEMA_DB_Class->record.read(key).value("WartungStatus")), 0) << "left for the history";
}

// "Wartung beenden" without a completed test says so and leaves no row.
TEST_F(MbSecureWalkTest, EndingWithoutEventsStoresNothing)
{
    expectedDialogs << std::pair{platform::DialogKind::Fehler,
                                 QStringLiteral("Keine Daten zum speichern vorhanden (EMA_DB_CLASS).")};
    run([&] {
        mark(1);
        walk().dxBarButton10Click();
        EXPECT_FALSE(walk().isVisible());
    });
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 0);
}

// The developer keys show the memo and the logs menu; none of them makes up
// events for the record or the cloud.
TEST_F(MbSecureWalkTest, DeveloperKeysStoreAndSendNothing)
{
    run([&] {
        EXPECT_FALSE(walk().cxMemo1->isVisible());
        QTest::keyClick(&walk(), Qt::Key_F9);
        EXPECT_TRUE(walk().cxMemo1->isVisible());
        QTest::keyClick(&walk(), Qt::Key_F3);
        EXPECT_TRUE(QTest::qWaitFor([] { return walk().dxBarSubItem1->isVisible(); }, 2000));
        // The app simulator over the same point table.
        QTest::keyClick(&walk(), Qt::Key_F5);
        EXPECT_EQ(simulatorRows, int(panel.groups.size()));
        EXPECT_EQ(&walk().virtMelder, &FrmMQTTSend->virtMelder);
        for (Qt::Key key : {Qt::Key_F4, Qt::Key_F6, Qt::Key_F7})
            QTest::keyClick(&walk(), key);
        QTest::qWait(300);
        EXPECT_EQ(FrmEMA_DB_Class->GetCount_Meldepunkte(), 0);
        QTest::keyClick(&walk(), Qt::Key_Escape);
        EXPECT_TRUE(walk().isVisible()) << "Escape does not leave the walk test";
    });
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail")), 0);
    EXPECT_TRUE(events.isEmpty());
}

// The warning when the eleventh group is marked, the orange count from the sixteenth.
class ManyGroupsTest : public World {
protected:
    ManyGroupsTest()
    {
        for (int g = 20; g < 34; ++g)
            panel.groups << mbsecurepanel::Group{g, QStringLiteral("Melder %1").arg(g), 4, 2};
    }
};

TEST_F(ManyGroupsTest, TheEleventhMarkWarnsOnceAndTheSixteenthTurnsTheCountOrange)
{
    expectedDialogs << std::pair{platform::DialogKind::Warnung,
                                 QStringLiteral("Je mehr Melderpunkte sie markieren um so länger dauern die Antworten!")};
    run([&] {
        EXPECT_EQ(walk().panelText(3), QStringLiteral(" Keine Melder zur Prüfung markiert"));
        EXPECT_FALSE(walk().dxBarButton6->isVisible());
        QList<int> groups;
        for (const mbsecurepanel::Group& g : panel.groups)
            groups << g.index;
        for (int i = 0; i < 16; ++i) {
            mark(groups[i]);
            const bool orange = i + 1 >= 16;
            EXPECT_EQ(walk().panelText(3), QStringLiteral("%1 Melder zur Prüfung markiert").arg(i + 1));
            EXPECT_EQ(walk().panelColor(3) == QColor(255, 140, 0), orange) << i + 1;
        }
        EXPECT_TRUE(walk().dxBarButton6->isVisible());
        // Marked rows only, then an area, then all again.
        walk().dxBarButton6Click();
        EXPECT_EQ(walk().shownRows().size(), 16);
        walk().dxBarCombo1->setCurrentText(QStringLiteral("Erdgeschoss"));
        for (int r : walk().shownRows())
            EXPECT_EQ(walk().virtMelder.at(r).Bereich, 1);
        walk().dxBarCombo1->setCurrentIndex(0);
        EXPECT_EQ(walk().shownRows().size(), walk().virtMelder.count());
        // Unmarked again, one by one.
        for (int i = 15; i >= 0; --i)
            mark(groups[i]);
        EXPECT_EQ(walk().panelText(3), QStringLiteral("Keine Melder zur Prüfung markiert"));
        EXPECT_FALSE(walk().dxBarButton6->isVisible());
    });
}

}  // namespace
