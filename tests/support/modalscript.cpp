/*
 * Installs the runners that decide what happens when a modal window opens, and plays single script
 * steps.
 */
#include "support/modalscript.h"

#include <QDialog>
#include <gtest/gtest.h>

void installFailingModalRunner()
{
    platform::setModalRunner([](QDialog& dialog) {
        ADD_FAILURE() << "unexpected modal window " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    });
}

ModalScript::ModalScript(platform::ModalRunner runner) { platform::setModalRunner(std::move(runner)); }

// Puts back the failing runner, not whichever one was active before.
ModalScript::~ModalScript() { installFailingModalRunner(); }

int runShown(QDialog& dialog, QDialog& window, const std::function<void()>& whileShown,
             const std::function<int(QDialog&)>& other)
{
    if (&dialog != &window) {
        if (other)
            return other(dialog);
        ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
        return 0;
    }
    // show() returns at once, so whileShown runs without a nested exec() loop.
    dialog.show();
    whileShown();
    if (dialog.isVisible())
        dialog.close();
    // A dialog closed by close() normally reports Rejected.
    return dialog.result();
}
