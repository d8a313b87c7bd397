#pragma once

#include <QByteArray>

#include <functional>

class PanelSimulator;

// A scripted FT1.2 primary station, the panel's side of a Telenot line: it
// sends a frame, waits for the secondary's acknowledgement (68 02 02 68 00 02
// 02 16) as a real panel does, and repeats a frame that is not acknowledged
// in time. Only replies written after its construction count. Works on a PanelSimulator's pty or on any byte sink with a reply
// source. Waits turn the caller's event loop.
class Ft12Primary {
public:
    using Sink = std::function<void(const QByteArray& bytes)>;
    using Source = std::function<QByteArray()>;  // everything the secondary has written so far

    Ft12Primary(Sink sink, Source source, int warteMs = 500, int versuche = 3);
    explicit Ft12Primary(PanelSimulator& panel, int warteMs = 500, int versuche = 3);

    // Sends the frame until it is acknowledged, at most `versuche` times.
    // Returns the number of sendings that took; 0 when none was acknowledged.
    int sende(const QByteArray& frame);
    // Writes bytes once, waiting for nothing (a damaged or partial frame).
    void roh(const QByteArray& bytes);

    int gesendeteRahmen() const { return m_rahmen; }  // repeats included
    int quittungen() const { return m_quittungen; }  // acknowledgements seen so far
    QByteArray alleAntworten() const { return m_source(); }

    int warteMs = 500;
    int versuche = 3;

private:
    bool warteAufQuittung();

    Sink m_sink;
    Source m_source;
    qsizetype m_gelesen = 0;  // how much of the replies has been looked at
    int m_rahmen = 0;
    int m_quittungen = 0;
};
