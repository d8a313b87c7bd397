/*
 * Turns one state telegram into point states. ErstelleZustandMatrix cuts the hex text down to its
 * data block, stops on an address it does not read, then walks kBloecke and takes the data off the
 * front, block by block. Each piece goes to lese, which prints it, decodes eight points per pass
 * and writes changes to the matrix before passing them on. The order of kBloecke is therefore the
 * order of the data in the telegram, and a row's index plus one is the number the named readers
 * give to lese.
 */
#include "telenot/auswertung.h"

#include "telenot/matrix.h"
#include "telenot/telenotlib.h"
#include "workflow/emalog.h"

#include <array>

namespace {

using namespace telenot;

// One bus block of the state telegram.
struct BlockArt {
    // Data bytes of the block. The cut is twice as long because the data is hex text: 5 bytes are
    // 10 digits. A wrong size here shifts all blocks after it.
    int bytes;
    int flag;  // the presence flag tested first; 0 none
    // Called as decoder(k, block) with k counting from 1; ParseStringValues splits its result into
    // the fields lese reads.
    Decoder decoder;
    bool comlock;  // decodes its one byte whole
    const char* label;
    const char* klammer;
    // Reported when the data ends before this block; the evaluation then stops.
    const char* keineDaten;
    const char* keineDatenLog;  // nullptr: as keineDaten
    const char* fehler;
    const char* fehlerLog;  // nullptr: as fehler
    // When true, the hex text of the block is added to both error texts.
    bool fehlerMitBlock;
};

// clang-format off
constexpr std::array<BlockArt, 20> kBloecke{{
    {5, 0, GetMasterEingaenge, false, "Master Eingänge        ", " (5)", "Datenstatz ohne Meldepunkte", nullptr,
     "Master Eingänge Daten fehlerhaft", nullptr, false},
    {8, 0, GetMasterMB1, false, "Master Meldebus 1       ", " (8)", "Master MB 1 keine Daten", nullptr,
     "Master MB 1 Daten Fehlerhaft", "Master MB 1 Daten fehlerhaft", false},
    {8, 0, GetMasterMB2, false, "Master Meldebus 2       ", " (8)", "Master MB 2 keine Daten", nullptr,
     "Master MB 2  Daten fehlerhaft", nullptr, false},
    {1, 0, GetMasterComlock, true, "Master Comlock       ", " (1)", "Master Comlock keine Daten", nullptr,
     "Master Comlock keine Daten", nullptr, false},
    {8, 0, GetBedienteil, false, "Bedienteil       ", " (8)", "Bedienteil keine Daten", nullptr,
     "Bedienteil  Daten fehlerhaft", "Bedienteil Daten fehlerhaft", false},
    {16, 0, GetComlock1_7, false, "Comlock 1 - 7      ", " (16)", "comlock1_7 keine Daten", nullptr,
     "comlock1_7 keine Daten", nullptr, false},
    {5, 7, GetComSlave1Eingaenge, false, "Comslave 1 Eingänge        ", " (5)", "Comslave 1 Eingänge keine Daten",
     nullptr, "Comslave 1 Eingänge Daten fehlerhaft ", nullptr, true},
    {8, 8, GetComSlave1MB1, false, "1 Comslave  Meldebus 1       ", " (8)", "Comslave 1 Meldebus 1  keine Daten",
     nullptr, "Comslave 1 Meldebus 1 Daten fehlerhaft ", nullptr, true},
    {8, 9, GetComSlave1MB2, false, "1 Comslave  Meldebus 2       ", " (8)", "Comslave 1 Meldebus 2  keine Daten ",
     nullptr, "Comslave 1 Meldebus 2  Daten fehlerhaft ", nullptr, true},
    {1, 10, GetComSlave1Comlock, true, "1 Comslave Comlock       ", " (1)", "Comslave 1 Leser  keine Daten", nullptr,
     "Comslave 1 Leser  Daten fehlerhaft ", nullptr, true},
    {5, 11, GetComSlave2Eingaenge, false, "2 Comslave  Eingänge        ", " (5)", "Comslave 2 Eingänge  keine Daten",
     nullptr, "Comslave 2 Eingänge  Daten fehlerhaft ", "Comslave 2 Eingänge Daten fehlerhaft ", true},
    {8, 12, GetComSlave2MB1, false, "2 Comslave  Meldebus 1       ", " (8)", "Comslave 2 MB 1  keine Daten", nullptr,
     "Comslave 2 MB 1  Daten fehlerhaft ", "Comslave 2 MB 1 Daten fehlerhaft ", true},
    {8, 0, GetComSlave2MB2, false, "2 Comslave  Meldebus 2       ", " (8)", "Comslave 2 MB 2  keine Daten", nullptr,
     "Comslave 2 MB 2  Daten fehlerhaft ", nullptr, true},
    {1, 0, GetComSlave2Comlock, true, "2 Comslave Comlock       ", " (1)", "Comslave 2 Comlock  keine Daten", nullptr,
     "Comslave 2 Comlock Daten fehlerhaft ", nullptr, true},
    {5, 15, GetComSlave3Eingaenge, false, "3 Comslave  Eingänge        ", " (5)", "Comslave 3 Eingänge  keine Daten",
     "Comslave 3 Eingaänge  keine Daten", "Comslave 3 Eingänge Daten fehlerhaft ",
     "Comslave 3 Eingaänge Daten fehlerhaft ", true},
    {8, 0, GetComSlave3MB1, false, "3 Comslave  Meldebus 1       ", " (8)", "Comslave 3 MB 1 Eingänge  keine Daten",
     "Comslave 3 MB 1 Eingaänge  keine Daten", "Comslave 3 MB 1 Eingänge  Daten fehlerhaft ",
     "Comslave 3 MB 1 Eingaänge  Daten fehlerhaft ", true},
    {8, 0, GetComSlave3MB2, false, "3 Comslave  Meldebus 2       ", " (8)", "Comslave 3 MB 2 Eingänge  keine Daten",
     "Comslave 3 MB 2 Eingaänge  keine Daten", "Comslave 3 MB 2 Eingänge Daten fehlerhaft ",
     "Comslave 3 MB 2 Eingaänge  Daten fehlerhaft ", true},
    {1, 0, GetComSlave3Comlock, true, "3 Comslave Comlock       ", " (1)", "Comslave 3  Leser  keine Daten ",
     "Comslave 3 Leser  keine Daten", "Comslave 3  Leser  Daten fehlerhaft ", "Comslave 3 Leser Daten fehlerhaft ",
     true},
    {3, 19, GetGetMobilTeile, false, "Mobilteile       ", " (3)", "Mobilteile  keine Daten", nullptr,
     "Mobilteile  Daten fehlerhaft ", "Mobilteile Daten fehlerhaft ", true},
    {16, 20, GetComlock8_15, false, "Comlock  - 15      ", " (32)", "Comlock 8-15 keine Daten", nullptr,
     "Comlock 8-15 Daten fehlerhaft ", nullptr, true},
}};
// clang-format on

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Whether the byte sequence 68 73 02 (a frame header) stands in the block at a byte boundary.
bool kopfImBlock(const QString& block)
{
    // The step of two keeps the search on whole bytes: in "0168730200" the header is found at i =
    // 2, while in "1687302A" the same digits start at position 1, straddle the bytes and do not
    // count.
    for (qsizetype i = 0; i + 6 <= block.size(); i += 2)
        if (QStringView(block).mid(i, 6) == u"687302")
            return true;
    return false;
}

}  // namespace

// Looked up again on each call, so a global matrix set up later is still found. The result can be
// null, and the callers test for that.
TelenotAnlagenMatrix* TelenotAuswertung::aktuelleMatrix() const
{
    return matrix ? matrix : FrmTelenot_Complex_Matrix;
}

void TelenotAuswertung::memo(const QString& line) const
{
    if (memoLine)
        memoLine(line);
}

void TelenotAuswertung::log(const QString& line) const
{
    // A set logLine replaces FrmEMA_Log; the line never goes to both. With neither present it is
    // dropped.
    if (logLine)
        logLine(line);
    else if (FrmEMA_Log)
        FrmEMA_Log->AddEntry(line);
}

void TelenotAuswertung::beide(const QString& memoText, const QString& logText) const
{
    memo(memoText);
    log(logText);
}

// The checks run from the outside in: frame, address, then status data. Each failed check returns
// before the matrix is touched, but once the block loop has begun, the blocks already read keep
// their effect even if the data runs out.
void TelenotAuswertung::ErstelleZustandMatrix(const QString& telegram)
{
    if (telegram.isEmpty()) {
        beide(QStringLiteral("Datenstatz ohne Inhalt"), QStringLiteral("Datenstatz ohne Inhalt"));
        return;
    }
    // 68 L L 68 C A, then N and the type byte; the block is the N bytes after
    // the type, bounded by the user data (L bytes from C on).
    const QString nachKopf = telegram.mid(12);
    // nachKopf starts after six header bytes (12 digits), so its first two digits are N; the next
    // two are the type byte, which mid(4) steps over.
    const int n = HexToInt(nachKopf.left(2));
    const QString rest = nachKopf.mid(4);
    if (rest.isEmpty()) {
        beide(QStringLiteral("Datenstatz nicht korrekt"), QStringLiteral("Datenstatz nicht korrekt"));
        return;
    }
    // L counts from C, so C, A, N and the type are the 4 bytes taken off. With L = 0C there are 12
    // - 4 = 8 bytes left; an N of 40 (64) is then cut to 8 bytes, 16 digits, which keeps whatever
    // follows the user data out of the block. A result of zero or less gives an empty block.
    const int nutzdaten = HexToInt(telegram.mid(2, 2)) - 4;  // bytes of user data after the type
    const int blockZeichen = std::min(n, nutzdaten) * 2;
    const QString block = blockZeichen > 0 ? rest.left(blockZeichen) : QString();

    if (kopfImBlock(block))
        memo(QStringLiteral("Satzerror ") + block);  // status data may hold these bytes: noted, not refused

    const QString erweiterung = GetErweiterungAdresse(block);
    // Extension 02 ends here without a line in the memo or the log, unlike the other extensions
    // that are not read.
    if (erweiterung == u"02")
        return;
    // Tested before the address message below, so a damaged extension is noted in the memo only
    // and does not reach the log.
    if (!istDezimal(erweiterung)) {
        memo(QStringLiteral("Satzerror ") + erweiterung);
        return;
    }
    // The two address parts are joined as text, so "00" and "00" give the "0000" that is required;
    // a single non-zero digit is enough to turn the telegram away.
    const QString basis = GetAdresse(block) + GetZusatzAdresse(block);
    if (erweiterung != u"01" || basis != u"0000") {
        const QString line = QStringLiteral("Telegramm nicht ausgewertet: Adresse ") + basis
            + QStringLiteral(", Erweiterung ") + erweiterung + QStringLiteral(" (")
            + GetNameAdresserweiterung(erweiterung) + u')';
        beide(line, line);
        return;
    }

    // The first 4 bytes (8 digits) of the block come before the status data.
    QString daten = block.mid(8);
    if (daten.isEmpty()) {
        beide(QStringLiteral("Datenstatz ohne Meldepunkte"), QStringLiteral("Datenstatz ohne Meldepunkte"));
        return;
    }
    // The pointer stays the same for the whole loop. If it is null, the blocks with a presence
    // flag are all passed over and the others are only checked and printed.
    const TelenotAnlagenMatrix* m = aktuelleMatrix();
    for (int i = 0; i < int(kBloecke.size()); ++i) {
        const BlockArt& art = kBloecke[i];
        const qsizetype zeichen = art.bytes * 2;
        if (art.flag != 0 && !(m && m->GetBusTypStatus(art.flag))) {
            // Data that ends at a block the system does not have is a normal end, so nothing is
            // reported.
            if (daten.isEmpty())
                return;
            // The bytes must still be dropped: without block 7 its 10 digits go, so that block 8
            // starts at its own first byte.
            daten.remove(0, zeichen);  // a block the system does not have: passed over
            continue;
        }
        if (daten.isEmpty()) {
            beide(text(art.keineDaten), text(art.keineDatenLog ? art.keineDatenLog : art.keineDaten));
            return;
        }
        // left() may return fewer digits than asked for when the telegram ends inside a block;
        // lese then has to find the missing status byte.
        const QString teil = daten.left(zeichen);
        // Taken off before lese runs, so a damaged block is reported and the next one still starts
        // in the right place.
        daten.remove(0, zeichen);
        if (!lese(i + 1, teil)) {
            const QString anhang = art.fehlerMitBlock ? teil : QString();
            beide(text(art.fehler) + anhang, text(art.fehlerLog ? art.fehlerLog : art.fehler) + anhang);
        }
    }
}

// Prints and decodes one block; nummer runs from 1 to 20. It returns at the first bad bit and
// takes nothing back, so earlier points of the block stay written. The error text is left to the
// caller.
bool TelenotAuswertung::lese(int nummer, const QString& block)
{
    const BlockArt& art = kBloecke[nummer - 1];
    const QString zeile = text(art.label) + u'\t' + ZeileMitLeerZeichen(block) + text(art.klammer);
    // Only block 1 is written to the log as well; the others go to the memo after an empty line
    // that sets them apart.
    if (nummer == 1) {
        memo(zeile);
        log(zeile);
    } else {
        memo(QString());
        memo(zeile);
    }
    TelenotAnlagenMatrix* m = aktuelleMatrix();
    const int durchlaeufe = art.comlock ? 1 : art.bytes;
    // One pass yields eight points, so a block of 5 bytes covers 40 and a block of 16 bytes 128.
    for (int k = 1; k <= durchlaeufe; ++k) {
        const QStringList felder = ParseStringValues(art.decoder(k, block));
        for (int j = 1; j <= 8; ++j) {
            // Field 3 of a point holds its bit and field 2 its hex address. The bit is checked
            // even without a matrix, so damage is reported either way.
            const QString bit = GetMP_Zustand(j, 3, felder);
            if (bit != u"0" && bit != u"1")
                return false;  // a missing or damaged status byte
            const int state = bit == u"0" ? 1 : 0;  // active-low
            const QString hex = GetMP_Zustand(j, 2, felder);
            // Asked before the write, while the matrix still holds the earlier state; a point that
            // does not pass is neither written nor handed on.
            if (m && m->PruefeMeldePunkt(hex, state)) {
                m->SchreibeMP_Status(hex, state);
                // Called after the write, so a receiver that looks into the matrix meets the new
                // state.
                if (SchreibeDatenInTabelle)
                    SchreibeDatenInTabelle(hex, state);
            }
        }
    }
    return true;
}

// These readers go straight to lese: the presence flag is not consulted and no error text is
// written, so the caller must act on false. The number passed must match the row in kBloecke, and
// a row moved there needs its number changed here.
bool TelenotAuswertung::LeseMaster_EingaengeEin(const QString& b) { return lese(1, b); }
bool TelenotAuswertung::LeseMaster_Master_MB1(const QString& b) { return lese(2, b); }
bool TelenotAuswertung::LeseMaster_Master_MB2(const QString& b) { return lese(3, b); }
bool TelenotAuswertung::LeseMaster_Master_Comlock(const QString& b) { return lese(4, b); }
bool TelenotAuswertung::LeseBedienTeil(const QString& b) { return lese(5, b); }
bool TelenotAuswertung::LeseComlock1_7(const QString& b) { return lese(6, b); }
bool TelenotAuswertung::LeseComslave_1_Eingaenge(const QString& b) { return lese(7, b); }
bool TelenotAuswertung::LeseComslave_1_MB1(const QString& b) { return lese(8, b); }
bool TelenotAuswertung::LeseComslave_1_MB2(const QString& b) { return lese(9, b); }
bool TelenotAuswertung::LeseComslave_1_Comlock(const QString& b) { return lese(10, b); }
bool TelenotAuswertung::LeseComslave_2_Eingaenge(const QString& b) { return lese(11, b); }
bool TelenotAuswertung::LeseComslave_2_MB1(const QString& b) { return lese(12, b); }
bool TelenotAuswertung::LeseComslave_2_MB2(const QString& b) { return lese(13, b); }
bool TelenotAuswertung::LeseComslave_2_Comlock(const QString& b) { return lese(14, b); }
bool TelenotAuswertung::LeseComslave_3_Eingaenge(const QString& b) { return lese(15, b); }
bool TelenotAuswertung::LeseComslave_3_MB1(const QString& b) { return lese(16, b); }
bool TelenotAuswertung::LeseComslave_3_MB2(const QString& b) { return lese(17, b); }
bool TelenotAuswertung::LeseComslave_3_Comlock(const QString& b) { return lese(18, b); }
bool TelenotAuswertung::LeseMobilTeile(const QString& b) { return lese(19, b); }
// Expects 16 bytes, 32 hex digits, as the last block of the table.
bool TelenotAuswertung::LeseComlock(const QString& b) { return lese(20, b); }
