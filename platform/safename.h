#pragma once

#include <QString>

namespace platform {

// Whether `name` may become one component of a local or remote path: not
// empty, no "/" or "\", no "..", no control character.
bool istSichererName(const QString& name);
// Why `name` may not become a path component; empty when it may.
QString grundUnsicher(const QString& name);
// `name` trimmed and made into a safe part of a file name: every control
// character and every character that is not allowed in a file name on some
// system (/ \ : * ? " < > |) becomes "_", and every ".." becomes "__".
// Empty stays empty.
QString sichererNamensTeil(const QString& name);

}  // namespace platform
