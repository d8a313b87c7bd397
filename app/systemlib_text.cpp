// Text, date, version and file helpers of TFmSystemLib.

#include "app/systemlib.h"

#include "platform/codepage.h"
#include "platform/waits.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <limits>

namespace {

// Characters that CheckUTF replaces by their percent code.
bool wirdKodiert(char16_t c)
{
    static constexpr char16_t kAscii[] = u" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    if (c < 0x80) {
        // The array includes the terminating null; without the k != 0 test, a null character in
        // the text would count as a match.
        for (char16_t k : kAscii)
            if (k != 0 && k == c)
                return true;
        return false;
    }
    if (c >= 0x00A1 && c <= 0x00BF)
        return c != 0x00AD;  // the soft hyphen passes
    // Beyond the range above, only these letters and the signs × and ÷ are encoded; others, such
    // as é, pass unchanged.
    switch (c) {
    case 0x00C4:
    case 0x00D6:
    case 0x00D7:
    case 0x00DC:
    case 0x00DF:
    case 0x00E4:
    case 0x00F6:
    case 0x00F7:
    case 0x00FC: return true;
    default: return false;
    }
}

constexpr QLatin1StringView kGueltigkeitsBuchstaben("ABCDEFGHIJKLMOPQRSXYZ");

// A whole number, or 0 when the text is none (or does not fit in 64 bits).
qlonglong zahlOderNull(const QString& text)
{
    // The whole trimmed text has to be a number: " 07 " gives 7, "12a" gives 0.
    bool ok = false;
    const qlonglong wert = text.trimmed().toLongLong(&ok);
    return ok ? wert : 0;
}

// The leading decimal digits of the text (after blanks), 0 when there are none.
int fuehrendeZahl(const QString& text)
{
    const QString t = text.trimmed();
    qlonglong wert = 0;
    int i = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give nonsense;
    // the second test limits it to ASCII.
    while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 0x80) {
        wert = wert * 10 + (t.at(i).unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is. A
        // number too large for int yields 0, not the maximum.
        if (wert > std::numeric_limits<int>::max())
            return 0;
        ++i;
    }
    return int(wert);
}

}  // namespace

QString TFmSystemLib::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

QString TFmSystemLib::CheckUTF(const QString& sWert)
{
    QString result;
    result.reserve(sWert.size() * 3);
    for (const QChar c : sWert) {
        if (!wirdKodiert(c.unicode())) {
            result.append(c);
            continue;
        }
        // A character is encoded byte by byte from its UTF-8 form: a blank becomes "%20", "ä"
        // becomes "%c3%a4". The percent sign is encoded too, so a second pass would turn "%20"
        // into "%2520".
        for (const char byte : QString(c).toUtf8()) {
            result.append(QLatin1Char('%'));
            // The cast keeps bytes from 0x80 up positive where char is signed.
            result.append(QString::number(quint8(byte), 16).rightJustified(2, QLatin1Char('0')));
        }
    }
    return result;
}

bool TFmSystemLib::Gueltigkeit(const QString& Wert)
{
    // One listed letter is enough to fail. The comparison is case-sensitive, so "a" passes and "A"
    // does not; an empty text passes.
    for (const QChar c : Wert)
        if (kGueltigkeitsBuchstaben.contains(c))
            return false;
    return true;
}

bool TFmSystemLib::AllowedChar(const QString& Wert) { return Gueltigkeit(Wert); }

QString TFmSystemLib::NormalizeDateString(const QString& DateStr)
{
    const QStringList teile = DateStr.split(QLatin1Char('-'));
    if (teile.size() != 3)
        return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // "2024-3-7" becomes "2024-03-07". A part that is no number becomes 0, and the parts are not
    // checked against the calendar.
    return QString::asprintf("%04lld-%02lld-%02lld", zahlOderNull(teile[0]), zahlOderNull(teile[1]),
                             zahlOderNull(teile[2]));
}

QString TFmSystemLib::NormalizeTimeString(const QString& TimeStr)
{
    const QStringList teile = TimeStr.split(QLatin1Char(':'));
    // Missing parts count as 0 and parts after the third are ignored: "7:5" becomes "07:05:00", an
    // empty text "00:00:00".
    const auto teil = [&teile](int i) { return i < teile.size() ? zahlOderNull(teile[i]) : 0; };
    return QString::asprintf("%02lld:%02lld:%02lld", teil(0), teil(1), teil(2));
}

void TFmSystemLib::Delay(int Milliseconds) { platform::Delay(Milliseconds); }

void TFmSystemLib::SleepWithoutFreeze(qint64 msec) { platform::SleepWithoutFreeze(msec); }

int TFmSystemLib::GetHauptVersion(const QString& sHauptVers)
{
    // Text without a dot counts as the main version in full, and GetNebenVersion then returns 0.
    return fuehrendeZahl(sHauptVers.section(QLatin1Char('.'), 0, 0));
}

int TFmSystemLib::GetNebenVersion(const QString& sNebenVers)
{
    const int punkt = sNebenVers.indexOf(QLatin1Char('.'));
    // Reading stops at the next non-digit, so "3.30.1" gives 30.
    return punkt < 0 ? 0 : fuehrendeZahl(sNebenVers.mid(punkt + 1));
}

QString TFmSystemLib::GetFileName_OhneExtension(const QString& sDateiMit)
{
    // Cuts at the first dot, so "a.b.c" gives "a"; a name without a dot gives an empty string.
    const int punkt = sDateiMit.indexOf(QLatin1Char('.'));
    return punkt < 0 ? QString() : sDateiMit.left(punkt);
}

int TFmSystemLib::GetLength(const QByteArray& sWert)
{
    qsizetype anfang = 0;
    qsizetype ende = sWert.size();
    // Blanks and control bytes are skipped at both ends only: " A B\r\n" counts 3. The cast makes
    // bytes from 0x80 up count as content. The result is a number of bytes, not characters.
    while (anfang < ende && quint8(sWert.at(anfang)) <= 0x20)
        ++anfang;
    while (ende > anfang && quint8(sWert.at(ende - 1)) <= 0x20)
        --ende;
    return int(ende - anfang);
}

QString TFmSystemLib::ConvertUmlauts(const QString& s)
{
    // Upper-casing first lets the capital rules cover small umlauts too: "Tür" becomes "TÜR", then
    // "TUER".
    QString result = s.toUpper();
    result.replace(QStringLiteral("Ä"), QStringLiteral("AE"));
    result.replace(QStringLiteral("Ö"), QStringLiteral("OE"));
    result.replace(QStringLiteral("Ü"), QStringLiteral("UE"));
    result.replace(QStringLiteral("ß"), QStringLiteral("SS"));
    return result;
}

bool TFmSystemLib::SpecialAllowedChar(const QString& Wert)
{
    static const QString kVerboten = QStringLiteral("\"-_:+!/()=?");
    for (const QChar c : Wert)
        if (kVerboten.contains(c))
            return false;
    return true;
}

QString TFmSystemLib::StringToHex(const QString& s)
{
    QString result;
    // Works on UTF-16 units, padded to at least two digits: "A" gives "41", but "€" gives the four
    // digits "20AC", so the width per character varies.
    for (const QChar c : s)
        result += QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return result;
}

QString TFmSystemLib::UTFToOEM(const QString& sWert)
{
    QString result = sWert;
    // Double quotes are removed throughout the text, not just at its ends.
    result.remove(QLatin1Char('"'));
    static const std::pair<const char*, char16_t> kEscapes[] = {
        {"\\u00c4", u'Ä'}, {"\\u00e4", u'ä'}, {"\\u00d6", u'Ö'}, {"\\u00f6", u'ö'},
        {"\\u00dc", u'Ü'}, {"\\u00fc", u'ü'}, {"\\u00df", u'ß'},
    };
    // The match is case-sensitive: only escapes written with small hex digits are replaced, and
    // other escapes stay as they are.
    for (const auto& [escape, zeichen] : kEscapes)
        result.replace(QLatin1String(escape), QString(QChar(zeichen)));
    return result;
}

QString TFmSystemLib::CheckApiLink(const QString& sLink)
{
    // The last character is left out of the dot count. ".a.b" has two dots before its end and gets
    // "api"; "a.b" has one and gets "api."; both become "api.a.b".
    const QString ohneLetztes = sLink.left(sLink.size() - 1);
    if (ohneLetztes.count(QLatin1Char('.')) < 2)
        return QStringLiteral("api.") + sLink;
    return QStringLiteral("api") + sLink;
}

qint64 TFmSystemLib::FileSize(const QString& aFilename)
{
    QFile file(aFilename);
    // -1 means that the file could not be opened, whether missing or unreadable; an empty file
    // gives 0.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

QString TFmSystemLib::WieHeisstDu() { return QSysInfo::machineHostName(); }

QString TFmSystemLib::StripNonConforming(const QString& S2, const QString& ValidChars)
{
    QString result;
    for (const QChar c : S2)
        if (c.unicode() <= 0xFF && ValidChars.contains(c))
            result.append(c);
    return result;
}
