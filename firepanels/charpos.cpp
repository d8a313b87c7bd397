/*
 * Cuts 8-bit lines by 1-based positions. The helpers ab, links and rechts turn their arguments
 * into a range for zeichen, which clamps it.
 */
#include "firepanels/charpos.h"

#include <algorithm>

namespace charpos {

QByteArray zeichen(const QByteArray& s, qsizetype von, qsizetype bis)
{
    von = std::max<qsizetype>(von, 1);
    bis = std::min(bis, s.size());
    if (von > bis)
        return {};
    return s.sliced(von - 1, bis - von + 1);
}

QByteArray ab(const QByteArray& s, qsizetype von) { return zeichen(s, von, s.size()); }

QByteArray links(const QByteArray& s, qsizetype n) { return zeichen(s, 1, n); }

QByteArray rechts(const QByteArray& s, qsizetype n)
{
    if (n <= 0)
        return {};
    // For "abc" and n = 5 the start is 3 - 5 + 1 = -1, which zeichen raises to 1, so the whole
    // text results.
    return zeichen(s, s.size() - n + 1, s.size());
}

qsizetype position(const QByteArray& s, const QByteArray& teil, qsizetype ab)
{
    if (teil.isEmpty())
        return 0;
    // Raised to 1 because QByteArray::indexOf would count a negative start from the end.
    ab = std::max<qsizetype>(ab, 1);
    if (ab > s.size())
        return 0;
    const qsizetype index = s.indexOf(teil, ab - 1);
    return index < 0 ? 0 : index + 1;
}

QByteArray ohne(const QByteArray& s, const QByteArray& weg)
{
    QByteArray result;
    result.reserve(s.size());
    for (const char c : s)
        if (!weg.contains(c))
            result += c;
    return result;
}

}  // namespace charpos
