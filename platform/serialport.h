#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>

// A serial port with the properties the program sets (port name or number,
// baud rate, parity, stop bits, data bits). Received blocks are delivered on
// the GUI thread in order, one at a time: a block that arrives while the
// receiver of the previous one still runs (a dialog, a blocking request) is
// handled after it returns, never inside it. A pty path works as a port name.
class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Applied by open(); a change takes effect at the next open().
    QString portName;   // "COM3", "ttyUSB0", "/dev/pts/5"
    int baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;

    // The system's port name for a port number: "COM<n>" on Windows; elsewhere
    // the n-th (from 1) of the available ports in natural name order, or
    // "COM<n>" when there are fewer (so that the open error names the port
    // the operator chose).
    static QString nameForNumber(int portNumber);

    // Opens the port with the properties above (an open port is reopened).
    // Throws platform::Error "Die Schnittstelle <name> kann nicht geöffnet
    // werden: <reason>" when it cannot be opened.
    void open();
    // Closes the port. Bytes already received stay queued for delivery.
    void close();
    bool isOpen() const;
    // Writes to an open port; -1 when it is closed or the write fails.
    qint64 write(const QByteArray& bytes);

    // Receives every block. An exception that leaves it ends that block's
    // handling: its message is shown in the error dialog and the next block
    // is delivered as usual.
    std::function<void(const QByteArray& block)> onReceive;

private:
    void readAvailable();
    void deliverQueued();
    void takeFromPort();

    QSerialPort* m_port = nullptr;
    QByteArray m_pending;
    bool m_delivering = false;
};
