#include "firepanelworld.h"

#include "firepanels/dectomat_3004.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class Dectomat3004Test : public RecogniserWorld<TFmDectomat_3400, FmDectomat_3400, &TFmDectomat_3400::WerteAus> {
protected:
    Dectomat3004Test() : RecogniserWorld(QStringLiteral("detectomat/")) { }
};

TEST_F(Dectomat3004Test, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    const Case cases[] = {
        // A text line that merely contains "Al" is the detector's text.
        {"text_mit_al.txt", {{"12.03.2026", "14:35:00", "Brandmelder", "3", "12 ", "Altbau Küche"}}},
        // A group line right after the event line: the text is missing, the report comes at once.
        {"text_fehlt.txt", {{"12.03.2026", "14:40:00", "Handmelder", "12", "7 ", "Meldertext fehlt"}}},
        // Lines before a date line are ignored; a group line without a blank
        // after "G" gives an empty group and the tail after "G" as detector.
        {"reihenfolge.txt", {{"12.03.2026", "14:45:00", "Brand", "15M2", "", "Halle Süd"}}},
        // The seconds are the panel's, not ":00".
        {"sekunden.txt",
         {{"12.03.2026", "14:35:27", "Brandmelder", "3", "12 ", "Altbau Flur"},
          {"13.03.2026", "23:59:59", "Handmelder", "1", "4 ", "Meldertext fehlt"}}},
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
            // Stored, sent and pushed as "Feuer".
            expectStored(rows[i], e, QStringLiteral("Feuer"), i);
            EXPECT_EQ(nachrichten[i]["param7"], "Feuer") << i;
            EXPECT_EQ(QString::fromStdString(nachrichten[i]["param9"].get<std::string>()), e.text) << i;
            EXPECT_EQ(pushes[i].sMeldArt, QStringLiteral("Feuer")) << i;
            EXPECT_EQ(pushes[i].sObjekt, QStringLiteral("na,")) << i;
        }
        // Values emptied after the report, the group kept.
        EXPECT_EQ(FmDectomat_3400->iSatz, 0);
        EXPECT_TRUE(FmDectomat_3400->strMeldung.isEmpty() && FmDectomat_3400->strMelderNr.isEmpty()
                    && FmDectomat_3400->strEreignis.isEmpty() && FmDectomat_3400->strDatum.isEmpty());
        EXPECT_EQ(FmDectomat_3400->strGruppenNr, c.erwartet.last().gruppe);
    }
}

TEST_F(Dectomat3004Test, EveryLineIsTracedDecodedAndADateLineRestarts)
{
    inWartung();
    FmDectomat_3400->WerteAus("12-03-26  14:35:00");
    FmDectomat_3400->WerteAus("AW: Brandmelder");
    // A new date line before the group line starts over: the old event is gone.
    FmDectomat_3400->WerteAus("12-03-26  14:50:00");
    FmDectomat_3400->WerteAus("TA:G1 M1");
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_EQ(FmDectomat_3400->iSatz, 1);

    bmaLog.clear();
    feed(QStringLiteral("text_mit_al.txt"));
    const QStringList t = trace();
    ASSERT_GE(t.size(), 4);
    EXPECT_EQ(t[0], QStringLiteral("-> 12-03-26  14:35:00"));
    EXPECT_EQ(t[2], QStringLiteral("-> Altbau Küche"));
    EXPECT_EQ(t[4], QStringLiteral("Datum : 12.03.2026"));

    // An empty line (after cleaning) is not traced.
    bmaLog.clear();
    FmDectomat_3400->WerteAus("\x18\x1b\n");
    EXPECT_TRUE(bmaLog.isEmpty());
}

TEST_F(Dectomat3004Test, InterfaceTestShowsThePanelsEventAndSendsNothing)
{
    imTest();
    setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        feed(QStringLiteral("text_mit_al.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(bmaLib.bTestMelderDa);
        EXPECT_TRUE(memo().contains(QStringLiteral("Ereignis : Brandmelder"))) << memo().join('|').toStdString();
    }
    // Clock check first: 10 minutes off, then the failure of the empty group.
    bmaLib.bTestMelderDa = false;
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Abweichung von 10 Minuten."))
            .expect(DialogKind::Fehler,
                    QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                   "Format falsch, Melder 15M2 Gruppe "));
        feed(QStringLiteral("reihenfolge.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 2);
    }
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
}

TEST_F(Dectomat3004Test, LineHelpers)
{
    EXPECT_EQ(TFmDectomat_3400::AusschneidenSteuerzeichen("\x18G\x0a\x9d\x08 1\x1b "), QByteArray("G\x08 1 "));
    EXPECT_TRUE(TFmDectomat_3400::PruefeDatum(QStringLiteral("12-03-26  14:35:00")));
    EXPECT_TRUE(TFmDectomat_3400::PruefeDatum(QStringLiteral("12.03.26")));
    EXPECT_FALSE(TFmDectomat_3400::PruefeDatum(QStringLiteral("32-03-26  14:35:00")));
    EXPECT_TRUE(TFmDectomat_3400::PruefeUhrzeit(QStringLiteral("12-03-26  14:35:00")));
    EXPECT_FALSE(TFmDectomat_3400::PruefeUhrzeit(QStringLiteral("12-03-26  25:35:00")));
    EXPECT_FALSE(TFmDectomat_3400::PruefeUhrzeit(QStringLiteral("12-03-26")));
    struct Gruppe {
        const char* zeile;
        bool ist;
    };
    for (const Gruppe& g : {Gruppe{"Al:G12 M3", true}, Gruppe{"TA:G12 M3", true}, Gruppe{"Altbau Flur", false},
                            Gruppe{"Altbau: Gang", false}, Gruppe{"TA G12 M3", false}})
        EXPECT_EQ(TFmDectomat_3400::IstGruppenZeile(QLatin1String(g.zeile)), g.ist) << g.zeile;
}

}  // namespace
