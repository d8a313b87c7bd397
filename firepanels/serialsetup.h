#pragma once

#include <QObject>
#include <QString>

struct SchnittstellenKomponente;

// One set of serial-port settings kept in "comport.ini" beside the program
// (section "Serial") for the windows that choose their own port. The fields
// keep the last values read or set for the whole program run; each operation
// opens and closes the file itself. Callers map the parity letter ("n", "o",
// "e", "m", "s") and the stop-bit text ("1", "1,5", "2") to their port.
class TFrmSerialSetupClass : public QObject {
    Q_OBJECT
public:
    explicit TFrmSerialSetupClass(QObject* parent = nullptr);

    // Reads the six keys into the fields as the Windows ini functions read
    // them: "19200 ; Zentrale" is 19200, "\"COM3\"" is COM3. A missing file or
    // key, or an integer key with no digits, gives the default. A damaged line
    // is written to the log and the other keys are read.
    void ReadIniDatei();
    // Writes the six fields into the section, keeping the file's other lines
    // and the line of every key that already reads as its field.
    // False (and a log line) when the file cannot be written.
    bool WriteIniDatei();

    // The settings file: "comport.ini" in platform::baseFolder().
    static QString iniPath();

    // The fields into a port chooser's settings: the port by name, else by a
    // number above 0; a value that names no setting leaves the chooser's, and
    // so does "1,5" unless `anderthalbStopbits`.
    void liesIn(SchnittstellenKomponente& k, bool anderthalbStopbits = true) const;
    // A chooser's settings into the fields (not yet written).
    void setzeAus(const SchnittstellenKomponente& k);

    QString strCom_ComName;
    int intCom_PortNr = -1;
    int intCom_Baudrate = 9600;
    int intCom_DatenBits = 8;
    QString strCom_Parity = QStringLiteral("n");
    QString strCom_StopBit = QStringLiteral("1");
};

extern TFrmSerialSetupClass* FrmSerialSetupClass;
