/*
 * Plays the master of the line in two exchanges that the caller alternates: poll() takes a request
 * from the program and queues its answers, liefere() selects the program and sends the queue.
 * antwortAuf() turns a request into telegrams, which carry no block check until liefere() appends
 * it. Output passes through schreibe(), and input through lies(), which moves the read position
 * m_gelesen along the pty's growing record of received bytes. Waiting turns the event loop, so the
 * program under test may live in the same thread.
 */
#include "peers/curavoxpanel.h"

#include "peers/panelsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace {

using Satz = EspaMaster::Satz;

// The same four bytes serve both ways: as the program's bid in answer to a poll, and as the
// panel's select in liefere().
QByteArray gebot() { return QByteArray("1") + EspaMaster::ENQ + "2" + EspaMaster::ENQ; }

// Turns the event loop for a moment, so that a program in this process reads what was written.
void lassLesen(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    } while (t.elapsed() < ms);
}

}  // namespace

CuravoxPanel::System CuravoxPanel::beispiel()
{
    System s;
    // toLatin1() makes "ü" a single byte; a plain literal would carry the source file's encoding,
    // two bytes in UTF-8.
    s.stationen = {{1, "Station 1 Nord"}, {2, QStringLiteral("Station 2 Süd").toLatin1()}};
    s.zimmer = {
        {1, "050-101", 0, "Zimmer 101", {{"040-1011", 0, "Terminal 101"}, {"003-1012", 1, ""}}},
        {1, "053-102", 0, "Zimmer 102", {{"004-1021", 0, "Ruftaster Bett"}, {"019-1022", 0, "Zimmerleuchte"}}},
        {2, "050-201", 0, "Zimmer 201", {{"016-2011", 1, "Bad Arzt"}}},
    };
    return s;
}

CuravoxPanel::System CuravoxPanel::lese(const QByteArray& beschreibung)
{
    System s;
    int zeilenNr = 0;
    for (const QByteArray& roh : beschreibung.split('\n')) {
        ++zeilenNr;
        // Cuts at the first '#', wherever it stands, so a name cannot contain one: "modul 003-1012
        // 1 # Bad" becomes "modul 003-1012 1".
        const QByteArray zeile = roh.left(roh.indexOf('#') < 0 ? roh.size() : roh.indexOf('#')).trimmed();
        if (zeile.isEmpty())
            continue;
        const QList<QByteArray> w = zeile.simplified().split(' ');
        // Joins a name split at its blanks again. "station 1 Station 1 Nord" has five words, and
        // rest(2) gives "Station 1 Nord"; runs of blanks in a name shrink to one.
        const auto rest = [&](int ab) { return w.mid(ab).join(' '); };
        bool ok = true;
        if (w[0] == "station" && w.size() >= 3) {
            s.stationen.append({w[1].toInt(&ok), rest(2)});
        } else if (w[0] == "zimmer" && w.size() >= 5) {
            // A flag of its own, since the second toInt() would overwrite a failure of the first.
            bool ortOk = true;
            s.zimmer.append({w[1].toInt(&ok), w[2], w[3].toInt(&ortOk), rest(4), {}});
            ok = ok && ortOk;
        } else if (w[0] == "modul" && w.size() >= 3 && !s.zimmer.isEmpty()) {
            // A module belongs to the room read last, so one before any room is an error. With
            // just three words rest(3) is empty, which is a valid name.
            s.zimmer.last().module.append({w[1], w[2].toInt(&ok), rest(3)});
        } else {
            ok = false;
        }
        if (!ok)
            throw std::runtime_error("Zeile " + std::to_string(zeilenNr) + " der Systembeschreibung: " + roh.toStdString());
    }
    return s;
}

CuravoxPanel::CuravoxPanel(PanelSimulator& pty, System system, int warteMs)
    : m_pty(pty), m_system(std::move(system)), m_warteMs(warteMs)
{
    // Starts at the end of the record, so bytes received before the panel existed are not taken
    // for replies.
    m_gelesen = m_pty.received().size();
}

QByteArray CuravoxPanel::telegramm(const QByteArray& kopf, const QList<Satz>& saetze)
{
    QByteArray t = EspaMaster::block(saetze);
    // Keeps the SOH, puts in the two-character header and skips two bytes, the SOH and the old
    // header.
    return t.left(1) + kopf + t.mid(2);  // EspaMaster's one-character header replaced
}

QByteArray CuravoxPanel::stationsSatz(const Station& station)
{
    return telegramm("13", {{"1", QByteArray::number(station.nr)}, {"2", station.name}});
}

QByteArray CuravoxPanel::zimmerSatz(const Zimmer& zimmer)
{
    // Each group ends with a semicolon, also the last. A module without a name leaves two in a
    // row, as in "003-1012;1;;", which keeps the fields at three per group.
    QByteArray text = zimmer.serie + ';' + QByteArray::number(zimmer.ort) + ';' + zimmer.name + ';';
    for (const Modul& m : zimmer.module)
        text += m.serie + ';' + QByteArray::number(m.ort) + ';' + m.name + ';';
    return telegramm("12", {{"1", QByteArray::number(zimmer.station)}, {"2", text}});
}

QByteArray CuravoxPanel::startSatz(const QByteArray& kopf) { return telegramm(kopf, {{"1", "0"}, {"2", "start"}}); }

QByteArray CuravoxPanel::stopSatz(const QByteArray& kopf) { return telegramm(kopf, {{"1", "0"}, {"2", "stop"}}); }

QByteArray CuravoxPanel::ereignis(const QByteArray& name, const QByteArray& zimmer, const QByteArray& modul,
                                  const QByteArray& text, int rufart, const QDateTime& wann)
{
    // With the default clock, key 1 gives "Ruf;050-101;040-1011;Taste 1;05.03.2026;14:07:09"; the
    // call type travels separately in record 3.
    const QByteArray anzeige = name + ';' + zimmer + ';' + modul + ';' + text + ';'
        + wann.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + ';'
        + wann.toString(QStringLiteral("HH:mm:ss")).toLatin1();
    return telegramm("11", {{"1", "1"}, {"2", anzeige}, {"3", QByteArray::number(rufart)}});
}

QList<QByteArray> CuravoxPanel::antwortAuf(const QByteArray& anforderung) const
{
    const QByteArray kopf = anforderung.mid(1, 2);
    const qsizetype us = anforderung.indexOf(EspaMaster::US);
    const qsizetype etx = anforderung.indexOf(EspaMaster::ETX);
    // The data between the first US and the ETX, or empty when either is missing or they stand in
    // the wrong order. An unknown header yields an empty list.
    const QByteArray serie = us < 0 || etx < us ? QByteArray() : anforderung.mid(us + 1, etx - us - 1);
    QList<QByteArray> antworten;
    if (kopf == "83") {
        antworten << startSatz("13");
        for (const Station& s : m_system.stationen)
            antworten << stationsSatz(s);
        antworten << stopSatz("13");
    } else if (kopf == "82") {
        antworten << startSatz("12");
        for (const Zimmer& z : m_system.zimmer)
            antworten << zimmerSatz(z);
        antworten << stopSatz("12");
    } else if (kopf == "80") {
        antworten << ereignis("Wartung", serie, serie, "Zimmer im Testmodus", 0, uhr);
    } else if (kopf == "81") {
        antworten << ereignis("Wartung", serie, serie, "Zimmer im Normalbetrieb", 0, uhr);
    }
    return antworten;
}

void CuravoxPanel::ruf(const QByteArray& zimmer, const QByteArray& modul, int taste)
{
    // Only queues the event; it goes out with the next liefere() whose select is acknowledged.
    einreihen(ereignis("Ruf", zimmer, modul, "Taste " + QByteArray::number(taste), taste, uhr));
}

void CuravoxPanel::ausgeben(const QByteArray& bytes)
{
    m_pty.send(bytes);
    // The pause after each write lets a reader see the pieces apart: halves and single bytes
    // arrive as separate reads instead of merging.
    lassLesen(3);
}

void CuravoxPanel::schreibe(const QByteArray& bytes)
{
    switch (schreibweise) {
    case Schreibweise::Ganz: ausgeben(bytes); break;
    case Schreibweise::Haelften:
        ausgeben(bytes.left(bytes.size() / 2));
        ausgeben(bytes.mid(bytes.size() / 2));
        break;
    case Schreibweise::Byteweise:
        for (const char c : bytes)
            ausgeben(QByteArray(1, c));
        break;
    }
}

QByteArray CuravoxPanel::lies(int warteMs, const std::function<bool(const QByteArray&)>& fertig)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QByteArray neu = m_pty.received().mid(m_gelesen);
        // fertig sees everything new since the last read, not just the latest piece, and is never
        // asked about nothing. When time runs out, whatever has come is returned and counts as
        // read, even if incomplete.
        if ((!neu.isEmpty() && fertig(neu)) || t.elapsed() >= warteMs) {
            m_gelesen += neu.size();
            return neu;
        }
        lassLesen(1);
    }
}

QByteArray CuravoxPanel::antwort()
{
    return lies(m_warteMs, [](const QByteArray& b) { return !b.isEmpty(); });
}

QByteArray CuravoxPanel::poll()
{
    if (verspaeteteVerwerfen)
        m_gelesen = m_pty.received().size();
    schreibe(QByteArray("2") + EspaMaster::ENQ);
    // Complete with a lone EOT or with four bytes, the length of a bid; half a bid keeps waiting.
    const QByteArray r = lies(m_warteMs, [](const QByteArray& b) {
        return b == QByteArray(1, EspaMaster::EOT) || b.size() >= gebot().size();
    });
    if (r != gebot())
        return r;
    // Works once: without an ACK the bid stays open, and the next poll is handled normally.
    if (gebotIgnorieren) {
        gebotIgnorieren = false;
        ++ignorierteGebote;
        return r;
    }
    schreibe(QByteArray(1, EspaMaster::ACK));
    // Waits for one byte beyond the ETX, the block check.
    const QByteArray anforderung = lies(m_warteMs, [](const QByteArray& b) {
        const qsizetype etx = b.indexOf(EspaMaster::ETX);
        return etx >= 0 && b.size() > etx + 1;
    });
    const qsizetype etx = anforderung.indexOf(EspaMaster::ETX);
    const QByteArray block = anforderung.left(etx + 1);
    // The order matters: the ETX and the exact length are tested before the check byte is indexed.
    // An incomplete request after a timeout also fails here, and so does one with extra bytes
    // behind the check.
    const bool passt = etx >= 0 && anforderung.startsWith(EspaMaster::SOH) && anforderung.size() == etx + 2
        && anforderung[etx + 1] == EspaMaster::bcc(block);
    if (!passt) {
        ++falscheAnforderungen;
        schreibe(QByteArray(1, EspaMaster::NAK));
        return r;
    }
    schreibe(QByteArray(1, EspaMaster::ACK));
    QByteArray eintrag = block.mid(1, 2);
    const qsizetype us = block.indexOf(EspaMaster::US);
    if (us >= 0)
        eintrag += ' ' + block.mid(us + 1, etx - us - 1);
    anforderungen << QString::fromLatin1(eintrag);
    // Joins the end of the queue, behind events already waiting there.
    m_ausstehend << antwortAuf(block);
    schreibe(QByteArray(1, EspaMaster::EOT));
    return r;
}

QByteArray CuravoxPanel::liefere()
{
    QByteArray antworten;
    if (m_ausstehend.isEmpty())
        return antworten;
    schreibe(gebot());
    const QByteArray gewaehlt = antwort();
    antworten += gewaehlt;
    // Without an ACK to the select nothing is sent, and the queue stays whole for another try.
    if (gewaehlt != QByteArray(1, EspaMaster::ACK))
        return antworten;
    while (!m_ausstehend.isEmpty()) {
        // Off the queue before it is sent, so a telegram refused at the end is not kept; only the
        // returned bytes show it.
        const QByteArray t = m_ausstehend.takeFirst();
        // Used up before sending, so it spoils one telegram. If the program refuses it, the code
        // goes on to send the same telegram with the right check; a single telegram then returns
        // ACK (select), NAK, ACK.
        if (falschesPruefzeichen) {
            const char falsch = *falschesPruefzeichen;
            falschesPruefzeichen.reset();
            schreibe(t + falsch);
            const QByteArray a = antwort();
            antworten += a;
            if (a == QByteArray(1, EspaMaster::ACK))
                continue;
        }
        schreibe(t + EspaMaster::bcc(t));
        antworten += antwort();
    }
    schreibe(QByteArray(1, EspaMaster::EOT));
    return antworten;
}
