/*
 * Runs the CLSS maintenance window end to end: a scripted gateway sends WebSocket texts, the
 * window rates and stores them, and the tests compare memo, database rows, cloud requests and
 * pushes. SetUp starts the modules and loads the system's configuration, so window and database
 * exist before a test touches them. Gateway scripts are queued before run(), because the window
 * connects while that call shows it. Checks on the live connection sit in the callback given to
 * run(), checks on what was kept come after it. Waits use QTest::qWaitFor, which keeps the event
 * loop running.
 */
#include "netpanels/clsswartung.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "firepanels/reportstep.h"
#include "netpanels/clssread.h"
#include "netpanels/clsssetting.h"
#include "peers/clssgatewaypeer.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/clssfixture.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/modulecloud.h"
#include "workflow/emalog.h"

#include <QAction>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace {

using platform::DialogKind;
using Response = HttpsPeer::Response;
using Step = ClssGatewayPeer::Step;
using clssfixture::ereignis;
using clssfixture::kGateway;

const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// The window's clock is pinned to this time, so the log line expected by the first test can carry
// a fixed date and time: 01.04.2026,08:00:00.
const QDateTime kJetzt(QDate(2026, 4, 1), QTime(8, 0, 0));
constexpr int kWaitMs = 10000;

// One WartDetail row as storedRows() reads it. The defaulted comparison covers all five fields, so
// comparing two lists checks content and order at once.
struct Row {
    QString ereignis;
    QString gruppe;
    QString melder;
    QString text;
    int claud = 0;
    friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failed comparison would print the rows as bytes.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.ereignis.toStdString() << ", " << r.gruppe.toStdString() << ", " << r.melder.toStdString() << ", "
        << r.text.toStdString() << ", " << r.claud << "}";
}

// The program's modules over a fresh folder, the configuration of one CLSS
// system in the model, the cloud on a local HTTPS peer that is also the
// proxy, and the gateway's stream behind that proxy.
class ClssWartungTest : public ::testing::Test, protected ModuleCloud {
protected:
    ClssWartungTest() : ModuleCloud({kHost, kGateway}) {}

    void SetUp() override
    {
        ASSERT_TRUE(gateway.isListening());
        ASSERT_TRUE(startModules());
        cloud.relayWebSockets(kGateway, gateway.port());
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), kGateway);
        signIn(kHost, QStringLiteral("V-700"), QStringLiteral("R-1"));
        QString error;
        ASSERT_TRUE(FrmCLSS_ReadAusAnlage->ParseJsonConfigBaum(clssfixture::kAnlage, &error))
            << error.toStdString();
        // A fixed clock and short pauses: retries wait 100 ms, then 200, then at most 400, so a
        // test sees the whole growth within about a second.
        window().clock = [] { return kJetzt; };
        window().ersteWartezeitMs = 100;
        window().laengsteWartezeitMs = 400;
    }

    void TearDown() override
    {
        stopModules();
        ClssLib::CLSSAnlage.clear();
    }

    static TFrmCLSS_Wartung& window() { return *FrmCLSS_Wartung; }

    // Starts the maintenance as the read window does and runs `whileShown`
    // in its window.
    void run(const std::function<void()>& whileShown)
    {
        // The script has to be in place before NeueWartung(), which shows the window modally and
        // returns when it has closed. A failed ASSERT inside whileShown leaves only that callback,
        // so the checks after run() are still carried out.
        ModalScript modal([&](QDialog& dialog) { return runShown(dialog, window(), whileShown); });
        window().NeueWartung(QStringLiteral("V-700"), QStringLiteral("R-1"), QStringLiteral("Rathaus"),
                             QStringLiteral("Honeywell"), QStringLiteral("CLSS"), 7, 0, -1);
    }

    bool waitForSubscriptions(int n)
    {
        // Counts the texts the gateway has received since the test began, over all connections: 2
        // means one subscription before a drop and one after it.
        return QTest::qWaitFor([&] { return gateway.received().size() >= n; }, kWaitMs);
    }
    bool waitForConfirmed(int n)
    {
        return QTest::qWaitFor(
            [&] {
                // A confirmed row holds ClaudStatus 1, so the sum is the number of confirmed rows.
                // The sender must be idle too, or the window could close with a request still
                // under way.
                int confirmed = 0;
                for (const QSqlRecord& r : window().detailRows())
                    confirmed += db::readInt(r.value(QStringLiteral("ClaudStatus")));
                return confirmed >= n && FmCloudAPI->melderSender->isIdle();
            },
            kWaitMs);
    }
    bool memoHas(const QString& text, int times = 1) const
    {
        int n = 0;
        for (const QString& line : window().memoLines())
            n += line.contains(text) ? 1 : 0;
        return n >= times;
    }

    QList<Row> storedRows() const
    {
        // Reads the database instead of the window's list, limited to the current maintenance and
        // in the order of SatzID. It works after the window has closed, because sSatzDSN keeps its
        // value. EXPECT is used since an ASSERT cannot stand in a function that returns a value.
        QList<Row> rows;
        QSqlQuery q(FmSQLLib->database());
        q.prepare(QStringLiteral("Select Ereignis, Gruppe, Melder, MelderText, ClaudStatus from WartDetail "
                                 "where WartungDSN = :DSN order by SatzID"));
        q.bindValue(QStringLiteral(":DSN"), window().sSatzDSN);
        EXPECT_TRUE(q.exec());
        while (q.next())
            rows << Row{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                        q.value(4).toInt()};
        return rows;
    }

    ClssGatewayPeer gateway{{kGateway}};
};

TEST_F(ClssWartungTest, TheSubscribedStreamsEventsAreStoredSentPushedAndConfirmedOtherTextsOnlyLogged)
{
    // Of the eight events four become rows: e-1, e-2, e-7 and e-8. The others fall out because of
    // the code (113, x), the text (control output) or a group that is no number (2O7 is written
    // with the letter O).
    gateway.enqueueScript({
        Step::sendText(QStringLiteral("ping")),
        Step::ping(),
        Step::sendText(ereignis("16", "207", "1", "e-1")),
        Step::sendText(QStringLiteral("Shipping")),
        Step::sendText(ereignis("22", "207", "2", "e-2", QStringLiteral("Shipping dock"))),
        Step::sendText(ereignis("113", "207", "1", "e-3")),
        Step::sendText(ereignis("16", "9", "4", "e-4", QStringLiteral(" control output 4 "))),
        Step::sendText(ereignis("16", "2O7", "1", "e-5")),
        Step::sendText(ereignis("x", "207", "1", "e-6")),
        Step::sendText(ereignis("162", "300", "05", "e-7")),
        Step::sendText(ereignis("0", "207", "1", "e-8")),
        Step::sendText(QStringLiteral("[\"ping\"]")),
        Step::sendText(QStringLiteral("{\"broken")),
        Step::sendText(QStringLiteral("hallo")),
    });
    run([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().detailRows().size() == 4; }, kWaitMs));
        ASSERT_TRUE(waitForConfirmed(4));
        // The two unreadable texts follow the last event, so they can still be on their way when
        // the four rows are confirmed and need a wait of their own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return memoHas(QStringLiteral("nicht ausgewertet"), 2); }, kWaitMs));
        EXPECT_TRUE(window().cloudHinweis().isEmpty());
        EXPECT_EQ(window().panelText(0), QStringLiteral("Melder ausgelöst : 4"));
        EXPECT_EQ(FmSystemLib->itArtDerWartung, 4);
    });
    EXPECT_EQ(gateway.received().value(0), QStringLiteral(R"({"action":"subscribe","channel":"guid-rathaus"})"));
    EXPECT_EQ(gateway.paths(), QStringList{QStringLiteral("/wsevent")});
    EXPECT_FALSE(gateway.pongs().isEmpty());
    // "Shipping" outside an object is a keep-alive, inside one it is data.
    EXPECT_TRUE(memoHas(QStringLiteral("--> ping (Lebenzeichen) empfangen"), 3));
    EXPECT_TRUE(memoHas(QStringLiteral("falsches Ereignis 113")));
    EXPECT_TRUE(memoHas(QStringLiteral("stBody_EventCode fehlerhaft x")));
    EXPECT_TRUE(memoHas(QStringLiteral("Selebsttestener Melder 207, 1, 0")));

    // Rows stand in order of arrival. The detector "05" of e-7 is stored as 5, and with no known
    // text for 300/5 the row says "unbekannt".
    const QList<Row> expected{
        {QStringLiteral("Feuer"), QStringLiteral("207"), QStringLiteral("1"), QStringLiteral("Treppenhaus OG"), 1},
        {QStringLiteral("Test Alarm"), QStringLiteral("207"), QStringLiteral("2"), QStringLiteral("Küche; \"Süd\""), 1},
        {QStringLiteral("Tech Alarm"), QStringLiteral("300"), QStringLiteral("5"), QStringLiteral("unbekannt"), 1},
        {QStringLiteral("System"), QStringLiteral("207"), QStringLiteral("1"), QStringLiteral("Treppenhaus OG"), 1},
    };
    EXPECT_EQ(storedRows(), expected);
    ASSERT_EQ(events.size(), 4);
    ASSERT_EQ(pushes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i]["param5"], expected[i].gruppe.toStdString());
        EXPECT_EQ(events[i]["param6"], expected[i].melder.toStdString());
        EXPECT_EQ(pushes[i].sMeldArt, expected[i].ereignis);
        EXPECT_EQ(pushes[i].sVertragsNr, QStringLiteral("V-700"));
    }
    const QSqlRecord w = MaintenanceRecord().read(window().sSatzDSN);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("ArtDerAnlage"))), MaintenanceRecord::kClss);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("BeginGesendet"))), 1);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("DruckerTyp"))), -1);

    const QStringList ema = FrmEMA_Log->lines();
    EXPECT_TRUE(ema.filter(QStringLiteral("Socket Verbunden wss://clss-gateway.example/wsevent")).size() == 1);
    EXPECT_EQ(ema.filter(QStringLiteral("01.04.2026,08:00:00,Feuer,1,207,Treppenhaus OG,")).size(), 1);
}

TEST_F(ClssWartungTest, ALostGatewayIsRetriedWithAGrowingPauseAndARepeatedEventIsStoredOnce)
{
    // Nothing answers at first: every try fails and the pause doubles up to its longest.
    QTcpServer geschlossen;
    // Listening and closing again yields a port that was free a moment ago, so connections to it
    // are refused.
    ASSERT_TRUE(geschlossen.listen(QHostAddress::LocalHost));
    const quint16 totePort = geschlossen.serverPort();
    geschlossen.close();
    cloud.relayWebSockets(kGateway, totePort);

    // Each connection uses up one script: the first delivers e-1 and drops, the second repeats e-1
    // and adds two events with an empty id.
    gateway.enqueueScript({Step::sendText(ereignis("16", "207", "1", "e-1")), Step::drop()});
    gateway.enqueueScript({
        Step::sendText(ereignis("16", "207", "1", "e-1")),
        Step::sendText(ereignis("16", "207", "2", "")),
        Step::sendText(ereignis("16", "207", "2", "")),
    });
    run([&] {
        // The pauses run 0.1, 0.2, 0.4, 0.4 s. Waiting for the second 0.4 shows that the pause
        // stays at laengsteWartezeitMs instead of doubling to 0.8.
        ASSERT_TRUE(QTest::qWaitFor([&] { return memoHas(QStringLiteral("neuer Versuch in 0.4 s"), 2); }, kWaitMs));
        EXPECT_TRUE(memoHas(QStringLiteral("neuer Versuch in 0.1 s")));
        EXPECT_TRUE(memoHas(QStringLiteral("neuer Versuch in 0.2 s")));
        EXPECT_EQ(window().naechsteWartezeitMs(), 400);
        EXPECT_TRUE(window().statusLine().startsWith(QStringLiteral("Verbindung zum Gateway getrennt")));

        // Only the relay changes; the window is left alone and must find the gateway with its next
        // scheduled try.
        cloud.relayWebSockets(kGateway, gateway.port());
        ASSERT_TRUE(waitForSubscriptions(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().detailRows().size() == 3; }, kWaitMs));
        ASSERT_TRUE(waitForConfirmed(3));
        EXPECT_EQ(window().naechsteWartezeitMs(), 100);  // a new connection starts again from the first
        EXPECT_TRUE(window().verbunden());
    });
    EXPECT_EQ(gateway.connectionCount(), 2);
    EXPECT_EQ(gateway.received().size(), 2);  // subscribed again after the drop
    EXPECT_TRUE(memoHas(QStringLiteral("Socket GETRENNT")));
    EXPECT_TRUE(memoHas(QStringLiteral("Ereignis e-1 ist in dieser Wartung schon gespeichert")));
    QStringList melder;
    for (const Row& r : storedRows())
        melder << r.melder;
    EXPECT_EQ(melder, (QStringList{"1", "2", "2"}));  // the ones without an id are never dropped
    EXPECT_EQ(events.size(), 3);
}

TEST_F(ClssWartungTest, TheStreamEndsWithTheWindowAndNothingIsStoredUnderAnEndedMaintenance)
{
    const struct {
        const char* name;
        bool beenden;
    } cases[] = {{"Wartung beenden", true}, {"the close button", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds share one fixture, so the collected requests are emptied; storedRows() needs
        // no reset because each round has a maintenance of its own.
        events.clear();
        gateway.enqueueScript({Step::sendText(ereignis("16", "207", "1", ""))});
        run([&] {
            ASSERT_TRUE(waitForConfirmed(1));
            if (c.beenden)
                window().dxBarButton2->trigger();
            else
                window().close();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.openConnections() == 0; }, kWaitMs));
        const int verbindungen = gateway.connectionCount();
        gateway.sendText(ereignis("16", "207", "2", "spaet"));
        // Twice the longest pause, 800 ms here, is enough for any pending retry to show itself.
        QTest::qWait(2 * window().laengsteWartezeitMs);
        EXPECT_EQ(storedRows().size(), 1);
        EXPECT_EQ(events.size(), 1);
        EXPECT_EQ(gateway.connectionCount(), verbindungen);  // and no reconnect
        const QSqlRecord w = MaintenanceRecord().read(window().sSatzDSN);
        // Ending the maintenance writes status 2; closing the window leaves it at 0.
        EXPECT_EQ(db::readInt(w.value(QStringLiteral("WartungStatus"))), c.beenden ? 2 : 0);
    }
}

TEST_F(ClssWartungTest, AnEventThatCannotBeStoredIsNeitherSentNorPushed)
{
    // An SQLite trigger makes just the inserts for group 13 fail, so the error comes from the real
    // database and group 207 still goes through.
    QSqlQuery trigger(FmSQLLib->database());
    ASSERT_TRUE(trigger.exec(QStringLiteral("Create trigger refuse before insert on WartDetail when NEW.Gruppe = '13' "
                                            "begin select raise(abort, 'refused'); end")));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("konnte nicht gespeichert werden"));
    gateway.enqueueScript({Step::sendText(ereignis("16", "13", "1", "e-1")),
                           Step::sendText(ereignis("16", "207", "1", "e-2"))});
    run([&] { ASSERT_TRUE(waitForConfirmed(1)); });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(memoHas(QStringLiteral("Meldungen werden NICHT gespeichert: Gruppe 13 Melder 1")));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["param5"], "207");
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].sMeldGrp, QStringLiteral("207"));
}

TEST_F(ClssWartungTest, TheSimulatedEventIsRatedButNeverStoredOrSent)
{
    run([&] {
        ASSERT_TRUE(waitForSubscriptions(1));
        EXPECT_FALSE(window().dxBarButton8->isVisible());
        QTest::keyClick(&window(), Qt::Key_F8);
        EXPECT_TRUE(window().dxBarButton8->isVisible());
        window().dxBarButton8->trigger();
        EXPECT_TRUE(memoHas(QStringLiteral("Melder : 1, Gruppe : 207, Ereignis : 16")));
        EXPECT_TRUE(memoHas(QStringLiteral("Simulation: Feuer, Gruppe 207, Melder 1, Treppenhaus OG")));
        // Something that must not happen has no condition to wait for, so a fixed time is given
        // for a stray request to appear.
        QTest::qWait(200);
    });
    EXPECT_TRUE(storedRows().isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
}

TEST_F(ClssWartungTest, AGatewayWhoseCertificateIsNotTrustedIsRefused)
{
    // Without the extra CA the peer's certificate has no known issuer, and the TLS handshake
    // fails.
    platform::http::setExtraCaFile({});
    gateway.enqueueScript({Step::sendText(ereignis("16", "207", "1", "e-1"))});
    run([&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return memoHas(QStringLiteral("TLS Fehler")); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return memoHas(QStringLiteral("neuer Versuch")); }, kWaitMs));
    });
    EXPECT_TRUE(gateway.received().isEmpty());
    EXPECT_TRUE(storedRows().isEmpty());
}

}  // namespace
