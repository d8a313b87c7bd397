#pragma once

#include "workflow/linecutter.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class SerialPort;

// The shared serial intake of the fire panels: its port, the line framing,
// the raw-data log, the walk-test flags and the dispatch of every line to the
// recogniser of the current panel code. Also the fire-panel trace writers.
class TFmBMALib : public QObject {
    Q_OBJECT
public:
    explicit TFmBMALib(QObject* parent = nullptr);
    ~TFmBMALib() override;

    // Walk-test flags read by every recogniser.
    bool bMelderTest = false;
    bool bTestMelderDa = false;
    bool bWartungStartJN = false;
    bool bMelderSenden = false;

    SerialPort* nrComm1 = nullptr;  // the shared port

    // Recognisers by panel code, filled at start-up; one line without its CR.
    using Recogniser = std::function<void(const QByteArray& line)>;
    QMap<int, Recogniser> recognisers;

    // Applies the stored serial settings to a port (the shared one by default).
    void SetzeComPort();
    static void SetzeComPort(SerialPort& port);
    void nrComm1AfterReceive(const QByteArray& block);
    // Hands one line to the recogniser of TFmSystemLib.intGewBMZIndex.
    void WerteDatenSatzAus(const QByteArray& strAusSatz);
    // Frames a block with the given cutter; for every completed line: the
    // raw-data log (when not empty), then WerteDatenSatzAus (also when empty).
    // An overlong line is reported in the fire-panel trace and dropped.
    // Errors of a recogniser are not caught.
    void verarbeite(LineCutter& cutter, const QByteArray& block);

    // The shared port's line buffer; it survives closing and reopening the port.
    const LineCutter& zeilenpuffer() const { return m_cutter; }
    // Empties the line buffer (a new maintenance starts with none).
    void LeereZeilenpuffer() { m_cutter.clear(); }

    // Closes the shared port at a pause or the end of a maintenance. What it
    // has received up to then, also what closing takes from it, is framed
    // and dispatched first, while the walk-test flags still hold.
    void SchliessePort();
    // A new maintenance starts: what the closed port still holds is dropped,
    // the line buffer is emptied and laufNummer() counts up.
    void NeuerLauf();
    // Counts NeuerLauf; a recogniser drops a half-received event when it changes.
    int laufNummer() const { return m_lauf; }
    // For a recogniser that drops a half-received event at a new run: true
    // when the intake's run is not `gesehen` any more, which it then becomes.
    static bool istNeuerLauf(int& gesehen);

    // Appends a time-stamped line to FmBMA_Log.
    void SchreibeBMATrace(const QString& sTraceWert);
    // Saves FmBMA_Log into LOG as BMALog<HHmmss>.txt; false when nothing was written.
    bool SchreibeBMALog();

private:
    LineCutter m_cutter;
    int m_lauf = 0;
};

extern TFmBMALib* FmBMALib;

inline bool TFmBMALib::istNeuerLauf(int& gesehen)
{
    if (!FmBMALib || FmBMALib->laufNummer() == gesehen)
        return false;
    gesehen = FmBMALib->laufNummer();
    return true;
}
