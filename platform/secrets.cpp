#include "platform/secrets.h"

#include "platform/basefolder.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace platform {
namespace {

Q_LOGGING_CATEGORY(lcSecrets, "brelinka.secrets")

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString keyFilePath() { return QDir(baseFolder()).filePath(QStringLiteral("brelinka.key")); }

// Reads the installation key, creating it on first use.
QByteArray installationKey()
{
    QFile file(keyFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == kKeySize)
            return key;
        qCWarning(lcSecrets) << "key file" << file.fileName() << "is damaged; stored passwords cannot be read";
        return {};
    }
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        return {};
    QSaveFile out(keyFilePath());
    if (!out.open(QIODevice::WriteOnly) || out.write(key) != kKeySize || !out.commit()) {
        qCWarning(lcSecrets) << "cannot write key file" << keyFilePath();
        return {};
    }
    QFile::setPermissions(keyFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    return key;
}

} // namespace

bool isProtected(const QString& storedValue) { return storedValue.startsWith(QLatin1String(kProtectedPrefix)); }

QString protectSecret(const QString& clearText)
{
    if (clearText.isEmpty())
        return {};
    const QByteArray key = installationKey();
    if (key.isEmpty())
        return {};
    const QByteArray plain = clearText.toUtf8();
    QByteArray nonce(kNonceSize, '\0');
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        return {};
    return QLatin1String(kProtectedPrefix) + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

QString revealSecret(const QString& storedValue)
{
    if (!isProtected(storedValue))
        return storedValue;
    const QByteArray blob = QByteArray::fromBase64(storedValue.mid(int(qstrlen(kProtectedPrefix))).toLatin1());
    const QByteArray key = installationKey();
    if (key.isEmpty() || blob.size() < kNonceSize + kTagSize) {
        qCWarning(lcSecrets) << "a stored password cannot be read";
        return {};
    }
    const QByteArray nonce = blob.left(kNonceSize);
    const QByteArray tag = blob.right(kTagSize);
    const QByteArray cipher = blob.mid(kNonceSize, blob.size() - kNonceSize - kTagSize);
    QByteArray plain(cipher.size(), '\0');

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                               const_cast<char*>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) == 1;
    if (!ok) {
        qCWarning(lcSecrets) << "a stored password failed its integrity check and is ignored";
        return {};
    }
    return QString::fromUtf8(plain);
}

} // namespace platform
