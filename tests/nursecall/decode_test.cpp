/*
 * Feeds the decoder telegrams built by CuravoxPanel and checks what it makes of them. The bytes
 * pass through t() into text, go into WerteDatenSatzAus or a static reader of Z, and come out as
 * entries in the record lists, as callbacks and as log lines. The static readers are tested
 * without an object; the CuravoxDecoding fixture gives a test its own decoder and records the
 * callbacks. Event, room and station records have the headers 11, 12 and 13, and a room takes its
 * station name from stations decoded before it.
 */
#include "nursecall/zarnutils.h"
#include "peers/curavoxpanel.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

using Z = TFrmCuravox_Zarn_Utils;

QString t(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

QString station(int nr, const QByteArray& name) { return t(CuravoxPanel::stationsSatz({nr, name})); }

// A room record has header 12, the station number as call address in field 1 and the display text
// in field 2. For rooms the text comes in groups of three: serial, place, name.
QString zimmer(int station, const QByteArray& anzeige)
{
    return t(CuravoxPanel::telegramm("12", {{"1", QByteArray::number(station)}, {"2", anzeige}}));
}

// The decoder with every registration and log line recorded.
class CuravoxDecoding : public ::testing::Test {
protected:
    // Station, room and module share ergebnisse, so a test sees their order as well as their
    // number. trace, log and meldungen stay apart so that they can be compared whole.
    void SetUp() override
    {
        z.logZeile = [this](const QString& zeile) { log << zeile; };
        z.empfaenger.trace = [this](const QString& zeile) { trace << zeile; };
        z.empfaenger.station = [this](const TRecStationen& s) { ergebnisse << QStringLiteral("station %1").arg(s.StationsNr); };
        z.empfaenger.zimmer = [this](const TRecZimmer& r) { ergebnisse << QStringLiteral("zimmer ") + r.SerienNummer; };
        z.empfaenger.modul = [this](const TRecModuleImZimmer& m) { ergebnisse << QStringLiteral("modul ") + m.ModulSerienNr; };
        z.empfaenger.wartungsmeldung = [this](const TWartungsmeldung& m) { meldungen << m; };
    }

    Z z;
    QStringList log;
    QStringList trace;
    QStringList ergebnisse;
    QList<TWartungsmeldung> meldungen;
};

TEST(CuravoxLogForm, ControlCharactersAndTheBlockCheck)
{
    // BEL, BS, TAB, CR and FF stay as they are, while LF and VT get a name. Text without control
    // characters comes back unchanged.
    const struct {
        QString text;
        QString erwartet;
    } faelle[] = {
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("NULx")},
        {QStringLiteral("\x01\x02\x03\x04\x05\x06"), QStringLiteral("<SOH><STX><ETX><EOT><ENQ><ACK>")},
        {QStringLiteral("\x0A\x0B\x10\x14\x15\x17\x1B\x1E\x1F"), QStringLiteral("<LF><VT><DLE><DC4><NAK><ETB><ESC><RS><US>")},
        {QStringLiteral("\x07\x08\x09\x0D\x0C"), QStringLiteral("\x07\x08\x09\x0D\x0C")},
        {QStringLiteral("Zimmer 12; Bad"), QStringLiteral("Zimmer 12; Bad")},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(Z::StrConvert(f.text), f.erwartet) << f.erwartet.toStdString();

    // "83": 01 38 33 02 03, check 0x0A (a line feed); "82": 0x0B.
    const QString anforderung = QStringLiteral("\x01" "83\x02\x03");
    // The check is the XOR of the characters after SOH: 0x38 ^ 0x33 = 0x0B, ^ 0x02 = 0x09, ^ 0x03
    // = 0x0A. With SOH taken in it would be 0x0B. The literal above is split after SOH because the
    // hex escape would otherwise swallow the digits 83.
    EXPECT_EQ(Z::GetCheckSum(anforderung), QStringLiteral("\x0A"));
    EXPECT_EQ(Z::GetCheckSum(QStringLiteral("\x01" "82\x02\x03")), QStringLiteral("\x0B"));
    EXPECT_EQ(Z::StrConvert(anforderung + Z::GetCheckSum(anforderung)), QStringLiteral("<SOH>83<STX><ETX><LF>"));
}

TEST(CuravoxFields, HeaderPayloadFieldsAndKeywords)
{
    const QString ereignis = t(CuravoxPanel::ereignis("Ruf", "050-1", "004-2", "Taste", 7, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))));
    EXPECT_EQ(Z::GetHeader(ereignis), QStringLiteral("11"));
    EXPECT_EQ(Z::GetCallAddress(ereignis), QStringLiteral("1"));
    EXPECT_EQ(Z::GetBeepCode(ereignis), QStringLiteral("7"));
    EXPECT_EQ(Z::GetDisplayMessage(ereignis), QStringLiteral("Ruf;050-1;004-2;Taste;05.03.2026;14:07:09"));
    EXPECT_EQ(Z::GetTextParts(Z::GetPayload(ereignis)).size(), 6);

    const struct {
        QString telegramm;
        QString kopf;
    } koepfe[] = {
        {QStringLiteral("\x01" "13\x02" "x\x03"), QStringLiteral("13")},
        {QStringLiteral("x\x02" "13\x01\x03"), QString()},  // SOH after STX
        {QStringLiteral("\x01" "13"), QString()},
    };
    for (const auto& k : koepfe)
        EXPECT_EQ(Z::GetHeader(k.telegramm), k.kopf);

    // GetFieldValue wants exactly two parts; the telegram fields take two or more.
    const QString payload = QStringLiteral("1\x1F" "5\x1F" "x\x1E" "2\x1F" "Text");
    // The group for key 1 splits at US into 1, 5 and x, three parts, so the strict reader gives
    // nothing. GetCallAddress takes the second part, 5, from the same payload.
    EXPECT_EQ(Z::GetFieldValue(payload, QStringLiteral("1")), QString());
    EXPECT_EQ(Z::GetFieldValue(payload, QStringLiteral("2")), QStringLiteral("Text"));
    EXPECT_EQ(Z::GetCallAddress(QStringLiteral("\x01" "13\x02") + payload + u'\x03'), QStringLiteral("5"));
    EXPECT_EQ(Z::GetCallAddress(QStringLiteral("\x01" "13\x02") + payload), QString()) << "no ETX";

    for (const char* wort : {"start", "START", "Start"}) {
        EXPECT_TRUE(Z::IsStartCommand(t(CuravoxPanel::telegramm("12", {{"1", "0"}, {"2", wort}})))) << wort;
        EXPECT_TRUE(Z::CheckKeywordStart(QStringLiteral("  %1 ").arg(QLatin1String(wort))));
    }
    EXPECT_TRUE(Z::IsStopCommand(t(CuravoxPanel::stopSatz("13"))));
    // The telegram check ignores case but does not strip blanks, so this text is no command.
    // CheckKeywordStart above accepts blanks around the word.
    EXPECT_FALSE(Z::IsStopCommand(t(CuravoxPanel::telegramm("13", {{"1", "0"}, {"2", " stop"}}))));
    EXPECT_FALSE(Z::IsStartCommand(QStringLiteral("\x01" "13\x02" "2\x1F" "start\x03"))) << "one US only";
    EXPECT_FALSE(Z::IsStartCommand(QStringLiteral("\x01" "13\x02" "1\x1F" "0\x1E" "2\x1F" "start"))) << "no ETX";
    EXPECT_FALSE(Z::CheckKeywordStop(QStringLiteral("stopp")));
}

// A second record with the same number is added rather than merged, while keywords and a call
// address that is no number add nothing. Here a keyword counts even with blanks around it.
TEST_F(CuravoxDecoding, StationsAreAddedAgainAndFoundFirst)
{
    z.WerteDatenSatzAus(station(3, "Nord"));
    z.WerteDatenSatzAus(station(3, "Zweite"));
    for (const char* wort : {"stop", " START ", "Stop"})
        z.WerteDatenSatzAus(station(4, wort));
    z.WerteDatenSatzAus(t(CuravoxPanel::telegramm("13", {{"1", "x"}, {"2", "Keine Nummer"}})));
    ASSERT_EQ(z.recStationen.size(), 2);
    EXPECT_EQ(z.recStationen[1].index, 1);
    // The search takes the first entry with the number, so the second station 3 stays hidden
    // behind Nord. An unknown number gives an empty name.
    EXPECT_EQ(z.GetStationsBez(3), QStringLiteral("Nord"));
    EXPECT_EQ(z.GetStationName(9), QString());
    EXPECT_EQ(trace, (QStringList{"Station Nord", "Station Zweite"}));
    EXPECT_EQ(ergebnisse, (QStringList{"station 3", "station 3"}));
}

TEST_F(CuravoxDecoding, RoomRecordsGiveRoomsAndModules)
{
    // The station has to be known first, because the room gets its station name while it is
    // decoded. Both lists are cleared so that they hold the room results alone.
    z.WerteDatenSatzAus(station(3, "Nord"));
    ergebnisse.clear();
    trace.clear();

    // Only the room's own group, closed by a semicolon; station 3 is known.
    z.WerteDatenSatzAus(zimmer(3, "050-123;1;Zimmer 12;"));
    ASSERT_EQ(z.recZimmer.size(), 1);
    const TRecZimmer& r = z.recZimmer[0];
    EXPECT_EQ(r.StationsID, 3);
    EXPECT_EQ(r.StationsBez, QStringLiteral("Nord"));
    EXPECT_EQ(r.SerienNummer, QStringLiteral("050-123"));
    EXPECT_EQ(r.AnzeigeName, QStringLiteral("Zimmer 12"));
    // The type number is the part of the serial before the dash, 050 of 050-123, and the type name
    // is looked up with it.
    EXPECT_EQ(r.TypID, QStringLiteral("050"));
    EXPECT_EQ(r.TypName, QStringLiteral("Zimmerelektronik mit integrierter Zimmerlampe"));
    // The room's own group also counts as a module, so a room without further groups gives one
    // module whose two serials are equal.
    ASSERT_EQ(z.recModuleImZimmer.size(), 1);
    const TRecModuleImZimmer& eigen = z.recModuleImZimmer[0];
    EXPECT_EQ(eigen.ModulSerienNr, QStringLiteral("050-123"));
    EXPECT_EQ(eigen.ZimmerSerienNr, QStringLiteral("050-123"));
    EXPECT_EQ(eigen.sOrtDesModuls, QStringLiteral("Bad"));
    EXPECT_EQ(eigen.iOrtDesModuls, 1);
    EXPECT_EQ(eigen.AnzeigeName, QStringLiteral("Zimmer 12"));
    EXPECT_EQ(trace, QStringList{QStringLiteral("Zimmer Zimmer 12, 050-123, 050 -> hinzugefügt")});

    // The last group without a name and without the closing semicolon: ";;"
    // is appended, the module takes the room's name; an unknown station gives no name.
    z.WerteDatenSatzAus(zimmer(7, "  053-200;0;Zimmer 20;004-201;0  "));
    ASSERT_EQ(z.recZimmer.size(), 2);
    EXPECT_EQ(z.recZimmer[1].StationsBez, QString());
    ASSERT_EQ(z.recModuleImZimmer.size(), 3);
    const TRecModuleImZimmer& m = z.recModuleImZimmer[2];
    EXPECT_EQ(m.ModulSerienNr, QStringLiteral("004-201"));
    EXPECT_EQ(m.AnzeigeName, QStringLiteral("Zimmer 20"));
    EXPECT_EQ(m.sOrtDesModuls, QStringLiteral("Zimmer"));
    EXPECT_EQ(m.TypName, QStringLiteral("Ruftaster"));
    // The count getters return the last index, not the size: 2 for three modules here, 1 for two
    // rooms further down. A loop over them has to include the returned value.
    EXPECT_EQ(z.GetModuleImZimmerCount(), 2);
    EXPECT_EQ(z.GetModulOrtAlsStr(2), QStringLiteral("0"));
    EXPECT_TRUE(log.contains(QStringLiteral("ESPA Modul hinzugefügt: 004-201 Ort: 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("Display Message : 053-200;0;Zimmer 20;004-201;0;;")));

    // The same record again adds nothing and writes no trace line.
    const QStringList vorher = ergebnisse;
    z.WerteDatenSatzAus(zimmer(3, "050-123;1;Zimmer 12;"));
    EXPECT_EQ(z.recZimmer.size(), 2);
    EXPECT_EQ(ergebnisse, vorher);
    EXPECT_EQ(trace.size(), 2);

    // Keywords, a call address that is no number, fewer than three fields.
    log.clear();
    // The keywords and the address A are dropped before the log line is written. The last record
    // ends in a semicolon, so none is appended, and its two fields, 050-9 and an empty one, are
    // too few.
    for (const QString& satz : {zimmer(3, "Stop"), zimmer(3, " start"), t(CuravoxPanel::telegramm("12", {{"1", "A"}, {"2", "050-9;0;X;"}})), zimmer(3, "050-9;")})
        z.WerteDatenSatzAus(satz);
    EXPECT_EQ(z.recZimmer.size(), 2);
    EXPECT_EQ(log, QStringList{QStringLiteral("Display Message : 050-9;")});

    // Index access outside the lists.
    EXPECT_EQ(z.GetZimmerCount(), 1);
    // Numbers fall back to 0 and texts to an empty string, except the type number, which falls
    // back to the text 0. GetZimmerStationsID takes an index, GetZimmerStationID a serial.
    EXPECT_EQ(z.GetZimmerStationsID(5), 0);
    EXPECT_EQ(z.GetZimmerSerienNummer(-1), QString());
    EXPECT_EQ(z.GetZimmerModulTypID(9), QStringLiteral("0"));
    EXPECT_EQ(z.GetZimmerStationID(QStringLiteral("053-200")), 7);
    EXPECT_EQ(z.GetZimmerStationID(QStringLiteral("nichts")), 0);
}

// Without a dash the whole serial ABC serves as type number. It finds no type name, yet the room
// is registered all the same, with its own module and X-1 as the second one.
TEST_F(CuravoxDecoding, SerialWithoutTypeNumberIsAddedWithoutDescription)
{
    z.WerteDatenSatzAus(zimmer(1, "ABC;0;Lager;X-1;0;Sensor;"));
    ASSERT_EQ(z.recZimmer.size(), 1);
    EXPECT_EQ(z.recZimmer[0].TypID, QStringLiteral("ABC"));
    EXPECT_EQ(z.recZimmer[0].TypName, QString());
    EXPECT_EQ(z.recModuleImZimmer.size(), 2);
}

// resetRecords picks the lists by the header: 12 empties rooms and modules, 13 the stations, and
// the other side keeps its entries. The type table is refilled as well, which is why the test
// empties it first.
TEST_F(CuravoxDecoding, StartTelegramClearsTheListsOfItsHeader)
{
    z.WerteDatenSatzAus(station(1, "A"));
    z.WerteDatenSatzAus(zimmer(1, "050-1;0;Z;"));
    z.recModuleTypen.clear();
    z.resetRecords(t(CuravoxPanel::startSatz("12")));
    EXPECT_EQ(z.recModuleTypen.size(), 63);
    EXPECT_TRUE(z.recZimmer.isEmpty());
    EXPECT_TRUE(z.recModuleImZimmer.isEmpty());
    EXPECT_EQ(z.recStationen.size(), 1);
    z.WerteDatenSatzAus(zimmer(1, "050-1;0;Z;"));
    EXPECT_EQ(z.recZimmer.size(), 1) << "a cleared serial can be added again";
    z.resetRecords(t(CuravoxPanel::startSatz("13")));
    EXPECT_TRUE(z.recStationen.isEmpty());
    EXPECT_EQ(z.recZimmer.size(), 1);
}

TEST_F(CuravoxDecoding, MaintenanceEventsAndHeaders)
{
    const QDateTime wann(QDate(2026, 3, 5), QTime(14, 7, 9));
    const QString ruf = t(CuravoxPanel::ereignis("Ruf", "050-1", "004-2", "Taste 7", 7, wann));
    z.WerteDatenSatzAus(ruf);
    ASSERT_EQ(meldungen.size(), 1);
    const TWartungsmeldung& m = meldungen[0];
    EXPECT_EQ(m.iRufart, 7);
    EXPECT_TRUE(m.bRufartOK);
    EXPECT_EQ(m.sZimmerSerienNr, QStringLiteral("050-1"));
    EXPECT_EQ(m.sModulSerienNr, QStringLiteral("004-2"));
    // The announcement joins the first and the fourth field of the text with a blank.
    EXPECT_EQ(m.sAnsage, QStringLiteral("Ruf Taste 7"));
    EXPECT_EQ(m.sDatum, QStringLiteral("05.03.2026"));
    EXPECT_EQ(m.sUhrzeit, QStringLiteral("14:07:09"));
    EXPECT_EQ(log, QStringList{ruf});
    ASSERT_EQ(z.arStatusTaster.size(), 1);
    EXPECT_EQ(z.arStatusTaster[0].iRufStatus, 1);

    // A call type that is no number counts as 0: no press, the event still goes on.
    z.WerteDatenSatzAus(t(CuravoxPanel::telegramm("11", {{"2", "Wartung;050-1;050-1"}, {"3", "x"}})));
    ASSERT_EQ(meldungen.size(), 2);
    EXPECT_EQ(meldungen[1].iRufart, 0);
    EXPECT_FALSE(meldungen[1].bRufartOK);
    EXPECT_EQ(meldungen[1].sText, QString()) << "missing fields are empty";
    EXPECT_EQ(z.arStatusTaster.size(), 1);

    // A header of a digit and a letter is logged; header 14 does nothing.
    log.clear();
    const QString falsch = t(CuravoxPanel::telegramm("1A", {{"1", "1"}}));
    z.WerteDatenSatzAus(falsch);
    z.WerteDatenSatzAus(t(CuravoxPanel::telegramm("14", {{"1", "1"}, {"2", "050-1;0;Z;"}})));
    // One line in total, so header 14 left nothing in the log. The faulty telegram is appended
    // with its control characters unconverted.
    EXPECT_EQ(log, QStringList{QStringLiteral("Fehlerhafter Header ") + falsch});
    EXPECT_EQ(meldungen.size(), 2);
    EXPECT_TRUE(z.recZimmer.isEmpty());
}

}  // namespace
