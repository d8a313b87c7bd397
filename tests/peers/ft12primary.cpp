/*
 * Sends a frame through the sink, then searches everything the source has collected for the
 * acknowledgement, repeating the frame when the wait runs out. m_gelesen marks the end of the last
 * acknowledgement found, so each one is counted once.
 */
#include "peers/ft12primary.h"

#include "peers/panelsim.h"
#include "peers/telenotframes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

Ft12Primary::Ft12Primary(Sink sink, Source source, int warte, int anzahl)
    : warteMs(warte), versuche(anzahl), m_sink(std::move(sink)), m_source(std::move(source))
{
    m_gelesen = m_source().size();  // replies from now on
}

Ft12Primary::Ft12Primary(PanelSimulator& panel, int warte, int anzahl)
    : Ft12Primary([&panel](const QByteArray& bytes) { panel.send(bytes); }, [&panel] { return panel.received(); },
                  warte, anzahl)
{ }

void Ft12Primary::roh(const QByteArray& bytes) { m_sink(bytes); }

int Ft12Primary::sende(const QByteArray& frame)
{
    for (int versuch = 1; versuch <= versuche; ++versuch) {
        m_sink(frame);
        ++m_rahmen;
        if (warteAufQuittung())
            return versuch;
    }
    return 0;
}

bool Ft12Primary::warteAufQuittung()
{
    const QByteArray quittung = telenotframes::quittung();
    QElapsedTimer gewartet;
    gewartet.start();
    for (;;) {
        const QByteArray alle = m_source();
        // Only a match moves m_gelesen, so an acknowledgement that arrives in pieces is still
        // found whole on a later pass.
        const qsizetype at = alle.indexOf(quittung, m_gelesen);
        if (at >= 0) {
            m_gelesen = at + quittung.size();
            ++m_quittungen;
            return true;
        }
        // Checked after the search, so even a wait of 0 ms looks once.
        if (gewartet.elapsed() >= warteMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
