// A simulated dc3500 fire panel's building-management interface for trying
// the program by hand: `dc3500sim [port]` listens on 127.0.0.1, port 55774
// unless another is given (the program connects to 55774), with 40 sample
// detectors in two groups, prints "Adresse: 127.0.0.1:<port>", pings every
// 10 s, and reads commands, one a line, each answered with one line:
//   alarm <gruppe> <melder> [text]   an alarm event (head 1), stamped now
//   revision <gruppe> <melder> [text] an alarm during revision (head 9)
//   erstalarm <gruppe> <melder>      a first alarm (head 20), only logged
//   ping                             one ping now
//   bereit ja|nein                   what the next state query answers
//   melder <anzahl>                  the next configuration's detector count
//   timeout                          the error "Connection Timeout"
//   stueckeln <max>                  messages in pieces of 1..max bytes (0: whole)
//   trennen                          drops every connection
//   ende                             quit (so does the end of input)
// After a reconnect the panel sends its earlier events again.
#include "peers/commandinput.h"
#include "peers/dc3500peer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <iostream>

namespace {

void say(const QString& line) { CommandInput::say(line); }

QList<int> now()
{
    const QDateTime t = QDateTime::currentDateTime();
    return {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second()};
}

class Simulator {
public:
    explicit Simulator(Dc3500Peer& panel) : m_panel(panel) { }

    QString run(const QString& line)
    {
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.takeFirst();
        bool ok = false;
        if (command == u"ende") {
            m_finished = true;
            return QStringLiteral("ok");
        }
        if (command == u"alarm" || command == u"revision" || command == u"erstalarm") {
            if (words.size() < 2)
                return QStringLiteral("Fehler: ") + command + QStringLiteral(" braucht Gruppe und Melder");
            bool gOk = false;
            bool mOk = false;
            Dc3500Peer::Event e;
            e.head = command == u"alarm" ? 1 : command == u"revision" ? 9 : 20;
            e.eventNo = ++m_eventNo;
            e.pseAddr = {1, words.at(0).toInt(&gOk), words.at(1).toInt(&mOk)};
            if (!gOk || !mOk)
                return QStringLiteral("Fehler: Gruppe und Melder sind Zahlen");
            e.date = now();
            e.customText = words.size() > 2 ? QStringList{words.mid(2).join(u' ')} : QStringList{};
            m_panel.sendEvent(e);
            return QStringLiteral("ok: Ereignis %1 an %2 Verbindung(en)").arg(e.eventNo).arg(m_panel.connectionCount());
        }
        if (command == u"ping") {
            ++m_ping;
            m_panel.ping(m_ping, m_ping);
            return QStringLiteral("ok");
        }
        if (command == u"bereit" && words.size() == 1) {
            m_panel.setReady(words.at(0) == u"ja");
            return QStringLiteral("ok");
        }
        if (command == u"melder" && words.size() == 1) {
            const int count = words.at(0).toInt(&ok);
            if (!ok || count < 0)
                return QStringLiteral("Fehler: melder braucht eine Anzahl");
            m_panel.setDetectors(Dc3500Peer::sampleDetectors(count));
            return QStringLiteral("ok");
        }
        if (command == u"timeout") {
            m_panel.sendError(QStringLiteral("Connection Timeout"));
            return QStringLiteral("ok");
        }
        if (command == u"stueckeln" && words.size() == 1) {
            const int max = words.at(0).toInt(&ok);
            if (!ok || max < 0)
                return QStringLiteral("Fehler: stueckeln braucht eine Zahl");
            m_panel.setSplitting(quint32(QDateTime::currentMSecsSinceEpoch()), max);
            return QStringLiteral("ok");
        }
        if (command == u"trennen") {
            m_panel.drop();
            return QStringLiteral("ok");
        }
        return QStringLiteral("Fehler: unbekannter Befehl ") + line.trimmed();
    }

    bool finished() const { return m_finished; }

private:
    Dc3500Peer& m_panel;
    int m_eventNo = 0;
    int m_ping = 0;
    bool m_finished = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : quint16(55774);
    Dc3500Peer panel(port);
    if (!panel.isListening()) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << ": " << panel.error().toStdString() << std::endl;
        return 1;
    }
    panel.setDetectors(Dc3500Peer::sampleDetectors(40));
    panel.startPinging(10000);
    QObject::connect(&panel, &Dc3500Peer::clientConnected, &app, [] { say(QStringLiteral("verbunden")); });
    QObject::connect(&panel, &Dc3500Peer::clientDisconnected, &app, [] { say(QStringLiteral("getrennt")); });
    QObject::connect(&panel, &Dc3500Peer::commandReceived, &app,
                     [](const QString& name) { say(QStringLiteral("Befehl: ") + name); });
    say(QStringLiteral("Adresse: %1:%2").arg(panel.host()).arg(panel.port()));

    Simulator simulator(panel);
    CommandInput input([&](const QString& line) { return simulator.run(line); }, [&] { return simulator.finished(); });
    return app.exec();
}
