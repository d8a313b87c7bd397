/*
 * Checks the fixed tables and the button states that the nurse-call maintenance rests on. The part
 * of a serial number before the hyphen is the module type, which leads to names and button
 * capabilities. A call type leads to one of five button positions, and a press recorded there
 * decides whether a module still has something to test. The tables are only read, while the state
 * lists grow with each call, so the steps of the last test depend on their order.
 */
#include "nursecall/zarnutils.h"

#include <gtest/gtest.h>

namespace {

class CuravoxTypen : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the state lists start empty every time.
    TFrmCuravox_Zarn_Utils z;  // builds the three tables
};

TEST_F(CuravoxTypen, CallTypesAndButtonNames)
{
    // The ID is the index plus one: row 28 is call type 29, row 39 is call type 40.
    EXPECT_EQ(z.RecRufarten[0].ID, 1);
    EXPECT_EQ(z.RecRufarten[0].Bezeichnung, QStringLiteral("Stoerung"));
    EXPECT_EQ(z.RecRufarten[28].Bezeichnung, QStringLiteral("Ruf/Notruf"));
    EXPECT_EQ(z.RecRufarten[39].ID, 40);
    EXPECT_EQ(z.RecRufarten[39].Bezeichnung, QStringLiteral("Extern"));
    EXPECT_TRUE(z.RecRufarten[4].Bezeichnung.isEmpty());

    // Validity is a matter of range, 1 to 40, and not of having a name: call type 5 passes
    // although its name, in row 4, is empty.
    const struct {
        int rufart;
        bool ok;
    } rufarten[] = {{5, true}, {1, true}, {40, true}, {0, false}, {41, false}, {-7, false}};
    for (const auto& c : rufarten)
        EXPECT_EQ(z.CheckRufArtOK(c.rufart), c.ok) << c.rufart;

    // These two functions know only the five buttons' own call types. Call type 9 gives position 0
    // here, while RufartPosition below maps it to 1.
    const struct {
        int id;
        const char* name;
        int position;
    } tasten[] = {{7, "RUF", 1},  {14, "ANW", 2},      {12, "ARZT", 3}, {20, "VITAL", 4},
                  {15, "ANW2", 5}, {9, "unbekannt", 0}, {0, "unbekannt", 0}};
    for (const auto& c : tasten) {
        EXPECT_EQ(TFrmCuravox_Zarn_Utils::GetTasterText(c.id), QLatin1String(c.name)) << c.id;
        EXPECT_EQ(TFrmCuravox_Zarn_Utils::TastenPosition(c.id), c.position) << c.id;
    }
    // Call types 7, 9, 10, 11 and 29 press the call button.
    for (int rufart : {7, 9, 10, 11, 29})
        EXPECT_EQ(TFrmCuravox_Zarn_Utils::RufartPosition(rufart), 1) << rufart;
    EXPECT_EQ(TFrmCuravox_Zarn_Utils::RufartPosition(12), 3);
    // Position 0 means that the call type belongs to no button.
    EXPECT_EQ(TFrmCuravox_Zarn_Utils::RufartPosition(8), 0);
}

TEST_F(CuravoxTypen, ModuleTypeTableAndLookUps)
{
    ASSERT_EQ(z.recModuleTypen.size(), 63);
    for (qsizetype i = 0; i < z.recModuleTypen.size(); ++i) {
        const TRecModuleTypen& t = z.recModuleTypen[i];
        EXPECT_EQ(t.iIndex, i);
        // The text form is padded to three digits, so type 1 is "001" and type 138 is "138".
        EXPECT_EQ(t.sModulTyp, QStringLiteral("%1").arg(t.ModulTyp, 3, 10, QLatin1Char('0')));
        EXPECT_FALSE(t.Matchcode.isEmpty());
        EXPECT_FALSE(t.Kuerzel.isEmpty());
    }
    EXPECT_EQ(z.recModuleTypen.first().ModulTyp, 1);
    EXPECT_EQ(z.recModuleTypen.last().ModulTyp, 138);
    EXPECT_EQ(z.recModuleTypen.last().Bezeichnung, QStringLiteral("Zimmermodul als Technikmodul"));

    // The first row is found as well.
    EXPECT_EQ(z.GetModulMatchcode(QStringLiteral("001-4711")), z.recModuleTypen.first().Matchcode);
    EXPECT_EQ(z.GetModulName(QStringLiteral("001-4711")), QStringLiteral("Ruf- Abstelltaster, RJ45, Micro"));
    // "005-1" is cut to type 005, which stands in row 4.
    EXPECT_EQ(z.GetModulKuerzel(QStringLiteral("005-1")), z.recModuleTypen[4].Kuerzel);

    // An unknown type, a type that is not a number and an empty serial number all end the same
    // way: code and name read "unbekannt", but the short form is empty.
    const struct {
        const char* serie;
        const char* matchcode;
        const char* name;
        const char* kuerzel;
    } unbekannt[] = {{"999-1", "unbekannt", "unbekannt", ""}, {"abc-1", "unbekannt", "unbekannt", ""}, {"", "unbekannt", "unbekannt", ""}};
    for (const auto& c : unbekannt) {
        EXPECT_EQ(z.GetModulMatchcode(QLatin1String(c.serie)), QLatin1String(c.matchcode)) << c.serie;
        EXPECT_EQ(z.GetModulName(QLatin1String(c.serie)), QLatin1String(c.name));
        EXPECT_EQ(z.GetModulKuerzel(QLatin1String(c.serie)), QLatin1String(c.kuerzel));
    }

    EXPECT_EQ(z.GetModulTypName(QStringLiteral("050")), QStringLiteral("Zimmerelektronik mit integrierter Zimmerlampe"));
    // This look-up takes "50" and "050" alike, and a type it does not find gives an empty text,
    // not "unbekannt".
    EXPECT_EQ(z.GetModulTypName(QStringLiteral("50")), QStringLiteral("Zimmerelektronik mit integrierter Zimmerlampe"));
    EXPECT_EQ(z.GetModulTypName(QString()), QString());
    EXPECT_EQ(z.GetModulTypName(QStringLiteral("031")), QString()) << "only in the capability list";
    EXPECT_EQ(z.GetMatchCodeByID(QStringLiteral("061")), z.GetModulMatchcode(QStringLiteral("061-1")));
    EXPECT_EQ(z.GetMatchCodeByID(QStringLiteral("61")), QStringLiteral("unbekannt")) << "compared as three digits";
}

TEST_F(CuravoxTypen, ButtonCapabilities)
{
    ASSERT_EQ(z.arModulArten.size(), 62);
    // Strictly ascending order also rules out duplicate types.
    for (qsizetype i = 1; i < z.arModulArten.size(); ++i)
        EXPECT_LT(z.arModulArten[i - 1].sModulArtID, z.arModulArten[i].sModulArtID);

    // Type 006 and type 061 have no buttons, and the unknown type 999 gets the same answers as
    // they do.
    const struct {
        const char* typ;
        bool hat, ruf, anw, arzt, anw2;
    } faelle[] = {
        {"001", true, true, true, false, false},   {"005", true, true, false, false, false},
        {"007", true, false, true, false, false},  {"008", true, false, false, false, true},
        {"009", true, false, true, false, true},   {"016", true, true, false, true, false},
        {"026", true, true, true, true, true},     {"131", true, true, true, true, false},
        {"006", false, false, false, false, false}, {"061", false, false, false, false, false},
        {"999", false, false, false, false, false},
    };
    for (const auto& c : faelle) {
        SCOPED_TRACE(c.typ);
        const QString typ = QLatin1String(c.typ);
        EXPECT_EQ(z.CheckHatTaster(typ), c.hat);
        EXPECT_EQ(z.CheckTasterAnzeigen(typ), c.hat);
        // GetHatTaster answers the opposite of CheckHatTaster: it is true for a module without
        // buttons.
        EXPECT_EQ(z.GetHatTaster(typ), !c.hat);
        EXPECT_EQ(z.GetIsRufTaster(typ), c.ruf);
        EXPECT_EQ(z.GetIsAnwTaster(typ), c.anw);
        EXPECT_EQ(z.GetIsArztTaster(typ), c.arzt);
        EXPECT_EQ(z.GetIsAnw2Taster(typ), c.anw2);
        EXPECT_FALSE(z.GetIsVitalTaster(typ));
        EXPECT_EQ(z.GetModulTasterByID(typ, 7), c.ruf);
        EXPECT_EQ(z.GetModulTasterByID(typ, 14), c.anw);
        EXPECT_EQ(z.GetModulTasterByID(typ, 12), c.arzt);
        EXPECT_EQ(z.GetModulTasterByID(typ, 15), c.anw2);
        EXPECT_FALSE(z.GetModulTasterByID(typ, 20));
        // Call type 9 is refused even for modules with a call button, because only the button's
        // own type 7 counts here.
        EXPECT_FALSE(z.GetModulTasterByID(typ, 9));
    }
}

TEST_F(CuravoxTypen, ButtonStatusCountsTheFirstEntryOfAModule)
{
    // A module without an entry gets one; the others stay 0 (not yet pressed).
    EXPECT_FALSE(z.GetStatusModulTaster(QStringLiteral("004-1")));
    z.SetStatusTaste(QStringLiteral("004-1"), 1, 1);
    ASSERT_EQ(z.arStatusTaster.size(), 1);
    EXPECT_EQ(z.arStatusTaster[0].iRufStatus, 1);
    EXPECT_TRUE(z.GetStatusModulTaster(QStringLiteral("004-1")));
    // Positions run from 1 to 5; 6 and 0 are ignored, and the module stays open because its other
    // four buttons are still 0.
    z.SetStatusTaste(QStringLiteral("004-1"), 6, 1);  // no such position
    z.SetStatusTaste(QStringLiteral("004-1"), 0, 1);
    EXPECT_TRUE(z.GetStatusModulTaster(QStringLiteral("004-1")));

    // A call button only: the others -1. The press of call type 9 tests it.
    z.AddStatusTaster(QStringLiteral("005-2"), 0, -1, -1, -1, -1);
    z.AddStatusTaster(QStringLiteral("005-2"), 0, 0, 0, 0, 0);  // a later entry does not count
    QStringList gedrueckt;
    z.empfaenger.tasterGedrueckt = [&](const QString& serie, int rufart) {
        gedrueckt << QStringLiteral("%1 %2").arg(serie).arg(rufart);
    };
    EXPECT_TRUE(z.GetStatusModulTaster(QStringLiteral("005-2")));
    // Call type 9 maps to position 1, so the first entry becomes 1, -1, -1, -1, -1 and nothing is
    // left open. The zeros of the second entry would otherwise keep the module open. The callback
    // gets the call type as it came, 9 and not 7.
    z.SetzeTasterState(QStringLiteral("005-2"), 9);
    EXPECT_FALSE(z.GetStatusModulTaster(QStringLiteral("005-2")));
    EXPECT_EQ(gedrueckt, QStringList{QStringLiteral("005-2 9")});

    // Without buttons: tested at once.
    z.AddStatusTaster(QStringLiteral("019-3"), -1, -1, -1, -1, -1);
    EXPECT_FALSE(z.GetStatusModulTaster(QStringLiteral("019-3")));

    // The module comes first and the room second; both are texts, so the compiler would not notice
    // a swap.
    z.AddStatusZimmer(QStringLiteral("005-2"), QStringLiteral("050-1"));
    ASSERT_EQ(z.arStatusZimmer.size(), 1);
    EXPECT_EQ(z.arStatusZimmer[0].ZimmerID, QStringLiteral("050-1"));
    EXPECT_EQ(z.arStatusZimmer[0].ModulID, QStringLiteral("005-2"));
    EXPECT_EQ(z.arStatusZimmer[0].status, 0);
}

}  // namespace
