/*
 * Moves one set of serial-port settings between three places: the ini file, the text and number
 * fields of the object, and the settings structure of a port chooser. ReadIniDatei and
 * WriteIniDatei serve the file side, liesIn and setzeAus the chooser side, and the fields between
 * them are the shared state. Values are not range-checked on reading; liesIn sorts out the
 * unusable ones when it hands them on.
 */
#include "firepanels/serialsetup.h"

#include "platform/basefolder.h"
#include "platform/inifile.h"
#include "platform/serialport.h"
#include "settings/schnittstellesetup.h"

#include <QDir>
#include <QLoggingCategory>

TFrmSerialSetupClass* FrmSerialSetupClass = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcSerialSetup, "brelinka.serialsetup")

const QString kSection = QStringLiteral("Serial");
const QString kName = QStringLiteral("Name");
const QString kPortNr = QStringLiteral("PortNr");
const QString kBaudrate = QStringLiteral("Baudrate");
const QString kDatenbits = QStringLiteral("Datenbits");
const QString kParity = QStringLiteral("Parity");
const QString kStopbit = QStringLiteral("Stopbit");

}  // namespace

TFrmSerialSetupClass::TFrmSerialSetupClass(QObject* parent) : QObject(parent) { }

QString TFrmSerialSetupClass::iniPath() { return QDir(platform::baseFolder()).filePath(QStringLiteral("comport.ini")); }

void TFrmSerialSetupClass::ReadIniDatei()
{
    platform::IniFile ini;
    const QString path = iniPath();
    ini.load(path);  // a missing file reads as all defaults
    for (const QString& problem : ini.problems())
        qCWarning(lcSerialSetup).noquote() << path + QStringLiteral(": ") + problem + QStringLiteral(" (übersprungen)");

    strCom_ComName = ini.value(kSection, kName, QString());
    // The default -1 stands for "no number": liesIn builds a port name only from numbers above 0.
    intCom_PortNr = ini.intValue(kSection, kPortNr, -1);
    intCom_Baudrate = ini.intValue(kSection, kBaudrate, 9600);
    intCom_DatenBits = ini.intValue(kSection, kDatenbits, 8);
    strCom_Parity = ini.value(kSection, kParity, QStringLiteral("n"));
    strCom_StopBit = ini.value(kSection, kStopbit, QStringLiteral("1"));
}

bool TFrmSerialSetupClass::WriteIniDatei()
{
    platform::IniFile ini;
    const QString path = iniPath();
    // Loading first carries the file's other lines into the save, since setValue and setIntValue
    // touch just the six keys.
    ini.load(path);  // created on the first write
    ini.setValue(kSection, kName, strCom_ComName);
    ini.setIntValue(kSection, kPortNr, intCom_PortNr);
    ini.setIntValue(kSection, kBaudrate, intCom_Baudrate);
    ini.setIntValue(kSection, kDatenbits, intCom_DatenBits);
    ini.setValue(kSection, kParity, strCom_Parity);
    ini.setValue(kSection, kStopbit, strCom_StopBit);
    if (ini.save(path))
        return true;
    qCWarning(lcSerialSetup).noquote() << path << "kann nicht geschrieben werden";
    return false;
}

void TFrmSerialSetupClass::liesIn(SchnittstellenKomponente& k, bool anderthalbStopbits) const
{
    k.portNr = intCom_PortNr;
    // A stored name wins over the number: "COM3" with number 5 gives COM3, an empty name with 5
    // gives the name for port 5, and an empty name with -1 gives an empty port name.
    k.portName = !strCom_ComName.isEmpty() ? strCom_ComName
        : intCom_PortNr > 0                ? SerialPort::nameForNumber(intCom_PortNr)
                                           : QString();
    if (intCom_Baudrate > 0)
        k.baudRate = intCom_Baudrate;
    // The lookups for data bits, parity and stop bits may yield nothing; the chooser then keeps
    // the value it came with.
    if (const auto bits = SerialPort::dataBitsFor(intCom_DatenBits))
        k.dataBits = *bits;
    if (const auto parity = SerialPort::parityForLetter(strCom_Parity))
        k.parity = *parity;
    // "1,5" is recognised here but taken over only if the caller allows it; otherwise the
    // chooser's stop bits stay.
    if (const auto stop = SerialPort::stopBitsForText(strCom_StopBit);
        stop && (anderthalbStopbits || *stop != QSerialPort::OneAndHalfStop))
        k.stopBits = *stop;
}

void TFrmSerialSetupClass::setzeAus(const SchnittstellenKomponente& k)
{
    strCom_ComName = k.portName;
    intCom_PortNr = k.portNr;
    intCom_Baudrate = k.baudRate;
    intCom_DatenBits = int(k.dataBits);
    // Parity and stop bits are kept as text, in the form the lookups in liesIn turn back into port
    // settings.
    strCom_Parity = SerialPort::parityLetter(k.parity);
    strCom_StopBit = SerialPort::stopBitsText(k.stopBits);
}
