// A simulated MB-Secure intrusion panel for trying the program by hand: an
// SNMP agent on a free UDP port of 127.0.0.1 serving the sample panel of
// mbsecurepanel.h. `mbsecuresim [community]` lists the panel's partitions
// and groups, prints the address and community to enter in the program,
// then reads commands, one a line, each answered with one line ("ok ..." or
// "Fehler: ..."):
//   ausloesen <gruppe>   the group's polled state cell to 1
//   ruhe <gruppe>        both state cells of the group to 0
//   sabotage <gruppe>    a tamper group's release and fault cells to 1
//   stumm                the agent stops answering; again: it answers again
//   ende                 quit (so does the end of input)
#include "intrusion/mbsecuremib.h"
#include "peers/commandinput.h"
#include "peers/mbsecurepanel.h"
#include "peers/snmppeer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void say(const QString& line) { CommandInput::say(line); }

// Runs the commands against the agent.
class Simulator {
public:
    Simulator(SnmpPeer& agent, mbsecurepanel::Panel panel) : m_agent(agent), m_panel(std::move(panel)) {}

    // The answer line of one command; sets finished() on "ende".
    QString run(const QString& line)
    {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return QStringLiteral("Fehler: kein Befehl");
        const QString& command = words.first();
        if (command == u"ende") {
            m_finished = true;
            m_agent.stop();
            return QStringLiteral("ok");
        }
        if (!m_agent.isRunning())
            return QStringLiteral("Fehler: der Agent läuft nicht mehr");
        if (command == u"stumm" && words.size() == 1) {
            m_silent = !m_silent;
            if (m_silent)
                m_agent.silence();
            else
                m_agent.resume();
            return m_silent ? QStringLiteral("ok: Agent stumm") : QStringLiteral("ok: Agent antwortet");
        }
        using mbsecurepanel::State;
        std::optional<State> state;
        if (command == u"ausloesen")
            state = State::Triggered;
        else if (command == u"ruhe")
            state = State::AtRest;
        else if (command == u"sabotage")
            state = State::Tampered;
        if (!state)
            return QStringLiteral("Fehler: unbekannter Befehl ") + line.trimmed();
        if (words.size() != 2)
            return QStringLiteral("Fehler: ") + command + QStringLiteral(" braucht eine Gruppennummer");
        bool number = false;
        const int index = words.at(1).toInt(&number);
        const mbsecurepanel::Group* group = number ? m_panel.group(index) : nullptr;
        if (!group)
            return QStringLiteral("Fehler: unbekannte Gruppe ") + words.at(1);
        const QList<SnmpPeer::Cell> cells = mbsecurepanel::stateCells(*group, *state);
        if (cells.isEmpty()) {
            return *state == State::Tampered
                       ? QStringLiteral("Fehler: Gruppe %1 ist keine Sabotagegruppe").arg(index)
                       : QStringLiteral("Fehler: Gruppe %1 wird nicht abgefragt").arg(index);
        }
        for (const SnmpPeer::Cell& cell : cells)
            m_agent.setCell(cell.oid, cell.type, cell.value);
        return QStringLiteral("ok");
    }

    bool finished() const { return m_finished; }

private:
    SnmpPeer& m_agent;
    mbsecurepanel::Panel m_panel;
    bool m_silent = false;
    bool m_finished = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString community = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("brelinka-mbsecure");
    if (!SnmpPeer::available()) {
        std::cerr << "snmpd or perl is not installed" << std::endl;
        return 1;
    }
    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    SnmpPeer agent(community);
    agent.setCells(mbsecurepanel::cells(panel));
    if (!agent.start()) {
        std::cerr << "the agent did not start: " << agent.error().toStdString() << std::endl;
        return 1;
    }

    // Ended by a signal, the agent is stopped all the same (also when silent).
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, onSignal);
        auto* stopSignals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(stopSignals, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }

    say(QStringLiteral("Zentrale: ") + panel.name);
    for (const mbsecurepanel::Partition& partition : panel.partitions)
        say(QStringLiteral("Bereich %1: %2").arg(partition.index).arg(partition.name));
    for (const mbsecurepanel::Group& group : panel.groups)
        say(QStringLiteral("Gruppe %1: %2 (%3, Bereich %4)")
                .arg(group.index)
                .arg(group.name, mbsecuremib::typeText(group.type))
                .arg(group.partition));
    say(QStringLiteral("Adresse: ") + agent.address());
    say(QStringLiteral("Community: ") + agent.community());

    Simulator simulator(agent, panel);
    CommandInput input([&](const QString& line) { return simulator.run(line); }, [&] { return simulator.finished(); });
    app.exec();
    agent.stop();
    return 0;
}
