/*
 * Drives the MB-Classic walk test from the panel's records on a pty to the rows, the maintenance
 * tables, the cloud's events and, on a real broker, the app's messages. Lists, ports and expected
 * dialogs are set up first, because run() reads expectedDialogs as it begins and then blocks until
 * the windows are closed. Checks inside its lambda therefore see the live walk test, and checks
 * after it see what was left in the tables. Records and answers arrive through the event loop, so
 * a result is waited for before the values that depend on it are compared.
 */
#include "mbclassicwalk.h"

#include "app/dbvalues.h"
#include "appbroker.h"
#include "workflow/mqttlog.h"
#include "settings/systemmeldung.h"

#include <QAction>
#include <QPushButton>

namespace {

using namespace mbclassicwalk;
using platform::DialogKind;

// Adds nothing to World but gives these tests a suite name of their own. World::SetUp starts new
// modules for each test and TearDown destroys them, so marks and settings do not carry over.
class MbClassicWalkTest : public World { };

// A marked point through its states: stored, sent and confirmed once per
// walk test; later tests only count; unmarked points change nothing.
TEST_F(MbClassicWalkTest, AMarkedPointsFirstTestIsStoredSentAndConfirmedWhateverTheView)
{
    // Has to come before run(): the rows that mark() looks up come from this list, and the default
    // setup step presses start at once with the port from the file.
    loadListAndPort();
    // Lives outside the lambda because the record is read again by this key once the window is
    // closed.
    QString key;
    run([&] {
        mark(5, 1);
        EXPECT_EQ(walk().panelText(3), QStringLiteral("1 Melder zur Prüfung markiert"));
        // The grid shows area 2 only: the confirmation still reaches (5, 1).
        walk().dxBarCombo1->setCurrentIndex(walk().dxBarCombo1->findText(QStringLiteral("2 - Bereich")));
        // shownRows gives indices into virtMelder, not positions in the grid, so the expected
        // values come from rowOf.
        EXPECT_EQ(walk().shownRows(), (QList<int>{rowOf(7, 2), rowOf(9, 2)}));

        feed.ausloesen(5);
        // The record crosses the pty, so the state is polled. 1 means triggered, and -1 further
        // down means that no test is in progress.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FrmMB_Classic_Class->ReadStatus(5, 1) == 1; }, kWaitMs));
        EXPECT_EQ(row(5, 1).Status, 1);
        // A trigger alone is half a test. Ueberprueft and Anzahl move only when the same point
        // reports rest.
        EXPECT_EQ(row(5, 1).Ueberprueft, 0);
        feed.ruhe(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(5, 1).Anzahl == 1; }, kWaitMs));
        EXPECT_EQ(FrmMB_Classic_Class->ReadStatus(5, 1), -1) << "reset after a complete test";
        EXPECT_EQ(row(5, 1).Ueberprueft, 1);
        EXPECT_EQ(row(5, 1).Datum, QDate::currentDate());
        key = FrmEMA_DB_Class->stWartungDSN;
        // Read before the wait for the cloud's confirmation, so the row in the database cannot
        // depend on an answer.
        EXPECT_EQ(FrmEMA_DB_Class->record.eventCount(key), 1) << "stored before it was sent";
        // The peer's answer repeats the event's MId with code 0, and that leads back to this row
        // even though the grid is showing area 2.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(5, 1).MP_Cloud_Geprueft == 1; }, kWaitMs));
        EXPECT_EQ(walk().panelText(0), QStringLiteral(" An die Cloud gesendet 1"));
        EXPECT_EQ(walk().panelText(1), QStringLiteral(" Antworten von der Cloud 1"));
        EXPECT_EQ(walk().panelText(2), QStringLiteral(" Noch zu senden 0"));
        EXPECT_EQ(walk().shownRows(), (QList<int>{rowOf(7, 2), rowOf(9, 2)})) << "the view is kept";
        // World::answer collects only messages with OPC 3, so other requests to the cloud do not
        // disturb this count.
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0]["param5"], "1");
        EXPECT_EQ(events[0]["param6"], "5");
        EXPECT_EQ(events[0]["param7"], "Ausgeloest");

        // A second test counts under a new id and is not sent again.
        const int mid = walk().virtCloudMelder.constFirst().MITID;
        ASSERT_TRUE(testPoint(5, 1));
        EXPECT_EQ(row(5, 1).Anzahl, 2);
        // The bound is mid + 1 because this call takes an id itself. With mid 20, a 21 would be
        // explained by the call alone, while 22 or more shows that the second test drew one too.
        EXPECT_GT(FmCloudAPI->HoleMIDCounter(), mid + 1) << "a new id was drawn";
        EXPECT_EQ(walk().intGesendet, 1);

        // Unmarked: only the trace. Marked at rest while not seen: the row's state and time.
        feed.ausloesen(9);
        // The trace must be seen before point 9 is marked. Otherwise the trigger could be handled
        // after the mark and would start a real test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return emaLogHas(QStringLiteral("MP 9 Bereich 2 Name Glasbruch Status 1")); }, kWaitMs));
        mark(9, 2);
        feed.ruhe(9);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(9, 2).Datum.isValid(); }, kWaitMs));
        EXPECT_EQ(row(9, 2).Status, 0);
        EXPECT_EQ(row(9, 2).Ueberprueft, 0);
        EXPECT_EQ(row(9, 2).Anzahl, 0);
        // The trigger came before the mark, so this rest completes nothing: the row takes state
        // and time, but there is no count and no test in progress.
        EXPECT_EQ(FrmMB_Classic_Class->ReadStatus(9, 2), -1);

        // That nothing more is sent cannot be waited for, so a surplus event is given 200 ms to
        // arrive.
        QTest::qWait(200);
        EXPECT_EQ(events.size(), 1);
        walk().dxBarButton10Click();
    });
    // scalar returns -1 when the query fails, so a broken statement cannot pass for a count.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 1);
    const QSqlRecord w = FrmEMA_DB_Class->record.read(key);
    EXPECT_EQ(db::readInt(w.value("ArtDerAnlage")), 2);
    EXPECT_EQ(db::readInt(w.value("CloudStatus")), 1) << "every event confirmed";
}

// The app's filter replaces the marks; the grid's own marks stay in the filter table.
TEST_F(MbClassicWalkTest, TheAppsFilterReplacesTheMarks)
{
    loadListAndPort();
    // Ending a walk test in which no event was stored brings up this dialog. It must be listed
    // before run(), which also checks at its end that every expected dialog was answered.
    expectedDialogs << std::pair{DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden")};
    run([&] {
        mark(5, 1);
        // Narrows the view to one area first, so that ClearFilter has something to undo: index 0
        // and all four rows.
        walk().dxBarCombo1->setCurrentIndex(1);
        walk().ClearFilter();
        EXPECT_EQ(walk().dxBarCombo1->currentIndex(), 0);
        EXPECT_EQ(walk().shownRows().size(), 4);
        EXPECT_EQ(row(5, 1).PuefenJN, 0);
        EXPECT_TRUE(walk().virtFilter.isEmpty());
        // The arguments are area first, then point, the reverse of mark() and row(). Here (2, 7)
        // is point 7 in area 2, and point 7 in area 1 must stay unmarked.
        walk().WriteMeldePunkt(2, 7);
        EXPECT_EQ(row(7, 2).PuefenJN, 1);
        EXPECT_EQ(row(7, 1).PuefenJN, 0) << "the other area's point";
        ASSERT_EQ(walk().virtFilter.size(), 1);
        EXPECT_EQ(walk().virtFilter[0].Bezeichnung, QStringLiteral("BWM Flur"));
        walk().dxBarButton10Click();
    });
}

// A line that does not parse is logged and refreshes the heartbeat, and a
// record begun before the start is no record of it.
TEST_F(MbClassicWalkTest, UnreadableRecordsAreLoggedAndTheBufferStartsEmpty)
{
    loadListAndPort();
    QDateTime jetzt = QDateTime::currentDateTime();
    // The program's time comes from a variable captured by reference, so adding seconds to it ages
    // the heartbeat without waiting. It is set before run() so that the start already uses it.
    walk().clock = [&] { return jetzt; };
    // The record lacks its last byte and so stays unfinished in the buffer.
    walk().nrComWartungAfterReceive(mbclassicfeed::record(5, 1).chopped(1));
    expectedDialogs << std::pair{DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden")};
    run([&] {
        mark(5, 1);
        // Had the unfinished record survived the start, this end character would complete it and
        // set point 5 to state 1.
        feed.pty.send("\r");
        feed.pty.send("Ereignis: 1; Melder: XY; Linie: 1; Status: 1; Zeit\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return emaLogHas(QStringLiteral("Datensatz nicht lesbar, ignoriert: Ereignis: 1; Melder: XY")); }, kWaitMs));
        EXPECT_EQ(FrmMB_Classic_Class->ReadStatus(5, 1), -1) << "the half record before the start was dropped";
        // Moves the clock so that a heartbeat refreshed from here on can be told from an earlier
        // one. 40 s stays below the 50 s at which the silence notice appears.
        jetzt = jetzt.addSecs(40);
        // 3000 bytes without an end overrun what is accepted as one record. The valid record right
        // behind them must still be read, here point 5 with state 7.
        feed.pty.send(QByteArray(3000, 'A') + "\r" + mbclassicfeed::record(5, 7));
        ASSERT_TRUE(QTest::qWaitFor([&] { return emaLogHas(QStringLiteral("Datensatz ohne Ende")); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return FrmMB_Classic_Class->dLastHeartBeat == jetzt; }, kWaitMs));
        EXPECT_EQ(row(5, 1).Status, 7) << "the row shows what was reported";
        EXPECT_EQ(FrmMB_Classic_Class->ReadStatus(5, 1), -1) << "state 7 is no transition";
        walk().dxBarButton10Click();
    });
}

// No record for more than 50 s: the notice and the app's ping; a record closes it.
TEST_F(MbClassicWalkTest, ASilentLineRaisesTheNoticeAfterFiftySecondsAndARecordClosesIt)
{
    loadListAndPort();
    QDateTime jetzt = QDateTime::currentDateTime();
    walk().clock = [&] { return jetzt; };
    expectedDialogs << std::pair{DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden")};
    run([&] {
        // The timer also calls on its own every two seconds. The test calls the check itself to
        // hit the exact second.
        EXPECT_EQ(walk().tiHeartbeat->interval(), 2000);
        EXPECT_TRUE(walk().tiHeartbeat->isActive());
        // The limit is exclusive: at exactly 50 s the line still counts as alive, and at 51 s the
        // notice is shown.
        jetzt = jetzt.addSecs(50);
        walk().CheckHeartBeatState();
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        jetzt = jetzt.addSecs(1);
        walk().CheckHeartBeatState();
        EXPECT_TRUE(FrmSystemMeldung->isVisible());
        EXPECT_FALSE(FrmMQTTModul->bAllesOK);
        feed.keepAlive();
        // The heartbeat must have taken the new time before the next check, or that check would
        // still find an age of 51 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FrmMB_Classic_Class->dLastHeartBeat == jetzt; }, kWaitMs));
        walk().CheckHeartBeatState();
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        EXPECT_TRUE(FrmMQTTModul->bAllesOK);
        walk().dxBarButton10Click();
    });
}

// Marking: the eleventh mark is warned of, sixteen turn the count orange;
// the developer keys store and send nothing.
TEST_F(MbClassicWalkTest, ManyMarksAreWarnedOfAndDeveloperKeysStoreNothing)
{
    // The peer builds its answer from points when the list is requested, so they are replaced
    // before loadListAndPort.
    points.clear();
    for (int p = 1; p <= 17; ++p)
        points << Punkt{1, p, QStringLiteral("Melder %1").arg(p), QStringLiteral("EMG"), QString()};
    loadListAndPort();
    // Listed once although sixteen points get marked: the warning belongs to the eleventh mark and
    // is not repeated for the ones after it.
    expectedDialogs << std::pair{DialogKind::Warnung, QStringLiteral("Je mehr Melderpunkte sie markieren")}
                    << std::pair{DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden")};
    run([&] {
        for (int p = 1; p <= 15; ++p)
            mark(p, 1);
        EXPECT_EQ(walk().panelText(3), QStringLiteral("15 Melder zur Prüfung markiert"));
        EXPECT_FALSE(walk().panelOrange(3));
        mark(16, 1);
        EXPECT_TRUE(walk().panelOrange(3));
        // A double click toggles the mark, so the same call takes the count from 16 back to 15 and
        // the colour with it.
        mark(16, 1);  // unmarked again
        EXPECT_FALSE(walk().panelOrange(3));
        // This button switches between the marked rows and all rows: 15 of the 17, then 17 again.
        walk().dxBarButton6Click();
        EXPECT_EQ(walk().shownRows().size(), 15) << "marked rows only";
        walk().dxBarButton6Click();
        EXPECT_EQ(walk().shownRows().size(), 17);

        for (const int key : {Qt::Key_F6, Qt::Key_F7})
            EXPECT_TRUE(walk().FormKeyDown(key));
        QTest::qWait(100);
        // Both places are checked, the table and the cloud, since an event is stored before it is
        // sent.
        EXPECT_EQ(FrmEMA_DB_Class->GetCount_Meldepunkte(), 0);
        EXPECT_TRUE(events.isEmpty());
        walk().dxBarButton10Click();
    });
}

// "Wartung stoppen" closes the port and pauses the heartbeat; "Wartung starten" opens it again.
TEST_F(MbClassicWalkTest, StopAndStartCloseAndReopenThePort)
{
    loadListAndPort();
    QDateTime jetzt = QDateTime::currentDateTime();
    walk().clock = [&] { return jetzt; };
    run([&] {
        mark(5, 1);
        EXPECT_TRUE(walk().nrComWartung->isOpen());
        EXPECT_FALSE(walk().dxBarButton1->isEnabled());
        walk().dxBarButton2Click();
        EXPECT_FALSE(walk().nrComWartung->isOpen());
        EXPECT_FALSE(walk().bWartungStartJN);
        EXPECT_TRUE(walk().dxBarButton1->isEnabled());
        // Well beyond the 50 s limit, so the next tick would raise the notice if the pause did not
        // hold it back.
        jetzt = jetzt.addSecs(120);
        QTest::qWait(2100);  // a heartbeat tick while paused
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        walk().dxBarButton1Click();
        EXPECT_TRUE(walk().nrComWartung->isOpen());
        EXPECT_TRUE(walk().bWartungStartJN);
        // The mark was set before the stop, so a counted test shows both that the port is heard
        // again and that marks outlast stop and start.
        ASSERT_TRUE(testPoint(5, 1));
        walk().dxBarButton10Click();
        EXPECT_FALSE(walk().nrComWartung->isOpen());
    });
}

// A pulled pty is told at once, the port reopens by itself when it is back,
// and the end says from when to when the link was lost.
TEST_F(MbClassicWalkTest, APulledAndRepluggedPortIsToldAndHeardAgain)
{
    loadListAndPort();
    // Shortens the pause between attempts to reopen the port, so the return is noticed soon after
    // replug().
    walk().nrComWartung->reopenIntervalMs = 100;
    // One dialog each for the loss, the return and the end of the walk test. Only fixed parts of
    // the texts are given, as the times vary.
    expectedDialogs << std::pair{DialogKind::Warnung, QStringLiteral("Die Verbindung zur Einbruchmeldeanlage ist seit")}
                    << std::pair{DialogKind::Informationen, QStringLiteral("wieder da")}
                    << std::pair{DialogKind::Warnung, QStringLiteral("Die Verbindung zur Einbruchmeldeanlage war unterbrochen: von")};
    run([&] {
        mark(5, 1);
        feed.pty.unplug();
        // The wait ends after 15 s at most, and silence is reported only after 50 s, so the loss
        // must have been noticed on the port itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !walk().verbindungHinweis().isEmpty(); }, kWaitMs));
        EXPECT_TRUE(walk().verbindungHinweis().startsWith(QStringLiteral("Verbindung zur EMA unterbrochen seit ")));
        EXPECT_TRUE(FrmSystemMeldung->isVisible());
        EXPECT_FALSE(FrmMQTTModul->bAllesOK);
        EXPECT_TRUE(emaLogHas(QStringLiteral("Verbindung zur EMA unterbrochen: ")));
        ASSERT_EQ(walk().verbindungsAusfaelle().size(), 1);

        feed.pty.replug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().verbindungHinweis().isEmpty(); }, kWaitMs));
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        EXPECT_TRUE(FrmMQTTModul->bAllesOK);
        // An outage is a pair of times. The second becomes valid when the link returns, and the
        // entry stays in the list for the summary at the end.
        EXPECT_TRUE(walk().verbindungsAusfaelle().constFirst().second.isValid());
        ASSERT_TRUE(testPoint(5, 1)) << "heard again";
        walk().dxBarButton10Click();
    });
}

// A completed test that cannot be stored is not sent; the next one is.
TEST_F(MbClassicWalkTest, ATestThatCannotBeStoredIsNotSent)
{
    loadListAndPort();
    expectedDialogs << std::pair{DialogKind::Fehler, QStringLiteral("disk is full")};
    run([&] {
        mark(5, 1);
        // The trigger rejects inserts into WartDetail alone, with the wording of a full disk; part
        // of that text is what the expected dialog must show.
        QSqlQuery(FmSQLLib->database())
            .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                                 "select raise(abort, 'database or disk is full'); end"));
        feed.ausloesen(5);
        feed.ruhe(5);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return walk().speicherHinweis() == QStringLiteral("Meldungen werden NICHT gespeichert"); }, kWaitMs));
        EXPECT_EQ(row(5, 1).Ueberprueft, 0);
        EXPECT_EQ(walk().intGesendet, 0);
        // Keeping state 1 is what allows the retry. Were it reset as after a complete test, the
        // next rest would have no trigger to belong to.
        EXPECT_EQ(FrmMB_Classic_Class->ReadStatus(5, 1), 1) << "still triggered: its next rest tries again";
        QSqlQuery(FmSQLLib->database()).exec(QStringLiteral("Drop trigger voll"));
        // Only rest is sent, with no new trigger, so the test completes on the state that was
        // kept.
        feed.ruhe(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        EXPECT_TRUE(walk().speicherHinweis().isEmpty());
        EXPECT_EQ(events.size(), 1);
        walk().dxBarButton10Click();
    });
}

// The setup's download: a tampered list token is refused with its log line
// and offers no start; the verified list fills the grids and offers it.
TEST_F(MbClassicWalkTest, OnlyAVerifiedListOffersTheStart)
{
    // Sets only the port, without loading the list, so the grids are still empty when the first
    // download is refused.
    choosePortInFile(feed.pty.linkPath(), 9600);
    // The peer then changes one character of the token's payload after signing it, so the
    // signature no longer fits.
    tamperList = true;
    inSetup = [&] {
        EXPECT_FALSE(setup().cxButton2->isVisible());
        setup().dxBarButton1Click();
        EXPECT_FALSE(setup().cxButton2->isVisible());
        EXPECT_TRUE(setup().virtMeldepunkte.isEmpty());
        EXPECT_EQ(walk().virtMelder.count(), 0);
        EXPECT_TRUE(FmJson_Log->lines().join(u'\n').contains(QStringLiteral("Signatur der Punkteliste ungültig")));

        tamperList = false;
        setup().dxBarButton1Click();
        EXPECT_TRUE(setup().cxButton2->isVisible());
        ASSERT_EQ(setup().virtMeldepunkte.size(), 4);
        // Of the sample points only the second, point 7 in area 1, carries a test date, and so it
        // arrives as already checked.
        EXPECT_EQ(setup().virtMeldepunkte[1].MP_Cloud_Geprueft, 1);
        EXPECT_EQ(walk().virtMelder.count(), 4);
        // One download fills three lists: the setup's, the walk test's and the one for sending to
        // the app.
        EXPECT_EQ(FrmMQTTSend->virtMelder.count(), 4);
        EXPECT_EQ(FrmMB_Classic_Class->GetBereiche_Count(), 2);
        EXPECT_EQ(punktelistepeer::claimsText(listRequests.constLast()),
                  R"({"usrHash":"hash-erika","groundNr":"K-7"})");
        setup().reject();
    };
    // This lambda runs only if the walk-test window opens, so reaching it is the failure.
    run([] { ADD_FAILURE() << "no walk test"; });
}

// The port chosen and configured in the setup is stored as it is used: a
// 19200 panel is heard after a restart.
TEST_F(MbClassicWalkTest, TheConfiguredRateSurvivesARestart)
{
    ASSERT_TRUE(setup().GetMelderListeFromCloud(QStringLiteral("K-7")));
    choosePortInFile(feed.pty.linkPath(), 9600);
    // All four values differ from the 9600, 8, n, 1 in use before, so a value that was not saved
    // would show up.
    portDialog = [](PortSettingsDialog& d) {
        d.setWerte(19200, QSerialPort::Data7, QSerialPort::SpaceParity, QSerialPort::TwoStop);
    };
    inSetup = [&] {
        setup().nrDeviceBox1->setCurrentIndex(setup().nrDeviceBox1->findText(feed.pty.linkPath()));
        setup().nrDeviceBox1Change();
        EXPECT_EQ(setup().portLabel(), feed.pty.linkPath() + QStringLiteral(", 9600, 8, n, 1"));
        setup().KonfigurierenClick();
        EXPECT_EQ(FrmMB_Classic_Class->baudrate, 19200u);
        EXPECT_EQ(FrmMB_Classic_Class->strPar, QStringLiteral("s"));
        setup().reject();
    };
    run([] { ADD_FAILURE() << "no walk test"; });
    // A new object reads the file, so the values cannot come from what the program still holds in
    // memory.
    TFrmSerialSetupClass ini;
    ini.ReadIniDatei();
    EXPECT_EQ(ini.intCom_Baudrate, 19200);
    EXPECT_EQ(ini.strCom_Parity, QStringLiteral("s"));
    EXPECT_EQ(ini.strCom_StopBit, QStringLiteral("2"));
    EXPECT_EQ(ini.intCom_DatenBits, 7);

    // The next program run.
    modules.reset();
    // The old modules had to go first: the assignment in startModules would otherwise build the
    // new ones while the old still exist. The fixture itself stays, with its base and its pty.
    startModules();
    ASSERT_TRUE(setup().GetMelderListeFromCloud(QStringLiteral("K-7")));
    inSetup = [&] {
        // The rate takes five places, so 19200 follows the comma directly where 9600 has a blank
        // before it.
        EXPECT_EQ(setup().portLabel(), feed.pty.linkPath() + QStringLiteral(",19200, 7, s, 2"));
        EXPECT_FALSE(setup().portLabelOrange());
        setup().cxButton2Click();
    };
    run([&] {
        // Read from the pty's end of the line, so it shows how the port was really opened and not
        // just what the setup displays.
        EXPECT_EQ(feed.pty.lineSettings().baudRate, 19200);
        EXPECT_EQ(feed.pty.lineSettings().stopBits, 2);
        mark(5, 1);
        ASSERT_TRUE(testPoint(5, 1));
        walk().dxBarButton10Click();
    });
}

// No start without a chosen port; a port that cannot be opened is told at once.
TEST_F(MbClassicWalkTest, PortsThatAreNotThereAreToldAndStartNothing)
{
    ASSERT_TRUE(setup().GetMelderListeFromCloud(QStringLiteral("K-7")));
    expectedDialogs << std::pair{DialogKind::Informationen, QStringLiteral("Wählen Sie bitte eine COM Port aus.")};
    inSetup = [&] {
        EXPECT_EQ(setup().portLabel(), QStringLiteral("nicht gewählt"));
        EXPECT_TRUE(setup().portLabelOrange());
        setup().cxButton2Click();
        EXPECT_TRUE(setup().isVisible()) << "no walk test";
        setup().reject();
    };
    run([] { ADD_FAILURE() << "no walk test"; });

    // A name in the test's own folder that nothing creates, so it cannot match a port of the
    // machine.
    const QString weg = base.filePath(QStringLiteral("ttyWeg"));
    choosePortInFile(weg, 9600);
    inSetup = [&] {
        EXPECT_EQ(setup().portLabel(), QStringLiteral("nicht gewählt")) << "named in the file, not present";
        EXPECT_TRUE(setup().portLabelOrange());
        setup().cxButton2Click();
    };
    // Assigned, not appended: the first run's dialog is still in the list and would be expected a
    // second time.
    expectedDialogs = {{DialogKind::Fehler, QStringLiteral("kann nicht geöffnet werden")},
                       {DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden")}};
    run([&] {
        // A port named in the file is enough to open the walk test. The failure shows only on
        // opening it, and the window stays in the stopped state.
        EXPECT_TRUE(walk().dxBarButton1->isEnabled()) << "the technician may try again";
        EXPECT_FALSE(walk().bWartungStartJN);
        EXPECT_TRUE(emaLogHas(QStringLiteral("kann nicht geöffnet werden")));
        walk().dxBarButton10Click();
    });
}

}  // namespace

namespace {

using namespace mbclassicwalk;

// The app on a real broker: the setup's and the walk test's own controls,
// the list from the HTTPS cloud, the records from a pty.
class MbClassicAppTest : public World {
protected:
    void SetUp() override
    {
        // Skips before World::SetUp, so no modules are started. TearDown still runs after a skip
        // and copes with the empty pointer.
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto not installed";
        World::SetUp();
        // A failed ASSERT in World::SetUp returns only from that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure())
            return;
        // Comes after World::SetUp because the sample system chosen there sets bMQTTJN to false.
        // An empty text means the start succeeded.
        ASSERT_EQ(appLink.start(QStringLiteral("brelinka-classic")), QString());
    }
    bool waitForAppMessage(const QString& text) { return appLink.waitFor(text, kWaitMs); }

    // The modules are released in TearDown, before this member is destroyed, so the broker
    // outlives the program that talks to it.
    AppOnBroker appLink;
    MqttAppClient& app = appLink.app;
};

// Follows two points through the whole chain: the mark reaches the app as a filter, each state
// change as a status message, and the completed test goes to the table and the cloud. The second
// point is marked from the app's side.
TEST_F(MbClassicAppTest, PointsAreWalkTestedStoredSentConfirmedPublishedAndMarkedByTheApp)
{
    // As the system choice opens the setup: the list loaded, the port of the last run in the file.
    loadListAndPort();
    inSetup = [&] {
        // The list is already loaded, yet the start is not offered until the download in this
        // window has succeeded.
        EXPECT_FALSE(setup().cxButton2->isVisible());
        setup().nrDeviceBox1->setCurrentIndex(setup().nrDeviceBox1->findText(feed.pty.linkPath()));
        setup().nrDeviceBox1Change();
        setup().dxBarButton1Click();  // "Download Meldepunkte"
        ASSERT_TRUE(setup().cxButton2->isVisible());
        // click() goes through the button's own signal, so the connection to the handler is tested
        // too, unlike a direct call of cxButton2Click.
        setup().cxButton2->click();  // "Wartung starten"
    };
    QString key;
    run([&] {
        // With nothing marked, the filter is published as one empty group, not as an empty list.
        ASSERT_TRUE(waitForAppMessage(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}")));
        mark(5, 1);
        ASSERT_TRUE(waitForAppMessage(QStringLiteral(R"({"filter":{"gruppen":[{"gruppe":5,"bereich":1}]}})")));

        feed.ausloesen(5);
        ASSERT_TRUE(waitForAppMessage(QStringLiteral(R"({"status":[{"gruppe":5,"bereich":1,"status":1,"checked":0}]})")));
        feed.ruhe(5);
        // Unlike the trigger's message, this one carries count. checked is still 0 here, so the
        // app must not take it as the sign of a completed test.
        ASSERT_TRUE(waitForAppMessage(
            QStringLiteral(R"({"status":[{"gruppe":5,"bereich":1,"status":0,"count":1,"checked":0}]})")));
        key = FrmEMA_DB_Class->stWartungDSN;
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(5, 1).MP_Cloud_Geprueft == 1; }, kWaitMs));
        ASSERT_EQ(events.size(), 1);

        // The app's filter replaces the marks (once the program listens to the app).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return FrmMQTT_Log->lines().join(u'\n').contains(QStringLiteral("Subscribed to")); }, kWaitMs));
        // A broker does not keep an ordinary message for a client that has not subscribed yet, so
        // publishing before the log line above could lose the filter.
        app.publish(FmSystemLib->strMQTT_Publish, R"({"filter":{"gruppen":[{"gruppe":9,"bereich":2}]}})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(9, 2).PuefenJN == 1; }, kWaitMs));
        EXPECT_EQ(row(5, 1).PuefenJN, 0);
        // Counts only because the app's filter marked point 9; no mark was set in the grid for it.
        ASSERT_TRUE(testPoint(9, 2));
        ASSERT_TRUE(waitForAppMessage(
            QStringLiteral(R"({"status":[{"gruppe":9,"bereich":2,"status":0,"count":1,"checked":0}]})")));
        // Waits for the second answer before closing, so that both rows already have their
        // confirmed status when they are counted below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 2; }, kWaitMs));
        walk().dxBarButton10Click();
    });
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 2);
    EXPECT_EQ(db::readInt(FrmEMA_DB_Class->record.read(key).value("WartungStatus")), 2);
}

}  // namespace
