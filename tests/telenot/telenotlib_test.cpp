/*
 * Checks the Telenot lookup tables and the text functions built on them. The tables are globals
 * that ClearAll builds: one gives eight point addresses per status byte, the other pairs
 * hexadecimal addresses with their decimal point numbers. The decoders turn one byte of a
 * hexadecimal block into a comma-separated line, which ParseStringValues and GetMP_Zustand take
 * apart again. Most tests run small tables of input and expected result, and print the input when
 * a case fails.
 */
#include "telenot/telenotlib.h"

#include <gtest/gtest.h>

using namespace telenot;

namespace {

class TelenotTables : public ::testing::Test {
protected:
    // The tables are shared by all tests of the process, so each test starts from rebuilt ones.
    void SetUp() override { ClearAll(); }
};

// The line for status byte 6 with the value 05. Bits 0 and 2 are set, so the first and third
// address, 0028 and 002A, carry 1, and the bit text, lowest bit first, reads 10100000. The closing
// comma belongs to the format.
const QString kBeispiel = QStringLiteral("6,0028,1,0029,0,002A,1,002B,0,002C,0,002D,0,002E,0,002F,0,10100000,");

}  // namespace

TEST_F(TelenotTables, StatusByteTableHoldsEightAddressesPerByteAfterAPlaceholder)
{
    ASSERT_EQ(RecStatusByte.size(), 132);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(RecStatusByte[0].feld(k), QStringLiteral("0000"));
    struct Fall {
        int n;
        const char* erstes;
        const char* letztes;
    };
    // Byte n begins at address (n - 1) * 8: byte 6 at 40, which is 0028, and byte 131 at 1040,
    // which is 0410.
    for (const Fall& f : {Fall{1, "0000", "0007"}, Fall{6, "0028", "002F"}, Fall{128, "03F8", "03FF"},
                          Fall{131, "0410", "0417"}}) {
        EXPECT_EQ(RecStatusByte[f.n].itStatusbyte, f.n);
        EXPECT_EQ(RecStatusByte[f.n].stByte1, QLatin1String(f.erstes)) << f.n;
        EXPECT_EQ(RecStatusByte[f.n].stByte8, QLatin1String(f.letztes)) << f.n;
    }
    for (qsizetype i = 0; i < RecStatusByte.size(); ++i)
        EXPECT_EQ(RecStatusByte[i].itStatusbyte, i);
}

TEST_F(TelenotTables, HexDecimalTableCoversFiveHighBytes)
{
    ASSERT_EQ(RecHexDezTabelle.size(), 1280);
    for (const int p : {0, 1, 255, 256, 261, 1279}) {
        const TRecHexDezTabelle& e = RecHexDezTabelle[p];
        EXPECT_EQ(e.iIndex, p);
        // The decimal form is not a plain conversion: the high byte counts thousands. Position 261
        // is high byte 1 and low byte 5, so it pairs "0105" with "1005".
        EXPECT_EQ(e.sHexZahl, QStringLiteral("%1%2")
                                  .arg(p / 256, 2, 16, QLatin1Char('0'))
                                  .arg(p % 256, 2, 16, QLatin1Char('0'))
                                  .toUpper());
        EXPECT_EQ(e.sDezZahl, QString::number((p / 256) * 1000 + p % 256));
    }
}

TEST_F(TelenotTables, LookUpsGiveTheFirstMatchOrTheirMissValue)
{
    struct Dez {
        const char* dez;
        const char* hex;
    };
    // Entries are compared as text, so a leading zero misses. 256 and 1256 miss because the low
    // part ends at 255, and 5000 because the high byte ends at 4.
    for (const Dez& f : {Dez{"1005", "0105"}, Dez{"0", "0000"}, Dez{"4255", "04FF"}, Dez{"01005", "-1"},
                         Dez{"256", "-1"}, Dez{"1256", "-1"}, Dez{"5000", "-1"}})
        EXPECT_EQ(GetHexZahlFromHexTabelle(QLatin1String(f.dez)), QLatin1String(f.hex)) << f.dez;
    for (const Dez& f : {Dez{"1005", "0105"}, Dez{"-1", "010a"}, Dez{"-1", "105"}})
        EXPECT_EQ(GetDezZahlFromHexTabelle(QLatin1String(f.hex)), QLatin1String(f.dez)) << f.hex;

    struct Byte {
        const char* adresse;
        int statusByte;
    };
    // "0000" gives 0 because the placeholder row holds it too and comes before byte 1. Otherwise
    // the byte is address / 8 + 1: 0105 is 261, and 261 / 8 + 1 is 33.
    for (const Byte& f : {Byte{"0000", 0}, Byte{"0001", 1}, Byte{"0105", 33}, Byte{"0417", 131}, Byte{"0418", -1},
                          Byte{"04FF", -1}})
        EXPECT_EQ(FindeWertInStatusByte(QLatin1String(f.adresse)), f.statusByte) << f.adresse;
}

TEST_F(TelenotTables, BusTypesClassifyStatusBytesAndMarkTheRegister)
{
    struct Fall {
        int statusByte;
        int typ;
        const char* name;
    };
    for (const Fall& f : {Fall{1, 1, "Master Eingänge"}, Fall{5, 1, "Master Eingänge"}, Fall{22, 4, "Master Comlock"},
                          Fall{33, 6, "Comlock 1 bis 7"}, Fall{90, 14, "2 Comslave Comlock"},
                          Fall{113, 19, "Mobilteile"}, Fall{131, 20, "Comlock 8 bis 15"}, Fall{0, -1, ""},
                          Fall{132, -1, ""}}) {
        // Clears the marks of the previous case, since the lookups below set one in the shared
        // register.
        InitRecBusTypenAktiv();
        EXPECT_EQ(GetIndexBusTyp(f.statusByte), f.typ) << f.statusByte;
        EXPECT_EQ(GetBusTyp(f.statusByte), QString::fromUtf8(f.name)) << f.statusByte;
        // Types count from 1 and the register from 0. For the bytes 0 and 132, which belong to no
        // type, no entry may be marked.
        for (int t = 1; t <= kBusTypen; ++t)
            EXPECT_EQ(RecBusTypenAktiv[t - 1].bAktive, t == f.typ) << f.statusByte << " type " << t;
    }
    EXPECT_EQ(RecBusTypenAktiv[4].stName, QStringLiteral("Bedienteil"));
    // The result is the position counted from 0, not the value; -1 means not contained.
    EXPECT_EQ(SucheWertInArray(arMaster_Eingaenge, 5), 4);
    EXPECT_EQ(SucheWertInArray(arComlock8_15, 131), 15);
    EXPECT_EQ(SucheWertInArray(arComlock8_15, 1), -1);
}

TEST_F(TelenotTables, ClearAllTwiceRebuildsTheSameTables)
{
    // Copies of the first build. Rebuilding twice has to replace the rows; appending would double
    // the sizes.
    const QList<TRecHexDezTabelle> hex = RecHexDezTabelle;
    const QList<TRecStatusByte> status = RecStatusByte;
    SetRecBusTypenAktiv(3);
    ClearAll();
    ClearAll();
    ASSERT_EQ(RecHexDezTabelle.size(), hex.size());
    ASSERT_EQ(RecStatusByte.size(), status.size());
    for (qsizetype i = 0; i < hex.size(); ++i)
        EXPECT_EQ(RecHexDezTabelle[i].sHexZahl + RecHexDezTabelle[i].sDezZahl, hex[i].sHexZahl + hex[i].sDezZahl);
    for (qsizetype i = 0; i < status.size(); ++i)
        EXPECT_EQ(RecStatusByte[i].stByte8, status[i].stByte8);
    // Type 3 was marked before the rebuild, so ClearAll has to reset the register as well.
    EXPECT_FALSE(RecBusTypenAktiv[2].bAktive);
}

TEST_F(TelenotTables, DecodersNameTheirStatusByteAndBitsLeastSignificantFirst)
{
    EXPECT_EQ(GetMasterMB1(1, QStringLiteral("05")), kBeispiel);
    struct Fall {
        Decoder decoder;
        int k;
        const char* block;
        int statusByte;
        const char* erste;
        const char* bits;
    };
    const QString lang = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    // k picks the k-th byte of the block, counted from 1, and also sets the status byte. In the
    // first row byte 8 is 80; the block starts at status byte 6, so this is byte 13, whose first
    // address is (13 - 1) * 8 = 96, or 0060. An empty block still gives a full line with empty
    // states.
    const std::initializer_list<Fall> faelle{
        {GetMasterMB1, 8, "000000000000008000", 13, "0060", "00000001"},
        {GetMasterEingaenge, 1, "FF", 1, "0000", "11111111"},
        {GetBedienteil, 6, "0000000000A5", 28, "00D8", "10100101"},
        {GetComSlave3MB1, 1, "01", 96, "02F8", "10000000"},
        {GetComSlave3MB2, 1, "02", 104, "0338", "01000000"},
        {GetMasterComlock, 7, "0F", 22, "00A8", "11110000"},
        {GetComSlave1Comlock, 1, "80", 68, "0218", "00000001"},
        {GetComlock8_15, 16, "", 131, "0410", ""},
        {GetGetMobilTeile, 3, "0000FE", 115, "0390", "01111111"},
    };
    for (const Fall& f : faelle) {
        const QString line = f.decoder(f.k, QLatin1String(f.block));
        const QStringList felder = ParseStringValues(line);
        // One byte number, eight pairs of address and state, the bit text, and the empty field
        // behind the closing comma.
        ASSERT_EQ(felder.size(), 19) << line.toStdString();
        EXPECT_EQ(felder[0], QString::number(f.statusByte)) << line.toStdString();
        EXPECT_EQ(felder[1], QLatin1String(f.erste)) << line.toStdString();
        EXPECT_EQ(felder[17], QLatin1String(f.bits)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(u','));
    }
    EXPECT_TRUE(GetComlock8_15(16, lang).startsWith(QStringLiteral("131,0410,1,0411,1,")));
    // One hexadecimal digit: points 1 to 4 from it, 5 to 8 empty; lower case adds nothing.
    EXPECT_EQ(GetMasterMB1(1, QStringLiteral("A")),
              QStringLiteral("6,0028,0,0029,1,002A,0,002B,1,002C,,002D,,002E,,002F,,0101,"));
    EXPECT_EQ(GetMasterMB1(1, QStringLiteral("ff")), GetMasterMB1(1, QString()));
    // This block has eight bytes; a ninth gives no line at all.
    EXPECT_TRUE(GetMasterMB1(9, QStringLiteral("05")).isEmpty());
}

TEST_F(TelenotTables, StatusLineFieldsAreReadByMode)
{
    struct Fall {
        int k;
        int modus;
        const char* erwartet;
    };
    // Mode 1 reads the byte number, 2 the address of point k, 3 its state, 4 all eight addresses
    // joined. Point 3 has its address in field 5 and its state in field 6. An unknown mode or a
    // point outside 1 to 8 gives an empty text.
    for (const Fall& f : {Fall{0, 1, "6"}, Fall{3, 2, "002A"}, Fall{3, 3, "1"}, Fall{2, 3, "0"},
                          Fall{0, 4, "00280029002A002B002C002D002E002F"}, Fall{1, 5, ""}, Fall{9, 2, ""},
                          Fall{0, 3, ""}})
        EXPECT_EQ(GetMP_Zustand(f.k, f.modus, kBeispiel), QLatin1String(f.erwartet)) << f.k << "/" << f.modus;
    EXPECT_EQ(GetMP_Zustand(1, 2, QStringLiteral("6,0028,")), QString());
    EXPECT_EQ(ParseStringValues(QStringLiteral("a,,b,")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
    EXPECT_EQ(ParseStringValues(QStringLiteral(" a ,b")), (QStringList{QStringLiteral(" a "), QStringLiteral("b")}));
}

TEST(TelenotTexts, ConversionsAndHeaderFields)
{
    EXPECT_EQ(GetHexToBin(QStringLiteral("A5")), QStringLiteral("10100101"));
    // Characters other than 0 to 9 and upper case A to F add no bits, so only the 1 is left.
    EXPECT_EQ(GetHexToBin(QStringLiteral("aG1")), QStringLiteral("0001"));
    EXPECT_EQ(GetBitsDirection(QStringLiteral("10000000")), QStringLiteral("00000001"));
    EXPECT_EQ(GetBitsDirection(QStringLiteral("110")), QStringLiteral("011"));

    const QString kopf = QStringLiteral("0A1B2C01");
    EXPECT_EQ(GetBereich(kopf), QStringLiteral("0A"));
    EXPECT_EQ(GetAdresse(kopf), QStringLiteral("1B"));
    EXPECT_EQ(GetZusatzAdresse(kopf), QStringLiteral("2C"));
    EXPECT_EQ(GetErweiterungAdresse(kopf), QStringLiteral("01"));
    // A header that is one character short gives what is left of the last field.
    EXPECT_EQ(GetErweiterungAdresse(QStringLiteral("0A1B2C0")), QStringLiteral("0"));

    struct Name {
        const char* wert;
        const char* name;
    };
    for (const Name& f : {Name{"01", "Meldeeingänge"}, Name{"1", "Meldeeingänge"}, Name{"02", "Schaltausgänge"},
                          Name{"71", "Belegtstatus der Eingänge"}, Name{"72", "Belegtstatus der Ausgänge"},
                          Name{"47", "unbekannt"}, Name{"0A", "unbekannt"}, Name{"", "unbekannt"}})
        EXPECT_EQ(GetNameAdresserweiterung(QLatin1String(f.wert)), QString::fromUtf8(f.name)) << f.wert;

    struct Hex {
        const char* text;
        int wert;
    };
    // Invalid digits, an empty text and more than eight digits give 0. Eight digits fill all 32
    // bits, so 80000000 comes out as the smallest int.
    for (const Hex& f : {Hex{"1f", 31}, Hex{"FF", 255}, Hex{"G1", 0}, Hex{"", 0}, Hex{"123456789", 0},
                         Hex{"80000000", int(0x80000000u)}, Hex{"7FFFFFFF", 0x7FFFFFFF}})
        EXPECT_EQ(HexToInt(QLatin1String(f.text)), f.wert) << f.text;

    EXPECT_EQ(ZeileMitLeerZeichen(QString()), QStringLiteral(" "));
    // A blank goes before every pair counted from the left; an odd last character stands alone.
    EXPECT_EQ(ZeileMitLeerZeichen(QStringLiteral("ABC")), QStringLiteral(" AB C"));
    EXPECT_EQ(ZeileMitLeerZeichen(QStringLiteral("0A1B")), QStringLiteral(" 0A 1B"));
}

TEST(TelenotTexts, LinkTextsAndFilters)
{
    EXPECT_EQ(TransferDataToHex(QByteArray::fromHex("68020268")), QStringLiteral("68020268"));
    EXPECT_EQ(TransferDataToHex(QByteArray::fromHex("ab0a")), QStringLiteral("AB0A"));
    EXPECT_EQ(TransferDataToHex({}), QString());
    EXPECT_TRUE(CheckPollen(QStringLiteral("6802026840024216")));
    // The comparison is made on the text without blanks and over its whole length.
    EXPECT_FALSE(CheckPollen(QStringLiteral("68 02 02 68 40 02 42 16")));
    EXPECT_FALSE(CheckPollen(QStringLiteral("6802026800020216")));
    EXPECT_FALSE(CheckPollen(QStringLiteral("680202684002421600")));

    EXPECT_EQ(ExtractNumbers(QStringLiteral("3 Bereich")), QStringLiteral("3"));
    // All digits are joined, also across letters in between.
    EXPECT_EQ(ExtractNumbers(QStringLiteral("a1b22")), QStringLiteral("122"));
    EXPECT_EQ(GetClearTyp(QStringLiteral("Bewegungsmelder:PIR")), QStringLiteral("Bewegungsmelder"));
    EXPECT_EQ(GetClearTyp(QStringLiteral(":PIR")), QString());
    EXPECT_EQ(GetClearTyp(QStringLiteral("Magnetkontakt")), QStringLiteral("Magnetkontakt"));
    EXPECT_TRUE(istDezimal(QStringLiteral("01")));
    EXPECT_FALSE(istDezimal(QStringLiteral("0A")));
    EXPECT_FALSE(istDezimal(QString()));
}
