#include "app/startup.h"

#include <QApplication>

namespace startup {
int run(QApplication& app) { return app.exec(); }
}
