// A simulated Telenot complex 400 panel on a pty, for trying the program by
// hand: the FT1.2 primary of ft12primary.h sends the idle telegram and a full
// state telegram (extension 01, 131 status bytes, active-low) about every 3 s,
// each until it is acknowledged (at most three times). It prints the port to
// choose, then reads commands, one a line, each answered with one line
// ("ok ..." or "Fehler: ..."):
//   ausloesen <adresse>   the point (four hexadecimal digits, 0000 to 0417) active; sent at once
//   ruhe <adresse>        the point at rest again; sent at once
//   stumm                 the panel stops sending; again: it sends again
//   ende                  quit (so does the end of input)
#include "peers/commandinput.h"
#include "peers/ft12primary.h"
#include "peers/panelsim.h"
#include "peers/telenotframes.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <iostream>

namespace {

constexpr int kTaktMs = 3000;

class Simulator {
public:
    explicit Simulator(PanelSimulator& panel) : m_primary(panel)
    {
        m_takt.setInterval(kTaktMs);
        QObject::connect(&m_takt, &QTimer::timeout, [this] {
            if (m_stumm)
                return;
            sende(telenotframes::leerlauf());
            sendeZustand();
        });
        m_takt.start();
    }

    QString run(const QString& line)
    {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == u"ende") {
            m_finished = true;
            return QStringLiteral("ok");
        }
        if (command == u"stumm" && words.size() == 1) {
            m_stumm = !m_stumm;
            return m_stumm ? QStringLiteral("ok: Zentrale stumm") : QStringLiteral("ok: Zentrale sendet");
        }
        if (command != u"ausloesen" && command != u"ruhe")
            return QStringLiteral("Fehler: unbekannter Befehl ") + line.trimmed();
        bool hex = false;
        const int punkt = words.value(1).toInt(&hex, 16);
        if (words.size() != 2 || words.at(1).size() != 4 || !hex || punkt < 0
            || punkt >= 8 * telenotframes::kStatusBytes)
            return QStringLiteral("Fehler: ") + command + QStringLiteral(" braucht eine Adresse 0000 bis 0417");
        if (command == u"ausloesen")
            m_aktiv.insert(punkt);
        else
            m_aktiv.remove(punkt);
        if (m_stumm)
            return QStringLiteral("ok: gemerkt, die Zentrale ist stumm");
        return sendeZustand() ? QStringLiteral("ok") : QStringLiteral("Fehler: keine Quittung");
    }

    bool finished() const { return m_finished; }

private:
    bool sendeZustand()
    {
        telenotframes::Zustand z;
        for (const int punkt : std::as_const(m_aktiv))
            z.status[punkt / 8] = static_cast<char>(static_cast<unsigned char>(z.status[punkt / 8]) & ~(1u << (punkt % 8)));
        return sende(telenotframes::zustand(z));
    }

    // One frame at a time: a command that comes while a frame waits for its
    // acknowledgement is sent after it.
    bool sende(const QByteArray& frame)
    {
        if (m_sendet) {
            m_wartend = frame;
            return true;
        }
        m_sendet = true;
        bool quittiert = m_primary.sende(frame) > 0;
        while (!m_wartend.isEmpty()) {
            const QByteArray next = std::exchange(m_wartend, {});
            quittiert = m_primary.sende(next) > 0;
        }
        m_sendet = false;
        return quittiert;
    }

    Ft12Primary m_primary;
    QTimer m_takt;
    QSet<int> m_aktiv;
    QByteArray m_wartend;
    bool m_sendet = false;
    bool m_stumm = false;
    bool m_finished = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PanelSimulator panel;
    Simulator simulator(panel);
    CommandInput input([&](const QString& line) { return simulator.run(line); },
                       [&] { return simulator.finished(); });
    CommandInput::say(QStringLiteral("Schnittstelle: ") + panel.linkPath());
    return app.exec();
}
