/*
 * Creates the Qt application and returns startup::run's exit code.
 */
#include "program/startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return startup::run(app);
}
