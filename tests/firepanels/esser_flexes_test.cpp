#include "firepanelworld.h"

#include "firepanels/esser_flexes.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class EsserFlexesTest : public FirePanelWorld {
protected:
    void SetUp() override
    {
        FirePanelWorld::SetUp();
        neu();
    }
    void neu()
    {
        modul = std::make_unique<TFmEsser_FlexS>();
        FmEsser_FlexS = modul.get();
    }
    void TearDown() override
    {
        FmEsser_FlexS = nullptr;
        FirePanelWorld::TearDown();
    }
    void feed(const QString& fixture)
    {
        for (const QByteArray& line : fixtureLines(QStringLiteral("esser_flexes/") + fixture))
            FmEsser_FlexS->WerteAus(line);
    }

    std::unique_ptr<TFmEsser_FlexS> modul;
};

TEST_F(EsserFlexesTest, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    const Case cases[] = {
        // Control bytes dropped, the text line trimmed, the umlaut decoded.
        {"feuer.txt", {{"12.03.2026", "    14:35", "Feuer", "03", "0012", "Flur Küche EG", "    14:35"}}},
        // The text after the detector number; the next line only completes.
        {"test_alarm_text.txt", {{"01.03.2026", "09:05:00", "Test Alarm", "02", "0007", "Lager Süd", "09:05:00"}}},
        // Group only: the text is the group line from its 10th character.
        {"techn_nur_gruppe.txt",
         {{"05.03.2026", "14:35:00", "Techn. Alarm", "00", "  40", "40 RWA Treppenhaus", "14:35:00"}}},
        // Date and time as returned; a day after today was printed last year.
        {"steuergruppe.txt",
         {{" 24.12.2025", "    08:15", "Angesteuert", "00", "SG0004", "Sirene Halle 2", "    08:15"}}},
        // A keyword line without its group line waits; the next one starts over.
        {"gruppe_verloren.txt", {{"05.03.2026", "    10:02", "Feuer", "04", "0003", "Buero 4", "    10:02"}}},
        // No date or time on the keyword line: the computer's.
        {"ohne_datum.txt", {{"12.03.2026", "10:00:00", "Feuer", "09", "0002", "Keller", "10:00:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        neu();
        bmaLog.clear();
        peer.clearRequests();
        setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0, 0)));
        loescheGespeicherte();
        inWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = sentReports();
        const QList<Gespeichert> rows = gespeichert();
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            EXPECT_EQ(ist[i].datum, e.datum) << i;
            EXPECT_EQ(ist[i].uhrzeit, e.uhrzeit) << i;
            EXPECT_EQ(ist[i].ereignis, e.ereignis) << i;
            EXPECT_EQ(ist[i].melder, e.melder) << i;
            EXPECT_EQ(ist[i].gruppe, e.gruppe) << i;
            EXPECT_EQ(ist[i].text, e.text) << i;
            EXPECT_EQ(ist[i].gesendeteZeit.trimmed(), e.gesendeteZeit.trimmed()) << i;
            EXPECT_EQ(rows[i].datum.date(), QDate::fromString(e.datum.trimmed(), "dd.MM.yyyy")) << i;
            EXPECT_EQ(rows[i].uhrzeit, *ReportStep::leseUhrzeit(e.uhrzeit)) << i;
            EXPECT_EQ(rows[i].ereignis, e.ereignis) << i;
            EXPECT_EQ(rows[i].melder, e.melder) << i;
            EXPECT_EQ(rows[i].gruppe, e.gruppe) << i;
            EXPECT_EQ(rows[i].text, e.text) << i;
        }
        EXPECT_FALSE(FmEsser_FlexS->bEreigDa || FmEsser_FlexS->bGruppeDa || FmEsser_FlexS->bMeldungDa
                     || FmEsser_FlexS->bSteuGrpJN || FmEsser_FlexS->bTestAlarm);
    }
}

TEST_F(EsserFlexesTest, ControlGroupIsTracedAndFailsTheInterfaceTest)
{
    imTest();
    setNow(QDateTime(QDate(2026, 12, 24), QTime(8, 15, 0)));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler,
                       QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                      "Format falsch, Melder 00 Gruppe SG0004"));
        feed(QStringLiteral("steuergruppe.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    const QStringList t = trace();
    EXPECT_TRUE(t.contains(QStringLiteral("SG Uhrzeit :    08:15")));
    EXPECT_TRUE(t.contains(QStringLiteral("SG Datum : 24.12.2026")));
    EXPECT_TRUE(t.contains(QStringLiteral("SG -> Steuerung: 0004")));
    EXPECT_TRUE(t.contains(QStringLiteral("SG Gruppe SG0004")));
    EXPECT_TRUE(t.contains(QStringLiteral("SG Meldung Sirene Halle 2")));

    // A valid detector passes; after it, failures are no longer shown.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
        feed(QStringLiteral("feuer.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(bmaLib.bTestMelderDa);
    }
    {
        ScriptedDialogs dialogs;
        feed(QStringLiteral("steuergruppe.txt"));
        EXPECT_TRUE(dialogs.shown().isEmpty());
    }
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
}

TEST_F(EsserFlexesTest, ANewMaintenanceDropsAHalfReceivedEvent)
{
    inWartung();
    FmEsser_FlexS->WerteAus("F E U E R                    14:35 12.03.");
    FmEsser_FlexS->WerteAus("Gruppe: 0012  Melder: 03");
    bmaLib.NeuerLauf();
    FmEsser_FlexS->WerteAus("Flur");
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_FALSE(FmEsser_FlexS->bEreigDa || FmEsser_FlexS->bGruppeDa);
}

TEST_F(EsserFlexesTest, ADayAfterTodayWasPrintedLastYear)
{
    inWartung();
    setNow(QDateTime(QDate(2027, 1, 1), QTime(0, 5, 0)));
    for (const QByteArray& line : {QByteArray("F E U E R                    23:59 31.12. "),
                                   QByteArray("Gruppe: 0001  Melder: 01"), QByteArray("Flur")})
        FmEsser_FlexS->WerteAus(line);
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].datum.date(), QDate(2026, 12, 31));
    EXPECT_TRUE(trace().contains(QStringLiteral("Datum : 31.12.2026")));
}

TEST_F(EsserFlexesTest, OnlyTheListedControlBytesAreRemoved)
{
    EXPECT_EQ(TFmEsser_FlexS::AusschneidenSteuerzeichen(" \x18\x0a\x9d\x08\x1b F\x07 "), QByteArray("  F\x07 "));
}

}  // namespace
