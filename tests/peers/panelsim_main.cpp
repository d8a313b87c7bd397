// A simulated Esser IQ8C panel printer on a pty, for trying the program by
// hand; texts go out in the panel's code page (CP850). It prints the port to choose in the wizard, then reads commands:
//   feuer <group> <detector> <text>   a fire event stamped now
//   datei <fixture>                   the bytes of tests/fixtures/panels/<fixture>
//   ende                              quit
#include "peers/panelsim.h"
#include "platform/codepage.h"

#include <QCoreApplication>
#include <QDateTime>

#include <iostream>
#include <sstream>
#include <string>

namespace {

QByteArray esserFeuer(const std::string& gruppe, const std::string& melder, const std::string& text)
{
    const QDateTime now = QDateTime::currentDateTime();
    return "\x18\x1b"
           "F E U E R                    "
        + now.toString(QStringLiteral("HH:mm dd.MM.")).toLatin1() + "\r\nGruppe: " + QByteArray::fromStdString(gruppe)
        + " Melder:" + QByteArray::fromStdString(melder).rightJustified(2, '0') + "\r\n"
        + platform::toOem(QString::fromStdString(text)) + "\r\n";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
            panel.send(esserFeuer(gruppe, melder, text), 50);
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
