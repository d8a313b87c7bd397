/*
 * Checks how MB-Classic serial data becomes points and states, without a port or a window.
 * MbClassicFramer cuts the byte stream into records at each CR and keeps an unfinished rest
 * between calls. Static functions of TFrmMB_Classic_Class then take the point number and state out
 * of one record, and need no object. The model tests use an instance filled with a small point
 * list, where a point is identified by its number together with its area.
 */
#include "intrusion/mbclassicclass.h"
#include "peers/mbclassicfeed.h"

#include <gtest/gtest.h>

namespace {

// One record and the texts expected from it; an empty `punkt` means that the record names no valid
// point. `what` is printed when the case fails.
struct RecordCase {
    const char* what;
    QByteArray record;
    QString punkt;
    QString status;
};

TEST(MbClassicRecord, PointAndStateComeFromFieldsTwoAndFour)
{
    // The point is the code in field two minus 1100, for codes 1100 to 1612: 1105 gives 5, 1612
    // gives 512, 1613 gives an empty text. A field that is not a number comes back unchanged with
    // its leading blank. The state starts two characters after the colon, so "S: 1" gives "1" but
    // "S:10" gives "0". chopped(1) removes the CR that ends a feed record.
    const RecordCase cases[] = {
        {"five fields", "Ereignis: 7; Melder: 1105; Linie: 1; Status: 1; Zeit: 10:00:00", "5", "1"},
        {"the feed's record", mbclassicfeed::record(12, 0).chopped(1), "12", "0"},
        {"lowest code", "E: 1; M: 1100; L: 1; S: 0; Z", "0", "0"},
        {"highest code", "E: 1; M: 1612; L: 1; S: 1; Z", "512", "1"},
        {"above the range", "E: 1; M: 1613; L: 1; S: 1; Z", "", "1"},
        {"below the range", "E: 1; M: 1099; L: 1; S: 1; Z", "", "1"},
        {"keep-alive code", "E: 1; M: 5329; L: 1; S: 0; Z", "", "0"},
        {"one separator", "E: 1; M: 1105", "", ""},
        {"no separator", "Melder 1105", "", "elder 1105"},
        {"letters stay as they are", "E: 1; M: AB; L: 1; S: 1; Z", " AB", "1"},
        {"digits then letters", "E: 1; M: 1105x; L: 1; S: 1; Z", " 1105x", "1"},
        {"state without a following separator", "E: 1; M: 1105; L: 1; S: 1", "5", ""},
        {"state without its blank loses a character", "E: 1; M: 1105; L: 1; S:1; Z", "5", ""},
        {"two-digit state without its blank", "E: 1; M: 1105; L: 1; S:10; Z", "5", "0"},
        {"empty record", "", "", ""},
        {"only separators", ";;;;", "", ""},
    };
    for (const RecordCase& c : cases) {
        EXPECT_EQ(TFrmMB_Classic_Class::GetMeldeGruppe(c.record), c.punkt) << c.what;
        EXPECT_EQ(TFrmMB_Classic_Class::GetStatus(c.record), c.status) << c.what;
    }
}

TEST(MbClassicRecord, SeparatorsAndKeepAlive)
{
    // Positions count from 1, which leaves 0 free for "not found": the first ';' of "ab;c;" is the
    // third character.
    EXPECT_EQ(TFrmMB_Classic_Class::GetPosSeparator(';', "ab;c;"), 3);
    EXPECT_EQ(TFrmMB_Classic_Class::GetPosSeparator(';', "abc"), 0);
    EXPECT_EQ(TFrmMB_Classic_Class::GetSeperatorCount(';', "a;b;c;"), 3);
    EXPECT_TRUE(TFrmMB_Classic_Class::CheckHeartBeat("E: 1; M:5329; L"));
    EXPECT_FALSE(TFrmMB_Classic_Class::CheckHeartBeat("E: 1; M:1105; L"));
}

TEST(MbClassicRecord, IntegersAllowLeadingBlanksOnly)
{
    // Leading blanks must pass because a field keeps the blank after its colon. A trailing blank,
    // a lone sign, an empty text and a number too large for int are refused.
    EXPECT_EQ(TFrmMB_Classic_Class::toInt(QStringLiteral("  12")), 12);
    EXPECT_EQ(TFrmMB_Classic_Class::toInt(QStringLiteral("-3")), -3);
    EXPECT_FALSE(TFrmMB_Classic_Class::toInt(QStringLiteral("12 ")));
    EXPECT_FALSE(TFrmMB_Classic_Class::toInt(QStringLiteral("")));
    EXPECT_FALSE(TFrmMB_Classic_Class::toInt(QStringLiteral("-")));
    EXPECT_FALSE(TFrmMB_Classic_Class::toInt(QStringLiteral("99999999999")));
}

class MbClassicModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Point 7 exists in areas 2 and 4, and area 2 is added twice. This makes lookups by number
        // alone ambiguous and gives the area list a duplicate to drop.
        model.AddTeilnehmer(7, 2, QString(), QStringLiteral("EMG"), QStringLiteral("Tür Lager"));
        model.AddBereich(2);
        model.AddTeilnehmer(7, 4, QString(), QStringLiteral("ZMG"), QStringLiteral("Fenster Büro"));
        model.AddBereich(4);
        model.AddTeilnehmer(3, 2, QString(), QStringLiteral("BWM"), QStringLiteral("Flur"));
        model.AddBereich(2);
    }
    TFrmMB_Classic_Class model;
};

TEST_F(MbClassicModelTest, LookupsTakeTheFirstMatchInListOrder)
{
    EXPECT_EQ(model.GetBereich(QStringLiteral("7")), QStringLiteral("2"));
    EXPECT_EQ(model.GetBereich(QStringLiteral("8")), QString());
    EXPECT_EQ(model.GetBereich(QStringLiteral(" 7")), QString()) << "compared as written in decimal";
    EXPECT_EQ(model.ReadMeldepunktName(7, 4), QStringLiteral("Fenster Büro"));
    EXPECT_EQ(model.ReadTyp(7, 2), QStringLiteral("EMG"));
    EXPECT_EQ(model.ReadTyp(9, 2), QString());
    EXPECT_EQ(model.GetPointName(QStringLiteral("3"), QStringLiteral("2")), QStringLiteral("Flur"));
    EXPECT_EQ(model.GetPointName(QStringLiteral("x"), QStringLiteral("2")), QString());
    EXPECT_EQ(model.GetPointName(QStringLiteral("3"), QString()), QString());

    // -1 means both "not seen yet" and "no such point", as the last check shows: writing the state
    // of an unknown point adds no entry.
    EXPECT_EQ(model.ReadStatus(7, 4), -1) << "a new point is not seen yet";
    model.WriteStatus(7, 4, 1);
    EXPECT_EQ(model.ReadStatus(7, 4), 1);
    EXPECT_EQ(model.ReadStatus(7, 2), -1) << "the other area's entry";
    model.WriteStatus(9, 9, 1);  // no such point
    EXPECT_EQ(model.ReadStatus(9, 9), -1);
}

TEST_F(MbClassicModelTest, AreasAreListedOnceInOrderOfFirstAppearance)
{
    ASSERT_EQ(model.GetBereiche_Count(), 2);
    EXPECT_EQ(model.ReadBereichName(0), QStringLiteral("2 - Bereich"));
    EXPECT_EQ(model.ReadBereichName(1), QStringLiteral("4 - Bereich"));
    // The number is found only by the complete name as ReadBereichName returns it; "4" alone gives
    // -1.
    EXPECT_EQ(model.ReadBereichNummer(QStringLiteral("4 - Bereich")), 4);
    EXPECT_EQ(model.ReadBereichNummer(QStringLiteral("4")), -1);
    model.AddTeilnehmer(7, 2, QString(), QString(), QStringLiteral("doppelt"));
    EXPECT_EQ(model.recAnlageMeldePunkte.size(), 4) << "a point listed again is appended again";
    model.ClearAllFilter();
    EXPECT_EQ(model.GetBereiche_Count(), 0);
    EXPECT_TRUE(model.recAnlageMeldePunkte.isEmpty());
}

TEST(MbClassicFramer, RecordsEndAtCrAndEmptyOnesCount)
{
    // The loop below adds the CRs itself, so each record is taken without its own. The second of
    // the two CRs in a row ends a record of length zero, which is reported as an empty entry and
    // not skipped.
    MbClassicFramer framer;
    const QByteArray a = mbclassicfeed::record(5, 1).chopped(1);
    const QByteArray b = mbclassicfeed::record(5, 0).chopped(1);
    QList<QByteArray> records;
    // Byte by byte: a record, CR, CR, a second record, CR.
    for (const char c : a + "\r\r" + b + "\r")
        records += framer.feed(QByteArray(1, c));
    EXPECT_EQ(records, (QList<QByteArray>{a, QByteArray(), b}));
    EXPECT_EQ(framer.feed("\nhalb"), QList<QByteArray>());
    EXPECT_EQ(framer.pending(), 5) << "an LF is part of the next record";
    // Without clear() the five waiting bytes would be joined to the next input, and the record
    // would read "\nhalbx" instead of "x".
    framer.clear();
    EXPECT_EQ(framer.feed("x\r"), QList<QByteArray>{"x"});
}

TEST(MbClassicFramer, AnEndlessLineIsDroppedUpToItsCrAndTheMemoryStaysBounded)
{
    MbClassicFramer framer;
    // Three times the limit without a CR: the framer has to discard the data while still
    // remembering that it is inside an overlong line.
    const QByteArray lang(3 * MbClassicFramer::kMaxRecord, 'A');
    EXPECT_TRUE(framer.feed(lang).isEmpty());
    EXPECT_LE(framer.pending(), MbClassicFramer::kMaxRecord);
    // "rest" still belongs to the overlong line and is dropped with it; "gut" is the first record
    // after the CR.
    EXPECT_EQ(framer.feed("rest\rgut\r"), QList<QByteArray>{"gut"});
    // The line counts once however far it exceeds the limit, and reading the counter resets it, so
    // the second call returns 0.
    EXPECT_EQ(framer.takeOverlong(), 1);
    EXPECT_EQ(framer.takeOverlong(), 0);
    // The limit is inclusive and the CR does not count towards it.
    const QByteArray genau(MbClassicFramer::kMaxRecord, 'B');
    EXPECT_EQ(framer.feed(genau + '\r'), QList<QByteArray>{genau}) << "a record of the full length is kept";
}

}  // namespace
