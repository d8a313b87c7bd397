/*
 * Maps status bytes to the addresses of their eight points and turns raw hexadecimal bytes into
 * comma-separated status lines. ClearAll fills the shared tables; the decoders read addresses from
 * RecStatusByte, so a line decoded before it is filled has empty address fields. Each public
 * decoder hands its fixed status byte range to decodeByte or dekodiere, and GetMP_Zustand later
 * picks single fields out of the finished line, so writer and reader must agree on the field
 * order. GetBusTyp goes from a status byte to its bus type and records in RecBusTypenAktiv that
 * the type was met.
 */
#include "telenot/telenotlib.h"

#include <optional>

namespace telenot {

QList<TRecStatusByte> RecStatusByte;
QList<TRecHexDezTabelle> RecHexDezTabelle;
std::array<TRecBusTypAktiv, kBusTypen> RecBusTypenAktiv;

// These lists run from 1 to 131 without gap or overlap, so a status byte in that range belongs to
// exactly one bus type. The decoders further down repeat the first number and the length of each
// list as literals; change both together.
const std::array<int, 5> arMaster_Eingaenge{1, 2, 3, 4, 5};
const std::array<int, 8> arMaster_MeldeBus1{6, 7, 8, 9, 10, 11, 12, 13};
const std::array<int, 8> arMaster_MeldeBus2{14, 15, 16, 17, 18, 19, 20, 21};
const std::array<int, 1> arMaster_Comlock{22};
const std::array<int, 8> arBedientteile{23, 24, 25, 26, 27, 28, 29, 30};
const std::array<int, 16> arComlock1_7{31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
const std::array<int, 5> arComslave1_Eingaenge{47, 48, 49, 50, 51};
const std::array<int, 8> arComslave1_MeldeBus1{52, 53, 54, 55, 56, 57, 58, 59};
const std::array<int, 8> arComslave1_MeldeBus2{60, 61, 62, 63, 64, 65, 66, 67};
const std::array<int, 1> arComslave1_Comlock{68};
const std::array<int, 5> arComslave2_Eingaenge{69, 70, 71, 72, 73};
const std::array<int, 8> arComslave2_MeldeBus1{74, 75, 76, 77, 78, 79, 80, 81};
const std::array<int, 8> arComslave2_MeldeBus2{82, 83, 84, 85, 86, 87, 88, 89};
const std::array<int, 1> arComslave2_Comlock{90};
const std::array<int, 5> arComslave3_Eingaenge{91, 92, 93, 94, 95};
const std::array<int, 8> arComslave3_MeldeBus1{96, 97, 98, 99, 100, 101, 102, 103};
const std::array<int, 8> arComslave3_MeldeBus2{104, 105, 106, 107, 108, 109, 110, 111};
const std::array<int, 1> arComslave3_Comlock{112};
const std::array<int, 3> arMobilteile{113, 114, 115};
const std::array<int, 16> arComlock8_15{116, 117, 118, 119, 120, 121, 122, 123,
                                        124, 125, 126, 127, 128, 129, 130, 131};

namespace {

// Holds a view of one of the lists above, not a copy; the lists are namespace constants and
// outlive it.
struct BusTyp {
    std::span<const int> bytes;
    const char* name;
};

// The position in this table decides the bus type number: entry 0 is type 1, entry 19 is type 20.
// Reordering it would shift GetIndexBusTyp and the entries of RecBusTypenAktiv alike.
const std::array<BusTyp, kBusTypen>& busTypen()
{
    static const std::array<BusTyp, kBusTypen> typen{{
        {arMaster_Eingaenge, "Master Eingänge"},
        {arMaster_MeldeBus1, "Master Meldebus 1"},
        {arMaster_MeldeBus2, "Master Meldebus 2"},
        {arMaster_Comlock, "Master Comlock"},
        {arBedientteile, "Bedienteile"},
        {arComlock1_7, "Comlock 1 bis 7"},
        {arComslave1_Eingaenge, "1 Comslave Eingänge"},
        {arComslave1_MeldeBus1, "1 Comslave Meldebus 1"},
        {arComslave1_MeldeBus2, "1 Comslave Meldebus 2"},
        {arComslave1_Comlock, "1 Comslave Comlock"},
        {arComslave2_Eingaenge, "2 Comslave Eingänge"},
        {arComslave2_MeldeBus1, "2 Comslave Meldebus 1"},
        {arComslave2_MeldeBus2, "2 Comslave Meldebus 2"},
        {arComslave2_Comlock, "2 Comslave Comlock"},
        {arComslave3_Eingaenge, "3 Comslave Eingänge"},
        {arComslave3_MeldeBus1, "3 Comslave Meldebus 1"},
        {arComslave3_MeldeBus2, "3 Comslave Meldebus 2"},
        {arComslave3_Comlock, "3 Comslave Comlock"},
        {arMobilteile, "Mobilteile"},
        {arComlock8_15, "Comlock 8 bis 15"},
    }};
    return typen;
}

constexpr std::array<const char*, 16> cBinArray{"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                                "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};

// Takes upper-case letters only and gives -1 for anything else. HexToInt therefore raises its text
// first, while GetHexToBin simply drops what is refused here.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Pads to two digits but never shortens: 10 gives "0A", while a value above 255 would give three
// digits and break the four-digit addresses built from it.
QString hex2(int value) { return QString::number(value, 16).toUpper().rightJustified(2, u'0'); }

// A decimal integer as Delphi's StrToInt reads one: an optional sign, then digits only.
std::optional<int> dezimal(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Catches the empty text as well as a lone sign.
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toInt would also accept blanks around the number.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt fails on a number beyond the int range, so that gives no value either.
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Byte k (from 1) of the block text, or for a Comlock member the whole text,
// as the decoded status line of status byte `statusByte`.
QString dekodiere(int statusByte, const QString& byteText)
{
    // After the reversal the lowest bit stands first, which is the order of the points: "01"
    // becomes "00000001" and then "10000000", so point 1 is set.
    const QString bits = GetBitsDirection(GetHexToBin(byteText));
    // value() gives an empty record for an index outside the table instead of failing; the line
    // then keeps its shape with blank addresses.
    const TRecStatusByte& eintrag = RecStatusByte.value(statusByte);
    QString line;
    line.reserve(64);
    line += QString::number(statusByte);
    line += u',';
    for (int k = 1; k <= 8; ++k) {
        line += eintrag.feld(k);
        line += u',';
        // With a short byte text the state stays empty, but its comma is still written, so later
        // fields keep their positions for GetMP_Zustand.
        if (k <= bits.size())
            line += bits[k - 1];
        line += u',';
    }
    line += bits;
    line += u',';
    return line;
}

// Two hexadecimal digits make one byte, and k counts from 1. For first 6, k 2 and text "01FF" this
// decodes "FF" as status byte 7, with the addresses 0030 to 0037 and eight set bits.
QString decodeByte(int first, int count, int k, const QString& blockText)
{
    if (k < 1 || k > count)
        return {};
    return dekodiere(first + k - 1, blockText.mid(2 * (k - 1), 2));
}

}  // namespace

// Returns a reference into the record, so it must not be kept after the table is rebuilt. The
// static empty text gives a k outside 1 to 8 something lasting to refer to.
const QString& TRecStatusByte::feld(int k) const
{
    static const QString leer;
    switch (k) {
    case 1: return stByte1;
    case 2: return stByte2;
    case 3: return stByte3;
    case 4: return stByte4;
    case 5: return stByte5;
    case 6: return stByte6;
    case 7: return stByte7;
    case 8: return stByte8;
    default: return leer;
    }
}

QString adresse(int punkt) { return QString::number(punkt, 16).toUpper().rightJustified(4, u'0'); }

void StatusByteTabelleInit()
{
    RecStatusByte.clear();
    RecStatusByte.reserve(kStatusBytes + 1);
    const QString null = QStringLiteral("0000");
    // The placeholder makes list index and status byte number equal, which dekodiere relies on
    // when it looks up an entry.
    StatusByte_Neu(0, null, null, null, null, null, null, null, null);
    for (int n = 1; n <= kStatusBytes; ++n) {
        // Status byte n covers the points from 8(n - 1) on: byte 6 starts at 40 and holds 0028 to
        // 002F, byte 131 ends at 1047, which is 0417.
        const int p = 8 * (n - 1);
        StatusByte_Neu(n, adresse(p), adresse(p + 1), adresse(p + 2), adresse(p + 3), adresse(p + 4), adresse(p + 5),
                       adresse(p + 6), adresse(p + 7));
    }
}

// The entry lands at the end whatever itByte says, so calls must come in ascending order from 0 to
// keep index and number equal.
void StatusByte_Neu(int itByte, const QString& st1Byte, const QString& st2Byte, const QString& st3Byte,
                    const QString& st4Byte, const QString& st5Byte, const QString& st6Byte, const QString& st7Byte,
                    const QString& st8Byte)
{
    RecStatusByte.append({itByte, st1Byte, st2Byte, st3Byte, st4Byte, st5Byte, st6Byte, st7Byte, st8Byte});
}

void ResetHexDezTabelle() { RecHexDezTabelle.clear(); }

void HexDezTabelleInit()
{
    ResetHexDezTabelle();
    RecHexDezTabelle.reserve(5 * 256);
    // The decimal number is not the value of the hexadecimal text: the high byte counts in
    // thousands. For h = 1 and l = 16 the pair is "1016" and "0110". Numbers such as 256 to 999
    // have no entry, so looking them up gives "-1".
    for (int h = 0; h <= 4; ++h)
        for (int l = 0; l <= 255; ++l)
            NeuerEintrag(h * 1000 + l, QString::number(h * 1000 + l), hex2(h) + hex2(l));
}

// The index comes from the list size before the append, so it equals the entry's position; the
// first argument is ignored. Note that the record stores the hexadecimal text before the decimal
// one.
void NeuerEintrag(int /*n*/, const QString& stDezWert, const QString& stHexWert)
{
    RecHexDezTabelle.append({int(RecHexDezTabelle.size()), stHexWert, stDezWert});
}

void InitRecBusTypenAktiv()
{
    // Clears every flag. The fifth type is listed here as "Bedienteil", while GetBusTyp returns
    // "Bedienteile" for it, so the two texts cannot be compared for that type.
    for (int i = 0; i < kBusTypen; ++i)
        RecBusTypenAktiv[i] = {i == 4 ? QStringLiteral("Bedienteil") : QString::fromUtf8(busTypen()[i].name), false};
}

// Only sets a flag, and numbers outside 1 to 20 are ignored; InitRecBusTypenAktiv takes the flags
// back.
void SetRecBusTypenAktiv(int itTyp)
{
    if (itTyp >= 1 && itTyp <= kBusTypen)
        RecBusTypenAktiv[itTyp - 1].bAktive = true;
}

// Leaves the tables freshly filled rather than empty, and forgets which bus types were met.
void ClearAll()
{
    HexDezTabelleInit();
    StatusByteTabelleInit();
    InitRecBusTypenAktiv();
}

// Compares text, not numbers: "5" finds "0005", but "05" finds nothing.
QString GetHexZahlFromHexTabelle(const QString& stDezwert)
{
    for (const TRecHexDezTabelle& e : RecHexDezTabelle)
        if (e.sDezZahl == stDezwert)
            return e.sHexZahl;
    return QStringLiteral("-1");
}

// The search text needs the stored form of four upper-case digits; "03FF" gives "3255".
QString GetDezZahlFromHexTabelle(const QString& stHexwert)
{
    for (const TRecHexDezTabelle& e : RecHexDezTabelle)
        if (e.sHexZahl == stHexwert)
            return e.sDezZahl;
    return QStringLiteral("-1");
}

// The placeholder entry is searched too and comes first, so "0000" gives 0, while "0001" gives 1.
int FindeWertInStatusByte(const QString& Suchwert)
{
    for (const TRecStatusByte& e : RecStatusByte)
        for (int k = 1; k <= 8; ++k)
            if (e.feld(k) == Suchwert)
                return e.itStatusbyte;
    return -1;
}

// The result counts from 0, so a hit in first place is 0 and callers must test for >= 0.
int SucheWertInArray(std::span<const int> arr, int wert)
{
    for (std::size_t i = 0; i < arr.size(); ++i)
        if (arr[i] == wert)
            return int(i);
    return -1;
}

int GetIndexBusTyp(int itByte)
{
    for (int i = 0; i < kBusTypen; ++i)
        if (SucheWertInArray(busTypen()[i].bytes, itByte) >= 0)
            return i + 1;
    return -1;
}

// A byte without a bus type, such as 0 or 132, returns before any flag is set. Byte 46 is found as
// type 6 and marks entry 5.
QString GetBusTyp(int itByte)
{
    const int typ = GetIndexBusTyp(itByte);
    if (typ < 0)
        return {};
    SetRecBusTypenAktiv(typ);
    return QString::fromUtf8(busTypen()[typ - 1].name);
}

QString GetMasterEingaenge(int k, const QString& t) { return decodeByte(1, 5, k, t); }
QString GetMasterMB1(int k, const QString& t) { return decodeByte(6, 8, k, t); }
QString GetMasterMB2(int k, const QString& t) { return decodeByte(14, 8, k, t); }
// The text goes in uncut, but GetBitsDirection keeps only the first eight bits, so digits after
// the first two have no effect.
QString GetMasterComlock(int, const QString& t) { return dekodiere(22, t); }
QString GetBedienteil(int k, const QString& t) { return decodeByte(23, 8, k, t); }
QString GetComlock1_7(int k, const QString& t) { return decodeByte(31, 16, k, t); }
QString GetComSlave1Eingaenge(int k, const QString& t) { return decodeByte(47, 5, k, t); }
QString GetComSlave1MB1(int k, const QString& t) { return decodeByte(52, 8, k, t); }
QString GetComSlave1MB2(int k, const QString& t) { return decodeByte(60, 8, k, t); }
QString GetComSlave1Comlock(int, const QString& t) { return dekodiere(68, t); }
QString GetComSlave2Eingaenge(int k, const QString& t) { return decodeByte(69, 5, k, t); }
QString GetComSlave2MB1(int k, const QString& t) { return decodeByte(74, 8, k, t); }
QString GetComSlave2MB2(int k, const QString& t) { return decodeByte(82, 8, k, t); }
QString GetComSlave2Comlock(int, const QString& t) { return dekodiere(90, t); }
QString GetComSlave3Eingaenge(int k, const QString& t) { return decodeByte(91, 5, k, t); }
QString GetComSlave3MB1(int k, const QString& t) { return decodeByte(96, 8, k, t); }
QString GetComSlave3MB2(int k, const QString& t) { return decodeByte(104, 8, k, t); }
QString GetComSlave3Comlock(int, const QString& t) { return dekodiere(112, t); }
QString GetGetMobilTeile(int k, const QString& t) { return decodeByte(113, 3, k, t); }
QString GetComlock8_15(int k, const QString& t) { return decodeByte(116, 16, k, t); }

QStringList ParseStringValues(const QString& Input) { return Input.split(u','); }

QString GetMP_Zustand(int itBit, int itResultwert, const QStringList& felder)
{
    // The highest index used below is 16, the state of point 8. A complete line splits into 19
    // parts, the last one empty because of the closing comma.
    if (felder.size() < 17)
        return {};
    switch (itResultwert) {
    case 1: return felder[0];
    // Field 0 is the status byte, then address and state alternate: point 3 has its address in
    // field 5 and its state in field 6.
    case 2: return itBit >= 1 && itBit <= 8 ? felder[2 * itBit - 1] : QString();
    case 3: return itBit >= 1 && itBit <= 8 ? felder[2 * itBit] : QString();
    case 4: {
        QString alle;
        for (int k = 1; k <= 8; ++k)
            alle += felder[2 * k - 1];
        return alle;
    }
    default: return {};
    }
}

QString GetMP_Zustand(int itBit, int itResultwert, const QString& stValues)
{
    return GetMP_Zustand(itBit, itResultwert, ParseStringValues(stValues));
}

// Four bits per digit, highest first: "2F" gives "00101111". Characters that hexDigit refuses,
// lower-case letters included, add nothing, so the result can be shorter than expected.
QString GetHexToBin(const QString& aHex)
{
    QString bits;
    bits.reserve(aHex.size() * 4);
    for (const QChar c : aHex) {
        const int d = hexDigit(c);
        if (d >= 0)
            bits += QLatin1String(cBinArray[d]);
    }
    return bits;
}

// Reverses the first eight characters and drops the rest: "00101111" becomes "11110100". A shorter
// text is reversed as far as it goes, without padding.
QString GetBitsDirection(const QString& stByteString)
{
    QString result;
    for (int i = 8; i >= 1; --i)
        if (i <= stByteString.size())
            result += stByteString[i - 1];
    return result;
}

// The header is four fields of two characters each, one after the other; a text that ends too
// early gives a shortened or empty field.
QString GetBereich(const QString& sSatz) { return sSatz.mid(0, 2); }
QString GetAdresse(const QString& sSatz) { return sSatz.mid(2, 2); }
QString GetZusatzAdresse(const QString& sSatz) { return sSatz.mid(4, 2); }
QString GetErweiterungAdresse(const QString& sSatz) { return sSatz.mid(6, 2); }

// The text is read as decimal, so "2" and "02" give the same name. Unreadable text becomes -1 and
// ends in the default branch.
QString GetNameAdresserweiterung(const QString& stWert)
{
    switch (dezimal(stWert).value_or(-1)) {
    case 1: return QStringLiteral("Meldeeingänge");
    case 2: return QStringLiteral("Schaltausgänge");
    case 71: return QStringLiteral("Belegtstatus der Eingänge");
    case 72: return QStringLiteral("Belegtstatus der Ausgänge");
    default: return QStringLiteral("unbekannt");
    }
}

// Returns 0 for empty text, more than eight digits or a foreign character, so 0 alone does not
// tell a real zero from unusable input.
int HexToInt(const QString& stHexNum)
{
    const QString text = stHexNum.toUpper();
    if (text.isEmpty() || text.size() > 8)
        return 0;
    quint32 value = 0;
    for (const QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        value = (value << 4) | quint32(d);
    }
    // Eight digits fill all 32 bits, so the top bit becomes the sign: "FFFFFFFF" gives -1.
    // Collecting in an unsigned value keeps the shifts free of signed overflow.
    return static_cast<qint32>(value);
}

// Puts a blank before each pair, the first included: "680202" becomes " 68 02 02". An odd last
// character stands alone.
QString ZeileMitLeerZeichen(const QString& stZeile)
{
    if (stZeile.isEmpty())
        return QStringLiteral(" ");
    QString result;
    result.reserve(stZeile.size() * 3 / 2 + 1);
    for (qsizetype i = 0; i < stZeile.size(); i += 2) {
        result += u' ';
        result += stZeile.mid(i, 2);
    }
    return result;
}

// toHex yields lower-case letters; the raise to upper case is needed because GetHexToBin drops
// those.
QString TransferDataToHex(const QByteArray& sSatz) { return QString::fromLatin1(sSatz.toHex().toUpper()); }

bool CheckPollen(const QString& sSatz) { return sSatz == QLatin1String(kLeerlaufTelegramm); }

// Digits from separate places run together: "MB 1 Nr 23" gives "123".
QString ExtractNumbers(const QString& Input)
{
    QString result;
    for (const QChar c : Input)
        if (c >= u'0' && c <= u'9')
            result += c;
    return result;
}

// Cuts at the first colon; text without one comes back whole, and text that starts with one gives
// an empty result.
QString GetClearTyp(const QString& stText)
{
    const qsizetype colon = stText.indexOf(u':');
    return colon < 0 ? stText : stText.left(colon);
}

// Shared with the evaluation: a text that Delphi's StrToInt reads as a number.
bool istDezimal(const QString& text) { return dezimal(text).has_value(); }

}  // namespace telenot
