#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One ComSetting row as stored (an empty column gives an empty text or 0).
struct ComSettingRow {
    QString name;
    int portNr = 0;
    int baudrate = 0;
    int datenBits = 0;
    QString parity;
    QString stopBit;
};

// The first ComSetting row, or nothing when the table is empty.
// Throws platform::Error when the database refuses.
std::optional<ComSettingRow> leseComSettingZeile();

// Serial-port settings of the fire-panel and nurse-call port and the single
// row of table ComSetting.
class TFmSchnittstellenLib : public QObject {
    Q_OBJECT
public:
    explicit TFmSchnittstellenLib(QObject* parent = nullptr);

    QString strCom_ComName;  // e.g. "COM3"
    int intCom_PortNr = -1;  // -1 = no port chosen
    int intCom_Baudrate = 9600;
    int intCom_DatenBits = 8;
    QString strCom_Parity = QStringLiteral("n");  // "n", "e", "o", "m"
    QString strCom_StopBit = QStringLiteral("1");  // "1" or "2"

    // Loads the first ComSetting row into the fields (an empty column gives
    // an empty text or 0), or the defaults above when there is no row.
    // Throws platform::Error when the database refuses.
    void LadeEinstellungen();

    // Stores the settings in the first ComSetting row (appended when there is
    // none) under a new DSN and then copies them into the fields. The stop bits
    // must be a whole number: any other text (such as "1,5") throws
    // platform::Error before the row is written and leaves the fields as they were.
    void SchreibeEinstellungen(const QString& portName, const QString& parity, const QString& stopBits, int portNr,
                               int baudrate, int datenBits);
};

extern TFmSchnittstellenLib* FmSchnittstellenLib;
