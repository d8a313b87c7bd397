#pragma once

#include <QString>

namespace platform {

// Passwords kept in the local settings are stored protected: AES-256-GCM under
// a per-installation key in the file "brelinka.key" in the base folder,
// created owner-only by the first protectSecret. A protected value carries the
// prefix below; a value without it was stored in clear text by an earlier
// version and is read as is.
inline constexpr auto kProtectedPrefix = "enc1:";

QString protectSecret(const QString& clearText);  // empty stays empty
QString revealSecret(const QString& storedValue);  // empty when it cannot be decrypted
bool isProtected(const QString& storedValue);

// Whether the last protected value read found no key file (reading never
// creates one): the value was stored under a key that is gone and read empty.
// The first such read for a key file logs a warning naming the file.
bool secretsKeyMissing();

}  // namespace platform
