#pragma once

#include "platform/modal.h"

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
