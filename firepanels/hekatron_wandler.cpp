/*
 * Rebuilds text lines from received pixel rows and turns them into detector reports.
 * WandlerDecoder cuts the byte stream into rows at each ETX, gathers kBlockZeilen rows into a
 * block, aligns it and compares it cell by cell with the glyph tables. TFmHek_Wandler_Lib feeds
 * the decoder from its port and collects the fields line by line: a date line clears them, text
 * and group lines fill them, and a keyword line hands them to the report step unless the same
 * record was already reported in this maintenance. Rows arrive bottom first, and later text lines
 * go in front of earlier ones.
 */
#include "firepanels/hekatron_wandler.h"

#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/wartung.h"
#include "workflow/wartungsstartneu.h"

#include <QDate>

TFmHek_Wandler_Lib* FmHek_Wandler_Lib = nullptr;

namespace {

// clang-format off
const WandlerGlyph kGrossBuchstaben[] = {
    {u'A', {0x70, 0x88, 0x88, 0x88, 0xF8, 0x88, 0x88}}, {u'B', {0xF0, 0x88, 0x88, 0xF0, 0x88, 0x88, 0xF0}},
    {u'C', {0x70, 0x88, 0x80, 0x80, 0x80, 0x88, 0x70}}, {u'D', {0xE0, 0x90, 0x88, 0x88, 0x88, 0x90, 0xE0}},
    {u'E', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8}}, {u'F', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0x80}},
    {u'G', {0x70, 0x88, 0x80, 0xB8, 0x88, 0x88, 0x78}}, {u'H', {0x88, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88}},
    {u'I', {0x70, 0x20, 0x20, 0x20, 0x20, 0x20, 0x70}}, {u'J', {0x38, 0x10, 0x10, 0x10, 0x10, 0x90, 0x60}},
    {u'K', {0x88, 0x90, 0xA0, 0xC0, 0xA0, 0x90, 0x88}}, {u'L', {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xF8}},
    {u'M', {0x88, 0xD8, 0xA8, 0xA8, 0x88, 0x88, 0x88}}, {u'N', {0x88, 0x88, 0xC8, 0xA8, 0x98, 0x88, 0x88}},
    {u'O', {0x70, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70}}, {u'P', {0xF0, 0x88, 0x88, 0xF0, 0x80, 0x80, 0x80}},
    {u'Q', {0x70, 0x88, 0x88, 0x88, 0xA8, 0x90, 0x68}}, {u'R', {0xF0, 0x88, 0x88, 0xF0, 0xA0, 0x90, 0x88}},
    {u'S', {0x78, 0x80, 0x80, 0x70, 0x08, 0x08, 0xF0}}, {u'T', {0xF8, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    {u'U', {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70}}, {u'V', {0x88, 0x88, 0x88, 0x88, 0x88, 0x50, 0x20}},
    {u'W', {0x88, 0x88, 0x88, 0xA8, 0xA8, 0xA8, 0x50}}, {u'X', {0x88, 0x88, 0x50, 0x20, 0x50, 0x88, 0x88}},
    {u'Y', {0x88, 0x88, 0x88, 0x50, 0x20, 0x20, 0x20}}, {u'Z', {0xF8, 0x08, 0x10, 0x20, 0x40, 0x80, 0xF8}},
    {u' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {u'Ä', {0x50, 0x00, 0x70, 0x88, 0x88, 0xF8, 0x88}},
    {u'Ö', {0x50, 0x00, 0x70, 0x88, 0x88, 0x88, 0x70}}, {u'Ü', {0x50, 0x00, 0x88, 0x88, 0x88, 0x88, 0x70}},
};

const WandlerGlyph kKleinBuchstaben[] = {
    {u'a', {0x00, 0x00, 0x70, 0x08, 0x78, 0x88, 0x78}}, {u'b', {0x80, 0x80, 0xB0, 0xC8, 0x88, 0x88, 0xF0}},
    {u'c', {0x00, 0x00, 0x70, 0x80, 0x80, 0x88, 0x70}}, {u'd', {0x08, 0x08, 0x68, 0x98, 0x88, 0x88, 0x78}},
    {u'e', {0x00, 0x00, 0x70, 0x88, 0xF8, 0x80, 0x70}}, {u'f', {0x30, 0x48, 0x40, 0xE0, 0x40, 0x40, 0x40}},
    {u'g', {0x00, 0x78, 0x88, 0x88, 0x78, 0x08, 0x70}}, {u'h', {0x80, 0x80, 0xB0, 0xC8, 0x88, 0x88, 0x88}},
    {u'i', {0x20, 0x00, 0x60, 0x20, 0x20, 0x20, 0x70}}, {u'j', {0x10, 0x00, 0x30, 0x10, 0x10, 0x90, 0x60}},
    {u'k', {0x80, 0x80, 0x90, 0xA0, 0xC0, 0xA0, 0x90}}, {u'l', {0x60, 0x20, 0x20, 0x20, 0x20, 0x20, 0x70}},
    {u'm', {0x00, 0x00, 0xD0, 0xA8, 0xA8, 0x88, 0x88}}, {u'n', {0x00, 0x00, 0xB0, 0xC8, 0x88, 0x88, 0x88}},
    {u'o', {0x00, 0x00, 0x70, 0x88, 0x88, 0x88, 0x70}}, {u'p', {0x00, 0x00, 0xF0, 0x88, 0xF0, 0x80, 0x80}},
    {u'q', {0x00, 0x00, 0x68, 0x98, 0x78, 0x08, 0x08}}, {u'r', {0x00, 0x00, 0xB0, 0xC8, 0x80, 0x80, 0x80}},
    {u's', {0x00, 0x00, 0x70, 0x80, 0x70, 0x08, 0xF0}}, {u't', {0x40, 0x40, 0xE0, 0x40, 0x40, 0x48, 0x30}},
    {u'u', {0x00, 0x00, 0x88, 0x88, 0x88, 0x98, 0x68}}, {u'v', {0x00, 0x00, 0x88, 0x88, 0x88, 0x50, 0x20}},
    {u'w', {0x00, 0x00, 0x00, 0x88, 0xA8, 0xA8, 0x50}}, {u'x', {0x00, 0x00, 0x88, 0x50, 0x20, 0x50, 0x88}},
    {u'y', {0x00, 0x00, 0x88, 0x88, 0x78, 0x08, 0x70}}, {u'z', {0x00, 0x00, 0xF8, 0x10, 0x20, 0x40, 0xF8}},
    {u'ä', {0x50, 0x00, 0x70, 0x08, 0x78, 0x88, 0x78}}, {u'ö', {0x50, 0x00, 0x00, 0x70, 0x88, 0x88, 0x70}},
    {u'ü', {0x50, 0x00, 0x00, 0x88, 0x88, 0x98, 0x68}},
};

const WandlerGlyph kZahlen[] = {
    {u'0', {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70}}, {u'1', {0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70}},
    {u'2', {0x70, 0x88, 0x08, 0x10, 0x20, 0x40, 0xF8}}, {u'3', {0xF8, 0x10, 0x20, 0x10, 0x08, 0x88, 0x70}},
    {u'4', {0x10, 0x30, 0x50, 0x90, 0xF8, 0x10, 0x10}}, {u'5', {0xF8, 0x80, 0xF0, 0x08, 0x08, 0x88, 0x70}},
    {u'6', {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70}}, {u'7', {0xF8, 0x08, 0x10, 0x20, 0x40, 0x40, 0x40}},
    {u'8', {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70}}, {u'9', {0x70, 0x88, 0x88, 0x78, 0x08, 0x10, 0x60}},
};

const WandlerGlyph kSonderZeichen[] = {
    {u'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x60}}, {u',', {0x00, 0x00, 0x00, 0x00, 0x60, 0x20, 0x40}},
    {u';', {0x00, 0x60, 0x60, 0x00, 0x60, 0x20, 0x40}}, {u':', {0x00, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00}},
    {u'-', {0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00}}, {u'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8}},
    {u'"', {0x50, 0x50, 0x50, 0x00, 0x00, 0x00, 0x00}}, {u'/', {0x00, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00}},
    {u'(', {0x10, 0x20, 0x40, 0x40, 0x40, 0x20, 0x10}}, {u')', {0x40, 0x20, 0x10, 0x10, 0x10, 0x20, 0x40}},
};
// clang-format on

// At most this many reports of a maintenance are remembered; beyond, the
// oldest may be reported again (never one lost).
constexpr qsizetype kGemerkteMeldungen = 20000;

// The row as bytes again; the text holds only "0" and "1".
quint8 alsByte(const QByteArray& bits)
{
    // The first character becomes the highest bit: "00000101" gives 5. An empty text, as a missing
    // cell supplies, gives 0.
    quint8 wert = 0;
    for (const char c : bits)
        wert = static_cast<quint8>((wert << 1) | (c == '1' ? 1 : 0));
    return wert;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoder

std::span<const WandlerGlyph> WandlerDecoder::RecGrossBuchstaben() { return kGrossBuchstaben; }
std::span<const WandlerGlyph> WandlerDecoder::RecKleinBuchstaben() { return kKleinBuchstaben; }
std::span<const WandlerGlyph> WandlerDecoder::RecZahlen() { return kZahlen; }
std::span<const WandlerGlyph> WandlerDecoder::RecSonderZeichen() { return kSonderZeichen; }

// The four tables in one list, built at the first call. Searches run from the front, so if two
// entries had the same rows, the one from the earlier table would win.
const QList<WandlerGlyph>& WandlerDecoder::glyphen()
{
    static const QList<WandlerGlyph> alle = [] {
        QList<WandlerGlyph> g;
        for (const auto tabelle : {RecGrossBuchstaben(), RecKleinBuchstaben(), RecZahlen(), RecSonderZeichen()})
            g.append(QList<WandlerGlyph>(tabelle.begin(), tabelle.end()));
        return g;
    }();
    return alle;
}

// The way back from a character to its pixels, case-sensitive; a character found in none of the
// tables gives nullopt.
std::optional<WandlerGlyph> WandlerDecoder::glyph(QChar zeichen)
{
    for (const WandlerGlyph& g : glyphen())
        if (g.zeichen == zeichen.unicode())
            return g;
    return std::nullopt;
}

// Action 0 ends the text collection without a report, 1 reports the record, and -1 marks an entry
// that is no keyword. The unused places up to 50 keep an empty word, which findeKeyword() has to
// skip.
const std::array<TRecKeywords, 50>& WandlerDecoder::RecKeywords()
{
    static const std::array<TRecKeywords, 50> tabelle = [] {
        std::array<TRecKeywords, 50> t;
        for (int i = 0; i < 50; ++i)
            t[i] = {i + 1, QString(), -1};
        const std::pair<const char*, int> woerter[] = {
            {"RUHE", 0},       {"REVISION", 0},        {"SELEKTIV RESET", 0}, {"REV-FEUER", 1},
            {"FEUER", 1},      {"REV-ALARM RAUCH", 1}, {"ALARM RAUCH", 1},    {"REV-ALARM TEMP", 1},
            {"ALARM TEMP", 1}, {"ANSTEUER AUTO", 1},   {"AKTIV", 1},
        };
        int i = 0;
        for (const auto& [wort, aktion] : woerter) {
            t[i] = {i + 1, QString::fromLatin1(wort), aktion};
            ++i;
        }
        return t;
    }();
    return tabelle;
}

// Drops a begun block and the count of dark rows, so that the next row with a lit pixel opens a
// new block. The value -1 in indexZeilen stands for "between two blocks"; within a block it is the
// 1-based number of the current row.
void WandlerDecoder::Init()
{
    indexZeilen = -1;
    TDatenSatz.clear();
    m_unbeleuchtet = 0;
}

QByteArray WandlerDecoder::AnsiStringToBinaryString(const QByteArray& bytes)
{
    QByteArray bits;
    bits.reserve(bytes.size() * 8);
    for (const char c : bytes)
        bits += zeileAlsText(static_cast<quint8>(c));
    return bits;
}

// Highest bit first, so the text reads like the pixels from left to right: 0xA0 becomes
// "10100000".
QByteArray WandlerDecoder::zeileAlsText(quint8 zeile)
{
    QByteArray bits(8, '0');
    for (int i = 0; i < 8; ++i)
        if (zeile & (0x80 >> i))
            bits[i] = '1';
    return bits;
}

// Takes blocks cut at arbitrary places: DataPacket and m_verwerfen are kept between calls, so a
// row may begin in one block and end in a later one. Lines whose text is empty after trimming are
// left out of the result.
QList<WandlerZeile> WandlerDecoder::empfangeZeilen(const QByteArray& bytes)
{
    QList<WandlerZeile> zeilen;
    for (const char c : bytes) {
        if (c == kEtx) {
            // The packet is taken out before it is evaluated, so the next byte starts with an
            // empty one. The ETX also ends the discarding of an overlong packet, and the packet
            // after it counts again.
            const QByteArray paket = std::exchange(DataPacket, QByteArray());
            if (!std::exchange(m_verwerfen, false)) {
                if (std::optional<WandlerZeile> zeile = DoSomethingWithPacket(paket); zeile && !zeile->text.isEmpty())
                    zeilen << std::move(*zeile);
            }
            continue;
        }
        if (m_verwerfen)
            continue;
        DataPacket += AnsiStringToBinaryString(QByteArray(1, c));
        // Longer than a row: no row any more, whatever follows up to the ETX.
        if (DataPacket.size() > kZeilenBits) {
            DataPacket.clear();
            m_verwerfen = true;
            // Counted once per packet, since the remaining bytes are skipped above; the module
            // compares the count before and after a call to trace each loss.
            ++m_ueberlang;
        }
    }
    return zeilen;
}

QStringList WandlerDecoder::empfange(const QByteArray& bytes)
{
    QStringList texte;
    for (const WandlerZeile& z : empfangeZeilen(bytes))
        texte << z.text;
    return texte;
}

// Places one row. Between blocks, dark rows are only counted; the first row with a lit pixel opens
// a block, and from then on dark rows belong to it too. The line comes back with the row that
// completes the block, otherwise nullopt.
std::optional<WandlerZeile> WandlerDecoder::DoSomethingWithPacket(const QByteArray& packet)
{
    // A row of the wrong length is passed over without counting as a dark row or as a row of the
    // block.
    if (packet.size() != kZeilenBits)
        return std::nullopt;
    if (indexZeilen == -1) {
        if (!packet.contains('1')) {
            // Bounded: only a gap of up to a few rows decides anything.
            m_unbeleuchtet = qMin(m_unbeleuchtet + 1, 1000);
            return std::nullopt;
        }
        indexZeilen = 1;
        // The dark rows just before the block are kept for richteAus(), because some of them may
        // be the empty lower pixel rows of the characters.
        m_vorlauf = std::exchange(m_unbeleuchtet, 0);
    }
    std::optional<WandlerZeile> zeile = SchreibeDatenSatz(packet);
    // Settled before the line is handled.
    if (indexZeilen >= kBlockZeilen)
        indexZeilen = -1;
    else if (indexZeilen != -1)
        ++indexZeilen;
    // Rows an earlier start of the block left over are framed again; fewer
    // than seven, they cannot complete a block of their own.
    for (const QByteArray& r : std::exchange(m_rest, {}))
        DoSomethingWithPacket(r);
    return zeile;
}

std::optional<WandlerZeile> WandlerDecoder::SchreibeDatenSatz(const QByteArray& zeile)
{
    if (indexZeilen == -1)
        return std::nullopt;
    TDatenSatz.append(zeile);
    if (indexZeilen < kBlockZeilen)
        return std::nullopt;
    std::optional<WandlerZeile> gelesen;
    // The block is cleared whether or not it was read, so the next one starts from an empty list.
    if (TDatenSatz.size() >= kBlockZeilen)
        gelesen = richteAus();
    TDatenSatz.clear();
    return gelesen;
}

// Finds where the block really begins. A block opens at its first lit row, but characters such as
// "-" have dark rows below that. So 0, 1, 2 and more dark rows are put in front, never more than
// were received, and the same number is cut off at the end; only readings without an unreadable
// cell are candidates.
WandlerZeile WandlerDecoder::richteAus()
{
    const QList<QByteArray> block = TDatenSatz.mid(TDatenSatz.size() - kBlockZeilen);
    const QByteArray dunkel(kZeilenBits, '0');
    std::optional<WandlerZeile> beste;
    int besteVorn = 0;
    for (int vorn = 0; vorn <= qMin(m_vorlauf, kBlockZeilen - 1); ++vorn) {
        QList<QByteArray> zeilen(vorn, dunkel);
        zeilen += block.mid(0, kBlockZeilen - vorn);
        WandlerZeile z = lese(zeilen);
        if (!z.unlesbar.isEmpty())
            continue;
        // Among readable positions the one wins whose remaining gap is closest to the gap before
        // the previous line; on a tie the smaller shift stays. A single lit bar reads as "_" with
        // no shift and as "-" with three rows in front. With 5 dark rows before it and a previous
        // gap of 2, the distances are 3 and 0, so it is "-".
        if (!beste || std::abs(m_vorlauf - vorn - m_luecke) < std::abs(m_vorlauf - besteVorn - m_luecke)) {
            beste = std::move(z);
            besteVorn = vorn;
        }
    }
    // No position is fully readable: the block is taken as it came, so that its unreadable cells
    // reach the trace.
    if (!beste) {
        beste = lese(block);
        besteVorn = 0;
    }
    m_luecke = m_vorlauf - besteVorn;
    // The rows cut off at the end, as many as were put in front, belong to what follows;
    // DoSomethingWithPacket() feeds them in again. With no shift this is empty.
    m_rest = block.mid(kBlockZeilen - besteVorn);
    beste->text = beste->text.trimmed();
    return *beste;
}

// Cuts a row into cells of eight pixels, each followed by a blank: "1111000000001111" becomes
// "11110000 00001111 ". The split in lese() skips the empty part behind the last blank.
QString WandlerDecoder::BlockTeilung(const QByteArray& zeile)
{
    QString geteilt;
    for (qsizetype i = 0; i < zeile.size(); i += 8)
        geteilt += QString::fromLatin1(zeile.mid(i, 8)) + QLatin1Char(' ');
    return geteilt;
}

// Reads a block at exactly the given position and keeps no state, which lets richteAus() try
// several positions. Each cell adds one character, an unreadable one kUnbekannt and an entry with
// its pixels, so positions in the text match cell numbers until the text is trimmed.
WandlerZeile WandlerDecoder::lese(const QList<QByteArray>& zeilen)
{
    WandlerZeile gelesen;
    if (zeilen.size() != kBlockZeilen)
        return gelesen;
    std::array<QStringList, kBlockZeilen> zellen;
    for (int k = 0; k < kBlockZeilen; ++k)
        zellen[k] = BlockTeilung(zeilen[k]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int c = 0; c < kZellen; ++c) {
        std::array<QByteArray, 7> zelle;
        // Glyph row 1 (top) is the last row received.
        for (int k = 0; k < kBlockZeilen; ++k)
            zelle[k] = zellen[kBlockZeilen - 1 - k].value(c).toLatin1();
        const QChar zeichen = CheckZeichen(zelle);
        if (zeichen == kUnbekannt) {
            UnlesbareZelle u;
            u.nummer = c + 1;
            for (int k = 0; k < kBlockZeilen; ++k)
                u.zeilen[k] = alsByte(zelle[k]);
            gelesen.unlesbar << u;
        }
        gelesen.text += zeichen;
    }
    return gelesen;
}

QString WandlerDecoder::WerteDatenSatzAus(const QList<QByteArray>& zeilen) { return lese(zeilen).text; }

// The comparison is exact over all seven rows: one wrong pixel makes the cell kUnbekannt unless
// the result happens to be another glyph. There is no nearest match.
QChar WandlerDecoder::CheckZeichen(const std::array<QByteArray, 7>& zeilen)
{
    std::array<quint8, 7> zelle{};
    bool leer = true;
    for (int k = 0; k < 7; ++k) {
        if (zeilen[k].size() != 8)
            return kUnbekannt;
        zelle[k] = alsByte(zeilen[k]);
        leer = leer && zelle[k] == 0;
    }
    if (leer)
        return QLatin1Char(' ');
    for (const WandlerGlyph& g : glyphen())
        if (g.zeilen == zelle)
            return QChar(g.zeichen);
    return kUnbekannt;
}

// ---------------------------------------------------------------------------
// Module

TFmHek_Wandler_Lib::TFmHek_Wandler_Lib(QObject* parent) : QObject(parent), nrHekatron(new SerialPort(this))
{
    nrHekatron->portName = QStringLiteral("COM4");
    nrHekatron->baudRate = 57600;
    nrHekatron->parity = QSerialPort::NoParity;
    nrHekatron->stopBits = QSerialPort::OneStop;
    nrHekatron->dataBits = QSerialPort::Data8;
    // Received blocks reach the object through this callback, which holds a bare pointer to it;
    // the port must not deliver after the object is gone.
    nrHekatron->onReceive = [this](const QByteArray& block) { nrHekatronAfterReceive(block); };

    m_profil.name = QStringLiteral("Hekatron Integral über Wandler");
    m_profil.testLaeuft = ReportProfile::TestLaeuft::TestflagOhneTestmelder;
    m_profil.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
    m_profil.gueltigkeit = ReportProfile::Gueltigkeit::GruppeOderMelder;
    m_profil.fehlerText = QStringLiteral(
        "Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch Melder ");
    m_profil.fallback = false;
    m_profil.traceMitEreignis = false;
    // Storing and sending follow the own copies; the test, the intake's flag.
    m_profil.eigenerWartungStart = &bWartungStartJN;
    // The profile keeps the addresses of the two flags, so a later change by starten() or
    // uebernehmeFlags() counts without touching the profile. It therefore belongs to this one
    // object and cannot be shared like a static profile.
    m_profil.eigenesMelderSenden = &bMelderSenden;
}

TFmHek_Wandler_Lib::~TFmHek_Wandler_Lib()
{
    // Only the object the global pointer names may clear it; destroying another instance leaves it
    // as it is.
    if (FmHek_Wandler_Lib == this)
        FmHek_Wandler_Lib = nullptr;
}

void TFmHek_Wandler_Lib::trace(const QString& zeile) const
{
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(zeile);
}

void TFmHek_Wandler_Lib::Init() { decoder.Init(); }

void TFmHek_Wandler_Lib::SetzeComPara()
{
    const QString name = strComName.trimmed();
    // A name goes before the number, and a name of blanks only counts as none. Speed and character
    // format are fixed here; starten() stores such values too, but they are not used for the port.
    nrHekatron->portName = name.isEmpty() ? SerialPort::nameForNumber(intComPortNr) : name;
    nrHekatron->baudRate = 57600;
    nrHekatron->parity = QSerialPort::NoParity;
    nrHekatron->stopBits = QSerialPort::OneStop;
    nrHekatron->dataBits = QSerialPort::Data8;
}

void TFmHek_Wandler_Lib::nrHekatronAfterReceive(const QByteArray& block)
{
    const int ueberlangVorher = decoder.ueberlangePakete();
    // The whole block is decoded before its first line is handled. A report may open a dialog, and
    // data received meanwhile must not meet the decoder in the middle of this block.
    const QList<WandlerZeile> zeilen = decoder.empfangeZeilen(block);
    for (int i = ueberlangVorher; i < decoder.ueberlangePakete(); ++i)
        trace(QStringLiteral("Wandler: Paket ohne ETX länger als eine Pixelzeile verworfen"));
    for (const WandlerZeile& zeile : zeilen) {
        for (const UnlesbareZelle& z : zeile.unlesbar) {
            QStringList pixel;
            for (const quint8 reihe : z.zeilen)
                pixel << QStringLiteral("%1").arg(reihe, 2, 16, QLatin1Char('0')).toUpper();
            trace(QStringLiteral("Wandler: Zelle %1 unlesbar (%2): %3")
                      .arg(z.nummer)
                      .arg(pixel.join(QLatin1Char(' ')), zeile.text));
        }
        WerteAus_Daten(zeile.text);
    }
}

bool TFmHek_Wandler_Lib::CheckDatum(const QString& zeile)
{
    const QString teil = zeile.left(8).trimmed();
    for (const char* form : {"dd.MM.yy", "d.M.yy", "dd.MM.yyyy", "d.M.yyyy"})
        if (QDate::fromString(teil, QLatin1String(form)).isValid())
            return true;
    return false;
}

const TRecKeywords* TFmHek_Wandler_Lib::findeKeyword(const QString& zeile)
{
    // Drops unreadable signs, so a disturbed cell beside the word does no harm, while one in place
    // of a letter leaves the word too short to match. The whole line has to equal the keyword;
    // "REV-FEUER" is not taken for "FEUER".
    const QString lesbar = QString(zeile).remove(WandlerDecoder::kUnbekannt).trimmed();
    // Without the test for an empty word, a blank line would match the unfilled places of the
    // table. The returned pointer stays valid because the table is static.
    for (const TRecKeywords& k : WandlerDecoder::RecKeywords())
        if (!k.sWord.isEmpty() && k.sWord == lesbar)
            return &k;
    return nullptr;
}

int TFmHek_Wandler_Lib::CheckKeyword(const QString& zeile)
{
    const TRecKeywords* k = findeKeyword(zeile);
    return k ? k->iAktion : -1;
}

// Handles one line in a fixed order: date, keyword, group, then free text. A keyword reports the
// fields as they stand, so the group has to arrive before it. The fields are not cleared after a
// report but by the next date line.
void TFmHek_Wandler_Lib::WerteAus_Daten(const QString& zeile)
{
    if (CheckDatum(zeile)) {
        trace(QStringLiteral("Prüfe auf Satzanfang ") + zeile);
        strGruppe.clear();
        strMelderNr.clear();
        strMelderText.clear();
        strDatum = ReportStep::now().date().toString(QStringLiteral("dd.MM.yyyy"));
        // In "01.02.24 12:34:56" the time starts at index 9. The date comes from the computer's
        // clock instead, and the received line is kept in m_datumsZeile for the comparison of
        // records.
        strUhrzeit = zeile.mid(9, 8);
        bBeginSatz = true;
        m_datumsZeile = zeile;
        return;
    }

    trace(QStringLiteral("Keyword ") + zeile);
    const TRecKeywords* keyword = findeKeyword(zeile);
    const int aktion = keyword ? keyword->iAktion : -1;
    if (aktion == 0) {
        bBeginSatz = false;
        return;
    }
    if (aktion == 1) {
        bBeginSatz = false;
        // The keyword itself: a line with an unreadable cell reports as the same event.
        strEreignis = keyword->sWord;
        // Checked and remembered before the report runs, so the same record arriving again while a
        // dialog is open is already refused.
        if (!merkeGemeldet()) {
            trace(QStringLiteral("In dieser Wartung bereits gemeldet: ") + zeile);
            return;
        }
        Verarbeite_Daten();
        return;
    }

    trace(QStringLiteral("text ") + zeile);
    // "STEUERUNG" goes before "GRUPPE": a line with both words is a control group.
    const bool steuerung = zeile.contains(QLatin1String("STEUERUNG"));
    const bool gruppe = !steuerung && zeile.contains(QLatin1String("GRUPPE")) && zeile.contains(QLatin1Char('/'));
    if ((steuerung || gruppe) && zeile.contains(WandlerDecoder::kUnbekannt)) {
        // A misread group would be reported as another detector.
        trace(QStringLiteral("Unbekanntes Zeichen, keine Gruppe und kein Melder: ") + zeile);
        bBeginSatz = false;
        return;
    }
    if (steuerung) {
        // "STEUERUNG 7" gives the group "SG7"; a control group has no detector, so the number is
        // set to "00".
        strGruppe = QStringLiteral("SG") + zeile.mid(9).trimmed();
        strMelderNr = QStringLiteral("00");
        bBeginSatz = false;
        trace(QStringLiteral("SG Gruppe ") + strGruppe);
    } else if (gruppe) {
        // "GRUPPE 12/3" leaves "12/3", which gives group "12" and detector "3".
        const QString rest = zeile.mid(6).trimmed();
        const qsizetype schraeg = rest.indexOf(QLatin1Char('/'));
        // Without a "/" in the rest indexOf() gives -1, and left(-1) would return the whole text;
        // the lower limit of 0 keeps the group empty, and the rest goes to the detector.
        strGruppe = rest.left(qMax<qsizetype>(schraeg, 0));
        strMelderNr = rest.mid(schraeg + 1);
        bBeginSatz = false;
    } else if (bBeginSatz) {
        // Each later line goes in front of the earlier ones.
        strMelderText = strMelderText.isEmpty() ? zeile : (zeile + QLatin1Char(' ') + strMelderText).trimmed();
    }
}

QString TFmHek_Wandler_Lib::satzKennung() const
{
    // The separator keeps neighbouring fields apart: group "1" with detector "23" would otherwise
    // equal group "12" with detector "3". The date line goes in as received, so a repetition after
    // midnight is still recognised although strDatum has moved on.
    return QStringList{m_datumsZeile, strUhrzeit, strEreignis, strGruppe, strMelderNr, strMelderText}.join(QChar(0x1F));
}

// True when the current record is new in this maintenance; it is then remembered, whatever the
// report step makes of it later. The set answers the lookup, the list keeps the order of arrival,
// and both always hold the same entries.
bool TFmHek_Wandler_Lib::merkeGemeldet()
{
    // A new maintenance, or another one resumed, starts with an empty memory.
    const QString wartung = FmWartung ? FmWartung->sSatzDSN : QString();
    // istNeuerLauf() stands first so that it is called each time; behind the "||" it would be left
    // out whenever the maintenance differs.
    if (TFmBMALib::istNeuerLauf(m_lauf) || wartung != m_wartung) {
        m_wartung = wartung;
        m_gemeldet.clear();
        m_gemeldetFolge.clear();
    }
    const QString kennung = satzKennung();
    if (m_gemeldet.contains(kennung))
        return false;
    m_gemeldet.insert(kennung);
    m_gemeldetFolge << kennung;
    // The 20001st entry pushes out the oldest, which brings both containers back to the limit.
    if (m_gemeldetFolge.size() > kGemerkteMeldungen)
        m_gemeldet.remove(m_gemeldetFolge.takeFirst());
    return true;
}

void TFmHek_Wandler_Lib::Verarbeite_Daten()
{
    // Taken at the very start, so that neither the tracing nor a dialog of the step delays the
    // receipt time.
    const QDateTime eingang = ReportStep::now();
    trace(QStringLiteral("-> ") + strDatum + QLatin1Char(' ') + strUhrzeit);
    trace(QStringLiteral("-> ") + strMelderText);
    trace(QStringLiteral("-> ") + strGruppe);
    trace(QStringLiteral("-> ") + strMelderNr);

    strZeitStempel = strDatum + QLatin1Char(' ') + strUhrzeit;
    // The test is the intake's; the own flag records that a test report was seen.
    if (FmBMALib && FmBMALib->bMelderTest && !FmBMALib->bTestMelderDa)
        bMelderTest = true;

    DetectorReport report;
    report.datum = strDatum;
    report.uhrzeit = strUhrzeit;
    report.ereignis = strEreignis;
    report.melder = strMelderNr;
    report.gruppe = strGruppe;
    report.text = strMelderText;
    report.eingang = eingang;
    m_step.run(report, m_profil);
    // Read only after the step has run, since the record's id is taken from the same report
    // object.
    iTempMIDCounter = report.id;
}

// Starts in test mode with sending off; uebernehmeFlags() later replaces both with the intake's
// values. With oeffnen false the port values are only stored, and oeffnePort() can apply them
// later.
void TFmHek_Wandler_Lib::starten(const PortWerte& werte, bool oeffnen)
{
    Init();
    bMelderTest = true;
    bMelderSenden = false;
    intComPortNr = werte.nummer;
    strComName = werte.name;
    intBaudrate = werte.baudrate;
    strParity = werte.parity;
    strStopbit = werte.stopBit;
    intDatenbit = werte.datenBits;
    if (!oeffnen)
        return;
    SetzeComPara();
    nrHekatron->open();
}

void TFmHek_Wandler_Lib::oeffnePort()
{
    // An open port keeps its settings; changed values count only after schliessePort() and a new
    // opening.
    if (nrHekatron->isOpen())
        return;
    // The unlock copies the port values without applying them.
    SetzeComPara();
    nrHekatron->open();
}

void TFmHek_Wandler_Lib::schliessePort() { nrHekatron->close(); }

// Takes a snapshot: later changes of the intake's flags do not show here until the next call.
// Without an intake the own flags stay as they are.
void TFmHek_Wandler_Lib::uebernehmeFlags()
{
    if (!FmBMALib)
        return;
    bMelderTest = FmBMALib->bMelderTest;
    bMelderSenden = FmBMALib->bMelderSenden;
    bWartungStartJN = FmBMALib->bWartungStartJN;
}
