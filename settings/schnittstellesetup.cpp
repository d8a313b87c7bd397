/*
 * Lets the user choose a serial port and its line settings and hands them to FmSchnittstellenLib
 * for storing. The working copy is m_komponente: showEvent resets it and SetzeComPort fills it
 * from the stored values, then the chooser, the refresh button and the nested PortSettingsDialog
 * change it, and SchreibeComport passes it on. The status label shows the settings in green, or
 * orange text when no port is chosen. The chooser reports only the user's own picks, so code that
 * changes the selection also calls portGewaehlt or sets the status itself.
 */
#include "settings/schnittstellesetup.h"

#include "app/mainwindow.h"
#include "app/schnittstellenlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TFmSchnittstelleSetup* FmSchnittstelleSetup = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcSchnittstelle, "brelinka.settings.port")

const QString kNichtGewaehlt = QStringLiteral("nicht gewählt");
const QString kKeinPort = QStringLiteral("Wählen Sie bitte eine COM Port aus.");

// QColor::name gives #rrggbb, so orange() turns into "color: #ff8000;".
QString farbStil(const QColor& farbe) { return QStringLiteral("color: %1;").arg(farbe.name()); }

}  // namespace

// ---- port settings ----------------------------------------------------------

PortSettingsDialog::PortSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Schnittstelle konfigurieren"));
    cbBaudrate = new QComboBox(this);
    cbBaudrate->setEditable(true);
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 128000, 256000})
        cbBaudrate->addItem(QString::number(rate));
    // The validator limits typing only; an emptied field is still possible, which is why
    // baudrate() checks the text again.
    cbBaudrate->setValidator(new QIntValidator(1, 4000000, cbBaudrate));

    cbDatenBits = new QComboBox(this);
    // Each entry carries its enum value as item data, since position and value differ: 5 data bits
    // sit at index 0 with value 5, and "1,5" stop bits at index 1 with value 3. The getters cast
    // this data back, so a new entry needs the matching enum value and not just a text.
    for (int bits = 5; bits <= 8; ++bits)
        cbDatenBits->addItem(QString::number(bits), bits);

    cbParity = new QComboBox(this);
    cbParity->addItem(QStringLiteral("Keine"), int(QSerialPort::NoParity));
    cbParity->addItem(QStringLiteral("Ungerade"), int(QSerialPort::OddParity));
    cbParity->addItem(QStringLiteral("Gerade"), int(QSerialPort::EvenParity));
    cbParity->addItem(QStringLiteral("Markierung"), int(QSerialPort::MarkParity));
    cbParity->addItem(QStringLiteral("Leerzeichen"), int(QSerialPort::SpaceParity));

    cbStopBits = new QComboBox(this);
    cbStopBits->addItem(QStringLiteral("1"), int(QSerialPort::OneStop));
    cbStopBits->addItem(QStringLiteral("1,5"), int(QSerialPort::OneAndHalfStop));
    cbStopBits->addItem(QStringLiteral("2"), int(QSerialPort::TwoStop));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Baudrate"), cbBaudrate);
    form->addRow(QStringLiteral("Datenbits"), cbDatenBits);
    form->addRow(QStringLiteral("Parität"), cbParity);
    form->addRow(QStringLiteral("Stoppbits"), cbStopBits);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void PortSettingsDialog::setWerte(int baudrate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                                  QSerialPort::StopBits stopBits)
{
    cbBaudrate->setCurrentText(QString::number(baudrate));
    // findData gives -1 for a value that has no entry; qMax turns that into index 0, so the box
    // keeps a selection and the getters have data to cast.
    cbDatenBits->setCurrentIndex(qMax(0, cbDatenBits->findData(int(dataBits))));
    cbParity->setCurrentIndex(qMax(0, cbParity->findData(int(parity))));
    cbStopBits->setCurrentIndex(qMax(0, cbStopBits->findData(int(stopBits))));
}

int PortSettingsDialog::baudrate(int sonst) const
{
    bool ok = false;
    // Text that is no number, or a number below 1, gives the caller's fallback: with sonst = 9600
    // an empty field yields 9600, while "19200 " yields 19200 because blanks are trimmed.
    const int rate = cbBaudrate->currentText().trimmed().toInt(&ok);
    return ok && rate > 0 ? rate : sonst;
}

QSerialPort::DataBits PortSettingsDialog::dataBits() const
{
    return QSerialPort::DataBits(cbDatenBits->currentData().toInt());
}

QSerialPort::Parity PortSettingsDialog::parity() const { return QSerialPort::Parity(cbParity->currentData().toInt()); }

QSerialPort::StopBits PortSettingsDialog::stopBits() const
{
    return QSerialPort::StopBits(cbStopBits->currentData().toInt());
}

// ---- serial-port dialog -----------------------------------------------------

TFmSchnittstelleSetup::TFmSchnittstelleSetup(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("FmSchnittstelleSetup"));
    // CustomizeWindowHint drops the default title-bar buttons, so just the title and the close
    // button named here are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    cbPort = new QComboBox(this);
    cbPort->setEditable(true);
    cbPort->setMinimumWidth(200);
    // textActivated comes from a user's choice and not from setCurrentIndex in code. A name typed
    // without being confirmed does not arrive here either; pruefePortGewaehlt picks it up from the
    // edit later.
    connect(cbPort, &QComboBox::textActivated, this, qOverload<const QString&>(&TFmSchnittstelleSetup::portGewaehlt));
    btnAktualisieren = new QToolButton(this);
    btnAktualisieren->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnAktualisieren->setToolTip(QStringLiteral("Schnittstellen aktualisieren"));
    connect(btnAktualisieren, &QToolButton::clicked, this, &TFmSchnittstelleSetup::AktualisierenClick);
    btnKonfigurieren = new QPushButton(QStringLiteral("Konfigurieren"), this);
    btnSpeichern = new QPushButton(QStringLiteral("Speichern"), this);
    // Dialog buttons are auto-default otherwise, and Enter in the port field could press one of
    // them.
    for (QPushButton* button : {btnKonfigurieren, btnSpeichern})
        button->setAutoDefault(false);
    connect(btnKonfigurieren, &QPushButton::clicked, this, &TFmSchnittstelleSetup::KonfigurierenClick);
    connect(btnSpeichern, &QPushButton::clicked, this, &TFmSchnittstelleSetup::SpeichernClick);
    lbStatus = new QLabel(this);
    lbStatus->setTextFormat(Qt::PlainText);

    auto* portZeile = new QHBoxLayout;
    portZeile->addWidget(cbPort, 1);
    portZeile->addWidget(btnAktualisieren);
    portZeile->addWidget(btnKonfigurieren);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSpeichern);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(portZeile);
    layout->addWidget(lbStatus);
    layout->addLayout(buttons);
}

void TFmSchnittstelleSetup::Zeige() { platform::execModal(*this); }

void TFmSchnittstelleSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain && FmMain->isVisible())
        move(FmMain->frameGeometry().center() - rect().center());
    // Starts from the defaults on each showing, so changes that were not stored last time are
    // gone. SetzeComPort builds on this: a stored value it cannot interpret leaves the default in
    // place.
    m_komponente = SchnittstellenKomponente{};
    if (FmSchnittstellenLib && FmSchnittstellenLib->intCom_PortNr != -1) {
        SetzeComPort();
        return;
    }
    fuellePortListe();
    // Filling an empty combo box selects its first entry by itself; index and edit text are both
    // cleared so that no port looks chosen.
    cbPort->setCurrentIndex(-1);
    cbPort->setEditText(QString());
    zeigeStatus(kNichtGewaehlt, orange());
}

QString TFmSchnittstelleSetup::statusText() const { return lbStatus->text(); }

void TFmSchnittstelleSetup::zeigeStatus(const QString& text, const QColor& farbe)
{
    m_statusFarbe = farbe;
    lbStatus->setText(text);
    lbStatus->setStyleSheet(farbStil(farbe));
}

void TFmSchnittstelleSetup::fuellePortListe(const QString& zusaetzlich)
{
    // Clearing and refilling moves the current index, and that must not be reported as a change of
    // port.
    const QSignalBlocker blocker(cbPort);
    cbPort->clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        cbPort->addItem(info.portName());
    // The stored port stays selectable even when its device is not plugged in; findText keeps it
    // from appearing twice.
    if (!zusaetzlich.isEmpty() && cbPort->findText(zusaetzlich) < 0)
        cbPort->addItem(zusaetzlich);
}

void TFmSchnittstelleSetup::SetzeComPort()
{
    const TFmSchnittstellenLib* werte = FmSchnittstellenLib;
    if (!werte)
        return;
    m_komponente.portNr = werte->intCom_PortNr;
    m_komponente.portName = werte->strCom_ComName.isEmpty() ? SerialPort::nameForNumber(werte->intCom_PortNr)
                                                            : werte->strCom_ComName;
    m_komponente.baudRate = werte->intCom_Baudrate;
    if (const auto bits = SerialPort::dataBitsFor(werte->intCom_DatenBits))
        m_komponente.dataBits = *bits;

    if (const auto parity = SerialPort::parityForLetter(werte->strCom_Parity))
        m_komponente.parity = *parity;

    // Other texts, such as "1,5", leave the present value, which is one stop bit after the reset
    // in showEvent.
    if (werte->strCom_StopBit == u"1")
        m_komponente.stopBits = QSerialPort::OneStop;
    else if (werte->strCom_StopBit == u"2")
        m_komponente.stopBits = QSerialPort::TwoStop;

    fuellePortListe(m_komponente.portName);
    {
        const QSignalBlocker blocker(cbPort);
        cbPort->setCurrentIndex(cbPort->findText(m_komponente.portName));
    }
    // A port that is not present gives the orange status, but its name and settings stay in
    // m_komponente and in the chooser, so Speichern can still store it.
    if (!SerialPort::isPresent(m_komponente.portName)) {
        zeigeStatus(kNichtGewaehlt, orange());
        return;
    }
    zeigeStatus(werte->strCom_ComName + QStringLiteral(",") + QString::number(m_komponente.baudRate)
                    + QStringLiteral(", ") + QString::number(int(m_komponente.dataBits)) + QStringLiteral(", ")
                    + SerialPort::parityLetter(m_komponente.parity) + QStringLiteral(", ")
                    + SerialPort::stopBitsText(m_komponente.stopBits),
                gruen());
}

void TFmSchnittstelleSetup::AktComPort()
{
    zeigeStatus(m_komponente.portName + QStringLiteral(", ") + QString::number(m_komponente.baudRate)
                    + QStringLiteral(", ") + QString::number(int(m_komponente.dataBits)) + QStringLiteral(",")
                    + SerialPort::parityLetter(m_komponente.parity) + QStringLiteral(", ")
                    + SerialPort::stopBitsText(m_komponente.stopBits),
                gruen());
}

void TFmSchnittstelleSetup::portGewaehlt(const QString& portName)
{
    const QString name = portName.trimmed();
    m_komponente.portName = name;
    m_komponente.portNr = SerialPort::numberForName(name);
    if (name.isEmpty()) {
        zeigeStatus(kNichtGewaehlt, orange());
        return;
    }
    AktComPort();
}

bool TFmSchnittstelleSetup::pruefePortGewaehlt()
{
    // Reads the edit instead of m_komponente because a typed name may not have been confirmed:
    // after "COM7" is typed over "COM3" and Speichern pressed, name and number are brought up to
    // date here. An unchanged name keeps the number it already has.
    const QString name = cbPort->currentText().trimmed();
    if (name.isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen, kKeinPort, this);
        return false;
    }
    if (name != m_komponente.portName) {
        m_komponente.portName = name;
        m_komponente.portNr = SerialPort::numberForName(name);
    }
    return true;
}

void TFmSchnittstelleSetup::KonfigurierenClick()
{
    // Without a port the line settings can still be chosen.
    pruefePortGewaehlt();
    PortSettingsDialog dialog(this);
    dialog.setWerte(m_komponente.baudRate, m_komponente.dataBits, m_komponente.parity, m_komponente.stopBits);
    if (platform::execModal(dialog) == QDialog::Accepted) {
        // An unusable rate in the dialog keeps the current one. Cancelling skips the block and
        // leaves all four values.
        m_komponente.baudRate = dialog.baudrate(m_komponente.baudRate);
        m_komponente.dataBits = dialog.dataBits();
        m_komponente.parity = dialog.parity();
        m_komponente.stopBits = dialog.stopBits();
    }
    AktComPort();
}

void TFmSchnittstelleSetup::SpeichernClick()
{
    if (!pruefePortGewaehlt())
        return;
    SchreibeComport();
}

void TFmSchnittstelleSetup::SchreibeComport()
{
    if (!FmSchnittstellenLib) {
        qCWarning(lcSchnittstelle) << "no serial-port settings module: nothing stored";
        return;
    }
    // Tested before the call, so nothing is passed on, and m_komponente keeps the 1.5 until the
    // user changes it.
    if (m_komponente.stopBits == QSerialPort::OneAndHalfStop) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("1,5 Stoppbits können nicht gespeichert werden. Wählen Sie bitte 1 "
                                             "oder 2 Stoppbits."),
                              this);
        return;
    }
    // A platform::Error from the store is shown to the user, and the return in the handler keeps
    // the confirmation below from appearing after it.
    try {
        FmSchnittstellenLib->SchreibeEinstellungen(m_komponente.portName, SerialPort::parityLetter(m_komponente.parity),
                                                   SerialPort::stopBitsText(m_komponente.stopBits), m_komponente.portNr,
                                                   m_komponente.baudRate, int(m_komponente.dataBits));
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        return;
    }
    platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Die Einstellungen wurden gespeichert."),
                          this);
}

void TFmSchnittstelleSetup::AktualisierenClick()
{
    // Refilling drops the previous choice: the first port found becomes the chosen one. With no
    // port found, the empty name goes through portGewaehlt, which turns the status orange. The
    // line settings are kept either way.
    fuellePortListe();
    if (cbPort->count() == 0) {
        cbPort->setCurrentIndex(-1);
        cbPort->setEditText(QString());
        portGewaehlt(QString());
        return;
    }
    {
        const QSignalBlocker blocker(cbPort);
        cbPort->setCurrentIndex(0);
    }
    // Called by hand, because selecting in code sends no textActivated.
    portGewaehlt(cbPort->itemText(0));
}
