#include "platform/secrets.h"
#include "support/tempbase.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

TEST(Secrets, ProtectedValueRoundTripsAndHidesTheClearText)
{
    TempBase base;
    const QString stored = protectSecret(QStringLiteral("Geheim-Passwort ä"));
    EXPECT_TRUE(isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("Geheim")));
    EXPECT_EQ(revealSecret(stored), QStringLiteral("Geheim-Passwort ä"));
    // A fresh nonce every time.
    EXPECT_NE(protectSecret(QStringLiteral("x")), protectSecret(QStringLiteral("x")));
    EXPECT_EQ(protectSecret(QString()), QString());
}

TEST(Secrets, KeyFileIsOwnerOnly)
{
    TempBase base;
    protectSecret(QStringLiteral("x"));
    const auto permissions = QFile::permissions(base.filePath(QStringLiteral("brelinka.key")));
    EXPECT_TRUE(permissions & QFile::ReadOwner);
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
}

TEST(Secrets, ClearTextOfEarlierVersionIsStillRead)
{
    TempBase base;
    EXPECT_EQ(revealSecret(QStringLiteral("altes-passwort")), QStringLiteral("altes-passwort"));
    EXPECT_EQ(revealSecret(QString()), QString());
}

TEST(Secrets, TamperedOrForeignValueReadsEmpty)
{
    TempBase base;
    const QString stored = protectSecret(QStringLiteral("Geheim"));
    const QString prefix = QLatin1String(kProtectedPrefix);
    QByteArray blob = QByteArray::fromBase64(stored.mid(prefix.size()).toLatin1());
    for (qsizetype at : {qsizetype(0), blob.size() / 2, blob.size() - 1}) {  // nonce, text, tag
        QByteArray damaged = blob;
        damaged[at] = char(damaged[at] ^ 0x01);
        EXPECT_EQ(revealSecret(prefix + QString::fromLatin1(damaged.toBase64())), QString()) << at;
    }
    EXPECT_EQ(revealSecret(QStringLiteral("enc1:kurz")), QString());

    const QString fromOtherInstallation = protectSecret(QStringLiteral("Geheim"));
    TempBase other;
    EXPECT_EQ(revealSecret(fromOtherInstallation), QString());
}
