/*
 * Drives ReportStep::run directly with hand-built reports and profiles, with no recogniser in
 * front, and checks what a step does: complete date and time, trace, warn about the clock, judge
 * group and detector, write the memo, store, send and push. The flags in bmaLib select interface
 * test or maintenance, and the profile sets order, texts and conditions. Dialogs have to be
 * scripted before run() is called. The step writes the id and the completed values back into the
 * report, so tests read them afterwards and build a new report for each run.
 */
#include "firepanelworld.h"

#include "firepanels/esser_iq8c_m.h"
#include "support/scripteddialogs.h"

#include <optional>

namespace {

using platform::DialogKind;

// Failure text of the Esser profile, with no comma after "falsch"; the profile from uhrZuerst()
// has one, so the two texts cannot be confused.
const QString kFehler = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch Melder ");

// The number comes in as text, so the tables state the rounded result literally instead of
// computing it the way the step does.
QString minutenWarnung(const char* n)
{
    return QStringLiteral("Die Uhrzeit des Melders ist nicht korrekt, es besteht eine Abweichung von ")
        + QLatin1String(n) + QStringLiteral(" Minuten.");
}
QString tageWarnung(const char* n)
{
    return QStringLiteral("Das Datum des Melders ist nicht korrekt, es besteht eine Abweichung von ") + QLatin1String(n)
        + QStringLiteral(" Tagen.");
}

// Profile with the clock check before the validity check. With fallback set, a date or time that
// does not parse is replaced by the computer's; without it the raw text passes through. Fields not
// set here keep the defaults of ReportProfile, and tests change single ones on the returned copy.
ReportProfile uhrZuerst(bool fallback = true)
{
    ReportProfile p;
    p.name = QStringLiteral("Uhr zuerst");
    p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
    p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
    p.fallback = fallback;
    return p;
}

class ReportStepTest : public FirePanelWorld {
protected:
    // Group 12 and detector 3 pass the validity check, so a test names them only when they matter.
    // The entry time is the world's clock, against which the clock check measures the report. The
    // id stays unset because the step assigns it.
    DetectorReport report(const QString& datum, const QString& uhrzeit, const QString& gruppe = QStringLiteral("12"),
                          const QString& melder = QStringLiteral("3"))
    {
        DetectorReport r;
        r.datum = datum;
        r.uhrzeit = uhrzeit;
        r.ereignis = QStringLiteral("Feuer");
        r.melder = melder;
        r.gruppe = gruppe;
        r.text = QStringLiteral("Flur Küche");
        r.eingang = now;
        return r;
    }
    // Texts in the order shown, for comparing a whole text; a script entry is satisfied by a part
    // of it.
    QStringList shownTexts(const ScriptedDialogs& dialogs) const
    {
        QStringList texts;
        for (const platform::DialogRequest& r : dialogs.shown())
            texts << r.text;
        return texts;
    }

    ReportStep step;
};

TEST_F(ReportStepTest, ClockCheckWarnsByMinutesOrByDaysRoundingHalvesToEven)
{
    // Entry time 12.03.2026 10:00:00.
    struct Case {
        const char* datum;
        const char* uhrzeit;
        // Without a value only the success dialog may appear.
        std::optional<QString> warnung;
        // Off for values that do not parse, so that the computer's date and time do not take their
        // place.
        bool fallback = true;
    };
    // Up to 5 minutes pass silently; from a full day on, days are reported instead of minutes.
    // 13.03. 09:59:59 is one second short of a day and rounds to 1440 minutes. 14.03. 22:00 is 60
    // hours after entry, 2.5 days, and gives 2; 08.03. 22:00 is 84 hours before, 3.5 days, and
    // gives 4.
    const Case cases[] = {
        {"12.03.2026", "10:05:00", std::nullopt},  // exactly 5 minutes
        {"12.03.2026", "10:05:30", minutenWarnung("6")},  // 5.5 -> 6
        {"12.03.2026", "09:54:30", minutenWarnung("6")},  // the same in the past
        {"12.03.2026", "10:06:30", minutenWarnung("6")},  // 6.5 -> 6
        {"12.03.2026", "09:59:01", std::nullopt},
        {"13.03.2026", "09:59:59", minutenWarnung("1440")},  // just under a day
        {"13.03.2026", "10:00:00", tageWarnung("1")},  // a day: only the date warning
        {"14.03.2026", "22:00:00", tageWarnung("2")},  // 2.5 -> 2
        {"08.03.2026", "22:00:00", tageWarnung("4")},  // 3.5 -> 4, in the past
        {" 12.03.2026 ", "    09:58 ", std::nullopt},  // blanks around, no seconds
        {"12.3.2026", "10:30:00", std::nullopt, false},  // not the fixed form: no span
        {"31.02.2026", "10:00:00", std::nullopt, false},  // no such day: no span
        {"12.03.2026", "10:61:00", std::nullopt, false},
        {"", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Needed in each round: the success of the previous one set bTestMelderDa, which imTest()
        // clears again.
        imTest();
        ScriptedDialogs dialogs;
        // Scripted in the order they must come: this profile warns about the clock before it
        // reports success.
        if (c.warnung)
            dialogs.expect(DialogKind::Warnung, *c.warnung);
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        DetectorReport r = report(QLatin1String(c.datum), QLatin1String(c.uhrzeit));
        step.run(r, uhrZuerst(c.fallback));
        EXPECT_TRUE(dialogs.allAnswered()) << c.datum << ' ' << c.uhrzeit;
        const QStringList texts = shownTexts(dialogs);
        // The count catches an additional warning, and the comparison below checks the full text
        // with its number.
        EXPECT_EQ(texts.size(), c.warnung ? 2 : 1)
            << c.datum << ' ' << c.uhrzeit << ": " << texts.join(" | ").toStdString();
        if (c.warnung && !texts.isEmpty()) {
            EXPECT_EQ(texts.first(), *c.warnung);
        }
    }
}

TEST_F(ReportStepTest, OrderOfClockCheckAndValidityFollowsTheProfile)
{
    // Validity first: the clock is checked only after the success dialog, and
    // not at all for an invalid report.
    imTest();
    {
        // Ten minutes late and valid: success first, then the warning.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText())
            .expect(DialogKind::Warnung, minutenWarnung("10"));
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:10:00"));
        step.run(r, TFmEsser_IQ8C_M::profilMelder());
        EXPECT_TRUE(dialogs.allAnswered());
    }
    {
        // No new imTest() is needed, since this profile leaves bTestMelderDa clear on success.
        // Were the flag set, the failure expected here would be held back.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, kFehler + QStringLiteral("3 Gruppe A1"));
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:10:00"), QStringLiteral("A1"));
        step.run(r, TFmEsser_IQ8C_M::profilMelder());
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    // Clock first: the warning comes before the failure.
    {
        // The same report as before under the other order: now the ten minutes are reported
        // although the group is invalid.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, minutenWarnung("10"))
            .expect(DialogKind::Fehler, QStringLiteral("Gruppe A1"));
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:10:00"), QStringLiteral("A1"));
        step.run(r, uhrZuerst());
        EXPECT_TRUE(dialogs.allAnswered());
    }
}

TEST_F(ReportStepTest, ValidityDecidesSuccessOrFailureAndTheTestDetectorFlag)
{
    // Nichts stands for an invalid report that shows no dialog because a test detector was already
    // seen.
    enum class Ergebnis { Erfolg, Fehler, Nichts };
    struct Case {
        const char* gruppe;
        const char* melder;
        ReportProfile::Gueltigkeit gueltigkeit;
        bool testMelderDa;  // before the report
        // Shows the failure even when a test detector was already seen.
        bool fehlerImmer;
        Ergebnis ergebnis;
        const char* fehlerZusatz;  // detector + " Gruppe " + group
    };
    using G = ReportProfile::Gueltigkeit;
    // "SG4" is invalid for its letters while "00" is valid, so the pair fails when both are
    // required and passes when one is enough. The message quotes the values untrimmed: detector "
    // " and group " 12 " around " Gruppe " give "   Gruppe  12 ". In the last two entries only
    // fehlerImmer differs, and it decides between silence and failure.
    const Case cases[] = {
        {"SG4", "00", G::GruppeUndMelder, false, false, Ergebnis::Fehler, "00 Gruppe SG4"},
        {" 12 ", " 3", G::GruppeUndMelder, false, false, Ergebnis::Erfolg, nullptr},
        // A blank group or detector is no value (a detector field without digits).
        {"", "", G::GruppeUndMelder, false, false, Ergebnis::Fehler, " Gruppe "},
        {" 12 ", "  ", G::GruppeUndMelder, false, false, Ergebnis::Fehler, "   Gruppe  12 "},
        {" 12 ", "", G::GruppeOderMelder, false, false, Ergebnis::Erfolg, nullptr},
        {"  ", "", G::GruppeOderMelder, false, false, Ergebnis::Fehler, " Gruppe   "},
        {"12", "M3", G::GruppeUndMelder, false, false, Ergebnis::Fehler, "M3 Gruppe 12"},
        {"NTUVW", "ntuvw", G::GruppeUndMelder, false, false, Ergebnis::Erfolg, nullptr},  // letters outside the set
        {"12", "M3", G::GruppeOderMelder, false, false, Ergebnis::Erfolg, nullptr},
        {"SG4", "00", G::GruppeOderMelder, false, false, Ergebnis::Erfolg, nullptr},
        {"SG4", "K1", G::GruppeOderMelder, false, false, Ergebnis::Fehler, "K1 Gruppe SG4"},
        {"SG4", "00", G::GruppeUndMelder, true, false, Ergebnis::Nichts, nullptr},  // a test detector was seen
        {"SG4", "00", G::GruppeUndMelder, true, true, Ergebnis::Fehler, "00 Gruppe SG4"},
    };
    for (const Case& c : cases) {
        imTest();
        // Set after imTest(), which would clear it.
        bmaLib.bTestMelderDa = c.testMelderDa;
        ReportProfile profil = uhrZuerst();
        profil.gueltigkeit = c.gueltigkeit;
        profil.fehlerImmer = c.fehlerImmer;
        ScriptedDialogs dialogs;
        if (c.ergebnis == Ergebnis::Erfolg)
            dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        if (c.ergebnis == Ergebnis::Fehler)
            dialogs.expect(DialogKind::Fehler, profil.fehlerText + QLatin1String(c.fehlerZusatz));
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"), QLatin1String(c.gruppe),
                                  QLatin1String(c.melder));
        step.run(r, profil);
        const std::string label = std::string(c.gruppe) + "/" + c.melder;
        EXPECT_TRUE(dialogs.allAnswered()) << label;
        EXPECT_EQ(dialogs.shown().size(), c.ergebnis == Ergebnis::Nichts ? 0 : 1) << label;
        if (c.ergebnis == Ergebnis::Fehler) {
            EXPECT_EQ(dialogs.shown().value(0).text, profil.fehlerText + QLatin1String(c.fehlerZusatz)) << label;
        }
        // Success raises the flag, and a failure never lowers one that was already up.
        EXPECT_EQ(bmaLib.bTestMelderDa, c.testMelderDa || c.ergebnis == Ergebnis::Erfolg) << label;
    }

    // A profile that does not set the flag leaves it clear on success.
    imTest();
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
    DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
    step.run(r, TFmEsser_IQ8C_M::profilMelder());
    EXPECT_FALSE(bmaLib.bTestMelderDa);
}

TEST_F(ReportStepTest, TestRunsOnlyWhileItsConditionHolds)
{
    // Under this condition the test stops once a test detector was seen; the default condition
    // looks at the test flag alone.
    ReportProfile ohneTestmelder = uhrZuerst();
    ohneTestmelder.testLaeuft = ReportProfile::TestLaeuft::TestflagOhneTestmelder;
    struct Case {
        bool melderTest;
        bool testMelderDa;
        // A reference, so both profiles have to be declared before the table and live as long as
        // it does.
        const ReportProfile& profil;
        bool laeuft;
    };
    const ReportProfile immer = uhrZuerst();
    const Case cases[] = {
        {true, false, immer, true},          {true, true, immer, true},           {false, false, immer, false},
        {true, false, ohneTestmelder, true}, {true, true, ohneTestmelder, false},
    };
    for (const Case& c : cases) {
        imTest();
        // Overrides what imTest() has just set; bMelderTest false with either profile would mean
        // no test and no dialog.
        bmaLib.bMelderTest = c.melderTest;
        bmaLib.bTestMelderDa = c.testMelderDa;
        ScriptedDialogs dialogs;
        if (c.laeuft)
            dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
        step.run(r, c.profil);
        EXPECT_EQ(dialogs.shown().size(), c.laeuft ? 1 : 0) << c.melderTest << c.testMelderDa;
    }
}

TEST_F(ReportStepTest, TraceCarriesTheSevenLinesWithCompletedAndReplacedDateAndTime)
{
    struct Case {
        const char* datum;
        const char* uhrzeit;
        const char* traceDatum;
        const char* traceZeit;
        const char* gesendeteZeit;  // as the servicing API receives it (trimmed)
    };
    // Clock 12.03.2026 10:00:00.
    const Case cases[] = {
        {" 12.03.2026", "    14:35", " 12.03.2026", "    14:35", "14:35:00"},
        {"12.03.2026", "14:35", "12.03.2026", "14:35:00", "14:35:00"},
        {"12.03.2026", "09:05:00", "12.03.2026", "09:05:00", "09:05:00"},
        {"  10:002026", "         ", "12.03.2026", "10:00:00", "10:00:00"},  // neither parses
        {"31.02.2026", "", "12.03.2026", "10:00:00", "10:00:00"},  // "" becomes ":00", then the clock's
        {"1.4.2026", "25:00:00", "12.03.2026", "10:00:00", "10:00:00"},  // not the fixed forms
    };
    for (const Case& c : cases) {
        inWartung();
        // The trace is compared as a whole below, so no line of the previous case may remain.
        bmaLog.clear();
        peer.clearRequests();
        // The blanks around group and detector must survive in the trace, because this profile
        // does not trim it.
        DetectorReport r = report(QLatin1String(c.datum), QLatin1String(c.uhrzeit), QStringLiteral(" 12 "),
                                  QStringLiteral(" 3"));
        step.run(r, TFmEsser_IQ8C_M::profilMelder());
        const QString id = QString::number(r.id);
        // Comparing the complete list fixes number and order of the lines as well. The id is read
        // from the report, where the step put it.
        EXPECT_EQ(
            trace(),
            (QStringList{QStringLiteral("Datum : ") + QLatin1String(c.traceDatum),
                         QStringLiteral("Uhrzeit : ") + QLatin1String(c.traceZeit), QStringLiteral("Mi. ID : ") + id,
                         QStringLiteral("Ereignis : Feuer"), QStringLiteral("Melder :  3"),
                         QStringLiteral("Gruppe :  12 "), QStringLiteral("Meldertext : Flur Küche")}))
            << c.datum << '|' << c.uhrzeit;
        const auto messages = sent();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0]["param4"], c.gesendeteZeit) << c.datum << '|' << c.uhrzeit;
        EXPECT_EQ(messages[0]["MId"], r.id);
    }

    // Without the fallback an unparsable date and time pass as they are.
    bmaLog.clear();
    DetectorReport r = report(QStringLiteral("xx"), QStringLiteral("yy"));
    step.run(r, uhrZuerst(false));
    EXPECT_EQ(trace().value(0), QStringLiteral("Datum : xx"));
    EXPECT_EQ(trace().value(1), QStringLiteral("Uhrzeit : yy"));

    // The trimmed trace of a profile that asks for it; a profile without the event line.
    ReportProfile p = TFmEsser_IQ8C_M::profilSteuergruppe();
    // Without the event line the detector moves up to index 3, behind date, time and id; that is
    // why the comparison starts at mid(3).
    p.traceMitEreignis = false;
    bmaLog.clear();
    r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"), QStringLiteral(" SG4 "),
               QStringLiteral(" 00"));
    step.run(r, p);
    EXPECT_EQ(trace().mid(3),
              (QStringList{QStringLiteral("Melder : 00"), QStringLiteral("Gruppe : SG4"),
                           QStringLiteral("Meldertext : Flur Küche")}));

    // A profile whose trace takes the computer's date and time: only the
    // trace; the stored row and the message keep the panel's.
    p = uhrZuerst(false);
    p.traceMitRechnerzeit = true;
    // The steps above ran in maintenance and also stored and sent. Their rows and messages are
    // removed so that the counts of one below belong to the last step alone.
    settle();
    bmaLog.clear();
    loescheGespeicherte();
    peer.clearRequests();
    // Date and time are far from the clock's, so it shows which of the two each output took.
    r = report(QStringLiteral("01.02.2026"), QStringLiteral("07:08:09"));
    step.run(r, p);
    EXPECT_EQ(trace().value(0), QStringLiteral("Datum : 12.03.2026"));
    EXPECT_EQ(trace().value(1), QStringLiteral("Uhrzeit : 10:00:00"));
    settle();
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].datum.date(), QDate(2026, 2, 1));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent()[0]["param4"], "07:08:09");
}

TEST_F(ReportStepTest, FlagsDecideStoringSendingAndPushing)
{
    struct Case {
        // The first four flags are the input, the last three the expected outcome.
        const char* name;
        bool melderTest;
        bool wartungStart;
        bool melderSenden;
        bool pushJN;
        bool gespeichert;
        bool gesendet;
        bool gepusht;
    };
    // The outcomes build on each other: storing needs a started maintenance, sending needs a
    // stored event and bMelderSenden, and pushing needs both of these and the push right. The
    // third case has the right but does not send, so nothing is pushed.
    const Case cases[] = {
        {"interface test", true, false, false, true, false, false, false},
        // Only a stored event is sent: nothing leaves for the cloud that the record lacks.
        {"paused", false, false, true, true, false, false, false},
        {"stored only, push allowed", false, true, false, true, true, false, false},
        {"stored and sent, no push right", false, true, true, false, true, true, false},
        {"stored, sent and pushed", false, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        // All flags are set directly in each round, so no case inherits one from the case before.
        bmaLib.bMelderTest = c.melderTest;
        bmaLib.bWartungStartJN = c.wartungStart;
        bmaLib.bMelderSenden = c.melderSenden;
        bmaLib.bTestMelderDa = true;  // the control-group profile shows nothing then
        token.boolPushJN = c.pushJN;
        loescheGespeicherte();
        peer.clearRequests();
        pushes.clear();
        // The padded time without seconds shows both treatments: the row holds 14:35 as a time,
        // the push the text with ":00" appended and its blanks kept.
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("    14:35"), QStringLiteral("SG4"),
                                  QStringLiteral("00"));
        r.ereignis = QStringLiteral("Angesteuert");
        step.run(r, TFmEsser_IQ8C_M::profilSteuergruppe());
        const QList<Gespeichert> rows = gespeichert();
        EXPECT_EQ(rows.size(), c.gespeichert ? 1 : 0) << c.name;
        EXPECT_EQ(sent().size(), c.gesendet ? 1 : 0) << c.name;
        // Must stop on a wrong count, because pushes[0] is read below.
        ASSERT_EQ(pushes.size(), c.gepusht ? 1 : 0) << c.name;
        // Holds for the interface test case too: with bTestMelderDa set this profile writes no
        // memo.
        EXPECT_TRUE(memo().isEmpty()) << c.name;
        if (!rows.isEmpty()) {
            EXPECT_EQ(rows[0].datum.date(), QDate(2026, 3, 12));
            EXPECT_EQ(rows[0].uhrzeit, QTime(14, 35));
            EXPECT_EQ(rows[0].ereignis, QStringLiteral("Angesteuert"));
            EXPECT_EQ(rows[0].gruppe, QStringLiteral("SG4"));
            EXPECT_EQ(rows[0].melder, QStringLiteral("00"));
            EXPECT_EQ(rows[0].text, QStringLiteral("Flur Küche"));
            EXPECT_EQ(rows[0].mid, r.id);
            // Still 0 in the cases where the event was sent as well.
            EXPECT_EQ(rows[0].claudStatus, 0);
        }
        if (!c.gepusht)
            continue;
        const PushEvent& e = pushes[0];
        EXPECT_EQ(e.sConnectionString, QStringLiteral("4711"));
        EXPECT_EQ(e.sDatum, QStringLiteral("12.03.2026"));
        EXPECT_EQ(e.sUhrzeit, QStringLiteral("    14:35:00"));  // the completed time of the send
        EXPECT_EQ(e.sMeldArt, QStringLiteral("Angesteuert"));
        EXPECT_EQ(e.sMeldGrp, QStringLiteral("SG4"));
        EXPECT_EQ(e.sMeldNr, QStringLiteral("00"));
        EXPECT_EQ(e.sMeldText, QStringLiteral("Flur Küche"));
        EXPECT_EQ(e.sVertragsNr, QStringLiteral("V-100"));
        EXPECT_EQ(e.sAnlagenNr, QStringLiteral("A-7"));
        EXPECT_EQ(e.sObjekt, QStringLiteral("na"));
        EXPECT_EQ(e.iAnlagenArt, 0);
    }

    // Receivers with their own copies of the flags use those.
    bool eigenesSenden = false;
    ReportProfile p = uhrZuerst();
    p.eigenesMelderSenden = &eigenesSenden;
    bmaLib.bMelderTest = false;
    bmaLib.bMelderSenden = true;
    peer.clearRequests();
    DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
    step.run(r, p);
    EXPECT_TRUE(sent().isEmpty());
}

// While another program holds the write lock the events wait in the
// maintenance window; the step sends and pushes each only once it is stored,
// in the order they came.
TEST_F(ReportStepTest, AnEventThatWaitsToBeStoredIsSentAndPushedOnlyOnceStored)
{
    inWartung();
    token.boolPushJN = true;
    // A second connection to the same database file, under its own name, plays the other program.
    QSqlDatabase andere = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    andere.setDatabaseName(database.sql.datenbankDatei());
    ASSERT_TRUE(andere.open());
    {
        ScriptedDialogs dialogs;
        // Scripted once although two events have to wait.
        dialogs.expect(DialogKind::Warnung, QStringLiteral("können zurzeit nicht gespeichert werden"));
        QSqlQuery sperre(andere);
        // "Begin immediate" takes SQLite's write lock at once; a plain Begin would wait for the
        // first write and block nobody yet.
        ASSERT_TRUE(sperre.exec(QStringLiteral("Begin immediate")));
        QList<int> ids;
        // Detector numbers 1 and 2 make the order recognisable in the pushes later.
        for (const char* melder : {"1", "2"}) {
            DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"), QStringLiteral("12"),
                                      QLatin1String(melder));
            step.run(r, uhrZuerst());
            ids << r.id;
        }
        EXPECT_EQ(wartung.wartendeMeldungen(), 2);
        // Lets the event loop run, so that a message sent too early would have arrived before the
        // check for none.
        QTest::qWait(50);
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_TRUE(pushes.isEmpty());
        ASSERT_TRUE(sperre.exec(QStringLiteral("Rollback")));
        // The retry is triggered by hand instead of waiting for the timer; with the lock released
        // it stores both waiting events.
        wartung.SpeicherTimerTick();
        const QList<Gespeichert> rows = gespeichert();
        ASSERT_EQ(rows.size(), 2);
        const QList<nlohmann::ordered_json> messages = sent();
        ASSERT_EQ(messages.size(), 2);
        ASSERT_EQ(pushes.size(), 2);
        // Row, message and push at the same index must belong to the same event, which proves that
        // the order survived the wait.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rows[i].mid, ids[i]);
            EXPECT_EQ(messages[i].value("MId", 0), ids[i]);
            EXPECT_EQ(pushes[i].sMeldNr, QString::number(i + 1));
            EXPECT_EQ(pushes[i].sVertragsNr, QStringLiteral("V-100"));
        }
        EXPECT_TRUE(dialogs.allAnswered());
    }
    andere.close();
    // Qt wants no handle left on a connection when it is removed. The query ended with the block
    // above, and assigning an empty object drops the last handle.
    andere = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("andere"));
}

TEST_F(ReportStepTest, InterfaceTestWritesTheMemoAndUnlocksStartOnlyWhenValid)
{
    imTest();
    // The next id is the counter plus one, which gives the "Mi. ID : 42" expected in the memo.
    api.intMIDCounter = 41;
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        ReportProfile p = TFmEsser_IQ8C_M::profilSteuergruppe();  // trims the trace, not the memo
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"), QStringLiteral(" 12 "),
                                  QStringLiteral(" 3"));
        step.run(r, p);
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(
        memo(),
        (QStringList{QStringLiteral("Datum : 12.03.2026"), QStringLiteral("Uhrzeit : 10:00:00"),
                     QStringLiteral("Mi. ID : 42"), QStringLiteral("Ereignis : Feuer"), QStringLiteral("Melder :  3"),
                     QStringLiteral("Gruppe :  12 "), QStringLiteral("Meldertext : Flur Küche")}));
    // Indexes 4 and 5 are detector and group, after date, time, id and event. They are trimmed
    // here, while the memo above shows the same values with their blanks.
    EXPECT_EQ(trace().mid(4, 2), (QStringList{QStringLiteral("Melder : 3"), QStringLiteral("Gruppe : 12")}));
    EXPECT_TRUE(wizard.btnStart->isEnabled());

    // An invalid report writes the memo too, but leaves "Start" as it was.
    wizard.btnStart->setEnabled(false);
    wizard.cxMemo1->clear();
    imTest();
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Melder 00 Gruppe SG4"));
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"), QStringLiteral("SG4"),
                                  QStringLiteral("00"));
        step.run(r, TFmEsser_IQ8C_M::profilSteuergruppe());
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(memo().size(), 7);
    EXPECT_FALSE(wizard.btnStart->isEnabled());
    EXPECT_FALSE(bmaLib.bTestMelderDa);
    // Nothing of the test was stored or sent.
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(ReportStepTest, MessageIdWrapsAfter790To2)
{
    inWartung();
    // One below the highest id: the three steps give 790, then 2 and 3. After the wrap the count
    // resumes at 2, so 1 is not assigned.
    api.intMIDCounter = 789;
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
        step.run(r, TFmEsser_IQ8C_M::profilMelder());
        ids << r.id;
    }
    EXPECT_EQ(ids, (QList<int>{790, 2, 3}));
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 3);
    // The message carries the wrapped id too, so report, trace and cloud agree on it.
    EXPECT_EQ(messages[1]["MId"], 2);
    EXPECT_TRUE(trace().contains(QStringLiteral("Mi. ID : 790")));
    EXPECT_TRUE(trace().contains(QStringLiteral("Mi. ID : 2")));
}

TEST_F(ReportStepTest, MissingModulesAreLeftOut)
{
    // Only the intake behind bmaLib stays. The flags below permit test, storing, sending and
    // pushing all at once, so whatever fails to happen is due to a module that is not there.
    FmCloudAPI = nullptr;
    FmTokenLib = nullptr;
    FmTechnikerLib = nullptr;
    FmWartung = nullptr;
    FmWartungsStartNeu = nullptr;
    imTest();
    bmaLib.bWartungStartJN = true;
    bmaLib.bMelderSenden = true;
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
    token.boolPushJN = true;
    DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
    step.run(r, TFmEsser_IQ8C_M::profilMelder());
    // The id counter belongs to the cloud module, so without it the id is 0, and the trace says
    // so. The success dialog still appears.
    EXPECT_EQ(r.id, 0);
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
    EXPECT_EQ(trace().value(2), QStringLiteral("Mi. ID : 0"));
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(memo().isEmpty());

    // Without the intake every flag reads clear: only the report's values are filled in.
    FmBMALib = nullptr;
    bmaLog.clear();
    r = report(QStringLiteral("xx"), QStringLiteral("10:00"));
    step.run(r, TFmEsser_IQ8C_M::profilMelder());
    EXPECT_EQ(r.datum, QStringLiteral("12.03.2026"));
    EXPECT_EQ(r.uhrzeit, QStringLiteral("10:00:00"));
    EXPECT_TRUE(bmaLog.isEmpty());
}

TEST_F(ReportStepTest, ReportedEventReplacesThePanelsEventOnlyForStoreSendAndPush)
{
    ReportProfile p = uhrZuerst();
    // The name under which the event is passed on; the report itself keeps the panel's word.
    p.gemeldetesEreignis = QStringLiteral("Feuer");
    token.boolPushJN = true;
    // The interface test shows the panel's event.
    bmaLib.bMelderTest = true;
    DetectorReport r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
    r.ereignis = QStringLiteral("Brandmelder");
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        step.run(r, p);
    }
    EXPECT_TRUE(memo().contains(QStringLiteral("Ereignis : Brandmelder")));
    // Switches from interface test to maintenance, where the event is stored, sent and pushed. The
    // cleared log ensures that the "Brandmelder" found below was traced by the second step.
    bmaLib.bMelderTest = false;
    bmaLib.bWartungStartJN = true;
    bmaLib.bMelderSenden = true;
    bmaLog.clear();
    r = report(QStringLiteral("12.03.2026"), QStringLiteral("10:00:00"));
    r.ereignis = QStringLiteral("Brandmelder");
    step.run(r, p);
    EXPECT_TRUE(trace().contains(QStringLiteral("Ereignis : Brandmelder")));
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].ereignis, QStringLiteral("Feuer"));
    ASSERT_EQ(sent().size(), 1);
    // param7 carries the event, so the cloud receives the same word as the stored row and the
    // push.
    EXPECT_EQ(sent()[0]["param7"], "Feuer");
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].sMeldArt, QStringLiteral("Feuer"));
}

}  // namespace
