#pragma once

#include "peers/espamaster.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

class PanelSimulator;

// A scripted Curavox nurse-call panel, the master of an ESPA 4.4.4 line, on
// a PanelSimulator's pty: it polls the program, grants its bids, reads and
// checks its requests, answers "83" and "82" with the station and room
// telegrams of its system and "80" and "81" with test-mode events, and
// selects the program to deliver telegrams. It can ignore a bid, deliver a
// telegram with a wrong block check (repeated with the right one after the
// NAK) and write its bytes whole, in halves or byte by byte. Runs on the
// caller's thread; every wait turns the event loop.
class CuravoxPanel {
public:
    struct Modul {
        QByteArray serie;
        int ort = 0;  // 1 the bathroom
        QByteArray name;  // may be empty
    };
    struct Zimmer {
        int station = 0;
        QByteArray serie;
        int ort = 0;
        QByteArray name;
        QList<Modul> module;
    };
    struct Station {
        int nr = 0;
        QByteArray name;
    };
    struct System {
        QList<Station> stationen;
        QList<Zimmer> zimmer;
    };
    // Two stations, three rooms with modules of several types (one in the bathroom).
    static System beispiel();
    // Lines "station <nr> <name>", "zimmer <station> <serial> <ort> <name>"
    // and "modul <serial> <ort> [name]" (of the room before); "#" starts a
    // comment. Throws std::runtime_error naming a line it cannot read.
    static System lese(const QByteArray& beschreibung);

    enum class Schreibweise { Ganz, Haelften, Byteweise };

    explicit CuravoxPanel(PanelSimulator& pty, System system, int warteMs = 2000);

    // Telegrams: SOH, the header, STX, the records, ETX (no block check).
    static QByteArray telegramm(const QByteArray& kopf, const QList<EspaMaster::Satz>& saetze);
    static QByteArray stationsSatz(const Station& station);
    static QByteArray zimmerSatz(const Zimmer& zimmer);  // "serial;ort;name;" per group
    static QByteArray startSatz(const QByteArray& kopf);  // the word after the second US
    static QByteArray stopSatz(const QByteArray& kopf);
    static QByteArray ereignis(const QByteArray& name, const QByteArray& zimmer, const QByteArray& modul,
                               const QByteArray& text, int rufart, const QDateTime& wann);

    // The telegrams that answer a request (SOH header STX data ETX).
    QList<QByteArray> antwortAuf(const QByteArray& anforderung) const;

    Schreibweise schreibweise = Schreibweise::Ganz;
    bool gebotIgnorieren = false;  // the next bid is not granted
    std::optional<char> falschesPruefzeichen;  // the next telegram delivered carries this check first
    // Drop what the program wrote before a poll (the answers to polls it
    // read late, having opened the port after them) instead of reading it as
    // the answer to this one. Off in tests, which want to see every byte.
    bool verspaeteteVerwerfen = false;
    QDateTime uhr = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));  // stamp of the events

    // One poll: "2" ENQ and the program's reply; a bid is granted (unless
    // ignored), the request read, checked (ACK or NAK) and its answers
    // queued; the exchange ends with EOT. Returns the reply to the poll.
    QByteArray poll();
    // Selects the program and delivers the queued telegrams, then EOT;
    // returns the replies (ACK or NAK per telegram, after the select's).
    QByteArray liefere();
    void einreihen(const QByteArray& telegramm) { m_ausstehend.append(telegramm); }
    const QList<QByteArray>& ausstehend() const { return m_ausstehend; }
    // A call of a module: the event "Ruf" with the button's call type.
    void ruf(const QByteArray& zimmer, const QByteArray& modul, int taste);

    // The requests received with a good check, as "83" or "80 <serial>".
    QStringList anforderungen;
    int ignorierteGebote = 0;
    int falscheAnforderungen = 0;  // requests with a wrong check (answered NAK)

    // Writes raw bytes in the chosen manner.
    void schreibe(const QByteArray& bytes);
    // What the program wrote since the last read: waits up to `warteMs` for
    // the first byte, then until `fertig` holds for what came (or the time is up).
    QByteArray lies(int warteMs, const std::function<bool(const QByteArray&)>& fertig);

private:
    QByteArray antwort();  // one reply byte sequence of the program
    void ausgeben(const QByteArray& bytes);

    PanelSimulator& m_pty;
    System m_system;
    int m_warteMs;
    QList<QByteArray> m_ausstehend;
    qsizetype m_gelesen = 0;
};
