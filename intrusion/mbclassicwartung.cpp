/*
 * Runs the walk test of a panel over a serial line and shows it in a modal window. m_framer cuts
 * the received bytes into records, WerteDatenSatzAus() reads them and CheckMeldePunkt() judges
 * them against the marked points in virtFilter and the status kept in the model. A completed test
 * goes through sendeErstenTest() into virtCloudMelder, where SchreibeCloudStatus() later finds it
 * by its id. SetzeComPara() carries the model's settings into the port; StartDerWartung() opens
 * the port without doing so itself. Start and close raise m_run, so call-backs of an earlier run
 * fall away.
 */
#include "intrusion/mbclassicwartung.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "intrusion/emadbclass.h"
#include "intrusion/walktestparts.h"
#include "intrusion/walktestsetup.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "settings/systemmeldung.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttlog.h"
#include "workflow/sendewarten.h"
#include "workflow/statushints.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFrmMB_Classic_Wartung* FrmMB_Classic_Wartung = nullptr;

namespace {

QString zeit(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

// The grid's view of the points: all rows, one area's, or the marked ones.
class MbClassicGridModel : public walktest::Punktfilter<VirtMelderTable> {
public:
    using Punktfilter::Punktfilter;

    // The three yes/no fields are held as numbers: 1 gives a ticked box, another value such as 0
    // an empty one. Their text is blanked, or the number would stand beside the box.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The proxy's column number serves directly as the field number, so the filter model has
        // to keep the columns in the order of the source.
        const QString feld = VirtMelderTable::fieldNames().value(index.column());
        const bool haken = feld == QLatin1String("PuefenJN") || feld == QLatin1String("MP_Cloud_Geprueft")
            || feld == QLatin1String("Ueberprueft");
        // Asks the base class, because this override blanks the display text: asking itself would
        // give 0 and an empty box in every row.
        if (haken && role == Qt::CheckStateRole)
            return QSortFilterProxyModel::data(index, Qt::DisplayRole).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (haken && role == Qt::DisplayRole)
            return {};
        return QSortFilterProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QString feld = VirtMelderTable::fieldNames().value(section);
            if (feld == QLatin1String("MP_Cloud_Geprueft"))
                return QStringLiteral("Letzt. Wartung");
            if (feld == QLatin1String("sType"))
                return QStringLiteral("Typ");
        }
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

TFrmMB_Classic_Wartung::TFrmMB_Classic_Wartung(QWidget* parent)
    : WalkTestFenster(parent, QStringLiteral("des Melders"))
{
    setWindowTitle(QStringLiteral("Wartung MB Classic"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1100, 650);

    nrComWartung = new SerialPort(this);
    // The call-backs are set before anything opens the port, so no bytes and no loss go unheard.
    // They hold a bare pointer to the window, which owns the port as its child.
    nrComWartung->onReceive = [this](const QByteArray& bytes) { nrComWartungAfterReceive(bytes); };
    nrComWartung->onLinkLost = [this](const QString& grund) { VerbindungVerloren(grund); };
    nrComWartung->onLinkRestored = [this] { VerbindungWieder(); };

    auto* toolBar = new QToolBar(this);
    baueBereichswahl(toolBar);
    dxBarButton4 = toolBar->addAction(QStringLiteral("Alle"));
    dxBarButton6 = toolBar->addAction(QStringLiteral("Markierte"));
    dxBarButton6->setToolTip(QStringLiteral("Filter gesetzt"));
    toolBar->addSeparator();
    dxBarButton1 = toolBar->addAction(QStringLiteral("Wartung starten"));
    dxBarButton2 = toolBar->addAction(QStringLiteral("Wartung stoppen"));
    dxBarButton10 = toolBar->addAction(QStringLiteral("Wartung beenden"));
    dxBarSubItem1 = walktest::logsMenu(toolBar, &m_logsAction);

    m_grid = new MbClassicGridModel(this);
    m_grid->setSourceModel(&virtMelder);
    baueGrid(m_grid);
    const QStringList shown = {QStringLiteral("MP_Cloud_Geprueft"), QStringLiteral("sType"),
                               QStringLiteral("PuefenJN"),          QStringLiteral("Meldepunkt"),
                               QStringLiteral("Name"),              QStringLiteral("Bereich"),
                               QStringLiteral("Ueberprueft"),       QStringLiteral("Status"),
                               QStringLiteral("Anzahl"),            QStringLiteral("Datum"),
                               QStringLiteral("Uhrzeit")};
    walktest::zeigeSpalten(cxGrid1, shown);

    baueMemo();
    cxMemo1->hide();
    baueFenster(toolBar, 4, true);

    tiHeartbeat = new QTimer(this);
    tiHeartbeat->setInterval(kHeartbeatMs);
    // The timer rests during the check, so an event loop opened by the check cannot start a second
    // one. After "Wartung stoppen" the ticks go on but end at the flag.
    connect(tiHeartbeat, &QTimer::timeout, this, [this] {
        if (!bWartungStartJN)
            return;
        tiHeartbeat->stop();
        CheckHeartBeatState();
        tiHeartbeat->start();
    });

    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { cxGrid1DBTableView1DblClick(); });
    connect(dxBarCombo1, &QComboBox::currentIndexChanged, this, [this] { dxBarCombo1Change(); });
    connect(dxBarButton4, &QAction::triggered, this, &TFrmMB_Classic_Wartung::dxBarButton4Click);
    connect(dxBarButton6, &QAction::triggered, this, &TFrmMB_Classic_Wartung::dxBarButton6Click);
    connect(dxBarButton1, &QAction::triggered, this, &TFrmMB_Classic_Wartung::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmMB_Classic_Wartung::dxBarButton2Click);
    connect(dxBarButton10, &QAction::triggered, this, &TFrmMB_Classic_Wartung::dxBarButton10Click);
    // Tested once, here: the notes follow the sender only if the cloud module exists before the
    // window is built.
    if (FmCloudAPI)
        connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &TFrmMB_Classic_Wartung::zeigeHinweise);
    schreibeZaehler();
}

TFrmMB_Classic_Wartung::~TFrmMB_Classic_Wartung() { walktest::vergiss(FrmMB_Classic_Wartung, this); }

TFrmMB_Classic_Class& TFrmMB_Classic_Wartung::punkte()
{
    return walktest::eigenOderProgramm(model, FrmMB_Classic_Class);
}

// --- port ---

void TFrmMB_Classic_Wartung::SetzeComPara()
{
    // Closing first hands over what was received under the old settings, and happens even when no
    // port is chosen.
    schliessePort();
    const TFrmMB_Classic_Class& m = punkte();
    if (m.strComPort.isEmpty())
        return;
    nrComWartung->portName = m.strComPort;
    nrComWartung->baudRate = int(m.baudrate);
    // A parity, stop bit or data bit setting that cannot be read falls back to a default; with all
    // three unreadable the port runs as 8N1.
    nrComWartung->parity = SerialPort::parityForLetter(m.strPar).value_or(QSerialPort::NoParity);
    nrComWartung->stopBits = SerialPort::stopBitsForText(m.strStopBit).value_or(QSerialPort::OneStop);
    nrComWartung->dataBits = SerialPort::dataBitsFor(m.Datenbits).value_or(QSerialPort::Data8);
}

bool TFrmMB_Classic_Wartung::oeffnePort()
{
    // An open port counts as success, so callers need not check first.
    if (nrComWartung->isOpen())
        return true;
    // A failed open is logged and shown here; callers just get false and must leave the test
    // stopped.
    try {
        nrComWartung->open();
        walktest::emaLog(zeit(now()) + QStringLiteral(" Schnittstelle geöffnet: ") + nrComWartung->portName);
        return true;
    } catch (const platform::Error& e) {
        walktest::emaLog(zeit(now()) + QLatin1Char(' ') + e.message());
        memo(zeit(now()) + QLatin1Char(' ') + e.message());
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        return false;
    }
}

void TFrmMB_Classic_Wartung::schliessePort()
{
    // Closed first, so that nothing new arrives while the rest is handed over. beende() closes
    // without the second step, and the next start discards what was left.
    nrComWartung->close();
    // What the port still holds belongs to this run.
    nrComWartung->deliverPending();
}

void TFrmMB_Classic_Wartung::VerbindungVerloren(const QString& grund)
{
    meldeVerloren(grund);
    zeigeHinweise();
    zeigeVerbindung();
}

void TFrmMB_Classic_Wartung::VerbindungWieder()
{
    // The silence before the loss is no silence of the line that is back.
    punkte().dLastHeartBeat = meldeWieder();
    // A line quiet for 40 s before the loss and away for 30 s would stand at 70 s, past the limit
    // of 50, so the time starts anew. The flag is cleared as well because zeigeVerbindung() reads
    // it at once, before the next tick.
    m_stumm = false;
    zeigeHinweise();
    zeigeVerbindung();
}

// --- start ---

void TFrmMB_Classic_Wartung::StartDerWartung()
{
    // Checked before anything is changed, so a refused start leaves the lists and buttons of the
    // last run as they were.
    if (punkte().strComPort.isEmpty()) {
        walktest::bittePortWaehlen(this);
        return;
    }
    // Cuts off call-backs of the run before: one queued in run 3 finds 4 here and leaves the
    // window alone.
    ++m_run;
    m_closing = false;
    m_stumm = false;
    m_speicher.reset();
    m_ausfall.clear();

    cxMemo1->clear();
    cxMemo1->hide();
    QStringList bereiche;
    for (int i = 0; i < punkte().GetBereiche_Count(); ++i)
        bereiche << punkte().ReadBereichName(i);
    fuelleBereiche(bereiche);
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(true);
    dxBarButton6->setVisible(false);

    bPruefungJN_Mark = false;
    bWartungStartJN = true;
    tiHeartbeat->start();
    if (FrmMQTTModul) {
        FrmMQTTModul->bAllesOK = true;
        FrmMQTTModul->tiPingTimer->start();
    }

    // With virtCloudMelder empty, a point's next completed test counts as its first again. With
    // virtFilter empty, no record is judged until points are marked.
    virtCloudMelder.clear();
    virtFilter.clear();
    verbindeApp();

    // A record begun before this start is no record of it.
    m_framer.clear();
    nrComWartung->discardPending();
    // A port that fails to open does not end the start: the window still comes up, in the stopped
    // state, and "Wartung starten" can try again.
    if (!oeffnePort()) {
        bWartungStartJN = false;
        dxBarButton1->setEnabled(true);
        dxBarButton2->setEnabled(false);
    }

    nullZaehler();
    zeigeHinweise();

    // A stamp left from an earlier test would be older than 50 s and report a silent line at the
    // first tick.
    punkte().dLastHeartBeat = now();
    m_logsAction->setVisible(false);
    zeigeAlle();
    // Blocks until the window is closed, so all preparation has to stand above it.
    platform::execModal(*this);
}

void TFrmMB_Classic_Wartung::verbindeApp()
{
    // Skips the app alone; the walk test itself runs on without it.
    if (!FmSystemLib || !FmSystemLib->bMQTTJN || !FrmMQTTModul || !FrmMQTTLib)
        return;
    walktest::verbindeApp();
    FrmMQTTLib->Clear_Filter();
    // The broker accepts the link from the event loop: the empty filter goes
    // out then, and the window is not blocked meanwhile.
    sendeLeerenFilter(m_run);
}

void TFrmMB_Classic_Wartung::sendeLeerenFilter(quint64 run)
{
    // The run number from the start ends a waiting chain once the window was closed or started
    // again, so an old chain cannot empty the app's filter in a new test.
    if (run != m_run || !FrmMQTTModul)
        return;
    if (FrmMQTTModul->isConnecting()) {
        QTimer::singleShot(50, this, [this, run] { sendeLeerenFilter(run); });
        return;
    }
    // Reached once the connecting is over, with or without a link. A failure is logged and not
    // tried again.
    if (!FrmMQTTModul->bConnectJN || !walktest::publishApp(walktest::kLeererFilter))
        walktest::mqttLog(QStringLiteral("FEHLER beim Filter Setzen (auf 0 setzen)"));
}

// --- receiving ---

void TFrmMB_Classic_Wartung::nrComWartungAfterReceive(const QByteArray& bytes)
{
    // One delivery may complete no record, one or several; an unfinished rest waits in m_framer
    // for the next bytes.
    for (const QByteArray& satz : m_framer.feed(bytes)) {
        // An empty record is kept out of the log but still passed on below, because it counts as a
        // sign of life.
        if (!satz.isEmpty()) {
            const QString text = platform::fromAnsi(satz);
            walktest::emaLog(text);
            memo(zeit(now()) + QStringLiteral(":") + text);
        }
        WerteDatenSatzAus(satz);
    }
    if (const int zuLang = m_framer.takeOverlong())
        walktest::emaLog(QStringLiteral("%1 Datensatz ohne Ende nach %2 Zeichen verworfen").arg(zuLang).arg(MbClassicFramer::kMaxRecord));
}

void TFrmMB_Classic_Wartung::WerteDatenSatzAus(const QByteArray& satz)
{
    const QDateTime jetzt = now();
    const QString text = platform::fromAnsi(satz);
    TFrmMB_Classic_Class& m = punkte();
    // Set before anything is parsed: even an empty, unreadable or unknown record proves that the
    // line is alive.
    m.dLastHeartBeat = jetzt;
    // Bytes handed over after the port was lost must not report the line as good.
    if (FrmMQTTModul && !nrComWartung->isLinkLost())
        FrmMQTTModul->bAllesOK = true;
    memo(zeit(jetzt) + QStringLiteral(" : Check des Heartbeat : ") + text);
    if (satz.isEmpty())
        return;

    const QString punkt = TFrmMB_Classic_Class::GetMeldeGruppe(satz);
    const QString status = TFrmMB_Classic_Class::GetStatus(satz);
    const QString bereich = m.GetBereich(punkt);
    const QString name = m.GetPointName(punkt, bereich);
    const std::optional<qint32> p = TFrmMB_Classic_Class::toInt(punkt);
    const std::optional<qint32> a = TFrmMB_Classic_Class::toInt(bereich);
    const std::optional<qint32> s = TFrmMB_Classic_Class::toInt(status);
    // Point and status have to be numbers, or the record is dropped. The area is tested apart,
    // since it comes from the model's point list and not from the record.
    if (punkt.isEmpty() || !p || !s) {
        const QString line = QStringLiteral("Datensatz nicht lesbar, ignoriert: ") + text;
        walktest::emaLog(line);
        memo(line);
        return;
    }
    if (bereich.isEmpty() || !a) {
        memo(QStringLiteral("MP ") + punkt + QStringLiteral(" ist nicht in der Punkteliste"));
        return;
    }
    const QString line = QStringLiteral("MP ") + punkt + QStringLiteral(" Bereich ") + bereich + QStringLiteral(" Name ")
        + name + QStringLiteral(" Status ") + status;
    memo(line);
    walktest::emaLog(line);
    CheckMeldePunkt(*p, *a, *s);
}

void TFrmMB_Classic_Wartung::CheckMeldePunkt(int p, int a, int s)
{
    TFrmMB_Classic_Class& m = punkte();
    m.dLastHeartBeat = now();
    // Point and area must both match a mark. For other points the method ends here, before their
    // status in the model or their grid rows are touched.
    const bool imFilter = std::any_of(virtFilter.begin(), virtFilter.end(),
                                      [&](const FilterSatz& f) { return f.Meldepunkt == p && f.Bereich == a; });
    if (!imFilter)
        return;
    memo(QStringLiteral("Ist in Filter MP %1 Bereich%2").arg(p).arg(a));
    // In the model 1 is triggered, -1 and 0 are rest. Starting at -1, the records 1, 1, 0 run like
    // this: the first stores 1, the second equals it and ends here, the 0 stores -1 and completes
    // a test.
    const int alt = m.ReadStatus(p, a);
    if (s == alt)
        return;
    bool geaendert = false;
    bool getestet = false;
    if ((alt == -1 || alt == 0) && s == 1) {
        m.WriteStatus(p, a, 1);
        geaendert = true;
    } else if (alt == 1 && s == 0) {
        // Rest is stored as -1, so a further 0 is not equal to it and gets past the check above:
        // it renews the row's time and status, but is no test and is not sent.
        m.WriteStatus(p, a, -1);
        geaendert = true;
        getestet = true;
    }
    if (getestet && !sendeErstenTest(p, a)) {
        // Not stored: the point stays triggered, so its next rest tries again.
        m.WriteStatus(p, a, 1);
        // With both flags down the row's count does not rise, and the app is not told of a rest
        // that was not stored.
        geaendert = false;
        getestet = false;
    }

    const QDate heute = now().date();
    const QTime jetzt = now().time();
    std::optional<int> anzahl;
    jedeZeile(virtMelder, [&](VirtMelderSatz& satz) {
        if (satz.Meldepunkt != p)
            return false;
        satz.Datum = heute;
        satz.Uhrzeit = jetzt;
        satz.Status = s;
        // Ueberprueft goes from 0 to 1 once, while Anzahl rises with each completed test: three
        // tests from zero leave 1 and 3.
        if (getestet && satz.Ueberprueft == 0)
            satz.Ueberprueft = 1;
        if (getestet) {
            ++satz.Anzahl;
            // The count for the app comes from the first row that matches the area too; without
            // such a row 0 is sent.
            if (!anzahl && satz.Bereich == a)
                anzahl = satz.Anzahl;
        }
        return true;
    });

    // The last argument is the number of tests, or -1 for a change that completes none. Point 12
    // in area 2 first sends status 1 with -1, then on its first return to rest status 0 with 1.
    if (geaendert)
        sendeStatus(p, a, s, getestet ? anzahl.value_or(0) : -1);
}

// A completed test: a new id; the point's first test in this walk test is
// stored and then sent. False when it could not be stored.
bool TFrmMB_Classic_Wartung::sendeErstenTest(int p, int a)
{
    TFrmMB_Classic_Class& m = punkte();
    const QString name = m.ReadMeldepunktName(p, a);
    // Drawn before the look at earlier tests, so a repeated test uses up an id as well. Without
    // the cloud module the id is 0.
    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    const bool gesendet = std::any_of(virtCloudMelder.begin(), virtCloudMelder.end(),
                                      [&](const CloudSatz& c) { return c.iMeldePunkt == p && c.bGesendet == 1; });
    // A repeat is a success for the caller: status and count move on, but nothing is stored or
    // queued again.
    if (gesendet)
        return true;
    memo(QStringLiteral("Cloud %1/%2=%3 ID %4").arg(a).arg(p).arg(name).arg(mid));
    const walktest::Gespeichert gespeichert = speichere(QString::number(a), QStringLiteral("Bereich"), QString::number(p),
                                                        name, m.ReadTyp(p, a), mid, QStringLiteral("Melder"));
    // Leaving before the entry is added to virtCloudMelder keeps the point open for another try,
    // which then draws a new id.
    if (!gespeichert.ok)
        return false;

    const QDateTime jetzt = now();
    CloudSatz satz;
    satz.Datum = jetzt.date();
    satz.Uhrzeit = jetzt.time();
    satz.Meldung = name;
    satz.iBereich = a;
    satz.iMeldePunkt = p;
    satz.MP_Name = name;
    satz.MITID = mid;
    satz.bGesendet = 1;
    satz.dsn = gespeichert.dsn;
    // Entered before sending, because the confirmation looks the entry up by its id and would
    // otherwise find nothing.
    virtCloudMelder << satz;
    const quint64 run = m_run;
    // Run and id are captured as values and compared when the confirmation comes, which may be
    // after the close or in a later run.
    walktest::sendeMelder(jetzt, p, a, name, mid, satz.dsn, record(), this, [this, run, mid] {
        if (m_run == run && !m_closing)
            SchreibeCloudStatus(mid);
    });
    zaehleGesendet();
    return true;
}

// --- acknowledgements ---

void TFrmMB_Classic_Wartung::SchreibeCloudStatus(int intMIT_ID)
{
    // An entry already confirmed no longer matches, so a second acknowledgement of the same id
    // raises no counter; the texts are refreshed all the same.
    const auto satz = std::find_if(virtCloudMelder.begin(), virtCloudMelder.end(),
                                   [&](const CloudSatz& c) { return c.MITID == intMIT_ID && c.CloudStatus == 0; });
    if (satz != virtCloudMelder.end()) {
        satz->CloudStatus = 1;
        zaehleAntwort();
    }
    schreibeZaehler();
    zeigeHinweise();
    // satz points into virtCloudMelder, so nothing may add to or clear that list until the loop
    // below is done.
    if (satz == virtCloudMelder.end())
        return;
    // The point's row, shown or not.
    bool markiert = false;
    jedeZeile(virtMelder, [&](VirtMelderSatz& melder) {
        if (markiert || melder.Meldepunkt != satz->iMeldePunkt || melder.Bereich != satz->iBereich)
            return false;
        melder.MP_Cloud_Geprueft = 1;
        markiert = true;
        return true;
    });
}

// --- heartbeat ---

void TFrmMB_Classic_Wartung::CheckHeartBeatState()
{
    // secsTo() gives whole seconds and the limit itself still passes: 50 is not silent, 51 is. The
    // flag is worked out anew at each tick, so a fresh record lifts it at the next one.
    m_stumm = punkte().dLastHeartBeat.secsTo(now()) > kStilleSekunden;
    zeigeVerbindung();
}

// The notice window and the app's ping follow the line: silent or lost is bad.
void TFrmMB_Classic_Wartung::zeigeVerbindung()
{
    walktest::meldeVerbindung(!m_stumm && !nrComWartung->isLinkLost());
}

// --- marking ---

void TFrmMB_Classic_Wartung::setCurrentRow(int row) { walktest::setzeZeile(cxGrid1, m_grid, virtMelder, row); }

void TFrmMB_Classic_Wartung::cxGrid1DBTableView1DblClick()
{
    const int row = zeileZumMarkieren();
    if (row < 0)
        return;
    // Counted before the change, so the warning comes while exactly ten points are marked. It does
    // not stop the marking.
    if (virtFilter.size() == 10)
        warneVieleMarkiert();
    VirtMelderSatz satz = virtMelder.at(row);
    // The double click toggles: a row at 1 leaves the filter, another joins it. The changed copy
    // is then written back, so that row and list agree.
    const bool add = satz.PuefenJN != 1;
    SchreibeFilter(satz.Meldepunkt, satz.Bereich, add, satz.Name);
    satz.PuefenJN = add ? 1 : 0;
    virtMelder.setAt(row, satz);
    zeigeButton6();
}

void TFrmMB_Classic_Wartung::SchreibeFilter(int p, int a, bool add, const QString& text)
{
    if (add) {
        // Added without a search for an earlier entry; the caller's toggle keeps a pair from going
        // in twice.
        virtFilter << FilterSatz{p, text, a, 1, false};
    } else {
        const auto f = std::find_if(virtFilter.begin(), virtFilter.end(),
                                    [&](const FilterSatz& s) { return s.Meldepunkt == p && s.Bereich == a; });
        if (f != virtFilter.end())
            virtFilter.erase(f);
    }
    zeigeMarkierte();
    // The app gets the whole list after each change, not the difference: with points 3 and 5
    // marked, removing 5 sends just 3, and removing 3 as well sends an empty list.
    QList<QPair<int, int>> paare;
    for (const FilterSatz& f : virtFilter)
        paare.append({f.Meldepunkt, f.Bereich});
    walktest::sendeFilter(paare);
}

void TFrmMB_Classic_Wartung::zeigeMarkierte() { walktest::zeigeMarkierte(m_panels[3], int(virtFilter.size())); }

void TFrmMB_Classic_Wartung::zeigeButton6() { dxBarButton6->setVisible(!virtFilter.isEmpty()); }

void TFrmMB_Classic_Wartung::ClearFilter()
{
    // Stands before the early return, so the area choice is reset even when nothing was marked.
    zeigeAlleBereiche();
    if (virtFilter.isEmpty())
        return;
    jedeZeile(virtMelder, [](VirtMelderSatz& satz) {
        if (satz.PuefenJN != 1)
            return false;
        satz.PuefenJN = 0;
        return true;
    });
    // Neither this method nor WriteMeldePunkt() sends the filter out, since the change comes from
    // the app.
    virtFilter.clear();
    zeigeMarkierte();
    zeigeButton6();
}

void TFrmMB_Classic_Wartung::WriteMeldePunkt(int iBereich_idx, int iPoint_idx)
{
    // The parameters come area first, while the model and FilterSatz take the point first; both
    // are int, so a swap would compile unnoticed. The pair is added unchecked, so ClearFilter()
    // belongs before a new set.
    virtFilter << FilterSatz{iPoint_idx, punkte().ReadMeldepunktName(iPoint_idx, iBereich_idx), iBereich_idx, 1, false};
    zeigeMarkierte();
    jedeZeile(virtMelder, [&](VirtMelderSatz& satz) {
        if (satz.Meldepunkt != iPoint_idx || satz.Bereich != iBereich_idx)
            return false;
        satz.PuefenJN = 1;
        return true;
    });
    zeigeButton6();
}

void TFrmMB_Classic_Wartung::dxBarCombo1Change()
{
    const QString text = dxBarCombo1->currentText();
    // An empty choice counts as all areas. A name the model has no number for gives -1 and leaves
    // the shown rows as they are.
    if (text == walktest::kAlleBereiche || text.isEmpty()) {
        zeigeAlle();
    } else if (const qint32 bereich = punkte().ReadBereichNummer(text); bereich != -1) {
        zeigeBereich(bereich);
    }
    zeigeButton6();
}

void TFrmMB_Classic_Wartung::dxBarButton4Click() { zeigeAlle(); }

// --- status bar ---

bool TFrmMB_Classic_Wartung::panelOrange(int i) const
{
    // The range is tested before the cast, since -1 as std::size_t would be a huge index.
    return i >= 0 && i < 4 && walktest::istOrange(m_panels[std::size_t(i)]);
}
QString TFrmMB_Classic_Wartung::verbindungHinweis() const { return m_verbindungHinweis->text(); }

// --- buttons ---

void TFrmMB_Classic_Wartung::dxBarButton1Click()
{
    // Half a record from before the stop would otherwise join the first bytes after it. m_run
    // stays as it is, so the walk test goes on with its marks, counts and open confirmations.
    m_framer.clear();
    if (!oeffnePort())
        return;
    // Opened by hand while it was lost: it is back.
    if (!m_ausfall.hinweis().isEmpty())
        VerbindungWieder();
    dxBarButton1->setEnabled(false);
    dxBarButton2->setEnabled(true);
    // The time spent stopped is no silence: after a pause of five minutes the next tick would
    // otherwise report one.
    punkte().dLastHeartBeat = now();
    bWartungStartJN = true;
    tiHeartbeat->start();
}

void TFrmMB_Classic_Wartung::dxBarButton2Click()
{
    // A pause, not the end: the port is closed, but the marks and lists stay for "Wartung
    // starten".
    dxBarButton1->setEnabled(true);
    dxBarButton2->setEnabled(false);
    schliessePort();
    bWartungStartJN = false;
}

void TFrmMB_Classic_Wartung::dxBarButton10Click()
{
    // What the panel sent before the end belongs to the walk test.
    schliessePort();
    // Cleared after the port has handed over its rest, so that last records are still judged as
    // part of a running test. The timer stops before the dialogs below, which would otherwise let
    // it tick on.
    bWartungStartJN = false;
    tiHeartbeat->stop();
    if (const QString ausfall = m_ausfall.endeText(); !ausfall.isEmpty())
        platform::showMessage(platform::DialogKind::Warnung, ausfall, this);
    // Waits before beende(), because that raises m_run and confirmations arriving later no longer
    // mark their points.
    SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                             [this](const QString& line) { walktest::emaLog(line); });
    record().SaveData();
    beende();
    accept();
}

void TFrmMB_Classic_Wartung::beende()
{
    nrComWartung->close();
    bWartungStartJN = false;
    m_closing = true;
    // Also ends a chain of sendeLeerenFilter() that is still waiting for the broker.
    ++m_run;
    tiHeartbeat->stop();
    m_stumm = false;
    if (FrmSystemMeldung && FrmSystemMeldung->isVisible())
        FrmSystemMeldung->close();
}

void TFrmMB_Classic_Wartung::closeEvent(QCloseEvent* event)
{
    // Closing the window this way neither waits for the sender nor calls SaveData(); "Wartung
    // beenden" does both and ends with Accepted instead.
    beende();
    event->accept();
    done(QDialog::Rejected);
}

void TFrmMB_Classic_Wartung::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    zeigeMarkierte();
    zeigeAlle();
}

// --- keys ---

bool TFrmMB_Classic_Wartung::FormKeyDown(int key)
{
    switch (key) {
    // Each start hides the logs entry again, so F3 holds for one walk test.
    case Qt::Key_F3: m_logsAction->setVisible(true); return true;
    case Qt::Key_F5:
        if (FrmMQTTSend)
            FrmMQTTSend->Zeige();
        return true;
    case Qt::Key_F9: cxMemo1->setVisible(!cxMemo1->isVisible()); return true;
    // Made-up events are never stored or sent under live ids.
    case Qt::Key_F6:
    case Qt::Key_F7: return true;
    default: return false;
    }
}
