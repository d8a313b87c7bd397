/*
 * Bytes from each socket gather in a buffer per connection, where received() cuts out whole JSON
 * values and answer() records them and replies. Replies, pings and scripted messages all end in
 * write(), which hands the bytes straight to the socket or queues them for drain(), run by a timer
 * while something waits. The connections share the event list, the package counter and the piece
 * generator. A Client lives from accept() until its socket disconnects, drop() removes it or the
 * peer is destroyed.
 */
#include "peers/dc3500peer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using ordered_json = nlohmann::ordered_json;

namespace {
constexpr int kPiecesPerTurn = 64;
}

struct Dc3500Peer::Client {
    QTcpSocket* socket = nullptr;
    QByteArray in;
    QByteArray out;  // waiting for the writer when splitting
    int earlierEvents = 0;  // events sent before this connection
};

// A failed listen() shows only in isListening() and error(), so the caller has to ask. With port 0
// the system picks a free port, which port() then returns.
Dc3500Peer::Dc3500Peer(quint16 port, QObject* parent)
    : QObject(parent), m_writer(new QTimer(this)), m_pinger(new QTimer(this))
{
    m_writer->setInterval(0);
    connect(m_writer, &QTimer::timeout, this, &Dc3500Peer::drain);
    // Both arguments are copies taken before ping() advances the counter, so a timed ping carries
    // one number as its id and its package number.
    connect(m_pinger, &QTimer::timeout, this, [this] { ping(m_package, m_package); });
    connect(&m_server, &QTcpServer::newConnection, this, &Dc3500Peer::accept);
    m_server.listen(QHostAddress::LocalHost, port);
}

Dc3500Peer::~Dc3500Peer()
{
    // Disconnecting first keeps abort() from running the disconnected handler, which would change
    // m_clients during this loop and delete the client a second time.
    for (Client* c : std::as_const(m_clients)) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c;
    }
}

QList<Dc3500Peer::Detector> Dc3500Peer::sampleDetectors(int count)
{
    static const char* const types[] = {"sym_bma_ot",  "sym_bma_oti", "sym_bma_wmd", "sym_bma_nam",
                                        "sym_ema_sa",  "sym_bma_rmo", "sym_ema_str"};
    static const char* const rooms[] = {"Flur EG", "Büro 1.12", "Küche", "Treppenhaus Süd", "Lager"};
    QList<Detector> out;
    // For i = 39 this gives zone 2, number 8, type "sym_ema_sa", serial "120423000039" and text
    // "Lager 40".
    for (int i = 0; i < count; ++i) {
        Detector d;
        d.zone = 1 + i / 32;
        d.number = 1 + i % 32;
        d.type = QString::fromLatin1(types[i % 7]);
        // Day, month and two-digit year, then the index: the day stops at 28 so that it exists in
        // every month, and the index keeps the serials distinct.
        d.serial = QStringLiteral("%1%2%3%4")
                       .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                       .arg(20 + i % 6, 2, 10, QLatin1Char('0'))
                       .arg(i, 6, 10, QLatin1Char('0'));
        d.text = QStringLiteral("%1 %2").arg(QString::fromUtf8(rooms[i % 5])).arg(i + 1);
        out.append(d);
    }
    return out;
}

void Dc3500Peer::setSplitting(quint32 seed, int maxPiece)
{
    // A seed of 0 is replaced because shifts and XORs of 0 give 0 for ever, which would make every
    // piece one byte long.
    m_random = seed ? seed : 1;
    m_maxPiece = std::max(0, maxPiece);
}

// A xorshift step, so the same seed repeats the same cuts. From state 1 the three lines give 8193,
// 8193 and 270369; with a maxPiece of 10 that makes a first piece of 1 + 9 = 10 bytes.
quint32 Dc3500Peer::nextRandom()
{
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return m_random;
}

// Recurses through objects and arrays and leaves only scalars to dump(), whose own spacing
// differs: {"a":1,"b":[1,2]} becomes {"a" : 1, "b" : [1, 2]}. The ordered type keeps the keys as
// they were inserted.
QByteArray Dc3500Peer::panelText(const ordered_json& value)
{
    QByteArray out;
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            // The key goes through a JSON string of its own so that quotes and backslashes in it
            // are escaped.
            out += QByteArray::fromStdString(ordered_json(it.key()).dump()) + " : " + panelText(it.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i)
            out += (i ? ", " : "") + panelText(value[i]);
        out += ']';
    } else {
        out += QByteArray::fromStdString(value.dump());
    }
    return out;
}

ordered_json Dc3500Peer::eventMessage(const Event& e, int packageNumber)
{
    ordered_json j;
    j["type"] = "event";
    j["version"] = 1;
    j["packageNumber"] = packageNumber;
    j["eventHead"] = e.head;
    j["eventHeadText"] = e.head == 1 ? "Alarm" : "Ereignis";
    if (e.eventNo != -1)
        j["eventNo"] = e.eventNo;
    j["clearOnReset"] = true;
    // Set to an array first, so that an empty address is written as [] and not as null; customText
    // below does the same.
    j["pseAddr"] = ordered_json::array();
    for (const int a : e.pseAddr)
        j["pseAddr"].push_back(a);
    j["pseType"] = {3, 1};
    j["pseTypeText"] = e.pseTypeText.toStdString();
    if (e.value)
        j["value"] = *e.value;
    if (!e.date.isEmpty()) {
        j["date"] = ordered_json::array();
        for (const int d : e.date)
            j["date"].push_back(d);
    }
    j["customText"] = ordered_json::array();
    for (const QString& t : e.customText)
        j["customText"].push_back(t.toStdString());
    j["supplementDescriptions"] = {{"signaller", false}, {"firecontrol", true}};
    return j;
}

ordered_json Dc3500Peer::configMessage(const QList<Detector>& detectors)
{
    ordered_json zones = ordered_json::array();
    ordered_json list = ordered_json::array();
    int lastZone = 0;
    for (const Detector& d : detectors) {
        // A zone is listed whenever the number changes from the detector before, so the list must
        // come grouped by zone: zones 1, 1, 2 give two entries, but 1, 2, 1 would give three.
        if (d.zone != lastZone) {
            zones.push_back({{"zone", d.zone}, {"customText", QStringLiteral("Gruppe %1").arg(d.zone).toStdString()}});
            lastZone = d.zone;
        }
        ordered_json entry;
        entry["pseAddr"] = {d.zone, d.number};
        if (d.withType)
            entry["detectorType"] = d.type.toStdString();
        if (!d.serial.isEmpty())
            entry["serialNumber"] = d.serial.toStdString();
        if (!d.text.isEmpty())
            entry["customText"] = d.text.toStdString();
        list.push_back(entry);
    }
    ordered_json j;
    j["type"] = "config";
    j["version"] = 1;
    j["config"] = {{"zones", zones}, {"detectors", list}};
    return j;
}

void Dc3500Peer::accept()
{
    // One newConnection() can stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The event count is frozen here: later events reach this client live, and repeating them
        // as well would deliver them twice.
        auto* client = new Client{socket, {}, {}, int(m_events.size())};
        m_clients.append(client);
        ++m_connectionsSeen;
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { received(*client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            // The socket is still emitting this signal, so it may only be deleted once control is
            // back in the event loop.
            client->socket->deleteLater();
            delete client;
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

// A read may hold part of a command or several. Each pass takes one complete object off the front
// of the buffer, and bytes before its opening brace are dropped with it.
void Dc3500Peer::received(Client& client)
{
    client.in += client.socket->readAll();
    // Cut the commands by their braces, independently of the program's cutter.
    for (;;) {
        const qsizetype start = client.in.indexOf('{');
        if (start < 0) {
            client.in.clear();
            return;
        }
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        qsizetype end = -1;
        // Braces inside strings don't count, nor does a quote after a backslash end a string: in
        // {"a":"}"} only the last brace closes the value.
        for (qsizetype i = start; i < client.in.size() && end < 0; ++i) {
            const char c = client.in.at(i);
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                end = i;
            }
        }
        // The value is still incomplete; it stays in the buffer and is scanned again from its
        // start when more bytes arrive.
        if (end < 0)
            return;
        const QByteArray value = client.in.mid(start, end - start + 1);
        client.in.remove(0, end + 1);
        answer(client, value);
    }
}

void Dc3500Peer::answer(Client& client, const QByteArray& value)
{
    m_commands.append(value);
    // Without exceptions, broken JSON yields a discarded value that is no object, so type and cmd
    // stay empty and the "error" reply below is sent.
    const ordered_json j = ordered_json::parse(value.toStdString(), nullptr, false);
    const std::string type = j.is_object() ? j.value("type", "") : "";
    const std::string cmd = j.is_object() ? j.value("cmd", "") : "";
    const int cmdId = j.is_object() ? j.value("cmdId", -1) : -1;
    // A pong is itself a reply, so it is recorded and gets no answer.
    if (type == "pong") {
        m_pongs.append({cmdId, j.value("packageNumber", -1), value});
        emit commandReceived(QStringLiteral("pong"));
        return;
    }
    // Echoes the cmdId so the sender can match the reply to its command; -1 stands for a command
    // that had none.
    const auto finished = [&](const std::string& text) {
        ordered_json f;
        f["type"] = "cmdresponsefinished";
        f["cmdId"] = cmdId;
        f["packageNumber"] = m_package++;
        f["success"] = true;
        f["successText"] = text;
        write(client, panelText(f));
    };
    if (type == "cmd" && cmd == "getFcpState") {
        ordered_json s;
        s["type"] = "fcpstate";
        s["version"] = 1;
        s["packageNumber"] = m_package++;
        s["ready"] = m_ready;
        write(client, panelText(s));
        // The state goes out before the repeated events, which get new package numbers. With 3
        // events before the connection and 2 since, only the first 3 are repeated, and again on
        // each such query.
        if (m_repeatEvents)
            for (int i = 0; i < client.earlierEvents && i < m_events.size(); ++i)
                write(client, panelText(eventMessage(m_events.at(i), m_package++)));
    } else if (type == "cmd" && cmd == "getConfig") {
        write(client, panelText(configMessage(m_detectors)));
        finished("Konfiguration gesendet");
    } else if (type == "cmd" && (cmd == "systemMaintenance" || cmd == "soundersOnOff")) {
        finished(cmd + " ausgefuehrt");
    } else {
        ordered_json e;
        e["type"] = "error";
        e["msg"] = "Unknown command";
        write(client, panelText(e));
    }
    // Emitted after the replies were handed to write(), though with splitting they may still be
    // waiting in the queue.
    emit commandReceived(QString::fromStdString(cmd.empty() ? type : cmd));
}

QStringList Dc3500Peer::commandNames() const
{
    QStringList out;
    for (const QByteArray& c : m_commands) {
        const ordered_json j = ordered_json::parse(c.toStdString(), nullptr, false);
        // Text that doesn't parse to an object is listed as "?", so the list keeps one entry for
        // each recorded value.
        const std::string name = !j.is_object() ? "?" : j.contains("cmd") ? j.value("cmd", "") : j.value("type", "");
        out.append(QString::fromStdString(name));
    }
    return out;
}

void Dc3500Peer::write(Client& client, const QByteArray& bytes)
{
    // The direct way is open only while nothing is queued; otherwise a message sent after
    // splitting was switched off would overtake the rest of an earlier one.
    if (m_maxPiece <= 0 && client.out.isEmpty()) {
        client.socket->write(bytes);
        return;
    }
    client.out += bytes;
    if (!m_writer->isActive())
        m_writer->start();
}

void Dc3500Peer::drain()
{
    bool waiting = false;
    for (Client* c : std::as_const(m_clients)) {
        if (c->out.isEmpty())
            continue;
        // Up to kPiecesPerTurn pieces, each its own write, then the event
        // loop turns: the reader's blocks end at points the generator chose.
        for (int i = 0; i < kPiecesPerTurn && !c->out.isEmpty(); ++i) {
            // Gives 1 to m_maxPiece bytes, never 0, so each round makes progress. A queue left
            // over from before splitting was switched off goes out whole.
            const qsizetype n = m_maxPiece <= 0 ? c->out.size() : 1 + qsizetype(nextRandom() % quint32(m_maxPiece));
            c->socket->write(c->out.left(n));
            c->socket->flush();
            c->out.remove(0, std::min(n, c->out.size()));
        }
        waiting = waiting || !c->out.isEmpty();
    }
    if (!waiting)
        m_writer->stop();
}

bool Dc3500Peer::allWritten() const
{
    // Checks both the queue here and Qt's own socket buffer. With no connection it is true.
    return std::all_of(m_clients.begin(), m_clients.end(),
                       [](const Client* c) { return c->out.isEmpty() && c->socket->bytesToWrite() == 0; });
}

void Dc3500Peer::send(const ordered_json& message)
{
    const QByteArray bytes = panelText(message);
    for (Client* c : std::as_const(m_clients))
        write(*c, bytes);
}

void Dc3500Peer::ping(std::optional<int> cmdId, int packageNumber)
{
    ordered_json j;
    j["type"] = "ping";
    j["version"] = 1;
    if (cmdId)
        j["cmdId"] = *cmdId;
    j["packageNumber"] = packageNumber;
    // The number sent is the caller's, but the counter moves on all the same, or two timed pings
    // in a row would carry the same id.
    ++m_package;
    send(j);
}

void Dc3500Peer::startPinging(int intervalMs) { m_pinger->start(intervalMs); }
void Dc3500Peer::stopPinging() { m_pinger->stop(); }

void Dc3500Peer::sendEvent(const Event& event)
{
    // Kept even when nobody is connected; a client that connects later counts it among its earlier
    // events.
    m_events.append(event);
    send(eventMessage(event, m_package++));
}

void Dc3500Peer::sendError(const QString& msg)
{
    ordered_json j;
    j["type"] = "error";
    j["msg"] = msg.toStdString();
    send(j);
}

void Dc3500Peer::sendPlain(const QString& type)
{
    ordered_json j;
    j["type"] = type.toStdString();
    j["packageNumber"] = m_package++;
    send(j);
}

// Skips panelText(), so broken or partial JSON can be sent too.
void Dc3500Peer::sendRaw(const QByteArray& bytes)
{
    for (Client* c : std::as_const(m_clients))
        write(*c, bytes);
}

void Dc3500Peer::drop()
{
    // Works on a copy because abort() can emit disconnected() at once, and that handler removes
    // the client from m_clients and deletes it. After abort() the pointer is therefore only
    // compared until removeOne() shows that the client is still there.
    const QList<Client*> clients = m_clients;
    for (Client* c : clients) {
        c->socket->abort();
        if (m_clients.removeOne(c)) {  // no disconnected() came
            c->socket->disconnect(this);
            c->socket->deleteLater();
            delete c;
            emit clientDisconnected();
        }
    }
}
