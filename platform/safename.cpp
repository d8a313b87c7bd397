/*
 * Judges whether a name fits as one path component and, separately, rewrites a name into one. The
 * check goes through its tests in order and returns the first objection as German text;
 * istSichererName() just asks whether that text is empty. Check and rewriting share the
 * control-character test and the device-name lookup, whose returned length tells the rewriting
 * where to insert.
 */
#include "platform/safename.h"

#include <QStringView>

namespace platform {

namespace {

bool istSteuerzeichen(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
}

// The length of the base of a device name at the start of `name`, 0 when
// it is none. Windows takes the part before the first "." and ignores
// blanks at its end.
qsizetype geraeteBasis(const QString& name)
{
    // The cut is at the first dot, so "nul.tar.gz" is examined as "nul". For "COM1 .txt" the part
    // "COM1 " then shrinks from 5 to 4 characters, and 4 is returned.
    const qsizetype punkt = name.indexOf(QLatin1Char('.'));
    const QStringView basis = QStringView(name).left(punkt < 0 ? name.size() : punkt);
    qsizetype laenge = basis.size();
    while (laenge > 0 && basis.at(laenge - 1) == u' ')
        --laenge;
    const QStringView kern = basis.left(laenge);
    for (const char* geraet : {"CON", "PRN", "AUX", "NUL"})
        if (kern.compare(QLatin1String(geraet), Qt::CaseInsensitive) == 0)
            return laenge;
    if (laenge == 4
        && (kern.left(3).compare(u"COM", Qt::CaseInsensitive) == 0
            || kern.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0)) {
        // Windows also reserves the superscript digits 1 to 3.
        const QChar ziffer = kern.at(3);
        if ((ziffer >= u'1' && ziffer <= u'9') || ziffer == u'\u00b9' || ziffer == u'\u00b2' || ziffer == u'\u00b3')
            return laenge;
    }
    return 0;
}

}  // namespace

QString grundUnsicher(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Der Name ist leer.");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("Der Name \"%1\" enthält ein Trennzeichen für Ordner.").arg(name);
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("Der Name \"%1\" enthält \"..\".").arg(name);
    for (const QChar c : name) {
        if (istSteuerzeichen(c))
            return QStringLiteral("Der Name \"%1\" enthält ein Steuerzeichen.").arg(QString(name).replace(c, u'?'));
    }
    // Tested before the endings below, which would also catch "." but with a less fitting message.
    if (name == u".")
        return QStringLiteral("Der Name \".\" bezeichnet den Ordner selbst.");
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("Der Name \"%1\" enthält \":\".").arg(name);
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("Der Name \"%1\" endet mit einem Punkt oder Leerzeichen.").arg(name);
    if (geraeteBasis(name) > 0)
        return QStringLiteral("Der Name \"%1\" ist ein Gerätename von Windows.").arg(name);
    return {};
}

bool istSichererName(const QString& name) { return grundUnsicher(name).isEmpty(); }

QString sichererNamensTeil(const QString& name)
{
    QString result = name.trimmed();
    for (QChar& c : result) {
        if (istSteuerzeichen(c) || QStringView(u"/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Pairs are replaced from the left: "..." turns into "__." here and into "___" by the next
    // step.
    result.replace(QStringLiteral(".."), QStringLiteral("__"));
    if (result.endsWith(QLatin1Char('.')))
        result.back() = QLatin1Char('_');
    // Comes last because trimming can expose a device name: " nul.txt" becomes "nul.txt", the
    // lookup returns 3, and the result is "nul_.txt".
    if (const qsizetype basis = geraeteBasis(result))
        result.insert(basis, QLatin1Char('_'));
    return result;
}

}  // namespace platform
