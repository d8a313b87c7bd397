#pragma once

#include "telenot/auswertung.h"
#include "telenot/ft12.h"

#include <QObject>
#include <QString>

#include <functional>

class SerialPort;

// The program's end of the panel's FT1.2 line: secondary station 02 on its
// own serial port. Every checked frame is evaluated (state telegrams, block
// type 24) and then acknowledged with 68 02 02 68 00 02 02 16; a damaged frame
// is neither, so the panel repeats it. Received blocks arrive in order from
// SerialPort, never inside an evaluation; bytes handed in during one are
// taken after it. A lost port is logged and reopened by SerialPort.
class TelenotLink : public QObject {
    Q_OBJECT
public:
    explicit TelenotLink(QObject* parent = nullptr);
    ~TelenotLink() override;

    // Applies the settings of "comport.ini" (FrmSerialSetupClass) to the
    // closed port and describes them in stComSetting.
    void SetzeComPara();
    // Opens the port with the applied settings; false (and a log line) when it cannot be opened.
    bool OeffnePort();
    void SchliessePort();

    // The receive event: collects frames, evaluates and acknowledges them.
    void nrComComplexAfterReceive(const QByteArray& buffer);
    // A checked frame: state telegrams go to the evaluation.
    void WerteDatenSatzAus(const QByteArray& frame);
    void SendePollen();
    // Hexadecimal digit pairs (blanks ignored, at most 255 bytes) as bytes to the port.
    void PrepairDataToSend(const QString& text);

    // The bytes of a frame begun, as upper-case hex pairs.
    QString DataPacket() const;

    SerialPort* nrComComplex = nullptr;
    TelenotAuswertung auswertung;
    QString stComSetting;
    bool bAktionInArbeit = false;

    // Where the acknowledgement goes instead of the port (tests, benchmarks).
    std::function<void(const QByteArray& bytes)> senden;
    // The link's own log lines (skipped bytes, lost port); FrmEMA_Log when not set.
    std::function<void(const QString& line)> logLine;
    // The port was lost (false) or is back (true), after the log line.
    std::function<void(bool verbunden)> onVerbindung;
    // Every checked frame (idle or state), before it is evaluated.
    std::function<void()> onRahmen;

private:
    void log(const QString& line) const;

    telenot::Ft12Framer m_framer;
};
