#pragma once

#include <functional>

class QDialog;

namespace platform {

using ModalRunner = std::function<int(QDialog&)>;

// Shows a window modally and returns its result code. Every modal window of
// the program goes through here so that tests can run it without blocking.
int execModal(QDialog& dialog);

// Replaces the runner (tests); an empty runner restores QDialog::exec.
void setModalRunner(ModalRunner runner);

}  // namespace platform
