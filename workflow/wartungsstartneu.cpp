/*
 * Begins a maintenance with two modal dialogs: a chooser of the inspection kind and a wizard of
 * two pages. The chooser's first button runs Neu, which resets the wizard and shows it. Page one
 * sends system and contract number to the cloud, and an accepting CloudAntwort frees "Weiter";
 * page two picks port, maker and panel type and tests the connection. "Start" stays locked until
 * SchalteStartFrei, then StartClick releases the port and hands the choices to onStart. nrComm1
 * holds the port settings in use, and handlers that may throw run inside laufeGeschuetzt, which
 * turns a platform::Error into a message box.
 */
#include "workflow/wartungsstartneu.h"

#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/jsonlog.h"
#include "workflow/rohdaten.h"
#include "workflow/wartung.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

// May be null, as may the other global windows: test them before use. The wizard's destructor
// resets its own pointer.
TFrmWahlDerWartung* FrmWahlDerWartung = nullptr;
TFmWartungsStartNeu* FmWartungsStartNeu = nullptr;

namespace {

// Maker numbers are compared with the data of the cbHersteller items (intAnlagenIndex), type
// numbers with the data of cbAnlagenTyp. Neither is a position in the box.
constexpr int kHoneywell = 7;
constexpr int kIfamX = 8;
constexpr int kDetectomat = 1;
constexpr int kTypDc3500 = 3;
constexpr int kTypEspa = 2;

// Values of FmSystemLib->intGewBMZIndex after SetzeBMZ. They decide in schnittstellenTest and
// Freischalten who listens for the panel; any other value means the wizard's own port.
constexpr int kCodeEspa = 22;
constexpr int kCodeWandler = 51;
constexpr int kCodeUsi4 = 50;

// Compared with the displayed type name, not with an index, so the entry in the type table must
// read exactly like this for the printer type to appear.
const QString kTypIq8 = QStringLiteral("IQ8C/M");
const QString kBeginn = QStringLiteral("Beginn des Meldertest");
const QString kNichtGewaehlt = QStringLiteral("nicht gewählt");

QString farbStil(const QColor& farbe) { return QStringLiteral("color: %1;").arg(farbe.name()); }

// Keeps the label from taking a name with angle brackets, such as a project name from the cloud,
// for rich text.
void machePlain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

// The port chooser's edit. A name the wizard put there (remembered, chosen,
// refreshed) is replaced as a whole by typing: it is selected when the field
// takes the focus and at the first click into it, also when the field had the
// focus already. Once the technician edits it, clicks place the cursor as usual.
class PortNameEdit : public QLineEdit {
public:
    explicit PortNameEdit(QWidget* parent) : QLineEdit(parent)
    {
        // textEdited fires for the user's edits only, not for setText, so names set by the wizard
        // leave the flag alone.
        connect(this, &QLineEdit::textEdited, this, [this] { m_ganzErsetzen = false; });
    }
    void nameGesetzt()
    {
        // A field that already has the focus gets no new focusInEvent, so the selection is made
        // here as well.
        m_ganzErsetzen = true;
        if (hasFocus())
            selectAll();
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // On a click the focus arrives before the press. For a name the technician has edited, the
        // press then clears this selection and places the cursor, while entering by Tab keeps the
        // whole name selected.
        QLineEdit::focusInEvent(event);
        selectAll();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class places the cursor and drops the selection, so selectAll has to come after
        // it.
        QLineEdit::mousePressEvent(event);
        if (m_ganzErsetzen)
            selectAll();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLineEdit::mouseReleaseEvent(event);
        m_ganzErsetzen = false;  // a second click places the cursor
    }

private:
    // True from nameGesetzt until the first click is finished or the text is edited.
    bool m_ganzErsetzen = false;
};

// Names the button that a line edit shows for `action` (a screen reader reads the name).
void nenneKnopf(QAction* action, const QString& name)
{
    action->setText(name);
    // The action is tied to the line edit as well as to the button inside it. The line edit is
    // skipped so that it keeps its own accessible name. The button exists only after addAction, so
    // call this afterwards.
    for (QObject* object : action->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(object); widget && !qobject_cast<QLineEdit*>(widget))
            widget->setAccessibleName(name);
}

#ifdef Q_OS_WIN
const QString kRechteHinweis;
#else
// Many Linux distributions let only members of this group open serial devices.
const QString kRechteHinweis = QStringLiteral(" (Gruppe \"dialout\")");
#endif

// The text of a port that cannot be opened: what to check first, the system's reason after it.
QString oeffnenFehlgeschlagen(const QString& portName, const QString& fehler)
{
    // Splits the system's reason from the port class's message: "Die Schnittstelle X kann nicht
    // geöffnet werden: Zugriff verweigert" leaves "Zugriff verweigert". Without the marker the
    // whole message is kept as the reason.
    static const QString marke = QStringLiteral("kann nicht geöffnet werden: ");
    const qsizetype pos = fehler.indexOf(marke);
    const QString grund = pos < 0 ? fehler : fehler.mid(pos + marke.size());
    const QString kopf = portName.isEmpty()
        ? QStringLiteral("Es ist keine Schnittstelle gewählt.")
        : QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden.").arg(portName);
    return kopf
        + QStringLiteral("\n\n"
                          "Bitte prüfen Sie:\n"
                          "- ob der Name der Schnittstelle stimmt,\n"
                          "- ob das Kabel bzw. der USB-Adapter eingesteckt ist,\n"
                          "- ob ein anderes Programm die Schnittstelle benutzt,\n"
                          "- ob Sie die Rechte für die Schnittstelle haben")
        + kRechteHinweis + QStringLiteral(".\n\nMeldung des Systems: ") + grund;
}

// Buttons in a QDialog are auto-default, so Enter in an input field would press one of them.
// Switching this off lets Enter just finish the entry, which the port field relies on.
QPushButton* knopf(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The used entries (name, index) of a panel-type table, in table order.
template <typename Table>
QList<QPair<QString, int>> benutzteTypen(const Table& tabelle)
{
    QList<QPair<QString, int>> typen;
    // An intAnlagenIndex of -1 marks an unused slot. The pair carries intTypIndex instead of the
    // position, so gaps in the table do not shift the type numbers.
    for (const auto& row : tabelle)
        if (row.intAnlagenIndex != -1)
            typen.append({row.strTypBez, row.intTypIndex});
    return typen;
}

// The cases are the makers' intAnlagenIndex values, and 1, 7 and 8 must agree with the constants
// above. An unknown number, including the -1 of an empty maker box, gives an empty list and so an
// empty type box.
QList<QPair<QString, int>> typenDesHerstellers(const TFmSystemLib& lib, int hersteller)
{
    switch (hersteller) {
    case 0: return benutzteTypen(lib.RecEsser);
    case 1: return benutzteTypen(lib.recDetectomat);
    case 2: return benutzteTypen(lib.RecNotifier);
    case 3: return benutzteTypen(lib.recNSC);
    case 4: return benutzteTypen(lib.recHekatron);
    case 5: return benutzteTypen(lib.recMorley);
    case 6: return benutzteTypen(lib.RecZettler);
    case 7: return benutzteTypen(lib.RecHoneywell);
    case 8: return benutzteTypen(lib.recIfamX);
    default: return {};
    }
}

}  // namespace

// ---- inspection choice ------------------------------------------------------

TFrmWahlDerWartung::TFrmWahlDerWartung(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wahl der Wartung"));
    cxButton1 = knopf(QStringLiteral("BMA Prüfung"), this);
    cxButton2 = knopf(QStringLiteral("EMA Prüfung"), this);
    cxButton3 = knopf(QStringLiteral("SRA Prüfung"), this);
    auto* layout = new QVBoxLayout(this);
    for (QPushButton* button : {cxButton1, cxButton2, cxButton3}) {
        button->setMinimumHeight(40);
        layout->addWidget(button);
    }
    connect(cxButton1, &QPushButton::clicked, this, &TFrmWahlDerWartung::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TFrmWahlDerWartung::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &TFrmWahlDerWartung::cxButton3Click);
    setMinimumWidth(280);
    AktualisiereKnoepfe();
}

// Passing an empty function disables the button again.
void TFrmWahlDerWartung::setEmaPruefung(std::function<void()> action)
{
    m_ema = std::move(action);
    AktualisiereKnoepfe();
}

void TFrmWahlDerWartung::setSraPruefung(std::function<void()> action)
{
    m_sra = std::move(action);
    AktualisiereKnoepfe();
}

void TFrmWahlDerWartung::AktualisiereKnoepfe()
{
    // The EMA button needs the installed action and also the setting itEMA_1_JN; the SRA button
    // needs its action only. cxButton2Click relies on this condition, so change both together.
    cxButton2->setEnabled(m_ema && FmSystemLib && FmSystemLib->itEMA_1_JN == 1);
    cxButton3->setEnabled(bool(m_sra));
}

int TFrmWahlDerWartung::Zeige()
{
    // The settings and actions may have changed since the dialog was built.
    AktualisiereKnoepfe();
    return platform::execModal(*this);
}

void TFrmWahlDerWartung::showEvent(QShowEvent* event)
{
    // Covers a show that does not go through Zeige.
    AktualisiereKnoepfe();
    QDialog::showEvent(event);
}

void TFrmWahlDerWartung::cxButton1Click()
{
    if (FmSystemLib)
        FmSystemLib->itArtDerWartung = 1;
    // Neu returns when the wizard closes. Until then this dialog stays open beneath it, and it is
    // accepted afterwards whether the wizard was started or cancelled.
    if (FmWartungsStartNeu)
        FmWartungsStartNeu->Neu();
    accept();
}

void TFrmWahlDerWartung::cxButton2Click()
{
    // An enabled button means that m_ema and FmSystemLib were both set at the last refresh, which
    // is why neither is tested again below.
    if (!cxButton2->isEnabled())
        return;
    FmSystemLib->itArtDerWartung = 2;
    m_ema();
    accept();
}

void TFrmWahlDerWartung::cxButton3Click()
{
    // Tests the action itself, and unlike the EMA handler it also runs without FmSystemLib.
    if (!m_sra)
        return;
    if (FmSystemLib)
        FmSystemLib->itArtDerWartung = 3;
    m_sra();
    accept();
}

// ---- start wizard -----------------------------------------------------------

TFmWartungsStartNeu::TFmWartungsStartNeu(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Start einer neuen Wartung"));
    // Leaves a title bar without a close button, because the wizard is meant to be left through
    // its own buttons. Close requests that still arrive end in closeEvent.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    nrComm1 = new SerialPort(this);
    nrComm1->onReceive = [this](const QByteArray& block) { nrComm1AfterReceive(block); };

    CheckCloudTimer = new QTimer(this);
    // One tick per second; CheckCloudTimerTimer counts the ticks to find the time limit for the
    // cloud's answer.
    CheckCloudTimer->setInterval(1000);
    connect(CheckCloudTimer, &QTimer::timeout, this, &TFmWartungsStartNeu::CheckCloudTimerTimer);

    // Default hand-over, which a caller may replace. FmWartung is looked up when "Start" is
    // pressed, so the window may be created after the wizard.
    onStart = [](const QString& vertragsNr, const QString& anlagenNr, const QString& projektBez,
                 const QString& hersteller, const QString& anlagenTyp, int iHersteller, int iAnlagenTyp,
                 int iDruckerTyp) {
        if (FmWartung)
            FmWartung->NeueWartung(vertragsNr, anlagenNr, projektBez, hersteller, anlagenTyp, iHersteller, iAnlagenTyp,
                                   iDruckerTyp);
    };

    pages = new QStackedWidget(this);

    // Page 1: contract and system.
    auto* seite1 = new QWidget(pages);
    auto* kopf1 = new QLabel(QStringLiteral("Start einer neuen Wartung"), seite1);
    QFont kopfFont = kopf1->font();
    kopfFont.setBold(true);
    kopfFont.setPointSizeF(kopfFont.pointSizeF() * 1.3);
    kopf1->setFont(kopfFont);
    auto* beschreibung1 = new QLabel(QStringLiteral("Prüfung des Vertrages und der Anlagen Nr."), seite1);
    cxButtonEdit1 = new QLineEdit(seite1);
    actWartungHolen = cxButtonEdit1->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                               QLineEdit::TrailingPosition);
    actWartungHolen->setToolTip(QStringLiteral("Wartung übernehmen"));
    // Must follow addAction, which creates the button that is named here.
    nenneKnopf(actWartungHolen, QStringLiteral("Wartung übernehmen"));
    connect(actWartungHolen, &QAction::triggered, this, &TFmWartungsStartNeu::WartungHolen);
    cxButtonEdit2 = new QLineEdit(seite1);
    cxLabel4 = new QLabel(seite1);
    cxButton1 = knopf(QStringLiteral("Eingaben prüfen"), seite1);
    connect(cxButton1, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton1Click);
    RzGlyphStatus1 = new Statuszeile(seite1);

    auto* form1 = new QFormLayout;
    form1->addRow(QStringLiteral("Anlagen Nr."), cxButtonEdit1);
    form1->addRow(QStringLiteral("Vertrags Nr."), cxButtonEdit2);
    form1->addRow(QStringLiteral("Projektname"), cxLabel4);
    auto* layout1 = new QVBoxLayout(seite1);
    layout1->addWidget(kopf1);
    layout1->addWidget(beschreibung1);
    layout1->addSpacing(8);
    layout1->addLayout(form1);
    layout1->addWidget(cxButton1, 0, Qt::AlignLeft);
    layout1->addWidget(RzGlyphStatus1);
    layout1->addStretch(1);

    // Page 2: port, maker, type and the interface test.
    auto* seite2 = new QWidget(pages);
    auto* beschreibung2 = new QLabel(
        QStringLiteral("Wählen Sie hier die Schnittstelle aus und legen die Parameter fest"), seite2);
    lbSchnittstelle = new QLabel(QStringLiteral("Schnittstelle"), seite2);
    nrDeviceBox1 = new QComboBox(seite2);
    nrDeviceBox1->setEditable(true);
    // The combo box owns the new edit and deletes its previous one, so connections to lineEdit()
    // have to be made after this line.
    nrDeviceBox1->setLineEdit(new PortNameEdit(nrDeviceBox1));
    // No inline completion: "ttyUSB1" must not become a listed "ttyUSB10".
    nrDeviceBox1->setCompleter(nullptr);
    nrDeviceBox1->setInsertPolicy(QComboBox::InsertAtBottom);
    nrDeviceBox1->setMinimumContentsLength(16);
    nrDeviceBox1->setAccessibleName(QStringLiteral("Schnittstelle"));
    lbSchnittstelle->setBuddy(nrDeviceBox1);
    connect(nrDeviceBox1, &QComboBox::textActivated, this, &TFmWartungsStartNeu::nrDeviceBox1Change);
    // A typed name counts once the field is left, as when Enter is pressed.
    connect(nrDeviceBox1->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Enter raises both textActivated and editingFinished. Once the first has put the name
        // into nrComm1, the comparison keeps the second from handling and storing it again.
        // Leaving the field unchanged does nothing either.
        if (nrDeviceBox1->currentText().trimmed() != nrComm1->portName)
            nrDeviceBox1Change(nrDeviceBox1->currentText());
    });
    cxButton6 = knopf(QString(), seite2);
    cxButton6->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cxButton6->setToolTip(QStringLiteral("Schnittstellen aktualisieren"));
    cxButton6->setAccessibleName(QStringLiteral("Schnittstellen aktualisieren"));
    connect(cxButton6, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton6Click);
    cxButton2 = knopf(QStringLiteral("Konfigurieren"), seite2);
    connect(cxButton2, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton2Click);
    cxLabel9 = new QLabel(seite2);
    lbHersteller = new QLabel(QStringLiteral("Hersteller"), seite2);
    cbHersteller = new QComboBox(seite2);
    // currentIndexChanged also fires when the code changes the box, so the filling methods block
    // signals and call the follow-up handler themselves.
    connect(cbHersteller, &QComboBox::currentIndexChanged, this, &TFmWartungsStartNeu::herstellerGewaehlt);
    lbAnlagenTyp = new QLabel(QStringLiteral("Anlagentyp"), seite2);
    cbAnlagenTyp = new QComboBox(seite2);
    connect(cbAnlagenTyp, &QComboBox::currentIndexChanged, this, &TFmWartungsStartNeu::anlagenTypGewaehlt);
    lbDruckerTyp = new QLabel(QStringLiteral("Druckertyp"), seite2);
    cbDruckerTyp = new QComboBox(seite2);
    // The texts are converted to the printer type number, so entries must stay numeric. They are
    // added before the connection because the first item already changes the current index.
    cbDruckerTyp->addItems({QStringLiteral("1"), QStringLiteral("2")});
    connect(cbDruckerTyp, &QComboBox::currentIndexChanged, this, &TFmWartungsStartNeu::druckerTypGewaehlt);
    cxButton3 = knopf(QStringLiteral("Verbindungstest Schnittstelle starten"), seite2);
    connect(cxButton3, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton3Click);
    cxButton4 = knopf(QStringLiteral("Rohdaten"), seite2);
    // Stays hidden until F2 shows it, and the next Neu hides it again.
    cxButton4->hide();
    connect(cxButton4, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton4Click);
    cxButton5 = knopf(QStringLiteral("Dectomat 3500 Cache löschen"), seite2);
    connect(cxButton5, &QPushButton::clicked, this, &TFmWartungsStartNeu::cxButton5Click);
    cxMemo1 = new QPlainTextEdit(seite2);
    cxMemo1->setReadOnly(true);
    cxLabel8 = new QLabel(QStringLiteral("ACHTUNG, der Testmelder wird NICHT an die Cloud gesendet"), seite2);
    cxLabel8->setStyleSheet(farbStil(Qt::red));
    for (QLabel* label : {kopf1, beschreibung1, cxLabel4, static_cast<QLabel*>(RzGlyphStatus1), beschreibung2, lbSchnittstelle, cxLabel9,
                          lbHersteller, lbAnlagenTyp, lbDruckerTyp, cxLabel8})
        machePlain(label);

    auto* portZeile = new QHBoxLayout;
    portZeile->addWidget(nrDeviceBox1, 1);
    portZeile->addWidget(cxButton6);
    portZeile->addWidget(cxButton2);
    auto* grid = new QGridLayout;
    grid->addWidget(lbSchnittstelle, 0, 0);
    grid->addLayout(portZeile, 0, 1);
    grid->addWidget(cxLabel9, 1, 1);
    grid->addWidget(lbHersteller, 2, 0);
    grid->addWidget(cbHersteller, 2, 1);
    grid->addWidget(lbAnlagenTyp, 3, 0);
    grid->addWidget(cbAnlagenTyp, 3, 1);
    grid->addWidget(lbDruckerTyp, 4, 0);
    grid->addWidget(cbDruckerTyp, 4, 1);
    grid->setColumnStretch(1, 1);
    auto* testZeile = new QHBoxLayout;
    testZeile->addWidget(cxButton3);
    testZeile->addWidget(cxButton4);
    testZeile->addWidget(cxButton5);
    testZeile->addStretch(1);
    auto* layout2 = new QVBoxLayout(seite2);
    layout2->addWidget(beschreibung2);
    layout2->addSpacing(8);
    layout2->addLayout(grid);
    layout2->addLayout(testZeile);
    layout2->addWidget(cxMemo1, 1);
    layout2->addWidget(cxLabel8);

    pages->addWidget(seite1);
    pages->addWidget(seite2);

    btnZurueck = knopf(QStringLiteral("&Zurück"), this);
    btnWeiter = knopf(QStringLiteral("&Weiter"), this);
    btnAbbruch = knopf(QStringLiteral("&Abbruch"), this);
    btnStart = knopf(QStringLiteral("&Start"), this);
    connect(btnZurueck, &QPushButton::clicked, this, &TFmWartungsStartNeu::ZurueckClick);
    connect(btnWeiter, &QPushButton::clicked, this, &TFmWartungsStartNeu::WeiterClick);
    connect(btnAbbruch, &QPushButton::clicked, this, &TFmWartungsStartNeu::AbbruchClick);
    connect(btnStart, &QPushButton::clicked, this, &TFmWartungsStartNeu::StartClick);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch(1);
    for (QPushButton* button : {btnZurueck, btnWeiter, btnAbbruch, btnStart})
        knoepfe->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(knoepfe);
    setMinimumSize(560, 460);

    // The wizard sees its keys before the focused control does.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // setzeStatus paints with m_statusFarbe, so the colour is set before the text.
    m_statusFarbe = orange();
    m_portFarbe = orange();
    setzeStatus(QStringLiteral("Daten wurden noch nicht geprüft"), false);
    btnStart->setEnabled(false);
    setzeWeiter(false);
    zeigeSeite(0);
}

TFmWartungsStartNeu::~TFmWartungsStartNeu()
{
    // Clears the global only when it points to this object, so that destroying a second wizard
    // does not unhook the registered one.
    if (FmWartungsStartNeu == this)
        FmWartungsStartNeu = nullptr;
}

// ---- preparing and showing ----------------------------------------------------

void TFmWartungsStartNeu::Neu()
{
    // The same object is shown again for each maintenance, so the result, counter, flags and
    // fields of the previous run are reset here.
    setResult(0);
    CheckCloudTimer->stop();
    intCloudCounter = 0;
    bCloudVerbindungOK = false;
    bEingabeGeprueft = false;
    cxButton1->setEnabled(true);
    cxButton4->hide();

    // 1.
    cxLabel4->clear();
    cxButtonEdit1->clear();
    cxButtonEdit2->clear();
    cxMemo1->clear();
    m_statusFarbe = orange();
    // 2.
    fuelleHersteller();
    // 3.
    setzeWeiter(false);
    btnStart->setEnabled(false);
    // 4.
    wendeGespeicherteEinstellungenAn();
    // 5.
    if (cbHersteller->count() > 0) {
        {
            // Selecting index 0 when it is already current emits no signal, so the handler is
            // called by hand. The blocker keeps it from running twice when the index does change.
            const QSignalBlocker blocker(cbHersteller);
            cbHersteller->setCurrentIndex(0);
        }
        herstellerGewaehlt();
    }
    zeigeSeite(0);
    setzeStatus(QStringLiteral("Daten wurden noch nicht geprüft"), false);
    setzePortElemente(true);
    cxButton5->hide();
    // Checked on each run, so a picker installed after construction is still found.
    actWartungHolen->setEnabled(bool(module.holeWartung));
    cxButtonEdit1->setFocus();
    // 6.
    platform::execModal(*this);
}

// accept and reject both end here, which makes it the one place for releasing what the wizard
// holds. The object lives on after closing; without this the timer would go on ticking and the
// serial port would stay occupied.
void TFmWartungsStartNeu::done(int result)
{
    CheckCloudTimer->stop();
    RzGlyphStatus1->halte();
    schliesseEigenenPort();
    QDialog::done(result);
}

// A platform::Error ends the handler at the throwing step and is shown; the steps after it do not
// run. A port that fails to open therefore leaves the test header unwritten. Other exception types
// pass through, so a handler must throw platform::Error to be reported here.
void TFmWartungsStartNeu::laufeGeschuetzt(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const platform::Error& error) {
        platform::showMessage(platform::DialogKind::Fehler, error.message(), this);
    }
}

void TFmWartungsStartNeu::zeigeSeite(int seite)
{
    // "Weiter" needs two conditions, a passed check and page one being shown. Either can change
    // alone, so this method and setzeWeiter both apply the whole rule.
    pages->setCurrentIndex(seite);
    btnZurueck->setEnabled(seite > 0);
    btnWeiter->setEnabled(m_weiterFrei && seite == 0);
}

void TFmWartungsStartNeu::setzeWeiter(bool frei)
{
    // Remembers the result of the check while page two is shown, so that going back enables
    // "Weiter" without a new check.
    m_weiterFrei = frei;
    btnWeiter->setEnabled(frei && pages->currentIndex() == 0);
}

// ---- status line ----------------------------------------------------------------

void TFmWartungsStartNeu::setzeStatus(const QString& text, bool blinkt)
{
    // Takes the colour from m_statusFarbe, so a caller that wants another one assigns it first.
    RzGlyphStatus1->zeige(text, m_statusFarbe, blinkt);
}

QString TFmWartungsStartNeu::statusText() const { return RzGlyphStatus1->text(); }

bool TFmWartungsStartNeu::statusBlinkt() const { return RzGlyphStatus1->blinkt(); }

// ---- maker, type and printer type -------------------------------------------------

int TFmWartungsStartNeu::herstellerIndex() const
{
    // An empty box has no current data. The resulting -1 matches no maker constant and no case of
    // typenDesHerstellers.
    const QVariant data = cbHersteller->currentData();
    return data.isValid() ? data.toInt() : -1;
}

int TFmWartungsStartNeu::anlagenTypIndex() const
{
    const QVariant data = cbAnlagenTyp->currentData();
    return data.isValid() ? data.toInt() : -1;
}

void TFmWartungsStartNeu::fuelleHersteller()
{
    // clear and the first addItem both change the current index. Unblocked, they would run
    // herstellerGewaehlt on a half-filled list.
    const QSignalBlocker blocker(cbHersteller);
    cbHersteller->clear();
    if (!FmSystemLib)
        return;
    // Unused slots are left out, and each item carries the maker number as its data for
    // herstellerIndex.
    for (const TRecAnlage& anlage : FmSystemLib->recAnlagen)
        if (anlage.intAnlagenIndex != -1)
            cbHersteller->addItem(anlage.strAnlagenBez, anlage.intAnlagenIndex);
}

void TFmWartungsStartNeu::fuelleAnlagenTypen(int hersteller)
{
    // Signals stay blocked to the end, so the caller has to run anlagenTypGewaehlt afterwards, as
    // herstellerGewaehlt does.
    const QSignalBlocker blocker(cbAnlagenTyp);
    cbAnlagenTyp->clear();
    if (!FmSystemLib)
        return;
    for (const auto& [bez, index] : typenDesHerstellers(*FmSystemLib, hersteller))
        cbAnlagenTyp->addItem(bez, index);
    if (cbAnlagenTyp->count() > 0)
        cbAnlagenTyp->setCurrentIndex(0);
}

void TFmWartungsStartNeu::herstellerGewaehlt()
{
    fuelleAnlagenTypen(herstellerIndex());
    anlagenTypGewaehlt();
}

void TFmWartungsStartNeu::anlagenTypGewaehlt()
{
    // Only this type has a printer type, and each selection of it starts again at 1: after
    // choosing "2", changing to another type and coming back, it is 1. For other types 0 stands
    // for "none", and kopfZeilen then omits the line.
    if (cbAnlagenTyp->currentText() == kTypIq8) {
        const QSignalBlocker blocker(cbDruckerTyp);
        cbDruckerTyp->setCurrentIndex(0);
        intDruckerTyp = 1;
    } else {
        intDruckerTyp = 0;
    }
    aktualisiereAnsicht();
}

void TFmWartungsStartNeu::druckerTypGewaehlt() { intDruckerTyp = cbDruckerTyp->currentText().toInt(); }

void TFmWartungsStartNeu::aktualisiereAnsicht()
{
    const int hersteller = herstellerIndex();
    const int typ = anlagenTypIndex();
    // These panels are read over the network, not over a serial port, so the port row disappears
    // and the button gets another text. Keep the condition in step with the two hand-overs in
    // cxButton3Click.
    const bool liestAus = hersteller == kHoneywell || (hersteller == kDetectomat && typ == kTypDc3500);
    const bool ifam = hersteller == kIfamX;

    setzePortElemente(!liestAus);
    if (liestAus)
        cxButton3->setText(QStringLiteral("Wartung starten (Anlagendaten auslesen)"));
    else if (ifam)
        cxButton3->setText(QStringLiteral("Verbindung zur BMA prüfen"));
    else
        cxButton3->setText(QStringLiteral("Verbindungstest Schnittstelle starten"));

    lbAnlagenTyp->setHidden(ifam);
    cbAnlagenTyp->setHidden(ifam);
    // Tests the maker too, because the type box keeps a current text even while it is hidden.
    const bool drucker = !ifam && cbAnlagenTyp->currentText() == kTypIq8;
    lbDruckerTyp->setVisible(drucker);
    cbDruckerTyp->setVisible(drucker);
    cxLabel8->setHidden(ifam);
    cxButton5->setVisible(hersteller == kDetectomat && typ == kTypEspa);
}

void TFmWartungsStartNeu::setzePortElemente(bool sichtbar)
{
    // The list type is spelled out because the elements are pointers to different widget classes.
    for (QWidget* element :
         std::initializer_list<QWidget*>{lbSchnittstelle, nrDeviceBox1, cxLabel9, cxButton6, cxButton2})
        element->setVisible(sichtbar);
}

// ---- port settings ------------------------------------------------------------------

PortWerte TFmWartungsStartNeu::portWerte() const
{
    // Reads nrComm1 and not the input field, so a name that is still being typed is not included.
    PortWerte werte;
    werte.name = nrComm1->portName;
    werte.nummer = SerialPort::numberForName(nrComm1->portName);
    werte.baudrate = nrComm1->baudRate;
    werte.datenBits = int(nrComm1->dataBits);
    werte.parity = SerialPort::parityLetter(nrComm1->parity);
    werte.stopBit = SerialPort::stopBitsText(nrComm1->stopBits);
    return werte;
}

void TFmWartungsStartNeu::fuellePortListe(const QString& zusaetzlich)
{
    // Filling an empty combo box makes its first item current. With signals blocked nobody
    // notices, so the callers set index and text themselves afterwards.
    const QSignalBlocker blocker(nrDeviceBox1);
    nrDeviceBox1->clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        nrDeviceBox1->addItem(info.portName());
    // Keeps a remembered port selectable although its adapter is not plugged in at the moment.
    if (!zusaetzlich.isEmpty() && nrDeviceBox1->findText(zusaetzlich) < 0)
        nrDeviceBox1->addItem(zusaetzlich);
}

void TFmWartungsStartNeu::wendeGespeicherteEinstellungenAn()
{
    // A stored port number of -1 means that no port was saved. Name, field and description are
    // then emptied together, so nrComm1 does not keep the port of an earlier run.
    if (!FmSchnittstellenLib || FmSchnittstellenLib->intCom_PortNr == -1) {
        nrComm1->portName.clear();
        fuellePortListe();
        nrDeviceBox1->setCurrentIndex(-1);
        nrDeviceBox1->setEditText(QString());
        m_portFarbe = orange();
        cxLabel9->setText(kNichtGewaehlt);
        cxLabel9->setStyleSheet(farbStil(m_portFarbe));
        return;
    }
    TFmBMALib::SetzeComPort(*nrComm1);
    // Passing the name puts it into the list even when the port is absent, so the search below
    // finds it.
    fuellePortListe(nrComm1->portName);
    {
        const QSignalBlocker blocker(nrDeviceBox1);
        nrDeviceBox1->setCurrentIndex(nrDeviceBox1->findText(nrComm1->portName));
    }
    zeigePortBeschreibung();
}

void TFmWartungsStartNeu::speicherePort()
{
    if (!FmSchnittstellenLib)
        return;
    // Everything stored comes from nrComm1, so changes have to be put there before this call.
    const PortWerte werte = portWerte();
    FmSchnittstellenLib->SchreibeEinstellungen(werte.name, werte.parity, werte.stopBit, werte.nummer, werte.baudrate,
                                               werte.datenBits);
}

// Green with the settings for a port that is present, orange "nicht gewählt" otherwise;
// typing replaces the name in the field.
void TFmWartungsStartNeu::zeigePortBeschreibung()
{
    // The colour depends on the port being present now, not on whether it can be opened. A present
    // COM3 with 9600 baud and 8 data bits gives a text that begins "COM3, 9600, 8". The same text
    // later becomes the "Schnittstelle" line of the logs.
    if (!SerialPort::isPresent(nrComm1->portName)) {
        m_portFarbe = orange();
        cxLabel9->setText(kNichtGewaehlt);
    } else {
        const PortWerte werte = portWerte();
        m_portFarbe = gruen();
        cxLabel9->setText(QStringList{werte.name, QString::number(werte.baudrate), QString::number(werte.datenBits),
                                      werte.parity, werte.stopBit}
                              .join(QStringLiteral(", ")));
    }
    cxLabel9->setStyleSheet(farbStil(m_portFarbe));
    // PortNameEdit has no Q_OBJECT macro, so qobject_cast could not tell it from a plain
    // QLineEdit.
    if (auto* feld = dynamic_cast<PortNameEdit*>(nrDeviceBox1->lineEdit()))
        feld->nameGesetzt();
}

void TFmWartungsStartNeu::beschreibePort()
{
    // The order matters: storing comes before loading, so that the loaded settings already contain
    // the change.
    zeigePortBeschreibung();
    speicherePort();
    if (FmSchnittstellenLib)
        FmSchnittstellenLib->LadeEinstellungen();
}

void TFmWartungsStartNeu::nrDeviceBox1Change(const QString& portName)
{
    laufeGeschuetzt([&] {
        // Blanks around the name are dropped: " ttyUSB1 " becomes "ttyUSB1", is added if the list
        // lacks it, and is then selected. The search respects case, so "com3" and "COM3" count as
        // two ports.
        const QString name = portName.trimmed();
        nrComm1->portName = name;
        if (!name.isEmpty() && nrDeviceBox1->findText(name) < 0) {
            const QSignalBlocker blocker(nrDeviceBox1);
            nrDeviceBox1->addItem(name);
        }
        {
            // Blocked because this only brings the box in line with nrComm1. An empty name is not
            // in the list, and the resulting index -1 clears the field.
            const QSignalBlocker blocker(nrDeviceBox1);
            nrDeviceBox1->setCurrentIndex(nrDeviceBox1->findText(name));
        }
        beschreibePort();
    });
}

void TFmWartungsStartNeu::cxButton2Click()
{
    laufeGeschuetzt([this] {
        if (nrDeviceBox1->currentText().trimmed().isEmpty())
            platform::showMessage(platform::DialogKind::Informationen,
                                  QStringLiteral("Wählen Sie bitte eine COM Port aus."), this);
        PortSettingsDialog dialog(this);
        // The dialog starts from the settings in use. They are taken over only on acceptance;
        // after a cancel nrComm1 keeps its values and the same ones are described and stored
        // again.
        dialog.setWerte(nrComm1->baudRate, nrComm1->dataBits, nrComm1->parity, nrComm1->stopBits);
        if (platform::execModal(dialog) == QDialog::Accepted) {
            nrComm1->baudRate = dialog.baudrate();
            nrComm1->dataBits = dialog.dataBits();
            nrComm1->parity = dialog.parity();
            nrComm1->stopBits = dialog.stopBits();
        }
        beschreibePort();
    });
}

void TFmWartungsStartNeu::cxButton6Click()
{
    fuellePortListe();
    const QSignalBlocker blocker(nrDeviceBox1);
    // The first port found becomes the current one, even if the previous choice is still listed.
    // With no port at all the name is cleared in the field and in nrComm1 alike.
    if (nrDeviceBox1->count() > 0) {
        nrDeviceBox1->setCurrentIndex(0);
        nrComm1->portName = nrDeviceBox1->currentText();
    } else {
        nrDeviceBox1->setEditText(QString());
        nrComm1->portName.clear();
    }
    zeigePortBeschreibung();
}

// ---- the check -------------------------------------------------------------------------

void TFmWartungsStartNeu::cxButton1Click()
{
    laufeGeschuetzt([this] {
        const QString anlagenNr = cxButtonEdit1->text();
        const QString vertragsNr = cxButtonEdit2->text();
        // Trimmed only for this test; the numbers are sent as they were typed.
        if (anlagenNr.trimmed().isEmpty() || vertragsNr.trimmed().isEmpty()) {
            platform::showMessage(platform::DialogKind::Informationen,
                                  QStringLiteral("Anlagennummer und Vertragsnummer müssen vorhanden sein."), this);
            return;
        }
        // Resets everything before the request. Since the answer can arrive inside CloudAnMeldung,
        // clearing bCloudVerbindungOK after it would wipe out that answer.
        intCloudCounter = 0;
        m_statusFarbe = orange();
        setzeStatus(QStringLiteral("Verbindung mit der Cloud herstellen"), false);
        bCloudVerbindungOK = false;
        // Prevents a second request while one is pending. CheckCloudTimerTimer enables the button
        // again, after the answer or at the time limit.
        cxButton1->setEnabled(false);
        // The answer reaches CloudAntwort before the request returns.
        if (FmCloudAPI)
            FmCloudAPI->CloudAnMeldung(vertragsNr, anlagenNr, QStringLiteral("900"));
        // Runs without FmCloudAPI too: no answer comes then, and the timer reports the failed
        // connection.
        CheckCloudTimer->start();
    });
}

void TFmWartungsStartNeu::CloudAntwort(const TFmCloudAPI::CheckAnswer& answer)
{
    setzeStatus(QStringLiteral("Daten an die Cloud übertragen"), false);
    // Means that the cloud answered, not that it agreed. A refusal sets it as well, so the timer
    // does not report a failed connection on top.
    bCloudVerbindungOK = true;
    if (!answer.accepted) {
        // A refusal keeps the orange colour set by cxButton1Click and blinks. The project name is
        // removed and "Weiter" locked, so the result of an earlier successful check does not
        // remain.
        setzeStatus(answer.text, true);
        cxLabel4->clear();
        bEingabeGeprueft = false;
        setzeWeiter(false);
        return;
    }
    // Set before the text, because setzeStatus paints with the current colour.
    m_statusFarbe = gruen();
    setzeStatus(QStringLiteral("Daten wurden geprüft, Status OK"), false);
    cxLabel4->setText(answer.projectLabel);
    bEingabeGeprueft = true;
    setzeWeiter(true);
}

void TFmWartungsStartNeu::CheckCloudTimerTimer()
{
    // Each tick stops the timer and starts it again only if waiting goes on.
    CheckCloudTimer->stop();
    if (bCloudVerbindungOK) {
        cxButton1->setEnabled(true);
        return;
    }
    // The counter goes from 0 to 5 during the first five ticks, and the sixth reports the failure,
    // about six seconds after the request.
    if (intCloudCounter <= 4) {
        ++intCloudCounter;
        CheckCloudTimer->start();
        return;
    }
    setzeStatus(QStringLiteral("Verbindung zur Cloud fehlgeschlagen."), true);
    cxButton1->setEnabled(true);
    if (FmJson_Log)
        FmJson_Log->AddEntry(QStringLiteral("Verbindung zur Cloud fehlgeschlagen"));
}

// ---- maintenance picker --------------------------------------------------------------------

void TFmWartungsStartNeu::WartungHolen()
{
    if (!module.holeWartung)
        return;
    laufeGeschuetzt([this] {
        // An empty result means that nothing was picked, and the wizard stays as it was.
        const std::optional<GewaehlteWartung> wartung = module.holeWartung();
        if (!wartung)
            return;
        cxButtonEdit2->setText(wartung->sWartVertragNr);
        cxButtonEdit1->setText(wartung->sWartAnlagenNr);
        // The maker comes first: changing it refills the type box, so the type can only be looked
        // up afterwards. A number that is not in a box leaves its selection unchanged.
        const int herstellerPos = cbHersteller->findData(wartung->intWartHersteller);
        if (herstellerPos >= 0)
            cbHersteller->setCurrentIndex(herstellerPos);  // refills the types
        const int typPos = cbAnlagenTyp->findData(wartung->intWartAnlage);
        if (typPos >= 0)
            cbAnlagenTyp->setCurrentIndex(typPos);
    });
}

// ---- header lines -----------------------------------------------------------------------------

QStringList TFmWartungsStartNeu::kopfZeilen(const QString& schnittstelle, bool mitDruckerTyp) const
{
    // Builds six lines, or seven with the printer type, which appears only if the caller asks for
    // it and intDruckerTyp is not 0. Without FmTechnikerLib the technician line ends after its
    // label.
    QStringList zeilen;
    zeilen << schnittstelle
           << QStringLiteral("Hersteller : ") + cbHersteller->currentText() + QStringLiteral(" Anlagentyp : ")
            + cbAnlagenTyp->currentText();
    if (mitDruckerTyp && intDruckerTyp != 0)
        zeilen << QStringLiteral("Druckertyp : ") + QString::number(intDruckerTyp);
    zeilen << QStringLiteral("Projekt  : ") + cxLabel4->text()
           << QStringLiteral("Vertrags Nr. : ") + cxButtonEdit2->text()
           << QStringLiteral("Anlagen Nr. : ") + cxButtonEdit1->text()
           << QStringLiteral("Techniker ID : ") + (FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString());
    return zeilen;
}

namespace {

void bmaLog(const QStringList& zeilen)
{
    // Without the window the lines are dropped, so callers need no test of their own. rohdatenLog
    // works the same way.
    if (FmBMALib)
        for (const QString& zeile : zeilen)
            FmBMALib->SchreibeBMATrace(zeile);
}

void rohdatenLog(const QStringList& zeilen)
{
    if (FmRohdaten)
        for (const QString& zeile : zeilen)
            FmRohdaten->SchreibeRohdatenTrace(zeile);
}

void setzeTestFlags(bool melderTest, bool melderSenden, bool testMelderDa)
{
    if (!FmBMALib)
        return;
    // The three flags are set together so that no mixture of two modes remains. A test uses true,
    // false, false and the unlock false, false, true.
    FmBMALib->bMelderTest = melderTest;
    FmBMALib->bMelderSenden = melderSenden;
    FmBMALib->bTestMelderDa = testMelderDa;
}

}  // namespace

TFmWartungsStartNeu::Anlagendaten TFmWartungsStartNeu::anlagendaten() const
{
    // Copies the inputs at the moment of the hand-over, so the read window does not depend on the
    // wizard's controls.
    Anlagendaten daten;
    daten.stAnlagenNr = cxButtonEdit1->text();
    daten.stVertragsNr = cxButtonEdit2->text();
    daten.stProjekBez = cxLabel4->text();
    daten.stHersteller = cbHersteller->currentText();
    daten.itHerstellerInd = herstellerIndex();
    daten.stAnlagenTyp = cbAnlagenTyp->currentText();
    daten.itAnlagenInd = anlagenTypIndex();
    return daten;
}

// ---- interface test and unlock ------------------------------------------------------------------

void TFmWartungsStartNeu::uebergabe(const std::function<void(const Anlagendaten&)>& lesefenster,
                                    const QString& schnittstelle)
{
    // Without an installed read window the wizard stays open and only a warning goes to the debug
    // output.
    if (!lesefenster) {
        qWarning().noquote() << "No read window for" << cbHersteller->currentText() << cbAnlagenTyp->currentText();
        return;
    }
    const QStringList kopf = kopfZeilen(schnittstelle, false);
    bmaLog(kopf);
    rohdatenLog(kopf);
    // Runs while the wizard is still open. If it throws, accept is not reached and the technician
    // can try again.
    lesefenster(anlagendaten());
    accept();
}

void TFmWartungsStartNeu::cxButton3Click()
{
    laufeGeschuetzt([this] {
        const int hersteller = herstellerIndex();
        const int typ = anlagenTypIndex();
        // These two makers are handled before the question below, because no serial line is tested
        // for them: the read window takes over and the wizard closes.
        if (hersteller == kHoneywell) {
            uebergabe(module.clssLesen, QStringLiteral("Schnittstelle : WEB API "));
            return;
        }
        if (hersteller == kDetectomat && typ == kTypDc3500) {
            uebergabe(module.dc3500Lesen, QStringLiteral("Schnittstelle : IP "));
            return;
        }
        // Only writes the header lines and closes the wizard; no port is opened and no test runs
        // here.
        if (hersteller == kIfamX) {
            const QStringList kopf = kopfZeilen(QStringLiteral("Schnittstelle : ") + cxLabel9->text(), false);
            rohdatenLog(kopf);
            for (const QString& zeile : kopf)
                cxMemo1->appendPlainText(zeile);
            accept();
            return;
        }
        const auto antwort = platform::showMessage(
            platform::DialogKind::Bestaetigen,
            QStringLiteral("Dieser Verbindungstest ist nötig um die Kommunikation mit der BMA zu testen wenn sie "
                           "bereit sind drücken sie den Button \"JA\""),
            this);
        if (antwort == platform::DialogButton::Ja)
            schnittstellenTest();
    });
}

void TFmWartungsStartNeu::schnittstellenTest()
{
    // Must come before intGewBMZIndex is read below, since the selection of the receiver depends
    // on it.
    FmSystemLib->SetzeBMZ(herstellerIndex(), anlagenTypIndex(), intDruckerTyp);
    const QString schnittstelle = QStringLiteral("Schnittstelle : ") + cxLabel9->text();
    bmaLog(kopfZeilen(schnittstelle, true) << kBeginn);

    const int code = FmSystemLib->intGewBMZIndex;
    if (code == kCodeEspa) {
        // These panels report on the ESPA receiver's own port.
        schliesseEigenenPort();
        // The settings still come from nrComm1, because closing the port does not clear them. The
        // flag is false for a test and true in Freischalten; for wandlerStarten it is the other
        // way round, true for the test.
        if (module.espaStarten)
            mitPortHinweis([this] { module.espaStarten(portWerte(), false); });
    } else if (code == kCodeWandler) {
        // The display converter listens on a port of its own.
        schliesseEigenenPort();
        setzeTestFlags(true, false, false);
        if (module.wandlerStarten)
            mitPortHinweis([this] { module.wandlerStarten(portWerte(), true); });
    } else {
        // Set before the port opens, so that the first received block is already treated as part
        // of a test.
        setzeTestFlags(true, false, false);
        // Throws if the port cannot be opened, so the timer below starts only with an open port.
        oeffneEigenenPort();
        if (code == kCodeUsi4 && module.usi4StarteTimer)
            module.usi4StarteTimer();
    }

    // Comes last, so raw-data log and memo show a test header only if the start has thrown no
    // error.
    schreibeTestKopf(schnittstelle);
}

// The header lines of a test, with its first line, to the raw-data log and the memo.
void TFmWartungsStartNeu::schreibeTestKopf(const QString& schnittstelle)
{
    const QStringList kopf = kopfZeilen(schnittstelle, false) << kBeginn;
    rohdatenLog(kopf);
    // The memo is not cleared between tests, so repeated tests appear one below the other until
    // the next Neu.
    for (const QString& zeile : kopf)
        cxMemo1->appendPlainText(zeile);
}

void TFmWartungsStartNeu::Freischalten()
{
    // For this maker the button's handler does the whole hand-over and closes the wizard, so
    // "Start" needs no unlocking.
    if (herstellerIndex() == kHoneywell) {
        cxButton3Click();
        return;
    }
    laufeGeschuetzt([this] {
        FmSystemLib->SetzeBMZ(herstellerIndex(), anlagenTypIndex(), intDruckerTyp);
        const QString schnittstelle = QStringLiteral("Schnittstelle : ") + cxLabel9->text();
        bmaLog(kopfZeilen(schnittstelle, true));

        // Same selection as in schnittstellenTest, but the wizard's own port is not opened here:
        // the last branch goes on with whatever a preceding test has opened.
        const int code = FmSystemLib->intGewBMZIndex;
        if (code == kCodeEspa) {
            schliesseEigenenPort();
            if (module.espaStarten)
                mitPortHinweis([this] { module.espaStarten(portWerte(), true); });
        } else if (code == kCodeWandler) {
            if (module.wandlerStarten)
                module.wandlerStarten(portWerte(), false);
        } else {
            // No test any more; storing and sending begin with "Start".
            setzeTestFlags(false, false, true);
            if (code == kCodeUsi4 && module.usi4StarteTimer)
                module.usi4StarteTimer();
        }

        schreibeTestKopf(schnittstelle);
        // Last step on purpose: if a receiver throws, "Start" stays locked.
        SchalteStartFrei();
    });
}

// Neu locks the button again, so an unlock lasts for one run of the wizard.
void TFmWartungsStartNeu::SchalteStartFrei() { btnStart->setEnabled(true); }

void TFmWartungsStartNeu::oeffneEigenenPort()
{
    // Closing first lets a repeated test open the port with settings changed in the meantime.
    schliesseEigenenPort();
    TFmBMALib::SetzeComPort(*nrComm1);
    mitPortHinweis([this] { nrComm1->open(); });
}

void TFmWartungsStartNeu::mitPortHinweis(const std::function<void()>& oeffnen)
{
    try {
        oeffnen();
    } catch (const platform::Error& error) {
        // Errors about the port are recognised by the start of their message, so a new wording in
        // the port class has to be followed here. Others pass through unchanged.
        if (!error.message().startsWith(QStringLiteral("Die Schnittstelle ")))
            throw;
        // Replaces the error with one that lists what to check. It is thrown, not shown, so calls
        // belong inside laufeGeschuetzt.
        throw platform::Error(oeffnenFehlgeschlagen(nrComm1->portName, error.message()));
    }
}

void TFmWartungsStartNeu::schliesseEigenenPort()
{
    // May be called at any time, also when the port was never opened.
    if (nrComm1->isOpen())
        nrComm1->close();
}

void TFmWartungsStartNeu::nrComm1AfterReceive(const QByteArray& block)
{
    // A serial block can begin or end in the middle of a message. m_cutter is a member, so its
    // state lasts from one block to the next.
    if (FmBMALib)
        FmBMALib->verarbeite(m_cutter, block);
}

// ---- the other buttons ------------------------------------------------------------------------------

void TFmWartungsStartNeu::cxButton4Click()
{
    if (!FmRohdaten)
        return;
    FmRohdaten->show();
    FmRohdaten->raise();
}

void TFmWartungsStartNeu::cxButton5Click()
{
    if (module.espaCacheLoeschen)
        laufeGeschuetzt(module.espaCacheLoeschen);
}

// The check result is kept, so "Weiter" is enabled again at once on page one.
void TFmWartungsStartNeu::ZurueckClick() { zeigeSeite(0); }

void TFmWartungsStartNeu::WeiterClick()
{
    if (!btnWeiter->isEnabled())
        return;
    laufeGeschuetzt([this] {
        // Stored before the page changes: if storing fails, the message appears and page one
        // stays.
        speicherePort();
        zeigeSeite(1);
    });
}

void TFmWartungsStartNeu::AbbruchClick()
{
    laufeGeschuetzt([this] {
        // Ports and timer are stopped before the question. After "Nein" the wizard stays open, but
        // a new test is needed to receive anything.
        schliesseEigenenPort();
        if (module.nebenportsSchliessen)
            module.nebenportsSchliessen();
        if (module.usi4StoppeTimer)
            module.usi4StoppeTimer();
        if (platform::showMessage(platform::DialogKind::Bestaetigen,
                                  QStringLiteral("Wollen Sie wirklich den Vorgang abbrechen?"), this)
            == platform::DialogButton::Ja)
            reject();
    });
}

void TFmWartungsStartNeu::StartClick()
{
    // Also covers calls that do not come from a click on the button.
    if (!btnStart->isEnabled())
        return;
    laufeGeschuetzt([this] {
        speicherePort();
        if (module.usi4StoppeTimer)
            module.usi4StoppeTimer();
        // Closed before onStart so that the maintenance can open the same port.
        schliesseEigenenPort();
        const QString anlagenNr = cxButtonEdit1->text();
        const QString vertragsNr = cxButtonEdit2->text();
        FmSystemLib->sLastABMA = anlagenNr;
        FmSystemLib->sLastPBMA = vertragsNr;
        // Contract number before system number, the reverse of their order on the page. Both are
        // strings, so the compiler would not notice an exchange.
        if (onStart)
            onStart(vertragsNr, anlagenNr, cxLabel4->text(), cbHersteller->currentText(), cbAnlagenTyp->currentText(),
                    herstellerIndex(), anlagenTypIndex(), intDruckerTyp);
        accept();
    });
}

// ---- keys ---------------------------------------------------------------------------------------------

bool TFmWartungsStartNeu::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Drops other modifiers such as the keypad flag, so that the comparisons below see only Shift,
    // Ctrl and Alt.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_F2 && mods == Qt::NoModifier) {
        cxButton4->show();
        return true;
    }
    // Fills in a fixed pair of numbers. They still have to pass the cloud check like typed ones.
    if (key == Qt::Key_F2 && mods == Qt::ControlModifier) {
        cxButtonEdit1->setText(QStringLiteral("ABMA-dc3500GLT"));
        cxButtonEdit2->setText(QStringLiteral("PBMA-dc3500GLT"));
        return true;
    }
    // Unlocks "Start" from the keyboard without a preceding test.
    if (key == Qt::Key_F12 && mods == Qt::ControlModifier) {
        Freischalten();
        return true;
    }
    return false;
}

bool TFmWartungsStartNeu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the key from the control and from its parents, so one key press
        // acts only once.
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFmWartungsStartNeu::keyPressEvent(QKeyEvent* event)
{
    // Handles the keys when the dialog itself has the focus, because the filter is installed on
    // its children only.
    if (FormKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Left only through its own buttons.
        event->accept();
        // QDialog would close on Escape without asking, so the key takes the path of "Abbruch"
        // with its question.
        AbbruchClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFmWartungsStartNeu::closeEvent(QCloseEvent* event)
{
    // Ignored first, since an accepted event would close the wizard whatever the answer. On "Ja"
    // AbbruchClick closes it through reject.
    event->ignore();
    AbbruchClick();
}
