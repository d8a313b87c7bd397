#pragma once

#include "app/operatorsettings.h"
#include "platform/secrets.h"

#include <QByteArray>
#include <QString>

// Stores the push service account in the operator settings: its project,
// identity, key (protected), token endpoint and scope, and the push service
// on `pushHost`. The access code is left to the caller.
inline void storePushSettings(const QString& project, const QString& issuer, const QByteArray& privateKeyPem,
                              const QString& tokenEndpoint, const QString& scope, const QString& pushHost)
{
    using namespace OperatorSettings;
    setValue(QString::fromLatin1(kPushProjectId), project);
    setValue(QString::fromLatin1(kPushClientEmail), issuer);
    setValue(QString::fromLatin1(kPushPrivateKey), platform::protectSecret(QString::fromUtf8(privateKeyPem)));
    setValue(QString::fromLatin1(kPushTokenEndpoint), tokenEndpoint);
    setValue(QString::fromLatin1(kPushScope), scope);
    setValue(QString::fromLatin1(kPushServiceAddress), QStringLiteral("https://") + pushHost);
}
