/*
 * Opens the operator's ini file afresh for each read or write and keeps no state between calls,
 * with secret and flag built on value.
 */
#include "app/operatorsettings.h"

#include "platform/basefolder.h"
#include "platform/secrets.h"

#include <QDir>
#include <QSettings>

namespace OperatorSettings {

QString filePath() { return QDir(platform::baseFolder()).filePath(QStringLiteral("Brelinka.ini")); }

QVariant value(const QString& key, const QVariant& defaultValue)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void setValue(const QString& key, const QVariant& v)
{
    // The local object is destroyed when the call ends, and that writes the change to the file.
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, v);
}

QString secret(const QString& key) { return platform::revealSecret(value(key).toString()); }

bool flag(const QString& key)
{
    const QString text = value(key).toString().trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

}  // namespace OperatorSettings
