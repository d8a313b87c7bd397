/*
 * Checks how secrets are stored and read back with a key file in the base folder. protectSecret
 * creates the key on first use and returns marked text; revealSecret undoes this, passes unmarked
 * text through and yields an empty string when the key is missing or the value does not check out.
 * secretsKeyMissing tells the first of these failures from the second. Each test sets up a
 * TempBase before its first call, so it starts without a key.
 */
#include "platform/secrets.h"
#include "support/tempbase.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using namespace platform;

namespace {

// Collects the warnings of the secrets' logging category while it lives.
class SecretsWarnings {
public:
    // The list is static and shared, so it is emptied first; only one instance may live at a time.
    // Messages that do not match are dropped, as the previous handler is not called.
    SecretsWarnings()
    {
        collected().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& msg) {
            if (type == QtWarningMsg && qstrcmp(context.category, "brelinka.secrets") == 0)
                collected() << msg;
        });
    }
    ~SecretsWarnings() { qInstallMessageHandler(m_previous); }
    // Static because the message handler is a plain function pointer and has no object to reach.
    static QStringList& collected()
    {
        static QStringList warnings;
        return warnings;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

}  // namespace

TEST(Secrets, ProtectedValueRoundTripsAndHidesTheClearText)
{
    TempBase base;
    const QString stored = protectSecret(QStringLiteral("Geheim-Passwort ä"));
    EXPECT_TRUE(isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("Geheim")));
    EXPECT_EQ(revealSecret(stored), QStringLiteral("Geheim-Passwort ä"));
    // A fresh nonce every time.
    EXPECT_NE(protectSecret(QStringLiteral("x")), protectSecret(QStringLiteral("x")));
    // An empty secret is stored as empty text, without encryption.
    EXPECT_EQ(protectSecret(QString()), QString());
}

TEST(Secrets, KeyFileIsCreatedOwnerOnlyAndNeverReplaced)
{
    TempBase base;
#if defined(Q_OS_UNIX)
    // A mask such as 077 would strip the group and other rights by itself and hide a key file
    // created with too many. The mask applies to the whole process, so it is put back right after
    // the key is created.
    const mode_t previousMask = ::umask(0);  // the rights must not depend on a strict umask
#endif
    const QString stored = protectSecret(QStringLiteral("x"));
#if defined(Q_OS_UNIX)
    ::umask(previousMask);
#endif
    const QString keyPath = base.filePath(QStringLiteral("brelinka.key"));
    const auto permissions = QFile::permissions(keyPath);
    EXPECT_TRUE(permissions & QFile::ReadOwner);
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(base.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("brelinka.key")})
        << "no temporary key file is left behind";

    QFile key(keyPath);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray first = key.readAll();
    key.close();
    EXPECT_EQ(first.size(), 32);
    // A second secret must use the existing key; a new one would make the value stored above
    // unreadable.
    protectSecret(QStringLiteral("y"));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), first);
    EXPECT_EQ(revealSecret(stored), QStringLiteral("x"));
}

TEST(Secrets, MissingKeyFileIsReportedOnceAndNotRecreatedByReading)
{
    TempBase base;
    const QString keyPath = base.filePath(QStringLiteral("brelinka.key"));
    const QString first = protectSecret(QStringLiteral("Geheim"));
    const QString second = protectSecret(QStringLiteral("Zugang"));
    EXPECT_EQ(revealSecret(first), QStringLiteral("Geheim"));
    EXPECT_FALSE(secretsKeyMissing());
    // The key has just been used with success, so the empty results below also show that no copy
    // of it is kept in memory.
    ASSERT_TRUE(QFile::remove(keyPath));

    SecretsWarnings warnings;
    EXPECT_EQ(revealSecret(QStringLiteral("klartext")), QStringLiteral("klartext"));
    EXPECT_FALSE(secretsKeyMissing()) << "a value in clear text needs no key";
    EXPECT_EQ(revealSecret(first), QString());
    EXPECT_TRUE(secretsKeyMissing());
    EXPECT_EQ(revealSecret(second), QString());
    EXPECT_EQ(revealSecret(first), QString());
    EXPECT_TRUE(secretsKeyMissing());
    EXPECT_FALSE(QFile::exists(keyPath)) << "reading must not create a key";
    // Three reads failed for lack of the key, yet only the first one warns.
    ASSERT_EQ(SecretsWarnings::collected().size(), 1) << SecretsWarnings::collected().join(u'|').toStdString();
    EXPECT_TRUE(SecretsWarnings::collected().at(0).contains(QDir::toNativeSeparators(keyPath)))
        << SecretsWarnings::collected().at(0).toStdString();

    // Storing a new value creates a new key; the old values stay unreadable.
    const QString renewed = protectSecret(QStringLiteral("neu"));
    EXPECT_TRUE(QFile::exists(keyPath));
    EXPECT_EQ(revealSecret(renewed), QStringLiteral("neu"));
    EXPECT_FALSE(secretsKeyMissing());
    EXPECT_EQ(revealSecret(first), QString());
    EXPECT_FALSE(secretsKeyMissing()) << "now a key exists; the old value fails its check instead";

    // Another base folder with no key is reported again.
    TempBase other;
    // The warning is given once per base folder, which makes two in all. The filter keeps other
    // warnings of the category out of the count.
    EXPECT_EQ(revealSecret(renewed), QString());
    EXPECT_TRUE(secretsKeyMissing());
    EXPECT_EQ(SecretsWarnings::collected().filter(QStringLiteral("is missing")).size(), 2);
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
    // One flipped bit in any of the three places must make the whole value unreadable, not just
    // change a character of it.
    for (qsizetype at : {qsizetype(0), blob.size() / 2, blob.size() - 1}) {  // nonce, text, tag
        QByteArray damaged = blob;
        damaged[at] = char(damaged[at] ^ 0x01);
        EXPECT_EQ(revealSecret(prefix + QString::fromLatin1(damaged.toBase64())), QString()) << at;
    }
    // "kurz" decodes to 3 bytes, too few for a nonce, a text and a tag.
    EXPECT_EQ(revealSecret(QStringLiteral("enc1:kurz")), QString());

    const QString fromOtherInstallation = protectSecret(QStringLiteral("Geheim"));
    // From here the key is looked up in a different folder, so the value written under the first
    // base can no longer be read.
    TempBase other;
    EXPECT_EQ(revealSecret(fromOtherInstallation), QString());
}
