#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A serial fire panel on a pty pair: the program opens slavePath() (or the
// stable linkPath()) as its port; the simulator writes the panel's bytes into
// the master end and reads what the program sends. Runs on the caller's
// thread: every wait turns the event loop so that the program keeps receiving.
class PanelSimulator {
public:
    PanelSimulator();  // throws std::runtime_error when no pty can be had
    ~PanelSimulator();
    PanelSimulator(const PanelSimulator&) = delete;
    PanelSimulator& operator=(const PanelSimulator&) = delete;

    QString slavePath() const { return m_slavePath; }  // empty while unplugged
    QString linkPath()
        const;  // a stable path (a symlink in a temp folder) that points at the current slave; use it as the port name

    // The device vanishes: the master end closes and linkPath() disappears.
    // The program first gets the chance to read what was sent (a pty drops
    // unread input when its master closes); what it wrote stays in received().
    void unplug();
    // A new pty pair; linkPath() points at its slave again (unplugs first when
    // still plugged in).
    void replug();

    // Writes the bytes; with a pause, line by line like a panel printer (each
    // piece ends after a CR and the LF that follows it) with the pause
    // between the pieces. Throws std::runtime_error while unplugged.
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
    void openPair();
    void writeAll(const QByteArray& bytes);
    void letTheProgramRead();

    int m_master = -1;
    int m_slave = -1;  // held open so that the pty lives while the program closes and reopens it
    QString m_slavePath;
    QByteArray m_received;
    QTemporaryDir m_linkFolder;
};
