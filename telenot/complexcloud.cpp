/*
 * Loads the point list of an installation from the cloud and spreads it over the matrix, the
 * dialog's grid, the walk test and the app simulator. Zeige reads the port settings, starts the
 * download unless one was already tried, and then shows the dialog. LadeListe handles the status
 * line and the button, while GetMelderListeFromCloud fills the tables. A good list reveals the
 * button that leads on to the walk test. The port methods share nrComSetup, which has to be filled
 * before the box and the label are drawn from it.
 */
#include "telenot/complexcloud.h"

#include "firepanels/serialsetup.h"
#include "intrusion/walktestparts.h"
#include "intrusion/walktestsetup.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "telenot/complexwartung.h"
#include "telenot/matrix.h"
#include "telenot/telenotlib.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttsend.h"
#include "workflow/statuszeile.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TFrmTelenot_Complex_ReadAusCloud* FrmTelenot_Complex_ReadAusCloud = nullptr;

namespace {

// Status colour for both kinds of failure: an error thrown during the download, and a list that is
// refused or empty.
const QColor kRot(0xC0, 0x00, 0x00);

TelenotAnlagenMatrix& matrix()
{
    // The matrix must exist before ConnectInit or a download runs; Q_ASSERT checks this in debug
    // builds only.
    Q_ASSERT(FrmTelenot_Complex_Matrix);
    return *FrmTelenot_Complex_Matrix;
}

}  // namespace

TFrmTelenot_Complex_ReadAusCloud::TFrmTelenot_Complex_ReadAusCloud(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Telenot Complex Daten aus der Cloud laden"));
    resize(900, 600);

    // walktest builds the port widgets; the dialog keeps pointers to those it reads or changes
    // later.
    const walktest::Portwahl portwahl = walktest::neuePortwahl(this);
    nrDeviceBox1 = portwahl.ports;
    Konfigurieren = portwahl.konfigurieren;
    cxLabel2 = portwahl.anzeige;
    portwahl.titel->setBuddy(nrDeviceBox1);

    // The five columns must stay in the order in which zeigeGrid appends its items.
    m_grid = new QStandardItemModel(0, 5, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Geprüft"), QStringLiteral("Bereich"),
                                       QStringLiteral("Meldepunkt"), QStringLiteral("Bezeichnung"),
                                       QStringLiteral("Typ")});
    cxGrid1 = walktest::neueListe(this, m_grid);
    cxGrid1->setAccessibleName(QStringLiteral("Meldepunkte der Cloud"));

    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    RzGlyphStatus1 = new Statuszeile(status);
    RzGlyphStatus1->zeige(QStringLiteral("Daten wurden noch nicht geprüft"), Statuszeile::orange(), false);
    cxButton1 = new QPushButton(QStringLiteral("Weiter"), status);
    // Stays hidden until a list with points has been loaded, so the walk test cannot be started
    // from here without one.
    cxButton1->hide();
    auto* statusZeile = new QHBoxLayout(status);
    statusZeile->addWidget(RzGlyphStatus1, 1);
    statusZeile->addWidget(cxButton1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(portwahl.box);
    layout->addWidget(cxGrid1, 1);
    layout->addWidget(status);

    // activated is emitted for a choice by the user only. Filling the box from code therefore does
    // not write the settings back.
    connect(nrDeviceBox1, &QComboBox::activated, this, [this] { nrDeviceBox1Change(); });
    connect(Konfigurieren, &QPushButton::clicked, this, &TFrmTelenot_Complex_ReadAusCloud::KonfigurierenClick);
    connect(cxButton1, &QPushButton::clicked, this, &TFrmTelenot_Complex_ReadAusCloud::cxButton1Click);
    liste.logLine = walktest::jsonLog;
}

TFrmTelenot_Complex_ReadAusCloud::~TFrmTelenot_Complex_ReadAusCloud()
{
    walktest::vergiss(FrmTelenot_Complex_ReadAusCloud, this);
}

// Prepares for another installation: clearing bListeGeladen makes the next Zeige download again,
// and emptying the tables keeps the old points from being shown until then.
void TFrmTelenot_Complex_ReadAusCloud::ConnectInit()
{
    liste.ConnectInit();
    leereTabellen();
    bListeGeladen = false;
    cxButton1->hide();
    RzGlyphStatus1->zeige(QStringLiteral("Daten wurden noch nicht geprüft"), Statuszeile::orange(), false);
}

// What a list leaves behind: the address tables are rebuilt, the matrix, its
// areas and flags, the own grid, the walk test's table and filter and the
// app simulator's table are emptied.
void TFrmTelenot_Complex_ReadAusCloud::leereTabellen()
{
    telenot::ClearAll();
    TelenotAnlagenMatrix& m = matrix();
    m.init();
    m.RecAnlageBereiche.clear();
    m.InitRecBusTypen();
    // Has to come before zeigeGrid, which draws whatever virtMeldepunkte holds.
    virtMeldepunkte.clear();
    zeigeGrid();
    // The walk test and the app simulator are optional here, so each is emptied only if its window
    // exists.
    if (FrmTelenot_Complex_Wartung) {
        FrmTelenot_Complex_Wartung->virtMelder.Clear();
        FrmTelenot_Complex_Wartung->virtFilter.clear();
    }
    if (FrmMQTTSend)
        FrmMQTTSend->virtMelder.Clear();
}

void TFrmTelenot_Complex_ReadAusCloud::Zeige()
{
    // Read on each showing, so settings changed elsewhere and ports plugged in since are picked up
    // even when the list is kept.
    LeseComPortSetting();
    // The download runs before the dialog opens, so the dialog appears with its result, and a
    // failure message comes first.
    if (!bListeGeladen)
        FormActivate();
    platform::execModal(*this);
}

void TFrmTelenot_Complex_ReadAusCloud::FormActivate()
{
    if (bListeGeladen)
        return;
    // A platform::Error ends here as a message; the dialog can still be shown, with empty tables
    // and the failed status.
    try {
        LadeListe();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

bool TFrmTelenot_Complex_ReadAusCloud::LadeListe()
{
    // Set before the download, so a failed attempt counts too: showing the dialog again does not
    // repeat it, and ConnectInit has to clear the flag first. LadeListe itself does not test the
    // flag and loads on each direct call.
    bListeGeladen = true;
    cxButton1->hide();
    // Override cursors are stacked, so this one needs its own restore on the error path as well as
    // on the normal one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RzGlyphStatus1->zeige(QStringLiteral("Daten werden von der Cloud geladen"), Statuszeile::orange(), true);
    bool gelesen = false;
    try {
        gelesen = GetMelderListeFromCloud(strMobilAnlageNr);
    } catch (const platform::Error&) {
        QApplication::restoreOverrideCursor();
        RzGlyphStatus1->zeige(QStringLiteral("Download Fehlerhaft"), kRot, false);
        // Passed on after the cursor and the status are put right, because the text of the error
        // is shown by FormActivate.
        throw;
    }
    QApplication::restoreOverrideCursor();
    // Only a verified list with points is a download that ended well.
    const bool gut = gelesen && !virtMeldepunkte.isEmpty();
    RzGlyphStatus1->zeige(gut ? QStringLiteral("Download beendet") : QStringLiteral("Download Fehlerhaft"),
                          gut ? Statuszeile::gruen() : kRot, false);
    cxButton1->setVisible(gut);
    // Tells whether a list was read, not whether it held points: an empty list gives true while
    // the button stays hidden.
    return gelesen;
}

bool TFrmTelenot_Complex_ReadAusCloud::GetMelderListeFromCloud(const QString& anlagenNr)
{
    // Emptied before the request, so a failed download leaves no points rather than those of the
    // previous list.
    leereTabellen();
    const CloudPunkteliste::Antwort antwort = liste.hole(anlagenNr);
    // Any other outcome leaves all tables empty; the caller learns of it through false, not
    // through an error.
    if (antwort.ausgang != CloudPunkteliste::Ausgang::Liste)
        return false;
    TelenotAnlagenMatrix& m = matrix();
    for (const CloudPunkt& p : antwort.punkte) {
        const QString nummer = QString::number(p.punkt);
        const QString typ = telenot::GetClearTyp(p.signal_type);
        // Appends the point to the matrix, which works out the bus type and the hex address.
        // constLast must be read straight after it to get this point's entry, and the reference is
        // used only until the next point is appended.
        m.NeuerMeldepunktVonCloud(nummer, QString::number(p.bereich), typ, p.signal_desc);
        const TRecAnlagenMatrix& eintrag = m.RecAnlagenMatrix.constLast();
        m.SetWertInArray(eintrag.itBusTyp);
        // Only the grid's copy is shortened: a description of 95 characters shows 80 there, while
        // the walk test and the app simulator receive the full text.
        virtMeldepunkte << Meldepunkt{p.bereich, p.punkt, typ.left(20), p.signal_desc.left(80), p.geprueft()};

        // Copied only into a window that exists at this moment; one created later has to wait for
        // the next download.
        if (FrmTelenot_Complex_Wartung) {
            TelenotMelderSatz satz;
            satz.Meldepunkt = p.punkt;
            satz.Name = p.signal_desc;
            satz.Bereich = p.bereich;
            satz.MP_Cloud_Geprueft = p.geprueft();
            satz.sTyp = typ;
            satz.stBustyp = eintrag.stBusTyp;
            satz.itBustyp = eintrag.itBusTyp;
            satz.AdrInHex = eintrag.stHexAdr;
            FrmTelenot_Complex_Wartung->virtMelder.Append(satz);
        }
        if (FrmMQTTSend) {
            VirtMelderSatz app;
            app.Meldepunkt = p.punkt;
            app.Name = p.signal_desc;
            app.Bereich = p.bereich;
            app.Status = -1;
            app.MP_Cloud_Geprueft = p.geprueft();
            app.sType = typ;
            FrmMQTTSend->virtMelder.Append(app);
        }
    }
    zeigeGrid();
    return true;
}

void TFrmTelenot_Complex_ReadAusCloud::zeigeGrid()
{
    // removeRows keeps the column titles; clear() would remove them too.
    m_grid->removeRows(0, m_grid->rowCount());
    for (const Meldepunkt& p : virtMeldepunkte) {
        auto* geprueft = new QStandardItem;
        // Only the value 1 shows a tick. Setting the role does not make the item checkable, so the
        // user sees the mark but cannot change it.
        geprueft->setData(p.MP_Cloud_Geprueft == 1 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        m_grid->appendRow({geprueft, new QStandardItem(QString::number(p.Bereich)),
                           new QStandardItem(QString::number(p.Meldepunkt)), new QStandardItem(p.Bezeichnung),
                           new QStandardItem(p.Typ)});
    }
}

// --- the port ---

void TFrmTelenot_Complex_ReadAusCloud::fuellePortListe()
{
    // Clearing and filling move the current index; the box sends no signals until this method
    // ends.
    const QSignalBlocker block(nrDeviceBox1);
    nrDeviceBox1->clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        nrDeviceBox1->addItem(info.portName());
    // A port known by its path only (a pty) is offered while it is there.
    const QString gewaehlt = nrComSetup.portName;
    if (!gewaehlt.isEmpty() && nrDeviceBox1->findText(gewaehlt) < 0 && SerialPort::isPresent(gewaehlt))
        nrDeviceBox1->addItem(gewaehlt);
    // findText gives -1 for a port that is not there. That leaves nothing selected, instead of the
    // first port that addItem had selected, and zeigePort reads it as no choice.
    nrDeviceBox1->setCurrentIndex(nrDeviceBox1->findText(gewaehlt));
}

// The settings line; "nicht gewählt" in orange while no present port is chosen.
void TFrmTelenot_Complex_ReadAusCloud::zeigePort(const QString& trenner)
{
    // Both are needed: a stored name whose port is unplugged has no index, and so does not count
    // as chosen.
    const bool gewaehlt = nrDeviceBox1->currentIndex() >= 0 && !nrComSetup.portName.isEmpty();
    // The separator applies only after the port name: with "," the line starts "COM3,9600, 8",
    // with ", " it starts "COM3, 9600, 8".
    walktest::zeigePortwahl(cxLabel2, gewaehlt,
                            nrComSetup.portName + trenner + QString::number(nrComSetup.baudRate) + QStringLiteral(", ")
                                + QString::number(int(nrComSetup.dataBits)) + QStringLiteral(", ")
                                + SerialPort::parityLetter(nrComSetup.parity) + QStringLiteral(", ")
                                + SerialPort::stopBitsText(nrComSetup.stopBits));
}

QString TFrmTelenot_Complex_ReadAusCloud::portLabel() const { return cxLabel2->text(); }
bool TFrmTelenot_Complex_ReadAusCloud::portLabelOrange() const { return walktest::istOrange(cxLabel2); }
QString TFrmTelenot_Complex_ReadAusCloud::statusText() const { return RzGlyphStatus1->text(); }

// The order matters: the file is read, its values go to nrComSetup, the box selects the port named
// there, and the label then depends on the box's index.
void TFrmTelenot_Complex_ReadAusCloud::LeseComPortSetting()
{
    TFrmSerialSetupClass& ini = *FrmSerialSetupClass;
    ini.ReadIniDatei();
    ini.liesIn(nrComSetup, false);  // "1,5" leaves the stop bits as they are
    fuellePortListe();
    zeigePort(QStringLiteral(","));
}

void TFrmTelenot_Complex_ReadAusCloud::nrDeviceBox1Change()
{
    const QString name = nrDeviceBox1->currentText();
    nrComSetup.portName = name;
    // An empty name gets the number 0 and is not looked up.
    nrComSetup.portNr = name.isEmpty() ? 0 : SerialPort::numberForName(name);
    SchreibeComPortSetting();
}

// The settings in use go to the file, the rate included: the walk test and
// the next program run use what the technician chose.
void TFrmTelenot_Complex_ReadAusCloud::SchreibeComPortSetting()
{
    // Without a port name nothing is written, so the file keeps its earlier port; the label is
    // refreshed in either case.
    if (!nrComSetup.portName.isEmpty())
        walktest::schreibePortEinstellung(this, nrComSetup);
    zeigePort(QStringLiteral(", "));
}

void TFrmTelenot_Complex_ReadAusCloud::KonfigurierenClick()
{
    // Stored only when konfiguriere returns true; otherwise neither the file nor the label is
    // touched.
    if (walktest::konfiguriere(this, nrDeviceBox1, nrComSetup))
        SchreibeComPortSetting();
}

void TFrmTelenot_Complex_ReadAusCloud::cxButton1Click()
{
    // Without a port the technician is asked to choose one, and the dialog stays open for it.
    if (nrDeviceBox1->currentIndex() < 0 || nrComSetup.portName.isEmpty()) {
        walktest::bittePortWaehlen(this);
        return;
    }
    // The port parameters are set before the walk test starts, and this dialog closes only after
    // StartDerWartung has returned.
    FrmTelenot_Complex_Wartung->SetzeComPara();
    FrmTelenot_Complex_Wartung->StartDerWartung();
    accept();
}
