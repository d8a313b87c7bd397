/*
 * Sets up the program's working folders and offers stateless helpers for keys, hex text, IPv4
 * checks and ping, together with the settings of a serial port. Init has to run before the path
 * fields are used, and it takes the base folder as it is at that moment. The serial part works in
 * steps: LadeComSetting fills the plain fields, PruefeComSetting translates them into comPort, and
 * CheckComport looks for the port named there. A reload therefore reaches comPort only with the
 * next PruefeComSetting.
 */
#include "app/toolslib.h"

#include "app/dbvalues.h"
#include "app/schnittstellenlib.h"
#include "app/sqllib.h"
#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/waits.h"

#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>


TFmToolsLib* FmToolsLib = nullptr;

TFmToolsLib::TFmToolsLib(QObject* parent) : QObject(parent) { }

void TFmToolsLib::Init() { SetzePfade(); }

void TFmToolsLib::SetzePfade()
{
    const QDir base(platform::baseFolder());
    // With a base folder /opt/app this gives "/opt/app/", while the folders below come out as
    // "/opt/app/DB" and so on; code joining a file name to those must add the separator.
    strAppPfad = base.absolutePath() + QLatin1Char('/');
    strSQLPfad = base.filePath(QStringLiteral("DB"));
    strDatenPfad = base.filePath(QStringLiteral("Daten"));
    strLogPfad = base.filePath(QStringLiteral("LOG"));
    strExPortPfad = base.filePath(QStringLiteral("Export"));
    strReportPfad = base.filePath(QStringLiteral("Report"));
    // mkpath also succeeds for a folder that already exists, so the method can run again. The path
    // fields are all assigned before the first folder is tried and keep their values if one fails.
    for (const QString& folder : {strSQLPfad, strDatenPfad, strLogPfad, strExPortPfad, strReportPfad}) {
        if (!QDir().mkpath(folder))
            throw platform::Error(
                QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(folder)));
    }
}

QString TFmToolsLib::HoleGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString TFmToolsLib::HoleKey() { return HoleGuid(); }

void TFmToolsLib::Delay(int milliseconds) { platform::Delay(milliseconds); }

// Reads up to eight hex digits in either case, without a prefix. Empty, longer or invalid text
// gives 0, which a caller cannot tell from a real zero.
int TFmToolsLib::HexToInt(const QString& text)
{
    const QString hex = text.toUpper();
    if (hex.isEmpty() || hex.size() > 8)
        return 0;
    quint32 wert = 0;
    for (const QChar c : hex) {
        const char16_t z = c.unicode();
        quint32 ziffer;
        if (z >= u'0' && z <= u'9')
            ziffer = z - u'0';
        else if (z >= u'A' && z <= u'F')
            ziffer = z - u'A' + 10;
        else
            return 0;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        // Eight digits fill the 32 bits exactly, hence the length limit above.
        wert = (wert << 4) | ziffer;
    }
    // The top bit becomes the sign, so "FFFFFFFF" returns -1.
    return static_cast<qint32>(wert);
}

QString TFmToolsLib::StringToHex(const QString& text)
{
    QStringList codes;
    codes.reserve(text.size());
    // Two digits are a minimum, not a fixed width: a tab gives "09", "Az" gives "41 7A", and the
    // euro sign gives "20AC".
    for (const QChar c : text)
        codes << QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return codes.join(QLatin1Char(' '));
}

bool TFmToolsLib::CheckIP(const QString& text)
{
    if (text.isEmpty() || text.size() > 15 || text.startsWith(QLatin1Char('.')))
        return false;
    int punkte = 0;
    int ziffern = 0;  // digits of the current group
    int gruppe = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t z = text.at(i).unicode();
        if (z == u'.') {
            // Refuses a trailing dot and an empty group as in "1..2". isDigit() also accepts
            // digits of other scripts, so the code is limited to ASCII.
            if (i + 1 >= text.size() || !text.at(i + 1).isDigit() || text.at(i + 1).unicode() >= 0x80)
                return false;
            ++punkte;
            ziffern = 0;
            gruppe = 0;
        } else if (z >= u'0' && z <= u'9') {
            if (++ziffern > 3)
                return false;
            gruppe = gruppe * 10 + (z - u'0');
            // Checked after each digit: 256 grows as 2, 25, 256 and is refused at the last one.
            if (gruppe > 255)
                return false;
        } else {
            return false;
        }
    }
    return punkte >= 3;
}

bool TFmToolsLib::PingAufDevice(const QString& address)
{
    // Only digits and dots get past this check, so host names are never pinged and the address
    // cannot be taken for an option.
    if (!CheckIP(address))
        return false;
        // One echo request through the system's ping program (ICMP sockets need
        // privileges): 56 data bytes, TTL 64, 4 s to wait for the reply.
#ifdef Q_OS_WIN
    const QStringList argumente = {QStringLiteral("-n"),   QStringLiteral("1"),  QStringLiteral("-w"),
                                   QStringLiteral("4000"), QStringLiteral("-i"), QStringLiteral("64"),
                                   QStringLiteral("-l"),   QStringLiteral("56"), address};
#else
    const QStringList argumente = {QStringLiteral("-c"), QStringLiteral("1"),  QStringLiteral("-W"),
                                   QStringLiteral("4"),  QStringLiteral("-t"), QStringLiteral("64"),
                                   QStringLiteral("-s"), QStringLiteral("56"), address};
#endif
    // The calls below block the calling thread, by their limits for up to 2 s to start, 10 s to
    // finish and 1 s after a kill.
    QProcess ping;
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start(QStringLiteral("ping"), argumente, QIODevice::ReadOnly);
    if (!ping.waitForStarted(2000))
        return false;
    if (!ping.waitForFinished(10000)) {
        ping.kill();
        ping.waitForFinished(1000);
        return false;
    }
    if (ping.exitStatus() != QProcess::NormalExit || ping.exitCode() != 0)
        return false;
#ifdef Q_OS_WIN
    // Windows' ping also ends with 0 on "destination unreachable"; a reply names its TTL.
    return ping.readAll().contains("TTL=");
#else
    return true;
#endif
}

void TFmToolsLib::LadeComSetting()
{
    // Defaults come first, so a closed database or a missing row leaves 9600 baud, 8 data bits, no
    // parity and 1 stop bit, with nothing left over from an earlier load.
    strComName.clear();
    intComPortNr = -1;
    intComBaudrate = 9600;
    intComDatenBits = 8;
    strComParity = QStringLiteral("n");
    strComStopBit = QStringLiteral("1");
    if (FmSQLLib == nullptr || !FmSQLLib->isOpen())
        return;
    if (const std::optional<ComSettingRow> row = leseComSettingZeile()) {
        strComName = row->name;
        intComPortNr = row->portNr;
        intComBaudrate = row->baudrate;
        intComDatenBits = row->datenBits;
        strComParity = row->parity;
        strComStopBit = row->stopBit;
    }
}

void TFmToolsLib::PruefeComSetting()
{
    comPort.portName = strComName;
    comPort.baudRate = intComBaudrate;
    // A value the SerialPort helpers do not recognise falls back to 8 data bits, no parity or one
    // stop bit instead of failing. This only fills in the settings; the port is not opened here.
    comPort.dataBits = SerialPort::dataBitsFor(intComDatenBits).value_or(QSerialPort::Data8);
    comPort.parity = SerialPort::parityForLetter(strComParity.trimmed().toLower()).value_or(QSerialPort::NoParity);
    // "1.5" as some hand-edited rows write it.
    comPort.stopBits = SerialPort::stopBitsForText(strComStopBit.trimmed().replace(u'.', u','))
                           .value_or(QSerialPort::OneStop);
}

bool TFmToolsLib::CheckComport() { return SerialPort::isPresent(comPort.portName); }
