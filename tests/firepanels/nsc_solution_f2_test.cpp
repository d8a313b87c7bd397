#include "firepanelworld.h"

#include "firepanels/nsc_solution_f2.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class NscSolutionF2Test : public RecogniserWorld<TFmNSC_Solution_F2, FmNSC_Solution_F2, &TFmNSC_Solution_F2::WerteAus> {
protected:
    NscSolutionF2Test() : RecogniserWorld(QStringLiteral("nsc/")) { }
};

TEST_F(NscSolutionF2Test, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    const Case cases[] = {
        // The line after the group line is skipped; a line with date, time and
        // "Testalarm" is date and event line at once; a blank text line gives
        // an empty text; a short time is completed.
        {"f2_feuer.txt",
         {{"15.03.2026", "10:22:33", "Alarm", "03", "0012", "Flur Küche EG"},
          {"12.03.2026", "09:58:00", "12-03-2026  09:58:00 Testalarm", "1", "7", ""},
          {"16.03.2026", "10:23:00", "Testalarm", "5", "21", "Halle"}}},
        // "ALARM" and "alarm" start nothing; a new date line abandons the
        // unfinished record; an event without its date line is not taken.
        {"f2_unvollstaendig.txt", {{"17.03.2026", "11:00:00", "Alarm", "4", "6", "Lager"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        neueWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = traceReports();
        const QList<Gespeichert> rows = gespeichert();
        const auto messages = sent();
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        ASSERT_EQ(messages.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            expectReport(ist[i], e, i);
            expectStored(rows[i], e, e.ereignis, i);
            EXPECT_EQ(messages[i]["param4"], e.uhrzeit.toStdString()) << i;
            // The cloud client sends an empty text as its placeholder.
            if (!e.text.isEmpty()) {
                EXPECT_EQ(messages[i]["param9"], e.text.toStdString()) << i;
            }
        }
        EXPECT_FALSE(modul->bFeuerDa || modul->bMelderNrDa || modul->bMTextDa);
    }
}

TEST_F(NscSolutionF2Test, LinesAreTracedDecodedAndCleaned)
{
    inWartung();
    feed(QStringLiteral("f2_feuer.txt"));
    const QStringList t = trace();
    ASSERT_GE(t.size(), 5);
    EXPECT_EQ(t[0], QStringLiteral("-> 15-03-2026  10:22:33"));
    EXPECT_EQ(t[4], QStringLiteral("-> Flur Küche EG"));
    EXPECT_EQ(t[5], QStringLiteral("Datum : 15.03.2026"));
}

TEST_F(NscSolutionF2Test, InterfaceTestRepeatsForEveryReport)
{
    imTest();
    setNow(QDateTime(QDate(2026, 3, 15), QTime(10, 22, 33)));
    ScriptedDialogs dialogs;
    // Every report of the test shows its result; the clock check comes first.
    dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText())
        .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 3 Tagen."))
        .expect(DialogKind::Informationen, ReportStep::erfolgText())
        .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 1 Tagen."))
        .expect(DialogKind::Informationen, ReportStep::erfolgText());
    feed(QStringLiteral("f2_feuer.txt"));
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 5);
    EXPECT_TRUE(bmaLib.bTestMelderDa);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());

    // An invalid group fails only while no test detector was seen.
    const QList<QByteArray> ungueltig = {"15-03-2026  10:22:33", "Alarm", "Gruppe K1 Melder 3", "-", "Flur"};
    bmaLib.bTestMelderDa = false;
    ScriptedDialogs fehler;
    fehler.expect(DialogKind::Fehler, QStringLiteral("Format falsch, Melder 3 Gruppe K1"));
    for (const QByteArray& l : ungueltig)
        FmNSC_Solution_F2->WerteAus(l);
    EXPECT_TRUE(fehler.allAnswered());
    bmaLib.bTestMelderDa = true;
    ScriptedDialogs still;
    for (const QByteArray& l : ungueltig)
        FmNSC_Solution_F2->WerteAus(l);
    EXPECT_TRUE(still.shown().isEmpty());
}

TEST_F(NscSolutionF2Test, LineHelpers)
{
    EXPECT_TRUE(TFmNSC_Solution_F2::PruefeDatum(QStringLiteral("15-03-2021  10:22:33")));
    EXPECT_TRUE(TFmNSC_Solution_F2::PruefeUhrzeit(QStringLiteral("15-03-2021  10:22:33")));
    EXPECT_FALSE(TFmNSC_Solution_F2::PruefeDatum(QStringLiteral("Gruppe 0012 Melder 03")));
    EXPECT_FALSE(TFmNSC_Solution_F2::PruefeUhrzeit(QStringLiteral("15-03-2021")));
    EXPECT_EQ(TFmNSC_Solution_F2::AusschneidenSteuerzeichen("\x18 a\x0a\x9d\x1b "), QByteArray(" a "));

    // Group and detector by the positions of "Gruppe" and "Melder".
    struct Case {
        QByteArray zeile;
        QString gruppe;
        QString melder;
    };
    const Case cases[] = {
        {"Gruppe 0012 Melder 03", "0012", "03"},
        {"  Gruppe 5   Melder 12  ", "5", "12"},
        {"Melder 3 Gruppe 4", "", "3 Gruppe 4"},  // "Melder" first: no group
        {"Gruppe 9 Melder", "9", ""},
    };
    for (const Case& c : cases) {
        FmNSC_Solution_F2->iSatz = 2;
        FmNSC_Solution_F2->WerteAus(c.zeile);
        EXPECT_EQ(FmNSC_Solution_F2->strGruppenNr, c.gruppe) << c.zeile.constData();
        EXPECT_EQ(FmNSC_Solution_F2->strMelderNr, c.melder) << c.zeile.constData();
        EXPECT_EQ(FmNSC_Solution_F2->iSatz, 3);
    }
}

}  // namespace
