// A simulated serial fire panel on a pty, for trying the program by hand:
// `panelsim [family]` prints as an Esser IQ8C printer, or as the named family
// (EsserFlexES, EsserDrucker2, Detectomat3004, Notifier, NscF2, NscF2Neu,
// NscF1, Morley, Zettler). Texts go out in the panel's code page (CP850). It
// prints the port to choose in the wizard, then reads commands:
//   feuer <group> <detector> <text>   a fire event stamped now
//   datei <fixture>                   the bytes of tests/fixtures/panels/<fixture>
//   ende                              quit
#include "peers/panelsim.h"
#include "peers/printouts.h"
#include "platform/codepage.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printouts::Printout printout = printouts::esserIq8c;
    if (argc > 1) {
        const auto& alle = printouts::families();
        const auto gewaehlt = std::find_if(alle.begin(), alle.end(),
                                           [&](const printouts::Family& f) { return qstrcmp(f.name, argv[1]) == 0; });
        if (gewaehlt == alle.end()) {
            std::cerr << "unknown panel family " << argv[1] << std::endl;
            return 2;
        }
        printout = gewaehlt->printout;
    }
    PanelSimulator panel;
    std::cout << "Schnittstelle: " << panel.slavePath().toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "feuer") {
            std::string gruppe, melder, text;
            words >> gruppe >> melder;
            std::getline(words >> std::ws, text);
            panel.send(printout(QByteArray::fromStdString(gruppe).toInt(), QByteArray::fromStdString(melder).toInt(),
                                platform::toOem(QString::fromStdString(text)), QDateTime::currentDateTime()),
                       50);
        } else if (command == "datei") {
            std::string name;
            words >> name;
            try {
                panel.send(PanelSimulator::fixture(QString::fromStdString(name)), 50);
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
            }
        } else if (command == "ende") {
            break;
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
