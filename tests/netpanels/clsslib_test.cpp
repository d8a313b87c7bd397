/*
 * Checks the code-to-text and text-matching helpers with tables of inputs, then the in-memory
 * model of one system held by TClssAnlage. Points enter through NewPointEntry, which keeps the raw
 * point and derives a matrix entry from it; the look-up tests then find these entries by group and
 * detector number given as text. Entries pile up in one object until clear() empties it, so the
 * order of insertion decides which duplicate is found and each test works on its own model.
 */
#include "netpanels/clsslib.h"

#include <gtest/gtest.h>

using namespace ClssLib;

namespace {

TEST(ClssEventCodes, AcceptanceAndTexts)
{
    // Having a text and being accepted are separate: 113 has a text of its own but is refused. The
    // neighbours 161 and 162 differ, so acceptance goes by single codes and not by a range, and
    // codes without a text give "unbekannt".
    const struct {
        int code;
        bool accepted;
        const char* text;
    } cases[] = {
        {0, true, "System"},       {16, true, "Feuer"},     {22, true, "Test Alarm"}, {162, true, "Tech Alarm"},
        {113, false, "Ausgelöst"}, {1, false, "unbekannt"}, {-1, false, "unbekannt"}, {161, false, "unbekannt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CheckEreignisOk(c.code), c.accepted);
        EXPECT_EQ(GetEreignisText(c.code), QString::fromUtf8(c.text));
    }
}

TEST(ClssEventCodes, ArraySearchStopsAtTheHighestIndex)
{
    // The second argument is the highest index searched, not a count: 9 stands at index 3, so it
    // is found with 3 and missed with 2. The value 5 stands at indexes 0 and 2, and the result 0
    // shows that the first match wins.
    const int werte[] = {5, 7, 5, 9};
    EXPECT_EQ(SucheWertInArray(werte, 3, 5), 0);
    EXPECT_EQ(SucheWertInArray(werte, 3, 9), 3);
    EXPECT_EQ(SucheWertInArray(werte, 2, 9), -1);
    EXPECT_EQ(SucheWertInArray(werte, 10, 9), 3);  // never beyond the array
    // A highest index of -1 leaves no element to compare, so even the 5 at index 0 is not found.
    EXPECT_EQ(SucheWertInArray(werte, -1, 5), -1);
}

TEST(ClssDeviceTexts, SelfTestAndControlOutput)
{
    // Case does not matter and the words may be joined, hyphenated or parted by one blank. Two
    // blanks do not match, nor does the German word. The match may stand anywhere in the text.
    const struct {
        const char* text;
        bool selfTest;
        bool controlOutput;
    } cases[] = {
        {"Optical Self-Test", true, false}, {"SELFTEST Sensor", true, false},
        {"self test", true, false},         {"Self  Test", false, false},
        {"Selbsttest", false, false},       {"  control output 3 ", false, true},
        {"Control  Output", false, false},  {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ContainsSelfTest(QString::fromUtf8(c.text)), c.selfTest);
        EXPECT_EQ(ContainsControlOutput(QString::fromUtf8(c.text)), c.controlOutput);
        // CheckString hands these texts back unchanged, outer blanks and the empty text included.
        EXPECT_EQ(CheckString(QString::fromUtf8(c.text)), QString::fromUtf8(c.text));
    }
}

// Builds a point whose panel type, address, node and serial number are fixed, so the tests can
// compare these with constants. Type code 1 makes NewPointEntry treat the point as a control
// group; the tests use 2 for a detector.
TRecPoint punkt(int gruppe, int melder, int typCode, const char* label, const char* zoneLabel,
                const char* deviceType = "Smoke")
{
    TRecPoint p;
    p.itZoneAddress = gruppe;
    p.itPointZoneAddress = melder;
    p.itDeviceTypeCode = typCode;
    p.stDeviceLabel = QString::fromUtf8(label);
    p.stZoneLabel = QString::fromUtf8(zoneLabel);
    p.stdeviceType = QString::fromUtf8(deviceType);
    p.stPanelType = QStringLiteral("NFS2-3030");
    p.sttxtAddress = QStringLiteral("N1L1D5");
    p.itNodeNumber = 1;
    p.stSerialNumber = QStringLiteral("SN-5");
    return p;
}

TEST(ClssMatrix, EntryTextsFollowTheControlGroupFlag)
{
    // The two kinds prefer opposite labels. A detector shows its device label and falls back to
    // the zone label, so "" with "EG" gives "EG"; a control group shows the zone label and falls
    // back to the device label. Only a control group gets a group text, and that one has no
    // fallback.
    const struct {
        const char* name;
        TRecPoint point;
        bool steuerGruppe;
        const char* melderText;
        const char* gruppenText;
        int selbstText;
    } cases[] = {
        {"detector", punkt(5, 3, 2, "Flur", "EG"), false, "Flur", "", 0},
        {"detector without label", punkt(5, 3, 2, "", "EG"), false, "EG", "", 0},
        {"control group", punkt(5, 3, 1, "SG Label", "Steuergruppe"), true, "Steuergruppe", "Steuergruppe", 0},
        {"control group without group text", punkt(5, 3, 1, "SG Label", ""), true, "SG Label", "", 0},
        {"self-test device", punkt(5, 3, 2, "Flur", "EG", "Photo Self-Test"), false, "Flur", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps the size check below at one entry.
        TClssAnlage anlage;
        const TRecAnlagenMatrix& e = anlage.NewPointEntry(c.point);
        EXPECT_EQ(e.bSteuerGruppe, c.steuerGruppe);
        EXPECT_EQ(e.stMelderText, QString::fromUtf8(c.melderText));
        EXPECT_EQ(e.stGruppenText, QString::fromUtf8(c.gruppenText));
        // The mark follows from the device type text: "Photo Self-Test" gives 1 although the label
        // is just "Flur".
        EXPECT_EQ(e.itSelbstTextJN, c.selbstText);
        EXPECT_EQ(e.itGruppeNr, 5);
        EXPECT_EQ(e.itMelderNr, 3);
        EXPECT_EQ(e.stAnlagenTyp, QStringLiteral("NFS2-3030"));
        EXPECT_EQ(e.stDeviceAdresse, QStringLiteral("N1L1D5"));
        EXPECT_EQ(e.itNodesNumber, 1);
        EXPECT_EQ(e.stDeviceBez, c.point.stdeviceType);
        EXPECT_EQ(e.itDeviceTyp, c.point.itDeviceTypeCode);
        EXPECT_EQ(e.stSerienNr, QStringLiteral("SN-5"));
        ASSERT_EQ(anlage.recDevicePoints.size(), 1);
        EXPECT_EQ(static_cast<const TRecPoint&>(anlage.recDevicePoints[0]), c.point);
        // The raw point keeps 0 even in the self-test case; the mark is set in the matrix entry
        // only.
        EXPECT_EQ(anlage.recDevicePoints[0].itSelbstTextJN, 0);
        EXPECT_EQ(anlage.recPoint, c.point);
    }
}

// Group 5, detector 3 twice: a control group first, a detector second.
class ClssLookUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The control group has to come first. A look-up that ignored the flag would then return
        // it for 5/3 and fail the detector cases.
        anlage.NewPointEntry(punkt(5, 3, 1, "SG", "Steuergruppe 5"));
        anlage.NewPointEntry(punkt(5, 3, 2, "Melder 5/3", "EG"));
        anlage.NewPointEntry(punkt(6, 1, 1, "", "Nur Steuergruppe"));
    }
    TClssAnlage anlage;
};

TEST_F(ClssLookUp, DetectorTextByNumbersAndFlag)
{
    // The flag is a preference: an entry of the wanted kind wins, and without one an entry of the
    // other kind with the same numbers is used. A group or detector text that is not a number
    // matches nothing.
    const struct {
        const char* gruppe;
        const char* melder;
        bool steuerGruppe;
        const char* text;
    } cases[] = {
        {"5", "3", false, "Melder 5/3"},       {"5", "3", true, "Steuergruppe 5"},
        {"6", "1", false, "Nur Steuergruppe"},  // no detector: any entry of both numbers
        {"6", "2", false, "unbekannt"},        {"x", "3", false, "unbekannt"},
        {"5", "", true, "unbekannt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gruppe) + "/" + c.melder);
        EXPECT_EQ(anlage.GetMelderBezeichnung(QString::fromUtf8(c.gruppe), QString::fromUtf8(c.melder), c.steuerGruppe),
                  QString::fromUtf8(c.text));
    }
}

TEST_F(ClssLookUp, SelfTestDetectorOnlyForCodeZeroAndADetectorEntry)
{
    // An empty code does not count as 0. The point 5/3 has the device type "Smoke", so a true
    // result needs no self-test wording.
    const struct {
        const char* gruppe;
        const char* melder;
        const char* code;
        bool result;
    } cases[] = {
        {"5", "3", "0", true},  {"5", "3", "16", false}, {"6", "1", "0", false},  // control group only
        {"7", "1", "0", false}, {"a", "3", "0", false},  {"5", "3", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gruppe) + "/" + c.melder + " code " + c.code);
        EXPECT_EQ(anlage.CheckSelbstTestMelder(QString::fromUtf8(c.gruppe), QString::fromUtf8(c.melder),
                                               QString::fromUtf8(c.code)),
                  c.result);
    }
}

TEST_F(ClssLookUp, SecondReadAppendsUnlessTheModelIsClearedFirst)
{
    // Without clearing, a second read doubles every entry and the first still wins.
    anlage.NewPointEntry(punkt(5, 3, 2, "Anderer Melder", "EG"));
    // Three entries from SetUp and the one just added.
    EXPECT_EQ(anlage.recAnlagenMatrix.size(), 4);
    EXPECT_EQ(anlage.GetMelderBezeichnung(QStringLiteral("5"), QStringLiteral("3"), false), "Melder 5/3");

    // Fills the members that the points leave empty, so that the checks after clear() could fail
    // at all.
    anlage.ownershipCode = QStringLiteral("own-1");
    anlage.systemGuid = QStringLiteral("guid-1");
    anlage.NewBuiddingEntry(1, QStringLiteral("Haus A"));
    anlage.NewNodesEntry(1, 2, QStringLiteral("NFS"), QStringLiteral("N2"));
    anlage.RecEventDatenSatz.stBody_EventID = QStringLiteral("ev-1");
    anlage.clear();
    EXPECT_TRUE(anlage.ownershipCode.isEmpty());
    EXPECT_TRUE(anlage.systemGuid.isEmpty());
    EXPECT_TRUE(anlage.recBuildings.isEmpty());
    EXPECT_TRUE(anlage.recNodes.isEmpty());
    EXPECT_TRUE(anlage.recDevicePoints.isEmpty());
    EXPECT_TRUE(anlage.recAnlagenMatrix.isEmpty());
    EXPECT_EQ(anlage.recPoint, TRecPoint());
    EXPECT_TRUE(anlage.RecEventDatenSatz.stBody_EventID.isEmpty());

    // The next system's texts, and none of the first one's.
    anlage.NewPointEntry(punkt(5, 3, 2, "Zweites System", "OG"));
    EXPECT_EQ(anlage.GetMelderBezeichnung(QStringLiteral("5"), QStringLiteral("3"), false), "Zweites System");
    // Only a detector is left at 5/3, so asking for a control group falls back to it.
    EXPECT_EQ(anlage.GetMelderBezeichnung(QStringLiteral("5"), QStringLiteral("3"), true), "Zweites System");
    EXPECT_EQ(anlage.GetMelderBezeichnung(QStringLiteral("6"), QStringLiteral("1"), true), "unbekannt");
}

TEST(ClssModel, BuildingsAndNodesAreAppendedInOrder)
{
    TClssAnlage anlage;
    anlage.NewBuiddingEntry(1, QStringLiteral("Haus A"));
    anlage.NewBuiddingEntry(2, QStringLiteral("Haus B"));
    anlage.NewNodesEntry(2, 7, QStringLiteral("NFS2-3030"), QStringLiteral("N7"));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(anlage.recBuildings, (QList<TRecBuildings>{{1, "Haus A"}, {2, "Haus B"}}));
    EXPECT_EQ(anlage.recNodes, (QList<TRecNodes>{{2, 7, "NFS2-3030", "N7"}}));
}

}  // namespace
