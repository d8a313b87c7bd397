#pragma once

#include <QByteArray>

// Character arithmetic of the printer recognisers on 8-bit lines. Positions
// are 1-based and ranges inclusive, as the panels' column layouts are
// described; every function is safe at every bound: a range reaching past
// either end yields the part that exists, an empty or inverted range yields
// an empty text.
namespace charpos {

// Characters von to bis of s.
QByteArray zeichen(const QByteArray& s, qsizetype von, qsizetype bis);
// Characters from von to the end of s.
QByteArray ab(const QByteArray& s, qsizetype von);
// The first n characters of s.
QByteArray links(const QByteArray& s, qsizetype n);
// The last n characters of s.
QByteArray rechts(const QByteArray& s, qsizetype n);
// Position of the first occurrence of teil in s at or after ab, 0 when there
// is none (or teil is empty).
qsizetype position(const QByteArray& s, const QByteArray& teil, qsizetype ab = 1);
// s without any of the bytes in weg (the recognisers' control-byte removal).
QByteArray ohne(const QByteArray& s, const QByteArray& weg);

}  // namespace charpos
