#include "firepanelworld.h"

#include "firepanels/esser_iq8c_m.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class EsserIq8cTest : public RecogniserWorld<TFmEsser_IQ8C_M, FmEsser_IQ8C_M, &TFmEsser_IQ8C_M::WerteSatzAus> {
protected:
    EsserIq8cTest() : RecogniserWorld(QStringLiteral("esser_iq8c/")) { }
};

TEST_F(EsserIq8cTest, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QDateTime jetzt;
        QList<Gemeldet> erwartet;
    };
    const QDateTime maerz(QDate(2026, 3, 12), QTime(10, 0, 0));
    const QDateTime neujahr(QDate(2027, 1, 1), QTime(0, 5, 0));
    const Case cases[] = {
        {"feuer.txt", maerz, {{" 12.03.2026", "    14:35", "Feuer", " 3", " 12 ", "Flur Küche EG", "14:35:00"}}},
        // Days after today (12 March) were printed last year.
        {"test_alarm_nur_gruppe.txt",
         maerz,
         {{" 01.04.2025", "09:05:00", "Test Alarm", "00", " 7", "kein Meldertext", "09:05:00"}}},
        {"steuergruppe.txt",
         maerz,
         {{" 24.12.2025", "    08:15", "Angesteuert", "00", "SG4", "Sirene Halle 2", "08:15:00"}}},
        // Without digits, or with too many, the group stays as it was.
        {"steuergruppe_ohne_nummer.txt",
         maerz,
         {{" 24.12.2025", "    08:15", "Angesteuert", "00", "", "Sirene Halle 2", "08:15:00"},
          {" 24.12.2025", "    08:16", "Angesteuert", "00", "", "Blitzleuchte", "08:16:00"}}},
        // Printed on 31 December, read after midnight: that day is last year's.
        {"techn_alarm.txt",
         neujahr,
         {{" 31.12.2026", "    23:59", "Techn. Alarm", "12", "40 ", "RWA Treppenhaus", "23:59:00"},
          {" 01.01.2027", "    00:01", "Techn. Alarm", " 1", " 41 ", "Lueftung", "00:01:00"}}},
        // The first event lost its group line; the next keyword line starts anew.
        {"gruppe_verloren.txt", maerz, {{" 05.03.2026", "    10:02", "Feuer", " 4", " 3 ", "Buero 4", "10:02:00"}}},
        // An unfinished event left its group flag: the report comes one line
        // early, with the group and detector line as its text.
        {"unfertig.txt",
         maerz,
         {{" 05.03.2026", "    10:01", "Feuer", " 2", " 6 ", "Gruppe: 6 Melder: 2", "10:01:00"}}},
        // A keyword line without date: date and time are the computer's.
        {"ohne_datum.txt", maerz, {{"12.03.2026", "10:00:00", "Feuer", " 9", " 2 ", "Keller", "10:00:00"}}},
        // NUL and BEL inside the lines are dropped: the keyword is found, the text is clean.
        {"feuer_steuerzeichen.txt",
         maerz,
         {{" 05.03.2026", "    11:20", "Feuer", " 2", " 5 ", "LagerHalle 3", "11:20:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        neu();
        bmaLog.clear();
        peer.clearRequests();
        setNow(c.jetzt);
        loescheGespeicherte();
        inWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = sentReports();
        const QList<Gespeichert> rows = gespeichert();
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(sent().size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            EXPECT_EQ(ist[i].datum, c.erwartet[i].datum) << i;
            EXPECT_EQ(ist[i].uhrzeit, c.erwartet[i].uhrzeit) << i;
            EXPECT_EQ(ist[i].ereignis, c.erwartet[i].ereignis) << i;
            EXPECT_EQ(ist[i].melder, c.erwartet[i].melder) << i;
            EXPECT_EQ(ist[i].gruppe, c.erwartet[i].gruppe) << i;
            EXPECT_EQ(ist[i].text, c.erwartet[i].text) << i;
            EXPECT_EQ(ist[i].gesendeteZeit, c.erwartet[i].gesendeteZeit) << i;
            // Stored as reported, under the id it was sent with.
            EXPECT_EQ(rows[i].datum.date(), QDate::fromString(c.erwartet[i].datum.trimmed(), "dd.MM.yyyy")) << i;
            EXPECT_EQ(rows[i].uhrzeit, QTime::fromString(c.erwartet[i].gesendeteZeit, "HH:mm:ss")) << i;
            EXPECT_EQ(rows[i].ereignis, c.erwartet[i].ereignis) << i;
            EXPECT_EQ(rows[i].melder, c.erwartet[i].melder) << i;
            EXPECT_EQ(rows[i].gruppe, c.erwartet[i].gruppe) << i;
            EXPECT_EQ(rows[i].text, c.erwartet[i].text) << i;
            EXPECT_EQ(rows[i].mid, sent()[i]["MId"].get<int>()) << i;
        }
        // After the last report the event state is empty again.
        EXPECT_FALSE(FmEsser_IQ8C_M->bFeuerDa || FmEsser_IQ8C_M->bSteuGrpJN);
        EXPECT_TRUE(FmEsser_IQ8C_M->sGruppe.isEmpty() && FmEsser_IQ8C_M->sMelder.isEmpty()
                    && FmEsser_IQ8C_M->sMText.isEmpty());
    }
}

TEST_F(EsserIq8cTest, EveryCleanedLineIsTracedDecodedBeforeTheReport)
{
    inWartung();
    feed(QStringLiteral("feuer.txt"));
    const QStringList t = trace();
    ASSERT_GE(t.size(), 10);
    EXPECT_EQ(t[0], QStringLiteral("-> F E U E R                    14:35 12.03."));
    EXPECT_EQ(t[1], QStringLiteral("-> Gruppe: 12 Melder: 3"));
    EXPECT_EQ(t[2], QStringLiteral("-> Flur Küche EG"));
    EXPECT_EQ(t[3], QStringLiteral("Datum :  12.03.2026"));

    // The sent message carries the decoded text and the trimmed values.
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["param3"], "12.03.2026");
    EXPECT_EQ(messages[0]["param5"], "12");
    EXPECT_EQ(messages[0]["param6"], "3");
    EXPECT_EQ(messages[0]["param7"], "Feuer");
    EXPECT_EQ(messages[0]["param9"], "Flur Küche EG");

    // An empty line (after cleaning) is not traced.
    bmaLog.clear();
    FmEsser_IQ8C_M->WerteSatzAus("\n\x18\x1b  ");
    EXPECT_TRUE(bmaLog.isEmpty());
}

TEST_F(EsserIq8cTest, InterfaceTestOfDetectorsAndControlGroups)
{
    imTest();
    // A valid detector passes on every report and does not count as test detector.
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
        feed(QStringLiteral("feuer.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_FALSE(bmaLib.bTestMelderDa);
    }
    // Off by 40 minutes: the warning comes after the success.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText())
            .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 40 Minuten."));
        setNow(QDateTime(QDate(2026, 3, 12), QTime(15, 15, 0)));
        feed(QStringLiteral("feuer.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // A control group never passes: the failure names detector 00 and the group.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler,
                       QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                      "Format falsch Melder 00 Gruppe SG4"));
        feed(QStringLiteral("steuergruppe.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    // Once a test detector was seen, control groups show nothing, while a
    // detector report still shows its result.
    bmaLib.bTestMelderDa = true;
    {
        ScriptedDialogs dialogs;
        feed(QStringLiteral("steuergruppe.txt"));
        EXPECT_TRUE(dialogs.shown().isEmpty());
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
        feed(QStringLiteral("feuer.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // An invalid detector report fails on every report, test detector or not.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler,
                       QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                      "Format falsch Melder K3 Gruppe  12 "));
        feed(QStringLiteral("feuer_melder_ungueltig.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    // Nothing of the test reached the cloud, the app or the maintenance.
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
}

TEST_F(EsserIq8cTest, DetectorIsTheFieldUpToItsFirstRunOfDigits)
{
    struct Case {
        const char* zeile;
        const char* melder;
        bool gueltig;
    };
    const Case cases[] = {
        {"Gruppe: 12 Melder: 3", " 3", true},
        {"Gruppe: 12 Melder:12", "12", true},
        {"Gruppe: 12 Melder: 12", " 12", true},
        {"Gruppe: 12 Melder:123", "123", true},
        {"Gruppe: 12 Melder: 123", " 123", true},
        {"Gruppe: 12 Melder:  7", "  7", true},  // right-aligned
        {"Gruppe: 12 Melder:   7", "   7", true},
        {"Gruppe: 12 Melder: 3 Zone 5", " 3", true},
        {"Gruppe: 12 Melder:K3", "K3", false},
        {"Gruppe: 12 Melder: --", "", false},  // no digit: empty
        {"Gruppe: 12 Melder:", "", false},
        {"Gruppe: 12 Melder 3", "Me", false},  // no colon: the two characters at "Melder"
    };
    imTest();
    setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeile);
        wizard.cxMemo1->clear();
        ScriptedDialogs dialogs;
        if (c.gueltig)
            dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        else
            dialogs.expect(DialogKind::Fehler,
                           QStringLiteral("Format falsch Melder ") + QLatin1String(c.melder)
                               + QStringLiteral(" Gruppe  12 "));
        for (const QByteArray& line :
             {QByteArray("F E U E R                    14:35 12.03."), QByteArray(c.zeile), QByteArray("Flur")})
            FmEsser_IQ8C_M->WerteSatzAus(line);
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(memo().contains(QStringLiteral("Melder : ") + QLatin1String(c.melder)))
            << memo().join('|').toStdString();
    }
}

TEST_F(EsserIq8cTest, ADateWithoutYearAfterTodayIsLastYears)
{
    struct Case {
        QDate heute;
        QByteArray zeile;
        QByteArray datum;
    };
    const Case cases[] = {
        {QDate(2027, 1, 1), "F E U E R   23:59 31.12.", "31.12.2026"},
        {QDate(2027, 1, 1), "F E U E R   00:01 01.01.", "01.01.2027"},  // today
        {QDate(2027, 1, 1), "F E U E R   00:01 02.01.", "02.01.2026"},
        {QDate(2031, 6, 1), "F E U E R   14:35 12.03.", "12.03.2031"},
        {QDate(2031, 6, 1), "F E U E R   14:35 02.06.", "02.06.2030"},
        {QDate(2031, 6, 1), "F E U E R   14:35 01.07.", "01.07.2030"},
        {QDate(2028, 3, 1), "F E U E R   14:35 29.02.", "29.02.2028"},
        {QDate(2031, 6, 1), "3.", "3.2031"},  // no day and month: the current year
        {QDate(2031, 6, 1), "F E U E R   14:35", "14:352031"},
    };
    for (const Case& c : cases) {
        setNow(QDateTime(c.heute, QTime(8, 0)));
        EXPECT_EQ(TFmEsser_IQ8C_M::HoleDatum(c.zeile).trimmed(), c.datum) << c.zeile.constData();
    }

    // Read after midnight in an interface test: 6 minutes off, not a year.
    imTest();
    setNow(QDateTime(QDate(2027, 1, 1), QTime(0, 5, 0)));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText())
        .expect(DialogKind::Warnung, QStringLiteral("Abweichung von 6 Minuten."))
        .expect(DialogKind::Informationen, ReportStep::erfolgText());
    feed(QStringLiteral("techn_alarm.txt"));
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 3);
}

TEST_F(EsserIq8cTest, ANewMaintenanceDropsAHalfReceivedEvent)
{
    inWartung();
    FmEsser_IQ8C_M->WerteSatzAus("F E U E R                    14:35 12.03.");
    FmEsser_IQ8C_M->WerteSatzAus("Gruppe: 12 Melder: 3");
    bmaLib.NeuerLauf();
    // The text line of the next maintenance completes nothing of the last one.
    FmEsser_IQ8C_M->WerteSatzAus("Flur");
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_FALSE(FmEsser_IQ8C_M->bFeuerDa || FmEsser_IQ8C_M->bGrupperDa || FmEsser_IQ8C_M->bMelderDa);
    EXPECT_TRUE(FmEsser_IQ8C_M->sGruppe.isEmpty() && FmEsser_IQ8C_M->sMelder.isEmpty());

    feed(QStringLiteral("feuer.txt"));
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].text, QStringLiteral("Flur Küche EG"));
}

TEST_F(EsserIq8cTest, LineHelpers)
{
    struct Uhrzeit {
        QByteArray line;
        QByteArray zeit;
    };
    const Uhrzeit zeiten[] = {
        {"F E U E R        14:35 12.03.", "    14:35"},
        {"F E U E R         9:05 12.03.", "09:05:00"},
        {"F E U E R     12:05:33 12.03.", " 12:05:33"},
        {"9:05 12.03.", "09:05:00"},  // shorter than the window
        {"12.03.", ""},
        {"", ""},
    };
    for (const Uhrzeit& z : zeiten)
        EXPECT_EQ(TFmEsser_IQ8C_M::HoleUhrzeit(z.line), z.zeit) << z.line.constData();

    setNow(QDateTime(QDate(2031, 6, 1), QTime(8, 0)));
    EXPECT_EQ(TFmEsser_IQ8C_M::HoleDatum("F E U E R   14:35 12.03."), QByteArray(" 12.03.2031"));

    struct Sonderzeichen {
        QByteArray roh;
        QByteArray sauber;
    };
    const Sonderzeichen sonderzeichen[] = {
        {"\x0a\x1b F\x18 E\x08U\x9d\x01 \t", "F EU"},
        {QByteArray("Lager\0Halle\x07 3", 14), "LagerHalle 3"},  // NUL and BEL inside
        {"F E U\x07 E R", "F E U E R"},
        {"Melder\x01\x1f: 3", "Melder: 3"},
        {"Flur\tKueche", "Flur\tKueche"},  // a tab is part of the text
        {"\x1c\x1d\x1e", ""},
    };
    for (const Sonderzeichen& z : sonderzeichen)
        EXPECT_EQ(TFmEsser_IQ8C_M::CheckSonderzeichen(z.roh), z.sauber) << z.roh.toHex().constData();
    EXPECT_EQ(TFmEsser_IQ8C_M::HoleZahlen("SG 0-0 4x"), QByteArray("004"));
    EXPECT_EQ(TFmEsser_IQ8C_M::OEM2Ansi("K\x81\x63he \xe1"), QStringLiteral("Küche ß"));
}

}  // namespace
