#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <optional>

class QTcpSocket;
class QTimer;

// A scripted dc3500 panel: its building-management interface on a free port
// of 127.0.0.1 (or the port given). It writes its messages in the panel's
// style ("key" : value, a blank each side of the colon, UTF-8 texts as they
// are) with nothing between them. With setSplitting() each message goes out
// in pieces of 1 to maxPiece bytes, cut where a seeded generator says and
// written apart, so a reader sees values split across its reads.
//
// It answers the commands: "getFcpState" with "fcpstate" (ready as set, then
// every event sent before this connection again, as a panel re-reports its
// open events after a reconnect); "getConfig" with "config" (the detectors as set)
// and "cmdresponsefinished"; "systemMaintenance" and "soundersOnOff" with
// "cmdresponsefinished"; any other with "error". It records every command and
// pong, and on request pings (once or on a timer), sends events, errors,
// plain messages or raw bytes, and drops every connection.
class Dc3500Peer : public QObject {
    Q_OBJECT
public:
    struct Detector {
        int zone = 1;
        int number = 1;
        QString type = QStringLiteral("sym_bma_ot");
        QString serial;  // empty: no "serialNumber"
        QString text;  // empty: no "customText"
        bool withType = true;  // false: no "detectorType"
    };
    struct Event {
        int head = 1;  // the panel's head code
        int eventNo = -1;  // -1: no "eventNo"
        QList<int> pseAddr;
        std::optional<int> value = 1;  // empty: no "value"
        QList<int> date;  // empty: no "date"
        QStringList customText;
        QString pseTypeText;
    };
    struct Pong {
        int cmdId = 0;
        int packageNumber = 0;
        QByteArray raw;
    };

    explicit Dc3500Peer(quint16 port = 0, QObject* parent = nullptr);
    ~Dc3500Peer() override;

    bool isListening() const { return m_server.isListening(); }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_server.serverPort(); }
    QString error() const { return m_server.errorString(); }

    void setReady(bool ready) { m_ready = ready; }
    void setDetectors(QList<Detector> detectors) { m_detectors = std::move(detectors); }
    const QList<Detector>& detectors() const { return m_detectors; }
    // `count` detectors in groups of 32, every one with a type, a serial number
    // that starts with a real date and a text (some with umlauts).
    static QList<Detector> sampleDetectors(int count);
    void setRepeatEvents(bool repeat) { m_repeatEvents = repeat; }
    // 0: every message in one write.
    void setSplitting(quint32 seed, int maxPiece);

    void ping(std::optional<int> cmdId, int packageNumber);
    void startPinging(int intervalMs);
    void stopPinging();
    void sendEvent(const Event& event);  // also kept for the next connection
    void sendError(const QString& msg);
    void sendPlain(const QString& type);  // "date", "ledstates", ... with no further keys
    void sendRaw(const QByteArray& bytes);  // as it stands, through the same splitting
    void drop();  // closes every connection at once

    int connectionCount() const { return int(m_clients.size()); }
    int connectionsSeen() const { return m_connectionsSeen; }
    const QList<QByteArray>& commands() const { return m_commands; }  // every value received, raw
    QStringList commandNames() const;  // "cmd" of each command, "pong" for a pong
    const QList<Pong>& pongs() const { return m_pongs; }
    int eventsSent() const { return int(m_events.size()); }

    // The panel's writing of a message.
    static QByteArray panelText(const nlohmann::ordered_json& value);
    static nlohmann::ordered_json eventMessage(const Event& event, int packageNumber);
    static nlohmann::ordered_json configMessage(const QList<Detector>& detectors);
    bool allWritten() const;  // nothing waits to be written

signals:
    void clientConnected();
    void clientDisconnected();
    void commandReceived(const QString& name);

private:
    struct Client;
    void accept();
    void received(Client& client);
    void answer(Client& client, const QByteArray& value);
    void send(const nlohmann::ordered_json& message);
    void write(Client& client, const QByteArray& bytes);
    void drain();
    quint32 nextRandom();

    QTcpServer m_server;
    QList<Client*> m_clients;
    QTimer* m_writer = nullptr;
    QTimer* m_pinger = nullptr;
    QList<Detector> m_detectors;
    QList<Event> m_events;
    QList<QByteArray> m_commands;
    QList<Pong> m_pongs;
    bool m_ready = true;
    bool m_repeatEvents = true;
    int m_connectionsSeen = 0;
    int m_package = 1;
    quint32 m_random = 0;
    int m_maxPiece = 0;
};
