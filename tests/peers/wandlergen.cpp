/*
 * Turns text or ready-made cells into the row stream of a display converter. Text passes through
 * zellen, which looks up the glyphs, and then through the static zeile, which cuts the cells into
 * rows; anzeige strings several lines together. Blank and drawn rows are both closed in reihe, so
 * the end byte is added in one place.
 */
#include "peers/wandlergen.h"

#include <stdexcept>

namespace wandlergen {

WandlerGenerator::WandlerGenerator(GlyphQuelle glyphen) : m_glyphen(std::move(glyphen)) { }

QList<Zelle> WandlerGenerator::zellen(const QString& text) const
{
    if (text.size() > kZellen)
        throw std::invalid_argument("display line longer than 24 cells: " + text.toStdString());
    QList<Zelle> result;
    for (const QChar c : text) {
        // A space becomes an all-zero cell without asking the glyph source, which therefore needs
        // no entry for it.
        const std::optional<Zelle> g = c == QLatin1Char(' ') ? Zelle{} : m_glyphen(c);
        if (!g)
            throw std::invalid_argument("no glyph for " + QString(c).toStdString());
        result << *g;
    }
    return result;
}

QByteArray WandlerGenerator::zeile(const QString& text) const { return zeile(zellen(text)); }

QByteArray WandlerGenerator::zeile(const QList<Zelle>& zellen)
{
    QByteArray out;
    // The bottom pixel row comes first.
    for (int k = 6; k >= 0; --k) {
        QByteArray row(kZellen, '\0');
        // Cells past the 24th are dropped here, while the text form throws before it gets this
        // far.
        for (qsizetype c = 0; c < zellen.size() && c < kZellen; ++c)
            row[c] = static_cast<char>(zellen[c][std::size_t(k)]);
        out += reihe(row);
    }
    return out;
}

QByteArray WandlerGenerator::leerZeilen(int anzahl)
{
    QByteArray out;
    for (int i = 0; i < anzahl; ++i)
        out += reihe(QByteArray(kZellen, '\0'));
    return out;
}

QByteArray WandlerGenerator::anzeige(const QStringList& zeilen, int leer) const
{
    QByteArray out;
    for (const QString& z : zeilen)
        out += leerZeilen(leer) + zeile(z);
    return out;
}

QByteArray WandlerGenerator::reihe(const QByteArray& bytes) { return bytes + kEtx; }

// 0x89 in the last row is 0x88 with bit 0 set, the pixel in the eighth column.
Zelle WandlerGenerator::unbekannt() { return {0x70, 0x88, 0x88, 0x88, 0xF8, 0x88, 0x89}; }

Zelle WandlerGenerator::gespiegelt(const Zelle& zelle)
{
    return {zelle[6], zelle[5], zelle[4], zelle[3], zelle[2], zelle[1], zelle[0]};
}

}  // namespace wandlergen
