#include "platform/serialport.h"

#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

namespace {

// "ttyS2" before "ttyS10": compares runs of digits by value.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            const QString na = a.mid(i, ie - i), nb = b.mid(j, je - j);
            const QString ta = na.size() < nb.size() ? QString(nb.size() - na.size(), u'0') + na : na;
            const QString tb = nb.size() < na.size() ? QString(na.size() - nb.size(), u'0') + nb : nb;
            if (ta != tb)
                return ta < tb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readAvailable);
}

SerialPort::~SerialPort() = default;

QString SerialPort::nameForNumber(int portNumber)
{
    const QString comName = QStringLiteral("COM%1").arg(portNumber);
#ifdef Q_OS_WIN
    return comName;
#else
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    std::sort(names.begin(), names.end(), naturalLess);
    if (portNumber >= 1 && portNumber <= names.size())
        return names.at(portNumber - 1);
    return comName;
#endif
}

void SerialPort::open()
{
    if (isOpen())
        close();
    if (portName.isEmpty())
        throw platform::Error(QStringLiteral("Die Schnittstelle kann nicht geöffnet werden: keine Schnittstelle eingestellt"));

    m_port->setPortName(portName);
    m_port->setBaudRate(baudRate);
    m_port->setParity(parity);
    m_port->setStopBits(stopBits);
    m_port->setDataBits(dataBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString reason = m_port->errorString();
        m_port->clearError();
        throw platform::Error(
            QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: %2").arg(portName, reason));
    }
}

void SerialPort::close()
{
    if (!m_port->isOpen())
        return;
    takeFromPort();
    m_port->close();
}

bool SerialPort::isOpen() const { return m_port->isOpen(); }

qint64 SerialPort::write(const QByteArray& bytes)
{
    if (!m_port->isOpen())
        return -1;
    return m_port->write(bytes);
}

void SerialPort::takeFromPort()
{
    if (m_port->isOpen() && m_port->bytesAvailable() > 0)
        m_pending += m_port->readAll();
}

void SerialPort::readAvailable()
{
    takeFromPort();
    deliverQueued();
}

// QSerialPort does not signal readyRead again while a slot of it runs, and a
// receiver may run a nested event loop: bytes that come in meanwhile are left
// in the port's buffer (or queued here) and taken by the outermost call.
void SerialPort::deliverQueued()
{
    if (m_delivering)
        return;
    m_delivering = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_delivering};

    for (;;) {
        takeFromPort();
        if (m_pending.isEmpty())
            break;
        const QByteArray block = std::exchange(m_pending, QByteArray());
        if (!onReceive)
            continue;
        try {
            onReceive(block);
        } catch (const std::exception& e) {
            platform::showMessage(platform::DialogKind::Fehler, QString::fromStdString(e.what()));
        }
    }
}
