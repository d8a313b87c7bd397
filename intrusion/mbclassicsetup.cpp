/*
 * Runs the setup dialog of an MB-Classic walk test, from the choice of port and the download of
 * the point list to the start. Port settings live in nrComSetup: they are read from the settings
 * file when the window is shown, changed by the handlers and copied by AktComPort into the shared
 * model. A download empties the model, the grid and the point tables of the other windows, then
 * fills them from one answer. The start button appears only after a download that brought points,
 * and the start copies the port settings into the model once more. FrmMB_Classic_Class must exist
 * before ConnectInit, a download or a port change.
 */
#include "intrusion/mbclassicsetup.h"

#include "cloud/tokenlib.h"
#include "firepanels/serialsetup.h"
#include "intrusion/mbclassicclass.h"
#include "intrusion/mbclassicwartung.h"
#include "intrusion/walktestparts.h"
#include "intrusion/walktestsetup.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttsend.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TFrmMB_Classic_ReadAusCloud* FrmMB_Classic_ReadAusCloud = nullptr;

namespace {

// These lengths cut only the texts of the grid's rows; a type of 25 characters shows 20 there,
// while the model and the point tables get all 25.
constexpr int kTypLaenge = 20;
constexpr int kBezeichnungLaenge = 80;

TFrmMB_Classic_Class& modell()
{
    // The assertion works in debug builds only, so the model has to be created before this window
    // uses it.
    Q_ASSERT(FrmMB_Classic_Class);
    return *FrmMB_Classic_Class;
}

}  // namespace

TFrmMB_Classic_ReadAusCloud::TFrmMB_Classic_ReadAusCloud(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("MB Classic Wartungssetup"));
    resize(900, 600);

    const walktest::Portwahl portwahl = walktest::neuePortwahl(this);
    nrDeviceBox1 = portwahl.ports;
    Konfigurieren = portwahl.konfigurieren;
    cxLabel2 = portwahl.anzeige;
    cxButton6 = new QToolButton(portwahl.box);
    cxButton6->setText(QStringLiteral("↻"));
    cxButton6->setToolTip(QStringLiteral("Schnittstellen aktualisieren"));
    portwahl.zeile->insertWidget(2, cxButton6);

    // The five columns have to keep the order in which zeigeGrid appends its items.
    m_grid = new QStandardItemModel(0, 5, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Geprüft"), QStringLiteral("Bereich"),
                                       QStringLiteral("Meldepunkt"), QStringLiteral("Typ"),
                                       QStringLiteral("Bezeichnung")});
    cxGrid1 = walktest::neueListe(this, m_grid);

    dxBarButton1 = new QPushButton(QStringLiteral("Download Meldepunkte"), this);
    cxButton2 = new QPushButton(QStringLiteral("Wartung starten"), this);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addWidget(dxBarButton1);
    knoepfe->addStretch(1);
    knoepfe->addWidget(cxButton2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(portwahl.box);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(knoepfe);

    // Qt emits activated only when the user picks an entry, so filling or selecting in code
    // neither changes nrComSetup nor writes the settings file.
    connect(nrDeviceBox1, &QComboBox::activated, this, [this] { nrDeviceBox1Change(); });
    connect(Konfigurieren, &QPushButton::clicked, this, &TFrmMB_Classic_ReadAusCloud::KonfigurierenClick);
    connect(cxButton6, &QToolButton::clicked, this, &TFrmMB_Classic_ReadAusCloud::cxButton6Click);
    connect(dxBarButton1, &QPushButton::clicked, this, &TFrmMB_Classic_ReadAusCloud::dxBarButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TFrmMB_Classic_ReadAusCloud::cxButton2Click);
    liste.logLine = walktest::jsonLog;
    fuellePorts({});
}

TFrmMB_Classic_ReadAusCloud::~TFrmMB_Classic_ReadAusCloud() { walktest::vergiss(FrmMB_Classic_ReadAusCloud, this); }

void TFrmMB_Classic_ReadAusCloud::ConnectInit()
{
    liste.ConnectInit();
    modell().ClearAllFilter();
    virtMeldepunkte.clear();
    zeigeGrid();
    // Copies nrComSetup as it stands; the settings file is not read until Zeige.
    AktComPort();
}

void TFrmMB_Classic_ReadAusCloud::Zeige()
{
    LeseComPortSetting();
    platform::execModal(*this);
}

void TFrmMB_Classic_ReadAusCloud::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each time the window is shown the start is hidden again, so an earlier list does not start a
    // test without a new download.
    cxButton2->hide();
}

// --- port ---

void TFrmMB_Classic_ReadAusCloud::fuellePorts(const QString& zusaetzlich)
{
    const QSignalBlocker block(nrDeviceBox1);
    nrDeviceBox1->clear();
    QStringList namen;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        namen << info.portName();
    // Sorted by port number, because a plain text order would put COM10 before COM2.
    std::sort(namen.begin(), namen.end(), [](const QString& a, const QString& b) {
        return SerialPort::numberForName(a) < SerialPort::numberForName(b);
    });
    // A port known by its path only (a pty) is offered while it is there.
    if (!zusaetzlich.isEmpty() && !namen.contains(zusaetzlich) && SerialPort::isPresent(zusaetzlich))
        namen << zusaetzlich;
    nrDeviceBox1->addItems(namen);
    // findText gives -1 for a port that is not in the list, which leaves the box without a
    // selection instead of showing a wrong port.
    nrDeviceBox1->setCurrentIndex(nrDeviceBox1->findText(zusaetzlich));
}

QString TFrmMB_Classic_ReadAusCloud::formatText() const
{
    // 8 data bits, no parity and one stop bit read "8, n, 1".
    return QString::number(nrComSetup.dataBits) + QStringLiteral(", ") + SerialPort::parityLetter(nrComSetup.parity)
        + QStringLiteral(", ") + SerialPort::stopBitsText(nrComSetup.stopBits);
}

QString TFrmMB_Classic_ReadAusCloud::portLabel() const { return cxLabel2->text(); }
bool TFrmMB_Classic_ReadAusCloud::portLabelOrange() const { return walktest::istOrange(cxLabel2); }

void TFrmMB_Classic_ReadAusCloud::LeseComPortSetting()
{
    TFrmSerialSetupClass& ini = *FrmSerialSetupClass;
    // The file has to be read before liesIn, and fuellePorts needs the port name that liesIn
    // brings. FrmSerialSetupClass must exist, as it is used without a check.
    ini.ReadIniDatei();
    ini.liesIn(nrComSetup);
    fuellePorts(nrComSetup.portName);
    // A configured port may be unplugged; its name stays in nrComSetup, and the label is told
    // whether the port is there.
    const bool da = !nrComSetup.portName.isEmpty() && SerialPort::isPresent(nrComSetup.portName);
    walktest::zeigePortwahl(cxLabel2, da,
                            nrComSetup.portName + QLatin1Char(',') + QString::number(nrComSetup.baudRate)
                                + QStringLiteral(", ") + formatText());
}

void TFrmMB_Classic_ReadAusCloud::AktComPort()
{
    TFrmMB_Classic_Class& m = modell();
    m.ComPortNr = nrComSetup.portNr;
    m.strComPort = nrComSetup.portName;
    m.baudrate = quint32(nrComSetup.baudRate);
    m.strPar = SerialPort::parityLetter(nrComSetup.parity);
    // The position in "noems" is the model's parity number: n 0, o 1, e 2, m 3, s 4. The order of
    // the letters must therefore match the coding in TFrmMB_Classic_Class.
    m.parity = quint8(QStringLiteral("noems").indexOf(m.strPar));
    m.strStopBit = SerialPort::stopBitsText(nrComSetup.stopBits);
    m.stopBit = quint8(nrComSetup.stopBits == QSerialPort::OneStop ? 0 : nrComSetup.stopBits == QSerialPort::OneAndHalfStop ? 1 : 2);
    m.Datenbits = quint8(nrComSetup.dataBits);
}

void TFrmMB_Classic_ReadAusCloud::nrDeviceBox1Change()
{
    const QString name = nrDeviceBox1->currentText();
    // An empty box has no current text; the settings in use then stay as they are.
    if (name.isEmpty())
        return;
    nrComSetup.portName = name;
    nrComSetup.portNr = SerialPort::numberForName(name);
    AktComPort();
    SchreibeComPortSetting();
}

// The settings in use go to the file: the panel's rate is heard again after a restart.
void TFrmMB_Classic_ReadAusCloud::SchreibeComPortSetting()
{
    walktest::schreibePortEinstellung(this, nrComSetup);
    const bool da = !nrComSetup.portName.isEmpty() && SerialPort::isPresent(nrComSetup.portName);
    walktest::zeigePortwahl(cxLabel2, da,
                            nrComSetup.portName + QStringLiteral(", ") + QString::number(nrComSetup.baudRate)
                                + QStringLiteral(", ") + formatText());
}

void TFrmMB_Classic_ReadAusCloud::KonfigurierenClick()
{
    // When konfiguriere returns false, neither the model nor the file is touched.
    if (!walktest::konfiguriere(this, nrDeviceBox1, nrComSetup))
        return;
    AktComPort();
    // Without a port name the new settings reach the model but not the file.
    if (!nrComSetup.portName.isEmpty())
        SchreibeComPortSetting();
}

void TFrmMB_Classic_ReadAusCloud::cxButton6Click()
{
    // Ports may have come or gone since the last fill; the configured one is selected again if it
    // is still there.
    fuellePorts(nrComSetup.portName);
    if (nrDeviceBox1->count() > 0 && nrDeviceBox1->currentIndex() < 0)
        nrDeviceBox1->setCurrentIndex(0);
}

// --- the point list ---

bool TFrmMB_Classic_ReadAusCloud::GetMelderListeFromCloud(const QString& anlagenNr)
{
    TFrmMB_Classic_Class& m = modell();
    // Everything is emptied before the request, so a failed download leaves no points of another
    // system behind.
    m.ClearAllFilter();
    virtMeldepunkte.clear();
    zeigeGrid();
    // The tables of an earlier list go with it, whoever asks for the new one.
    if (FrmMB_Classic_Wartung)
        FrmMB_Classic_Wartung->virtMelder.Clear();
    if (FrmMQTTSend)
        FrmMQTTSend->virtMelder.Clear();
    const CloudPunkteliste::Antwort antwort = liste.hole(anlagenNr);
    // Any other outcome ends with empty lists and false; a request that throws leaves them empty
    // as well.
    if (antwort.ausgang != CloudPunkteliste::Ausgang::Liste)
        return false;
    for (const CloudPunkt& p : antwort.punkte) {
        // The type ID stays empty for cloud points. The cloud's tested mark goes to the grid and
        // the tables only; the point's state in the model starts at -1.
        m.AddTeilnehmer(p.punkt, p.bereich, QString(), p.signal_type, p.signal_desc);
        // Called for every point; AddBereich ignores an area it already has, so three points in
        // area 2 make one entry.
        m.AddBereich(p.bereich);
        virtMeldepunkte << Meldepunkt{p.bereich, p.punkt, p.signal_type.left(kTypLaenge),
                                      p.signal_desc.left(kBezeichnungLaenge), p.geprueft()};
        VirtMelderSatz satz;
        satz.Meldepunkt = p.punkt;
        satz.Name = p.signal_desc;
        satz.Bereich = p.bereich;
        satz.MP_Cloud_Geprueft = p.geprueft();
        satz.sType = p.signal_type;
        // Either window may be absent; the list is then still read for the model and the grid.
        if (FrmMB_Classic_Wartung)
            FrmMB_Classic_Wartung->virtMelder.Append(satz);
        if (FrmMQTTSend)
            FrmMQTTSend->virtMelder.Append(satz);
    }
    zeigeGrid();
    return true;
}

void TFrmMB_Classic_ReadAusCloud::zeigeGrid()
{
    // Removing the rows keeps the column headers, which clearing the whole item model would drop.
    m_grid->removeRows(0, m_grid->rowCount());
    for (const Meldepunkt& p : virtMeldepunkte) {
        auto* geprueft = new QStandardItem;
        // The box is drawn from CheckStateRole, but the user cannot toggle it: it shows what the
        // cloud reported.
        geprueft->setCheckable(false);
        geprueft->setData(p.MP_Cloud_Geprueft == 1 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        m_grid->appendRow({geprueft, new QStandardItem(QString::number(p.Bereich)),
                           new QStandardItem(QString::number(p.Meldepunkt)), new QStandardItem(p.Typ),
                           new QStandardItem(p.Bezeichnung)});
    }
}

void TFrmMB_Classic_ReadAusCloud::dxBarButton1Click()
{
    bool gelesen = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        gelesen = GetMelderListeFromCloud(strMobilAnlageNr);
    } catch (const platform::Error& e) {
        // Override cursors stack, so each path out takes its own back, here before the message
        // opens so that it does not show the wait cursor.
        QApplication::restoreOverrideCursor();
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        return;
    }
    QApplication::restoreOverrideCursor();
    // Only a list that was read and verified starts a walk test.
    cxButton2->setVisible(gelesen && !virtMeldepunkte.isEmpty());
}

void TFrmMB_Classic_ReadAusCloud::cxButton2Click()
{
    // Zeige reads the file into nrComSetup only; this copy brings those settings into the model
    // even if the user changed nothing, and the check below relies on it.
    AktComPort();
    if (modell().strComPort.isEmpty()) {
        walktest::bittePortWaehlen(this);
        return;
    }
    // The model must hold the port settings by now. FrmMB_Classic_Wartung is used without a check
    // here, unlike in the download, so it must exist.
    FrmMB_Classic_Wartung->SetzeComPara();
    FrmMB_Classic_Wartung->StartDerWartung();
    accept();
}

void TFrmMB_Classic_ReadAusCloud::keyPressEvent(QKeyEvent* event)
{
    // F3 counts only without modifiers and goes no further, even when there is no log window.
    // Other keys go to QDialog, which keeps Escape closing the window.
    if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::NoModifier) {
        if (FmJson_Log)
            platform::execModal(*FmJson_Log);
        return;
    }
    QDialog::keyPressEvent(event);
}
