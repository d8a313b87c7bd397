#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>
#include <optional>

class PanelSimulator;

// A scripted ESPA 4.4.4 calling station (the panel's side of the link) for
// tests: selects the receiver, sends data blocks with their block check (or
// a given wrong one), polls and closes, and reads the receiver's replies.
// Works on a PanelSimulator's pty or on any byte sink with a reply source.
class EspaMaster {
public:
    static constexpr char SOH = 0x01;
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr char EOT = 0x04;
    static constexpr char ENQ = 0x05;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;
    static constexpr char RS = 0x1E;
    static constexpr char US = 0x1F;

    using Sink = std::function<void(const QByteArray& bytes)>;
    using Source = std::function<QByteArray()>;  // everything the receiver has written so far

    // `warteMs`: how long a reply may take; `ruheMs`: how long silence after
    // an EOT counts as no reply. A direct sink answers at once: 0 and 0.
    EspaMaster(Sink sink, Source source, int warteMs = 0, int ruheMs = 0);
    explicit EspaMaster(PanelSimulator& panel, int warteMs = 2000, int ruheMs = 100);

    // XOR of the bytes after SOH up to and including ETX.
    static char bcc(const QByteArray& block);
    // SOH, the header, STX, the records (number US value, separated by RS), ETX.
    using Satz = QPair<QByteArray, QByteArray>;
    static QByteArray block(const QList<Satz>& saetze, char kopf = '1');
    // A call: record 1 the call address, record 2 the display text.
    static QByteArray ruf(const QByteArray& rufnummer, const QByteArray& anzeige);

    // Each writes its sequence and returns the reply that came within
    // `warteMs` (empty when none did; a wait ends at the first reply byte);
    // -1 takes the master's time (ruheMs for ende()).
    QByteArray select(int warteMs = -1);  // "1" ENQ "2" ENQ
    QByteArray poll(int warteMs = -1);  // "2" ENQ
    // The block followed by its block check, or by `pruefzeichen` when given.
    QByteArray sende(const QByteArray& block, std::optional<char> pruefzeichen = std::nullopt, int warteMs = -1);
    QByteArray ende(int warteMs = -1);  // EOT
    QByteArray roh(const QByteArray& bytes, int warteMs = -1);  // any bytes

    // A whole call: select, the block, EOT; true when select and block were acknowledged.
    bool rufe(const QByteArray& block, int warteMs = -1);

    // The replies not yet returned, after waiting up to `warteMs` for the first.
    QByteArray antwort(int warteMs);
    QByteArray alleAntworten() const { return m_source(); }

private:
    int zeit(int warteMs, int standard) const { return warteMs < 0 ? standard : warteMs; }

    Sink m_sink;
    Source m_source;
    int m_warteMs = 0;
    int m_ruheMs = 0;
    qsizetype m_gelesen = 0;
};
