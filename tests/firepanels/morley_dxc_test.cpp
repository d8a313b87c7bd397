/*
 * Replays recorded Morley printouts through the recogniser and checks what comes out. In normal
 * operation each report is compared three ways, as traced, as stored and as sent to the peer, and
 * the state left in the form is checked as well. In test mode the outcome shows in scripted
 * dialogs instead, and nothing may be stored or sent. The static line helpers are called directly,
 * without a fixture.
 */
#include "firepanelworld.h"

#include "firepanels/morley_dxc.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class MorleyDxcTest : public RecogniserWorld<TFmMorley_DXc, FmMorley_DXc, &TFmMorley_DXc::WerteDatenSatzAus> {
protected:
    MorleyDxcTest() : RecogniserWorld(QStringLiteral("morley/")) { }
};

TEST_F(MorleyDxcTest, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    // Leading blanks are part of the expected values. In feuer.txt the line "Element: 012/03
    // Rauchmelder Küche" yields "03", then "012", so the number behind the slash comes first, and
    // the text keeps the blank that separated it.
    const Case cases[] = {
        {"feuer.txt", {{"12.03.2026", " 14:35:00", "FEUERALARM", "03", "012", " Rauchmelder Küche"}}},
        // Lines before the first date line are ignored; a further text line
        // becomes the text, trimmed.
        {"weiterer_text.txt", {{"12.03.2026", " 14:40:00", "FEUERALARM", "02", "004", "Halle Ä 2"}}},
        // Two "Element:" lines join their digits; a date line refreshes only
        // date and time; "FEUERALARM" without "Element:" reports empty values.
        {"zwei_elemente.txt",
         {{"13.03.2026", " 09:00:00", "FEUERALARM", "112", "122", " B"},
          {"12.03.2026", " 14:50:00", "FEUERALARM", "", "", ""}}},
        // Without "/" the "Element:" line is a text line.
        {"element_ohne_strich.txt", {{"12.03.2026", " 14:55:00", "FEUERALARM", "", "", "Element: ohne Schraegstrich"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        neueWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = traceReports();
        const QList<Gespeichert> rows = gespeichert();
        const auto nachrichten = sent();
        // The sizes must agree before the loop indexes all three lists by i; a mismatch ends the
        // whole test, including the cases still to come.
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        ASSERT_EQ(nachrichten.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            expectReport(ist[i], e, i);
            expectStored(rows[i], e, e.ereignis, i);
            if (!e.text.isEmpty()) {  // an empty text is sent as the client's placeholder
                // The message carries the text trimmed, whereas the traced report keeps its
                // leading blank.
                EXPECT_EQ(QString::fromStdString(nachrichten[i]["param9"].get<std::string>()), e.text.trimmed()) << i;
            }
        }
        // A finished report must leave no date, element or text behind, or the next event would
        // inherit them; only sEreignis keeps its value.
        EXPECT_FALSE(FmMorley_DXc->bDatumDa || FmMorley_DXc->bElementDa);
        EXPECT_TRUE(FmMorley_DXc->sGruppenNr.isEmpty() && FmMorley_DXc->sMelderNr.isEmpty()
                    && FmMorley_DXc->sMeldung.isEmpty());
        EXPECT_EQ(FmMorley_DXc->sEreignis, QStringLiteral("FEUERALARM"));
    }
}

TEST_F(MorleyDxcTest, LinesAreTracedDecodedAndTheTestChecksClockFirst)
{
    imTest();
    // Exactly the time printed in feuer.txt, so the clock check finds no deviation and the success
    // dialog is the only one.
    setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        feed(QStringLiteral("feuer.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    const QStringList t = trace();
    ASSERT_GE(t.size(), 3);
    EXPECT_EQ(t[0], QStringLiteral("-> 12/03/26 14:35:00"));
    EXPECT_EQ(t[1], QStringLiteral("-> Element: 012/03 Rauchmelder Küche"));
    EXPECT_EQ(t[2], QStringLiteral("->  FEUERALARM"));  // not trimmed
    // 20 minutes off, then the failure of the empty group and detector.
    bmaLib.bTestMelderDa = false;
    {
        ScriptedDialogs dialogs;
        // The clock still stands at 14:35 while this fixture prints 14:55, hence 20 minutes. The
        // warning does not end the check: the error dialog follows, with nothing after "Melder"
        // and "Gruppe" because both numbers are empty.
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Abweichung von 20 Minuten."))
            .expect(DialogKind::Fehler,
                    QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                   "Format falsch, Melder  Gruppe "));
        feed(QStringLiteral("element_ohne_strich.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 2);
    }
    // Covers both feeds above, the successful one too.
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
}

TEST_F(MorleyDxcTest, LineHelpers)
{
    EXPECT_TRUE(TFmMorley_DXc::CheckDatum(QStringLiteral("  12/03/26 14:35:00")));
    EXPECT_FALSE(TFmMorley_DXc::CheckDatum(QStringLiteral("Element: 012/03")));
    // Has the right shape but names no calendar day, so the pattern alone is not enough.
    EXPECT_FALSE(TFmMorley_DXc::CheckDatum(QStringLiteral("31/02/26 14:35:00")));
    EXPECT_EQ(TFmMorley_DXc::HoleDatum(QStringLiteral("12/03/26 14:35:00")), QStringLiteral("12.03.2026"));
    // The blank in front of the time stays and the one behind it goes, which gives the " 14:35:00"
    // seen in the reports.
    EXPECT_EQ(TFmMorley_DXc::HoleUhrzeit(QStringLiteral(" 12/03/26 14:35:00 ")), QStringLiteral(" 14:35:00"));
    // Backspace (0x08) and blanks survive, while 0x18, line feed, 0x9d and escape are cut. The
    // literals are split because a hex escape would otherwise swallow the following A or B as a
    // further digit.
    EXPECT_EQ(TFmMorley_DXc::AusschneidenSteuerzeichen("\x18"
                                                       "A\x0a\x9d\x08"
                                                       "B\x1b "),
              QByteArray("A\x08"
                         "B "));
}

}  // namespace
