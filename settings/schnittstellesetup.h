#pragma once

#include <QColor>
#include <QDialog>
#include <QSerialPort>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

// The settings of the serial-port dialog's own port: the port it names and
// the line settings. The dialog never opens it.
struct SchnittstellenKomponente {
    QString portName;  // "COM3", "ttyUSB0", "/dev/pts/4"; empty: none chosen
    int portNr = 1;
    int baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Baud rate, data bits, parity and stop bits of a port: the small dialog of
// the serial-port settings and of the start wizard.
class PortSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit PortSettingsDialog(QWidget* parent = nullptr);

    void setWerte(int baudrate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                  QSerialPort::StopBits stopBits);
    // The rate entered; `sonst` when it is no positive number.
    int baudrate(int sonst = 9600) const;
    QSerialPort::DataBits dataBits() const;
    QSerialPort::Parity parity() const;
    QSerialPort::StopBits stopBits() const;

    QComboBox* cbBaudrate = nullptr;  // editable: any positive rate
    QComboBox* cbDatenBits = nullptr;
    QComboBox* cbParity = nullptr;
    QComboBox* cbStopBits = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnAbbrechen = nullptr;
};

// The serial-port dialog: the port of the fire-panel and nurse-call
// intake, stored through FmSchnittstellenLib->SchreibeEinstellungen.
class TFmSchnittstelleSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFmSchnittstelleSetup(QWidget* parent = nullptr);

    // Shows the dialog modally.
    void Zeige();

    // Presets the port from FmSchnittstellenLib and shows it in the status label.
    void SetzeComPort();
    // Shows the port's current settings in the status label.
    void AktComPort();
    // Stores the port's settings and confirms. 1.5 stop bits cannot be
    // stored (the column holds a whole number): they are refused with a
    // message and nothing is written.
    void SchreibeComport();

    // The buttons and the chooser.
    void KonfigurierenClick();
    void SpeichernClick();
    void AktualisierenClick();
    void portGewaehlt(const QString& portName);

    const SchnittstellenKomponente& komponente() const { return m_komponente; }
    QString statusText() const;
    QColor statusFarbe() const { return m_statusFarbe; }

    // Letters and texts of the stored form.
    // The port number of a port name: n for "COMn", else its place (from 1)
    // among the present ports, else 0 (a port known by its name only).

    static QColor orange() { return QColor(0xFF, 0x80, 0x00); }
    static QColor gruen() { return QColor(0x00, 0x80, 0x00); }

    QComboBox* cbPort = nullptr;  // editable: a port may be typed by name
    QToolButton* btnAktualisieren = nullptr;  // "Schnittstellen aktualisieren"
    QPushButton* btnKonfigurieren = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QLabel* lbStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fuellePortListe(const QString& zusaetzlich = {});
    // The chooser's text as the component's port; false (after the
    // information dialog) when none is chosen.
    bool pruefePortGewaehlt();
    void zeigeStatus(const QString& text, const QColor& farbe);

    SchnittstellenKomponente m_komponente;
    QColor m_statusFarbe;
};

extern TFmSchnittstelleSetup* FmSchnittstelleSetup;
