#include "platform/safename.h"

#include <QStringView>

namespace platform {

namespace {

bool istSteuerzeichen(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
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
    result.replace(QStringLiteral(".."), QStringLiteral("__"));
    return result;
}

}  // namespace platform
