/*
 * Encrypts texts with AES-256-GCM and decrypts them again, using a key file in the base folder.
 * Behind the prefix, a protected value is the Base64 of nonce, ciphertext and tag in that order,
 * and both directions depend on this layout. Encrypting creates the key when its file is absent;
 * decrypting only notes the absence in a shared state, which secretsKeyMissing() reports. The key
 * is read from disk for each value instead of being cached, and a failure in either direction
 * yields an empty text.
 */
#include "platform/secrets.h"

#include "platform/basefolder.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace platform {
namespace {

Q_LOGGING_CATEGORY(lcSecrets, "brelinka.secrets")

constexpr int kKeySize = 32;
// 12 bytes is the default nonce length of GCM in OpenSSL, so neither direction sets a length on
// the context.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString keyFilePath() { return QDir(baseFolder()).filePath(QStringLiteral("brelinka.key")); }

struct MissingKeyState {
    bool missing = false;  // the last protected value read found no key file
    QString warnedPath;  // the key file whose absence was logged
};

MissingKeyState& missingKeyState()
{
    static MissingKeyState state;
    return state;
}

// Reads the installation key; empty when the file is missing (`*missing` is
// then true) or damaged.
QByteArray readKey(bool* missing)
{
    QFile file(keyFilePath());
    *missing = !file.exists();
    if (*missing || !file.open(QIODevice::ReadOnly)) {
        if (!*missing)
            qCWarning(lcSecrets) << "key file" << file.fileName() << "cannot be read:" << file.errorString();
        return {};
    }
    const QByteArray key = file.readAll();
    // A file of the wrong size leaves `*missing` false, as does one that cannot be opened.
    // protectSecret() therefore gives up on it and does not try to create a new key.
    if (key.size() == kKeySize)
        return key;
    qCWarning(lcSecrets) << "key file" << file.fileName() << "is damaged; stored passwords cannot be read";
    return {};
}

// The key must be on the disk before anything is stored under it.
bool syncToDisk(QFile& file)
{
    // Order matters: flush() hands Qt's buffer to the system, and only then can fsync() push it to
    // the disk.
    if (!file.flush())
        return false;
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#else
    return true;  // QFile offers no descriptor to sync there
#endif
}

// Writes a new key under a temporary name, opened owner-only from the start,
// and renames it to the key file's name, which never replaces an existing
// key: when another instance created one meanwhile, that one is used.
QByteArray createKey()
{
    QByteArray key(kKeySize, '\0');
    // Eight random bytes give 16 hex digits, which keep the temporary files of two instances
    // apart.
    QByteArray suffix(8, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1
        || RAND_bytes(reinterpret_cast<unsigned char*>(suffix.data()), int(suffix.size())) != 1)
        return {};
    const QString path = keyFilePath();
    const QString temporary = path + QStringLiteral(".new-") + QString::fromLatin1(suffix.toHex());
    QFile out(temporary);
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && out.write(key) == kKeySize && syncToDisk(out);
    // Closed before the rename because Windows does not rename a file that is held open like this.
    out.close();
    if (written && QFile::rename(temporary, path))
        return key;
    QFile::remove(temporary);
    bool missing = false;
    // A complete temporary file that could not be renamed, with the target present, means another
    // instance was first. Its key must be returned: values encrypted under the local one could not
    // be read again.
    if (written && QFile::exists(path))
        return readKey(&missing);
    qCWarning(lcSecrets) << "cannot write key file" << path;
    return {};
}

}  // namespace

bool secretsKeyMissing() { return missingKeyState().missing; }

bool isProtected(const QString& storedValue) { return storedValue.startsWith(QLatin1String(kProtectedPrefix)); }

QString protectSecret(const QString& clearText)
{
    if (clearText.isEmpty())
        return {};
    bool missing = false;
    QByteArray key = readKey(&missing);
    if (missing)
        key = createKey();
    // Empty here means an unreadable or damaged key file, or a failed creation. The caller then
    // gets an empty text, never the clear text.
    if (key.isEmpty())
        return {};
    const QByteArray plain = clearText.toUtf8();
    QByteArray nonce(kNonceSize, '\0');
    // GCM does not pad, so the ciphertext is exactly as long as the UTF-8 text.
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The tag can be fetched only after the final call. That call writes no bytes in GCM, hence
    // its null output buffer.
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
            == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        return {};
    // An 8-byte password gives 12 + 8 + 16 = 36 bytes, thus 48 Base64 characters after the prefix.
    return QLatin1String(kProtectedPrefix) + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

QString revealSecret(const QString& storedValue)
{
    // Returns before the shared state is touched, so secretsKeyMissing() keeps the answer of the
    // last protected value.
    if (!isProtected(storedValue))
        return storedValue;
    const QByteArray blob = QByteArray::fromBase64(storedValue.mid(int(qstrlen(kProtectedPrefix))).toLatin1());
    MissingKeyState& state = missingKeyState();
    // Writes straight into the shared state: finding the key file again clears an earlier
    // "missing".
    const QByteArray key = readKey(&state.missing);
    if (state.missing) {
        // Reading never creates a key: the value was stored under a key that is gone.
        if (state.warnedPath != keyFilePath()) {
            state.warnedPath = keyFilePath();
            qCWarning(lcSecrets).noquote() << "key file" << QDir::toNativeSeparators(state.warnedPath)
                                           << "is missing; every protected password stored beside it reads empty";
        }
        return {};
    }
    // Below 28 bytes nonce and tag would overlap and the ciphertext length further down would be
    // negative. Exactly 28 bytes pass and stand for an empty ciphertext.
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
    // The tag must be set before the final call, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so `plain` is used only when the whole chain held.
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
            == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size()))
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<char*>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) == 1;
    if (!ok) {
        qCWarning(lcSecrets) << "a stored password failed its integrity check and is ignored";
        return {};
    }
    return QString::fromUtf8(plain);
}

}  // namespace platform
