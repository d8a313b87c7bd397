/*
 * Checks the cutter that splits a byte stream into top-level JSON values before anything parses
 * them. Bytes go in through feed in portions of any size, and each call returns the pieces that
 * ended in it, while an unfinished value waits in the cutter for the next call. A piece is
 * complete, cut off by the start of another value, or overlong. One table of streams serves both
 * the check of the results and the check that the way a stream is divided makes no difference.
 */
#include "netpanels/jsonstream.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace {

using Piece = JsonStreamCutter::Piece;

// The size is given separately because it need not match the bytes: an overlong piece reports a
// size but carries no bytes.
Piece complete(const QByteArray& bytes) { return {Piece::Complete, bytes, bytes.size()}; }
Piece cut(const QByteArray& bytes) { return {Piece::Cut, bytes, bytes.size()}; }

// Uses a new cutter for each call, so nothing is carried over, and a value still open at the end
// is lost with it.
QList<Piece> cutWhole(const QByteArray& stream, qsizetype max = JsonStreamCutter::kDefaultMaxValueBytes)
{
    JsonStreamCutter cutter(max);
    return cutter.feed(stream);
}

struct StreamCase {
    const char* name;
    QByteArray stream;
    // The pieces one feed of the whole stream must return, in stream order.
    QList<Piece> pieces;
    QByteArray pending;  // the open value left at the end
};

const QByteArray kPing = R"({"type" : "ping", "cmdId" : 7, "version" : 1, "packageNumber" : 12})";
const QByteArray kState = R"({"type" : "fcpstate", "ready" : true})";
const QByteArray kEvent =
    R"({"type" : "event", "eventHead" : 1, "pseAddr" : [1, 4, 7], "customText" : ["K\xc3\xbc" "che {1}", "a]"], "value" : 1})";

QList<StreamCase> streamCases()
{
    // An opening brace is nested only where JSON allows a value, as after a colon, a comma or an
    // opening bracket. In `"a" : 1{` it follows a finished value, so the open value is reported as
    // cut and a new one starts at the brace. Brackets inside strings do not count, and an escaped
    // quote does not end a string. The cutter does not judge the content: `{"type" : ping ,,, }`
    // is complete, and refusing it is left to the parser.
    return {
        {"two values and the start of a third", kPing + kState + R"({"type" : "ev)", {complete(kPing), complete(kState)},
         R"({"type" : "ev)"},
        {"closing brace inside a string", R"({"msg" : "a}b"})", {complete(R"({"msg" : "a}b"})")}, {}},
        {"escaped quote does not end the string", R"({"msg" : "a\"}"}{"x" : 1})",
         {complete(R"({"msg" : "a\"}"})"), complete(R"({"x" : 1})")}, {}},
        {"string ending in an escaped backslash", R"({"msg" : "a\\"}{"x" : 1})",
         {complete(R"({"msg" : "a\\"})"), complete(R"({"x" : 1})")}, {}},
        {"arrays inside an object are one value", kEvent, {complete(kEvent)}, {}},
        {"top-level array: braces are not counted", R"([{"a" : 1}, {"b" : [2]}])",
         {complete(R"([{"a" : 1}, {"b" : [2]}])")}, {}},
        {"bytes between values are skipped", "\r\n  junk " + kPing + " \"x\" ] } " + kState,
         {complete(kPing), complete(kState)}, {}},
        {"a stray quote outside values opens no string", "\"" + kPing + "\"" + kState,
         {complete(kPing), complete(kState)}, {}},
        {"an unclosed value is cut by the next one", R"({"type" : "event", "a" : 1)" + kPing + kState,
         {cut(R"({"type" : "event", "a" : 1)"), complete(kPing), complete(kState)}, {}},
        {"a value after a closing bracket inside an unclosed one", R"({"a" : [1, 2])" + kState,
         {cut(R"({"a" : [1, 2])"), complete(kState)}, {}},
        {"nested values after colon, comma and bracket stay inside", R"({"a" : {"b" : [{"c" : 1}, {"d" : 2}]}})",
         {complete(R"({"a" : {"b" : [{"c" : 1}, {"d" : 2}]}})")}, {}},
        {"a bad value does not cost the good ones after it", R"({"type" : ping ,,, })" + kPing,
         {complete(R"({"type" : ping ,,, })"), complete(kPing)}, {}},
        {"nothing but noise", "abc } ] \\\" 123", {}, {}},
    };
}

TEST(JsonStreamCutterTest, CutsValuesAsTheyStand)
{
    for (const StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.name);
        JsonStreamCutter cutter;
        EXPECT_EQ(cutter.feed(c.stream), c.pieces);
        EXPECT_EQ(cutter.pending(), c.pending);
        // The cutter is inside a value exactly when bytes are pending, in these streams that stay
        // below the bound.
        EXPECT_EQ(cutter.inValue(), !c.pending.isEmpty());
    }
}

// A feed split at every byte position, and one byte at a time, gives the
// same values as the whole feed.
TEST(JsonStreamCutterTest, SplitAtEveryPositionGivesTheSameValues)
{
    QList<StreamCase> cases = streamCases();
    QByteArray all;
    // Streams that end in an open value are left out, because that value would run into the next
    // stream and change its pieces.
    for (const StreamCase& c : cases)
        if (c.pending.isEmpty())
            all += c.stream;
    cases.append({"every case in one stream", all, cutWhole(all), {}});
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is the result of a single feed, which the test above compares with the
        // expected pieces.
        const QList<Piece> whole = cutWhole(c.stream);
        // Both ends are included, so an empty first and an empty second portion are tried as well.
        for (qsizetype at = 0; at <= c.stream.size(); ++at) {
            JsonStreamCutter cutter;
            QList<Piece> pieces = cutter.feed(c.stream.left(at));
            pieces += cutter.feed(c.stream.mid(at));
            ASSERT_EQ(pieces, whole) << "split at " << at;
            ASSERT_EQ(cutter.pending(), c.pending) << "split at " << at;
        }
        // Here every boundary falls between two feeds, for example between a backslash and the
        // quote it escapes, so the cutter has to remember its whole state from call to call.
        JsonStreamCutter bytewise;
        QList<Piece> pieces;
        for (const char b : c.stream)
            pieces += bytewise.feed(QByteArray(1, b));
        EXPECT_EQ(pieces, whole);
    }
}

TEST(JsonStreamCutterTest, ValueOverTheBoundIsReportedOnceAndTheNextIsKept)
{
    // 94 bytes long: above the bound of 64 but below twice the bound, so the cutter can still
    // follow the value to its closing brace and take up the next one there.
    const QByteArray big = R"({"type" : "config", "config" : ")" + QByteArray(60, 'x') + R"("})";
    JsonStreamCutter cutter(64);
    QList<Piece> pieces;
    for (const char b : big + kState) {  // byte by byte: the buffer never grows past the bound
        pieces += cutter.feed(QByteArray(1, b));
        ASSERT_LE(cutter.pending().size(), 64);
    }
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].kind, Piece::Overlong);
    EXPECT_TRUE(pieces[0].bytes.isEmpty());
    // 65 is the size at which the bound was passed, not the full 94 bytes of the value.
    EXPECT_EQ(pieces[0].size, 65);
    EXPECT_EQ(pieces[1], complete(kState));

    // A value exactly at the bound is whole.
    EXPECT_EQ(cutWhole(kState, kState.size()), QList<Piece>{complete(kState)});
}

TEST(JsonStreamCutterTest, ValueThatNeverEndsIsDroppedAndTheCutterStartsAfresh)
{
    // An open string swallows every bracket: past twice the bound the cutter
    // gives up on it and finds the next value.
    JsonStreamCutter cutter(48);
    // 130 bytes in one feed, more than twice the bound of 48. The value is still reported only
    // once, and the remaining y are skipped like other bytes between values.
    QList<Piece> pieces = cutter.feed(R"({"msg" : ")" + QByteArray(120, 'y'));
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].kind, Piece::Overlong);
    EXPECT_FALSE(cutter.inValue());
    EXPECT_EQ(cutter.feed(kState), QList<Piece>{complete(kState)});

    JsonStreamCutter reconnected;
    // Leaves a string open. Without the clear() below, the first brace of kPing would be taken as
    // part of that string and would not start a value.
    reconnected.feed(R"({"open" : ")");
    reconnected.clear();  // a new connection starts a new stream
    EXPECT_EQ(reconnected.feed(kPing), QList<Piece>{complete(kPing)});
}

}  // namespace
