#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// 8-bit panel text: OEM is code page 850, ANSI is code page 1252. Bytes below
// 0x80 are ASCII in both (control bytes stay control characters).
QString fromOem(const QByteArray& bytes);
QByteArray toOem(const QString& text);  // characters without a code become '?'
QString fromAnsi(const QByteArray& bytes);
QByteArray toAnsi(const QString& text);

}  // namespace platform
