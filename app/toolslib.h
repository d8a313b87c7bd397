#pragma once

#include "platform/serialport.h"

#include <QObject>
#include <QString>

// Folder paths beside the program, record keys and a message-processing wait.
class TFmToolsLib : public QObject {
    Q_OBJECT
public:
    explicit TFmToolsLib(QObject* parent = nullptr);

    // Folder of the program (the base folder) with a trailing separator, and
    // the five working folders below it, without one.
    QString strAppPfad;
    QString strSQLPfad;
    QString strDatenPfad;
    QString strLogPfad;
    QString strReportPfad;
    QString strExPortPfad;

    void Init();
    // Sets the paths and creates DB, Daten, LOG, Export and Report when missing.
    // Throws platform::Error naming the folder that cannot be created.
    void SetzePfade();

    static QString HoleGuid();  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    static QString HoleKey();
    static void Delay(int milliseconds);

    static int HexToInt(const QString& text);
    static QString StringToHex(const QString& text);
    static bool CheckIP(const QString& text);
    static bool PingAufDevice(const QString& address);

    // A second copy of the ComSetting row, applied to this module's own port.
    void LadeComSetting();
    void PruefeComSetting();
    bool CheckComport();

    QString strComName;
    int intComPortNr = -1;
    int intComBaudrate = 9600;
    int intComDatenBits = 8;
    QString strComParity = QStringLiteral("n");
    QString strComStopBit = QStringLiteral("1");
    SerialPort comPort;
};

extern TFmToolsLib* FmToolsLib;
