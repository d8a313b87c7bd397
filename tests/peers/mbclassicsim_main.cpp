// A simulated MB-Classic panel's event output on a pty, for trying the
// program by hand: `mbclassicsim` prints the port to choose in the MB-Classic
// setup ("Schnittstelle: <path>"), sends the panel's keep-alive record every
// 10 s, and reads commands:
//   ausloesen <punkt>   the point triggered (state 1)
//   ruhe <punkt>        the point at rest (state 0): after ausloesen one complete test
//   stumm               the line goes silent (no keep-alive; any other command ends it)
//   ende                quit
#include "peers/commandinput.h"
#include "peers/mbclassicfeed.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mbclassicfeed::Feed feed;
    bool stumm = false;
    bool ende = false;
    QTimer keepAlive;
    keepAlive.setInterval(10000);
    QObject::connect(&keepAlive, &QTimer::timeout, [&] {
        if (!stumm)
            feed.keepAlive();
    });
    keepAlive.start();
    CommandInput::say(QStringLiteral("Schnittstelle: ") + feed.pty.slavePath());

    CommandInput input(
        [&](const QString& line) -> QString {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString command = words.value(0);
            bool ok = false;
            const int punkt = words.value(1).toInt(&ok);
            if (command == QLatin1String("ende")) {
                ende = true;
                return QStringLiteral("ok");
            }
            if (command == QLatin1String("stumm")) {
                stumm = true;
                return QStringLiteral("ok");
            }
            if ((command == QLatin1String("ausloesen") || command == QLatin1String("ruhe")) && ok && punkt >= 0
                && punkt <= 512) {
                stumm = false;
                if (command == QLatin1String("ausloesen"))
                    feed.ausloesen(punkt);
                else
                    feed.ruhe(punkt);
                return QStringLiteral("ok");
            }
            return QStringLiteral("Fehler: ausloesen <punkt>, ruhe <punkt> (0 bis 512), stumm oder ende");
        },
        [&] { return ende; });
    return app.exec();
}
