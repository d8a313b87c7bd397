#pragma once

#include "app/mainwindow.h"

#include <QList>
#include <memory>

class QApplication;

// Creates every window and module once, main window first, wires what the
// lower layers offer for registration, and lists the start sequence.
namespace startup {

struct Modules;

// Sets the global instances; releasing the result releases them all.
std::shared_ptr<Modules> createModules();

// The start sequence of the main window's first display, in order.
QList<TFmMain::StartStep> startSequence();

int run(QApplication& app);

}  // namespace startup
