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
// A secret setting: a value stored protected ("enc1:") is decrypted, a value
// in clear text is read as is; empty when not set or not decryptable.
QString secret(const QString& key);
// A switch: true only for "true" or "1" (any case, blanks around allowed);
// any other text and a missing key are false.
bool flag(const QString& key);

// Keys in use.
inline constexpr auto kInternetCheckHost = "Internet/CheckHost";  // "host" or "host:port" (port 80 when absent)
inline constexpr auto kTokenSigningKey = "Cloud/TokenSigningKey";  // HS256 key of the login and cloud tokens (secret)
inline constexpr auto kExtraCaFile =
    "TLS/ExtraCaFile";  // PEM file of further trusted CAs (relative: to the base folder)
// Push service (Firebase Cloud Messaging, HTTP v1).
inline constexpr auto kPushProjectId = "Push/ProjectId";  // push project id
inline constexpr auto kPushClientEmail = "Push/ClientEmail";  // service-account identity (client e-mail)
inline constexpr auto kPushPrivateKey = "Push/PrivateKey";  // service-account key, PKCS#8 PEM text (secret)
inline constexpr auto kPushTokenEndpoint = "Push/TokenEndpoint";  // OAuth2 token endpoint URL (https)
inline constexpr auto kPushScope = "Push/Scope";  // messaging scope URL
inline constexpr auto kPushServiceAddress = "Push/ServiceAddress";  // base address of the push service (https)
inline constexpr auto kPushAccessCode = "Push/AccessCode";  // tenant access code of the device-token lookup (secret)
// The hosted MQTT broker of the technician's app (TLS on port 8883).
inline constexpr auto kMqttHost = "MQTT/Host";
inline constexpr auto kMqttUser = "MQTT/User";
inline constexpr auto kMqttPassword = "MQTT/Password";  // (secret)
// FTP transfers without TLS when the server offers none ("true"); off when not set.
inline constexpr auto kFtpAllowPlain = "FTP/AllowPlain";
// Download address (http or https) of the remote-support host program.
inline constexpr auto kSupportHostDownload = "Support/HostDownload";

}  // namespace OperatorSettings
