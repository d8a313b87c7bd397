/*
 * Checks how points handed over from the cloud are classified, stored and exported, how presence
 * flags switch in groups, and what two table viewers list. NeuerMeldepunktVonCloud adds a point to
 * RecAnlagenMatrix and to the grid virtClassicMatrix, and adds its area if that is new. States are
 * then kept by hex address: PruefeMeldePunkt tells whether a state differs from the stored one,
 * and SchreibeMP_Status stores it.
 */
#include "telenot/matrix.h"
#include "telenot/rowtable.h"
#include "telenot/tabviewers.h"
#include "telenot/telenotlib.h"

#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

class Matrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        // State in the telenot namespace, such as RecBusTypenAktiv, outlives a fixture, while
        // matrix is a new object for each test.
        telenot::ClearAll();
        matrix.init();
    }
    TFrmTelenot_Complex_Matrix matrix;
};

}  // namespace

TEST_F(Matrix, CloudPointsTakeTheirPlaceInTheStatusBytes)
{
    // The decimal address is the high byte times 1000 plus the low byte, so 1005 is 0105 and not
    // 03ED. 0x0105 = 261 and 261 / 8 = 32, which puts the point in status byte 33, counted from 1.
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("1005"), QStringLiteral("3"), QStringLiteral("PIR"),
                                   QStringLiteral("Flur"));
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("MK"),
                                   QStringLiteral("Tür"));
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("5000"), QStringLiteral("4"), QStringLiteral("MK"),
                                   QStringLiteral("unbekannt"));
    // 5000 finds no place in the status bytes, but the point is kept with -1 as address and byte,
    // and its area is added too.
    ASSERT_EQ(matrix.RecAnlagenMatrix.size(), 3);
    // Refers into the list, so it must not be used after the init() below, which empties that
    // list.
    const TRecAnlagenMatrix& flur = matrix.RecAnlagenMatrix[0];
    EXPECT_EQ(flur.stHexAdr, QStringLiteral("0105"));
    EXPECT_EQ(flur.itStatusbyte, 33);
    EXPECT_EQ(flur.itBusTyp, 6);
    EXPECT_EQ(flur.stBusTyp, QStringLiteral("Comlock 1 bis 7"));
    EXPECT_EQ(flur.stDecAdr, QStringLiteral("1005"));
    EXPECT_EQ(flur.itStatus, -1);
    EXPECT_EQ(matrix.RecAnlagenMatrix[1].itStatusbyte, 0);
    EXPECT_EQ(matrix.RecAnlagenMatrix[1].itBusTyp, -1);
    EXPECT_EQ(matrix.RecAnlagenMatrix[2].stHexAdr, QStringLiteral("-1"));
    EXPECT_EQ(matrix.RecAnlagenMatrix[2].itStatusbyte, -1);
    // The register holds the last classified point's bus type only.
    EXPECT_FALSE(telenot::RecBusTypenAktiv[5].bAktive);

    ASSERT_EQ(matrix.GetBereiche_Count(), 2);
    EXPECT_EQ(matrix.ReadBereichName(0), QStringLiteral("3 Bereich"));
    EXPECT_EQ(matrix.ReadBereichName(1), QStringLiteral("4 Bereich"));
    EXPECT_EQ(matrix.GetHexAdrFromMelderNr(1005), QStringLiteral("0105"));
    EXPECT_EQ(matrix.GetBezeichnungFromMelderNr(0), QStringLiteral("Tür"));
    // An unknown number gives an empty string, not the -1 of a point without a place.
    EXPECT_EQ(matrix.GetHexAdrFromMelderNr(77), QString());

    ASSERT_EQ(matrix.virtClassicMatrix->rowCount(), 3);
    EXPECT_EQ(matrix.virtClassicMatrix->value(0, QStringLiteral("stHexAdr")).toString(), QStringLiteral("0105"));
    EXPECT_EQ(matrix.virtClassicMatrix->value(0, QStringLiteral("itOnline")).toInt(), 1);
    matrix.init();
    EXPECT_TRUE(matrix.RecAnlagenMatrix.isEmpty());
    EXPECT_EQ(matrix.virtClassicMatrix->rowCount(), 0);
    // init() empties the points and the grid but keeps the areas.
    EXPECT_EQ(matrix.GetBereiche_Count(), 2);
}

TEST_F(Matrix, PresenceGroupsSwitchOnTheirFlags)
{
    struct Fall {
        int index;
        std::vector<int> flags;
    };
    // One index switches on its whole group: 9 gives flags 7 to 10. Flag 20 brings 19 with it,
    // while 19 goes on alone. An index without a group, such as 0, or one out of range sets
    // nothing.
    for (const Fall& f : {Fall{9, {7, 8, 9, 10}}, Fall{20, {19, 20}}, Fall{19, {19}}, Fall{3, {1, 2, 3, 4}},
                          Fall{5, {5}}, Fall{6, {6}}, Fall{13, {11, 12, 13, 14}}, Fall{16, {15, 16, 17, 18}},
                          Fall{0, {}}, Fall{-1, {}}, Fall{99, {}}, Fall{21, {}}}) {
        // Without this reset the flags of earlier rows would stay on; 7 to 10 from the first row
        // would fail the second.
        matrix.InitRecBusTypen();
        matrix.SetWertInArray(f.index);
        for (int b = 1; b <= 20; ++b)
            EXPECT_EQ(matrix.GetBusTypStatus(b), std::find(f.flags.begin(), f.flags.end(), b) != f.flags.end())
                << "index " << f.index << " flag " << b;
    }
    EXPECT_FALSE(matrix.GetBusTypStatus(0));
    EXPECT_FALSE(matrix.GetBusTypStatus(21));
    EXPECT_EQ(matrix.RecBusTypen[9].stBusTypBez, QStringLiteral("Comslave  1 Meldebus 2"));
}

TEST_F(Matrix, TheFirstEntryOfAnAddressCarriesItsState)
{
    // The same address twice gives two entries but one area.
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("129"), QStringLiteral("1"), QString(), QStringLiteral("a"));
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("129"), QStringLiteral("1"), QString(), QStringLiteral("b"));
    EXPECT_EQ(matrix.GetBereiche_Count(), 1);
    // The stored state is still -1, so both 0 and 1 count as new. Asking stores nothing, or the
    // two answers would depend on each other.
    EXPECT_TRUE(matrix.PruefeMeldePunkt(QStringLiteral("0081"), 0));
    EXPECT_TRUE(matrix.PruefeMeldePunkt(QStringLiteral("0081"), 1));
    matrix.SchreibeMP_Status(QStringLiteral("0081"), 1);
    EXPECT_EQ(matrix.RecAnlagenMatrix[0].itStatus, 1);
    EXPECT_EQ(matrix.RecAnlagenMatrix[1].itStatus, -1);
    EXPECT_FALSE(matrix.PruefeMeldePunkt(QStringLiteral("0081"), 1));
    EXPECT_EQ(matrix.GetMP_Status(QStringLiteral("0081")), 1);
    // For an unknown address no state counts as new, and writing one below adds no entry.
    EXPECT_FALSE(matrix.PruefeMeldePunkt(QStringLiteral("0082"), 1));
    EXPECT_EQ(matrix.GetMP_Status(QStringLiteral("0082")), -1);
    matrix.SchreibeMP_Status(QStringLiteral("0082"), 1);
    EXPECT_EQ(matrix.GetMP_Status(QStringLiteral("0082")), -1);
}

TEST_F(Matrix, F2ExportsTheGridBesideTheProgram)
{
    TempBase base;
    matrix.NeuerMeldepunktVonCloud(QStringLiteral("1005"), QStringLiteral("3"), QStringLiteral("PIR"),
                                   QStringLiteral("Flur"));
    ScriptedDialogs dialogs;
    // The answer has to be scripted before the key event, because sendEvent returns only after the
    // key has been handled, dialog included.
    dialogs.expect(platform::DialogKind::Informationen, QStringLiteral("Datei wurde unter "));
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(&matrix, &f2);
    ASSERT_TRUE(dialogs.allAnswered());
    const QString text = dialogs.shown().value(0).text;
    // "Datei wurde unter " has 18 characters; the path follows, and the last 12 characters of the
    // message are cut off behind it.
    const QString path = text.mid(18).chopped(12);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("CLassic_"))) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // The file is opened without text mode, so the \r\n line ends are compared as written. A point
    // just added is exported as Nein although its itOnline in the grid is 1, and its type PIR does
    // not appear.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Statusbyte;Hexadr;Dezadr;online;Gruppe;MelderNr;Text\r\n33;0105;1005;Nein;3;1005;Flur\r\n"));
}

TEST(TelenotViewers, ListTheTablesFromTheirFirstEntry)
{
    telenot::ClearAll();
    TFrmTelenotTab tab;
    TFrmHexDexTab hexDex;
    tab.init();
    hexDex.init();
    EXPECT_EQ(tab.windowTitle(), QStringLiteral("Telenottabelle"));
    EXPECT_EQ(hexDex.windowTitle(), QStringLiteral("FrmHexDexTab"));
    // Row 0 is status byte 1, so row 130 is byte 131. Its eighth point is number 131 * 8 - 1 =
    // 1047, which is 0417.
    ASSERT_EQ(tab.VirtualTable1->rowCount(), 131);
    EXPECT_EQ(tab.VirtualTable1->fields().size(), 10);
    EXPECT_EQ(tab.VirtualTable1->value(0, QStringLiteral("itStatusbyte")).toInt(), 1);
    EXPECT_EQ(tab.VirtualTable1->value(130, QStringLiteral("stByte8")).toString(), QStringLiteral("0417"));
    // The list runs from 0001 to 04FF = 1279 without 0000. The last row is high byte 4 and low
    // byte 255, so 4255.
    ASSERT_EQ(hexDex.VirtualTable1->rowCount(), 1279);
    EXPECT_EQ(hexDex.VirtualTable1->value(0, QStringLiteral("stHexzahl")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(hexDex.VirtualTable1->value(1278, QStringLiteral("stDezzahl")).toString(), QStringLiteral("4255"));
    // A second init() fills the table anew instead of adding another 131 rows.
    tab.init();
    EXPECT_EQ(tab.VirtualTable1->rowCount(), 131);
}
