#pragma once

#include "app/mainwindow.h"

#include <QList>
#include <memory>

class QApplication;
class QCoreApplication;

// Creates every window and module once, main window first, wires what the
// lower layers offer for registration, and lists the start sequence.
namespace startup {

struct Modules;

// Sets the global instances; releasing the result releases them all.
std::shared_ptr<Modules> createModules();

// The start sequence of the main window's first display, in order.
QList<TFmMain::StartStep> startSequence();

// Qt's own German texts of its standard dialogs (file chooser, buttons);
// false when they are not installed.
bool loadQtTranslations(QCoreApplication& app);

int run(QApplication& app);

}  // namespace startup
