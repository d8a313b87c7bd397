/*
 * Checks the streaming JSON reader and the servicing answer built from such text. The reader
 * reports through three callbacks while it reads, and eventsOf turns their calls into one flat
 * list, so that a test can compare order, names and raw values at once. Events that came before a
 * fault stay in the list; only the returned bool tells whether the whole text was valid. The last
 * test goes through servicing::readAnswer and checks which roots it accepts and how members reach
 * the answer's fields.
 */
#include "cloud/answerreader.h"
#include "cloud/servicingmessage.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The events of one read as "<name", "=text" and ">name".
QStringList eventsOf(const QByteArray& text, bool* ok = nullptr)
{
    QStringList events;
    AnswerReader reader;
    // The callbacks capture the local list by reference, which is sound because they run only
    // during read, inside this function.
    reader.startElement = [&](const QString& name) { events << QLatin1Char('<') + name; };
    // The value arrives as its raw bytes, so a string keeps its quotes and escapes, while names
    // arrive as decoded text.
    reader.characters = [&](const QByteArray& raw) { events << QLatin1Char('=') + QString::fromUtf8(raw); };
    reader.endElement = [&](const QString& name) { events << QLatin1Char('>') + name; };
    const bool read = reader.read(text);
    if (ok)
        *ok = read;
    return events;
}

}  // namespace

TEST(AnswerReader, ReportsMembersInDocumentOrderWithRawValues)
{
    bool ok = false;
    // The root is reported under the name "json" and each array element under an empty name. An
    // object as a value gives no text event, only its nested members. "code" appears at two depths
    // here, so a receiver has to track nesting to tell them apart.
    const QStringList events = eventsOf(
        R"({"code": 0, "error":{"code":5}, "infoStr":"M\u00fcller \"A\"", "list":[1,true]})", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(events,
              (QStringList{"<json",
                           "<code",
                           "=0",
                           ">code",
                           "<error",
                           "<code",
                           "=5",
                           ">code",
                           ">error",
                           "<infoStr",
                           R"(="M\u00fcller \"A\"")",
                           ">infoStr",
                           "<list",
                           "<",
                           "=1",
                           ">",
                           "<",
                           "=true",
                           ">",
                           ">list",
                           ">json"}));
}

TEST(AnswerReader, RefusesMalformedTextAfterReportingWhatCameBefore)
{
    struct Case {
        const char* text;
        const char* lastEvent;  // last event reported before the fault
    };
    // Shows how far reading gets. With the closing brace missing, 900 is already complete and
    // ">MId" comes out; with the closing quote missing, the value is not reported. Text after the
    // root is found only after ">json", so even a full set of events does not prove a valid text.
    const Case cases[] = {
        {"", "<json"},
        {"not json", "<json"},
        {R"({"MId":900)", ">MId"},
        {R"({"MId":900,})", ">MId"},
        {R"({"MId":"900})", "<MId"},
        {R"({"a":1} trailing)", ">json"},
        {R"({"a":"\x"})", "<a"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const QStringList events = eventsOf(c.text, &ok);
        EXPECT_FALSE(ok) << c.text;
        ASSERT_FALSE(events.isEmpty()) << c.text;
        EXPECT_EQ(events.last(), QString::fromLatin1(c.lastEvent)) << c.text;
    }
}

TEST(AnswerReader, AcceptsEveryNumberAndStringThatJsonWrites)
{
    struct Case {
        QByteArray value;
        const char* decodedKey;  // the value used as a key, decoded (UTF-8)
    };
    const Case cases[] = {
        {"0", nullptr},
        {"-0", nullptr},
        {"41", nullptr},
        {"-12.50", nullptr},
        {"0.5e-3", nullptr},
        {"1E+5", nullptr},
        {"2e10", nullptr},
        {"true", nullptr},
        {"null", nullptr},
        {R"("\u00e4\u20AC")", "\xc3\xa4\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a surrogate pair
        {"\"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80\"", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // the highest of three and four bytes
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        bool ok = false;
        // As a value the text must come back exactly as written, with escapes left undecoded.
        EXPECT_EQ(eventsOf("{\"v\":" + c.value + "}", &ok),
                  (QStringList{"<json", "<v", "=" + QString::fromUtf8(c.value), ">v", ">json"}));
        EXPECT_TRUE(ok);
        if (c.decodedKey) {
            // The same string as a member name shows the decoding, since names are reported
            // decoded.
            const QStringList events = eventsOf("{" + c.value + ":1}", &ok);
            EXPECT_TRUE(ok);
            EXPECT_EQ(events.value(1), QLatin1Char('<') + QString::fromUtf8(c.decodedKey));
        }
    }
}

// A value JSON does not write is never reported, so no id like "041" can be
// routed as 41.
TEST(AnswerReader, RefusesNumbersStringsAndBytesThatJsonDoesNotWrite)
{
    // Each entry breaks one rule. Among the bytes, C0 AF is a two-byte form of the one-byte slash,
    // ED A0 80 encodes the surrogate D800, and F4 90 80 80 would be 110000, one past the highest
    // code point.
    const QByteArray values[] = {
        // numbers
        "041",
        "00",
        "-01",
        "5.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "1.e5",
        "0x1F",
        "1_000",
        "NaN",
        "Infinity",
        // literals
        "tru",
        "True",
        "nul",
        // escapes: lone or reversed surrogates, short or bad hex
        R"("\ud800")",
        R"("\udc00")",
        R"("\ude00\ud83d")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("\u12G4")",
        R"("\u+123")",
        R"("\u 123")",
        R"("\u12")",
        // bytes that are no UTF-8: stray, overlong, encoded surrogate, above U+10FFFF, cut short
        "\"\xff\"",
        "\"\x80\"",
        "\"\xc0\xaf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xc3\"",
        "\"\xe2\x82\"",
        "\"\xc3(\"",
    };
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.toStdString());
        bool ok = true;
        const QStringList events = eventsOf(R"({"MId":)" + value + "}", &ok);
        EXPECT_FALSE(ok);
        // The member is opened but no value follows, not even the valid beginning of one: "041"
        // yields neither "=0" nor "=041".
        EXPECT_EQ(events, (QStringList{"<json", "<MId"}));
    }
    // The same bytes in a key.
    bool ok = true;
    // Here the name itself is bad, so the member is not opened at all.
    EXPECT_EQ(eventsOf("{\"M\xffId\":1}", &ok), QStringList{"<json"});
    EXPECT_FALSE(ok);
}

TEST(AnswerReader, DeepNestingIsRefusedNotOverflowed)
{
    QByteArray deep = "{\"a\":";
    // The brackets are left open, so the text is invalid at any depth; what matters is that read
    // returns false and does not exhaust the stack.
    for (int i = 0; i < 10000; ++i)
        deep += '[';
    bool ok = true;
    eventsOf(deep, &ok);
    EXPECT_FALSE(ok);
}

// Found by fuzz_answerreader (tests/fixtures/fuzz/answerreader/array_root.json): a
// root that is no object was taken as an answer, with the members of the
// objects inside it read as the answer's own.
TEST(ServicingAnswer, OnlyAnObjectAtTheRootIsAnAnswer)
{
    // The first text holds a complete answer inside an array; its members must not count as those
    // of the root.
    const char* const noObject[] = {
        R"([{"error":true,"code":0,"MId":41}])", R"(  [ {} , [] , "x" , 0.25 ]  )", R"("41")", "0", "null",
    };
    for (const char* text : noObject) {
        servicing::Answer answer;
        answer.reset();
        QString error;
        EXPECT_FALSE(servicing::readAnswer(text, answer, {}, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }

    servicing::Answer answer;
    answer.reset();
    // The number 0 and the id 41 are kept as text, while the literal true becomes a bool.
    ASSERT_TRUE(servicing::readAnswer(R"({"error":true,"code":0,"MId":41})", answer));
    EXPECT_TRUE(answer.bFehler);
    EXPECT_EQ(answer.strErrorCode, QStringLiteral("0"));
    EXPECT_EQ(answer.strMID, QStringLiteral("41"));
}
