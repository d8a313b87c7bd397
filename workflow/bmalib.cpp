#include "workflow/bmalib.h"

#include "workflow/bmalog.h"
#include "workflow/rohdaten.h"

#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "platform/codepage.h"
#include "platform/serialport.h"

TFmBMALib* FmBMALib = nullptr;

TFmBMALib::TFmBMALib(QObject* parent) : QObject(parent), nrComm1(new SerialPort(this))
{
    nrComm1->portName = QStringLiteral("COM1");  // until SetzeComPort
    nrComm1->onReceive = [this](const QByteArray& block) { nrComm1AfterReceive(block); };
}

TFmBMALib::~TFmBMALib() = default;

void TFmBMALib::SetzeComPort() { SetzeComPort(*nrComm1); }

void TFmBMALib::SetzeComPort(SerialPort& port)
{
    const TFmSchnittstellenLib* settings = FmSchnittstellenLib;
    if (!settings)
        return;

#ifdef Q_OS_WIN
    port.portName = SerialPort::nameForNumber(settings->intCom_PortNr);
#else
    port.portName = settings->strCom_ComName.isEmpty() ? SerialPort::nameForNumber(settings->intCom_PortNr)
                                                       : settings->strCom_ComName;
#endif
    port.baudRate = settings->intCom_Baudrate;

    if (const auto parity = SerialPort::parityForLetter(settings->strCom_Parity))
        port.parity = *parity;
    if (const auto stopBits = SerialPort::stopBitsForText(settings->strCom_StopBit))
        port.stopBits = *stopBits;
    if (const auto dataBits = SerialPort::dataBitsFor(settings->intCom_DatenBits & 0xFF))
        port.dataBits = *dataBits;
}

void TFmBMALib::nrComm1AfterReceive(const QByteArray& block) { verarbeite(m_cutter, block); }

void TFmBMALib::SchliessePort()
{
    // What the system has received is delivered to the ending walk test.
    nrComm1->deliverPending();
    nrComm1->close();  // also ends the reopen attempts after a lost link
    nrComm1->deliverPending();
}

void TFmBMALib::NeuerLauf()
{
    nrComm1->discardPending();
    m_cutter.clear();
    ++m_lauf;
}

void TFmBMALib::verarbeite(LineCutter& cutter, const QByteArray& block)
{
    // Every line is out of the buffer before a recogniser runs, so a block
    // framed meanwhile (another port, a nested delivery) starts a line of its own.
    const QList<LineCutter::Line> lines = cutter.feed(block);
    for (const LineCutter::Line& line : lines) {
        if (line.overlong) {
            SchreibeBMATrace(
                QStringLiteral("Zeile ohne Zeilenende nach %1 Zeichen abgeschnitten").arg(cutter.maxLength()));
            continue;
        }
        if (!line.bytes.isEmpty() && FmRohdaten) {
            try {
                FmRohdaten->SchreibeRohdatenTrace(platform::fromAnsi(line.bytes));
            } catch (const std::exception&) {
                // The line is dispatched all the same.
            }
        }
        WerteDatenSatzAus(line.bytes);
    }
}

void TFmBMALib::WerteDatenSatzAus(const QByteArray& strAusSatz)
{
    if (!FmSystemLib)
        return;
    const auto found = recognisers.constFind(FmSystemLib->intGewBMZIndex);
    if (found == recognisers.cend() || !found.value())
        return;
    const Recogniser recogniser = found.value();  // the map may change while it runs
    recogniser(strAusSatz);
}

void TFmBMALib::SchreibeBMATrace(const QString& sTraceWert)
{
    if (FmBMA_Log)
        FmBMA_Log->appendStamped(sTraceWert);
}

bool TFmBMALib::SchreibeBMALog() { return FmBMA_Log && FmBMA_Log->WriteLog(); }
