/*
 * Hands state telegrams as hex text straight to ErstelleZustandMatrix, past the link's receiving
 * side, and checks what reaches the memo, the intrusion log and the list of changes. A telegram
 * starts as a Zustand with its status bytes filled in, hexOf turns it into text, and TelenotWorld
 * collects what the evaluation writes. The flags in matrix.RecBusTypen decide which blocks are
 * read. A change is judged against the state stored in the matrix, so a second telegram to the
 * same world meets what the first one left.
 */
#include "telenotworld.h"

#include <gtest/gtest.h>

using telenotframes::Zustand;
using Change = TelenotWorld::Change;

namespace {

QString hexOf(const Zustand& z) { return telenot::TransferDataToHex(telenotframes::zustand(z)); }

Zustand mitStatus(QByteArray status)
{
    Zustand z;
    z.status = std::move(status);
    return z;
}

// A tab between block name and bytes marks a reader's line; messages and blank lines have none.
int leserZeilen(const QStringList& memo)
{
    return int(std::count_if(memo.begin(), memo.end(), [](const QString& l) { return l.contains(u'\t'); }));
}

class Evaluation : public ::testing::Test {
protected:
    void alleFlags(bool an)
    {
        // The flags are numbered from 1 to 20, so index 0 is left alone.
        for (int i = 1; i <= 20; ++i)
            world.matrix.RecBusTypen[i].bAktivJN = an;
    }
    void auswerten(const Zustand& z) { world.link.auswertung.ErstelleZustandMatrix(hexOf(z)); }
    TelenotWorld world;
};

}  // namespace

TEST_F(Evaluation, AFullTelegramReadsAllTwentyBlocksWithTheirLines)
{
    alleFlags(true);
    auswerten(mitStatus(telenotframes::statusBytes()));
    EXPECT_EQ(leserZeilen(world.memo), 20);
    ASSERT_GE(world.memo.size(), 3);
    EXPECT_EQ(world.memo[0], QStringLiteral("Master Eingänge        \t FF FF FF FF FF (5)"));
    // Blank lines separate the readers' lines, which is why the second block is found at index 2.
    EXPECT_EQ(world.memo[1], QString());
    EXPECT_TRUE(world.memo[2].startsWith(QStringLiteral("Master Meldebus 1       \t FF"))) << world.memo[2].toStdString();
    EXPECT_TRUE(world.memo.last().startsWith(QStringLiteral("Comlock  - 15      \t FF"))) << world.memo.last().toStdString();
    EXPECT_TRUE(world.memo.last().endsWith(QStringLiteral(" (32)")));
    // The intrusion log gets the first reader's line only.
    EXPECT_EQ(world.emaLog, QStringList{world.memo[0]});
}

TEST_F(Evaluation, ABlockTheSystemDoesNotHaveIsPassedOver)
{
    // No Comslave: blocks 7 to 12 and 15 are skipped, Comlock 8-15 is still read.
    auswerten(mitStatus(telenotframes::statusBytes({0x417})));
    // Twenty blocks less the seven skipped ones leave 13. alleFlags is not called here, so the
    // flags are those the world starts with.
    EXPECT_EQ(leserZeilen(world.memo), 13);
    // 0x417 = 1047 and 1047 / 8 = 130, so the point lies in status byte 130 counted from 0.
    // Reading it right shows that skipped blocks do not shift the ones after them.
    EXPECT_EQ(world.changes.last(), (Change{QStringLiteral("0417"), 1}));
    // With only flag 7 off, every other block is read.
    TelenotWorld zweite;
    for (int i = 1; i <= 20; ++i)
        zweite.matrix.RecBusTypen[i].bAktivJN = i != 7;
    zweite.link.auswertung.ErstelleZustandMatrix(hexOf(mitStatus(telenotframes::statusBytes({0x417}))));
    EXPECT_EQ(leserZeilen(zweite.memo), 19);
    EXPECT_EQ(zweite.changes.last(), (Change{QStringLiteral("0417"), 1}));
}

TEST_F(Evaluation, TelegramLevelMessages)
{
    alleFlags(true);
    struct Fall {
        const char* name;
        QString telegram;
        QStringList memo;  // the lines without the readers' lines
    };
    Zustand ohnePunkte = mitStatus({});
    // 21 bytes hold 21 * 8 = 168 points, 0000 to 00A7, so the text ends just before Master
    // Comlock.
    Zustand nachBlock3 = mitStatus(telenotframes::statusBytes({}, 21));
    Zustand nachBlock18 = mitStatus(telenotframes::statusBytes({}, 112));
    // 0081 is a known point and active here, so a frame with this status would show a change if it
    // were evaluated.
    Zustand erw0A = mitStatus(telenotframes::statusBytes({0x81}));
    erw0A.erweiterung = 0x0A;
    Zustand erw71 = erw0A;
    erw71.erweiterung = 0x71;
    Zustand basis0100 = mitStatus(telenotframes::statusBytes({0x81}));
    // This is the high byte of the base address: 0x01 appears in the message as 0100.
    basis0100.adresse = 0x01;
    Zustand ausgaenge = basis0100;
    ausgaenge.adresse = 0x05;
    ausgaenge.erweiterung = 0x02;
    // The outputs row has to stay last, because the checks after the loop look at what it leaves
    // behind.
    const std::initializer_list<Fall> faelle{
        {"empty", QString(), {QStringLiteral("Datenstatz ohne Inhalt")}},
        {"headerOnly", QStringLiteral("6804046873023224"), {QStringLiteral("Datenstatz nicht korrekt")}},
        {"noPoints", hexOf(ohnePunkte), {QStringLiteral("Datenstatz ohne Meldepunkte")}},
        {"endsAfterBlock3", hexOf(nachBlock3), {QStringLiteral("Master Comlock keine Daten")}},
        {"endsAfterBlock18", hexOf(nachBlock18), {QStringLiteral("Mobilteile  keine Daten")}},
        {"extension0A", hexOf(erw0A), {QStringLiteral("Satzerror 0A")}},
        {"extension71",
         hexOf(erw71),
         {QStringLiteral("Telegramm nicht ausgewertet: Adresse 0000, Erweiterung 71 (Belegtstatus der Eingänge)")}},
        {"base0100",
         hexOf(basis0100),
         {QStringLiteral("Telegramm nicht ausgewertet: Adresse 0100, Erweiterung 01 (Meldeeingänge)")}},
        {"outputs", hexOf(ausgaenge), {}},
    };
    // One world serves all rows: the recorded output is cleared each time, but the states in the
    // matrix carry over.
    for (const Fall& f : faelle) {
        world.memo.clear();
        world.emaLog.clear();
        world.changes.clear();
        world.link.auswertung.ErstelleZustandMatrix(f.telegram);
        QStringList meldungen;
        for (const QString& l : std::as_const(world.memo))
            if (!l.isEmpty() && !l.contains(u'\t'))
                meldungen << l;
        EXPECT_EQ(meldungen, f.memo) << f.name;
        // QByteArrayView compares the text, where == on two const char* would compare addresses.
        // The rows cut off after a block are not checked, since the blocks before the cut can
        // still report changes.
        if (QByteArrayView(f.name) == "extension0A" || QByteArrayView(f.name) == "outputs"
            || QByteArrayView(f.name).startsWith("base") || QByteArrayView(f.name).startsWith("extension"))
            EXPECT_TRUE(world.changes.isEmpty()) << f.name;
    }
    // Extension 02 writes nothing at all.
    EXPECT_TRUE(world.memo.isEmpty());
    EXPECT_TRUE(world.emaLog.isEmpty());
}

TEST_F(Evaluation, FrameHeaderBytesInsideTheBlockAreNotedNotRefused)
{
    Zustand z = mitStatus(telenotframes::statusBytes({0x81}));
    // The three bytes overwrite addresses 0000 to 0017. 0081 lies in status byte 129 / 8 = 16,
    // counted from 0, and so keeps its value.
    z.status[0] = 0x68;
    z.status[1] = 0x73;
    z.status[2] = 0x02;
    auswerten(z);
    EXPECT_TRUE(world.memo.filter(QStringLiteral("Satzerror ")).size() == 1);
    EXPECT_TRUE(world.changes.contains(Change{QStringLiteral("0081"), 1}));

    // Out of step with the bytes it is no header at all.
    TelenotWorld zweite;
    Zustand versetzt = mitStatus(telenotframes::statusBytes({0x81}));
    // As hex the four bytes read 0687302F, which contains 687302 from the second digit on. That is
    // half a byte off, so a plain text search would find a header here.
    versetzt.status[0] = 0x06;
    versetzt.status[1] = char(0x87);
    versetzt.status[2] = 0x30;
    versetzt.status[3] = 0x2F;
    zweite.link.auswertung.ErstelleZustandMatrix(hexOf(versetzt));
    EXPECT_TRUE(zweite.memo.filter(QStringLiteral("Satzerror")).isEmpty());
    EXPECT_TRUE(zweite.changes.contains(Change{QStringLiteral("0081"), 1}));
}

TEST_F(Evaluation, OnlyChangesOfKnownPointsAreHandedOn)
{
    // Point 5 of status byte 22 (Master Comlock) is 00AC; 0000 to 0007 are unknown.
    TelenotWorld w(QStringList{QStringLiteral("172"), QStringLiteral("129")});
    const Zustand z = mitStatus(telenotframes::statusBytes({0xAC, 0x00, 0x01, 0x07}));
    w.link.auswertung.ErstelleZustandMatrix(hexOf(z));
    // Both points start at -1, so even 0081 at rest is a change the first time. The changes come
    // in address order, not in the order the points were given.
    EXPECT_EQ(w.changes, (QList<Change>{{QStringLiteral("0081"), 0}, {QStringLiteral("00AC"), 1}}));
    w.link.auswertung.ErstelleZustandMatrix(hexOf(z));
    EXPECT_EQ(w.changes.size(), 2);
    // Only 00AC goes back to rest; 0081 was at 0 already and is not reported again.
    w.link.auswertung.ErstelleZustandMatrix(hexOf(mitStatus(telenotframes::statusBytes())));
    EXPECT_EQ(w.changes.last(), (Change{QStringLiteral("00AC"), 0}));
    EXPECT_EQ(w.matrix.GetMP_Status(QStringLiteral("00AC")), 0);
}

TEST(TelenotEvaluation, ADamagedBlockTextFailsItsReaderAndTheNextIsRead)
{
    // Handed in directly: the link only passes checked frames. 0028 is the
    // first point of Master Meldebus 1, 00B2 one of the operating units.
    TelenotWorld w(QStringList{QStringLiteral("40"), QStringLiteral("178")});
    QString t = hexOf(mitStatus(telenotframes::statusBytes({0x28, 0xB2})));
    // The header takes 24 digits (12 bytes) and the master inputs five bytes more. Digit 34
    // therefore begins status byte 5, which holds 0028 (40 / 8 = 5).
    t.replace(24 + 2 * 5, 2, QStringLiteral("ZZ"));
    w.link.auswertung.ErstelleZustandMatrix(t);
    // Memo and log differ in one capital letter, and contains() on a list compares whole strings
    // with their case.
    EXPECT_TRUE(w.memo.contains(QStringLiteral("Master MB 1 Daten Fehlerhaft")));
    EXPECT_TRUE(w.emaLog.contains(QStringLiteral("Master MB 1 Daten fehlerhaft")));
    // 0028 is active in the telegram but missing here, since its reader gave up; 00B2 lies in a
    // later block.
    EXPECT_EQ(w.changes, (QList<Change>{{QStringLiteral("00B2"), 1}}));
}
