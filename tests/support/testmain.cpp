#include "support/scripteddialogs.h"

#include "platform/modal.h"

#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    installFailingDialogAnswerer();
    // A modal window that a test did not plan for fails it instead of blocking.
    platform::setModalRunner([](QDialog& dialog) {
        ADD_FAILURE() << "unexpected modal window " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    });
    return RUN_ALL_TESTS();
}
