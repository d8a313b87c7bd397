/*
 * Checks the rules for file and folder names with tables of examples. The first test judges names
 * as they are: istSichererName gives the verdict and grundUnsicher the reason, which must be empty
 * exactly when the name is accepted. The second turns free text into a usable part of a name with
 * sichererNamensTeil and feeds the result back into istSichererName, so the two sets of rules
 * cannot drift apart unnoticed.
 */
#include "platform/safename.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeName, RefusesWhatCouldLeaveItsFolder)
{
    struct Case {
        QString name;
        bool sicher;
    };
    // Device names are matched without regard to case, on the part before the first dot and
    // without blanks at its end: "PRN.tar.gz" and "aux .txt" are refused. "COM10", "CONSOLE" and
    // "A7.con" only resemble a device and pass.
    const Case cases[] = {
        {QStringLiteral("A7"), true},
        {QStringLiteral("A7_815_26122026 172137.etb"), true},
        {QStringLiteral("panel_A7_Esser FlexS_2,1_3_815.etb"), true},
        {QStringLiteral("Straße Ä"), true},
        {QStringLiteral(".hidden"), true},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../A7"), false},
        {QStringLiteral("A7.."), false},
        {QStringLiteral("Anlagen/A7"), false},
        {QStringLiteral("/etc"), false},
        {QStringLiteral("..\\..\\x"), false},
        {QStringLiteral("A\\7"), false},
        {QStringLiteral("A7\n"), false},
        {QStringLiteral("A\t7"), false},
        {QString::fromUtf8("A\x7f"), false},
        {QString(QChar(0x85)) + QStringLiteral("x"), false},
        {QStringLiteral("A") + QChar(0) + QStringLiteral("7"), false},
        // What Windows reads otherwise: the folder itself, a drive or a
        // stream, a name it cuts at its end, a device.
        {QStringLiteral("."), false},
        {QStringLiteral("C:"), false},
        {QStringLiteral("A7:stream"), false},
        {QStringLiteral("A7."), false},
        {QStringLiteral("A7 "), false},
        {QStringLiteral(" A7"), true},
        {QStringLiteral("CON"), false},
        {QStringLiteral("nul.txt"), false},
        {QStringLiteral("Com1.log"), false},
        {QStringLiteral("lpt9"), false},
        {QStringLiteral("PRN.tar.gz"), false},
        {QStringLiteral("aux .txt"), false},
        {QString::fromUtf8("COM\u00b9"), false},
        {QStringLiteral("COM0"), true},
        {QStringLiteral("COM10"), true},
        {QStringLiteral("CONSOLE"), true},
        {QStringLiteral("A7.con"), true},
        {QStringLiteral("xnul"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::istSichererName(c.name), c.sicher) << c.name.toStdString();
        EXPECT_EQ(platform::grundUnsicher(c.name).isEmpty(), c.sicher) << c.name.toStdString();
    }
    EXPECT_EQ(platform::grundUnsicher(QStringLiteral("../A7")),
              QStringLiteral("Der Name \"../A7\" enthält ein Trennzeichen für Ordner."));
    // The control character is shown as a question mark, so the message stays on one line.
    EXPECT_EQ(platform::grundUnsicher(QStringLiteral("A7\n")),
              QStringLiteral("Der Name \"A7?\" enthält ein Steuerzeichen."));
    EXPECT_EQ(platform::grundUnsicher(QStringLiteral("nul.txt")),
              QStringLiteral("Der Name \"nul.txt\" ist ein Gerätename von Windows."));
}

TEST(SafeName, NamePartReplacesWhatCouldLeaveItsFolder)
{
    // Blanks at both ends are cut, then each refused character becomes one underscore: "../../etc"
    // gives six of them before "etc". In "a...b" only the first two dots form a pair, so the third
    // stays. A device name gets its underscore before the extension, as in "nul_.txt".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  A-7 "), QStringLiteral("A-7")},
        {QStringLiteral("../../etc"), QStringLiteral("______etc")},
        {QStringLiteral("A:7*?\"<>|"), QStringLiteral("A_7______")},
        {QStringLiteral("A\t7"), QStringLiteral("A_7")},
        {QStringLiteral("a...b"), QStringLiteral("a__.b")},
        {QString(), QString()},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral("A7. "), QStringLiteral("A7_")},
        {QStringLiteral("C:"), QStringLiteral("C_")},
        {QStringLiteral("CON"), QStringLiteral("CON_")},
        {QStringLiteral("nul.txt"), QStringLiteral("nul_.txt")},
        {QStringLiteral("Com1.log"), QStringLiteral("Com1_.log")},
        {QStringLiteral("aux .txt"), QStringLiteral("aux_ .txt")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
    };
    for (const auto& [input, expected] : cases) {
        const QString teil = platform::sichererNamensTeil(input);
        EXPECT_EQ(teil, expected) << input.toStdString();
        // Empty input stays empty, and an empty name is refused, so a caller has to deal with that
        // case itself.
        if (!teil.isEmpty()) {
            EXPECT_TRUE(platform::istSichererName(teil)) << teil.toStdString();
        }
    }
}

}  // namespace
