#include "mbsecurewalk.h"

#include "app/dbvalues.h"
#include "workflow/maintenancerecord.h"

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
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
        ASSERT_EQ(broker.caFile(), peer.caFile()) << "one test CA for every TLS peer";
        TFmSystemLib& s = *FmSystemLib;
        s.bMQTTJN = true;
        s.strMQTT_Host = QStringLiteral("localhost");
        s.intMQTT_Port = broker.port();
        s.strMQTT_User = broker.user();
        s.strMQTT_Password = broker.password();
        s.strMQTT_ClientID = QStringLiteral("brelinka-walk");
        s.strMQTT_Publish = QStringLiteral("brelinka/techniker4711");
        ASSERT_TRUE(app.connectTo(QStringLiteral("127.0.0.1"), broker.port(), broker.caFile(), broker.user(),
                                  broker.password()));
        ASSERT_TRUE(app.subscribe(s.strMQTT_Publish + QStringLiteral("/app")));
    }

    // The app's messages that are not pings.
    QStringList appMessages() const
    {
        QStringList texts;
        for (const QByteArray& payload : app.payloads())
            if (!payload.startsWith("{\"ping\""))
                texts << QString::fromUtf8(payload);
        return texts;
    }
    bool waitForAppMessage(const QString& text)
    {
        return QTest::qWaitFor([&] { return appMessages().contains(text); }, kWaitMs);
    }

    MosquittoPeer broker;
    MqttAppClient app;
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

}  // namespace
