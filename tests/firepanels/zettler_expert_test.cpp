#include "firepanelworld.h"

#include "firepanels/zettler_expert.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class ZettlerExpertTest : public RecogniserWorld<TFmZetlerLib, FmZetlerLib, &TFmZetlerLib::WerteDatenSatzAus> {
protected:
    ZettlerExpertTest() : RecogniserWorld(QStringLiteral("zettler/")) { }
};

TEST_F(ZettlerExpertTest, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    const Case cases[] = {
        // The text is decoded from the OEM code page like the event name.
        {"brandalarm.txt", {{"12.05.2026", "14:35:12", "Brandalarm", "3", "12", "Flur Küche EG"}}},
        // Keywords match whatever the letter case; "Brandalarm Ende" and names
        // not in the table start nothing; a "Mgr" at the line's start is
        // ignored; "Mär" as printed is no table month and gives "03", so does
        // an unknown one; a detector that is no number stays; a text line
        // without five leading blanks reports an empty text and the numbers
        // as extracted.
        {"schluesselwoerter.txt",
         {{"15.10.2026", "09:00:00", "BRANDALARM HANDMLD.", "1", "7", "Handmelder Ausgang"},
          {"20.03.2026", "10:15:00", "Datenpunkt getestet", "A2", "5", "Melder März"},
          {"01.03.2026", "11:00:00", "Brandalarm", "03", "012", ""}}},
    };
    token.boolPushJN = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        neueWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = traceReports();
        const QList<Gespeichert> rows = gespeichert();
        const auto nachrichten = sent();
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        ASSERT_EQ(nachrichten.size(), c.erwartet.size());
        ASSERT_EQ(pushes.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            expectReport(ist[i], e, i);
            expectStored(rows[i], e, e.ereignis, i);
            if (!e.text.isEmpty()) {  // an empty text is sent as the client's placeholder
                EXPECT_EQ(QString::fromStdString(nachrichten[i]["param9"].get<std::string>()), e.text) << i;
            }
            EXPECT_EQ(pushes[i].sMeldText, e.text) << i;
            EXPECT_EQ(pushes[i].sObjekt, QStringLiteral("na")) << i;
        }
        // No "-> " line: the recogniser traces only its reports.
        for (const QString& l : trace())
            EXPECT_FALSE(l.startsWith(QLatin1String("-> "))) << l.toStdString();
        EXPECT_FALSE(FmZetlerLib->bFeuerDa);
        EXPECT_TRUE(FmZetlerLib->sGruppe.isEmpty() && FmZetlerLib->sMelder.isEmpty() && FmZetlerLib->sText.isEmpty());
    }
}

TEST_F(ZettlerExpertTest, TablesAreFilledAtCreation)
{
    const TFmZetlerLib frisch;
    EXPECT_TRUE(frisch.CheckKeyWords("  brandalarm "));
    EXPECT_TRUE(frisch.CheckKeyWords("Datenpunkt getestet"));
    EXPECT_FALSE(frisch.CheckKeyWords("Brandalarm Ende"));
    EXPECT_FALSE(frisch.CheckKeyWords("-1"));  // unused entries never report
    EXPECT_FALSE(frisch.CheckKeyWords(""));
    EXPECT_EQ(frisch.RecKeyWords[19].iOK, -1);
    EXPECT_EQ(frisch.HoleMonat("MAI"), QByteArray("05"));
    EXPECT_EQ(frisch.HoleMonat("dez"), QByteArray("12"));
    EXPECT_EQ(frisch.HoleMonat("M\xe4r"), QByteArray("03"));
    EXPECT_EQ(frisch.HoleMonat("Apr"), QByteArray("04"));
}

TEST_F(ZettlerExpertTest, InterfaceTestWithoutDateFallback)
{
    imTest();
    setNow(QDateTime(QDate(2026, 5, 12), QTime(14, 35, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        feed(QStringLiteral("brandalarm.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(bmaLib.bTestMelderDa);
    }
    // The clock check comes first, on every report of the test.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Abweichung von 156 Tagen."))
            .expect(DialogKind::Informationen, ReportStep::erfolgText())
            .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 53 Tagen."))
            .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 72 Tagen."))
            .expect(DialogKind::Informationen, ReportStep::erfolgText());
        feed(QStringLiteral("schluesselwoerter.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 5);
    }
    // A detector that is no number fails while no test detector was seen.
    bmaLib.bTestMelderDa = false;
    setNow(QDateTime(QDate(2026, 3, 20), QTime(10, 15, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Format falsch, Melder A2 Gruppe 5"));
        FmZetlerLib->WerteDatenSatzAus("Datenpunkt getestet Mgr 005-A2      10:15:00      20-Mar-26");
        FmZetlerLib->WerteDatenSatzAus("          Melder");
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());

    // The panel's date goes on as built, even when it is no date.
    bmaLib.bMelderTest = false;
    inWartung();
    bmaLog.clear();
    FmZetlerLib->WerteDatenSatzAus("Brandalarm          Mgr 012-03      14:35:12      ");
    FmZetlerLib->WerteDatenSatzAus("          Flur");
    EXPECT_TRUE(trace().contains(QStringLiteral("Datum : 5:.03.20"))) << trace().join('|').toStdString();
}

TEST_F(ZettlerExpertTest, LineHelpers)
{
    const QByteArray zeile = "Brandalarm          Mgr 012-03      14:35:12      12-Mai-26";
    EXPECT_EQ(TFmZetlerLib::HoleMeldung(zeile), QByteArray("Brandalarm          "));
    EXPECT_EQ(TFmZetlerLib::HoleGruppe(zeile), QByteArray(" 012"));
    EXPECT_EQ(TFmZetlerLib::HoleMelder(zeile), QByteArray("03"));
    EXPECT_EQ(TFmZetlerLib::HoleUhrzeit(zeile), QByteArray("14:35:12"));
    EXPECT_EQ(modul->HoleDatum(zeile), QByteArray("12.05.2026"));
    EXPECT_EQ(TFmZetlerLib::HoleText("     x   Flur Kueche EG  1"), QByteArray("Flur Kueche EG  1"));
    // Missing markers give empty values.
    EXPECT_EQ(TFmZetlerLib::HoleGruppe("Brandalarm Mgr 012"), QByteArray());
    EXPECT_EQ(TFmZetlerLib::HoleMelder("Brandalarm 012-03 x"), QByteArray());
    EXPECT_EQ(TFmZetlerLib::HoleMelder("Brandalarm Mgr 012-03"), QByteArray());
    EXPECT_EQ(TFmZetlerLib::HoleGruppe("Bet-rieb Mgr 012-03 "), QByteArray());  // "-" before "Mgr"
    EXPECT_EQ(TFmZetlerLib::OEM2Ansi("M\x84rz \x81"), QStringLiteral("März ü"));
}

}  // namespace
