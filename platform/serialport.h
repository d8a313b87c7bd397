#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

// A serial port with the properties the program sets (port name or number,
// baud rate, parity, stop bits, data bits). Received blocks are delivered on
// the GUI thread in order, one at a time: a block that arrives while the
// receiver of the previous one still runs (a dialog, a blocking request) is
// handled after it returns, never inside it. A pty path works as a port name.
//
// A port the program opened and did not close is watched: when it fails (a
// fatal QSerialPort error, or the device vanished, which on Linux shows as a
// hung-up descriptor) it is closed, onLinkLost follows the bytes received
// before, and reopen attempts with the same settings run every
// reopenIntervalMs until one succeeds (onLinkRestored) or the program calls
// close() or open(). The link events are delivered in the same queue as the
// blocks, so they never run inside a receiver either.
class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Applied by open(); a change takes effect at the next open().
    QString portName;  // "COM3", "ttyUSB0", "/dev/pts/5"
    int baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;

    // The system's port name for a port number: "COM<n>" on Windows; elsewhere
    // the n-th (from 1) of the available ports in natural name order, or
    // "COM<n>" when there are fewer (so that the open error names the port
    // the operator chose).
    static QString nameForNumber(int portNumber);
    // The reverse: the number of a "COM<n>" name or of the n-th present port;
    // 0 for a port known by its name only, -1 for no name.
    static int numberForName(const QString& portName);
    // Whether the port is present: listed by the system, or the path of a character device (a pty).
    static bool isPresent(const QString& portName);
    // The letters of the stored settings: parity "n", "o", "e", "m", "s";
    // stop bits "1", "1,5", "2".
    static QString parityLetter(QSerialPort::Parity parity);
    static QString stopBitsText(QSerialPort::StopBits stopBits);
    // The reverse, for exactly those texts; nothing for any other.
    static std::optional<QSerialPort::Parity> parityForLetter(QStringView letter);
    static std::optional<QSerialPort::StopBits> stopBitsForText(QStringView text);
    // Data bits 5 to 8; nothing for any other number.
    static std::optional<QSerialPort::DataBits> dataBitsFor(int bits);

    // Opens the port with the properties above (an open port is reopened).
    // Throws platform::Error "Die Schnittstelle <name> kann nicht geöffnet
    // werden: <reason>" when it cannot be opened. Ends a lost state either
    // way: after a failure the port is closed and no attempts run.
    void open();
    // Closes the port and stops the reopen attempts. Bytes already received
    // stay queued for delivery; a link event not yet delivered is dropped.
    void close();
    bool isOpen() const;
    // Takes what the system holds for an open port and delivers everything
    // queued now (inside a running delivery: right after the block in hand).
    void deliverPending();
    // Drops every received byte not yet delivered.
    void discardPending();
    // Writes to an open port; -1 when it is closed or the write fails.
    qint64 write(const QByteArray& bytes);

    // Receives every block. An exception that leaves it ends that block's
    // handling: its message is shown in the error dialog and the next block
    // is delivered as usual.
    std::function<void(const QByteArray& block)> onReceive;

    // The open port failed (a fatal QSerialPort error such as ResourceError, or the
    // device vanished): the port is closed, bytes already received are still
    // delivered first, and reopen attempts start. `reason` is a plain text.
    std::function<void(const QString& reason)> onLinkLost;
    // A reopen attempt succeeded; the port is open again with the same settings.
    std::function<void()> onLinkRestored;
    // Exceptions leaving these two are shown like those of onReceive.

    int reopenIntervalMs = 3000;  // between two reopen attempts
    bool isLinkLost() const;  // true from the loss until the port is open again or close() is called
    void reopenTick();  // one reopen attempt (the timer's handler; tests call it directly). Silent on failure.

private:
    struct Settings {
        QString portName;
        int baudRate = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
    };
    // Open: opened by the program. Lost: failed while open; the port is
    // closed once finishLoss() has run.
    enum class Link { Closed, Open, Lost };
    struct Delivery {
        enum class Kind { Block, LinkLost, LinkRestored };
        Kind kind;
        QByteArray block;
        QString reason;
    };

    bool openPort(const Settings& settings);
    void portError(QSerialPort::SerialPortError error);
    void checkLink();
    bool deviceGone() const;
    static QString deviceGoneText();
    void linkFailed(const QString& detail);
    void finishLoss();
    void stopWatching();

    void readAvailable();
    void deliverQueued();
    void takeFromPort();

    QSerialPort* m_port = nullptr;
    std::deque<Delivery> m_queue;
    bool m_delivering = false;

    Settings m_opened;  // what the program's last open() applied
    Link m_link = Link::Closed;
    QString m_lostReason;
    QTimer m_monitorTimer;  // while Open: catches a vanished device that the port does not report
    QTimer m_reopenTimer;  // while Lost
};
