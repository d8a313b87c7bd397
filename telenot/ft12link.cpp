/*
 * Joins the serial port, the FT1.2 framer and the evaluation of the panel's state telegrams.
 * Received blocks go into the framer, whose frame handler evaluates a frame and then acknowledges
 * it through PrepairDataToSend. SetzeComPara closes the port and stores the settings that the next
 * OeffnePort uses. Closing, reconfiguring or losing the port also empties the framer, so bytes
 * from before and after a break are not joined into one frame.
 */
#include "telenot/ft12link.h"

#include "firepanels/serialsetup.h"
#include "platform/errors.h"
#include "platform/serialport.h"
#include "telenot/telenotlib.h"
#include "workflow/emalog.h"

TelenotLink::TelenotLink(QObject* parent)
    : QObject(parent),
      nrComComplex(new SerialPort(this)),
      m_framer({.frame = [this](const QByteArray& frame) {
                    if (onRahmen)
                        onRahmen();
                    WerteDatenSatzAus(frame);
                    // Also reached for frames that WerteDatenSatzAus leaves unevaluated, so idle
                    // frames and other block types are acknowledged too.
                    SendePollen();
                },
                .log = [this](const QString& line) { log(line); }})
{
    nrComComplex->onReceive = [this](const QByteArray& block) { nrComComplexAfterReceive(block); };
    nrComComplex->onLinkLost = [this](const QString& reason) {
        m_framer.clear();  // a frame cut by the loss is never completed
        log(QStringLiteral("Verbindung zur Zentrale verloren: ") + reason);
        if (onVerbindung)
            onVerbindung(false);
    };
    nrComComplex->onLinkRestored = [this] {
        log(QStringLiteral("Verbindung zur Zentrale wieder hergestellt: ") + stComSetting);
        if (onVerbindung)
            onVerbindung(true);
    };
}

TelenotLink::~TelenotLink() = default;

// Without logLine and without the log window the line is dropped.
void TelenotLink::log(const QString& line) const
{
    if (logLine)
        logLine(line);
    else if (FrmEMA_Log)
        FrmEMA_Log->AddEntry(line);
}

void TelenotLink::SetzeComPara()
{
    nrComComplex->close();
    m_framer.clear();
    // Without the settings object the port stays closed and keeps its earlier parameters.
    if (!FrmSerialSetupClass) {
        log(QStringLiteral("Keine Schnittstelleneinstellungen: das Modul der Datei comport.ini fehlt"));
        return;
    }
    TFrmSerialSetupClass& setup = *FrmSerialSetupClass;
    setup.ReadIniDatei();
#ifdef Q_OS_WIN
    nrComComplex->portName = SerialPort::nameForNumber(setup.intCom_PortNr);
#else
    // A configured name wins here; the port number is used only when the name is empty.
    nrComComplex->portName = setup.strCom_ComName.isEmpty() ? SerialPort::nameForNumber(setup.intCom_PortNr)
                                                            : setup.strCom_ComName;
#endif
    nrComComplex->baudRate = setup.intCom_Baudrate;
    // An unknown parity letter leaves the port's present value in place; stop bits and data bits
    // below behave the same way.
    if (const auto parity = SerialPort::parityForLetter(setup.strCom_Parity))
        nrComComplex->parity = *parity;
    if (setup.strCom_StopBit == u"1")
        nrComComplex->stopBits = QSerialPort::OneStop;
    else if (setup.strCom_StopBit == u"2")
        nrComComplex->stopBits = QSerialPort::TwoStop;
    if (const auto dataBits = SerialPort::dataBitsFor(setup.intCom_DatenBits))
        nrComComplex->dataBits = *dataBits;
    // Built from the settings as read, not from the port: name COM3, 9600 baud, 8 data bits,
    // parity N and stop bit 1 give "COM3, 9600, 8, N, 1".
    stComSetting = setup.strCom_ComName + QStringLiteral(", ") + QString::number(setup.intCom_Baudrate)
        + QStringLiteral(", ") + QString::number(setup.intCom_DatenBits) + QStringLiteral(", ") + setup.strCom_Parity
        + QStringLiteral(", ") + setup.strCom_StopBit;
}

bool TelenotLink::OeffnePort()
{
    // Only platform::Error is turned into a log line and false; other exceptions reach the caller.
    try {
        nrComComplex->open();
        return true;
    } catch (const platform::Error& e) {
        log(e.message());
        return false;
    }
}

void TelenotLink::SchliessePort()
{
    nrComComplex->close();
    m_framer.clear();
}

void TelenotLink::nrComComplexAfterReceive(const QByteArray& buffer) { m_framer.feed(buffer); }

void TelenotLink::WerteDatenSatzAus(const QByteArray& frame)
{
    if (frame.isEmpty())
        return;
    const QString hex = telenot::TransferDataToHex(frame);
    if (telenot::CheckPollen(hex))
        return;
    // Two digits per byte put position 14 at byte 7, which is the fourth octet of the user data
    // after the four header bytes.
    if (hex.mid(14, 2) != u"24")
        return;
    bAktionInArbeit = true;
    // The destructor clears the flag on every way out, even when the evaluation throws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{bAktionInArbeit};
    auswertung.ErstelleZustandMatrix(hex);
}

void TelenotLink::SendePollen() { PrepairDataToSend(QString::fromLatin1(telenot::kQuittung)); }

void TelenotLink::PrepairDataToSend(const QString& text)
{
    QString digits = text;
    // Blanks go first, so that the cut at 510 digits means exactly 255 bytes.
    digits.remove(u' ');
    const QByteArray bytes = QByteArray::fromHex(digits.left(510).toLatin1());
    // When senden is set it takes the bytes and the port is not written at all.
    if (senden) {
        senden(bytes);
        return;
    }
    nrComComplex->write(bytes);  // a failure (a closed port) is swallowed; the panel repeats
}

QString TelenotLink::DataPacket() const { return telenot::TransferDataToHex(m_framer.buffer()); }
