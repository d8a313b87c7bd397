/*
 * Checks one-based byte helpers: ranges cut from the middle or from either end, the search for a
 * part, and the dropping of listed bytes. Ranges clip to what the string holds and come out empty
 * instead of failing, and a search without a hit gives 0. Tables of cases run through one check
 * that prints the failing input.
 */
#include "firepanels/charpos.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The extreme bounds catch arithmetic that adds to or subtracts from a bound before clipping it,
// since that would overflow.
constexpr qsizetype kMax = std::numeric_limits<qsizetype>::max();
constexpr qsizetype kMin = std::numeric_limits<qsizetype>::min();

TEST(CharPos, RangesYieldWhatExists)
{
    struct Case {
        const char* s;
        qsizetype von;
        qsizetype bis;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 1, 6, "abcdef"},
        {"abcdef", 2, 3, "bc"},
        {"abcdef", 4, 4, "d"},
        {"abcdef", 5, 9, "ef"},  // past the end
        {"abcdef", -8, 2, "ab"},  // before the start
        {"abcdef", 0, 0, ""},
        {"abcdef", 7, 9, ""},  // wholly past the end
        {"abcdef", 4, 3, ""},  // inverted
        {"abcdef", kMin, kMax, "abcdef"},
        {"", 1, 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(charpos::zeichen(c.s, c.von, c.bis), QByteArray(c.expected)) << c.s << ' ' << c.von << ' ' << c.bis;

    EXPECT_EQ(charpos::ab("abcdef", 3), QByteArray("cdef"));
    EXPECT_EQ(charpos::ab("abcdef", 9), QByteArray());
    EXPECT_EQ(charpos::links("abcdef", 2), QByteArray("ab"));
    EXPECT_EQ(charpos::links("abcdef", 20), QByteArray("abcdef"));
    EXPECT_EQ(charpos::links("abcdef", -1), QByteArray());
    EXPECT_EQ(charpos::rechts("abcdef", 2), QByteArray("ef"));
    EXPECT_EQ(charpos::rechts("abc", 7), QByteArray("abc"));
    EXPECT_EQ(charpos::rechts("abc", 0), QByteArray());
    EXPECT_EQ(charpos::rechts("abc", kMax), QByteArray("abc"));
}

TEST(CharPos, PositionIsOneBasedAndZeroWhenAbsent)
{
    struct Case {
        const char* s;
        const char* teil;
        qsizetype ab;
        qsizetype expected;
    };
    // In the sample line the first colon is byte 7, "Melder" starts at byte 12 and the second
    // colon is byte 18. A search from 18 therefore still finds it and one from 19 gives 0.
    const Case cases[] = {
        {"Gruppe: 12 Melder: 3", "Melder", 1, 12},
        {"Gruppe: 12 Melder: 3", ":", 1, 7},
        {"Gruppe: 12 Melder: 3", ":", 12, 18},  // at or after
        {"Gruppe: 12 Melder: 3", ":", 18, 18},
        {"Gruppe: 12 Melder: 3", ":", 19, 0},
        {"Gruppe: 12 Melder: 3", "Melder", -5, 12},
        {"Gruppe: 12 Melder: 3", "x", 1, 0},
        {"abc", "", 1, 0},
        {"abc", "c", kMax, 0},
        {"", "a", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(charpos::position(c.s, c.teil, c.ab), c.expected) << c.s << " / " << c.teil << " ab " << c.ab;
}

TEST(CharPos, OhneDropsEveryListedByteWhereverItStands)
{
    EXPECT_EQ(charpos::ohne("\x18\x1b F\x9d E\x0a\x18 R\x07", "\x18\x0A\x9D\x1B"), QByteArray(" F E R\x07"));
    // The length is passed because a plain C string would end at the zero byte, which has to
    // survive here.
    EXPECT_EQ(charpos::ohne(QByteArray("a\0b", 3), "\x1b"), QByteArray("a\0b", 3));
    EXPECT_EQ(charpos::ohne("", "\x1b"), QByteArray());
}

}  // namespace
