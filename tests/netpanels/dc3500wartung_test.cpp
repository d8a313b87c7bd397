/*
 * Drives the dc3500 maintenance window end to end against a scripted panel on a local socket and a
 * cloud on a local HTTPS peer. The fixture starts the program's modules, points the global GLT
 * address and port at the panel and fixes the window's clock. A test hands run() a script; the
 * script sends panel events and waits while the modal window is shown, and run() returns once the
 * window has closed. What happened is then compared in four places: the WartDetail rows, the
 * events the cloud received, the list of pushes and the GLT log.
 */
#include "netpanels/dc3500wartung.h"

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
#include "peers/dc3500peer.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/fremdesperre.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/modulecloud.h"
#include "support/tempbase.h"
#include "workflow/gltlog.h"
#include "workflow/sendewarten.h"
#include "workflow/transfer.h"
#include "workflow/wartungshistorie.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using platform::DialogKind;
using Response = HttpsPeer::Response;
using Event = Dc3500Peer::Event;

// The host the cloud peer is set up for and the one signIn() uses; both must be the same name.
const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// The window's clock is pinned to this moment, so a reception time or an end time can be compared
// exactly.
const QDateTime kJetzt(QDate(2026, 4, 1), QTime(8, 0, 0));
// Upper bound for each wait. The waits return as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int kWaitMs = 10000;

// One WartDetail row, with date and time already formatted the way the cloud and push fields carry
// them, so the three can be compared as plain text.
struct Row {
    QString datum;
    QString uhrzeit;
    QString ereignis;
    QString gruppe;
    QString melder;
    QString text;
    // MITID_Cloud, the number under which the cloud event refers back to this row (its MId).
    int mid = 0;
    // ClaudStatus: 1 once the cloud has confirmed the row.
    int claud = 0;
};

// The program's modules over a fresh folder, the cloud on a local HTTPS
// peer, pushes into a list, and the scripted panel at the read window's
// address.
class Dc3500WartungTest : public ::testing::Test, protected ModuleCloud {
protected:
    Dc3500WartungTest() : ModuleCloud({kHost}) {}

    // The order matters: the panel must be listening before its port is read, and window()
    // dereferences a global form pointer, so it is used only after startModules() has succeeded.
    void SetUp() override
    {
        ASSERT_TRUE(panel.isListening());
        ASSERT_TRUE(startModules());
        signIn(kHost, QStringLiteral("V-500"), QStringLiteral("G-3"));
        glt::stIP_Adresse = panel.host();
        glt::stGLT_Port = QString::number(panel.port());
        window().clock = [] { return kJetzt; };
        // Long enough for a test to catch the pending reconnect, yet far below kWaitMs so that the
        // reconnect itself is also seen.
        window().reconnectDelayMs = 200;
    }

    // Undoes what would outlive the fixture. The file chooser a test installs captures that test's
    // local variables by reference, so it must be gone before the next test runs; the port is a
    // global that tests redirect.
    void TearDown() override
    {
        transfer::setDateiWahl({});
        stopModules();
        glt::stGLT_Port = QStringLiteral("55774");
    }

    static TFrmWartung_dc3500GLT& window() { return *FrmWartung_dc3500GLT; }

    // Starts the maintenance as the read window does and runs `whileShown`
    // in its window once the panel has been asked for its state.
    void run(const std::function<void()>& whileShown, const std::function<int(QDialog&)>& other = {})
    {
        // Must exist before NeueWartung() is called, because that call shows the modal window and
        // does not come back until it is closed. Windows other than the maintenance window go to
        // `other`.
        ModalScript modal([&](QDialog& dialog) {
            return runShown(
                dialog, window(),
                [&] {
                    EXPECT_TRUE(waitForStateQueries(1));
                    whileShown();
                },
                other);
        });
        // The last three numbers come back in the maintenance row as iHersteller 1, iAnlagenTyp 3
        // and DruckerTyp -1, which the first test checks.
        window().NeueWartung(QStringLiteral("V-500"), QStringLiteral("G-3"), QStringLiteral("Lager Süd"),
                             QStringLiteral("Detectomat"), QStringLiteral("dc3500 GLT"), 1, 3, -1);
    }

    // Counts the queries over all connections since the panel was created, so a test that
    // reconnects passes the running total: 2 after the first restart, 3 after the second.
    bool waitForStateQueries(int n)
    {
        return QTest::qWaitFor([&] { return panel.commandNames().count(QStringLiteral("getFcpState")) >= n; },
                               kWaitMs);
    }
    // Satisfied by n rows or more. A test that must rule out surplus rows has to pause and compare
    // the exact number afterwards.
    bool waitForRows(int n)
    {
        return QTest::qWaitFor([&] { return int(window().detailRows().size()) >= n; }, kWaitMs);
    }
    // Waits until at least n rows are confirmed and the sender has nothing left to do. Without the
    // idle check a test could compare the received events while another transfer is still under
    // way.
    bool waitForConfirmed(int n)
    {
        return QTest::qWaitFor(
            [&] {
                // Adding up the column works as a count because a confirmed row holds 1 and an
                // unconfirmed one 0.
                int confirmed = 0;
                for (const QSqlRecord& r : window().detailRows())
                    confirmed += db::readInt(r.value(QStringLiteral("ClaudStatus")));
                return confirmed >= n && FmCloudAPI->melderSender->isIdle();
            },
            kWaitMs);
    }

    // Builds a fire alarm whose event number is also the second of its date: number 6 gives
    // 09:07:06, which lets a stored row be traced to its event. Numbers outside 0 to 59 give no
    // valid time, so such an event needs a date of its own.
    static Event alarm(int eventNo, int group, int detector, int head = 1)
    {
        Event e;
        e.head = head;
        e.eventNo = eventNo;
        e.pseAddr = {1, group, detector};
        e.date = {2026, 3, 5, 9, 7, eventNo};
        e.customText = {QStringLiteral("Küche"), QStringLiteral("Raum %1").arg(detector)};
        return e;
    }

    // Reads the rows of the window's current maintenance straight from the database, not from the
    // window's list. Sorting by SatzID gives the order in which they were stored, which the tests
    // compare with the order of sending. It also works after the window has closed, since sSatzDSN
    // keeps its value.
    QList<Row> storedRows() const
    {
        QList<Row> rows;
        QSqlQuery q(FmSQLLib->database());
        q.prepare(QStringLiteral("Select MelderDatum, MelderUhrzeit, Ereignis, Gruppe, Melder, MelderText, "
                                 "MITID_Cloud, ClaudStatus from WartDetail where WartungDSN = :DSN order by SatzID"));
        q.bindValue(QStringLiteral(":DSN"), window().sSatzDSN);
        EXPECT_TRUE(q.exec());
        while (q.next())
            rows << Row{db::readDateTime(q.value(0)).toString(QStringLiteral("dd.MM.yyyy")),
                        db::readDateTime(q.value(1)).toString(QStringLiteral("HH:mm:ss")),
                        q.value(2).toString(),
                        q.value(3).toString(),
                        q.value(4).toString(),
                        q.value(5).toString(),
                        q.value(6).toInt(),
                        q.value(7).toInt()};
        return rows;
    }
    QStringList storedDetectors() const
    {
        QStringList melder;
        for (const Row& r : storedRows())
            melder << r.melder;
        return melder;
    }
    QSqlRecord wartungRow() const { return MaintenanceRecord().read(window().sSatzDSN); }
    QStringList gltLines() const { return FrmGLT_Log->lines(); }

    // As a member it outlives TearDown(), so the modules are stopped while their peer still
    // exists.
    Dc3500Peer panel;
};

// Sends seven events that differ in head, address and value, and follows the three that count as
// alarms through database, cloud and push.
TEST_F(Dc3500WartungTest, AlarmsAreStoredSentPushedAndConfirmedOtherHeadsOnlyLogged)
{
    // Heads 1 and 9 are stored, 2 and 20 are not. An alarm is also left out when its address
    // starts with 0 or its value is 0, whereas a missing value does not hold it back. That leaves
    // events 1, 6 and 7.
    const struct {
        const char* name;
        Event event;
        bool stored;
    } cases[] = {
        {"alarm", alarm(1, 4, 7), true},
        {"first alarm", alarm(2, 4, 8, 20), false},
        {"fault", alarm(3, 4, 9, 2), false},
        {"no detector in the address", [] { Event e = alarm(4, 0, 7); e.pseAddr = {0, 4, 7}; return e; }(), false},
        {"value 0", [] { Event e = alarm(5, 5, 1); e.value = 0; return e; }(), false},
        {"no value", [] { Event e = alarm(6, 5, 2); e.value.reset(); return e; }(), true},
        {"alarm in revision", alarm(7, 6, 3, 9), true},
    };
    run([&] {
        EXPECT_EQ(window().windowTitle(), QStringLiteral("Wartung Detectomat dc3500"));
        EXPECT_FALSE(window().dxBarButton1->isEnabled());
        EXPECT_TRUE(window().dxBarButton4->isEnabled());
        panel.setSplitting(7, 5);
        panel.ping(41, 77);
        for (const auto& c : cases)
            panel.sendEvent(c.event);
        // Both waits also accept more than three rows, so it is the pause further down that gives
        // a wrongly stored event time to appear before the counter is compared with exactly 3.
        ASSERT_TRUE(waitForRows(3));
        ASSERT_TRUE(waitForConfirmed(3));
        // One ping was sent among the events, so exactly one answer is due.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.pongs().size() == 1; }, kWaitMs));
        QTest::qWait(200);  // nothing further comes
        EXPECT_EQ(window().panelText(0), QStringLiteral("Melder ausgelöst : 3"));
        EXPECT_EQ(window().panelText(1), QStringLiteral("Vertrags Nr. V-500"));
        EXPECT_EQ(window().panelText(2), QStringLiteral("Anlagen Nr. G-3"));
        EXPECT_TRUE(window().statusLine().isEmpty()) << window().statusLine().toStdString();
        const QStringList memo = window().memoLines();
        EXPECT_TRUE(memo.contains(QStringLiteral("→ mit Anlage verbunden")));
        EXPECT_TRUE(memo.contains(QStringLiteral("→ Erstalarm Event erhalten")));
        EXPECT_TRUE(memo.contains(QStringLiteral("→ Störung Event erhalten")));
        EXPECT_TRUE(memo.contains(QStringLiteral("→ Alarme in Revision Event erhalten")));
    });

    const QList<Row> rows = storedRows();
    ASSERT_EQ(rows.size(), std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return c.stored; }));
    // Group and detector of the stored cases in order; with `seconds` this describes events 1, 6
    // and 7, so row 1 is expected at 09:07:06 with group 5, detector 2.
    const QList<std::pair<QString, QString>> where = {{"4", "7"}, {"5", "2"}, {"6", "3"}};
    const QList<int> seconds = {1, 6, 7};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(r.datum, QStringLiteral("05.03.2026"));
        EXPECT_EQ(r.uhrzeit, QStringLiteral("09:07:%1").arg(seconds[i], 2, 10, QLatin1Char('0')));
        EXPECT_EQ(r.ereignis, QStringLiteral("Feuer"));
        EXPECT_EQ(r.gruppe, where[i].first);
        EXPECT_EQ(r.melder, where[i].second);
        // Each part of the custom text is followed by a space, the last one included: "Küche" and
        // "Raum 7" become "Küche Raum 7 ".
        EXPECT_EQ(r.text, QStringLiteral("Küche Raum %1 ").arg(where[i].second));
        EXPECT_EQ(r.claud, 1);

        // Stops before the index is used if too few events arrived; the exact number is checked
        // after the loop.
        ASSERT_GT(events.size(), i);
        const nlohmann::json& sent = events[i];
        EXPECT_EQ(sent["MId"], r.mid);
        EXPECT_EQ(sent["param1"], "V-500");
        EXPECT_EQ(sent["param3"], "05.03.2026");
        EXPECT_EQ(sent["param4"], r.uhrzeit.toStdString());
        EXPECT_EQ(sent["param5"], r.gruppe.toStdString());
        EXPECT_EQ(sent["param6"], r.melder.toStdString());
        EXPECT_EQ(sent["param7"], "Feuer");

        ASSERT_GT(pushes.size(), i);
        const PushEvent& p = pushes[i];
        EXPECT_EQ(p.sDatum, r.datum);
        EXPECT_EQ(p.sUhrzeit, r.uhrzeit);
        EXPECT_EQ(p.sMeldArt, QStringLiteral("Feuer"));
        EXPECT_EQ(p.sMeldGrp, r.gruppe);
        EXPECT_EQ(p.sMeldNr, r.melder);
        EXPECT_EQ(p.sVertragsNr, QStringLiteral("V-500"));
        EXPECT_EQ(p.sAnlagenNr, QStringLiteral("G-3"));
        // The push carries this fixed text, not the object name "Lager Süd" that the maintenance
        // was started with.
        EXPECT_EQ(p.sObjekt, QStringLiteral("na"));
        EXPECT_EQ(p.iAnlagenArt, 0);
    }
    EXPECT_EQ(events.size(), 3);
    EXPECT_EQ(pushes.size(), 3);

    const QSqlRecord w = wartungRow();
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("ArtDerAnlage"))), 3);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("BeginGesendet"))), 1);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("iHersteller"))), 1);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("iAnlagenTyp"))), 3);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("DruckerTyp"))), -1);
    EXPECT_EQ(db::readText(w.value(QStringLiteral("TechnikerID"))), QStringLiteral("4711"));
    // Closed by its close button: the maintenance stays open.
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("WartungStatus"))), 0);
    EXPECT_EQ(FmSystemLib->itArtDerWartung, 3);
    // The GLT log holds the alarm's fields, its address among them.
    const QStringList glt = gltLines();
    // Each number of the address is followed by a comma and a space, hence the trailing blank in
    // the expected line ending.
    EXPECT_TRUE(std::any_of(glt.cbegin(), glt.cend(),
                            [](const QString& line) { return line.endsWith(QLatin1String("PseAddr : 1, 4, 7, ")); }));
}

// A date is taken from the panel only if its six parts form a real date and time. Otherwise the
// row and the cloud event both get the window's clock, here 01.04.2026 08:00:00, and the GLT log
// gets a line about it.
TEST_F(Dc3500WartungTest, TheEventTimeIsThePanelsDateWhenItIsARealDateElseTheReceptionTime)
{
    // The invalid cases fail in different ways: 30 February, hour 24, a missing second and an
    // empty list. In each of them date and time are replaced together, so a valid day is not
    // combined with the reception time.
    const struct {
        const char* name;
        QList<int> date;
        QString datum;
        QString uhrzeit;
        bool logged;
    } cases[] = {
        {"a real date", {2026, 12, 31, 23, 59, 58}, QStringLiteral("31.12.2026"), QStringLiteral("23:59:58"), false},
        {"no such day", {2026, 2, 30, 9, 0, 0}, QStringLiteral("01.04.2026"), QStringLiteral("08:00:00"), true},
        {"no such hour", {2026, 3, 5, 24, 0, 0}, QStringLiteral("01.04.2026"), QStringLiteral("08:00:00"), true},
        {"five parts", {2026, 3, 5, 9, 7}, QStringLiteral("01.04.2026"), QStringLiteral("08:00:00"), true},
        {"no date", {}, QStringLiteral("01.04.2026"), QStringLiteral("08:00:00"), true},
    };
    run([&] {
        int eventNo = 0;
        for (const auto& c : cases) {
            // A fresh number for each event keeps it from being taken for a repetition; it also
            // serves as the detector number.
            ++eventNo;
            Event e = alarm(eventNo, 2, eventNo);
            e.date = c.date;
            panel.sendEvent(e);
        }
        ASSERT_TRUE(waitForConfirmed(int(std::size(cases))));
    });
    const QList<Row> rows = storedRows();
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    int logged = 0;
    // Compares totals: four of the five cases must leave a line, and the valid date none.
    for (const QString& line : gltLines())
        logged += line.contains(QStringLiteral("ohne gültiges Datum")) ? 1 : 0;
    int expectedLogged = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].datum, cases[i].datum);
        EXPECT_EQ(rows[i].uhrzeit, cases[i].uhrzeit);
        ASSERT_GT(events.size(), i);
        EXPECT_EQ(events[i]["param3"], cases[i].datum.toStdString());
        EXPECT_EQ(events[i]["param4"], cases[i].uhrzeit.toStdString());
        expectedLogged += cases[i].logged ? 1 : 0;
    }
    EXPECT_EQ(logged, expectedLogged);
}

// On each new connection the panel repeats the events it has already sent. Numbered ones are
// recognised and stored once; an event without a number cannot be recognised and is stored again
// each time.
TEST_F(Dc3500WartungTest, RepeatedEventsAfterADropOrATimeoutAreStoredOnceUnnumberedOnesAlways)
{
    // The number -1 marks the event as unnumbered. It would also end up as the second of the date,
    // so a valid date is set by hand.
    Event ohneNummer = alarm(-1, 3, 5);
    ohneNummer.date = {2026, 3, 5, 9, 8, 0};
    run([&] {
        panel.sendEvent(alarm(1, 3, 1));
        panel.sendEvent(alarm(2, 3, 2));
        panel.sendEvent(ohneNummer);
        ASSERT_TRUE(waitForRows(3));

        // The panel drops the link: the window tells and offers the start again.
        panel.drop();
        // The start button is disabled while connected, so its becoming enabled shows that the
        // window has noticed the loss.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().dxBarButton1->isEnabled(); }, kWaitMs));
        EXPECT_TRUE(window().memoLines().contains(QStringLiteral("Verbindung zur Dectomat dc 3500+ getrennt")));
        window().dxBarButton1->trigger();
        ASSERT_TRUE(waitForStateQueries(2));
        panel.sendEvent(alarm(3, 3, 3));
        ASSERT_TRUE(waitForRows(5));  // the repeated unnumbered one and the new one

        // "Connection Timeout": closed now, opened again from a timer.
        panel.sendError(QStringLiteral("Connection Timeout"));
        // Has to be caught within the 200 ms reconnect delay set in SetUp(). The start button
        // stays disabled meanwhile, because the window reconnects by itself here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().SendSocket->reconnectPending(); }, kWaitMs));
        EXPECT_FALSE(window().dxBarButton1->isEnabled());
        ASSERT_TRUE(waitForStateQueries(3));
        ASSERT_TRUE(waitForRows(6));
        // Longer than the reconnect delay, so a second, unwanted reconnect or a repeated row would
        // show up in the counts below.
        QTest::qWait(300);
        ASSERT_TRUE(waitForConfirmed(6));
        EXPECT_TRUE(window().memoLines().contains(QStringLiteral("→ mit Anlage verbunden")));
    });
    // First connection: 1, 2, 5. After the drop: the repeated 5 and the new 3. After the timeout:
    // 5 once more. Detectors 1, 2 and 3 appear once although their events were repeated.
    EXPECT_EQ(storedDetectors(), (QStringList{"1", "2", "5", "5", "3", "5"}));
    EXPECT_EQ(events.size(), 6);
    EXPECT_EQ(pushes.size(), 6);
    EXPECT_EQ(panel.connectionsSeen(), 3);
    bool neustart = false;
    for (const QString& line : gltLines())
        neustart |= line.endsWith(QLatin1String("Neustart nach Error"));
    EXPECT_TRUE(neustart);
}

// No ScriptedDialogs is set up here, since neither malformed messages nor a failed connection may
// open a dialog.
TEST_F(Dc3500WartungTest, BadValuesAndSocketErrorsReachTheLogAndTheStatusLineWithoutADialog)
{
    run([&] {
        // A wrong type for the head, a wrong type for the address and text that is not JSON. The
        // valid alarm goes last, so its row shows that the window got past all three and still
        // works.
        panel.sendRaw("{\"type\" : \"event\", \"eventHead\" : \"eins\"}");
        panel.sendRaw("{\"type\" : \"event\", \"eventHead\" : 1, \"pseAddr\" : \"x\"}");
        panel.sendRaw("nicht json");
        panel.sendEvent(alarm(1, 8, 1));
        ASSERT_TRUE(waitForRows(1));
        EXPECT_TRUE(window().statusLine().contains(QLatin1String("dc3500"))) << window().statusLine().toStdString();

        // Nobody at the address: a log line and the status line, the window stays.
        QTcpServer frei;
        // Lets the system pick a free port and closes it again, so that a connection to it is
        // refused.
        ASSERT_TRUE(frei.listen(QHostAddress::LocalHost));
        // The next start reads the port from this global; TearDown() sets it back.
        glt::stGLT_Port = QString::number(frei.serverPort());
        frei.close();
        panel.drop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().dxBarButton1->isEnabled(); }, kWaitMs));
        window().dxBarButton1->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window().statusLine().startsWith(QLatin1String("Verbindungsfehler dc3500")); }, kWaitMs));
        // After a failed attempt the start must be offered again, with the window still open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window().dxBarButton1->isEnabled(); }, kWaitMs));
        EXPECT_TRUE(window().isVisible());
        const QStringList memo = window().memoLines();
        EXPECT_TRUE(std::any_of(memo.cbegin(), memo.cend(), [](const QString& line) {
            return line.startsWith(QLatin1String("Verbindungsfehler dc3500"));
        }));
    });
    EXPECT_EQ(storedRows().size(), 1);
}

// A refused insert loses that event for cloud and push as well, but does not hold up the ones
// after it.
TEST_F(Dc3500WartungTest, AnEventThatCannotBeStoredIsNeitherSentNorPushed)
{
    QSqlQuery trigger(FmSQLLib->database());
    // The trigger aborts inserts for group 13 only, so the same maintenance can show both a
    // refused and a stored event.
    ASSERT_TRUE(trigger.exec(QStringLiteral("Create trigger refuse before insert on WartDetail when NEW.Gruppe = '13' "
                                            "begin select raise(abort, 'refused'); end")));
    ScriptedDialogs dialogs;
    // Expected once although two events are refused; the memo, by contrast, gets a line for each
    // of them.
    dialogs.expect(DialogKind::Fehler, QStringLiteral("konnte nicht gespeichert werden"));
    run([&] {
        panel.sendEvent(alarm(1, 13, 1));
        panel.sendEvent(alarm(2, 13, 2));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window().speicherHinweis() == QStringLiteral("Meldungen werden NICHT gespeichert"); },
            kWaitMs));
        QTest::qWait(200);  // the dialog, told once
        // Group 4 passes the trigger. Storing it must also clear the notice that the refused
        // events left behind.
        panel.sendEvent(alarm(3, 4, 1));
        ASSERT_TRUE(waitForRows(1));
        ASSERT_TRUE(waitForConfirmed(1));
        EXPECT_TRUE(window().speicherHinweis().isEmpty());
        int nichtGespeichert = 0;
        for (const QString& line : window().memoLines())
            nichtGespeichert += line.startsWith(QLatin1String("Meldungen werden NICHT gespeichert")) ? 1 : 0;
        EXPECT_EQ(nichtGespeichert, 2);
    });
    EXPECT_TRUE(dialogs.allAnswered());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["param5"], "4");
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].sMeldGrp, QStringLiteral("4"));
}

// Unlike a refused insert, a locked database file is treated as temporary: the alarms queue up,
// the window retries, and cloud and push follow only after storing.
TEST_F(Dc3500WartungTest, AlarmsWaitInOrderWhileTheFileIsLockedAndAreSentOnceStored)
{
    FremdeSperre sperre(FmSQLLib->datenbankDatei());
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("können zurzeit nicht gespeichert werden"));
    run([&] {
        // Taken only once the window is running, so the lock meets the alarms and not the start of
        // the maintenance.
        sperre.sperren();
        panel.sendEvent(alarm(1, 7, 1));
        panel.sendEvent(alarm(2, 7, 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().wartendeMeldungen() == 2; }, kWaitMs));
        EXPECT_EQ(window().speicherHinweis(),
                  QStringLiteral("Datenbank nicht beschreibbar – 2 Meldungen warten auf das Speichern"));
        // Two retry intervals, so at least one retry falls while the file is still locked. Nothing
        // may have been sent or pushed by then.
        QTest::qWait(2 * TFrmWartung_dc3500GLT::kSpeicherWiederholungMs);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_TRUE(pushes.isEmpty());
        sperre.freigeben();
        ASSERT_TRUE(waitForConfirmed(2));
        EXPECT_EQ(window().wartendeMeldungen(), 0);
        EXPECT_TRUE(window().speicherHinweis().isEmpty());
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(storedDetectors(), (QStringList{"1", "2"}));
    ASSERT_EQ(events.size(), 2);
    // param6 is the detector, so this checks that the waiting alarms left the queue in the order
    // they came in.
    EXPECT_EQ(events[0]["param6"], "1");
    EXPECT_EQ(events[1]["param6"], "2");
    EXPECT_EQ(pushes.size(), 2);
}

// Ends a maintenance while the cloud still owes its answers. The window has to wait for them in a
// SendeWartenDialog and ask for the panel file before the record is marked as ended.
TEST_F(Dc3500WartungTest, EndWaitsForTheCloudTransfersThePanelFileAndEndsComplete)
{
    const QString datei = base.filePath(QStringLiteral("zentrale.dpt"));
    {
        // The inner block closes the file, so its content is written out before the transfer picks
        // it up.
        QFile f(datei);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dc3500");
    }
    QStringList filter;
    // Stands in for the file dialog: notes the filter it is asked with and returns the prepared
    // file. The list compared later therefore also shows that it was asked exactly once.
    transfer::setDateiWahl([&](QWidget*, const QString& f) {
        filter << f;
        return datei;
    });
    FmSystemLib->iDatenUpload = 2;
    // Holds back the cloud's answers, so the rows are still unconfirmed when the end is triggered.
    stallEvents = true;
    int warten = 0;
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Sie benötigen eine Verbindung zum Internet um die Datei"));
    run(
        [&] {
            panel.sendEvent(alarm(1, 2, 1));
            panel.sendEvent(alarm(2, 2, 2));
            ASSERT_TRUE(waitForRows(2));
            // Makes sure a transfer has really begun and is hanging before the maintenance is
            // ended.
            ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 1; }, kWaitMs));
            window().dxBarButton4->trigger();
            EXPECT_FALSE(window().isVisible());
        },
        [&](QDialog& dialog) {
            // Only the waiting dialog may appear besides the maintenance window. Another one is
            // reported and answered with 0, so the test fails but does not hang.
            if (!qobject_cast<SendeWartenDialog*>(&dialog)) {
                ADD_FAILURE() << "unexpected window " << dialog.metaObject()->className();
                return 0;
            }
            ++warten;
            stallEvents = false;  // the retry is answered
            // Runs the dialog for real. The answers now come through, so it can finish without
            // being clicked.
            return dialog.exec();
        });
    EXPECT_EQ(warten, 1);
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(filter, QStringList{QStringLiteral("Dectomat (*.dpt)")});
    for (const Row& r : storedRows())
        EXPECT_EQ(r.claud, 1);
    const QSqlRecord w = wartungRow();
    // 2 is the state of an ended maintenance; one that was merely closed stays at 0.
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("WartungStatus"))), 2);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("CloudStatus"))), 1);
    EXPECT_EQ(db::readText(w.value(QStringLiteral("sDateiName"))), QStringLiteral("zentrale.dpt"));
    EXPECT_EQ(db::readDateTime(w.value(QStringLiteral("EndeWartung"))), kJetzt);
    // Ending the maintenance must also have closed the link to the panel.
    EXPECT_EQ(panel.connectionCount(), 0);
}

// Runs two maintenances in one fixture, one ended by its button and one merely closed, and looks
// each up in the history.
TEST_F(Dc3500WartungTest, TheEndWithoutTransferAndTheHistoryOffersNoResumption)
{
    const struct {
        const char* name;
        bool beenden;
        int wartungStatus;
    } cases[] = {
        {"ended", true, 2},
        {"closed by its close button", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 0 the end asks for no panel file, so neither a file chooser nor an expected dialog
        // is needed here.
        FmSystemLib->iDatenUpload = 0;
        run([&] {
            panel.sendEvent(alarm(1, 2, 1));
            ASSERT_TRUE(waitForConfirmed(1));
            // If the script returns with the window still open, the window is closed by its close
            // button, which is the second case.
            if (c.beenden)
                window().dxBarButton4->trigger();
        });
        // Copied so that the history lookup does not depend on what the maintenance window holds
        // by then.
        const QString dsn = window().sSatzDSN;
        EXPECT_EQ(db::readInt(wartungRow().value(QStringLiteral("WartungStatus"))), c.wartungStatus);
        EXPECT_EQ(db::readInt(wartungRow().value(QStringLiteral("CloudStatus"))), c.beenden ? 1 : 0);

        // The script inside run() is gone by now; this one handles the history window and must be
        // in place before Zeige() opens it.
        ModalScript modal([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, FmWartungshistorie);
            dialog.show();
            EXPECT_TRUE(FmWartungshistorie->waehleWartung(dsn));
            // Resuming stays disabled in both cases, even for the maintenance whose state 0 shows
            // it as still open.
            EXPECT_FALSE(FmWartungshistorie->btnWiederAufnehmen->isEnabled());
            dialog.close();
            return 0;
        });
        FmWartungshistorie->Zeige();
    }
}

}  // namespace
