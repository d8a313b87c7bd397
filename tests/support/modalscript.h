#pragma once

#include "platform/modal.h"

#include <QDialog>

#include <functional>

// Runs modal windows with a script while it lives; afterwards an unplanned
// modal window fails the test again.
class ModalScript {
public:
    explicit ModalScript(platform::ModalRunner runner);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;
};

// Installed by the test main: any modal window fails the running test.
void installFailingModalRunner();

// One step of a modal script for `window`: shows it, runs `whileShown`, and
// closes it when that left it open. Any other window goes to `other`, or
// fails the test without one. Returns the modal result.
int runShown(QDialog& dialog, QDialog& window, const std::function<void()>& whileShown,
             const std::function<int(QDialog&)>& other = {});
