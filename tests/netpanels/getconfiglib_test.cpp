/*
 * Checks how a panel's configuration answer is turned into detector rows. Most JSON goes through
 * glt::readPanelMessage first, so ParseJsonConfigBaum gets the text in the form the link delivers
 * and has to decode the umlauts itself. Bad entries cost only themselves and leave a line in the
 * log, while an answer without a usable detector list sets the error and gives no rows. The
 * manufacture date is worked out from the serial number alone, which is why it is also tested on
 * its own.
 */
#include "netpanels/getconfiglib.h"

#include "netpanels/gltlib.h"

#include <gtest/gtest.h>

namespace {

using namespace GetConfigLib;

// A configuration answer around `detectors`, as the link hands it on (one
// character per byte).
QString answer(const char* detectors)
{
    // The tail "}}" closes the "config" object and the message around it, so `detectors` must be a
    // complete JSON value of its own.
    const QByteArray raw = QByteArray(R"({"type" : "config", "version" : 1, "config" : {"zones" : [], "detectors" : )")
        + detectors + "}}";
    return glt::readPanelMessage(raw).text;
}

// The date comes before the type here, and both are plain texts, so swapping them would compile
// and only show up as a failing comparison. The literals hold umlauts and are therefore read as
// UTF-8.
DetectorRow row(int zone, int number, const char* serial, const char* text, const char* date, const char* type)
{
    return {zone,
            number,
            QString::fromUtf8(serial),
            QString::fromUtf8(text),
            QString::fromUtf8(date),
            QString::fromUtf8(type)};
}

TEST(GetConfigLibTest, ManufactureDateFromTheSerialNumber)
{
    // The first six characters are read as day, month and two-digit year in the 2000s, and
    // whatever follows is ignored: "151221000123" gives 15, 12, 21 and so 15.12.2021. The day must
    // exist in the calendar, so 290224 passes as a leap day while 290223 does not. Five digits, a
    // letter among the six, or day or month 00 or 13 all end in "nicht bekannt".
    const struct {
        const char* serial;
        const char* date;
    } cases[] = {
        {"151221000123", "15.12.2021"},
        {"010325", "01.03.2025"},
        {"310221999", "nicht bekannt"},  // 31.02.
        {"290224", "29.02.2024"},
        {"290223", "nicht bekannt"},
        {"01032", "nicht bekannt"},
        {"", "nicht bekannt"},
        {"nicht vorhanden", "nicht bekannt"},
        {"0a0325", "nicht bekannt"},
        {"001225", "nicht bekannt"},
        {"011325", "nicht bekannt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetHerstellerDate(QString::fromLatin1(c.serial)), QString::fromLatin1(c.date)) << c.serial;
}

// Every entry becomes a row or a skip with its reason; the entries after a
// bad one are still read.
TEST(GetConfigLibTest, EveryEntryIsReadOrSkippedWithItsReason)
{
    // Entry numbers in the log start at 1 and count skipped entries too. A missing or null serial
    // number becomes "nicht vorhanden", but an empty one stays empty. Numbers are accepted as
    // text: serial 10325 becomes "10325", which has only five digits and so gives no date. In
    // pseAddr the text "6" counts as 6, while "x", 1.5 or a single element refuses the entry. A
    // customText that is an object is read as empty and does not cost the row.
    const struct {
        const char* name;
        const char* detectors;
        QList<DetectorRow> rows;
        QStringList log;  // parts of the skip lines, in order
    } cases[] = {
        {"good entries in array order",
         R"([{"pseAddr" : [2, 7], "detectorType" : "sym_bma_ot", "serialNumber" : "151221000123", "customText" : "Küche"},
             {"pseAddr" : [1, 3], "detectorType" : "sym_bma_wmd", "serialNumber" : "010325", "customText" : "Flur"}])",
         {row(2, 7, "151221000123", "Küche", "15.12.2021", "sym_bma_ot"),
          row(1, 3, "010325", "Flur", "01.03.2025", "sym_bma_wmd")},
         {}},
        {"empty list", "[]", {}, {}},
        {"no detectorType in the middle",
         R"([{"pseAddr" : [1, 1], "detectorType" : "sym_bma_ot", "serialNumber" : "010325"},
             {"pseAddr" : [1, 2], "detectorType" : "sym_bma_ot", "serialNumber" : "010325"},
             {"pseAddr" : [1, 3], "serialNumber" : "010325", "customText" : "ohne Typ"},
             {"pseAddr" : [1, 4], "detectorType" : "", "serialNumber" : "010325"},
             {"pseAddr" : [1, 5], "detectorType" : "sym_bma_nam", "serialNumber" : "010325"}])",
         {row(1, 1, "010325", "", "01.03.2025", "sym_bma_ot"), row(1, 2, "010325", "", "01.03.2025", "sym_bma_ot"),
          row(1, 5, "010325", "", "01.03.2025", "sym_bma_nam")},
         {"Eintrag 3 übersprungen: kein detectorType", "Eintrag 4 übersprungen: kein detectorType"}},
        {"bad or missing dates are shown as unknown",
         R"([{"pseAddr" : [3, 1], "detectorType" : "sym_bma_ot", "serialNumber" : "310221000001"},
             {"pseAddr" : [3, 2], "detectorType" : "sym_bma_ot"},
             {"pseAddr" : [3, 3], "detectorType" : "sym_bma_ot", "serialNumber" : ""},
             {"pseAddr" : [3, 4], "detectorType" : "sym_bma_ot", "serialNumber" : "12"}])",
         {row(3, 1, "310221000001", "", "nicht bekannt", "sym_bma_ot"),
          row(3, 2, "nicht vorhanden", "", "nicht bekannt", "sym_bma_ot"),
          row(3, 3, "", "", "nicht bekannt", "sym_bma_ot"), row(3, 4, "12", "", "nicht bekannt", "sym_bma_ot")},
         {}},
        {"wrong member types",
         R"([7,
             {"pseAddr" : [1, "x"], "detectorType" : "sym_bma_ot"},
             {"pseAddr" : [1.5, 2], "detectorType" : "sym_bma_ot"},
             {"pseAddr" : 4, "detectorType" : "sym_bma_ot"},
             {"pseAddr" : [4], "detectorType" : "sym_bma_ot"},
             {"detectorType" : "sym_bma_ot"},
             {"pseAddr" : [1, 2], "detectorType" : 5},
             {"pseAddr" : [1, 2], "detectorType" : ["sym_bma_ot"]},
             {"pseAddr" : [5, "6"], "detectorType" : "sym_bma_ot", "serialNumber" : 10325, "customText" : {"a" : 1}},
             {"pseAddr" : [5, 7], "detectorType" : "sym_bma_ot", "serialNumber" : null, "customText" : 12}])",
         {row(5, 6, "10325", "", "nicht bekannt", "sym_bma_ot"),
          row(5, 7, "nicht vorhanden", "12", "nicht bekannt", "sym_bma_ot")},
         {"Eintrag 1 übersprungen: kein JSON Objekt", "Eintrag 2 übersprungen: keine gültige pseAddr",
          "Eintrag 3 übersprungen: keine gültige pseAddr", "Eintrag 4 übersprungen: keine gültige pseAddr",
          "Eintrag 5 übersprungen: keine gültige pseAddr", "Eintrag 6 übersprungen: keine gültige pseAddr",
          "Eintrag 7 übersprungen: kein detectorType", "Eintrag 8 übersprungen: kein detectorType"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigResult result = ParseJsonConfigBaum(answer(c.detectors));
        // Skipped entries are not an error; even a list in which eight of ten entries are bad
        // leaves this text empty.
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.rows, c.rows);
        // Must be an ASSERT, because the loop below indexes result.log with the expected count.
        ASSERT_EQ(result.log.size(), c.log.size()) << result.log.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < c.log.size(); ++i)
            EXPECT_TRUE(result.log[i].contains(c.log[i])) << result.log[i].toStdString();
        EXPECT_EQ(result.skipped, c.log.size());
        // No entry may vanish silently: in the case of the wrong member types 2 rows and 8 skips
        // make up the 10 entries.
        EXPECT_EQ(result.rows.size() + result.skipped, result.entries);
        EXPECT_EQ(result.summary(),
                  QStringLiteral("%1 Melder gelesen, %2 übersprungen").arg(c.rows.size()).arg(c.log.size()));
    }
}

// Texts are re-decoded and cut to the table's field lengths.
TEST(GetConfigLibTest, TextsAreDecodedAndCutToTheFieldLengths)
{
    // All three texts are longer than their fields: 45 characters for the type, 36 for the serial
    // number and 68 for the text once it is decoded.
    const QByteArray longText(60, 'x');
    const QByteArray raw = R"({"type" : "config", "config" : {"detectors" : [{"pseAddr" : [1, 2], "detectorType" : ")"
        + QByteArray(45, 't') + R"(", "serialNumber" : "010325)" + QByteArray(30, '9')
        + R"(", "customText" : "Tür Süd )" + longText + R"("}]}})";
    const ConfigResult result = ParseJsonConfigBaum(glt::readPanelMessage(raw).text);
    // Guards the access to rows[0] below.
    ASSERT_EQ(result.rows.size(), 1);
    const DetectorRow& r = result.rows[0];
    // Decoding has to come before cutting. "Tür Süd " is 8 characters decoded, which leaves room
    // for 32 of the x, but 10 characters as received, so cutting first would end with only 38.
    EXPECT_EQ(r.Bezeichnung, (QStringLiteral("Tür Süd ") + QString::fromLatin1(longText)).left(40));
    EXPECT_EQ(r.Meldertyp.size(), 40);
    EXPECT_EQ(r.Serialnummer.size(), 20);
    // The cut to 20 characters keeps the leading six digits the date is read from.
    EXPECT_EQ(r.Herstellerdatum, QStringLiteral("01.03.2025"));
}

// An answer without a detector list reads nothing and says why.
TEST(GetConfigLibTest, AnswerWithoutDetectorListIsAnError)
{
    // In order: no "config", "config" as an array, no "detectors", "detectors" as an object, JSON
    // that breaks off, and an array at the top level.
    const char* cases[] = {
        R"({"type" : "config"})",
        R"({"type" : "config", "config" : []})",
        R"({"type" : "config", "config" : {"zones" : []}})",
        R"({"type" : "config", "config" : {"detectors" : {"pseAddr" : [1, 2]}}})",
        R"({"type" : "config", "config" : {"detectors" : [)",
        "[1, 2]",
    };
    for (const char* c : cases) {
        // These texts are plain ASCII, so they look the same as received and can skip
        // readPanelMessage.
        const ConfigResult result = ParseJsonConfigBaum(QString::fromLatin1(c));
        EXPECT_FALSE(result.error.isEmpty()) << c;
        EXPECT_TRUE(result.rows.isEmpty()) << c;
        EXPECT_EQ(result.entries, 0) << c;
    }
}

}  // namespace
