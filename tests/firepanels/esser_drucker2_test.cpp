/*
 * Checks how a recogniser turns the printed lines of a fire alarm panel into reports. Fixture
 * files and single lines go through one global recogniser, which keeps event, group, detector and
 * text between calls and reports once a keyword line and a group line have both arrived, in either
 * order. The tests then compare what was sent, stored or shown in a dialog. Because this state
 * outlives a line, it has to be reset between cases.
 */
#include "firepanelworld.h"

#include "firepanels/esser_drucker2.h"
#include "support/scripteddialogs.h"

#include <memory>

namespace {

using platform::DialogKind;

using Gemeldet = TraceReport;

class EsserDrucker2Test
    : public RecogniserWorld<TFmEsser_IQ8C_Druck_2, FmEsser_IQ8C_Druck_2, &TFmEsser_IQ8C_Druck_2::WerteSatzAus> {
protected:
    EsserDrucker2Test() : RecogniserWorld(QStringLiteral("esser_drucker2/")) { }
};

TEST_F(EsserDrucker2Test, FixtureStreamsGiveTheirReports)
{
    struct Case {
        const char* fixture;
        QList<Gemeldet> erwartet;
    };
    // Order: date, time, event, detector, group, text, sent time. Blanks count: " 3" and " 12 "
    // are expected untrimmed.
    const Case cases[] = {
        // Reported on the group line, which is no text.
        {"feuer.txt", {{" 12.03.2026", "    14:35", "Feuer", " 3", " 12 ", "Kein Text vorhanden", "14:35:00"}}},
        // Group line first; the technical-alarm keyword line completes and is the text.
        {"gruppe_zuerst.txt",
         {{" 01.03.2026", "09:05:00", "Tech Alarm", "12", " 40 ", "Techn. - A L A R M           9:05 01.03.",
           "09:05:00"}}},
        // A text line before the completing line is not kept.
        {"text_verloren.txt",
         {{" 05.03.2026", "    10:00", "Test Alarm", " 1", " 7 ", "Kein Text vorhanden", "10:00:00"}}},
        // A pending group line completes a later keyword line.
        {"alte_gruppe.txt", {{" 05.03.2026", "    11:20", "Feuer", " 2", " 5 ", "Kein Text vorhanden", "11:20:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The cases share one fixture object, so leftovers of the previous case must go before
        // feeding, or the counts below would include them.
        neu();
        bmaLog.clear();
        peer.clearRequests();
        setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0, 0)));
        loescheGespeicherte();
        inWartung();
        feed(QLatin1String(c.fixture));
        const QList<Gemeldet> ist = sentReports();
        const QList<Gespeichert> rows = gespeichert();
        // ASSERT, because the loop indexes all three lists by the same i; a shorter one would be
        // read past its end.
        ASSERT_EQ(ist.size(), c.erwartet.size());
        ASSERT_EQ(rows.size(), c.erwartet.size());
        for (qsizetype i = 0; i < ist.size(); ++i) {
            const Gemeldet& e = c.erwartet[i];
            expectReport(ist[i], e, i);
            EXPECT_EQ(ist[i].gesendeteZeit, e.gesendeteZeit) << i;
            expectStored(rows[i], e, e.ereignis, i);
        }
        // A flag left standing would let a line of the next event complete a report too early.
        EXPECT_FALSE(FmEsser_IQ8C_Druck_2->bFeuerDa || FmEsser_IQ8C_Druck_2->bGrupperDa
                     || FmEsser_IQ8C_Druck_2->bMelderDa);
    }
}

TEST_F(EsserDrucker2Test, InterfaceTest)
{
    imTest();
    // The same minute as the event in text_verloren.txt, so clock and report agree and the success
    // dialog is the only one.
    setNow(QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
    // A valid test alarm passes and counts as test detector.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        feed(QStringLiteral("text_verloren.txt"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(bmaLib.bTestMelderDa);
    }
    // An invalid report fails only while no test detector was seen.
    const QByteArray kw = "F E U E R                    10:00 05.03.";
    {
        ScriptedDialogs dialogs;
        FmEsser_IQ8C_Druck_2->WerteSatzAus(kw);
        FmEsser_IQ8C_Druck_2->WerteSatzAus("Gruppe: 12 Melder:K3");
        EXPECT_TRUE(dialogs.shown().isEmpty());
    }
    bmaLib.bTestMelderDa = false;
    {
        ScriptedDialogs dialogs;
        // The group is what stands between the first colon and "Melder", here " 12 " with its
        // blanks, hence the double blank in the message. K3 is refused for its letter.
        dialogs.expect(DialogKind::Fehler,
                       QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                      "Format falsch Melder K3 Gruppe  12 "));
        FmEsser_IQ8C_Druck_2->WerteSatzAus(kw);
        FmEsser_IQ8C_Druck_2->WerteSatzAus("Gruppe: 12 Melder:K3");
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
}

TEST_F(EsserDrucker2Test, LineHelpers)
{
    struct Uhrzeit {
        QByteArray line;
        QByteArray zeit;
    };
    // A two-digit hour keeps four leading blanks, nine characters in all; a one-digit hour loses
    // its blanks and gets a 0.
    const Uhrzeit zeiten[] = {
        {"F E U E R        14:35 12.03.", "    14:35"},
        {"F E U E R         9:05 12.03.", "09:05"},  // no ":00" here
        {"12.03.", ""},
    };
    for (const Uhrzeit& z : zeiten)
        EXPECT_EQ(TFmEsser_IQ8C_Druck_2::HoleUhrzeit(z.line), z.zeit) << z.line.constData();
    // The technical alarm does not count as a keyword here, which is why its line can become the
    // text in the table below.
    EXPECT_TRUE(TFmEsser_IQ8C_Druck_2::IstFeuerImText("T E S T - A L A R M"));
    EXPECT_FALSE(TFmEsser_IQ8C_Druck_2::IstFeuerImText("Techn. - A L A R M"));
    EXPECT_TRUE(TFmEsser_IQ8C_Druck_2::IstGruppeImText("Melder 3 Gruppe 4"));
    EXPECT_FALSE(TFmEsser_IQ8C_Druck_2::IstGruppeImText("Gruppe: 4"));

    // A line becomes the text when it has more than 3 characters once cleaned
    // and is neither a keyword nor a group line.
    struct Text {
        QByteArray line;
        QByteArray text;
    };
    const Text texte[] = {
        {"Flur", "Flur"},
        {"Tor", "Kein Text vorhanden"},
        {"  Tor \x1b\x08", "Kein Text vorhanden"},
        {"\x18Tor 1", "Tor 1"},
        {"T E S T - A L A R M", "Kein Text vorhanden"},
        {"Techn. - A L A R M", "Techn. - A L A R M"},
    };
    for (const Text& t : texte) {
        FmEsser_IQ8C_Druck_2->Zuruecksetzen();
        FmEsser_IQ8C_Druck_2->WerteSatzAus(t.line);
        EXPECT_EQ(FmEsser_IQ8C_Druck_2->sMText, t.text) << t.line.constData();
    }
    // Drops the text left by the last row, so that it cannot end up in the event below.
    FmEsser_IQ8C_Druck_2->Zuruecksetzen();

    // Detector after the colon behind "Melder", group between the first colon and "Melder".
    inWartung();
    setNow(QDateTime(QDate(2026, 3, 12), QTime(14, 35, 0)));
    // Without a colon the group runs from the start of the line up to "Melder", and the detector
    // is the first two characters of that word. Nothing is stored yet: the keyword line that
    // follows completes the event.
    FmEsser_IQ8C_Druck_2->WerteSatzAus("Gruppe 4 Melder 7");
    FmEsser_IQ8C_Druck_2->WerteSatzAus("F E U E R                    14:35 12.03.");
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].gruppe, QStringLiteral("Gruppe 4 "));
    EXPECT_EQ(gespeichert()[0].melder, QStringLiteral("Me"));
}

}  // namespace
