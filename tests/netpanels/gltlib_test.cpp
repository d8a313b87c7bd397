/*
 * Checks the message layer between the panel link and the rest of the program: recognising a
 * received message, reading single values or a whole event from it, and building the commands sent
 * back. Received text holds one character per byte, so UTF-8 stays split up until FixEncoding or a
 * parser that decodes puts it together again. Three outcomes have to be kept apart when reading: a
 * value, a default such as -1, and a FormatError. Detector names come from the global table
 * RecDetectorTypen, which InitMelderTypenMap fills before any lookup.
 */
#include "netpanels/gltlib.h"

#include "platform/codepage.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace glt;

// A value as the link reads it: one character per byte.
QString received(const QByteArray& utf8) { return platform::fromAnsi(utf8); }

TEST(GltTypesTest, TypeAndHeadTextsMapToTheirValues)
{
    // Upper and lower case do not matter, as "FCPSTATE" and "Event" show. An unknown or empty text
    // gives jtUnknown.
    const QList<std::pair<const char*, TJsonType>> types = {
        {"ping", jtPing},         {"config", jtConfig},       {"cmdresponsefinished", jtFinish},
        {"error", jtError},       {"fcpstate", jtfcpState},   {"FCPSTATE", jtfcpState},
        {"date", jtdate},         {"fcpreset", jtfcpReset},   {"ledstates", jtLedStates},
        {"clearevent", jtClearEvent}, {"buzzerstate", jtBuzzerState}, {"Event", jtevent},
        {"pong", jtUnknown},      {"", jtUnknown},
    };
    for (const auto& [text, type] : types)
        EXPECT_EQ(JsonTypeFromString(QString::fromLatin1(text)), type) << text;

    // The text has to match exactly, so "01" is not 1. Unknown texts give the same value as "7",
    // which means a caller cannot tell an unknown head from a real 7.
    const QList<std::pair<const char*, TEventType>> heads = {
        {"0", EH_NONE},          {"1", EH_ALARM},           {"2", EH_FAULT},
        {"3", EH_INFO},          {"4", EH_SWITCH_OFF},      {"5", EH_SWITCH_ON_ALARM},
        {"6", EH_ACTIVATION},    {"7", EH_NOEVENT},         {"8", EH_REVISION},
        {"9", EH_ALARM_IN_REVISION}, {"10", EH_FAULT_IN_REVISION}, {"11", EH_INFO_IN_REVISION},
        {"20", EH_FIRST_ALARM},  {"30", EH_SYSTEM_FAULT},   {"46", EH_EMCY},
        {"", EH_NOEVENT},        {"12", EH_NOEVENT},        {"01", EH_NOEVENT},
    };
    for (const auto& [text, head] : heads)
        EXPECT_EQ(GetEventTypeFromString(QString::fromLatin1(text)), head) << text;
}

TEST(GltReadTest, MessagesAreRecognisedByTheirKeysWithOneBlankBeforeTheColon)
{
    struct Case {
        const char* name;
        QByteArray raw;
        TJsonType type;
        TEventType head;
        // True when readPanelMessage must fill its error text; type and head then stay at their
        // unknown values.
        bool bad;
    };
    // A key counts only when written with one blank before the colon; without it the message is
    // merely unknown, not an error. It becomes an error when the key does appear but cannot be
    // read from a top-level object: the JSON is broken or nested too deeply, the top level is an
    // array, or the key sits only in an inner object. Type and head are independent, so a head is
    // read even when there is no type.
    const QList<Case> cases = {
        {"ping", R"({"type" : "ping", "version" : 1, "packageNumber" : 3})", jtPing, EH_NOEVENT, false},
        {"alarm event", R"({"type" : "event", "eventHead" : 1})", jtevent, EH_ALARM, false},
        {"head as text", R"({"type" : "event", "eventHead" : "46"})", jtevent, EH_EMCY, false},
        {"head 7 is no event", R"({"type" : "event", "eventHead" : 7})", jtevent, EH_NOEVENT, false},
        {"capitals", R"({"type" : "FCPSTATE", "ready" : true})", jtfcpState, EH_NOEVENT, false},
        {"a number as type", R"({"type" : 9})", jtUnknown, EH_NOEVENT, false},
        {"no blank before the colon", R"({"type": "ping", "eventHead":1})", jtUnknown, EH_NOEVENT, false},
        {"head without type", R"({"eventHead" : 9})", jtUnknown, EH_ALARM_IN_REVISION, false},
        {"no JSON", R"({"type" : ping})", jtUnknown, EH_NOEVENT, true},
        {"array holding the key", R"([{"type" : "ping"}])", jtUnknown, EH_NOEVENT, true},
        {"key only in a nested object", R"({"a" : {"type" : "ping"}})", jtUnknown, EH_NOEVENT, true},
        {"too deep", "{\"type\" : " + QByteArray(100, '[') + QByteArray(100, ']') + "}", jtUnknown, EH_NOEVENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelMessage m = readPanelMessage(c.raw);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.head, c.head);
        EXPECT_EQ(!m.error.isEmpty(), c.bad) << m.error.toStdString();
        // The raw bytes are handed on unchanged even when the message could not be read.
        EXPECT_EQ(m.raw, c.raw);
    }
    // Unlike readPanelMessage, which gives jtUnknown for this message, GetTyp returns the number
    // as text.
    EXPECT_EQ(GetTyp(received(R"({"type" : 9})")), QStringLiteral("9"));
    EXPECT_EQ(GetEventHead(received(R"({"type" : "event", "eventHead" : 20})")), QStringLiteral("20"));
    // Valid JSON that is not an object throws, whereas text that is no JSON at all gives an empty
    // result in the next line. Callers have to handle both.
    EXPECT_THROW(GetTyp(received(R"([{"type" : "ping"}])")), FormatError);
    EXPECT_TRUE(GetTyp(received(R"({"type" : ping})")).isEmpty());
}

TEST(GltReadTest, GettersReadTheirKeysAndRefuseMissingOnes)
{
    const QString ping = received(R"({"type" : "ping", "cmdId" : 41, "version" : 1, "packageNumber" : 77})");
    EXPECT_EQ(GetCmdId(ping), 41);
    EXPECT_EQ(GetVersion(ping), 1);
    EXPECT_EQ(GetPackageNumber(ping), 77);
    const QString noId = received(R"({"type" : "ping", "version" : 1, "packageNumber" : 5})");
    // The command id is optional: missing, of the wrong type or without an object around it, it
    // gives -1 and never throws in these cases.
    EXPECT_EQ(GetCmdId(noId), -1);
    EXPECT_EQ(GetCmdId(received(R"({"cmdId" : "x"})")), -1);
    EXPECT_EQ(GetCmdId(received(R"([1])")), -1);
    // Version and package number give -1 only when there is no object to read from. An object that
    // lacks the key is refused with FormatError, as the table further down shows.
    EXPECT_EQ(GetVersion(received(R"([1])")), -1);
    EXPECT_EQ(GetPackageNumber(received(R"({"type" : nope})")), -1);

    // A JSON boolean comes back as lower-case "true", but a text is returned as it was written, so
    // "True" keeps its capital. Comparisons of the result have to allow for both.
    EXPECT_EQ(GetFcpState(received(R"({"type" : "fcpstate", "ready" : true})")), QStringLiteral("true"));
    EXPECT_EQ(GetFcpState(received(R"({"type" : "fcpstate", "ready" : "True"})")), QStringLiteral("True"));
    EXPECT_EQ(GetErrorString(received(R"({"type" : "error", "msg" : "Connection Timeout"})")),
              QStringLiteral("Connection Timeout"));
    const QString finished = received(R"({"type" : "cmdresponsefinished", "success" : true, "successText" : "ok"})");
    EXPECT_TRUE(GetSuccessWert(finished));
    EXPECT_EQ(GetSuccessText(finished), QStringLiteral("ok"));
    // Without an object the answer is false rather than an exception, so false can mean a failed
    // command as well as an unreadable response.
    EXPECT_FALSE(GetSuccessWert(received("[true]")));

    // Each call is wrapped in a lambda so that it runs only inside EXPECT_THROW. Here the object
    // is readable but its key is missing or has the wrong type; 99999999999 is a number but does
    // not fit into a 32-bit int, whose largest value is 2147483647.
    const QList<std::pair<const char*, std::function<void()>>> refused = {
        {"ping without version", [] { GetVersion(received(R"({"packageNumber" : 1})")); }},
        {"ping without packageNumber", [] { GetPackageNumber(received(R"({"version" : 1})")); }},
        {"packageNumber as text", [] { GetPackageNumber(received(R"({"packageNumber" : "1"})")); }},
        {"packageNumber too large", [] { GetPackageNumber(received(R"({"packageNumber" : 99999999999})")); }},
        {"state without ready", [] { GetFcpState(received(R"({"type" : "fcpstate"})")); }},
        {"error without msg", [] { GetErrorString(received(R"({"type" : "error"})")); }},
        {"response without success", [] { GetSuccessWert(received(R"({"successText" : "x"})")); }},
        {"success as number", [] { GetSuccessWert(received(R"({"success" : 1})")); }},
        {"response without successText", [] { GetSuccessText(received(R"({"success" : true})")); }},
    };
    for (const auto& [name, call] : refused)
        EXPECT_THROW(call(), FormatError) << name;
}

TEST(GltEventTest, EveryFieldIsReadAndOnlyTheNamedTextsAreDecodedAgain)
{
    // The literal is split between \xbc and "che" because a hex escape takes in every hex digit
    // that follows, and c is one. After "T\xc3\xbc" no split is needed, since r is not a hex
    // digit.
    const QByteArray raw = "{\"type\" : \"event\", \"clearOnReset\" : true, \"eventNo\" : 815, "
                           "\"eventDetailText\" : \"T\xc3\xbcr\", \"pseType\" : [3, 1], \"triggerPseAddr\" : [1, 2, 9], "
                           "\"supplementDescriptions\" : {\"signaller\" : true, \"firecontrol\" : false}, "
                           "\"eventHead\" : 1, \"supplementDescText\" : [\"a\", \"b\"], \"version\" : 2, "
                           "\"dateText\" : \"05.05.2024\", \"pseAddr\" : [1, 12, 3], \"packageNumber\" : 60, "
                           "\"pseTypeText\" : \"Melder \xc3\xb6ptisch\", \"triggerPseType\" : 4, \"eventDetail\" : 5, "
                           "\"value\" : 1, \"date\" : [2024, 5, 5, 9, 3, 7], "
                           "\"customText\" : [\"K\xc3\xbc" "che\", \"EG\"], \"triggerPseText\" : \"x\", "
                           "\"eventHeadText\" : \"Alarm\"}";
    const TRecEventData r = ParseEventData(received(raw));
    EXPECT_TRUE(r.ClearOnReset);
    EXPECT_EQ(r.EventNo, 815);
    // EventDetailText is not decoded, so its ü is still two characters. PseTypeText and CustomText
    // below come out decoded, and running the same step over this field would change what its
    // users get.
    EXPECT_EQ(r.EventDetailText, received("T\xc3\xbcr")) << "stays as received";
    EXPECT_EQ(r.PseType, (QList<int>{3, 1}));
    EXPECT_EQ(r.TriggerPseAddr, (QList<int>{1, 2, 9}));
    // Both flags come from the nested "supplementDescriptions" object, not from the event itself.
    EXPECT_TRUE(r.Signaller);
    EXPECT_FALSE(r.Firecontrol);
    EXPECT_EQ(r.EventHead, 1);
    EXPECT_EQ(r.SupplementDescText, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.Version, 2);
    EXPECT_EQ(r.DateText, QStringLiteral("05.05.2024"));
    EXPECT_EQ(r.PseAddr, (QList<int>{1, 12, 3}));
    EXPECT_EQ(r.PackageNumber, 60);
    EXPECT_EQ(r.PseTypeText, QStringLiteral("Melder öptisch"));
    EXPECT_EQ(r.TriggerPseType, 4);
    // EventType is the text of the "type" key; the kind of event is the number in EventHead.
    EXPECT_EQ(r.EventType, QStringLiteral("event"));
    EXPECT_EQ(r.EventDetail, 5);
    EXPECT_EQ(r.Value, 1);
    EXPECT_EQ(r.DateArray, (QList<int>{2024, 5, 5, 9, 3, 7}));
    EXPECT_EQ(r.CustomText, (QStringList{QStringLiteral("Küche"), QStringLiteral("EG")}));
    EXPECT_EQ(r.TriggerPseText, QStringLiteral("x"));
    EXPECT_EQ(r.EventHeadText, QStringLiteral("Alarm"));

    // Absent keys keep their defaults; "signaller" counts only inside "supplementDescriptions".
    const TRecEventData bare = ParseEventData(received(R"({"type" : "event", "signaller" : true})"));
    // -1 marks a number that was not sent, so that it differs from a 0 that was.
    EXPECT_EQ(bare.EventNo, -1);
    EXPECT_EQ(bare.EventHead, -1);
    EXPECT_EQ(bare.Value, -1);
    EXPECT_EQ(bare.PackageNumber, -1);
    EXPECT_EQ(bare.TriggerPseType, -1);
    EXPECT_EQ(bare.EventDetail, -1);
    // Version is the exception among the numbers and starts at 0, so a test for -1 would not
    // notice that it is missing.
    EXPECT_EQ(bare.Version, 0);
    EXPECT_FALSE(bare.Signaller);
    EXPECT_FALSE(bare.ClearOnReset);
    EXPECT_TRUE(bare.PseAddr.isEmpty());
    EXPECT_TRUE(bare.CustomText.isEmpty());

    // A key that is present with the wrong type is refused instead of falling back to its default,
    // and one bad list element refuses the whole event. The last two entries, an array at the top
    // and broken JSON, throw as well, where GetVersion and GetPackageNumber would return -1.
    for (const char* wrong : {R"({"eventNo" : "1"})", R"({"pseAddr" : [1, "2"]})", R"({"pseAddr" : 3})",
                              R"({"customText" : [1]})", R"({"clearOnReset" : 1})", R"({"value" : 1.5})",
                              R"({"supplementDescriptions" : [true]})", R"({"supplementDescriptions" : {"signaller" : 1}})",
                              R"([{"eventNo" : 1}])", R"({"eventNo" : )"})
        EXPECT_THROW(ParseEventData(received(wrong)), FormatError) << wrong;
}

TEST(GltEventTest, TextsAreDecodedAgainAsUtf8WhenTheyAreUtf8)
{
    // The first "Küche" arrives as six characters, ü being split into two, and leaves as five.
    // Given those five characters again, FixEncoding finds no valid UTF-8 and returns them
    // unchanged, so decoding a text twice does no harm here.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Flur EG 12"), QStringLiteral("Flur EG 12")},
        {received("K\xc3\xbc" "che"), QStringLiteral("Küche")},
        {received("\xe2\x82\xac 5 \xf0\x9f\x94\xa5"), QStringLiteral("€ 5 🔥")},
        // No UTF-8 behind it: the text stays readable as it came.
        {QStringLiteral("Küche"), QStringLiteral("Küche")},
        {QStringLiteral("Ω Raum"), QStringLiteral("Ω Raum")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FixEncoding(in), out) << in.toStdString();
}

TEST(GltCommandTest, CommandsAreBuiltExactly)
{
    // The comparison covers every byte, so the order of the members and the missing blanks around
    // the colons are part of what is checked. Received messages are different: their keys need a
    // blank before the colon.
    EXPECT_EQ(GenerateFcpState(14599, 14599),
              R"({"type":"cmd","version":1,"cmd":"getFcpState","cmdId":14599,"packageNumber":14599})");
    EXPECT_EQ(GenerategetConfig(9898, 9898),
              R"({"type":"cmd","version":1,"cmd":"getConfig","cmdId":9898,"packageNumber":9898})");
    // Switching maintenance on and off is the same command; only "activate" at the end differs.
    EXPECT_EQ(GenerateSystemMaintenanceOn(9999, 9999),
              R"({"type":"cmd","version":1,"cmd":"systemMaintenance","cmdId":9999,"packageNumber":9999,"activate":true})");
    EXPECT_EQ(GenerateSystemMaintenanceOff(9999, 9999),
              R"({"type":"cmd","version":1,"cmd":"systemMaintenance","cmdId":9999,"packageNumber":9999,"activate":false})");
    EXPECT_EQ(GenerateSoundersOff(14999, 14999),
              R"({"type":"cmd","version":1,"cmd":"soundersOnOff","cmdId":14999,"packageNumber":14999,"on":false})");
    // Package number first, command id second; the pong has no "cmd".
    EXPECT_EQ(GeneratePongJson(77, -1), R"({"type":"pong","version":1,"cmdId":-1,"packageNumber":77,"vacieErrors":3})");
    // The calls above pass the same number twice and could not reveal swapped arguments. Here 1
    // has to land in "packageNumber" and 2 in "cmdId", although "cmdId" is written first.
    EXPECT_EQ(GenerateFcpState(1, 2), R"({"type":"cmd","version":1,"cmd":"getFcpState","cmdId":2,"packageNumber":1})");
}

TEST(GltDetectorTypeTest, SymbolsGiveTheirModelNames)
{
    // The lookups below read the global table, so it has to be filled first; the test does not
    // rely on another one having done it.
    InitMelderTypenMap();
    // The symbol is found regardless of upper and lower case.
    EXPECT_EQ(GetMelderTyp(QStringLiteral("SYM_BMA_OT")), QStringLiteral("PL 3300O T"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_oti")), QStringLiteral("PL 3300O TI"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_wmd")), QStringLiteral("PL 3300 T"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_nam")), QStringLiteral("PL 3300 PBD"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_ema_sa")), QStringLiteral("AOM 3301 LS"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_rmo")), QStringLiteral("PL 3300 O"));
    // "undefiniert" is the entry of a symbol the table knows, while "n/a" means that no row
    // matched.
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_ema_str")), QStringLiteral("undefiniert"));
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_xyz")), QStringLiteral("n/a"));
    EXPECT_EQ(GetMelderTyp(QString()), QStringLiteral("n/a")) << "the empty rows 8 to 10 match nothing";
    // itIndex counts from 1 while the array counts from 0. The first seven rows are active and the
    // last three are not.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(RecDetectorTypen[i].itIndex, i + 1);
        EXPECT_EQ(RecDetectorTypen[i].bAkttiv, i < 7);
    }
    // The table is writable and shared, so a change stays until the next initialisation. The
    // second call has to overwrite rows that are already filled, and it also restores the table
    // for tests that run later.
    RecDetectorTypen[0].stBezeichnung = QStringLiteral("geändert");
    InitMelderTypenMap();
    EXPECT_EQ(GetMelderTyp(QStringLiteral("sym_bma_ot")), QStringLiteral("PL 3300O T"));
}

TEST(GltAddressTest, AddressAndDateTextsOfAnEvent)
{
    struct Address {
        QList<int> elements;
        bool detector;
        int group;
        int number;
    };
    // The second element is the group and the third the number; a missing one reads as 0, so {1,
    // 4} gives group 4 and number 0. An address counts as a detector when it has at least three
    // elements and the first is not 0: {0, 12, 3} fails on the first element, {1, 4} on the
    // length. Negative elements keep their sign on the way through the text.
    const QList<Address> addresses = {
        {{1, 12, 3}, true, 12, 3},   {{0, 12, 3}, false, 12, 3}, {{1, 4, 7}, true, 4, 7},
        {{1, 4}, false, 4, 0},       {{}, false, 0, 0},          {{2, -1, 5, 6}, true, -1, 5},
    };
    for (const Address& a : addresses) {
        // The functions below take the address as text and not as a list, so each case also checks
        // that pseAddrText writes what they can read back.
        const QString text = pseAddrText(a.elements);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IstBusGrpMelderDa(text), a.detector);
        EXPECT_EQ(GetGruppeFromPseAddr(text), a.group);
        EXPECT_EQ(GetMelderNrFromPseAddr(text), a.number);
    }
    // Every element is followed by a comma and a blank, the last one too.
    EXPECT_EQ(pseAddrText({1, 12, 3}), QStringLiteral("PseAddr : 1, 12, 3, "));

    // The order turns from year, month, day to day, month, year, and no zeros are added, so 5 May
    // gives "5.5.2024" and not "05.05.2024".
    EXPECT_EQ(GetDatumFromeDateArray(listText({2024, 5, 5, 9, 3, 7})), QStringLiteral("5.5.2024"));
    EXPECT_EQ(GetUhrzeitFromeDateArray(listText({2024, 5, 5, 9, 3, 7})), QStringLiteral("9:3:7"));
    // A seventh element is ignored.
    EXPECT_EQ(GetDatumFromeDateArray(listText({2024, 12, 31, 23, 59, 58, 1})), QStringLiteral("31.12.2024"));
    // Fewer than six elements give an empty text for the date as well, even though year, month and
    // day are all there.
    EXPECT_TRUE(GetDatumFromeDateArray(listText({2024, 5, 5, 9, 3})).isEmpty());
    EXPECT_TRUE(GetUhrzeitFromeDateArray(listText({2024, 5, 5, 9, 3})).isEmpty());

    // Day and month may have one digit or two, so the unpadded dates made by
    // GetDatumFromeDateArray have an accepted form.
    for (const char* date : {"15.12.2021", "1.3.2025", "29.02.2024"})
        EXPECT_TRUE(IstDatum(QString::fromLatin1(date))) << date;
    // Dots in the right places are not enough, as "ni.ch.20t " shows. The day must exist, the year
    // needs four digits, and a trailing blank is refused.
    for (const char* date : {"31.02.2021", "nicht bekannt", "ni.ch.20t ", "1.13.2024", "01.03.25", "", "1.1.2024 "})
        EXPECT_FALSE(IstDatum(QString::fromLatin1(date))) << date;

    // The result is optional, and an empty optional never equals a date, so this comparison also
    // proves that there is a value.
    EXPECT_EQ(eventDateTime({2024, 5, 5, 9, 3, 7}), QDateTime(QDate(2024, 5, 5), QTime(9, 3, 7)));
    // Too few elements, 30 February, hour 24 and an empty list give no value at all instead of an
    // invalid QDateTime.
    for (const QList<int>& bad : QList<QList<int>>{{2024, 5, 5, 9, 3}, {2024, 2, 30, 9, 3, 7}, {2024, 5, 5, 24, 0, 0}, {}})
        EXPECT_FALSE(eventDateTime(bad).has_value());
}

}  // namespace
