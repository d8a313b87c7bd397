#include "support/scripteddialogs.h"

#include "support/modalscript.h"

#include <QApplication>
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
    installFailingModalRunner();
    return RUN_ALL_TESTS();
}
