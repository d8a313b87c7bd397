/*
 * Table-driven checks of the static text helpers of TFmSystemLib, from percent-encoding and date
 * normalisation to byte lengths and character conversions. Inputs and expected results are mostly
 * UTF-8 literals that pass through u() into QString, so the comparison is made on Unicode text.
 * The tables also record what the helpers return for empty, malformed and overlong input. The last
 * two tests use a temporary file and an event loop timer instead.
 */
#include "app/systemlib.h"

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Lib = TFmSystemLib;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

struct TextCase {
    const char* input;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// ---- percent-encoding ------------------------------------------------------

class CheckUTFCases : public ::testing::TestWithParam<TextCase> { };

TEST_P(CheckUTFCases, Encodes) { EXPECT_EQ(Lib::CheckUTF(u(GetParam().input)), u(GetParam().expected)); }

// The encoder works from a fixed set of characters: ü becomes its two UTF-8 bytes, %c3%bc, while
// é, €, the soft hyphen and line breaks pass unchanged. The percent sign is in the set, so
// encoding a text twice changes it again.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckUTFCases,
    ::testing::Values(TextCase{"a b%", "a%20b%25"}, TextCase{"100%", "100%25"}, TextCase{"Grüße", "Gr%c3%bc%c3%9fe"},
                      TextCase{"£5", "%c2%a35"}, TextCase{"é", "é"}, TextCase{"a\u00adb", "a\u00adb"},
                      TextCase{"*", "%2a"}, TextCase{"~", "%7e"}, TextCase{"=", "%3d"}, TextCase{"€", "€"},
                      TextCase{"Zeile 1\r\nZeile 2", "Zeile%201\r\nZeile%202"}, TextCase{"°", "%c2%b0"},
                      TextCase{"ÄÖÜäöü×÷", "%c3%84%c3%96%c3%9c%c3%a4%c3%b6%c3%bc%c3%97%c3%b7"},
                      TextCase{"%20", "%2520"}, TextCase{"%%", "%25%25"}, TextCase{"", ""},
                      TextCase{"Melder 12/3 (Flur)", "Melder%2012%2f3%20%28Flur%29"}, TextCase{"AZaz09", "AZaz09"}));

TEST(CheckUTF, TableHoldsExactly72CharactersEachAsItsUtf8Bytes)
{
    int encoded = 0;
    // Codes below 0x3000 are single UTF-16 units outside the surrogate range, so one QChar is a
    // whole character. The total of 72 guards the set against additions and losses.
    for (char16_t code = 1; code < 0x3000; ++code) {
        const QString c(QChar{code});
        const QString result = Lib::CheckUTF(c);
        if (result == c)
            continue;
        ++encoded;
        // Every byte of the UTF-8 form as "%" and two lower-case digits.
        QString expected;
        // In this pattern only %1 is a place marker and the first % stays as text. The cast to
        // quint8 is needed because a signed char would make bytes from 0x80 up negative.
        for (const char byte : c.toUtf8())
            expected += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
        EXPECT_EQ(result, expected) << int(code);
    }
    EXPECT_EQ(encoded, 72);
}

// ---- validity ------------------------------------------------------------------

TEST(Gueltigkeit, RejectsTheValidityLettersOnly)
{
    // One rejected letter makes the whole text invalid, as F does in Feuer; lower-case letters,
    // digits and empty text pass.
    const std::pair<const char*, bool> cases[] = {
        {"12", true},       {"12/3", true},  {"abc", true}, {"", true},       {"NTUVW", true},
        {"12 - 4.5", true}, {"SG12", false}, {"A1", false}, {"Feuer", false}, {"12Z", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Lib::Gueltigkeit(u(text)), valid);
        EXPECT_EQ(Lib::AllowedChar(u(text)), valid);
    }
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const QChar c : letters)
        EXPECT_EQ(Lib::Gueltigkeit(QString(c)), QStringLiteral("NTUVW").contains(c)) << c.toLatin1();
}

// ---- date and time normalisation -----------------------------------------------

TEST(Normalize, DateOfThreePartsElseToday)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Splitting at - must give exactly three parts, so the leading sign in -1-2-3 yields a fourth,
    // empty part and leads to today's date, which has another format. Parts are padded to 4, 2 and
    // 2 digits but not shortened or range-checked; text or a number too large to convert becomes
    // 0.
    const std::pair<const char*, QString> cases[] = {
        {"2024-1-2", QStringLiteral("2024-01-02")},
        {"2024-3-5", QStringLiteral("2024-03-05")},
        {"2024-12-31", QStringLiteral("2024-12-31")},
        {"x-y-z", QStringLiteral("0000-00-00")},
        {"2024--7", QStringLiteral("2024-00-07")},
        {"24-1-2", QStringLiteral("0024-01-02")},
        {"12345-123-7", QStringLiteral("12345-123-07")},
        {"99999999999999999999-1-1", QStringLiteral("0000-01-01")},
        {"2024-01", today},
        {"", today},
        {"2024-01-02-03", today},
        {"-1-2-3", today},
        {"02.01.2024", today},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Lib::NormalizeDateString(u(text)), expected);
    }
}

TEST(Normalize, TimeOfAnyNumberOfParts)
{
    // Unlike the date there is no fallback to the present: missing parts become 00 and parts after
    // the third are dropped. Values are not limited to clock ranges, so 123 hours stay 123.
    const TextCase cases[] = {
        {"7:5:9", "07:05:09"},
        {"12:34:56", "12:34:56"},
        {"", "00:00:00"},
        {"7", "07:00:00"},
        {"7:5", "07:05:00"},
        {"a:b:c", "00:00:00"},
        {"1:2:3:4", "01:02:03"},
        {"::", "00:00:00"},
        {"123:1:1", "123:01:01"},
        {"-1:2:3", "-1:02:03"},
        {"99999999999:0:0", "99999999999:00:00"},
        {"x:5:y", "00:05:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Lib::NormalizeTimeString(u(c.input)), u(c.expected));
    }
}

// ---- versions, names and lengths -----------------------------------------------

TEST(VersionText, MainAndMinorNumbers)
{
    // A letter after the digits is ignored and a third number does not count: 4.1.2 gives 4 and 1.
    // Missing or unreadable parts give 0.
    const std::tuple<const char*, int, int> cases[] = {
        {"3.30", 3, 30}, {"abc", 0, 0},   {"", 0, 0},    {"10", 10, 0}, {"3.30a", 3, 30},
        {".5", 0, 5},    {"4.1.2", 4, 1}, {"x.y", 0, 0}, {"3.", 3, 0},
    };
    for (const auto& [text, haupt, neben] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Lib::GetHauptVersion(u(text)), haupt);
        EXPECT_EQ(Lib::GetNebenVersion(u(text)), neben);
    }
}

TEST(FileNames, TextBeforeTheFirstPoint)
{
    const TextCase cases[] = {
        {"a.b.pdf", "a"}, {"name", ""}, {"Bericht.pdf", "Bericht"}, {".pdf", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lib::GetFileName_OhneExtension(u(c.input)), u(c.expected)) << c.input;
}

TEST(GetLength, CountsBytesBetweenBlanksAndControlBytes)
{
    // Blanks and control bytes are cut from the ends only, so the blank in "a b" counts, and 0xa0
    // and 0xff count as content. The case with zero bytes needs an explicit length because a plain
    // literal would end at the first one.
    const std::pair<QByteArray, int> cases[] = {
        {"  abc \r\n", 3},    {"", 0},
        {"\x01\x02 \x1f", 0}, {"a b", 3},
        {"\x1b[Dx\x1b", 3},   {QByteArray("\x00z\x00", 3), 1},
        {"\xa0x\xff", 3},
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(Lib::GetLength(text), length) << text.toHex().constData();
}

TEST(ApiLink, PointAddedForShortHostNames)
{
    // A leading point is reused instead of doubled, and empty input still gets the prefix. With a
    // third name in front, api is joined without a point.
    const TextCase cases[] = {
        {"brelinka.de", "api.brelinka.de"},
        {"brelinka.de/", "api.brelinka.de/"},
        {".brelinka.de", "api.brelinka.de"},
        {"a.b.", "api.a.b."},
        {"cloud.brelinka.de", "apicloud.brelinka.de"},
        {"", "api."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lib::CheckApiLink(u(c.input)), u(c.expected)) << c.input;
}

// ---- further conversions -----------------------------------------------------

TEST(TextConversions, UmlautsHexEscapesAndFilters)
{
    EXPECT_EQ(Lib::ConvertUmlauts(u("Größe straße äöü")), u("GROESSE STRASSE AEOEUE"));
    EXPECT_EQ(Lib::ConvertUmlauts(u("Flur 2")), u("FLUR 2"));

    EXPECT_TRUE(Lib::SpecialAllowedChar(u("Melder 12 .,;")));
    EXPECT_TRUE(Lib::SpecialAllowedChar(QString()));
    for (const QChar c : QStringLiteral("\"-_:+!/()=?"))
        EXPECT_FALSE(Lib::SpecialAllowedChar(QStringLiteral("a%1b").arg(c))) << c.toLatin1();

    EXPECT_EQ(Lib::StringToHex(u("AB")), u("4142"));
    EXPECT_EQ(Lib::StringToHex(u("\n1")), u("0A31"));
    EXPECT_EQ(Lib::StringToHex(u("€")), u("20AC"));
    EXPECT_EQ(Lib::StringToHex(QString()), QString());

    EXPECT_EQ(Lib::UTFToOEM(u("\"Pr\\u00fcfung\"")), u("Prüfung"));
    EXPECT_EQ(Lib::UTFToOEM(u("\\u00c4\\u00e4\\u00d6\\u00f6\\u00dc\\u00fc\\u00df")), u("ÄäÖöÜüß"));
    EXPECT_EQ(Lib::UTFToOEM(u("\\u00e9")), u("\\u00e9"));

    // The second argument lists the characters to keep; € is dropped even when listed.
    EXPECT_EQ(Lib::StripNonConforming(u("a1-b2€"), u("ab12")), u("a1b2"));
    EXPECT_EQ(Lib::StripNonConforming(u("€x"), u("€x")), u("x"));
    EXPECT_EQ(Lib::StripNonConforming(u("äöü"), u("ö")), u("ö"));
}

TEST(TextConversions, OemPanelText)
{
    EXPECT_EQ(Lib::OEM2Ansi(QByteArray()), QString());
    EXPECT_EQ(Lib::OEM2Ansi("Ausgeloest Feuer"), u("Ausgeloest Feuer"));
    // The literal is split after \x81 because a hex escape takes in all hex digits that follow,
    // and the f of "fung" would become part of it.
    EXPECT_EQ(Lib::OEM2Ansi("Pr\x81"
                            "fung \x8e\x99\x9a\xe1"),
              u("Prüfung ÄÖÜß"));
}

TEST(Files, SizeOrMinusOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("daten.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(Lib::FileSize(path), 5);
    EXPECT_EQ(Lib::FileSize(dir.filePath(QStringLiteral("fehlt.bin"))), -1);
    EXPECT_FALSE(Lib::WieHeisstDu().isEmpty());
}

TEST(Waits, DelayReturnsAtOnceForNoTimeAndSleepRunsEvents)
{
    QElapsedTimer clock;
    clock.start();
    Lib::Delay(0);
    Lib::Delay(-20);
    EXPECT_LT(clock.elapsed(), 50);

    bool fired = false;
    // The timer is due after 10 ms and can only fire if the 60 ms wait processes events; a plain
    // blocking sleep would leave fired false.
    QTimer::singleShot(10, [&] { fired = true; });
    clock.restart();
    Lib::SleepWithoutFreeze(60);
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_TRUE(fired);
}

}  // namespace
