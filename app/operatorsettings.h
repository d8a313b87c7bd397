#pragma once

#include <QString>
#include <QVariant>

// Values that belong to the operator of an installation (hosts, accounts,
// keys): the ini file "Brelinka.ini" in the base folder. Nothing here has a
// built-in value; a key that is not set reads as the given default.
namespace OperatorSettings {

QString filePath();
QVariant value(const QString& key, const QVariant& defaultValue = {});
void setValue(const QString& key, const QVariant& value);

// Keys in use.
inline constexpr auto kInternetCheckHost = "Internet/CheckHost";  // "host" or "host:port" (port 80 when absent)

} // namespace OperatorSettings
