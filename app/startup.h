/*
 * Declares the entry point that runs the program and returns its exit code.
 */
#pragma once

class QApplication;

namespace startup {
int run(QApplication& app);
}
