#pragma once

#include <QString>

namespace platform {

// Whether `name` may become one component of a local or remote path on any
// system the program runs on: not empty, not ".", no "/", "\" or ":", no
// "..", no control character, not ending in "." or a blank, and no device
// name of Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, also
// with an extension: "nul.txt").
bool istSichererName(const QString& name);
// Why `name` may not become a path component; empty when it may.
QString grundUnsicher(const QString& name);
// `name` trimmed and made into a safe file name: every control character
// and every character that is not allowed in a file name on some system
// (/ \ : * ? " < > |) becomes "_", every ".." becomes "__", a final "."
// becomes "_", and a device name gets "_" after its base ("CON_",
// "nul_.txt"). Empty stays empty.
QString sichererNamensTeil(const QString& name);

}  // namespace platform
