/*
 * Checks the conversion between bytes and text for two code pages: single bytes against a table,
 * all 256 values there and back, and characters that a page cannot hold.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace platform;

struct ByteCase {
    unsigned char byte;
    char16_t oem;  // code page 850
    char16_t ansi;  // code page 1252
};

class CodePageBytes : public ::testing::TestWithParam<ByteCase> { };

TEST_P(CodePageBytes, DecodesByteInBothPages)
{
    const ByteCase c = GetParam();
    const QByteArray bytes(1, static_cast<char>(c.byte));
    EXPECT_EQ(fromOem(bytes), QString(QChar(c.oem)));
    EXPECT_EQ(fromAnsi(bytes), QString(QChar(c.ansi)));
}

// Most entries use a byte that means something different in each page, which exposes a mix-up:
// 0x84 must give ä in one and „ in the other.
INSTANTIATE_TEST_SUITE_P(PanelText, CodePageBytes,
                         ::testing::Values(ByteCase{0x02, 0x0002, 0x0002},  // STX stays a control character
                                           ByteCase{0x41, u'A', u'A'}, ByteCase{0x81, u'ü', 0x0081},
                                           ByteCase{0x84, u'ä', u'„'}, ByteCase{0x8E, u'Ä', u'Ž'},
                                           ByteCase{0x94, u'ö', u'”'}, ByteCase{0x99, u'Ö', u'™'},
                                           ByteCase{0x9A, u'Ü', u'š'}, ByteCase{0xE1, u'ß', u'á'},
                                           ByteCase{0xF8, u'°', u'ø'}, ByteCase{0x80, u'Ç', u'€'},
                                           ByteCase{0xFF, 0x00A0, u'ÿ'}),
                         [](const ::testing::TestParamInfo<ByteCase>& info) {
                             // Hex without a leading zero: 0x8E gives Byte8E, 0x02 gives Byte2.
                             // Test names must be unique, so a byte may appear once in the table.
                             return "Byte" + QByteArray::number(info.param.byte, 16).toUpper().toStdString();
                         });

TEST(CodePage, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(toOem(fromOem(all)), all);
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
    EXPECT_EQ(fromOem(all).size(), 256);
}

TEST(CodePage, CharacterWithoutCodeBecomesQuestionMark)
{
    // Each page is tried with a character that the other one has: € is in 1252, ░ in 850.
    EXPECT_EQ(toOem(QStringLiteral("a€b")), QByteArray("a?b"));
    EXPECT_EQ(toAnsi(QStringLiteral("a░b")), QByteArray("a?b"));
    EXPECT_EQ(fromOem(QByteArray()), QString());
}
