#pragma once

#include <QByteArray>
#include <QString>

// A serial fire panel on a pty pair: the program opens slavePath() as its
// port; the simulator writes the panel's bytes into the master end and reads
// what the program sends. Runs on the caller's thread: every wait turns the
// event loop so that the program keeps receiving.
class PanelSimulator {
public:
    PanelSimulator();  // throws std::runtime_error when no pty can be had
    ~PanelSimulator();
    PanelSimulator(const PanelSimulator&) = delete;
    PanelSimulator& operator=(const PanelSimulator&) = delete;

    QString slavePath() const { return m_slavePath; }

    // Writes the bytes; with a pause, line by line like a panel printer (each
    // piece ends after a CR and the LF that follows it) with the pause
    // between the pieces.
    void send(const QByteArray& bytes, int pauseBetweenLinesMs = 0);

    // Everything the program has written to the port so far.
    QByteArray received();

    // The line settings the program gave the port. A Linux pty keeps the
    // baud rate and the stop bits but always reports 8 data bits, no parity.
    struct LineSettings {
        int baudRate = 0;
        int dataBits = 0;
        char parity = 'N';  // N, E, O, M, S
        int stopBits = 0;
    };
    LineSettings lineSettings() const;

    // The bytes of tests/fixtures/panels/<name>; throws std::runtime_error
    // when it cannot be read.
    static QByteArray fixture(const QString& name);

private:
    void writeAll(const QByteArray& bytes);

    int m_master = -1;
    int m_slave = -1;  // held open so that the pty lives while the program closes and reopens it
    QString m_slavePath;
    QByteArray m_received;
};
