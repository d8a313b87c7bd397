#pragma once

#include <QString>

namespace platform {

// The folder that stands for "beside the program": the program's own folder
// when it is writable, otherwise the per-user data folder. No trailing separator.
QString baseFolder();

// Fixes the base folder (tests); an empty path restores the rule above.
void setBaseFolder(const QString& path);

}  // namespace platform
