#include "firepanelworld.h"

#include "firepanels/esser_flexes.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class EsserFlexesTest : public RecogniserWorld<TFmEsser_FlexS, FmEsser_FlexS, &TFmEsser_FlexS::WerteAus> {
protected:
    EsserFlexesTest() : RecogniserWorld(QStringLiteral("esser_flexes/")) { }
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
        // Text printed right after the detector number, and a group-only line
        // with no blank before its 10th character: the offsets show.
        {"test_alarm_ohne_blank.txt",
         {{"01.03.2026", "09:05:00", "Test Alarm", "02", "0007", "Lager Nord", "09:05:00"},
          {"05.03.2026", "14:35:00", "Techn. Alarm", "00", "0040", "040RWA Dach", "14:35:00"}}},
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
            expectReport(ist[i], e, i);
            EXPECT_EQ(ist[i].gesendeteZeit.trimmed(), e.gesendeteZeit.trimmed()) << i;
            expectStored(rows[i], e, e.ereignis, i);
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

TEST_F(EsserFlexesTest, TheEventTimeIsTrimmedAndNoTimeBecomesTheTimeOfReceipt)
{
    struct Fall {
        const char* zeit;  // as printed before the date
        const char* uhrzeit;  // in the report
    };
    const Fall faelle[] = {
        {" 12:05:33", "12:05:33"},
        {"  9:05:33", "09:05:33"},
        // Seven characters get a leading 0 whatever they are; a valid time
        // never has seven after the IQ8C rule, so this is no time: the
        // report step takes the time of receipt.
        {"  12:05:3", "10:00:00"},
        {"    14:35", "    14:35"},  // neither seven nor eight: as the IQ8C recogniser gives it
    };
    inWartung();
    qsizetype vorher = 0;
    for (const Fall& f : faelle) {
        for (const QByteArray& line : {"F E U E R           " + QByteArray(f.zeit) + " 12.03.",
                                       QByteArray("Gruppe: 0001  Melder: 01"), QByteArray("Flur")})
            FmEsser_FlexS->WerteAus(line);
        const QList<TraceReport> reports = traceReports();
        ASSERT_EQ(reports.size(), ++vorher) << f.zeit;
        EXPECT_EQ(reports.last().uhrzeit, QLatin1String(f.uhrzeit)) << f.zeit;
    }
}

TEST_F(EsserFlexesTest, OnlyTheListedControlBytesAreRemoved)
{
    EXPECT_EQ(TFmEsser_FlexS::AusschneidenSteuerzeichen(" \x18\x0a\x9d\x08\x1b F\x07 "), QByteArray("  F\x07 "));
}

}  // namespace
