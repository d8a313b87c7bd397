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

ModalScript::~ModalScript() { installFailingModalRunner(); }
