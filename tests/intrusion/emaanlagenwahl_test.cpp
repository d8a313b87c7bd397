/*
 * Drives the choice window of an intrusion maintenance from typed numbers to the opened type
 * window, with a scripted cloud peer answering its check. The fixture's handler picks out the
 * check requests, counts them and answers from a queue, while recorders in place of each type's
 * empty, load and show steps write one shared list whose order the tests compare. Most tests go
 * through pruefe(), which fills in both numbers, clicks and ticks the timer by hand. The recorders
 * are set after the modules have started and before the window is shown.
 */
#include "intrusion/emaanlagenwahl.h"

#include "app/systemlib.h"
#include "cloud/meldertocloud.h"
#include "intrusion/emadbclass.h"
#include "support/modalscript.h"
#include "support/modulecloud.h"
#include "support/scripteddialogs.h"
#include "workflow/holewartung.h"
#include "workflow/jsonlog.h"
#include "workflow/statuszeile.h"
#include "workflow/wartungsstartneu.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::DialogKind;
using Response = HttpsPeer::Response;

const QString kHost = QStringLiteral("api.tenant.brelinka.test");

// The choice over the program's modules, the cloud answering the check as
// a test sets it, and each type's steps recorded in order.
class EmaAnlagenwahlTest : public ::testing::Test, protected ModuleCloud {
protected:
    EmaAnlagenwahlTest() : ModuleCloud({kHost}) {}

    void SetUp() override
    {
        // The modules must be up first: the sign-in, the global objects and the window used below
        // all belong to them.
        ASSERT_TRUE(startModules());
        signIn(kHost, QString(), QString());
        FmSystemLib->strTechnikerNr = QStringLiteral("4711");
        FmSystemLib->stTechUser = QStringLiteral("meier");
        cloud.setHandler([this](const HttpsPeer::Request& request) {
            const QString text = request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
            // answer() is called only for its side effects and its own response is dropped. The
            // event gets a refusal with code 13 under MId 77, so a test can tell whether that code
            // leaks into the choice.
            if (refuseEvents && request.query.hasQueryItem(QStringLiteral("setData"))) {
                answer(request);
                return Response::json(R"({"error":true,"code":13,"infoStr":"Beim abspeichern","MId":77})");
            }
            // The check is recognised by MId 901 in the decoded getData text. Any other request
            // takes the default answer and leaves the counter alone.
            if (!text.contains(QLatin1String("\"MId\":901")))
                return answer(request);
            ++checks;
            // One queued answer is used up per check. With the queue empty the check is confirmed
            // with code 0, and its infoStr "Lager Nord" later turns up as the object name.
            return Response::json(pruefAntworten.isEmpty() ? QByteArray(R"({"MId":901,"code":0,"infoStr":"Lager Nord"})")
                                                           : pruefAntworten.takeFirst());
        });
        for (auto [typ, name] : {std::pair{&w().mbClassic, "MB Classic"}, std::pair{&w().mbSecure, "MB Secure"},
                                 std::pair{&w().telenot, "Complex 400"}}) {
            // The name is copied into each lambda because the lambdas are called long after this
            // loop has ended.
            const QString n = QLatin1String(name);
            typ->leereTabellen = [this, n] { schritte << n + QStringLiteral(": leeren"); };
            // Notes whether the record had been started at the moment the list was asked for. That
            // is how a test sees which of the two came first.
            typ->ladeListe = [this, n](const QString& anlage) {
                schritte << n + QStringLiteral(": Liste ") + anlage + QStringLiteral(" (Wartung ")
                        + (wartungBegonnen() ? QStringLiteral("begonnen)") : QStringLiteral("nicht begonnen)"));
                return listenFehler;
            };
            typ->zeige = [this, n](const QString& anlage) { schritte << n + QStringLiteral(": zeigen ") + anlage; };
        }
        w().FormShow();
        w().show();
        FrmEMA_DB_Class->stWartungDSN.clear();
    }
    void TearDown() override { stopModules(); }

    static TFrmEMA_Anlagenwahl& w() { return *FrmEMA_Anlagenwahl; }
    // A non-empty stDSN stands for a started record, so a test with several rounds has to reset
    // RecWartung_DB before each one.
    bool wartungBegonnen() const { return !FrmEMA_DB_Class->RecWartung_DB.stDSN.isEmpty(); }

    // Types the numbers, checks, and lets the timer tick until it decides.
    void pruefe(const QString& anlage = QStringLiteral("A-7"), const QString& vertrag = QStringLiteral("V-9"))
    {
        w().cxButtonEdit1->setText(anlage);
        w().cxButtonEdit2->setText(vertrag);
        w().cxButton1->click();
        // Calls the tick directly instead of waiting for the interval. Six is enough for either
        // outcome, as an unanswered check gives up on the sixth tick; a decision stops the timer
        // and ends the loop earlier.
        for (int tick = 0; tick < 6 && w().CheckCloudTimer->isActive(); ++tick)
            w().CheckCloudTimerTimer();
    }

    QList<QByteArray> pruefAntworten;
    bool refuseEvents = false;
    int checks = 0;
    // Handed back by every list step; a text set here makes loading fail for all three types.
    QString listenFehler;
    QStringList schritte;
};

TEST_F(EmaAnlagenwahlTest, AConfirmedCheckPreparesTheRecordAndOpensTheTypesWindowInItsOrder)
{
    // hersteller and typ are positions in the two combo boxes, the iEma values are what the
    // program must store. The second entry of the first maker, position 1, is stored as type 2.
    const struct {
        const char* name;
        int hersteller;
        int typ;
        int iEmaHersteller;
        int iEmaTyp;
        const char* recordTyp;
        QStringList schritte;
    } cases[] = {
        {"MB Classic: the record first", TFrmEMA_Anlagenwahl::kHoneywell, 0, 1, 1, "MB Classic",
         {"MB Classic: leeren", "MB Classic: Liste A-7 (Wartung begonnen)", "MB Classic: zeigen A-7"}},
        {"MB Secure: the list first", TFrmEMA_Anlagenwahl::kHoneywell, 1, 1, 2, "MB Secure",
         {"MB Secure: leeren", "MB Secure: Liste A-7 (Wartung nicht begonnen)", "MB Secure: zeigen A-7"}},
        {"Telenot", TFrmEMA_Anlagenwahl::kTelenot, 0, 2, 3, "Complex 400",
         {"Complex 400: leeren", "Complex 400: Liste A-7 (Wartung begonnen)", "Complex 400: zeigen A-7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        schritte.clear();
        // Clears what the previous round left behind: a record still started would falsify the
        // recorded order, and bMQTTJN must be seen to turn true again.
        FrmEMA_DB_Class->RecWartung_DB = {};
        FmSystemLib->bMQTTJN = false;
        // The previous round ended with the window hidden, so it is opened anew.
        w().FormShow();
        w().show();
        // The maker goes first because choosing it refills the list of types.
        w().cbHersteller->setCurrentIndex(c.hersteller);
        w().cbAnlagenTyp->setCurrentIndex(c.typ);
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Anlage Lager Nord Daten wurden geprüft, Status OK"));
        pruefe();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(schritte, c.schritte);
        EXPECT_FALSE(w().isVisible());
        EXPECT_EQ(FmSystemLib->iEMA_Hersteller, c.iEmaHersteller);
        EXPECT_EQ(FmSystemLib->iEMA_Typ, c.iEmaTyp);
        EXPECT_TRUE(FmSystemLib->bMQTTJN);
        const TFrmEMA_DB_Class& record = *FrmEMA_DB_Class;
        EXPECT_EQ(record.stVertragNum, QStringLiteral("V-9"));
        EXPECT_EQ(record.stAnlagenNum, QStringLiteral("A-7"));
        EXPECT_EQ(record.stObjekt, QStringLiteral("Lager Nord"));
        EXPECT_EQ(record.stTechnikerID, QStringLiteral("4711"));
        EXPECT_EQ(record.stTechName, QStringLiteral("meier"));
        EXPECT_EQ(record.stAnlagenTyp, QLatin1String(c.recordTyp));
        EXPECT_EQ(FrmMelderToCloud->strAnlagenNr, QStringLiteral("A-7"));
        EXPECT_EQ(FrmMelderToCloud->strVertragsNr, QStringLiteral("V-9"));
        EXPECT_EQ(FrmMelderToCloud->strTechnikerNr, FmCloudAPI->strTechnikerNr);
    }
}

TEST_F(EmaAnlagenwahlTest, OnlyTheChecksOwnAnswerConfirms)
{
    // Refused: the cloud's text blinks, the project name is emptied, nothing opens.
    pruefAntworten << R"({"error":true,"code":13,"infoStr":"Anlage unbekannt","MId":901})";
    pruefe();
    EXPECT_EQ(w().RzGlyphStatus1->text(), QStringLiteral("Anlage unbekannt"));
    EXPECT_TRUE(w().RzGlyphStatus1->blinkt());
    EXPECT_TRUE(w().cxLabel4->text().isEmpty());
    EXPECT_TRUE(w().cxButton1->isEnabled());
    EXPECT_EQ(w().intEingabeErroCode, 13);

    // A later answer of another kind carries code 0: the refusal stays one.
    FmCloudAPI->Wartung_Start_Senden(QStringLiteral("V-9"), QStringLiteral("A-7"), QStringLiteral("Brelinka"),
                                     QStringLiteral("920"), QStringLiteral("4711"));
    // Read straight after the call, so the code 0 has already arrived here. The tick that follows
    // must still not take it for a confirmation.
    EXPECT_EQ(w().intEingabeErroCode, 0);
    w().CheckCloudTimerTimer();
    EXPECT_TRUE(schritte.isEmpty());
    EXPECT_TRUE(w().isVisible());

    // A queued detector event's answer does not reach the choice.
    refuseEvents = true;
    FmCloudAPI->MelderSenden(QStringLiteral("01.04.2026"), QStringLiteral("08:00:00"), QStringLiteral("Alarm"),
                             QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Flur"), 77, [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 5000));
    // The event being recorded at the peer does not mean its reply has been handled, so the reply
    // gets time to arrive. Had it reached the choice, the code would now be 13 instead of 0.
    QTest::qWait(100);
    EXPECT_EQ(w().intEingabeErroCode, 0);
    EXPECT_EQ(checks, 1);
}

TEST_F(EmaAnlagenwahlTest, ACheckNeverAnsweredFailsAfterTheSixthTick)
{
    // Replaces the fixture's handler, so the check is dropped without an answer and is not counted
    // either.
    cloud.setHandler([](const HttpsPeer::Request&) { return Response::drop(); });
    platform::http::setTransferTimeout(200);
    // Counted beforehand because the log may already hold such lines; the failure must add exactly
    // one.
    const int zeilen = FmJson_Log->lines().filter(QStringLiteral("Verbindung zur Cloud fehlgeschlagen")).size();
    w().cxButtonEdit1->setText(QStringLiteral("A-7"));
    w().cxButtonEdit2->setText(QStringLiteral("V-9"));
    w().cxButton1->click();
    EXPECT_FALSE(w().cxButton1->isEnabled());
    for (int tick = 1; tick <= 5; ++tick) {
        w().CheckCloudTimerTimer();
        EXPECT_TRUE(w().CheckCloudTimer->isActive()) << tick;
    }
    w().CheckCloudTimerTimer();
    EXPECT_FALSE(w().CheckCloudTimer->isActive());
    EXPECT_EQ(w().RzGlyphStatus1->text(), QStringLiteral("Verbindung zur Cloud fehlgeschlagen."));
    EXPECT_TRUE(w().RzGlyphStatus1->blinkt());
    EXPECT_TRUE(w().cxButton1->isEnabled());
    EXPECT_EQ(FmJson_Log->lines().filter(QStringLiteral("Verbindung zur Cloud fehlgeschlagen")).size(), zeilen + 1);
    EXPECT_TRUE(schritte.isEmpty());
}

TEST_F(EmaAnlagenwahlTest, AListThatCannotBeLoadedLeavesTheChoiceOpenForAnotherCheck)
{
    listenFehler = QStringLiteral("Signatur ungültig");
    // Both types of the preselected maker, since they differ in whether the record or the list
    // comes first.
    for (int typ : {0, 1}) {
        SCOPED_TRACE(typ);
        schritte.clear();
        FrmEMA_DB_Class->RecWartung_DB = {};
        w().cbAnlagenTyp->setCurrentIndex(typ);
        ScriptedDialogs dialogs;
        // The check itself succeeds and is reported as such; only the list after it fails.
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Daten wurden geprüft, Status OK"));
        pruefe();
        EXPECT_TRUE(w().isVisible());
        EXPECT_EQ(schritte.size(), 2);  // emptied, list asked for: not shown
        EXPECT_EQ(w().RzGlyphStatus1->text(), QStringLiteral("Melderliste nicht geladen: Signatur ungültig"));
        EXPECT_TRUE(w().cxButton1->isEnabled());
        // MB Secure starts no record before its list.
        EXPECT_EQ(wartungBegonnen(), typ == 0);
    }
}

TEST_F(EmaAnlagenwahlTest, InputsMakersKeysAndThePicker)
{
    // A contract number of a single space counts as missing, just like an empty system number.
    for (const auto& [anlage, vertrag] : {std::pair{"", "V-9"}, std::pair{"A-7", " "}}) {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen,
                       QStringLiteral("Anlagennummer oder Vertragsnummer müssen vorhanden sein."));
        pruefe(QLatin1String(anlage), QLatin1String(vertrag));
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // Incomplete input is turned away before any request goes out.
    EXPECT_EQ(checks, 0);

    EXPECT_EQ(w().RzGlyphStatus1->text(), QStringLiteral("Daten wurden noch nicht geprüft"));
    EXPECT_EQ(w().RzGlyphStatus1->farbe(), Statuszeile::orange());
    EXPECT_EQ(w().cbAnlagenTyp->count(), 2);
    w().cbHersteller->setCurrentIndex(TFrmEMA_Anlagenwahl::kTelenot);
    ASSERT_EQ(w().cbAnlagenTyp->count(), 1);
    EXPECT_EQ(w().cbAnlagenTyp->currentText(), QStringLiteral("Complex 400"));

    // The other maker is selected at this point, so the key has to switch maker and type as well
    // as fill in the numbers.
    QTest::keyClick(&w(), Qt::Key_F4);
    EXPECT_EQ(w().cxButtonEdit1->text(), QStringLiteral("AEMADEVTESTSECURE"));
    EXPECT_EQ(w().cxButtonEdit2->text(), QStringLiteral("PEMADEVTESTSECURE"));
    EXPECT_EQ(w().cbAnlagenTyp->currentText(), QStringLiteral("MB Secure"));
    QTest::keyClick(&w(), Qt::Key_F5);
    EXPECT_EQ(w().cbHersteller->currentText(), QStringLiteral("Telenot"));
    EXPECT_EQ(w().cxButtonEdit1->text(), QStringLiteral("AEMAMusterComplex"));
    EXPECT_EQ(checks, 0);  // the keys only fill in

    // A cancelled picker leaves both numbers.
    ModalScript modal([](QDialog& dialog) {
        EXPECT_EQ(&dialog, FmHoleWartung);
        // Rejected ends the picker as a cancel would, so the numbers filled in by F5 must still be
        // there afterwards.
        return int(QDialog::Rejected);
    });
    w().cxButtonEdit1PropertiesButtonClick();
    EXPECT_EQ(w().cxButtonEdit1->text(), QStringLiteral("AEMAMusterComplex"));
    EXPECT_EQ(w().cxButtonEdit2->text(), QStringLiteral("PEMAMusterComplex"));
}

}  // namespace
