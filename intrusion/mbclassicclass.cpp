/*
 * Keeps the points and areas of one MB-Classic system in two lists and takes the panel's event
 * records apart. AddTeilnehmer and AddBereich fill the lists, and lookups by point and area go
 * through find. The static readers use none of these lists; they work on one record without its
 * CR, as MbClassicFramer cuts it. The framer carries an unfinished record from call to call, so it
 * must get a stream's bytes in order.
 */
#include "intrusion/mbclassicclass.h"

#include "platform/codepage.h"

TFrmMB_Classic_Class* FrmMB_Classic_Class = nullptr;

namespace {

constexpr qint32 kNotConverted = 9999;
constexpr int kFirstCode = 1100;
constexpr int kLastCode = 1612;

// Drops everything up to and including the first `separator` and then `extra`
// characters more; with no separator only the extra characters go.
QByteArray dropThrough(const QByteArray& text, char separator, int extra)
{
    // A missing separator makes pos -1, so the cut starts at 0 without a special case.
    const qsizetype pos = text.indexOf(separator);
    return text.mid(pos + 1 + extra);
}

// The text up to, not including, the next ";" (all of it when none follows).
QByteArray upToSeparator(const QByteArray& text)
{
    const qsizetype pos = text.indexOf(';');
    return pos < 0 ? text : text.left(pos);
}

// Field 2's value: after the first ";", after the first ":" there, up to the next ";".
QByteArray codeValue(const QByteArray& record)
{
    // "a: 1; b: 1105; c: 2" becomes " b: 1105; c: 2", then " 1105; c: 2", then " 1105". The
    // leading blank stays; toInt skips it.
    return upToSeparator(dropThrough(dropThrough(record, ';', 0), ':', 0));
}

}  // namespace

std::optional<qint32> TFrmMB_Classic_Class::toInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const QString rest = text.mid(i);
    if (rest.isEmpty())
        return std::nullopt;
    for (qsizetype k = 0; k < rest.size(); ++k) {
        const QChar c = rest.at(k);
        // A sign needs something after it: "-5" passes, "-" fails. The loop also refuses trailing
        // blanks, which QString::toInt would accept.
        const bool sign = k == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && rest.size() > 1;
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const int value = rest.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void TFrmMB_Classic_Class::ClearAllFilter()
{
    recAnlageMeldePunkte.clear();
    RecAnlageBereiche.clear();
}

void TFrmMB_Classic_Class::AddTeilnehmer(qint32 iMP_Nr, qint32 iBereich, const QString& sTypID,
                                         const QString& sTypBez, const QString& sMP_Bez)
{
    // The values follow the member order of TRecAnlageMeldePunkte. Duplicates are not checked;
    // find returns the first match.
    recAnlageMeldePunkte.append({iMP_Nr, sTypID, sTypBez, iBereich, sMP_Bez, -1});
}

void TFrmMB_Classic_Class::AddBereich(qint32 iPanel)
{
    for (const TRecAnlageBereiche& b : RecAnlageBereiche)
        if (b.iBereich == iPanel)
            return;
    RecAnlageBereiche.append({iPanel, QString::number(iPanel) + QStringLiteral(" - Bereich")});
}

int TFrmMB_Classic_Class::GetBereiche_Count() const { return int(RecAnlageBereiche.size()); }

QString TFrmMB_Classic_Class::ReadBereichName(int index) const
{
    return index >= 0 && index < RecAnlageBereiche.size() ? RecAnlageBereiche.at(index).sName : QString();
}

qint32 TFrmMB_Classic_Class::ReadBereichNummer(const QString& name) const
{
    for (const TRecAnlageBereiche& b : RecAnlageBereiche)
        if (b.sName == name)
            return b.iBereich;
    return -1;
}

// A point number alone does not identify a point; the area must match too. The pointer leads into
// the list and holds only until the list changes.
const TRecAnlageMeldePunkte* TFrmMB_Classic_Class::find(qint32 point, qint32 area) const
{
    for (const TRecAnlageMeldePunkte& p : recAnlageMeldePunkte)
        if (p.iMeldePunkt == point && p.iBereich == area)
            return &p;
    return nullptr;
}

QString TFrmMB_Classic_Class::ReadMeldepunktName(qint32 point, qint32 area) const
{
    const TRecAnlageMeldePunkte* p = find(point, area);
    return p ? p->sMP_Bezeichnung : QString();
}

QString TFrmMB_Classic_Class::ReadTyp(qint32 point, qint32 area) const
{
    const TRecAnlageMeldePunkte* p = find(point, area);
    return p ? p->sMB_Typ_Bez : QString();
}

qint32 TFrmMB_Classic_Class::ReadStatus(qint32 point, qint32 area) const
{
    const TRecAnlageMeldePunkte* p = find(point, area);
    return p ? p->iStatus : -1;
}

void TFrmMB_Classic_Class::WriteStatus(qint32 point, qint32 area, qint32 state)
{
    if (auto* p = const_cast<TRecAnlageMeldePunkte*>(find(point, area)))
        p->iStatus = state;
}

QString TFrmMB_Classic_Class::GetBereich(const QString& point) const
{
    // Compares texts: "5" finds point 5, "05" does not. If several areas have the number, the
    // first one listed decides.
    for (const TRecAnlageMeldePunkte& p : recAnlageMeldePunkte)
        if (QString::number(p.iMeldePunkt) == point)
            return QString::number(p.iBereich);
    return {};
}

QString TFrmMB_Classic_Class::GetPointName(const QString& point, const QString& area) const
{
    const qint32 p = toInt(point).value_or(kNotConverted);
    const qint32 a = toInt(area).value_or(kNotConverted);
    if (p == kNotConverted || a == kNotConverted)
        return {};
    return ReadMeldepunktName(p, a);
}

QString TFrmMB_Classic_Class::GetMeldeGruppe(const QByteArray& record)
{
    if (GetSeperatorCount(';', record) < 2)
        return {};
    const QString value = platform::fromAnsi(codeValue(record));
    // Code 1105 gives point "5"; the limits 1100 and 1612 give "0" and "512".
    const std::optional<qint32> code = toInt(value);
    if (!code)
        return value;
    if (*code < kFirstCode || *code > kLastCode)
        return {};
    return QString::number(*code - kFirstCode);
}

QString TFrmMB_Classic_Class::GetStatus(const QByteArray& record)
{
    // Each step drops a field with the blank after its separator, the last one the key of field 4:
    // "a: 1; b: 1105; c: 2; d: 1;" shrinks to "d: 1;", then "1;", and gives "1".
    QByteArray rest = dropThrough(record, ';', 1);
    if (!record.contains(';'))
        return platform::fromAnsi(rest);
    rest = dropThrough(rest, ';', 1);
    rest = dropThrough(rest, ';', 1);
    rest = dropThrough(rest, ':', 1);
    // Field 4 counts only when a ";" closes it; otherwise the state is empty.
    const qsizetype end = rest.indexOf(';');
    return end < 0 ? QString() : platform::fromAnsi(rest.left(end));
}

int TFrmMB_Classic_Class::GetPosSeparator(char separator, const QByteArray& text)
{
    return int(text.indexOf(separator) + 1);
}

int TFrmMB_Classic_Class::GetSeperatorCount(char separator, const QByteArray& text)
{
    return int(text.count(separator));
}

// 5329 lies outside 1100 to 1612, so GetMeldeGruppe gives no point for this code.
bool TFrmMB_Classic_Class::CheckHeartBeat(const QByteArray& record) { return codeValue(record) == "5329"; }

QList<QByteArray> MbClassicFramer::feed(const QByteArray& bytes)
{
    QList<QByteArray> records;
    for (const char c : bytes) {
        if (c == '\r') {
            if (m_skipping)
                m_skipping = false;
            else
                records.append(m_record);
            m_record.clear();
            continue;
        }
        if (m_skipping)
            continue;
        // Tested before the byte is added: 1024 bytes followed by CR are kept, byte 1025 drops the
        // record. Skipping until the CR counts such a line once.
        if (m_record.size() >= kMaxRecord) {
            m_record.clear();
            m_skipping = true;
            ++m_overlong;
            continue;
        }
        m_record.append(c);
    }
    // Bytes without a CR wait for the next call: "ab", then "c\rd", gives "abc" and leaves "d"
    // pending.
    return records;
}

void MbClassicFramer::clear()
{
    // m_overlong stays, so takeOverlong can still report earlier drops.
    m_record.clear();
    m_skipping = false;
}

int MbClassicFramer::takeOverlong()
{
    const int n = m_overlong;
    m_overlong = 0;
    return n;
}
