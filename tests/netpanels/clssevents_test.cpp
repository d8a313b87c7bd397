/*
 * Checks how a text from the CLSS event stream becomes a decision about a detector event.
 * leseText() sorts the raw text into sign of life, event or unknown and fills a record of plain
 * texts, noting oddities as log lines instead of failing. bewerte() then takes that record and the
 * plant's list of points and gives the outcome, the texts to store and a trace. The tests follow
 * the same order, first reading, then rules, and end with the subscription message a client sends.
 * Most cases are rows of tables, and samples too long for a row come from fixture files.
 */
#include "netpanels/clssevents.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace ClssEvents;
using ClssLib::TClssAnlage;
using ClssLib::TRecEventDatenSatz;
using ClssLib::TRecPoint;

namespace {

// Trimmed so that a line end at the end of the fixture does not become part of the text. If the
// file cannot be opened the failure is recorded and the test goes on with an empty text, as ASSERT
// cannot be used in a function that returns a value.
QString fixture(const char* name)
{
    QFile f(QStringLiteral(BRELINKA_FIXTURES "/fuzz/clssevents/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

// An event text with the given body pairs (already JSON).
QString ereignis(const QString& body)
{
    // Holds each member the reader expects, so any log line in a test comes from the body pairs.
    // An empty body gives an empty BodyProperties list, which is valid.
    return QStringLiteral(R"({"CreatedTime":"t","ReTransmittorId":"r","CreatorTypeId":"c","MessageType":"Event",)"
                          R"("SourceTransmitterId":"s","BodyProperties":[%1]})")
        .arg(body);
}

// The rule behind the table: a text that parses as a JSON object is an event, whatever words it
// holds. Anything else is a sign of life if it contains "ping" in lower case, and unknown if not.
// So "Shipping" alone is a sign of life, while {"MessageType":"Shipping"} is an event.
TEST(ClssEventText, Classification)
{
    const struct {
        QString text;
        TextArt art;
        bool hinweis;  // a log line is given
    } cases[] = {
        {QStringLiteral("ping"), TextArt::Lebenszeichen, false},
        {QStringLiteral("  --ping 12:00"), TextArt::Lebenszeichen, false},
        {QStringLiteral(R"(["ping"])"), TextArt::Lebenszeichen, false},  // JSON, but no object
        {QStringLiteral(R"({"ping":1)"), TextArt::Lebenszeichen, false},  // broken object
        {QStringLiteral("PING"), TextArt::Unbekannt, true},
        {QStringLiteral("Shipping"), TextArt::Lebenszeichen, false},  // no object, holds "ping"
        {QStringLiteral("hello"), TextArt::Unbekannt, true},
        {QString(), TextArt::Unbekannt, true},
        {QStringLiteral("42"), TextArt::Unbekannt, true},
        {QStringLiteral(R"({"MessageType":"Shipping"})"), TextArt::Ereignis, true},  // missing members noted
        {ereignis(QString()), TextArt::Ereignis, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const GelesenerText g = leseText(c.text);
        EXPECT_EQ(g.art, c.art);
        // Only whether there is a log line is compared here; the wording is checked in the tests
        // for wrong member types.
        EXPECT_EQ(!g.hinweise.isEmpty(), c.hinweis) << g.hinweise.join(QLatin1String("; ")).toStdString();
    }
}

// Values must arrive exactly as sent: "002" keeps its zeros and the label its trailing blanks.
// Turning them into numbers is left to bewerte().
TEST(ClssEventText, SampleEventFillsTheRecord)
{
    const GelesenerText g = leseText(fixture("sample_event.json"));
    ASSERT_EQ(g.art, TextArt::Ereignis);
    EXPECT_TRUE(g.hinweise.isEmpty()) << g.hinweise.join(QLatin1String("; ")).toStdString();
    const TRecEventDatenSatz& s = g.satz;
    EXPECT_EQ(s.stCreatedTime, QStringLiteral("2025-05-14T05:41:16.422+00:00"));
    EXPECT_EQ(s.stCreatorTypeId, QStringLiteral("glss-gateway"));
    EXPECT_EQ(s.stMessageType, QStringLiteral("Event"));
    EXPECT_EQ(s.stReTransmittorId, QStringLiteral("6f1c2a0e-3b7d-4c55-9a41-0d2e8b7f1a01"));
    EXPECT_EQ(s.stSourceTransmitterId, QStringLiteral("a3d9e4b2-51c8-47f0-8e6a-2c7b9d0f4e12"));
    EXPECT_EQ(s.stBody_NodeAddress, QStringLiteral("002"));
    EXPECT_EQ(s.stBody_PointLabelPayload, QStringLiteral("Detection point   "));
    EXPECT_EQ(s.stBody_NodeType, QStringLiteral("0"));
    EXPECT_EQ(s.stBody_PointAddress, QStringLiteral("0"));
    EXPECT_EQ(s.stBody_PointZoneAddress, QStringLiteral("1"));
    EXPECT_EQ(s.stBody_DeviceZoneType, QStringLiteral("2"));
    EXPECT_EQ(s.stBody_PointType, QStringLiteral("0"));
    EXPECT_EQ(s.stBody_EventZone, QStringLiteral("207"));
    EXPECT_EQ(s.stBody_EventCode, QStringLiteral("16"));
    EXPECT_EQ(s.stBody_EventTroubleStatus, QStringLiteral("0"));
    EXPECT_EQ(s.stBody_EventID, QStringLiteral("9b2f7c1e-0a4d-4e8b-b3f6-5d1c8a2e7f30"));
    EXPECT_EQ(s.stBody_PanelTimeStamp, QStringLiteral("2025-05-14T07:39:00Z"));
    EXPECT_EQ(s.stBody_EventStatus, QStringLiteral("0"));
}

// A wrong member never makes the text less of an event. The field stays empty, a log line names
// the member, and the other fields are still read.
TEST(ClssEventText, WrongMemberTypesGiveReasonsAndEmptyTexts)
{
    const GelesenerText g = leseText(fixture("wrong_types.json"));
    ASSERT_EQ(g.art, TextArt::Ereignis);
    const QString log = g.hinweise.join(QLatin1String("; "));
    EXPECT_EQ(g.satz.stCreatedTime, QStringLiteral("5"));  // integral number kept as text
    EXPECT_EQ(g.satz.stBody_EventCode, QStringLiteral("16"));
    EXPECT_TRUE(g.satz.stBody_EventZone.isEmpty());
    // Each line must name the member, and inside the list also the position, so that the log shows
    // which entry was wrong.
    for (const char* part : {"CreatedTime ist eine Zahl", "eventZone ist kein Text", "BodyProperties[2].Key",
                             "BodyProperties[3] ist kein Objekt", "MessageType fehlt"})
        EXPECT_TRUE(log.contains(QLatin1String(part))) << part << " in " << log.toStdString();

    // Numbers are the fine point here. A 5 is kept as text above, but 1.5 is refused for its
    // fraction, and 1e300 and -1e107 are refused although they are whole, being far outside any
    // integer type. A null value is reported as no text, and a pair without a Value as missing.
    const struct {
        QString text;
        const char* hinweis;
    } cases[] = {
        {QStringLiteral(R"({"BodyProperties":{"Key":"eventCode"}})"), "BodyProperties ist keine Liste"},
        {QStringLiteral(R"({"CreatedTime":null,"BodyProperties":[]})"), "CreatedTime ist kein Text"},
        {QStringLiteral(R"({"CreatedTime":1.5})"), "CreatedTime ist kein Text"},
        {QStringLiteral(R"({"CreatedTime":1e300})"), "CreatedTime ist kein Text"},
        {QStringLiteral(R"({"CreatedTime":-1e107})"), "CreatedTime ist kein Text"},
        {ereignis(QStringLiteral(R"({"Key":"EventID","Value":{"a":1}})")), "EventID ist kein Text"},
        {ereignis(QStringLiteral(R"({"Key":"eventCode"})")), "eventCode fehlt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const GelesenerText w = leseText(c.text);
        EXPECT_EQ(w.art, TextArt::Ereignis);
        EXPECT_TRUE(w.hinweise.join(QLatin1String("; ")).contains(QLatin1String(c.hinweis)))
            << w.hinweise.join(QLatin1String("; ")).toStdString();
    }
    // Unknown keys are ignored; a repeated key takes its last value.
    const GelesenerText r = leseText(ereignis(QStringLiteral(
        R"({"Key":"schemaVersion","Value":7},{"Key":"eventCode","Value":"0"},{"Key":"eventCode","Value":"22"})")));
    // The value 7 of schemaVersion is no text either, yet gives no log line, because unknown keys
    // are skipped before their type matters.
    EXPECT_TRUE(r.hinweise.isEmpty()) << r.hinweise.join(QLatin1String("; ")).toStdString();
    EXPECT_EQ(r.satz.stBody_EventCode, QStringLiteral("22"));
}

// The pair of zone address and point zone address is what an event's group and detector number are
// matched with. The device type text is "Smoke" for every point, even the siren, so a different
// result for a control group can only come from the type code.
TRecPoint punkt(int gruppe, int melder, int typCode, const char* label)
{
    TRecPoint p;
    p.itZoneAddress = gruppe;
    p.itPointZoneAddress = melder;
    p.itDeviceTypeCode = typCode;
    p.stDeviceLabel = QString::fromUtf8(label);
    p.stdeviceType = QStringLiteral("Smoke");
    return p;
}

// Each row is one event judged against the same three points. The empty texts of the refused rows
// matter as well: they show how far the judging got before it stopped.
TEST(ClssEventRules, OutcomesAndStoredTexts)
{
    TClssAnlage anlage;
    anlage.NewPointEntry(punkt(207, 1, 0, "Flur EG"));
    anlage.NewPointEntry(punkt(5, 0, 0, "Lager"));
    anlage.NewPointEntry(punkt(9, 3, ClssLib::kSteuerGruppeCode, "Sirene"));

    // Numbers are compared as numbers and written anew: group "0005" becomes "5" and detector
    // "007" becomes "7", but detector 0 is written "00". Detector 12/7 is not in the plant and is
    // still accepted, as "unbekannt". Code 0 marks a self-test for 207/1 but not for 9/3, which is
    // a control group. A wrong code or a control output leaves even the name empty, though 207/1
    // is known, while faulty numbers give "unbekannt".
    const struct {
        const char* code;
        const char* gruppe;
        const char* melder;
        const char* label;
        Ergebnis ergebnis;
        const char* ereignis;
        const char* gruppenText;
        const char* melderText;
        const char* name;
        bool selbstTest;
        // Null means that the trace is not checked for this row, not that it must be empty.
        const char* memo;  // a line the trace must hold
    } cases[] = {
        {"16", "207", "1", "Detection point   ", Ergebnis::Annehmen, "Feuer", "207", "1", "Flur EG", false,
         "Melder : 1, Gruppe : 207, Ereignis : 16"},
        {"22", "0005", "0", "", Ergebnis::Annehmen, "Test Alarm", "5", "00", "Lager", false, nullptr},
        {"162", "12", "007", "", Ergebnis::Annehmen, "Tech Alarm", "12", "7", "unbekannt", false, nullptr},
        {"0", "207", "1", "", Ergebnis::Annehmen, "System", "207", "1", "Flur EG", true,
         "Selebsttestener Melder 207, 1, 0"},
        {"0", "9", "3", "", Ergebnis::Annehmen, "System", "9", "3", "Sirene", false, nullptr},  // control group
        {"113", "207", "1", "", Ergebnis::FalschesEreignis, "", "", "", "", false, "falsches Ereignis 113"},
        {"16x", "207", "1", "", Ergebnis::CodeFehlerhaft, "", "", "", "", false, "stBody_EventCode fehlerhaft 16x"},
        {"", "207", "1", "", Ergebnis::CodeFehlerhaft, "", "", "", "", false, "stBody_EventCode fehlerhaft "},
        {"16", "207", "1", "  Control Output 4", Ergebnis::Steuerausgang, "", "", "", "", false, nullptr},
        {"16", "A1", "1", "", Ergebnis::NummernFehlerhaft, "", "", "", "unbekannt", false, nullptr},
        {"16", "207", "", "", Ergebnis::NummernFehlerhaft, "", "", "", "unbekannt", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.gruppe + "/" + c.melder + "/" + c.label);
        TRecEventDatenSatz s;
        s.stBody_EventCode = QString::fromUtf8(c.code);
        s.stBody_EventZone = QString::fromUtf8(c.gruppe);
        s.stBody_PointZoneAddress = QString::fromUtf8(c.melder);
        s.stBody_PointLabelPayload = QString::fromUtf8(c.label);
        s.stBody_EventID = QStringLiteral("id-1");
        // The name comes from the plant and not from the event: the first row sends "Detection
        // point" and gets "Flur EG". The label in the event still decides one thing, as "Control
        // Output 4" after leading blanks turns a valid code 16 into a control output.
        const Bewertung b = bewerte(s, anlage);
        EXPECT_EQ(b.ergebnis, c.ergebnis);
        EXPECT_EQ(b.ereignisText, QString::fromUtf8(c.ereignis));
        EXPECT_EQ(b.gruppenText, QString::fromUtf8(c.gruppenText));
        EXPECT_EQ(b.melderText, QString::fromUtf8(c.melderText));
        EXPECT_EQ(b.melderName, QString::fromUtf8(c.name));
        EXPECT_EQ(b.selbstTest, c.selbstTest);
        // The id is passed on for refused events too, so the caller can still tell which event was
        // judged.
        EXPECT_EQ(b.eventId, QStringLiteral("id-1"));
        if (c.memo) {
            EXPECT_TRUE(b.memo.contains(QString::fromUtf8(c.memo))) << b.memo.join(QLatin1String(" | ")).toStdString();
        }
        if (c.ergebnis == Ergebnis::FalschesEreignis) {  // the line of the event again after the reason
            EXPECT_EQ(b.memo.last(), b.memo.first());
        }
    }
}

// The counterpart to the bare word "Shipping", which counts as a sign of life. It also judges
// against an empty plant, so having no points at all is no reason to refuse an event.
TEST(ClssEventRules, ShippingInsideAnObjectIsAnEvent)
{
    const GelesenerText g = leseText(fixture("shipping_event.json"));
    ASSERT_EQ(g.art, TextArt::Ereignis);
    const Bewertung b = bewerte(g.satz, TClssAnlage());
    EXPECT_EQ(b.ergebnis, Ergebnis::Annehmen);
    EXPECT_EQ(b.ereignisText, QStringLiteral("Test Alarm"));
    EXPECT_EQ(b.melderText, QStringLiteral("7"));
    EXPECT_TRUE(b.eventId.isEmpty());  // an empty id is kept, never a reason to drop
}

TEST(ClssSubscription, ExactText)
{
    EXPECT_EQ(abonnement(QStringLiteral("0c9f-guid")), QStringLiteral(R"({"action":"subscribe","channel":"0c9f-guid"})"));
    EXPECT_EQ(abonnement(QStringLiteral("a\"b\\")), QStringLiteral(R"({"action":"subscribe","channel":"a\"b\\"})"));
}

}  // namespace
