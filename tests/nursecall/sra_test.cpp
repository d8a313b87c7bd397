// The nurse-call maintenance without a port or a broker: the tables filled
// from a configuration read, the app messages, the app's commands, the
// panel's events and the protocol file.
#include "nursecall/curavoxcloud.h"
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxmodule.h"
#include "nursecall/curavoxsra.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnjson.h"
#include "nursecall/zarnutils.h"
#include "cloud/tokenlib.h"
#include "peers/curavoxpanel.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "nursecall/curavoxwartung.h"
#include "nursecall/zarnmqtt.h"
#include "cloud/mqttclient.h"
#include "support/modalscript.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QAction>
#include <QLabel>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Telegrams are bytes in the ANSI code page while the evaluation takes text. Decoding them here is
// what lets "Süd" arrive intact in the tables.
QString t(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

// The example system read, the tables filled, every app message recorded.
class Sra : public ::testing::Test {
protected:
    // The hooks are set before the tables are filled, so nothing can reach a real clock or wait.
    // The protocol file is opened last, before any test sends an event.
    void SetUp() override
    {
        data().publish = [this](const QString& text) { an << text; };
        // The wait returns at once. The stored action is taken out before it is called, so it runs
        // at the first wait only, even if it causes another wait itself.
        data().warte = [this](qint64) {
            if (waehrendWarten)
                std::exchange(waehrendWarten, {})();
        };
        // The fixed time makes every stamp taken from the clock predictable: 05.03.2026 and
        // 15:00:00. Panel events carry 14:07:09 instead, which tells the two sources apart.
        data().uhr = [] { return QDateTime(QDate(2026, 3, 5), QTime(15, 0, 0)); };
        lese(CuravoxPanel::beispiel());
        ASSERT_TRUE(data().protokoll.oeffne(QStringLiteral("meier"), QDateTime(QDate(2026, 3, 5), QTime(15, 0, 0))));
    }
    void lese(const CuravoxPanel::System& system) { lese(data(), link, system); }
    // Static, with the data and the link handed in, so that a test can also fill a second pair of
    // its own. The two must belong together: the records go into strecke and the tables are built
    // in daten.
    static void lese(TFrmCuravox_Zarn_Data& daten, CuravoxModule& strecke,
                     const CuravoxPanel::System& system = CuravoxPanel::beispiel())
    {
        // Each list stands between its start and its stop record, stations ("13") before rooms
        // ("12"). The records go straight into the evaluation without bid, block check or
        // acknowledgement.
        QList<QByteArray> telegramme{CuravoxPanel::startSatz("13")};
        for (const CuravoxPanel::Station& s : system.stationen)
            telegramme << CuravoxPanel::stationsSatz(s);
        telegramme << CuravoxPanel::stopSatz("13") << CuravoxPanel::startSatz("12");
        for (const CuravoxPanel::Zimmer& z : system.zimmer)
            telegramme << CuravoxPanel::zimmerSatz(z);
        telegramme << CuravoxPanel::stopSatz("12");
        for (const QByteArray& telegramm : telegramme)
            strecke.zarn().WerteDatenSatzAus(t(telegramm));
        // The tables are built by this call, after the complete read.
        daten.ResetAndFillTable();
    }

    TFrmCuravox_Zarn_Utils& zarn() { return link.zarn(); }
    TFrmCuravox_Zarn_Data& data() { return sra.data(); }
    TFrmCuravo_Zarn_JSONUtils& json() { return sra.json(); }
    // One entry per request, as id and room serial number: "3 053-102" asks for test mode, "4
    // 053-102" ends it. No poll arrives in these tests, so nothing is taken off the list and it
    // shows the whole sequence.
    QStringList anfragen() const { return const_cast<CuravoxModule&>(link).serutils().offeneAnforderungen(); }
    // The serial number must be in the table; the row found is used as index without a check.
    const TVirtZimmer& zimmer(const QString& serie) { return data().virtZimmer.rows()[data().zimmerZeile(serie)]; }
    const TVirtModul& modul(const QString& serie) { return data().virtModule.rows()[data().modulZeile(serie)]; }
    // Reads the file from disk while the protocol is still open, so a line is seen only if it was
    // really written. The parser throws on a damaged line, which fails the test.
    QList<nlohmann::json> protokollZeilen() const
    {
        QFile f(const_cast<Sra*>(this)->data().protokoll.pfad());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<nlohmann::json> zeilen;
        // The line end after the last entry produces an empty piece, which is skipped.
        for (const QByteArray& z : f.readAll().split('\n'))
            if (!z.isEmpty())
                zeilen << nlohmann::json::parse(z.toStdString());
        return zeilen;
    }
    void befehl(const QByteArray& text) { json().Auswertung_JsonString_VonApp(QString::fromUtf8(text)); }
    // A maintenance event of the panel, as the link hands it over.
    void ereignis(const QByteArray& zimmerSerie, const QByteArray& modulSerie, int rufart,
                  const QByteArray& datum = "05.03.2026")
    {
        // The display text has six parts separated by semicolons: kind, room, module, button, date
        // and time. The date can be replaced by a caller to test an unreadable one.
        const QByteArray anzeige = "Ruf;" + zimmerSerie + ';' + modulSerie + ";Taste;" + datum + ";14:07:09";
        zarn().WerteDatenSatzAus(
            t(CuravoxPanel::telegramm("11", {{"1", "1"}, {"2", anzeige}, {"3", QByteArray::number(rufart)}})));
    }
    // Every button of the module pressed (the room's own module included).
    void druecke(const QString& modulSerie)
    {
        const TVirtTaster& b = data().virtTaster.rows()[data().tasterZeile(modulSerie)];
        // The states are copied before the first event, because each event changes the row that b
        // refers to. The second number is the call type the panel reports for that button.
        const QList<std::pair<int, int>> tasten{{b.Ruf, 7}, {b.ANW, 14}, {b.Arzt, 12}, {b.vital, 20}, {b.ANW2, 15}};
        const QString zimmerSerie = modul(modulSerie).ZimmerSerienNr;
        // State 3 marks a button that exists and is still to be tested; 0 means that the module
        // has none. Right after a fill there are no other values.
        for (const auto& [stand, rufart] : tasten)
            if (stand == 3)
                ereignis(zimmerSerie.toLatin1(), modulSerie.toLatin1(), rufart);
        // A module without buttons cannot be completed by pressing; call type 0 stands in for its
        // visual check.
        if (modul(modulSerie).Sichtpruefung == QLatin1String("JA"))
            ereignis(zimmerSerie.toLatin1(), modulSerie.toLatin1(), 0);
    }

    // Declared first and therefore destroyed last: the protocol file inside sra is closed before
    // its folder goes.
    TempBase base;
    CuravoxModule link;
    // Needs link to be constructed already, as it works on that module. The false leaves out the
    // windows.
    CuravoxSra sra{link, false};
    QStringList an;  // to the app
    std::function<void()> waehrendWarten;
};

TEST_F(Sra, TheFillMakesOneRowPerRoomModuleAndButtonSetFromTheTypes)
{
    ASSERT_EQ(data().virtZimmer.count(), 3);
    // Three rooms and five further modules. A room's own entry carries the room's serial number,
    // so the same number finds a row in both tables.
    ASSERT_EQ(data().virtModule.count(), 3 + 5);  // each room is a module of its own
    // Each module has a row of button states, also one without buttons; its states are then all 0.
    EXPECT_EQ(data().virtTaster.count(), 8);
    EXPECT_TRUE(link.helper().bWartungStart);
    const TVirtZimmer& z = zimmer(QStringLiteral("050-201"));
    EXPECT_EQ(z.Stationsbez, QStringLiteral("Station 2 Süd"));
    EXPECT_EQ(z.StationsID, 2);
    EXPECT_EQ(z.Mark, 0);
    for (const TVirtModul& m : data().virtModule.rows()) {
        const TVirtTaster& b = data().virtTaster.rows()[data().tasterZeile(m.Seriennr)];
        // Whether there are buttons follows from the module type in the serial number's prefix,
        // not from the panel's records.
        const bool hat = zarn().CheckHatTaster(TFrmCuravox_Zarn_Utils::GetPrefix(m.Seriennr));
        // The two kinds of test exclude each other: a module with buttons is tested by pressing
        // them, one without needs the visual check.
        EXPECT_EQ(m.Sichtpruefung, hat ? QStringLiteral("NEIN") : QStringLiteral("JA")) << m.Seriennr.toStdString();
        for (int stand : {b.Ruf, b.ANW, b.Arzt, b.vital, b.ANW2}) {
            EXPECT_TRUE(stand == 0 || stand == 3);
            if (!hat)
                EXPECT_EQ(stand, 0);
        }
    }
    EXPECT_EQ(modul(QStringLiteral("003-1012")).Modulort, QStringLiteral("Bad"));
    EXPECT_EQ(data().virtReportDataCount(), 0);
}

TEST_F(Sra, MessagesKeepTheirMemberOrderAndEscapes)
{
    const struct {
        QString text;
        QString erwartet;
    } faelle[] = {
        {TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(101, 4, QStringLiteral("050-101"), true),
         QStringLiteral(R"({"messageid":101,"messageart":4,"zimmerid":"050-101","aktiviert":true})")},
        {TFrmCuravo_Zarn_JSONUtils::CreateModulGeprueftJSON(203, 3, QStringLiteral("Z"), QStringLiteral("M"), {},
                                                            QStringLiteral("05.03.2026"), QStringLiteral("14:07:09")),
         QStringLiteral(
             R"({"messageid":203,"messageart":3,"zimmerid":"Z","tts":"","date":"05.03.2026","time":"14:07:09","modulid":"M"})")},
        {TFrmCuravo_Zarn_JSONUtils::CreateSetzeZimmerGeprueft(402, QStringLiteral("Z"), {}, QStringLiteral("d"),
                                                              QStringLiteral("t")),
         QStringLiteral(R"({"messageid":402,"messageart":2,"zimmerid":"Z","tts":"","date":"d","time":"t"})")},
        {TFrmCuravo_Zarn_JSONUtils::CreateTasterGeprueftJSON(805, 1, QStringLiteral("M"), QStringLiteral("7"),
                                                             QStringLiteral("Ruf Bad/WC \"Süd\"\t"),
                                                             QStringLiteral("d"), QStringLiteral("t")),
         QStringLiteral(
             R"({"messageid":805,"messageart":7,"modulid":"M","taster":"7","tts":"Ruf Bad\/WC \"S\u00fcd\"\t","date":"d","time":"t"})")},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(f.text, f.erwartet);

    // The raw string needs its own delimiter x, because the text contains a bracket followed by a
    // quote, which would end a plain one.
    const QString liste = json().CreateZimmerListeToAppJSON(101, 1);
    EXPECT_TRUE(liste.startsWith(QStringLiteral(
        R"x({"messageid":101,"messageart":1,"stationen":[{"stationsid":"1","stationsname":"Station 1 Nord","zimmer":[{"zimmerid":"050-101","zimmerbez":"Zimmer 101 (CVX-050)")x")))
        << liste.toStdString();
    EXPECT_TRUE(liste.contains(QStringLiteral(R"("stationsname":"Station 2 S\u00fcd")")));
    // The other direction: the escaped text has to decode to the original umlaut.
    const nlohmann::json doc = nlohmann::json::parse(liste.toStdString());
    EXPECT_EQ(doc["stationen"][1]["stationsname"], "Station 2 Süd") << "decodes to the same text";
    const nlohmann::json& raum = doc["stationen"][0]["zimmer"][0];
    EXPECT_TRUE(liste.contains(
        QStringLiteral(R"("zimmermodulart":"050","geprueft":false,"aktiviert":false,"module":[{"modulid":"050-101")")));
    // The room's own module and its two others.
    EXPECT_EQ(raum["module"].size(), 3u);
}

TEST_F(Sra, ARoomIsCompletedByItsOwnEventsOnceAndLeavesTestModeAtThePanel)
{
    // Marks the room and, with it, queues request 3 to the panel.
    befehl(R"({"cmd":{"setzimmer":{"zimmerid":"053-102","aktiviert":true}}})");
    EXPECT_EQ(zimmer(QStringLiteral("053-102")).Mark, 1);
    EXPECT_EQ(anfragen(), QStringList{QStringLiteral("3 053-102")});
    data().aktZimmer = data().zimmerZeile(QStringLiteral("050-101"));  // the grid cursor elsewhere
    // Whatever the marking has sent is dropped, so the counts below refer to the button events
    // alone.
    an.clear();
    // All modules of the room; the last one completes it. The order does not matter for the
    // result, but none may be left out.
    for (const QString& m : {QStringLiteral("053-102"), QStringLiteral("004-1021"), QStringLiteral("019-1022")})
        druecke(m);
    EXPECT_EQ(zimmer(QStringLiteral("053-102")).Geprueft, 1);
    EXPECT_EQ(zimmer(QStringLiteral("053-102")).Mark, 0);
    EXPECT_EQ(zimmer(QStringLiteral("050-101")).Geprueft, 0) << "the room under the cursor is not completed";
    EXPECT_EQ(anfragen(), (QStringList{QStringLiteral("3 053-102"), QStringLiteral("4 053-102")}));
    // The size is asserted first because the next check indexes the last but one entry.
    ASSERT_GE(an.size(), 3);
    EXPECT_TRUE(
        an[an.size() - 2].startsWith(QStringLiteral(R"({"messageid":402,"messageart":2,"zimmerid":"053-102")")));
    // The completion is reported before the end of test mode. The id is 102 here; the same message
    // carries 101 when a room is taken out by hand or by another room's marking.
    EXPECT_EQ(an.last(), QStringLiteral(R"({"messageid":102,"messageart":4,"zimmerid":"053-102","aktiviert":false})"));
    EXPECT_EQ(an.filter(QStringLiteral("\"messageid\":203")).size(), 3) << "each module once";
    // The remembered room has to be cleared together with Mark, otherwise the link would still
    // take 053-102 as the room under test.
    EXPECT_TRUE(zarn().arAktMarkSatz.first().aktZimmerID.isEmpty());

    // The panel's answer to "81" is an event of the room: nothing is completed again.
    const int vorher = int(an.size());
    // The room is complete already, so this event must send neither 203 nor 402 nor 102 a second
    // time.
    ereignis("053-102", "053-102", 0);
    EXPECT_EQ(an.size(), vorher);

    // The room list of a reconnect carries the true states.
    const nlohmann::json doc = nlohmann::json::parse(json().CreateZimmerListeToAppJSON(101, 1).toStdString());
    // Station 1 lists 050-101 at index 0 and 053-102 at index 1, so one document shows both a
    // tested and an untested room.
    EXPECT_EQ(doc["stationen"][0]["zimmer"][1]["geprueft"], true);
    EXPECT_EQ(doc["stationen"][0]["zimmer"][1]["aktiviert"], false);
    EXPECT_EQ(doc["stationen"][0]["zimmer"][1]["module"][1]["geprueft"], true);
    EXPECT_EQ(doc["stationen"][0]["zimmer"][0]["geprueft"], false);

    // Every result is in the protocol file, the button events with their date.
    QStringList arten;
    // One line per result, told apart by "art": three modules, one room, and one "taster" line for
    // each entry of the table in memory.
    for (const nlohmann::json& z : protokollZeilen())
        arten << QString::fromStdString(z["art"].get<std::string>());
    EXPECT_EQ(arten.count(QStringLiteral("modul")), 3);
    EXPECT_EQ(arten.count(QStringLiteral("zimmer")), 1);
    EXPECT_EQ(arten.count(QStringLiteral("taster")), int(data().virtProtokoll.size()));
}

TEST_F(Sra, AppCommandsAreOutsideInput)
{
    // Each row names the marks expected for the two rooms and a part of the log line. "setzimmer"
    // needs both members with the right types: without "aktiviert", or with the text "ja", nothing
    // is marked. "resetzimmer" given as false or as the text "true" leaves the tables as they are.
    // An unknown room is ignored without a check of the log.
    const struct {
        const char* befehl;
        int mark101;
        int mark201;
        const char* logZeile;  // in the nurse-call log, or empty
    } faelle[] = {
        {R"({"cmd":{"setzimmer":{"zimmerid":"050-101","aktiviert":true},"getzimmer":1}})", 1, 0, ""},
        {R"({"cmd":{"getzimmer":1,"setzimmer":{"zimmerid":"050-201","aktiviert":true}}})", 0, 1, ""},
        {R"({"cmd":{"setzimmer":{"zimmerid":"050-101"}}})", 0, 0, "Fehler beim Parsen: setzimmer"},
        {R"({"cmd":{"setzimmer":{"zimmerid":"050-101","aktiviert":"ja"}}})", 0, 0, "Fehler beim Parsen: setzimmer"},
        {R"({"cmd":{"setzimmer":{"zimmerid":"999-999","aktiviert":true}}})", 0, 0, ""},
        {R"({"cmd":{"setsichtpruefung":{"modulid":"019-1022","status":"ok"}}})", 0, 0,
         "Fehler beim Parsen: setsichtpruefung ohne notiz"},
        {R"({"cmd":{"resetzimmer":false}})", 0, 0, ""},
        {R"({"cmd":{"resetzimmer":"true"}})", 0, 0, ""},
        {R"([1,2])", 0, 0, "Fehler beim Parsen"},
        {R"({"cmd":"getzimmer"})", 0, 0, ""},
        {"{\"cmd\":{\"setzimmer\":", 0, 0, "Fehler beim Parsen"},
    };
    for (const auto& f : faelle) {
        // A fresh fill per case, so that a mark from the case before cannot be taken for a result
        // of this one.
        data().ResetAndFillTable();
        an.clear();
        link.log().clear();
        befehl(f.befehl);
        SCOPED_TRACE(f.befehl);
        EXPECT_EQ(zimmer(QStringLiteral("050-101")).Mark, f.mark101);
        EXPECT_EQ(zimmer(QStringLiteral("050-201")).Mark, f.mark201);
        // The comma belongs to the pattern; it keeps a longer number that starts with 1 from
        // matching.
        EXPECT_EQ(an.filter(QStringLiteral("\"messageart\":1,")).size(), 0) << "setzimmer wins over getzimmer";
        const QString zeilen = link.log().lines().join(QLatin1Char('\n'));
        if (*f.logZeile)
            EXPECT_TRUE(zeilen.contains(QLatin1String(f.logZeile))) << zeilen.toStdString();
        // None of these commands may set a module to tested, above all not the visual check
        // without its note.
        for (const TVirtModul& m : data().virtModule.rows())
            EXPECT_EQ(m.Geprueft, 0);
    }
    // For "getzimmer" the presence of the member counts, not its value: even null brings the room
    // list.
    befehl(R"({"cmd":{"getzimmer":null}})");
    EXPECT_EQ(an.size(), 1);
    EXPECT_TRUE(an[0].startsWith(QStringLiteral(R"({"messageid":101,"messageart":1,)")));
}

TEST_F(Sra, MarkingASecondRoomFromTheAppTakesTheFirstOneOutFirst)
{
    befehl(R"({"cmd":{"setzimmer":{"zimmerid":"050-101","aktiviert":true}}})");
    befehl(R"({"cmd":{"setzimmer":{"zimmerid":"050-201","aktiviert":true}}})");
    EXPECT_EQ(zimmer(QStringLiteral("050-101")).Mark, 0);
    EXPECT_EQ(zimmer(QStringLiteral("050-201")).Mark, 1);
    // Only one room may be in test mode, so the first is released (4) before the second is
    // requested (3). The other way round, two rooms would be in test mode at the panel for a
    // while.
    EXPECT_EQ(anfragen(),
              (QStringList{QStringLiteral("3 050-101"), QStringLiteral("4 050-101"), QStringLiteral("3 050-201")}));
    // The app learns of the room it did not name itself; the markings it ordered are not sent back
    // to it.
    EXPECT_EQ(
        an, QStringList{QStringLiteral(R"({"messageid":101,"messageart":4,"zimmerid":"050-101","aktiviert":false})")});
    EXPECT_EQ(zarn().arAktMarkSatz.first().aktZimmerID, QStringLiteral("050-201"));
    // The window refuses another room while one is marked, and frees the marked one.
    EXPECT_FALSE(data().ZimmerUmschalten(data().zimmerZeile(QStringLiteral("053-102"))));
    EXPECT_EQ(zimmer(QStringLiteral("053-102")).Mark, 0);
    // On the marked room the same call works as a switch and takes it out again.
    EXPECT_TRUE(data().ZimmerUmschalten(data().zimmerZeile(QStringLiteral("050-201"))));
    EXPECT_EQ(zimmer(QStringLiteral("050-201")).Mark, 0);
    EXPECT_TRUE(zarn().arAktMarkSatz.first().aktZimmerID.isEmpty());
    EXPECT_EQ(an.last(), QStringLiteral(R"({"messageid":101,"messageart":4,"zimmerid":"050-201","aktiviert":false})"));

    // The end takes the room in test mode out and stops the commands.
    EXPECT_TRUE(data().ZimmerUmschalten(data().zimmerZeile(QStringLiteral("053-102"))));
    // Ends the maintenance while a room is still marked: the mark goes, request 4 is queued and
    // bWartungStart falls.
    data().BeendeTestmodus();
    EXPECT_EQ(zimmer(QStringLiteral("053-102")).Mark, 0);
    EXPECT_EQ(anfragen().last(), QStringLiteral("4 053-102"));
    EXPECT_FALSE(link.helper().bWartungStart);
}

TEST_F(Sra, AVisualCheckCompletesTheModulesRoomAndACommandDuringTheWaitWaitsItsTurn)
{
    // Room 050-201: its own module and the bathroom doctor button.
    druecke(QStringLiteral("016-2011"));
    // One of the room's two modules is done, so the visual check below is the one that completes
    // the room.
    ASSERT_EQ(modul(QStringLiteral("016-2011")).Geprueft, 1);
    // Puts the cursor on 050-101, so that a completion by cursor instead of by module would hit
    // the wrong room and be noticed.
    data().aktZimmer = 0;
    QStringList reihenfolge;
    // Runs inside the replaced wait, while the visual check is still being processed. The command
    // is therefore nested in another one and must be held back; otherwise the room list would
    // stand between the two messages.
    waehrendWarten = [&] {
        // Arrives between 402/2 and 102/4: it runs after them.
        befehl(R"({"cmd":{"getzimmer":true}})");
        reihenfolge << QStringLiteral("gewartet");
    };
    an.clear();
    befehl(
        R"({"cmd":{"setsichtpruefung":{"modulid":"050-201","status":"i.O.","notiz":"Leuchte \u00fcberpr\u00fcft"}}})");
    // The raw string keeps the escape as it is, so it is the JSON evaluation that turns it into
    // the umlaut.
    EXPECT_EQ(modul(QStringLiteral("050-201")).Bemerkung, QStringLiteral("Leuchte überprüft"));
    EXPECT_EQ(modul(QStringLiteral("050-201")).Sichtpruefungtext, QStringLiteral("i.O."));
    EXPECT_EQ(zimmer(QStringLiteral("050-201")).Geprueft, 1) << "the module's room, not the cursor's";
    EXPECT_EQ(zimmer(QStringLiteral("050-101")).Geprueft, 0);
    // Three messages only: a visual check ordered by the app brings no 203 for the module.
    ASSERT_EQ(an.size(), 3);
    // No panel event is involved, so date and time come from the fixed clock.
    EXPECT_TRUE(an[0].startsWith(QStringLiteral(
        R"({"messageid":402,"messageart":2,"zimmerid":"050-201","tts":"","date":"05.03.2026","time":"15:00:00"})")));
    EXPECT_EQ(an[1], QStringLiteral(R"({"messageid":102,"messageart":4,"zimmerid":"050-201","aktiviert":false})"));
    EXPECT_TRUE(an[2].startsWith(QStringLiteral(R"({"messageid":101,"messageart":1,)")));
    EXPECT_EQ(reihenfolge, QStringList{QStringLiteral("gewartet")});
}

TEST_F(Sra, ResetKeepsTheProtocolAndAnUnreadableDateIsKeptAsReceived)
{
    // "gestern" cannot be read as a date. The entry is kept nevertheless: Datum stays invalid,
    // DatumText holds the received text and Empfangen the clock's time, which gives the result a
    // usable moment.
    ereignis("050-101", "040-1011", 7, "gestern");
    ASSERT_EQ(data().virtProtokoll.size(), 1);
    EXPECT_FALSE(data().virtProtokoll[0].Datum.isValid());
    EXPECT_EQ(data().virtProtokoll[0].DatumText, QStringLiteral("gestern"));
    EXPECT_EQ(data().virtProtokoll[0].Empfangen, QDateTime(QDate(2026, 3, 5), QTime(15, 0, 0)));
    const qsizetype zeilen = protokollZeilen().size();
    // Empties the table in memory. The file is only ever compared by its line count before and
    // after, so a reset that rewrote it with fewer or more lines would fail.
    befehl(R"({"cmd":{"resetzimmer":true}})");
    EXPECT_TRUE(data().virtProtokoll.isEmpty());
    const QList<nlohmann::json> nachher = protokollZeilen();
    ASSERT_EQ(nachher.size(), zeilen) << "the file keeps what was written";
    EXPECT_EQ(nachher[0]["datum"], "gestern");
    // The time of receipt, not the panel's 14:07:09.
    EXPECT_EQ(nachher[0]["zeit"], "2026-03-05T15:00:00");
    EXPECT_EQ(nachher[0]["modul"], "040-1011");
}

TEST(SraProtokollDatei, TheNameStaysInDatenAndAFailedWriteIsToldOnce)
{
    TempBase base;
    const QDateTime wann(QDate(2026, 3, 5), QTime(8, 9, 10));
    // The user name becomes part of a file name, so dots, slashes, backslashes and colons each
    // turn into an underscore. "../../etc/x" starts with six such characters; with the separator
    // before the name that makes seven underscores ahead of "etc". An empty name drops its
    // separator as well.
    const struct {
        QString name;
        QString datei;
    } faelle[] = {
        {QStringLiteral("meier"), QStringLiteral("SRA_Protokoll_meier_20260305_080910.txt")},
        {QStringLiteral("../../etc/x"), QStringLiteral("SRA_Protokoll_______etc_x_20260305_080910.txt")},
        {QStringLiteral("a:b\\c"), QStringLiteral("SRA_Protokoll_a_b_c_20260305_080910.txt")},
        {QString(), QStringLiteral("SRA_Protokoll_20260305_080910.txt")},
    };
    for (const auto& f : faelle) {
        CuravoxProtokollDatei p;
        ASSERT_TRUE(p.oeffne(f.name, wann)) << f.name.toStdString();
        EXPECT_EQ(QFileInfo(p.pfad()).fileName(), f.datei);
        // The folder is checked apart from the name, as a path separator that got through would
        // change it.
        EXPECT_EQ(QFileInfo(p.pfad()).absolutePath(), QDir(base.path()).absoluteFilePath(QStringLiteral("Daten")));
    }

    // "Daten" is a file: nothing can be written, the reason is told once.
    QDir(base.path()).rmdir(QStringLiteral("Daten"));
    // Clears the files of the cases above, which would keep the folder from being removed, and
    // then creates the base folder anew.
    QDir(base.path()).removeRecursively();
    QDir().mkpath(base.path());
    // An ordinary file occupies the name, so the folder cannot be created and opening has to fail.
    QFile sperre(QDir(base.path()).filePath(QStringLiteral("Daten")));
    ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
    sperre.close();
    CuravoxProtokollDatei p;
    QStringList gruende;
    p.fehler = [&](const QString& g) { gruende << g; };
    EXPECT_FALSE(p.oeffne(QStringLiteral("meier"), wann));
    EXPECT_FALSE(p.schreibe("{}"));
    EXPECT_FALSE(p.schreibe("{}"));
    // Three calls failed, the opening and two writes, and the callback was called for the first
    // alone. The state itself stays readable through fehlgeschlagen().
    ASSERT_EQ(gruende.size(), 1);
    EXPECT_TRUE(gruende[0].contains(QStringLiteral("Daten"))) << gruende[0].toStdString();
    EXPECT_TRUE(p.fehlgeschlagen());
}

// The room upload: claims in their order, the form, a token the API's check
// accepts, and the answer's evaluation.
TEST_F(Sra, TheRoomUploadIsASignedTokenTheApiAcceptsAndItsAnswerIsEvaluated)
{
    TFrmAPI_Cloud_utils& cloud = sra.cloud();
    QStringList log;
    cloud.logZeile = [&](const QString& z) { log << z; };
    // The same key signs the upload, checks it in the peer and signs the peer's answer.
    const QByteArray key = "Sra-Upload-Schluessel";
    cloud.schluessel = [&] { return key; };
    // Fixed, because the time is one of the claims and the claims are compared as text.
    cloud.zeitstempel = [] { return qint64(1772719629); };
    // Collects the room's modules into arModule first; the upload text is created after that.
    cloud.SetModuleByZimmerID(QStringLiteral("050-201"));
    ASSERT_EQ(cloud.arModule.size(), 2);
    const QString token = cloud.CreateCuravoxJson(
        QStringLiteral("h1"), QStringLiteral("A-100"), QStringLiteral("V-200"), QStringLiteral("2"),
        QStringLiteral("Station 2 Süd"), QStringLiteral("050-201"), QStringLiteral("Zimmer 201"), 12, 1, 2, 50);
    ASSERT_FALSE(log.isEmpty());
    // The first log line shows the claims before signing. Here the umlaut stands unescaped, unlike
    // in the messages to the app.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral(
        R"({"usrHash":"h1","groundNr":"A-100","contractNr":"V-200","interfaceVersion":2,"opccode":12,"status":1,"data":[{"timestamp":1772719629,"anzahlmodul":2,"stationsid":2,"stationsname":"Station 2 Süd","zimmerid":"050-201","zimmermodulart":50,"zimmername":"Zimmer 201","modulzuordnung":")")))
        << log[0].toStdString();
    EXPECT_TRUE(TFmTokenLib::verifyCompact(token.toLatin1(), key));

    HttpsPeer peer;
    // The peer uses a certificate of its own, so its CA is added for the duration of the exchange
    // and taken out again afterwards.
    platform::http::setExtraCaFile(peer.caFile());
    // The answer reports a fault for one single module and has to come back as a log line with all
    // three ids.
    const QByteArray antwort =
        R"({"errorStr":"Es gab Fehler","data":[{"a":{"stationsid":2,"zimmerid":"050-201","modulid":"016-2011"}}]})";
    // The peer answers with a signed token only if path, form fields and token are all right.
    // Otherwise it sends "{}", and the expected UploadFehler line would be missing.
    peer.setHandler([&](const HttpsPeer::Request& r) {
        const bool ok = r.path == QLatin1String("/servicing/api.php") && r.formParts.value("api") == "servicingMg"
            && r.formParts.value("send_form") == "1" && r.formParts.value("appInfos") == "setSwr"
            && TFmTokenLib::verifyCompact(r.formParts.value("token"), key);
        return HttpsPeer::Response::json(
            ok ? TFmTokenLib::signCompact(R"({"alg":"HS256","typ":"JWT"})", antwort, key).toLatin1() : "{}");
    });
    // The link is given the folder only; the request has to arrive at api.php below it.
    cloud.endpunkt = QUrl(QStringLiteral("https://localhost:%1/servicing/").arg(peer.port()));
    log.clear();
    cloud.SendeZimmerToCloud(token);
    // The answer comes through the event loop, which this wait keeps running, for ten seconds at
    // most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud.boolAntwortDa; }, 10000));
    platform::http::setExtraCaFile({});
    // Rejected modules do not make the transfer itself fail: they are logged and boolError stays
    // false.
    EXPECT_FALSE(cloud.boolError) << cloud.strError.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("UploadFehler: StationsID 2 - ZimmerID 050-201 - ModulID 016-2011")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Cloudlink Status: (200) OK")));

    // Answers: success, error, unreadable.
    const struct {
        // The second case is an error answer whose entry has a station but neither room nor
        // module; it must not give an UploadFehler line. The third has a payload that is no JSON
        // and is the only one to set boolError.
        QByteArray payload;
        bool fehler;
        const char* zeile;
    } faelle[] = {
        {R"({"success":1,"successStr":"Gespeichert"})", false, "JWT SuccessStr: Gespeichert"},
        {R"({"error":1,"errorStr":"Es gab Fehler","data":[{"a":{"stationsid":1}}]})", false, ""},
        {"kein json", true, ""},
    };
    for (const auto& f : faelle) {
        log.clear();
        // Cleared by hand so that each case shows its own result and not that of the answer
        // before.
        cloud.boolAntwortDa = cloud.boolError = false;
        // Puts the payload in the middle of a three-part compact token, encoded as base64url, just
        // as it would arrive from the cloud.
        cloud.CloudLinkCharacters("eyJhbGciOiJIUzI1NiJ9." + f.payload.toBase64(QByteArray::Base64UrlEncoding) + ".sig");
        EXPECT_TRUE(cloud.boolAntwortDa);
        EXPECT_EQ(cloud.boolError, f.fehler) << f.payload.toStdString();
        if (*f.zeile)
            EXPECT_TRUE(log.contains(QLatin1String(f.zeile))) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("UploadFehler")).isEmpty());
    }
    // The text is that of the last case, the unreadable payload.
    EXPECT_EQ(cloud.strError, QStringLiteral("Fehler beim JSON Parsen"));
}

TEST(SraMqttThema, TheTopicBaseIsLowerCaseAndAnUnusableOneIsRefused)
{
    TFrmCuravox_Helper helper;
    // The login joins web link and user without blanks, while Init builds the topic anew: in lower
    // case and with the blanks of the web link kept, hence the different texts in the first case.
    // "#" is a wildcard in MQTT and not allowed in a topic to publish to; a line break is refused
    // in the same way.
    const struct {
        QString user;
        QString webLink;
        QString login;  // sMQTT_Subscribe as the login sets it
        QString thema;  // after Init
        const char* verweigert;  // the refusal in the log, or empty
    } faelle[] = {
        {QStringLiteral("Meier"), QStringLiteral(" Tenant.Brelinka.DE "), QStringLiteral("Tenant.Brelinka.DEMeier"),
         QStringLiteral(" tenant.brelinka.de meier"), ""},
        {QString(), QString(), QString(), QString(), "das Thema ist leer"},
        {QStringLiteral("mei#er"), QStringLiteral("tenant"), QStringLiteral("tenantmei#er"),
         QStringLiteral("tenantmei#er"), "das Thema ist unbrauchbar"},
        {QStringLiteral("mei\ner"), QStringLiteral("tenant"), QStringLiteral("tenantmei\ner"),
         QStringLiteral("tenantmei\ner"), "das Thema ist unbrauchbar"},
    };
    for (const auto& f : faelle) {
        TFrmCuravo_Zarn_MQTTUtils mqtt(helper);
        QStringList log;
        mqtt.logZeile = [&](const QString& z) { log << z; };
        mqtt.SetzeLogin(f.user, f.webLink);
        EXPECT_EQ(mqtt.sMQTT_Subscribe, f.login);
        mqtt.Init();
        // Subscribing and publishing share one topic, so both names must hold the same text after
        // Init.
        EXPECT_EQ(mqtt.strTopic, f.thema);
        EXPECT_EQ(mqtt.sMQTT_Publish, f.thema);
        EXPECT_TRUE(mqtt.sMQTT_ClientID.startsWith(QStringLiteral("client")));
        // A usable topic ends here, as Connect would really try to reach a broker.
        if (!*f.verweigert)
            continue;
        // With a host set, the refusal can only be due to the topic.
        mqtt.sMQTT_Host = QStringLiteral("127.0.0.1");
        mqtt.Connect();
        EXPECT_FALSE(mqtt.client().isConnecting());
        EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String(f.verweigert)))
            << log.join(QLatin1Char('\n')).toStdString();
        // Without a connection the message is not sent: the caller gets false and the log says so.
        EXPECT_FALSE(mqtt.PublishApp(QStringLiteral("{}")));
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("Nicht gesendet")));
    }
}

// A protocol file that cannot be written: told once, noted in the window,
// and the maintenance goes on.
TEST_F(Sra, TheWindowNotesThatResultsAreNotKept)
{
    // The file opened in SetUp is closed first, since its folder is removed and replaced by a file
    // of the same name.
    data().protokoll.schliesse();
    QFile sperre(base.filePath(QStringLiteral("Daten")));
    QDir(base.filePath(QStringLiteral("Daten"))).removeRecursively();
    ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
    sperre.close();
    // A second module and maintenance with windows; those of the fixture have none. link2 must be
    // declared before the object that uses it.
    CuravoxModule link2;
    CuravoxSra mitFenstern(link2, true);
    TFrmCuravox_Wartung& w = *mitFenstern.wartung();
    ScriptedDialogs dialogs;
    dialogs.expect(platform::DialogKind::Fehler,
                   QStringLiteral("Die Ergebnisse der Wartung werden nicht gespeichert."));
    QString hinweis;
    // Takes the place of the user while the window is modal. It runs inside NeueWartung, so
    // everything it needs has to be prepared before that call.
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &w);
        dialog.show();
        // The error dialog appears through the event loop; the note in the window is read only
        // after it has been answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.allAnswered(); }, 5000));
        hinweis = w.hinweis->text();
        // With the maintenance running despite the error, this button stays disabled.
        EXPECT_FALSE(w.dxBarLargeButton2->isEnabled());
        // The room in test mode leaves it when "Wartung beenden" ends the maintenance.
        w.cxGrid1DBTableView1DblClick(0);
        // The double click on the first row has marked room 050-101, which gives the end something
        // to take out.
        EXPECT_EQ(mitFenstern.data().virtZimmer.rows()[0].Mark, 1);
        w.dxBarLargeButton1->trigger();
        EXPECT_FALSE(w.isVisible());
        return 0;
    });
    lese(mitFenstern.data(), link2);
    // Removes the delay at the end of the maintenance, so that the test does not have to sit
    // through it.
    w.endeWarteMs = 0;
    // Returns only once the window is closed, which the script does with the last button it
    // triggers.
    w.NeueWartung();
    EXPECT_TRUE(hinweis.startsWith(QStringLiteral("Ergebnisse werden NICHT gespeichert: "))) << hinweis.toStdString();
    EXPECT_EQ(mitFenstern.data().virtZimmer.rows()[0].Mark, 0);
    // Request 3 comes from the double click, request 4 from the end of the maintenance.
    EXPECT_EQ(link2.serutils().offeneAnforderungen(),
              (QStringList{QStringLiteral("3 050-101"), QStringLiteral("4 050-101")}));
    EXPECT_FALSE(link2.helper().bWartungStart);
    // No topic without a login: refused, nothing connects.
    EXPECT_TRUE(link2.mqttLog().lines().join(QString()).contains(QStringLiteral("das Thema ist leer")));
}

// The child of the kill test: a maintenance in the folder it is given that
// records button events until it is killed, saying how many lines are written.
TEST(SraKind, SchreibtBisZumKill)
{
    // The variable is set by the parent process alone. In an ordinary run the test is skipped, as
    // its loop below never ends by itself.
    const QByteArray ordner = qgetenv("BRELINKA_SRA_KIND");
    if (ordner.isEmpty())
        GTEST_SKIP() << "only as the kill test's child";
    // The parent's folder, so that the file can still be read there after this process is gone.
    platform::setBaseFolder(QString::fromLocal8Bit(ordner));
    CuravoxModule link;
    CuravoxSra sra(link, false);
    sra.data().warte = [](qint64) {};
    // The room list alone is enough for the events below; the stations are left out.
    QList<QByteArray> telegramme{CuravoxPanel::startSatz("12")};
    for (const CuravoxPanel::Zimmer& z : CuravoxPanel::beispiel().zimmer)
        telegramme << CuravoxPanel::zimmerSatz(z);
    for (const QByteArray& telegramm : telegramme)
        link.zarn().WerteDatenSatzAus(t(telegramm));
    sra.data().ResetAndFillTable();
    ASSERT_TRUE(sra.data().protokoll.oeffne(QStringLiteral("kill"), QDateTime::currentDateTime()));
    // Ends only with the kill. The running number goes into the button text, so each event differs
    // from the one before.
    for (int i = 1;; ++i) {
        const QByteArray anzeige = "Ruf;050-101;040-1011;Taste " + QByteArray::number(i) + ";05.03.2026;14:07:09";
        link.zarn().WerteDatenSatzAus(t(CuravoxPanel::telegramm("11", {{"1", "1"}, {"2", anzeige}, {"3", "7"}})));
        // Printed after the event has been evaluated: the number i promises that i button lines
        // are written. Printing it first would promise one line too many.
        std::printf("%d\n", i);
        // Standard output to a pipe is buffered; without the flush the parent would wait for
        // numbers that are still held here.
        std::fflush(stdout);
        QTest::qWait(5);
    }
}

TEST(SraKill, AKilledMaintenanceKeepsTheProtocolWrittenSoFar)
{
    TempBase base;
    QProcess kind;
    // The complete environment is copied and extended, since a new one would lack the settings the
    // child needs to start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRELINKA_SRA_KIND"), base.path());
    kind.setProcessEnvironment(env);
    // The test program starts itself again and runs only the child's test.
    kind.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SraKind.*")});
    ASSERT_TRUE(kind.waitForStarted());
    int gemeldet = 0;
    // Reads whole lines until 20 events are reported or nothing comes for ten seconds. The lines
    // the test framework prints at the start give 0 and are overtaken by the numbers that follow.
    while (gemeldet < 20 && kind.waitForReadyRead(10000))
        while (kind.canReadLine())
            gemeldet = kind.readLine().trimmed().toInt();
    ASSERT_GE(gemeldet, 20);
    ::kill(pid_t(kind.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child ran no destructor and flushed nothing. What is in the
    // file now was written event by event.
    kind.waitForFinished();
    const QStringList dateien = QDir(base.filePath(QStringLiteral("Daten"))).entryList(QDir::Files);
    ASSERT_EQ(dateien.size(), 1);
    QFile f(base.filePath(QStringLiteral("Daten/")) + dateien[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int taster = 0;
    const QList<QByteArray> zeilen = f.readAll().split('\n');
    for (const QByteArray& z : zeilen) {
        if (z.isEmpty())
            continue;
        // Parsing without exceptions returns a discarded value for a damaged line, and the check
        // can then show its text. A line cut off by the kill would fail here.
        const nlohmann::json j = nlohmann::json::parse(z.toStdString(), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << z.toStdString();
        // The default "" covers a line without "art"; module and room lines are not counted.
        taster += j.value("art", "") == "taster" ? 1 : 0;
    }
    // More lines than reported are fine, as the child goes on writing between its last number read
    // here and the kill; fewer would mean a loss.
    EXPECT_GE(taster, gemeldet) << "every line reported as written is on the disk";
}

}  // namespace
