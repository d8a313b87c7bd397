// The fire-alarm main road end to end: login, inspection choice, wizard with
// the cloud check and the interface test, a maintenance whose detector
// events a simulated Esser IQ8C panel prints on a pty, pause, resume and end,
// against the local HTTPS cloud.
#include "roadworld.h"

using MainRoadTest = RoadWorld;

// Two halves share one maintenance: the first ends with a pause, the second resumes the same
// record by its key. Both run in the handler onWartung, which is therefore assigned again before
// the resume.
TEST_F(MainRoadTest, DetectorEventsAreStoredSentAndConfirmedFromLoginToTheEnd)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);

    ASSERT_EQ(FmMain->FormShow(), 24);
    EXPECT_EQ(FmMain->statusText(1), QStringLiteral("Techniker ID : 815"));

    onWartung = [this] {
        ASSERT_TRUE(FmBMALib->nrComm1->isOpen());
        // The panel's text arrives in its own 8-bit character set: byte 0x81 must end up as "ü",
        // so "B\x81ro 1" is stored as "Büro 1". The escape stops at "r" because that is no hex
        // digit; a digit or a letter from a to f there would be taken into it.
        panel.send(esserFeuer(3, 1, "B\x81ro 1") + esserFeuer(3, 2, "B\x81ro 2") + esserFeuer(4, 7, "Lager"), 30);
        // Pausing only after all three confirmations fixes the order of the messages checked
        // below. A failed ASSERT leaves just this handler, so the pause is skipped and the checks
        // after the click still run.
        ASSERT_TRUE(QTest::qWaitFor([this] { return confirmed() == 3; }, kWaitMs)) << events() << " stored";
        FmWartung->WartungUnterbrechen();
    };
    // The click returns only when the windows it opened are done, so handlers must be assigned
    // before it and results can be checked right after it.
    FmMain->buttonPruefungStarten()->click();

    // Check (900), the test detector was neither stored nor sent, start (920), three events, pause (930).
    EXPECT_EQ(sent, (QStringList{"1/900", "2/920", "3/2", "3/3", "3/4", "5/930"}));
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where WartungStatus = 1 and BeginGesendet = 1 "
                                    "and PauseGesendet = 1")),
              1);
    EXPECT_EQ(FmMain->counterText(0), QStringLiteral("1"));
    QSqlQuery texts(FmSQLLib->database());
    // Sorted by SatzID, the first row is the first event printed. Its MITID_Cloud of 2 is the id
    // seen in the sent message "3/2".
    ASSERT_TRUE(texts.exec(QStringLiteral("Select MelderText, Gruppe, MITID_Cloud from WartDetail order by SatzID")));
    ASSERT_TRUE(texts.next());
    EXPECT_EQ(texts.value(0).toString(), QStringLiteral("Büro 1"));
    EXPECT_EQ(texts.value(2).toInt(), 2);

    // Resume (940) and end: one more event, then the end message (950) completes the cloud.
    const QString dsn = FmWartung->sSatzDSN;
    // confirmed() counts over the whole maintenance: three events from before the pause and this
    // one make 4.
    onWartung = [this] {
        panel.send(esserFeuer(5, 1, "Halle"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return confirmed() == 4; }, kWaitMs));
        FmWartung->WartungBeenden();
    };
    FmWartung->WartungWiederaufnahme(dsn);

    // The first half left six entries, so mid(6) starts at the resume. The cloud check is
    // repeated, and the event ids carry on across the pause: 2, 3, 4, then 5.
    EXPECT_EQ(sent.mid(6), (QStringList{"1/900", "6/940", "3/5", "4/950"}));
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where WartungStatus = 2 and CloudStatus = 1 "
                                    "and EndeGesendet = 1 and WiederAudGesendet = 1")),
              1);
    // The flag of the single event is spelled ClaudStatus in WartDetail, while the maintenance as
    // a whole has CloudStatus in Wartung.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 4);
}

TEST_F(MainRoadTest, RefusedDetectorStaysUnconfirmedAndHoldsBackTheEndMessage)
{
    // Event ids start at 2, so id 3 is the second detector, "Treppe"; "Flur" with id 2 is
    // accepted.
    refusedIds = {3};
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);
    ASSERT_EQ(FmMain->FormShow(), 24);

    onWartung = [this] {
        panel.send(esserFeuer(3, 1, "Flur") + esserFeuer(3, 2, "Treppe"), 30);
        // Waits for messages sent, not for confirmations, since the refused event would let a wait
        // for two run out. The four are the check, the start and both events; a refused one counts
        // as sent too.
        ASSERT_TRUE(QTest::qWaitFor([this] { return events() == 2 && sent.size() == 4; }, kWaitMs));
        FmWartung->WartungBeenden();
    };
    FmMain->buttonPruefungStarten()->click();

    EXPECT_EQ(confirmed(), 1);
    EXPECT_FALSE(sent.contains(QStringLiteral("4/950")));
    // Ending works locally without the cloud: the status becomes 2 while CloudStatus stays 0, and
    // that keeps the maintenance in the cloud counter.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where WartungStatus = 2 and CloudStatus = 0")), 1);
    EXPECT_EQ(FmMain->counterText(2), QStringLiteral("1"));
}

// Covers the way out of an outage: the maintenance is ended with its event unconfirmed, and a
// later run from the history delivers the event and then the end message.
TEST_F(MainRoadTest, StalledCloudLeavesEventsUnconfirmedAndTheHistoryCompletesThemLater)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);
    ASSERT_EQ(FmMain->FormShow(), 24);

    onWartung = [this] {
        // Stalling starts only here, after the check and the start message went through. The
        // stalled event still counts as sent, which makes three entries.
        stallEvents = true;
        panel.send(esserFeuer(8, 1, "Archiv"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return events() == 1 && sent.size() == 3; }, kWaitMs));
        FmWartung->WartungBeenden();  // an unconfirmed detector holds the end message back
    };
    onWait = [](SendeWartenDialog&) { return int(QDialog::Rejected); };  // the technician does not wait
    FmMain->buttonPruefungStarten()->click();

    EXPECT_EQ(events(), 1);
    EXPECT_EQ(confirmed(), 0);
    EXPECT_EQ(waitTexts.size(), 1);
    EXPECT_EQ(dialogs.shown().size(), 2);  // the interface test's question and success only
    EXPECT_FALSE(sent.contains(QStringLiteral("4/950")));
    EXPECT_EQ(FmMain->counterText(2), QStringLiteral("1"));

    // Back in reach of the cloud, the history re-sends what is missing.
    stallEvents = false;
    // Without this the first attempt at "3/2" would still be in the list, and the comparison below
    // could not show what the history itself sent.
    sent.clear();
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Es wurden alle Melder in die Cloud übertragen."));
    onHistorie = [] {
        // Also guards first() below, which must not be called on an empty list.
        ASSERT_EQ(FmWartungshistorie->gelisteteDSNs().size(), 1);
        FmWartungshistorie->intSendePauseMs = 5;
        FmWartungshistorie->waehleWartung(FmWartungshistorie->gelisteteDSNs().first());
        FmWartungshistorie->DatenAnCloudSenden();
    };
    FmMain->onListeCloudNichtGesendet();  // the list icon of the cloud counter

    // The unconfirmed event first, the end message last.
    EXPECT_EQ(sent, (QStringList{"3/2", "4/950"}));
    EXPECT_EQ(confirmed(), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where CloudStatus = 1 and EndeGesendet = 1")), 1);
    FmMain->LeseZaehlerCloud();
    EXPECT_EQ(FmMain->counterText(2), QStringLiteral("0"));
}

// Intake, window and sending must not wait for each other: while the cloud stalls, each event has
// to be stored promptly and the commands stay usable, then the backlog drains without losses or
// duplicates.
TEST_F(MainRoadTest, AStalledCloudHoldsUpNeitherTheIntakeNorTheWindowAndEveryEventIsConfirmedOnceItAnswers)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);
    ASSERT_EQ(FmMain->FormShow(), 24);

    constexpr int kEvents = 100;
    int lateStores = 0;
    bool commandsUsable = true;
    onWartung = [&] {
        stallEvents = true;
        // Keeps the pauses between retries short, so that the backlog starts moving soon after the
        // cloud answers again.
        FmCloudAPI->melderSender->maxBackoffMs = 300;
        // Each event gets its own group and detector: i = 0 gives 10/1, i = 49 gives 10/50, i = 50
        // gives 11/1 and i = 99 gives 11/50.
        for (int i = 0; i < kEvents; ++i) {
            // A printer at 57,600 baud: about 10 ms a line.
            panel.send(esserFeuer(10 + i / 50, i % 50 + 1, "Flur " + QByteArray::number(i)), 10);
            // Late events are counted, not asserted, so the run goes on and the total is reported
            // at the end. The count must match exactly: a lost event would make all later rounds
            // late as well.
            if (!QTest::qWaitFor([&] { return events() == i + 1; }, 100))
                ++lateStores;
            // Once false, the flag stays false, so a single blocked moment during the hundred
            // rounds fails the test.
            commandsUsable = commandsUsable && FmWartung->actWartungUnterbrechen->isEnabled()
                && FmWartung->actWartungBeenden->isEnabled() && !FmWartung->sendetGerade();
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return !FmWartung->cloudHinweis().isEmpty(); }, kWaitMs));
        EXPECT_TRUE(FmWartung->cloudHinweis().startsWith(QStringLiteral("Cloud nicht erreichbar")));
        EXPECT_EQ(confirmed(), 0);

        // The cloud answers again: the queue delivers everything, each once.
        stallEvents = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return confirmed() == kEvents; }, 30000)) << confirmed();
        // The notice may clear a little after the last confirmation, hence its own wait. As an
        // EXPECT it lets the maintenance be ended even when it fails.
        EXPECT_TRUE(QTest::qWaitFor([] { return FmWartung->cloudHinweis().isEmpty(); }, kWaitMs));
        FmWartung->WartungBeenden();
    };
    FmMain->buttonPruefungStarten()->click();

    EXPECT_EQ(lateStores, 0) << "events stored later than 100 ms after their last line";
    EXPECT_TRUE(commandsUsable);
    EXPECT_EQ(events(), kEvents);
    // A hundred different ids show that none is missing; the loop then shows that none was
    // accepted twice.
    EXPECT_EQ(acceptedEvents.size(), kEvents);
    for (auto it = acceptedEvents.cbegin(); it != acceptedEvents.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "Mi. ID " << it.key();
    // Everything was confirmed before the end, so there was nothing left to wait for and the wait
    // dialog did not open.
    EXPECT_TRUE(waitTexts.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where CloudStatus = 1")), 1);
}

TEST_F(MainRoadTest, APulledCableIsShownAtOnceTheLinkComesBackByItselfAndTheEndNamesTheGap)
{
    // Set before the login and the wizard, because the port is already open when the maintenance
    // starts.
    portPath = panel.linkPath();
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);
    ASSERT_EQ(FmMain->FormShow(), 24);

    QStringList hinweise;
    onWartung = [&] {
        FmBMALib->nrComm1->reopenIntervalMs = 100;
        panel.send(esserFeuer(1, 1, "vorher"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return events() == 1; }, kWaitMs));

        // Expected before the cable is pulled: the warning comes up by itself while the wait below
        // runs the event loop. The reconnect message is scripted ahead of replug() for the same
        // reason.
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Die Verbindung zur Brandmeldezentrale ist seit"));
        panel.unplug();
        ASSERT_TRUE(QTest::qWaitFor([] { return !FmWartung->verbindungHinweis().isEmpty(); }, kWaitMs));
        // Kept now because the notice is empty again once the link is back; its text is checked
        // after the run.
        hinweise << FmWartung->verbindungHinweis();

        dialogs.expect(DialogKind::Informationen, QStringLiteral("wieder da"));
        panel.replug();
        ASSERT_TRUE(QTest::qWaitFor([] { return FmWartung->verbindungHinweis().isEmpty(); }, kWaitMs));
        // Proves that the reopened port really delivers events, not just that the notice went
        // away.
        panel.send(esserFeuer(1, 2, "nachher"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return events() == 2; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([this] { return confirmed() == 2; }, kWaitMs));

        // The closing warning is due although the link has long been restored, since events may
        // have been missed in the gap. The scripted text stops where the times begin.
        dialogs.expect(DialogKind::Warnung, QStringLiteral("war unterbrochen: von "));
        FmWartung->WartungBeenden();
    };
    FmMain->buttonPruefungStarten()->click();

    EXPECT_TRUE(dialogs.allAnswered());
    ASSERT_EQ(hinweise.size(), 1);
    EXPECT_TRUE(hinweise[0].startsWith(QStringLiteral("Verbindung zur BMZ unterbrochen seit ")));
    const QString log = FmBMA_Log->lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Verbindung zur BMZ unterbrochen: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Verbindung zur BMZ wiederhergestellt")));
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where CloudStatus = 1")), 1);
}
