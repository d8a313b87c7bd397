/*
 * Checks the way from the converter's bytes to reports: WandlerDecoder rebuilds display lines from
 * pixel rows, and TFmHek_Wandler_Lib turns those lines into records. A date line begins a record,
 * text lines are collected until a group line, and an action keyword reports what is held. Streams
 * are drawn by WandlerGenerator from the decoder's own glyphs, so a test can state its input as
 * plain text. Storing and sending follow the converter's own flags, which uebernehmeFlags() takes
 * from the intake, so a test has to set the intake first. The decoder tests run alone, while
 * WandlerTest adds trace, database and cloud peer.
 */
#include "firepanelworld.h"

#include "firepanels/hekatron_wandler.h"
#include "peers/panelsim.h"
#include "peers/wandlergen.h"
#include "platform/serialport.h"
#include "support/scripteddialogs.h"

#include <QSet>

#include <memory>

namespace {

using platform::DialogKind;
using wandlergen::WandlerGenerator;
using wandlergen::Zelle;

// The decoder's own glyphs drive the generator: one table for both.
WandlerGenerator generator()
{
    // Returns the glyph's pixel rows, or nothing for a character outside the table. As both sides
    // share the table, the pixel patterns written out in CellAndRowHelpers are the ones that check
    // glyphs independently of it.
    return WandlerGenerator([](QChar c) -> std::optional<Zelle> {
        if (const auto g = WandlerDecoder::glyph(c))
            return g->zeilen;
        return std::nullopt;
    });
}

// Uses a new decoder for each call, so no half-received block from an earlier stream can join in.
QStringList dekodiere(const QByteArray& bytes)
{
    WandlerDecoder decoder;
    return decoder.empfange(bytes);
}

// ---------------------------------------------------------------------------
// Decoder

TEST(WandlerDecoderTest, GlyphTablesAreDistinctFiveWideAndReadBack)
{
    // The 30 capitals include the blank and three umlauts, the 29 small letters three umlauts.
    // With digits and special characters that makes the 79 characters compared below.
    EXPECT_EQ(WandlerDecoder::RecGrossBuchstaben().size(), 30u);
    EXPECT_EQ(WandlerDecoder::RecKleinBuchstaben().size(), 29u);
    EXPECT_EQ(WandlerDecoder::RecZahlen().size(), 10u);
    EXPECT_EQ(WandlerDecoder::RecSonderZeichen().size(), 10u);
    QSet<QByteArray> bilder;
    QString alle;
    for (const WandlerGlyph& g : WandlerDecoder::glyphen()) {
        QByteArray bild;
        for (const quint8 zeile : g.zeilen) {
            // A glyph uses the upper five bits of each row. The lower three must be dark, as a lit
            // pixel there makes a received cell unreadable.
            EXPECT_EQ(zeile & 0x07, 0) << QString(QChar(g.zeichen)).toStdString();
            bild += char(zeile);
        }
        // Cells are recognised by their pixels, so two characters with the same picture could not
        // be told apart.
        EXPECT_FALSE(bilder.contains(bild)) << QString(QChar(g.zeichen)).toStdString();
        bilder.insert(bild);
        alle += QChar(g.zeichen);
    }
    EXPECT_EQ(alle, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ ÄÖÜabcdefghijklmnopqrstuvwxyzäöü0123456789.,;:-_\"/()"));

    // Every character drawn by the generator decodes as itself.
    const WandlerGenerator gen = generator();
    // Draws the whole table in pieces of one display line. The expectation is trimmed because the
    // decoder strips blanks at both ends of a line.
    for (qsizetype i = 0; i < alle.size(); i += WandlerGenerator::kZellen) {
        const QString zeile = alle.mid(i, WandlerGenerator::kZellen);
        EXPECT_EQ(dekodiere(gen.anzeige({zeile})), QStringList{zeile.trimmed()});
    }
}

// CheckKeyword() gives 1 for a word that reports the record, 0 for one that does not, such as
// "RUHE", and -1 for anything else.
TEST(WandlerDecoderTest, KeywordTable)
{
    const auto& k = WandlerDecoder::RecKeywords();
    EXPECT_EQ(k[0].sWord, QStringLiteral("RUHE"));
    EXPECT_EQ(k[10].sWord, QStringLiteral("AKTIV"));
    // The stored index counts from 1, while the array position counts from 0.
    EXPECT_EQ(k[10].iIndex, 11);
    // The unused entries hold empty words. An empty line must still give -1 and not match one of
    // them, which the table below checks with "" and with "?".
    for (std::size_t i = 11; i < k.size(); ++i)
        EXPECT_TRUE(k[i].sWord.isEmpty()) << i;
    // A "?" is left out before the comparison, so "FEUER ?" still matches. "FEUER?1" becomes
    // "FEUER1" and matches nothing.
    const std::pair<const char*, int> faelle[] = {
        {"RUHE", 0},
        {"REVISION", 0},
        {"SELEKTIV RESET", 0},
        {"REV-FEUER", 1},
        {"FEUER", 1},
        {"REV-ALARM RAUCH", 1},
        {"ALARM RAUCH", 1},
        {"REV-ALARM TEMP", 1},
        {"ALARM TEMP", 1},
        {"ANSTEUER AUTO", 1},
        {"AKTIV", 1},
        {"Feuer", -1},
        {"FEUER 1", -1},
        {"ALARM", -1},
        {"", -1},
        // Unreadable cells left out.
        {"FEUER?", 1},
        {"REV-?FEUER", 1},
        {"?RUHE", 0},
        {"FEUER ?", 1},
        {"?", -1},
        {"FEUER?1", -1},
    };
    for (const auto& [wort, aktion] : faelle)
        EXPECT_EQ(TFmHek_Wandler_Lib::CheckKeyword(QString::fromLatin1(wort)), aktion) << wort;
}

TEST(WandlerDecoderTest, CellAndRowHelpers)
{
    // Each byte becomes eight digits, highest bit first: 0x70 gives 01110000 and 0x03 gives
    // 00000011.
    EXPECT_EQ(WandlerDecoder::AnsiStringToBinaryString("\x70\x03\xFF"), QByteArray("011100000000001111111111"));
    EXPECT_EQ(WandlerDecoder::BlockTeilung("0111000010001000"), QStringLiteral("01110000 10001000 "));
    // Builds the text form that CheckZeichen() expects from seven row bytes, top row first.
    const auto zelle = [](std::array<quint8, 7> z) {
        std::array<QByteArray, 7> t;
        for (int k = 0; k < 7; ++k)
            t[k] = WandlerDecoder::zeileAlsText(z[k]);
        return t;
    };
    // 0x70 is the roof of the "A", 0x88 its two legs and 0xF8 the crossbar, each in the upper five
    // bits.
    EXPECT_EQ(WandlerDecoder::CheckZeichen(zelle({0x70, 0x88, 0x88, 0x88, 0xF8, 0x88, 0x88})), QChar(u'A'));
    // Seven dark rows are a blank and not an unreadable cell.
    EXPECT_EQ(WandlerDecoder::CheckZeichen(zelle({})), QChar(u' '));
    EXPECT_EQ(WandlerDecoder::CheckZeichen(zelle({0x50, 0x00, 0x00, 0x88, 0x88, 0x98, 0x68})), QChar(u'ü'));
    // A lit pixel in the three right-hand columns is no glyph.
    EXPECT_EQ(WandlerDecoder::CheckZeichen(zelle({0x70, 0x88, 0x88, 0x88, 0xF8, 0x88, 0x8C})), QChar(u'?'));
}

// Byte streams to display lines.
TEST(WandlerDecoderTest, StreamsToDisplayLines)
{
    const WandlerGenerator gen = generator();
    const QByteArray abc = gen.zeile(QStringLiteral("ABC"));
    // One blank row complete with its ETX; the case without ETX cuts that last byte off again.
    const QByteArray leer = WandlerGenerator::leerZeilen(1);
    // The rows of a line split after the third one.
    const qsizetype dritte = 3 * (WandlerGenerator::kZellen + 1);
    // The unknown cell replaces the "A", so the "B" after it shows that one unreadable cell does
    // not spoil the rest of the line.
    QList<Zelle> mitRechtsPixel = gen.zellen(QStringLiteral("A B"));
    mitRechtsPixel[0] = WandlerGenerator::unbekannt();
    // An "A" differs from its upside-down picture, which makes it fit to check the order in which
    // rows arrive.
    const Zelle a = WandlerDecoder::glyph(u'A')->zeilen;

    struct Fall {
        const char* name;
        QByteArray bytes;
        QStringList zeilen;
    };
    const QList<Fall> faelle = {
        {"lines with blank rows between", gen.anzeige({"GRUPPE 12/3", "", "FEUER"}, 3), {"GRUPPE 12/3", "FEUER"}},
        {"no blank rows between", gen.zeile(QStringLiteral("RUHE")) + abc, {"RUHE", "ABC"}},
        {"leading blanks trimmed", gen.anzeige({"   Flur  "}), {"Flur"}},
        {"23 and 25 bytes do not count as rows",
         abc.left(dritte) + WandlerGenerator::reihe(QByteArray(23, '\x70'))
             + WandlerGenerator::reihe(QByteArray(25, '\x70')) + abc.mid(dritte),
         {"ABC"}},
        {"no ETX: no row", QByteArray(24, '\x70') + leer.left(24), {}},
        // 49 bytes: restarting the collection after 24 would leave a row of 24.
        {"an overlong packet is dropped whole",
         abc.left(dritte) + WandlerGenerator::reihe(QByteArray(49, '\x70')) + abc.mid(dritte),
         {"ABC"}},
        {"the last row received is the top row", WandlerGenerator::zeile({a}), {"A"}},
        {"rows the other way round", WandlerGenerator::zeile({WandlerGenerator::gespiegelt(a)}), {"?"}},
        {"right-hand pixel lit", WandlerGenerator::zeile(mitRechtsPixel), {"? B"}},
        // A hyphen's lit row comes fourth: read from there, the block would
        // end in the gap and show an underscore.
        {"a hyphen line starts at its unlit bottom row", gen.zeile(QStringLiteral("-")) + leer + leer + leer, {"-"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // First the whole stream in one call, then byte by byte: a port may deliver any split, so
        // the decoder has to keep partial rows and blocks between calls.
        EXPECT_EQ(dekodiere(f.bytes), f.zeilen);
        // The same bytes one at a time.
        WandlerDecoder einzeln;
        QStringList zeilen;
        for (const char c : f.bytes)
            zeilen << einzeln.empfange(QByteArray(1, c));
        EXPECT_EQ(zeilen, f.zeilen);
        // -1 means that no block is under way. Together with the empty TDatenSatz it shows that
        // nothing of the stream is left over to disturb the next line.
        EXPECT_EQ(einzeln.indexZeilen, -1);
        EXPECT_TRUE(einzeln.TDatenSatz.isEmpty());
    }
}

// Lines whose bottom pixel rows are unlit start before their first lit row;
// framed from there they would take rows of the next line.
TEST(WandlerDecoderTest, LinesWithUnlitBottomRowsKeepTheNextLine)
{
    const WandlerGenerator gen = generator();
    // A line is seven pixel rows, bottom row first. A hyphen sends three dark rows before its lit
    // one, and these look just like blank rows between two lines.
    const QStringList glyphZeilen = {"-", "--------", ":", "/", "\"", "--:--", " - : / \" ", "\" -"};
    const QList<QStringList> folgen = {
        {"FEUER"},
        {"GRUPPE 12/3", "FEUER"},
        {"12.03.26 10:00:00", "GRUPPE 12/3", "FEUER"},
        {"-", "FEUER"},
    };
    // Lines whose bottom row is lit stay as they are between them.
    const QStringList andere = {"_", "__ _", "Raum 12"};
    // With 0 the glyphs' own dark rows are the only gap between two lines; 7 is a gap as high as a
    // whole line.
    for (const int leer : {0, 1, 2, 3, 4, 7}) {
        for (const bool mitDatum : {true, false}) {
            for (const QString& glyphZeile : glyphZeilen + andere) {
                for (const QStringList& folge : folgen) {
                    // The first line of the stream has no gap before it to go by.
                    if (!mitDatum && andere.contains(glyphZeile))
                        continue;
                    // The leading date line gives the decoder a complete line before the glyph
                    // line; without it the glyph line opens the stream.
                    QStringList zeilen = mitDatum ? QStringList{"12.03.26 09:58:00"} : QStringList{};
                    zeilen << glyphZeile << folge;
                    SCOPED_TRACE(zeilen.join(QLatin1Char('|')).toStdString() + " blank rows " + std::to_string(leer));
                    const QByteArray bytes = gen.anzeige(zeilen, leer);
                    QStringList erwartet;
                    // A line such as " - : / \" " is expected without its outer blanks.
                    for (const QString& z : zeilen)
                        erwartet << z.trimmed();
                    EXPECT_EQ(dekodiere(bytes), erwartet);
                    // Framing must not depend on how many rows are at hand in one call, so the
                    // same bytes are also fed singly.
                    WandlerDecoder einzeln;
                    QStringList gelesen;
                    for (const char c : bytes)
                        gelesen << einzeln.empfange(QByteArray(1, c));
                    EXPECT_EQ(gelesen, erwartet);
                }
            }
        }
    }
}

TEST(WandlerDecoderTest, CollectionStaysBoundedWithoutEtx)
{
    WandlerDecoder decoder;
    // Feeds 100000 bytes without a single ETX. The buffer must stay within kZeilenBits after every
    // call, not just at the end.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(decoder.empfange(QByteArray(100, '\x70')).isEmpty());
        ASSERT_LE(decoder.DataPacket.size(), WandlerDecoder::kZeilenBits);
    }
    // However long it runs, a stretch without ETX counts as one packet.
    EXPECT_EQ(decoder.ueberlangePakete(), 1);
    // The next ETX ends the overlong packet; the line after it is read.
    EXPECT_EQ(decoder.empfange(QByteArray(1, WandlerDecoder::kEtx) + generator().zeile(QStringLiteral("RUHE"))),
              QStringList{"RUHE"});
}

// Init() must forget rows already received, as they would otherwise be counted towards the next
// line.
TEST(WandlerDecoderTest, InitDropsAnUnfinishedBlock)
{
    const QByteArray ruhe = generator().zeile(QStringLiteral("RUHE"));
    WandlerDecoder decoder;
    // Cuts after three rows of kZellen bytes plus ETX each. Three of seven rows leave indexZeilen
    // at 4.
    decoder.empfange(ruhe.left(3 * (WandlerGenerator::kZellen + 1)));
    EXPECT_EQ(decoder.indexZeilen, 4);
    decoder.Init();
    EXPECT_EQ(decoder.indexZeilen, -1);
    EXPECT_EQ(decoder.empfange(ruhe), QStringList{"RUHE"});
    EXPECT_TRUE(decoder.TDatenSatz.isEmpty());
}

TEST(WandlerDecoderTest, DateLines)
{
    // Day and month may have one digit, the year two or four, and the time may be missing. Month
    // 13 and a one-digit year are refused.
    const std::pair<const char*, bool> faelle[] = {
        {"12.03.21 10:22:33", true}, {"1.3.2021 10:22", true}, {"12.03.2021", true}, {"12.13.21 10:22:33", false},
        {"12.03.2 10:22", false},    {"GRUPPE 12/3", false},   {"", false},
    };
    for (const auto& [zeile, datum] : faelle)
        EXPECT_EQ(TFmHek_Wandler_Lib::CheckDatum(QString::fromUtf8(zeile)), datum) << zeile;
}

// ---------------------------------------------------------------------------
// Records and reports

// One report as this decoder traces it: six lines, no event line.
struct Bericht {
    // The computer's date and not the one on the panel; empty if no date line came before the
    // keyword.
    QString datum;
    // Exactly as the panel shows it, so "09:58" stays without seconds.
    QString uhrzeit;
    // "00" for a control group, which has no detector of its own.
    QString melder;
    // A control group carries the prefix "SG": "STEUERUNG 12" becomes "SG12".
    QString gruppe;
    // The collected text lines joined by blanks, the one received last in front.
    QString text;
};

// Puts one converter, published in FmHek_Wandler_Lib, into the full world. Display lines go
// straight to its receive function, so most tests need no port.
class WandlerTest : public FirePanelWorld {
protected:
    void SetUp() override
    {
        FirePanelWorld::SetUp();
        wandler = std::make_unique<TFmHek_Wandler_Lib>();
        FmHek_Wandler_Lib = wandler.get();
    }
    void TearDown() override
    {
        // The converter goes first, while the global module pointers still lead to live objects;
        // the base sets them to null afterwards.
        wandler.reset();
        FirePanelWorld::TearDown();
    }

    // A running maintenance as the maintenance window leaves the flags.
    void wandlerInWartung()
    {
        // The order matters: inWartung() sets the intake's flags, and uebernehmeFlags() then takes
        // over their present state.
        inWartung();
        wandler->uebernehmeFlags();
    }
    // Draws the lines with leer blank rows between them and hands over the bytes in one call, as
    // if a port had received them.
    void zeige(const QStringList& zeilen, int leer = 2) { wandler->nrHekatronAfterReceive(gen.anzeige(zeilen, leer)); }
    void neuerWandler()
    {
        // A new object has forgotten which records it reported. Its own flags are fresh too, so
        // without wandlerInWartung() its reports are traced but not stored or sent.
        wandler = std::make_unique<TFmHek_Wandler_Lib>();
        FmHek_Wandler_Lib = wandler.get();
        bmaLog.clear();
    }

    QList<Bericht> berichte() const
    {
        QList<Bericht> result;
        const QStringList t = trace();
        // These reports have no event line in the trace. Tests that need the event read it from
        // the stored rows.
        for (const QString& zeile : t)
            EXPECT_FALSE(zeile.startsWith(QLatin1String("Ereignis : ")));
        for (qsizetype i = 0; i + 5 < t.size(); ++i) {
            if (!t[i].startsWith(QLatin1String("Datum : ")))
                continue;
            const auto wert = [&](qsizetype k, const char* label) {
                EXPECT_TRUE(t[i + k].startsWith(QLatin1String(label))) << t[i + k].toStdString();
                return t[i + k].mid(qstrlen(label));
            };
            // The third line holds a running number. Its label is checked, but the value is left
            // out of Bericht so that equal records compare equal.
            EXPECT_TRUE(t[i + 2].startsWith(QLatin1String("Mi. ID : "))) << t[i + 2].toStdString();
            result << Bericht{wert(0, "Datum : "), wert(1, "Uhrzeit : "), wert(3, "Melder : "), wert(4, "Gruppe : "),
                              wert(5, "Meldertext : ")};
        }
        return result;
    }

    WandlerGenerator gen = generator();
    std::unique_ptr<TFmHek_Wandler_Lib> wandler;
};

// Needed by EXPECT_EQ on lists of reports. It stands in the namespace of Bericht so that the
// comparison inside QList finds it.
bool operator==(const Bericht& a, const Bericht& b)
{
    return a.datum == b.datum && a.uhrzeit == b.uhrzeit && a.melder == b.melder && a.gruppe == b.gruppe
        && a.text == b.text;
}
// GoogleTest finds this by the argument's namespace and prints the fields instead of raw bytes
// when a comparison fails.
void PrintTo(const Bericht& b, std::ostream* os)
{
    *os << (QStringList{b.datum, b.uhrzeit, b.melder, b.gruppe, b.text}.join(QLatin1Char('|'))).toStdString();
}

// Display lines to the records they report (the computer's date is 12.03.2026).
TEST_F(WandlerTest, DisplayLinesToReports)
{
    struct Fall {
        const char* name;
        QStringList zeilen;
        QList<Bericht> berichte;
        // The events of the stored rows, in order; an empty list means that nothing was stored.
        QStringList ereignisse;
    };
    const QString heute = QStringLiteral("12.03.2026");
    const QList<Fall> faelle = {
        {"text lines in front order, computer's date",
         {"01.02.21 10:22:33", "Raum 12", "Flur links", "GRUPPE 12/3", "FEUER"},
         {{heute, "10:22:33", "3", "12", "Flur links Raum 12"}},
         {"FEUER"}},
        {"control group",
         {"12.03.26 09:58:00", "Lager", "STEUERUNG 12", "REV-FEUER"},
         {{heute, "09:58:00", "00", "SG12", "Lager"}},
         {"REV-FEUER"}},
        {"RUHE ends the record without a report", {"12.03.26 09:58:00", "Keller", "GRUPPE 4/1", "RUHE"}, {}, {}},
        // "Feuer" is no keyword: text while collecting, nothing after the group line.
        {"keywords are case-sensitive",
         {"12.03.26 09:58:00", "Feuer", "GRUPPE 1/2", "Feuer", "FEUER"},
         {{heute, "09:58:00", "2", "1", "Feuer"}},
         {"FEUER"}},
        {"no group line: empty group and detector",
         {"12.03.26 09:58:00", "Treppe", "ALARM RAUCH"},
         {{heute, "09:58:00", "", "", "Treppe"}},
         {"ALARM RAUCH"}},
        {"a further keyword reports the record again",
         {"12.03.26 09:58:00", "Halle", "GRUPPE 7/1", "ALARM TEMP", "AKTIV"},
         {{heute, "09:58:00", "1", "7", "Halle"}, {heute, "09:58:00", "1", "7", "Halle"}},
         {"ALARM TEMP", "AKTIV"}},
        {"a keyword before any date line", {"GRUPPE 3/4", "FEUER"}, {{"", "", "4", "3", ""}}, {"FEUER"}},
        {"time as the panel shows it",
         {"12.03.26 09:58", "GRUPPE 3/4", "FEUER"},
         {{heute, "09:58", "4", "3", ""}},
         {"FEUER"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Every case needs its own converter and an empty table, as held text or the memory of
        // reported records would carry over. The flags belong to the object and are therefore set
        // after it is created.
        wandler = std::make_unique<TFmHek_Wandler_Lib>();
        FmHek_Wandler_Lib = wandler.get();
        bmaLog.clear();
        loescheGespeicherte();
        wandlerInWartung();
        zeige(f.zeilen);
        settle();
        EXPECT_EQ(berichte(), f.berichte);
        QStringList ereignisse;
        for (const Gespeichert& g : gespeichert())
            ereignisse << g.ereignis;
        EXPECT_EQ(ereignisse, f.ereignisse);
    }
    // Every line is traced: a date line, a keyword line, a text line, a control group.
    wandler = std::make_unique<TFmHek_Wandler_Lib>();
    FmHek_Wandler_Lib = wandler.get();
    bmaLog.clear();
    zeige({"12.03.26 09:58:00", "Lager", "STEUERUNG 12"});
    // Lines after the date are first tried as a keyword and then traced as text. The control group
    // line adds the group it was turned into.
    EXPECT_EQ(trace(),
              (QStringList{"Prüfe auf Satzanfang 12.03.26 09:58:00", "Keyword Lager", "text Lager",
                           "Keyword STEUERUNG 12", "text STEUERUNG 12", "SG Gruppe SG12"}));
    EXPECT_EQ(wandler->strMelderText, QStringLiteral("Lager"));
    // The group line has ended the collecting, so a line that follows it no longer joins the text.
    EXPECT_FALSE(wandler->bBeginSatz);
}

// A report in a running maintenance: traced, stored, sent and pushed under the
// converter's own flags, with the values as decoded.
TEST_F(WandlerTest, ReportIsTracedStoredSentAndPushedByTheOwnFlags)
{
    token.boolPushJN = true;
    // The report takes the next number, so 42 is expected in the trace, in the converter and in
    // the stored row.
    api.intMIDCounter = 41;
    wandlerInWartung();
    // The intake's flags say nothing here.
    bmaLib.bWartungStartJN = false;
    bmaLib.bMelderSenden = false;
    zeige({"12.03.26 09:58", "Küche Süd", "GRUPPE 12/3", "FEUER"});

    // Skips the six lines traced while the display lines were examined: one for the date, two each
    // for text and group, one for the keyword.
    EXPECT_EQ(trace().mid(6),
              (QStringList{"-> 12.03.2026 09:58", "-> Küche Süd", "-> 12", "-> 3", "Datum : 12.03.2026",
                           "Uhrzeit : 09:58", "Mi. ID : 42", "Melder : 3", "Gruppe : 12", "Meldertext : Küche Süd"}));
    EXPECT_EQ(wandler->iTempMIDCounter, 42);
    EXPECT_EQ(wandler->strZeitStempel, QStringLiteral("12.03.2026 09:58"));
    const QList<Gespeichert> rows = gespeichert();
    ASSERT_EQ(rows.size(), 1);
    // The keyword itself is stored as the event, not a common name such as "Feuer".
    EXPECT_EQ(rows[0].ereignis, QStringLiteral("FEUER"));
    EXPECT_EQ(rows[0].text, QStringLiteral("Küche Süd"));
    EXPECT_EQ(rows[0].mid, 42);
    const auto nachrichten = sent();
    ASSERT_EQ(nachrichten.size(), 1);
    EXPECT_EQ(nachrichten[0]["param3"], "12.03.2026");
    EXPECT_EQ(nachrichten[0]["param4"], "09:58");  // no ":00"
    EXPECT_EQ(nachrichten[0]["param9"], "Küche Süd");
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].sMeldGrp, QStringLiteral("12"));
    EXPECT_EQ(pushes[0].sMeldNr, QStringLiteral("3"));

    // Own flags clear, the intake's set: nothing is stored or sent.
    peer.clearRequests();
    // The reverse case: inWartung() sets the intake's flags, but without uebernehmeFlags() they do
    // not reach the converter.
    inWartung();
    wandler->bWartungStartJN = false;
    wandler->bMelderSenden = false;
    zeige({"12.03.26 09:59:00", "GRUPPE 12/4", "FEUER"});
    // The trace does not depend on the flags: the second report appears there although the row
    // count stays at 1.
    EXPECT_EQ(berichte().size(), 2);
    EXPECT_EQ(gespeichert().size(), 1);
    EXPECT_TRUE(sent().isEmpty());
}

// Goes through the walk test from a failed report over a valid one to a report that comes after
// the test is done.
TEST_F(WandlerTest, InterfaceTest)
{
    imTest();
    // With false the port stays closed, so empty port values will do; the test flag is still taken
    // over from the intake.
    wandler->starten(PortWerte{}, false);
    EXPECT_TRUE(wandler->bMelderTest);
    wandler->bMelderTest = false;  // set again by the test report
    {
        // Clock check first; neither group nor detector valid; no comma after "Format falsch".
        ScriptedDialogs dialogs;
        // 10:22:33 against the pinned 10:00:00 is given as 23 minutes. The panel's old date brings
        // no warning about days, since the computer's date is used.
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Abweichung von 23 Minuten."));
        dialogs.expect(DialogKind::Fehler,
                       QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., "
                                      "Format falsch Melder B Gruppe A"));
        zeige({"01.02.21 10:22:33", "Flur", "GRUPPE A/B", "FEUER"});
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_TRUE(wandler->bMelderTest);
    EXPECT_FALSE(bmaLib.bTestMelderDa);
    // Unlike the trace, the wizard's memo does name the event, which makes seven lines.
    EXPECT_EQ(memo(),
              (QStringList{"Datum : 12.03.2026", "Uhrzeit : 10:22:33", "Mi. ID : 1", "Ereignis : FEUER", "Melder : B",
                           "Gruppe : A", "Meldertext : Flur"}));
    {
        // Group or detector: the control group passes by its detector "00".
        ScriptedDialogs dialogs;
        // One minute off the clock brings no warning, so the success message is the only dialog.
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        zeige({"12.03.26 10:01:00", "STEUERUNG 12", "FEUER"});
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_TRUE(bmaLib.bTestMelderDa);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    // Once a test detector was seen, reports take no part in the test.
    const qsizetype memoZeilen = memo().size();
    // "X/Y" would fail the check. With bTestMelderDa set it neither writes to the memo nor opens a
    // dialog, yet it is still traced as the third report.
    zeige({"12.03.26 10:02:00", "GRUPPE X/Y", "FEUER"});
    EXPECT_EQ(memo().size(), memoZeilen);
    EXPECT_EQ(berichte().size(), 3);
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
}

// A redrawn display reports its record once; a new date line or a new event reports again.
TEST_F(WandlerTest, RedrawnDisplayIsReportedOnce)
{
    wandlerInWartung();
    const QStringList anzeige = {"12.03.26 09:58:00", "Raum 12", "GRUPPE 12/3", "FEUER"};
    zeige(anzeige);
    zeige(anzeige);
    // Without a date line the group and keyword belong to the record still held, so this is a
    // repetition too.
    zeige({"GRUPPE 12/3", "FEUER"});
    EXPECT_EQ(gespeichert().size(), 1);
    EXPECT_TRUE(trace().contains(QStringLiteral("In dieser Wartung bereits gemeldet: FEUER")));
    // The keyword alone reports the held record again, as this event is new for it.
    zeige({"AKTIV"});
    zeige(anzeige);  // the same record, already reported with FEUER
    zeige({"12.03.26 09:59:00", "Raum 12", "GRUPPE 12/3", "FEUER"});
    zeige({"12.03.26 09:59:00", "Raum 13", "GRUPPE 12/3", "FEUER"});
    QStringList gemeldet;
    for (const Gespeichert& g : gespeichert())
        gemeldet << g.ereignis + QLatin1Char(' ') + g.uhrzeit.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ')
                + g.text;
    // A changed event, time or text makes a new report, while the redrawn displays in between add
    // no row.
    EXPECT_EQ(
        gemeldet,
        (QStringList{"FEUER 09:58 Raum 12", "AKTIV 09:58 Raum 12", "FEUER 09:59 Raum 12", "FEUER 09:59 Raum 13"}));
    QSet<int> ids;
    for (const Gespeichert& g : gespeichert())
        ids.insert(g.mid);
    // Four rows with four different numbers: no two reports share one.
    EXPECT_EQ(ids.size(), 4);
}

// A line of glyphs whose bottom rows are unlit, followed by a keyword, a
// group or a date line: the record after it reports as shown.
TEST_F(WandlerTest, GlyphLinesKeepTheRecordAfterThem)
{
    const QString heute = QStringLiteral("12.03.2026");
    for (const QString& glyphZeile : {"-", ":", "/", "\"", "--:--", " - : / \" "}) {
        struct Fall {
            const char* name;
            QStringList zeilen;
            Bericht bericht;
        };
        // After the group line the glyph line is ignored, before it the line becomes the text, and
        // a second date line discards it together with the first time.
        const QList<Fall> faelle = {
            {"keyword",
             {"12.03.26 09:58:00", "Flur", "GRUPPE 12/3", glyphZeile, "FEUER"},
             {heute, "09:58:00", "3", "12", "Flur"}},
            {"group",
             {"12.03.26 09:58:00", glyphZeile, "GRUPPE 12/3", "FEUER"},
             {heute, "09:58:00", "3", "12", glyphZeile.trimmed()}},
            {"date line",
             {"12.03.26 09:58:00", glyphZeile, "12.03.26 10:00:00", "GRUPPE 12/3", "FEUER"},
             {heute, "10:00:00", "3", "12", ""}},
        };
        // With 0 blank rows the decoder has to find the line's start from the glyph's own dark
        // rows.
        for (const int leer : {0, 2}) {
            for (const Fall& f : faelle) {
                SCOPED_TRACE(f.name + (" after " + glyphZeile.toStdString()) + " blank rows " + std::to_string(leer));
                // The same record comes up for every glyph line, so each run needs a converter
                // that has not reported it yet.
                neuerWandler();
                zeige(f.zeilen, leer);
                EXPECT_EQ(berichte(), QList<Bericht>{f.bericht});
            }
        }
    }
}

// Two alarms shown in turn: each record is reported once in a maintenance,
// whatever was shown between; a new maintenance forgets them.
TEST_F(WandlerTest, RecordsAreReportedOncePerMaintenance)
{
    wandlerInWartung();
    const QStringList a = {"12.03.26 09:58:00", "Raum 12", "GRUPPE 12/3", "FEUER"};
    const QStringList b = {"12.03.26 09:59:00", "Flur", "GRUPPE 4/1", "ALARM RAUCH"};
    const auto gemeldet = [this] {
        QStringList result;
        for (const Gespeichert& g : gespeichert())
            result << g.gruppe + QLatin1Char('/') + g.melder + QLatin1Char(' ') + g.ereignis;
        return result;
    };
    // Alternating displays show that the converter remembers all the records it reported and not
    // just the latest.
    zeige(a);
    zeige(b);
    zeige(a);
    zeige(b);
    EXPECT_EQ(gemeldet(), (QStringList{"12/3 FEUER", "4/1 ALARM RAUCH"}));
    EXPECT_EQ(
        trace().filter(QStringLiteral("In dieser Wartung bereits gemeldet: ")),
        (QStringList{"In dieser Wartung bereits gemeldet: FEUER", "In dieser Wartung bereits gemeldet: ALARM RAUCH"}));
    QSet<int> ids;
    for (const Gespeichert& g : gespeichert())
        ids.insert(g.mid);
    EXPECT_EQ(ids.size(), 2);

    // The panel's date line belongs to the record.
    zeige({"13.03.26 09:58:00", "Raum 12", "GRUPPE 12/3", "FEUER"});
    // Both reports carry the computer's date, so the panel's own date line is what tells this
    // record from the first.
    EXPECT_EQ(gemeldet().size(), 3);

    // A new maintenance starts with an empty memory.
    bmaLib.NeuerLauf();
    zeige(b);
    zeige(a);
    zeige(b);
    // Three rows from before, then one each for b and a after NeuerLauf(); the last b is a
    // repetition again.
    EXPECT_EQ(gemeldet(),
              (QStringList{"12/3 FEUER", "4/1 ALARM RAUCH", "12/3 FEUER", "4/1 ALARM RAUCH", "12/3 FEUER"}));

    // So does another maintenance resumed (traced only: it has no row here).
    wandler->bWartungStartJN = false;
    wandler->bMelderSenden = false;
    const qsizetype vorher = berichte().size();
    // A different maintenance key is enough to clear the memory, without NeuerLauf(). Of the two
    // identical displays that follow, the first is reported.
    wartung.sSatzDSN = QStringLiteral("{other}");
    zeige(a);
    zeige(a);
    EXPECT_EQ(berichte().size(), vorher + 1);
}

// A keyword line with unreadable cells is matched without them; the trace
// names each such cell with its pixel rows.
TEST_F(WandlerTest, KeywordWithUnreadableCell)
{
    struct Fall {
        const char* zeile;
        // Counts from 0, while the trace counts cells from 1: index 5 appears there as "Zelle 6".
        int unlesbar;  // index of the cell drawn without glyph
        QString ereignis;  // empty: no report
        QString traceZeile;
    };
    // Leaving out the unreadable cell restores the keyword in the first four lines, and "RUHE"
    // still reports nothing. "FEUER?1" turns into "FEUER1", which is no keyword.
    const QList<Fall> faelle = {
        {"FEUER ", 5, "FEUER", "Wandler: Zelle 6 unlesbar (70 88 88 88 F8 88 89): FEUER?"},
        {"REV-FE UER", 6, "REV-FEUER", "Wandler: Zelle 7 unlesbar (70 88 88 88 F8 88 89): REV-FE?UER"},
        {"   AKTIV", 0, "AKTIV", "Wandler: Zelle 1 unlesbar (70 88 88 88 F8 88 89): ?  AKTIV"},
        {"RUHE ", 4, "", "Wandler: Zelle 5 unlesbar (70 88 88 88 F8 88 89): RUHE?"},
        {"FEUER 1", 5, "", "Wandler: Zelle 6 unlesbar (70 88 88 88 F8 88 89): FEUER?1"},
    };
    // Draws a readable record up to its group line and appends the keyword line as cells, one of
    // them replaced by a picture without glyph.
    const auto zeigeMitUnlesbarer = [this](const Fall& f) {
        QList<Zelle> zellen = gen.zellen(QString::fromLatin1(f.zeile));
        zellen[f.unlesbar] = WandlerGenerator::unbekannt();
        wandler->nrHekatronAfterReceive(gen.anzeige({"12.03.26 09:58:00", "Flur", "GRUPPE 12/3"})
                                        + WandlerGenerator::leerZeilen(2) + WandlerGenerator::zeile(zellen));
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeile);
        neuerWandler();
        loescheGespeicherte();
        wandlerInWartung();
        zeigeMitUnlesbarer(f);
        EXPECT_TRUE(trace().contains(f.traceZeile));
        QStringList ereignisse;
        for (const Gespeichert& g : gespeichert())
            ereignisse << g.ereignis;
        EXPECT_EQ(ereignisse, f.ereignis.isEmpty() ? QStringList() : QStringList{f.ereignis});
    }
    // The record, drawn again readable, was reported already with that event.
    neuerWandler();
    loescheGespeicherte();
    wandlerInWartung();
    // Stored as "FEUER" and not as "FEUER?", which is why the clean redraw counts as the same
    // event.
    zeigeMitUnlesbarer(faelle[0]);
    zeige({"12.03.26 09:58:00", "Flur", "GRUPPE 12/3", "FEUER"});
    EXPECT_EQ(gespeichert().size(), 1);
}

// A cell without glyph shows as "?"; a group line holding one sets no group or detector.
TEST_F(WandlerTest, UnknownCells)
{
    wandlerInWartung();
    QList<Zelle> gruppe = gen.zellen(QStringLiteral("GRUPPE 12/3"));
    // Hits the "2" of the group, so the line reads "GRUPPE 1?/3". A guessed group 1 would name the
    // wrong detectors, so both fields stay empty.
    gruppe[8] = WandlerGenerator::unbekannt();
    QList<Zelle> text = gen.zellen(QStringLiteral("Raum 12"));
    // Hits the "1". In a text line the "?" is simply kept, giving "Raum ?2".
    text[5] = WandlerGenerator::unbekannt();
    QList<Zelle> steuerung = gen.zellen(QStringLiteral("STEUERUNG 12"));
    steuerung[11] = WandlerGenerator::unbekannt();
    const QByteArray leer = WandlerGenerator::leerZeilen(2);
    wandler->nrHekatronAfterReceive(gen.anzeige({"12.03.26 09:58:00"}) + leer + WandlerGenerator::zeile(text) + leer
                                    + WandlerGenerator::zeile(gruppe) + gen.anzeige({"FEUER"}));
    // The unreadable control group must not overwrite what is held: the report still names group 4
    // and detector 5.
    wandler->nrHekatronAfterReceive(gen.anzeige({"12.03.26 09:59:00", "GRUPPE 4/5"}) + leer
                                    + WandlerGenerator::zeile(steuerung) + gen.anzeige({"FEUER"}));
    EXPECT_TRUE(trace().contains(QStringLiteral("Unbekanntes Zeichen, keine Gruppe und kein Melder: GRUPPE 1?/3")));
    const QString heute = QStringLiteral("12.03.2026");
    EXPECT_EQ(berichte(), (QList<Bericht>{{heute, "09:58:00", "", "", "Raum ?2"}, {heute, "09:59:00", "5", "4", ""}}));
}

// What the maintenance and the wizard leave in the converter's own flags.
TEST_F(WandlerTest, OwnFlagsThroughTheWalkTest)
{
    struct Schritt {
        const char* name;
        std::function<void()> tun;
        // The converter's own flags after the step, in the order bMelderTest, bMelderSenden,
        // bWartungStartJN.
        bool test, senden, speichern;
    };
    PortWerte werte;
    werte.name = QStringLiteral("/dev/null-port");
    werte.nummer = 3;
    werte.baudrate = 9600;
    werte.parity = QStringLiteral("e");
    werte.stopBit = QStringLiteral("2");
    werte.datenBits = 7;
    // The maintenance window sets the intake's flags and then calls uebernehmeFlags.
    const auto wartung = [this](std::optional<bool> start, std::optional<bool> test, std::optional<bool> senden) {
        return [=, this] {
            if (start)
                bmaLib.bWartungStartJN = *start;
            if (test)
                bmaLib.bMelderTest = *test;
            if (senden)
                bmaLib.bMelderSenden = *senden;
            wandler->uebernehmeFlags();
        };
    };
    // The steps build on one another and must run in this order. A pause clears the storing flag
    // and leaves the sending flag set.
    const QList<Schritt> schritte = {
        {"wizard test", [&] { imTest(), wandler->starten(werte, false); }, true, false, false},
        {"new maintenance", wartung(std::nullopt, std::nullopt, true), true, true, false},
        {"start", wartung(true, false, std::nullopt), false, true, true},
        {"pause", wartung(false, std::nullopt, std::nullopt), false, true, false},
        {"resume: send", wartung(std::nullopt, std::nullopt, true), false, true, false},
        {"resume: start", wartung(true, false, std::nullopt), false, true, true},
        {"end", wartung(false, std::nullopt, std::nullopt), false, true, false},
    };
    for (const Schritt& s : schritte) {
        s.tun();
        EXPECT_EQ(wandler->bMelderTest, s.test) << s.name;
        EXPECT_EQ(wandler->bMelderSenden, s.senden) << s.name;
        EXPECT_EQ(wandler->bWartungStartJN, s.speichern) << s.name;
    }
    // The wizard's values are kept; the port keeps 57600 8N1.
    EXPECT_EQ(wandler->intComPortNr, 3);
    EXPECT_EQ(wandler->intBaudrate, 9600);
    EXPECT_EQ(wandler->strParity, QStringLiteral("e"));
    EXPECT_EQ(wandler->strStopbit, QStringLiteral("2"));
    EXPECT_EQ(wandler->intDatenbit, 7);
    EXPECT_FALSE(wandler->nrHekatron->isOpen());
    // Takes the chosen port name into the port object, but not the wizard's 9600 baud, parity,
    // stop bits or data bits.
    wandler->SetzeComPara();
    EXPECT_EQ(wandler->nrHekatron->portName, QStringLiteral("/dev/null-port"));
    EXPECT_EQ(wandler->nrHekatron->baudRate, 57600);
    EXPECT_EQ(wandler->nrHekatron->parity, QSerialPort::NoParity);
    EXPECT_EQ(wandler->nrHekatron->stopBits, QSerialPort::OneStop);
    EXPECT_EQ(wandler->nrHekatron->dataBits, QSerialPort::Data8);
}

// The converter on a pty, through the port the wizard chose.
TEST_F(WandlerTest, OverThePort)
{
    std::unique_ptr<PanelSimulator> panel;
    try {
        panel = std::make_unique<PanelSimulator>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no pty: " << e.what();
    }
    PortWerte werte;
    werte.name = panel->linkPath();
    werte.nummer = 2;
    werte.baudrate = 9600;
    // The unlock takes the values without opening; the maintenance opens the port they name.
    wandler->starten(werte, false);
    EXPECT_FALSE(wandler->nrHekatron->isOpen());
    wandlerInWartung();
    // starten() must have come before, as it supplies the name of the port opened here.
    wandler->oeffnePort();
    ASSERT_TRUE(wandler->nrHekatron->isOpen());
    // Read at the far end of the line: the converter's fixed rate is in force and not the 9600
    // handed over above.
    EXPECT_EQ(panel->lineSettings().baudRate, 57600);

    // Sends 40 bytes without ETX, more than one pixel row, and then an ETX. The packet is dropped
    // with a trace line, and the second display must still be read in full.
    panel->send(gen.anzeige({"12.03.26 09:58:00", "Flur links", "GRUPPE 12/3", "FEUER"}) + QByteArray(40, '\x70')
                + WandlerGenerator::reihe({}) + gen.anzeige({"12.03.26 09:59:00", "GRUPPE 2/1", "REV-FEUER"}));
    // The bytes arrive through the event loop in pieces of any size, so the test waits for the
    // stored rows.
    EXPECT_TRUE(QTest::qWaitFor([this] { return gespeichert().size() >= 2; }, 5000));
    // Closes the port while the simulated panel still exists; the panel is local to this test, the
    // converter belongs to the fixture.
    wandler->schliessePort();
    EXPECT_FALSE(wandler->nrHekatron->isOpen());
    const QList<Gespeichert> rows = gespeichert();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].gruppe + QLatin1Char('/') + rows[0].melder + QLatin1Char(' ') + rows[0].text,
              QStringLiteral("12/3 Flur links"));
    EXPECT_EQ(rows[1].ereignis, QStringLiteral("REV-FEUER"));
    EXPECT_TRUE(trace().contains(QStringLiteral("Wandler: Paket ohne ETX länger als eine Pixelzeile verworfen")));
    EXPECT_EQ(sent().size(), 2);
}

}  // namespace
