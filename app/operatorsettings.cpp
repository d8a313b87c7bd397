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
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, v);
}

QString secret(const QString& key) { return platform::revealSecret(value(key).toString()); }

}  // namespace OperatorSettings
