/*
 * Feeds raw bytes to the link as a port would deliver them and checks which frames are
 * acknowledged, logged and evaluated. The link gathers the bytes, checks start bytes, lengths,
 * checksum and end byte, has a good frame evaluated and acknowledges it afterwards. Good frames
 * that bring no changes, such as the idle frame, are acknowledged too, while a damaged one gets no
 * answer and changes no point. One parameterised test runs the table of streams; the single tests
 * cover logging, the buffer limit and a frame that arrives during an evaluation.
 */
#include "telenotworld.h"

#include "peers/panelsim.h"

#include <gtest/gtest.h>

using telenotframes::Zustand;
using Change = TelenotWorld::Change;

namespace {

// The points are listed in address order, which is also the order in which a telegram's changes
// arrive.
const QString k0080 = QStringLiteral("0080");
const QString k0081 = QStringLiteral("0081");
const QString k00B2 = QStringLiteral("00B2");
const QString k0101 = QStringLiteral("0101");
const QString k0417 = QStringLiteral("0417");

// Every known point at rest in a full state telegram, as real panels count N (0x87).
QList<Change> allesRuhe() { return {{k0080, 0}, {k0081, 0}, {k00B2, 0}, {k0101, 0}, {k0417, 0}}; }

// n is passed on to the frame, so a case can declare another count, such as 0x88, over the same
// status bytes.
QByteArray voll(std::initializer_list<int> aktiv, int n = -1)
{
    Zustand z;
    z.status = telenotframes::statusBytes(aktiv);
    z.n = n;
    return telenotframes::zustand(z);
}

// 0x16 is also the end byte, so a receiver that stopped at the first one would cut this frame
// short. Status byte 5 covers 0028 to 002F, where no known point lies either, so only 0081 reads
// as active.
QByteArray mitSechzehn()
{
    Zustand z;
    z.status = telenotframes::statusBytes({0x81});
    z.status[0] = 0x16;  // master inputs: no known point
    z.status[5] = 0x16;
    QByteArray f = telenotframes::zustand(z);
    return f;
}

// Changes a copy and does not renew the checksum, so a changed data byte makes the checksum wrong
// as well.
QByteArray beschaedigt(QByteArray frame, int at, char value)
{
    frame[at] = value;
    return frame;
}

struct StreamCase {
    const char* name;
    // One entry is one receive event; it may hold part of a frame or several frames.
    QList<QByteArray> blocks;
    int acks;
    QList<Change> changes;
    int quittungenVorher = 0;  // acknowledgements sent before the first change
};

// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Stream : public ::testing::TestWithParam<StreamCase> { };

// Runs while gtest registers the parameterised tests, before any test body, so the fixture files
// must be readable by then.
QList<StreamCase> streamCases()
{
    const QByteArray echt = PanelSimulator::fixture(QStringLiteral("telenot/zustand_echt.bin"));
    const QByteArray ruhe = voll({});
    // 0417 is missing because the captured frame brings no state for it; it stays at -1 until a
    // full telegram follows.
    const QList<Change> echtChanges{{k0080, 0}, {k0081, 1}, {k00B2, 1}, {k0101, 1}};
    QList<QByteArray> einzeln;
    for (const char c : echt)
        einzeln << QByteArray(1, c);
    Zustand ausgaenge;
    ausgaenge.adresse = 0x05;
    ausgaenge.erweiterung = 0x02;
    ausgaenge.status = telenotframes::statusBytes({0x81, 0x417});
    QList<Change> vollAktiv = allesRuhe();
    vollAktiv[4].second = 1;
    // In twoFramesInOneBlock the second frame leaves out 0080, which was 0 already, and reports
    // 0417 for the first time. flippedStatusBit changes frame byte 28, which is status byte 28 -
    // 12 = 16 with 0080 to 0087: 0081 would seem at rest, but the checksum no longer fits.
    // longerThanDeclared has 00 where the declared length expects the end byte, and the 16 behind
    // it comes too late. In shortFrameThenTheRepeat a whole frame must be found behind 40 bytes of
    // an unfinished one.
    return {
        {"idle", {telenotframes::leerlauf()}, 1, {}},
        {"realFrame", {echt}, 1, echtChanges},
        {"idleStateIdle", {PanelSimulator::fixture(QStringLiteral("telenot/leerlauf_und_zustand.bin"))}, 3, echtChanges, 1},
        {"occupancy71", {PanelSimulator::fixture(QStringLiteral("telenot/belegt_71.bin"))}, 1, {}},
        {"sixteenInside", {mitSechzehn()}, 1, {{k0080, 0}, {k0081, 1}, {k00B2, 0}, {k0101, 0}, {k0417, 0}}},
        {"twoFramesInOneBlock", {echt + ruhe}, 2, echtChanges + QList<Change>{{k0081, 0}, {k00B2, 0}, {k0101, 0},
                                                                             {k0417, 0}}},
        {"oneBytePerReceiveEvent", einzeln, 1, echtChanges},
        {"fullBlockN87LastByteActive", {voll({0x417})}, 1, vollAktiv},
        {"fullBlockN88AsTheOldCount", {voll({0x417}, 0x88)}, 1, vollAktiv},
        {"outputsBase0500Extension02", {telenotframes::zustand(ausgaenge)}, 1, {}},
        {"repeatedFrameEvaluatedAgain", {echt, echt}, 2, echtChanges},
        {"garbageBeforeTheStartByte", {QByteArray::fromHex("00ff1016e5") + echt}, 1, echtChanges},
        {"badSecondStartByte", {beschaedigt(echt, 3, 0x69)}, 0, {}},
        {"badRepeatedLength", {beschaedigt(echt, 2, 0x3d)}, 0, {}},
        {"badChecksum", {beschaedigt(echt, echt.size() - 2, char(0xbb))}, 0, {}},
        {"badEndByte", {beschaedigt(echt, echt.size() - 1, 0x17)}, 0, {}},
        {"flippedStatusBit", {beschaedigt(echt, 28, char(0xff))}, 0, {}},
        {"shortFrameThenTheRepeat", {echt.left(40), echt}, 1, echtChanges},
        {"longerThanDeclared", {echt.left(echt.size() - 1) + QByteArray(1, 0x00) + QByteArray(1, 0x16)}, 0, {}},
    };
}

}  // namespace

TEST_P(Stream, AcknowledgesCheckedFramesAndHandsOnTheirChanges)
{
    const StreamCase& c = GetParam();
    TelenotWorld world;
    for (const QByteArray& block : c.blocks)
        world.feed(block);
    EXPECT_EQ(world.quittungen(), c.acks);
    EXPECT_TRUE(world.nurQuittungen()) << world.gesendet.toHex().toStdString();
    EXPECT_EQ(world.changes, c.changes);
    // A frame's changes are handed on before it is acknowledged.
    if (!c.changes.isEmpty())
        EXPECT_EQ(world.quittungenBeiAenderung.first(), c.quittungenVorher);
    // The packet is hex text with two characters per byte. The longest frame has 4 + 255 + 2 = 261
    // bytes: the start, as much data as a one-byte length can declare, then checksum and end byte.
    EXPECT_LE(world.link.DataPacket().size(), 2 * 261);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Telenot, Stream, ::testing::ValuesIn(streamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelenotLink, TheCapturedFrameIsTheFixture)
{
    // Some tests read the file and others take the bytes from telenotframes; this keeps both the
    // same.
    EXPECT_EQ(PanelSimulator::fixture(QStringLiteral("telenot/zustand_echt.bin")), telenotframes::echterZustand());
}

TEST(TelenotLink, DamagedFramesAreLoggedAndChangeNoPoint)
{
    TelenotWorld world;
    const QByteArray echt = telenotframes::echterZustand();
    struct Fall {
        QByteArray bytes;
        const char* grund;
    };
    // All four go into one world in turn. The last leaves 20 bytes of an unfinished frame behind,
    // which the good frame after the loop has to get past.
    for (const Fall& f : {Fall{beschaedigt(echt, echt.size() - 2, char(0xbb)), "Prüfsumme falsch"},
                          Fall{beschaedigt(echt, 2, 0x3d), "Rahmenkopf fehlerhaft"},
                          Fall{beschaedigt(echt, echt.size() - 1, 0x00), "Endezeichen fehlt"},
                          Fall{QByteArray::fromHex("0000") + echt.left(20), "kein Startzeichen"}}) {
        const qsizetype vorher = world.linkLog.size();
        world.feed(f.bytes);
        // Asserted because last() is only this frame's line if exactly one was added.
        ASSERT_EQ(world.linkLog.size(), vorher + 1) << f.grund;
        EXPECT_TRUE(world.linkLog.last().contains(QString::fromUtf8(f.grund))) << world.linkLog.last().toStdString();
    }
    EXPECT_EQ(world.quittungen(), 0);
    EXPECT_TRUE(world.changes.isEmpty());
    // -1 means that no state has been stored yet, so a refused frame has not even set a point to
    // rest.
    for (const TRecAnlagenMatrix& e : world.matrix.RecAnlagenMatrix)
        EXPECT_EQ(e.itStatus, -1) << e.stHexAdr.toStdString();
    // The frame begun last is given up once the next one is complete, and that one is heard.
    world.feed(echt);
    EXPECT_EQ(world.quittungen(), 1);
    EXPECT_EQ(world.changes.size(), 4);
}

TEST(TelenotLink, AnIdleStreamNeverGrowsTheBuffer)
{
    TelenotWorld world;
    // 68 68 68 68 passes as a frame start declaring 0x68 = 104 data bytes, so this run keeps
    // looking like a new frame.
    world.feed(QByteArray(10000, char(0x68)));
    EXPECT_LE(world.link.DataPacket().size(), 2 * 261);
    world.feed(QByteArray(1000, char(0x55)));
    EXPECT_TRUE(world.link.DataPacket().isEmpty());
    world.feed(telenotframes::leerlauf());
    EXPECT_EQ(world.quittungen(), 1);
}

TEST(TelenotLink, AFrameHandedInDuringAnEvaluationWaitsForIt)
{
    TelenotWorld world;
    const QByteArray ruhe = voll({});
    bool einmal = true;
    // Replaces the world's own handler, so it has to record the change and the number of
    // acknowledgements itself.
    world.link.auswertung.SchreibeDatenInTabelle = [&](const QString& hex, int state) {
        world.changes << Change{hex, state};
        world.quittungenBeiAenderung << world.quittungen();
        // exchange lets only the first change feed the second frame; otherwise each change would
        // feed another one.
        if (std::exchange(einmal, false))
            world.feed(ruhe);  // as if the port delivered inside the evaluation
    };
    world.feed(telenotframes::echterZustand());
    EXPECT_EQ(world.quittungen(), 2);
    // Four changes come from the captured frame and four from the one at rest, where 0080 is 0
    // already. Had the second been evaluated at once, its changes would stand among those of the
    // first.
    ASSERT_EQ(world.changes.size(), 8);
    // The second frame's changes come after the first frame's acknowledgement.
    EXPECT_EQ(world.quittungenBeiAenderung.first(), 0);
    EXPECT_EQ(world.quittungenBeiAenderung[3], 0);
    EXPECT_EQ(world.quittungenBeiAenderung[4], 1);
    EXPECT_EQ(world.changes[4], (Change{k0081, 0}));
}

TEST(TelenotLink, EncodesHexPairsWithOrWithoutBlanks)
{
    TelenotWorld world;
    // Length 2, data 00 02, checksum 00 + 02 = 02 and end byte 16: the same eight bytes as an
    // acknowledgement.
    world.link.PrepairDataToSend(QStringLiteral("68 02 02 68 00 02 02 16"));
    world.link.SendePollen();
    EXPECT_EQ(world.gesendet, telenotframes::quittung().repeated(2));
}
