// The byte stream of the Hekatron display converter for given display lines.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace wandlergen {

// Seven pixel rows of one 8 x 7 cell, top row first; the most significant
// bit is the leftmost pixel.
using Zelle = std::array<quint8, 7>;

// The glyph of a character, nullopt when there is none. The generator has no
// table of its own: the test hands it the decoder's.
using GlyphQuelle = std::function<std::optional<Zelle>(QChar)>;

// Draws display lines as the converter sends them: each display line as
// seven rows of 24 bytes (one byte per cell), the bottom pixel row first and
// the top row last, each row followed by ETX; blank rows between lines.
class WandlerGenerator {
public:
    static constexpr char kEtx = 0x03;
    static constexpr int kZellen = 24;

    explicit WandlerGenerator(GlyphQuelle glyphen);

    // A line of at most 24 characters, padded with blank cells. Throws
    // std::invalid_argument for a character without glyph or a longer line.
    QByteArray zeile(const QString& text) const;
    // The cells given directly, padded with blank cells.
    static QByteArray zeile(const QList<Zelle>& zellen);
    // The cells of a text, to be changed before they are drawn.
    QList<Zelle> zellen(const QString& text) const;
    // Blank rows, each followed by ETX.
    static QByteArray leerZeilen(int anzahl);
    // Lines one after the other with `leer` blank rows before each.
    QByteArray anzeige(const QStringList& zeilen, int leer = 2) const;
    // One row of the given bytes followed by ETX (any length, for broken packets).
    static QByteArray reihe(const QByteArray& bytes);

    // A cell that is no glyph: a lit pixel in the three right-hand columns.
    static Zelle unbekannt();
    // A glyph mirrored top to bottom, as a converter that sent the rows the other way round would draw it.
    static Zelle gespiegelt(const Zelle& zelle);

private:
    GlyphQuelle m_glyphen;
};

}  // namespace wandlergen
