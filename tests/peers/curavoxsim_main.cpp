// A simulated Curavox nurse-call panel on a pty, for trying the program by
// hand: `curavoxsim [system file]` plays the master of the ESPA line with the
// system of the file (lines "station <nr> <name>", "zimmer <station>
// <serial> <ort> <name>", "modul <serial> <ort> [name]") or a small sample
// system. It prints the port to choose, polls the program four times a
// second, answers its requests and reads commands, one a line, each
// answered with one line:
//   ruf <zimmer> <modul> <taste>   a call of the module with that call type
//   stumm                          stops polling and answering; again: resumes
//   ende                           quit (so does the end of input)
#include "peers/commandinput.h"
#include "peers/curavoxpanel.h"
#include "peers/panelsim.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CuravoxPanel::System system = CuravoxPanel::beispiel();
    if (argc > 1) {
        QFile datei(QString::fromLocal8Bit(argv[1]));
        if (!datei.open(QIODevice::ReadOnly)) {
            std::cerr << "cannot read " << argv[1] << std::endl;
            return 2;
        }
        try {
            system = CuravoxPanel::lese(datei.readAll());
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return 2;
        }
    }
    PanelSimulator pty;
    CuravoxPanel panel(pty, system, 500);
    panel.verspaeteteVerwerfen = true;
    bool stumm = false;
    bool fertig = false;
    bool laeuft = false;

    QTimer takt;
    takt.setInterval(250);
    QObject::connect(&takt, &QTimer::timeout, [&] {
        if (stumm || laeuft || fertig)
            return;
        laeuft = true;
        panel.poll();
        panel.liefere();
        laeuft = false;
    });

    CommandInput eingabe(
        [&](const QString& zeile) -> QString {
            const QStringList w = zeile.split(u' ', Qt::SkipEmptyParts);
            if (w.first() == u"ende") {
                fertig = true;
                return QStringLiteral("ok");
            }
            if (w.first() == u"stumm" && w.size() == 1) {
                stumm = !stumm;
                return stumm ? QStringLiteral("ok stumm") : QStringLiteral("ok");
            }
            if (w.first() == u"ruf" && w.size() == 4) {
                bool ok = false;
                const int taste = w[3].toInt(&ok);
                if (!ok)
                    return QStringLiteral("Fehler: die Taste ist keine Zahl");
                panel.ruf(w[1].toLatin1(), w[2].toLatin1(), taste);
                return QStringLiteral("ok");
            }
            return QStringLiteral("Fehler: unbekannter Befehl ") + zeile;
        },
        [&] { return fertig; });

    CommandInput::say(QStringLiteral("Schnittstelle: ") + pty.slavePath());
    takt.start();
    return app.exec();
}
