#include "firepanelworld.h"

#include "firepanels/notifier.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class NotifierTest : public RecogniserWorld<TFmNF300_NF5000, FmNF300_NF5000, &TFmNF300_NF5000::WerteSatzAus> {
protected:
    NotifierTest() : RecogniserWorld(QStringLiteral("notifier/")) { }
};

TEST_F(NotifierTest, FixtureStreamGivesItsReports)
{
    // The group line is cleaned of "SMT4" and letters; "Mär" (Windows-1252)
    // is March; a "Messw" line gives "Meldertext fehlt" until a location line
    // replaces it; a location line before the fire alarm and a "Grup." line
    // are ignored; "May" is no month, so the computer's date is used. Neither
    // a "Grup." line nor a location line naming a "Gruppe" changes the group.
    const QList<Gemeldet> erwartet = {
        {"05.05.2021", "10:22:33", "FEUERALARM", "3   ", " 12", "Flur Küche EG"},
        {"07.03.2022", "08:00:00", "", "1", " 4", "Lager"},
        {"12.03.2026", "10:22:33", "FEUERALARM", "2", " 8", "Keller"},
        {"06.06.2023", "11:00:00", "FEUERALARM", "7", " 5", "Gruppe 3/3 Raum"},
    };
    inWartung();
    feed(QStringLiteral("feuer.txt"));
    const QList<Gemeldet> ist = traceReports();
    const QList<Gespeichert> rows = gespeichert();
    const auto messages = sent();
    ASSERT_EQ(ist.size(), erwartet.size());
    ASSERT_EQ(rows.size(), erwartet.size());
    ASSERT_EQ(messages.size(), erwartet.size());
    for (qsizetype i = 0; i < ist.size(); ++i) {
        const Gemeldet& e = erwartet[i];
        expectReport(ist[i], e, i);
        EXPECT_EQ(rows[i].datum.date(), QDate::fromString(e.datum, "dd.MM.yyyy")) << i;
        EXPECT_EQ(rows[i].uhrzeit, QTime::fromString(e.uhrzeit, "HH:mm:ss")) << i;
        EXPECT_EQ(rows[i].text, e.text) << i;
        EXPECT_EQ(messages[i]["param9"], e.text.toStdString()) << i;
    }
    EXPECT_EQ(trace().value(0), QStringLiteral("-> FEUERALARM 05 Mai 21 10:22:33 * FEUERALARM *"));
    // The event stays for the next report; the rest is cleared.
    EXPECT_EQ(modul->strEreignis, QByteArray("FEUERALARM"));
    EXPECT_TRUE(modul->strGrpNr.isEmpty() && modul->strMeldText.isEmpty());
    EXPECT_FALSE(modul->bFeuerDa || modul->bMelderDa || modul->bMTextDa);
}

// Start is enabled by a valid test detector only, not by any report.
TEST_F(NotifierTest, OnlyAValidTestDetectorEnablesStart)
{
    imTest();
    setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Format falsch, Melder 3 Gruppe  K1"));
        feed(QStringLiteral("ungueltig.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_FALSE(wizard.btnStart->isEnabled());
        EXPECT_FALSE(bmaLib.bTestMelderDa);
        EXPECT_EQ(memo().size(), 7);
    }
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        FmNF300_NF5000->WerteSatzAus("FEUERALARM 12 Mrz 26 10:00:00 * FEUERALARM *");
        FmNF300_NF5000->WerteSatzAus("Gruppe 1/3");
        FmNF300_NF5000->WerteSatzAus("Ort: Flur Messw: 1");
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(wizard.btnStart->isEnabled());
        EXPECT_TRUE(bmaLib.bTestMelderDa);
    }
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(NotifierTest, LineHelpers)
{
    EXPECT_EQ(TFmNF300_NF5000::ZuschneidenMeldung("* FEUERALARM *", '*'), QByteArray("FEUERALARM"));
    EXPECT_EQ(TFmNF300_NF5000::ZuschneidenMeldung("x ** y", '*'), QByteArray());
    EXPECT_EQ(TFmNF300_NF5000::ZuschneidenMeldung("* FEUERALARM", '*'), QByteArray());
    EXPECT_EQ(TFmNF300_NF5000::HoleDatum("FEUERALARM 05 Mai 21 10:22:33"), QByteArray("05.05.2021"));
    EXPECT_EQ(TFmNF300_NF5000::HoleDatum("FEUERALARM 05 Dec 21 10:22:33"), QByteArray("05..2021"));
    struct Monat {
        QByteArray name;
        QByteArray nummer;
    };
    const Monat monate[] = {{"Mar", "03"}, {"Mrz", "03"}, {"M\xe4r", "03"}, {"Okt", "10"}, {"Oct", "10"},
                            {"Dez", "12"}, {"May", ""},   {"mai", ""},      {"Dec", ""}};
    for (const Monat& m : monate)
        EXPECT_EQ(TFmNF300_NF5000::HoleMonat(m.name), m.nummer) << m.name.constData();
    EXPECT_EQ(TFmNF300_NF5000::HoleGruppe("Gruppe 12/3"), QByteArray(" 12"));
    EXPECT_EQ(TFmNF300_NF5000::HoleMelder("Gruppe 12/3"), QByteArray("3"));
    EXPECT_EQ(TFmNF300_NF5000::HoleGruppe("12/3 Gruppe 4"), QByteArray());
    EXPECT_EQ(TFmNF300_NF5000::AufZahlenPruefen("3 SMT4 R"), QByteArray("3   "));
    EXPECT_EQ(TFmNF300_NF5000::Zuschneiden("Ort: ", " Messw", "Ort: Flur EG Messw: 20"), QByteArray("Flur EG"));
    EXPECT_EQ(TFmNF300_NF5000::Zuschneiden("Ort: ", " Messw", "Ort: Flur EG"), QByteArray());
    EXPECT_EQ(TFmNF300_NF5000::CheckSonderzeichen("\x18 a\x0a\x1b\x01 "), QByteArray("a"));
}

}  // namespace
