/*
 * Plays the calling side of an ESPA line over two functions, one taking bytes and one returning
 * everything received so far. Every sequence goes through roh(), which writes it and lets
 * antwort() wait for the reply. m_gelesen marks how much has been returned already, so a late
 * reply turns up in the next call.
 */
#include "peers/espamaster.h"

#include "peers/panelsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

EspaMaster::EspaMaster(Sink sink, Source source, int warteMs, int ruheMs)
    : m_sink(std::move(sink)), m_source(std::move(source)), m_warteMs(warteMs), m_ruheMs(ruheMs)
{ }

EspaMaster::EspaMaster(PanelSimulator& panel, int warteMs, int ruheMs)
    : EspaMaster([&panel](const QByteArray& bytes) { panel.send(bytes); }, [&panel] { return panel.received(); },
                 warteMs, ruheMs)
{ }

// Without an SOH the result is 0. For SOH "1" STX ETX it is 0x31 ^ 0x02 ^ 0x03 = 0x30.
char EspaMaster::bcc(const QByteArray& block)
{
    const qsizetype soh = block.indexOf(SOH);
    char pruef = 0;
    for (qsizetype i = soh + 1; soh >= 0 && i < block.size(); ++i) {
        pruef = static_cast<char>(pruef ^ block[i]);
        if (block[i] == ETX)
            break;
    }
    return pruef;
}

QByteArray EspaMaster::block(const QList<Satz>& saetze, char kopf)
{
    QByteArray b;
    b += SOH;
    b += kopf;
    b += STX;
    for (qsizetype i = 0; i < saetze.size(); ++i) {
        if (i > 0)
            b += RS;
        b += saetze[i].first;
        b += US;
        b += saetze[i].second;
    }
    b += ETX;
    return b;
}

QByteArray EspaMaster::ruf(const QByteArray& rufnummer, const QByteArray& anzeige)
{
    return block({{"1", rufnummer}, {"2", anzeige}});
}

QByteArray EspaMaster::roh(const QByteArray& bytes, int warteMs)
{
    m_sink(bytes);
    return antwort(zeit(warteMs, m_warteMs));
}

QByteArray EspaMaster::select(int warteMs) { return roh(QByteArray("1") + ENQ + "2" + ENQ, warteMs); }

QByteArray EspaMaster::poll(int warteMs) { return roh(QByteArray("2") + ENQ, warteMs); }

QByteArray EspaMaster::sende(const QByteArray& block, std::optional<char> pruefzeichen, int warteMs)
{
    return roh(block + pruefzeichen.value_or(bcc(block)), warteMs);
}

// The default is settled here, as roh() would replace a negative time with m_warteMs.
QByteArray EspaMaster::ende(int warteMs) { return roh(QByteArray(1, EOT), zeit(warteMs, m_ruheMs)); }

// The block is sent only after a lone ACK to the select, but EOT follows in either case to release
// the line.
bool EspaMaster::rufe(const QByteArray& block, int warteMs)
{
    const bool gewaehlt = select(warteMs) == QByteArray(1, ACK);
    const bool quittiert = gewaehlt && sende(block, std::nullopt, warteMs) == QByteArray(1, ACK);
    ende();
    return quittiert;
}

QByteArray EspaMaster::antwort(int warteMs)
{
    QElapsedTimer gewartet;
    gewartet.start();
    for (;;) {
        const QByteArray alle = m_source();
        // The source is asked before the clock, so even a wait of 0 picks up a reply that is
        // already there.
        if (alle.size() > m_gelesen || gewartet.elapsed() >= warteMs) {
            const QByteArray neu = alle.mid(m_gelesen);
            m_gelesen = alle.size();
            return neu;
        }
        // Lets Qt deliver events on this thread while waiting, for a receiver that runs in the
        // same event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
