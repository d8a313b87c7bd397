/*
 * Runs fixture lines and hand-written ones through two record recognisers that share the base
 * TFmNSC_Satzerkennung, and compares the traced reports, stored rows, sent messages and dialogs
 * with the expected values. The fixture builds both modules, publishes them through their global
 * pointers and then loads the keyword tables, without which no event starts. A module gathers a
 * record over several CheckDataRecord calls, so lines must arrive in order and a new run needs a
 * new module.
 */
#include "firepanelworld.h"

#include "firepanels/nsc_solution_f1.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

// Both record recognisers, panel codes 41 and 42.
class NscSatzTest : public FirePanelWorld {
protected:
    void SetUp() override
    {
        FirePanelWorld::SetUp();
        neu();
    }
    // Fresh modules with their keyword tables loaded, as after the start sequence.
    void neu()
    {
        // Each assignment destroys the module of an earlier call, so the globals have to be set
        // again before anything uses them.
        f2neu = std::make_unique<TFmNSC_Solution_F2_NeuFirmeware>();
        f1 = std::make_unique<TFmNSC_Solution_F1>();
        FmNSC_Solution_F2_NeuFirmeware = f2neu.get();
        FmNSC_Solution_F1 = f1.get();
        // Comes last because it takes no module as argument: the globals must already point to the
        // new ones.
        LadeNSCSchluesselwoerter();
    }
    // The globals are cleared here because the unique_ptr members die only after TearDown; the
    // base then never sees a pointer to a dead module.
    void TearDown() override
    {
        FmNSC_Solution_F2_NeuFirmeware = nullptr;
        FmNSC_Solution_F1 = nullptr;
        FirePanelWorld::TearDown();
    }
    static void feed(TFmNSC_Satzerkennung& modul, const QString& fixture)
    {
        for (const QByteArray& line : fixtureLines(QStringLiteral("nsc/") + fixture))
            modul.CheckDataRecord(line);
    }

    std::unique_ptr<TFmNSC_Solution_F2_NeuFirmeware> f2neu;
    std::unique_ptr<TFmNSC_Solution_F1> f1;
};

TEST_F(NscSatzTest, FixtureStreamGivesTheReportsOfEachPanel)
{
    // ALARM is a keyword in any case; the other lines around the group line
    // form the text, last before first; "Aktiviert" makes a control group;
    // a row with "%", first or last, contributes nothing; an input end line replaces the
    // detector; an arrow without "]" empties it and the record is dropped.
    const QList<Gemeldet> gemeinsam = {
        {"15.03.2026", "10:22:33", "ALARM", "04", "012", "Raum 12Flur links"},
        {"16.03.2026", "08:15:00", "Aktiviert", "1", "SG7", "Kein Text vorhanden"},
        {},
        {"18.03.2026", "09:01:00", "Alarm", " 23 ", "5", "Kein Text vorhanden"},
        {"19.03.2026", "07:00:00", "Alarm", "4", "3", "Gang"},
        {"20.03.2026", "07:30:00", "Alarm", "5", "3", "Kein Text vorhanden"},
    };
    // Only the third report differs between the panels, so a case carries just that one.
    struct Case {
        const char* name;
        bool istF1;
        Gemeldet dritter;
    };
    const Case cases[] = {
        {"F2 neue Firmware", false, {"17.03.2026", "09:00:00", "Testalarm", "31", "12", "[Küche]"}},
        {"F1", true, {"17.03.2026", "09:00:00", "Testalarm", "3", "12", "Küche"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New modules, an empty log and no old rows or requests: index i then counts from the
        // first report of this case.
        neu();
        bmaLog.clear();
        peer.clearRequests();
        loescheGespeicherte();
        inWartung();
        // The cast gives both branches one type; two sibling classes have no common type for the
        // conditional operator.
        TFmNSC_Satzerkennung& modul = c.istF1 ? static_cast<TFmNSC_Satzerkennung&>(*f1) : *f2neu;
        feed(modul, QStringLiteral("satz.txt"));
        // The empty entry at index 2 of the shared list is filled with the panel's own report.
        QList<Gemeldet> erwartet = gemeinsam;
        erwartet[2] = c.dritter;
        const QList<Gemeldet> ist = traceReports();
        const QList<Gespeichert> rows = gespeichert();
        const auto messages = sent();
        // The loop indexes all three lists with the same i, so a wrong size has to stop the test
        // here.
        ASSERT_EQ(ist.size(), erwartet.size());
        ASSERT_EQ(rows.size(), erwartet.size());
        ASSERT_EQ(messages.size(), erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = erwartet[i];
            expectReport(ist[i], e, i);
            EXPECT_EQ(rows[i].datum.date(), QDate::fromString(e.datum, "dd.MM.yyyy")) << i;
            EXPECT_EQ(rows[i].uhrzeit, QTime::fromString(e.uhrzeit, "HH:mm:ss")) << i;
            EXPECT_EQ(rows[i].ereignis, e.ereignis) << i;
            EXPECT_EQ(rows[i].gruppe, e.gruppe) << i;
            EXPECT_EQ(rows[i].text, e.text) << i;
            EXPECT_EQ(messages[i]["param4"], e.uhrzeit.toStdString()) << i;
            EXPECT_EQ(messages[i]["param9"], e.text.toStdString()) << i;
        }
        // The input end line traced itself and the number it took.
        EXPECT_TRUE(trace().contains(QStringLiteral("- - - - [E1] 2.3 <-")));
        // "2.3" loses its dot but keeps the blanks around it, giving the " 23 " expected as
        // detector of the fourth report.
        EXPECT_TRUE(trace().contains(QStringLiteral(" 23 ")));
        EXPECT_FALSE(modul.bEventYN);
    }
}

TEST_F(NscSatzTest, WithoutTheKeywordTableNoEventStarts)
{
    inWartung();
    // Built directly instead of through neu(), so its keyword table stays empty until
    // SetKeyWords().
    TFmNSC_Solution_F1 ohneTabelle;
    feed(ohneTabelle, QStringLiteral("satz.txt"));
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_EQ(ohneTabelle.CheckKeyWord("Alarm"), -1);
    ohneTabelle.SetKeyWords();
    // The result is the keyword's index, or -1. Case is ignored, but the whole line must match:
    // "Alarm Gruppe 12" gives -1.
    EXPECT_EQ(ohneTabelle.CheckKeyWord("alarm"), 1);
    EXPECT_EQ(ohneTabelle.CheckKeyWord("AKTIVIERT"), 2);
    EXPECT_EQ(ohneTabelle.CheckKeyWord("Alarm Gruppe 12"), -1);
    EXPECT_EQ(ohneTabelle.CheckKeyWord(""), -1);
}

TEST_F(NscSatzTest, InterfaceTestEndsAtTheFirstValidTestDetector)
{
    imTest();
    // The clock equals the first report's time, so no deviation warning precedes the success
    // dialog.
    setNow(QDateTime(QDate(2026, 3, 15), QTime(10, 22, 33)));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
    feed(*f2neu, QStringLiteral("satz.txt"));
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(bmaLib.bTestMelderDa);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    EXPECT_TRUE(peer.requests().isEmpty());

    // A control group first: it fails, clock warning before the failure.
    bmaLib.bTestMelderDa = false;
    // Clearing the flag reopened the test. The record is dated 18.03. against a clock at 15.03.,
    // same time of day: exactly 3 days.
    ScriptedDialogs sg;
    sg.expect(DialogKind::Warnung, QStringLiteral("Abweichung von 3 Tagen."))
        .expect(DialogKind::Fehler, QStringLiteral("Format falsch, Melder 1 Gruppe SG7"));
    for (const QByteArray& l :
         {QByteArray("18-03-2026  10:22:33"), QByteArray("Aktiviert"), QByteArray("Gruppe 7/1"), QByteArray("- - - -")})
        f1->CheckDataRecord(l);
    EXPECT_TRUE(sg.allAnswered());
}

TEST_F(NscSatzTest, GroupAndDetectorOfTheGroupLine)
{
    struct Case {
        QByteArray zeile;
        QByteArray gruppe;
        QByteArray melderF2;
        QByteArray melderF1;
    };
    // For "Gruppe 12/3 [R2.1]" F1 keeps "Gruppe 12/3 [R2" and collects the digits after the slash,
    // 3 and 2, hence "32". For "Gruppe 12/3.1" it stops at 3, while F2 drops the dot and gets 31.
    const Case cases[] = {
        {"Gruppe 012/04 [Rauchmelder]", "012", "04", "04"},
        {"Gruppe 12/3.1", "12", "31", "3"},
        {"Gruppe 12/3 [R2.1]", "12", "3", "32"},  // F1 cuts at the "." first
        {"Gruppe 12", "", "", ""},
        {"Grp/12", "", "12", "12"},  // the slash within the first 6 characters
    };
    for (const Case& c : cases) {
        // The group is cut by one static method of the base, so it is the same for both panels;
        // the detector is asked of each module.
        EXPECT_EQ(TFmNSC_Satzerkennung::GetGroup(c.zeile), c.gruppe) << c.zeile.constData();
        EXPECT_EQ(f2neu->GetDetector(c.zeile), c.melderF2) << c.zeile.constData();
        EXPECT_EQ(f1->GetDetector(c.zeile), c.melderF1) << c.zeile.constData();
    }
    EXPECT_EQ(TFmNSC_Satzerkennung::GetDateFromString("15-03-2021  10:22:33"), QByteArray("15.03.2021"));
    EXPECT_EQ(TFmNSC_Satzerkennung::GetTimeFromString("15-03-2021  10:22:33"), QByteArray("10:22:33"));
    EXPECT_EQ(TFmNSC_Satzerkennung::GetTimeFromString("15-03-2021  1x:22"), QByteArray());
}

}  // namespace
