#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

class SerialPort;
struct PortWerte;

// One character of the converter's display: seven pixel rows of an 8 x 7
// cell, top row first; the most significant bit is the leftmost pixel.
struct WandlerGlyph {
    char16_t zeichen;
    std::array<quint8, 7> zeilen;
};

// One entry of the keyword table: 1 reports the event, 0 ends the record
// without a report; an empty word matches nothing.
struct TRecKeywords {
    int iIndex = 0;
    QString sWord;
    int iAktion = -1;
};

// A cell of a display line that matches no glyph.
struct UnlesbareZelle {
    int nummer = 0;  // 1 to 24
    std::array<quint8, 7> zeilen{};  // top row first
};

// One decoded display line.
struct WandlerZeile {
    QString text;  // trimmed; kUnbekannt for each cell in `unlesbar`
    QList<UnlesbareZelle> unlesbar;
};

// The display converter's byte stream to display lines: bits collected up to
// each ETX, 192-bit packets as pixel rows, blocks of seven rows (bottom row
// first), each 8 x 7 cell matched against the glyph tables. No port and no
// window.
//
// Framing: a block starts at the first lit row. A line whose bottom rows are
// unlit ("-", ":", "/", '"') starts earlier than that, so the block may also
// begin at one of the unlit rows before it. Of the alignments whose cells
// all match a glyph, the one leaving the gap before the line closest to the
// gap before the previous line wins (ties: the later start); when none
// reads, the block starts at the first lit row. The rows an earlier start
// leaves over are framed again, so the next line keeps them.
class WandlerDecoder {
public:
    static constexpr char kEtx = 0x03;
    static constexpr int kZellen = 24;  // cells of a row
    static constexpr int kZeilenBits = kZellen * 8;  // one pixel row
    static constexpr int kBlockZeilen = 7;
    static constexpr QChar kUnbekannt = u'?';  // a cell that matches no glyph

    // The glyph tables, numbered from 1 in this order.
    static std::span<const WandlerGlyph> RecGrossBuchstaben();  // 30 entries
    static std::span<const WandlerGlyph> RecKleinBuchstaben();  // 29
    static std::span<const WandlerGlyph> RecZahlen();  // 10
    static std::span<const WandlerGlyph> RecSonderZeichen();  // 10
    // All four tables in the order in which a cell is searched.
    static const QList<WandlerGlyph>& glyphen();
    // The glyph of a character; nullopt when there is none.
    static std::optional<WandlerGlyph> glyph(QChar zeichen);

    // 50 entries, 1 to 11 filled.
    static const std::array<TRecKeywords, 50>& RecKeywords();

    // Resets the row counter. The rows of an unfinished block are dropped:
    // they can no longer complete a block of their own.
    void Init();

    // Received bytes to the display lines they complete, not empty, in
    // order. The block bookkeeping is settled before the lines are returned,
    // so handling a line may feed further bytes.
    QList<WandlerZeile> empfangeZeilen(const QByteArray& bytes);
    // The same, the texts only.
    QStringList empfange(const QByteArray& bytes);

    // Each byte as 8 characters "0"/"1", most significant bit first.
    static QByteArray AnsiStringToBinaryString(const QByteArray& bytes);
    // One packet of bits; the display line it completes (text maybe empty).
    std::optional<WandlerZeile> DoSomethingWithPacket(const QByteArray& packet);
    // Adds a row to the running block; the display line when it was the 7th.
    std::optional<WandlerZeile> SchreibeDatenSatz(const QByteArray& zeile);
    // The row in groups of 8 characters, each followed by a blank.
    static QString BlockTeilung(const QByteArray& zeile);
    // Seven rows in order of arrival (the last one is the top row) to the
    // characters of the 24 cells, untrimmed.
    static QString WerteDatenSatzAus(const QList<QByteArray>& zeilen);
    // One cell, rows from top to bottom as "0"/"1" texts: a blank when no
    // pixel is lit, the first glyph that equals it, else kUnbekannt.
    static QChar CheckZeichen(const std::array<QByteArray, 7>& zeilen);
    // A glyph row as its 8 pixels, "0" or "1".
    static QByteArray zeileAlsText(quint8 zeile);

    QByteArray DataPacket;  // bits since the last ETX
    int indexZeilen = -1;  // -1 no block, else the number of the next row
    QList<QByteArray> TDatenSatz;  // rows of the running block

    // Packets dropped because they grew beyond one row without an ETX.
    int ueberlangePakete() const { return m_ueberlang; }

private:
    // Seven rows in order of arrival to the untrimmed line and its unreadable cells.
    static WandlerZeile lese(const QList<QByteArray>& zeilen);
    // The block in TDatenSatz aligned as the class comment says; the rows
    // left over go to m_rest.
    WandlerZeile richteAus();

    bool m_verwerfen = false;  // the packet in hand has grown too long: skip to the next ETX
    int m_ueberlang = 0;
    int m_unbeleuchtet = 0;  // unlit rows since the last block (or Init)
    int m_vorlauf = 0;  // unlit rows before the running block's first lit row
    int m_luecke = 0;  // unlit rows before the previous line as aligned
    QList<QByteArray> m_rest;  // rows of the last block an earlier start left over
};

// The decoder of Hekatron Integral panels behind the display converter
// (panel code 51): its own port and walk-test flags, the display lines read
// as records (a date line, text lines, a group or control line, a keyword
// line) and each reporting keyword line run through the report step.
class TFmHek_Wandler_Lib : public QObject {
    Q_OBJECT
public:
    explicit TFmHek_Wandler_Lib(QObject* parent = nullptr);
    ~TFmHek_Wandler_Lib() override;

    // The converter's port: 57600 8N1 whatever the wizard chose.
    SerialPort* nrHekatron = nullptr;

    int intComPortNr = 4;
    QString strComName;  // the port chosen in the wizard; empty: by intComPortNr
    // The wizard's values, kept but not applied.
    int intBaudrate = 57600;
    QString strParity = QStringLiteral("n");
    QString strStopbit = QStringLiteral("1");
    int intDatenbit = 8;

    // Own copies of the walk-test flags. The interface test is decided by
    // the intake's bMelderTest; this one is only set by a test report.
    bool bMelderTest = false;
    bool bMelderSenden = false;
    bool bWartungStartJN = false;
    bool bBeginSatz = false;  // after a date line: text lines are collected

    // The current record.
    QString strDatum;
    QString strUhrzeit;
    QString strZeitStempel;
    QString strEreignis;
    QString strGruppe;
    QString strMelderNr;
    QString strMelderText;
    int iTempMIDCounter = 0;

    WandlerDecoder decoder;

    void Init();
    // The port's name from strComName, else from intComPortNr; line settings fixed.
    void SetzeComPara();
    void nrHekatronAfterReceive(const QByteArray& block);
    // One decoded display line.
    void WerteAus_Daten(const QString& zeile);
    // The first 8 characters are a date (day, month, year of 2 or 4 digits).
    static bool CheckDatum(const QString& zeile);
    // The first keyword equal to the line with its unreadable cells left
    // out and trimmed; nullptr when none is.
    static const TRecKeywords* findeKeyword(const QString& zeile);
    // iAktion of findeKeyword, -1 when none is.
    static int CheckKeyword(const QString& zeile);
    void Verarbeite_Daten();

    // For the wiring.
    // The wizard's test (oeffnen) or unlock: Init, own test flags, the port values; opens the port when asked.
    void starten(const PortWerte& werte, bool oeffnen);
    // A maintenance starts or resumes: opens the port when it is closed.
    void oeffnePort();
    void schliessePort();
    // The intake's walk-test flags have changed: take the three copies.
    void uebernehmeFlags();

    const ReportProfile& profil() const { return m_profil; }

private:
    void trace(const QString& zeile) const;
    // The current record with its event and the date line it came with.
    QString satzKennung() const;
    // Remembers the current record as reported; false when it already was
    // in this maintenance.
    bool merkeGemeldet();

    ReportStep m_step;
    ReportProfile m_profil;
    QString m_datumsZeile;  // the last date line as displayed
    // Records reported in this maintenance, oldest first in the list.
    QSet<QString> m_gemeldet;
    QStringList m_gemeldetFolge;
    int m_lauf = 0;  // the intake's run the memory belongs to
    QString m_wartung;  // and the maintenance
};

extern TFmHek_Wandler_Lib* FmHek_Wandler_Lib;
