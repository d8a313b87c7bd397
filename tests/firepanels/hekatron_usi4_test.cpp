/*
 * Checks how TFmHekatron_USI4 turns panel lines into fire reports and how its timer polls a serial
 * port. A record takes three lines: an alarm line with group, detector, date and time, a middle
 * line that shows up in no report, and the text. The first fixture hands lines to WerteSatzAus and
 * compares trace, database rows, cloud messages and pushes index by index. The flags set by
 * imTest() or inWartung() decide whether a completed record is judged with dialogs or stored and
 * sent. The second fixture puts simulated panels behind the wizard's and the intake's ports, to
 * see which one receives the poll bytes.
 */
#include "firepanelworld.h"

#include "firepanels/hekatron_usi4.h"
#include "peers/panelsim.h"
#include "platform/serialport.h"
#include "support/scripteddialogs.h"

#include <QTest>

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

// The base publishes a fresh module in FmHekatron_USI4, and the tests reach it through that
// global. neueWartung() replaces the object, so a reference to the module must be taken after that
// call.
class HekatronUsi4Test : public RecogniserWorld<TFmHekatron_USI4, FmHekatron_USI4, &TFmHekatron_USI4::WerteSatzAus> {
protected:
    // The trailing slash is needed: feed() joins folder and fixture name without adding one.
    HekatronUsi4Test() : RecogniserWorld(QStringLiteral("hekatron_usi4/")) { }

    // Hands over one complete record. The report runs inside the third call, so expected dialogs
    // must be scripted before this is called.
    void melde(const QByteArray& alarm, const QByteArray& text)
    {
        FmHekatron_USI4->WerteSatzAus(alarm);
        FmHekatron_USI4->WerteSatzAus("Rauchmelder");
        FmHekatron_USI4->WerteSatzAus(text);
    }
};

// Runs each fixture in a fresh maintenance and follows every report to its four destinations:
// trace, table row, cloud message and push.
TEST_F(HekatronUsi4Test, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
        bool zweiteUnlesbar = false;  // the second report's date and time do not parse
    };
    const Case cases[] = {
        // Control bytes and CP850 text; "ALARM" is reported as "Feuer"; lines
        // outside a record and an alarm line in lower case are ignored.
        {"feuer.txt",
         {{"12.03.2026", "09:58:00", "Feuer", "3", "12", "Flur Küche EG"},
          {"12.03.2026", "09:59:00", "Feuer", "12", "104", "Büro Ä1"}}},
        // An alarm line replaces the record begun before it, also at its third line.
        {"zwei_alarme.txt",
         {{"12.03.2026", "09:51:00", "Feuer", "5", "2", "Treppenhaus"},
          {"12.03.2026", "09:55:00", "Feuer", "2", "6", "Keller"}}},
        // An empty third line is an empty text; without "," and ":" date and
        // time are taken from the line's start and passed on unchanged.
        {"leerer_text.txt",
         {{"12.03.2026", "09:40:00", "Feuer", "2", "7", ""},
          {"FEUER GRUP", "FEUER:00", "Feuer", "4", "8", "Werkstatt"}},
         true},
    };
    // Set before the first record is fed, as one push per report is expected below.
    token.boolPushJN = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Empties trace, requests, pushes and rows, so that index i means the same report in all
        // four lists of this case.
        neueWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = traceReports();
        const QList<Gespeichert> rows = gespeichert();
        // sent() waits until the event queue is idle. It has to come before the look at pushes,
        // which the queue fills as well.
        const auto nachrichten = sent();
        // These are assertions because the loop below indexes all four lists by the same i.
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        ASSERT_EQ(nachrichten.size(), c.erwartet.size());
        ASSERT_EQ(pushes.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            expectReport(ist[i], e, i);
            // expectStored() does not fit here: it would expect an invalid date from "FEUER GRUP",
            // while the row holds the pinned 12.03.2026 10:00:00.
            if (c.zweiteUnlesbar && i == 1) {
                // The record keeps the computer's moment for what does not parse.
                EXPECT_EQ(rows[i].datum.date(), now.date());
                EXPECT_EQ(rows[i].uhrzeit, now.time());
                EXPECT_EQ(rows[i].text, e.text);
            } else {
                expectStored(rows[i], e, QStringLiteral("Feuer"), i);
            }
            // The message carries the time text as it was cut from the line, so "FEUER:00" goes
            // out unchanged although the row holds a real time.
            EXPECT_EQ(nachrichten[i]["param4"], e.uhrzeit.toStdString()) << i;
            EXPECT_EQ(nachrichten[i]["param7"], "Feuer") << i;
            // The cloud client sends an empty text as "nicht vorhanden".
            EXPECT_EQ(QString::fromStdString(nachrichten[i]["param9"].get<std::string>()),
                      e.text.isEmpty() ? QStringLiteral("nicht vorhanden") : e.text)
                << i;
            EXPECT_EQ(pushes[i].sMeldArt, QStringLiteral("Feuer")) << i;
            EXPECT_EQ(pushes[i].sMeldGrp, e.gruppe) << i;
            EXPECT_EQ(pushes[i].sMeldNr, e.melder) << i;
        }
        // The record is cleared; date and time stay until the next alarm line.
        const TFmHekatron_USI4& m = *FmHekatron_USI4;
        // Back at 0, the module waits for the next alarm line; a leftover count would take a stray
        // line for part of a record.
        EXPECT_EQ(m.iSatz, 0);
        EXPECT_FALSE(m.bFeuerDa || m.bMeldungDa);
        EXPECT_TRUE(m.sMelder.isEmpty() && m.sGruppe.isEmpty() && m.sMeldung.isEmpty() && m.sMText.isEmpty());
        EXPECT_EQ(QString::fromLatin1(m.sDatum), c.erwartet.last().datum);
        EXPECT_EQ(QString::fromLatin1(m.sUhrzeit), c.erwartet.last().uhrzeit);
    }
}

// Lines that do not qualify as an alarm line must leave the module untouched, and the phase that
// counts for a record is the one in force at its third line.
TEST_F(HekatronUsi4Test, OnlyRecordLinesCountAndARecordSpansAMaintenanceStart)
{
    inWartung();
    // None of these begins a record: a middle line without an alarm before it, an alarm in lower
    // case, a group without "/", and an empty line.
    for (const QByteArray& line : {QByteArray("Rauchmelder"), QByteArray("feuer gruppe 5/1 Do,12.03.2026 09:00"),
                                   QByteArray("FEUER GRUPPE 12 Do,12.03.2026 09:00"), QByteArray()})
        FmHekatron_USI4->WerteSatzAus(line);
    EXPECT_TRUE(bmaLog.isEmpty());
    EXPECT_EQ(FmHekatron_USI4->iSatz, 0);
    EXPECT_FALSE(FmHekatron_USI4->bFeuerDa);

    // Begun during the interface test, completed in the maintenance that follows.
    imTest();
    // Nothing is scripted, as two lines of a record must not yet bring up the dialogs of the
    // interface test.
    ScriptedDialogs keine;
    FmHekatron_USI4->WerteSatzAus("FEUER GRUPPE 9/1 Do,12.03.2026 09:59");
    FmHekatron_USI4->WerteSatzAus("Rauchmelder");
    // Two of the three lines are in. Switching the phase next changes the intake's flags but not
    // the module's state.
    EXPECT_EQ(FmHekatron_USI4->iSatz, 2);
    inWartung();
    FmHekatron_USI4->WerteSatzAus("Archiv");
    const QList<Gespeichert> rows = gespeichert();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].gruppe, QStringLiteral("9"));
    EXPECT_EQ(rows[0].text, QStringLiteral("Archiv"));
    // An empty memo shows that the record was not also written to the wizard as a test report.
    EXPECT_TRUE(memo().isEmpty());
}

// Each case gives the dialogs in the order they must appear: first a deviation from the clock
// pinned at 10:00, then the verdict on group and detector. A deviation alone does not fail the
// test, as the last case shows.
TEST_F(HekatronUsi4Test, InterfaceTestChecksClockFirstThenGroupAndDetector)
{
    using Dialog = QPair<DialogKind, QString>;
    struct Case {
        const char* alarm;
        QList<Dialog> dialoge;
        bool gueltig;
    };
    const QString fehler = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, ");
    // 09:58 and 09:59 pass without a warning, while 09:50 is reported as 10 minutes. With the date
    // one day back the warning names days, and the two minutes are not mentioned. "SG12" and "3A"
    // are refused for their letters.
    const Case cases[] = {
        {"FEUER GRUPPE 12/3 Do,12.03.2026 09:58", {{DialogKind::Informationen, ReportStep::erfolgText()}}, true},
        // "N" is not among the refused letters.
        {"FEUER GRUPPE 12/3N Do,12.03.2026 09:58", {{DialogKind::Informationen, ReportStep::erfolgText()}}, true},
        {"FEUER GRUPPE SG12/3 Do,12.03.2026 09:50",
         {{DialogKind::Warnung, QStringLiteral("Abweichung von 10 Minuten.")},
          {DialogKind::Fehler, fehler + QStringLiteral("Melder 3 Gruppe SG12")}},
         false},
        {"ALARM GRUPPE 12/3A Do,12.03.2026 09:59",
         {{DialogKind::Fehler, fehler + QStringLiteral("Melder 3A Gruppe 12")}},
         false},
        {"FEUER GRUPPE 12/3 Mi,11.03.2026 09:58",
         {{DialogKind::Warnung, QStringLiteral("Abweichung von 1 Tagen.")},
          {DialogKind::Informationen, ReportStep::erfolgText()}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alarm);
        // Also clears bTestMelderDa. Without that, a case following a valid one would show no
        // verdict, as the block after the loop demonstrates.
        imTest();
        wizard.btnStart->setEnabled(false);
        wizard.cxMemo1->clear();
        ScriptedDialogs dialogs;
        for (const Dialog& d : c.dialoge)
            dialogs.expect(d.first, d.second);
        // The literal is split because "c" is a hex digit and would otherwise be read as part of
        // the escape \x81, which is "ü" in CP850.
        melde(c.alarm,
              "Test K\x81"
              "che");
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), c.dialoge.size());
        EXPECT_EQ(bmaLib.bTestMelderDa, c.gueltig);
        EXPECT_EQ(wizard.btnStart->isEnabled(), c.gueltig);
        const QStringList m = memo();
        // Seven lines make one report in the memo. Index 3 is the event, which reads "Feuer" for
        // an "ALARM" line too, and index 6 is the text.
        ASSERT_EQ(m.size(), 7);
        EXPECT_EQ(m[3], QStringLiteral("Ereignis : Feuer"));
        EXPECT_EQ(m[6], QStringLiteral("Meldertext : Test Küche"));
    }

    // Once a test detector was seen, an invalid one shows no dialog.
    {
        // Relies on the last case above being a valid one: it left bTestMelderDa set, and imTest()
        // is deliberately not called again.
        ScriptedDialogs keine;
        melde("FEUER GRUPPE SG12/3 Do,12.03.2026 09:58", "Flur");
        EXPECT_TRUE(keine.shown().isEmpty());
        EXPECT_TRUE(bmaLib.bTestMelderDa);
    }
    // Covers all the reports above: in the interface test nothing is stored, sent or pushed,
    // whether the detector was valid or not.
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
}

// Pins the static helpers on odd lines, where they return cut text rather than an error.
TEST_F(HekatronUsi4Test, LineHelpers)
{
    struct Feld {
        const char* zeile;
        const char* datum;
        const char* uhrzeit;
        const char* gruppe;
        const char* melder;
    };
    // The date is the ten characters after the ",", the time five characters from two before the
    // ":", with ":00" added. The detector ends two characters before the ",", where the weekday
    // begins: "3  Do," leaves "3", and "ab," leaves nothing because "ab" is taken for the weekday.
    const Feld felder[] = {
        {"FEUER    GRUPPE  12/3  Do,12.03.2026 09:58", "12.03.2026", "09:58:00", "12", "3"},
        {"ALARM GRUPPE 104/12 Fr,13.03.2026 23:59 Rauch", "13.03.2026", "23:59:00", "104", "12"},
        // Without "," and ":" from the start of the line.
        {"FEUER GRUPPE 8/4", "FEUER GRUP", "FEUER:00", "8", "4"},
        // Fewer characters at the end; a ":" near the start reads from the start.
        {"9:5 FEUER GRUPPE 1/2 Do,12.03.", "12.03.", "9:5 F:00", "1", "2"},
        // A "," among the first two characters after the "/" cuts nothing.
        {"FEUER GRUPPE 5/1,12.03.2026", "12.03.2026", "FEUER:00", "5", "1,12.03.2026"},
        // No "/" after "GRUPPE": the group is all of the rest, the detector too up to the weekday.
        {"A/B FEUER GRUPPE 7 Do,12.03.2026 09:00", "12.03.2026", "09:00:00", "7 Do,12.03.2026 09:00", "7"},
        {"FEUER GRUPPE 5/ab,", "", "FEUER:00", "5", ""},
    };
    for (const Feld& f : felder) {
        SCOPED_TRACE(f.zeile);
        EXPECT_EQ(TFmHekatron_USI4::HoleDatum(f.zeile), QByteArray(f.datum));
        EXPECT_EQ(TFmHekatron_USI4::HoleUhrzeit(f.zeile), QByteArray(f.uhrzeit));
        EXPECT_EQ(TFmHekatron_USI4::HoleGruppe(f.zeile), QByteArray(f.gruppe));
        EXPECT_EQ(TFmHekatron_USI4::HoleMelder(f.zeile), QByteArray(f.melder));
    }

    struct Alarm {
        const char* zeile;
        bool ist;
    };
    // An alarm line needs "FEUER" or "ALARM", "GRUPPE" and a "/", in capitals. Their order and the
    // spaces between them do not matter, so "FEUERALARM/GRUPPE" counts.
    for (const Alarm& a :
         {Alarm{"FEUER GRUPPE 1/2", true}, Alarm{"ALARM GRUPPE 1/2", true}, Alarm{"FEUERALARM/GRUPPE", true},
          Alarm{"FEUER GRUPPE 12", false}, Alarm{"FEUER Gruppe 1/2", false}, Alarm{"feuer gruppe 1/2 alarm", false},
          Alarm{"STOERUNG GRUPPE 1/2", false}})
        EXPECT_EQ(TFmHekatron_USI4::IstFeuerUndGruppeImText(a.zeile), a.ist) << a.zeile;

    // Bytes such as 0x9D and 0x08 vanish from the middle of the line as well, while the single
    // blanks between the words stay.
    EXPECT_EQ(TFmHekatron_USI4::CheckSteuerzeichen("\x18\x1b  FEUER\x9d GRUPPE\x08 1/2\n\t "),
              QByteArray("FEUER GRUPPE 1/2"));
    // The escape byte goes, but the printable rest of the sequence stays as text.
    EXPECT_EQ(TFmHekatron_USI4::CheckSteuerzeichen("\x1b[D"), QByteArray("[D"));
    // 0x01 is dropped at the ends but kept between "a" and "b", unlike the bytes in the first
    // example. The literal is split because "b" is a hex digit.
    EXPECT_EQ(TFmHekatron_USI4::CheckSteuerzeichen("\x01 a\x01"
                                                   "b\x02 "),
              QByteArray("a\x01"
                         "b"));
    EXPECT_EQ(TFmHekatron_USI4::OEM2Ansi("K\x81"
                                         "che \x8e"),
              QStringLiteral("Küche Ä"));
    EXPECT_TRUE(TFmHekatron_USI4::OEM2Ansi({}).isEmpty());
}

// The poll on the panel's port: two panels on ptys, one behind the wizard's
// port and one behind the intake's.
class HekatronUsi4PollTest : public HekatronUsi4Test {
protected:
    void SetUp() override
    {
        HekatronUsi4Test::SetUp();
        // The base SetUp() has already run, so TearDown() finds a module and ports even when the
        // test is skipped for want of a pty.
        try {
            wizardPanel = std::make_unique<PanelSimulator>();
            intakePanel = std::make_unique<PanelSimulator>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no pty: " << e.what();
        }
        wizard.nrComm1->portName = wizardPanel->slavePath();
        bmaLib.nrComm1->portName = intakePanel->slavePath();
        system.intGewBMZIndex = 50;
    }
    void TearDown() override
    {
        // Goes through the global, which the base TearDown() sets to null, and so has to come
        // first. It also keeps a late tick away from the ports being closed.
        FmHekatron_USI4->StoppeTimer();
        wizard.nrComm1->close();
        bmaLib.nrComm1->close();
        HekatronUsi4Test::TearDown();
    }

    // What each panel has received after the port's output was written.
    void warteAufAusgabe(qsizetype wizardErwartet, qsizetype intakeErwartet)
    {
        (void)QTest::qWaitFor(
            [&] {
                // The sizes are totals since the panel was created. A panel that should get
                // nothing meets its condition at once, which is why a further wait follows to
                // catch unwanted bytes.
                return wizardPanel->received().size() >= wizardErwartet
                    && intakePanel->received().size() >= intakeErwartet;
            },
            2000);
        QTest::qWait(50);  // nothing more may come
    }

    // The panels are destroyed before the ports, which belong to the base fixture; TearDown()
    // therefore closes the ports while both panels still exist.
    std::unique_ptr<PanelSimulator> wizardPanel;
    std::unique_ptr<PanelSimulator> intakePanel;
};

// A poll goes out only if the panel code is 50 and the port of the running phase is open. A closed
// port must not divert the poll to the other one.
TEST_F(HekatronUsi4PollTest, EachTickPollsThePortOfTheRunningPhase)
{
    struct Case {
        const char* name;
        int code;
        bool test;
        bool wizardOffen;
        bool intakeOffen;
        bool anWizard;
        bool anIntake;
    };
    const Case cases[] = {
        {"test: the wizard's port", 50, true, true, true, true, false},
        {"maintenance: the intake's port", 50, false, true, true, false, true},
        {"another panel code during the test", 51, true, true, true, false, false},
        {"another panel code in a maintenance", 30, false, true, true, false, false},
        {"test with the wizard's port closed", 50, true, false, true, false, false},
        {"maintenance with the intake's port closed", 50, false, true, false, false, false},
    };
    const QByteArray poll("\x1b[D");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.intGewBMZIndex = c.code;
        // This flag alone tells the phases apart here: set, the wizard's port is polled, otherwise
        // the intake's.
        bmaLib.bMelderTest = c.test;
        wizard.nrComm1->close();
        bmaLib.nrComm1->close();
        if (c.wizardOffen)
            wizard.nrComm1->open();
        if (c.intakeOffen)
            bmaLib.nrComm1->open();
        // The panels keep what earlier cases sent, so each comparison starts at the size reached
        // before the ticks.
        const qsizetype wizardVorher = wizardPanel->received().size();
        const qsizetype intakeVorher = intakePanel->received().size();
        // Two ticks are called by hand, without the timer, so the addressed panel must receive the
        // three poll bytes twice.
        FmHekatron_USI4->HekatronTimerTimer();
        FmHekatron_USI4->HekatronTimerTimer();
        const QByteArray erwartet = poll + poll;
        warteAufAusgabe(wizardVorher + (c.anWizard ? erwartet.size() : 0),
                        intakeVorher + (c.anIntake ? erwartet.size() : 0));
        EXPECT_EQ(wizardPanel->received().mid(wizardVorher), c.anWizard ? erwartet : QByteArray());
        EXPECT_EQ(intakePanel->received().mid(intakeVorher), c.anIntake ? erwartet : QByteArray());
    }
}

// Uses the real timer, with only the intake's port open.
TEST_F(HekatronUsi4PollTest, TimerPollsOnceASecondFromStartToStop)
{
    TFmHekatron_USI4& modul = *FmHekatron_USI4;
    EXPECT_FALSE(modul.HekatronTimer.isActive());
    EXPECT_EQ(modul.HekatronTimer.interval(), 1000);

    inWartung();
    bmaLib.nrComm1->open();
    modul.StarteTimer();
    ASSERT_TRUE(modul.HekatronTimer.isActive());
    QTest::qWait(200);
    // A running timer is left as it runs, not restarted.
    modul.StarteTimer();
    // A restart would put the remaining time back to about 1000 ms; after the 200 ms wait a timer
    // left alone is below 900.
    EXPECT_LT(modul.HekatronTimer.remainingTime(), 900);
    EXPECT_TRUE(QTest::qWaitFor([&] { return intakePanel->received() == QByteArray("\x1b[D"); }, 2000));

    modul.StoppeTimer();
    EXPECT_FALSE(modul.HekatronTimer.isActive());
    // Longer than one interval, so a timer still running would add a second poll.
    QTest::qWait(1200);
    EXPECT_EQ(intakePanel->received(), QByteArray("\x1b[D"));
    EXPECT_TRUE(wizardPanel->received().isEmpty());
}

}  // namespace
