#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// An error that ends the handler (or start step) that raised it; its text is
// shown in the standard error dialog by whoever catches it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

}  // namespace platform
