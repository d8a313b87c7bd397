/*
 * Runs a walk test on an alarm panel: point changes decoded from the serial link are compared with
 * the points the user marked, then counted, stored, queued to the cloud and published to the app.
 * A change enters at SchreibeDatenInTabelle and passes through speichereErstenTrigger to
 * publiziere; the cloud's answer comes back later in SchreibeCloudStatus. A mark is held twice, as
 * an entry of virtFilter and as PuefenJN in virtMelder, and both have to change together.
 * StartDerWartung resets the state before it shows the modal window, and beende closes the run,
 * whether the button or the window's close led there. A timer watches for silence on the line
 * beside all this.
 */
#include "telenot/complexwartung.h"

#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "intrusion/emadbclass.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "settings/systemmeldung.h"
#include "telenot/ft12link.h"
#include "telenot/matrix.h"
#include "workflow/emalog.h"
#include "workflow/mqttsend.h"
#include "workflow/sendewarten.h"
#include "workflow/statushints.h"

#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

TFrmTelenot_Complex_Wartung* FrmTelenot_Complex_Wartung = nullptr;

namespace {

QString zeit(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

// A phase that is still open has an invalid end and reads "bis jetzt". Several phases are joined
// with commas, and an empty list gives an empty text.
QString zeitraeume(const QList<QPair<QDateTime, QDateTime>>& phasen)
{
    QStringList texte;
    for (const auto& [von, bis] : phasen)
        texte << QStringLiteral("von %1 bis %2")
                     .arg(von.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                          bis.isValid() ? bis.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("jetzt"));
    return texte.join(QStringLiteral(", "));
}

}  // namespace

// --- the point table ---

void TelenotMelderTable::Clear()
{
    // m_nextKey is left as it is, so a key given before the clearing is not given again to a new
    // row.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// The texts are cut to their limits here, and a key brought along by the caller is overwritten.
// Keys start at 1, which leaves 0 to mean "no row"; SchreibeDatenInTabelle depends on that.
int TelenotMelderTable::Append(TelenotMelderSatz satz)
{
    satz.Name.truncate(40);
    satz.sTyp.truncate(20);
    satz.stBustyp.truncate(30);
    satz.AdrInHex.truncate(20);
    satz.iSatz_ID = m_nextKey++;
    const int row = int(m_rows.size());
    // The view has to hear of the new position before the list grows. With three rows present the
    // new row is 3, first and last alike.
    beginInsertRows({}, row, row);
    m_rows.append(std::move(satz));
    endInsertRows();
    return row;
}

void TelenotMelderTable::setAt(int row, TelenotMelderSatz satz)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // The row keeps its own key whatever the caller passes, so a record can be copied, changed and
    // written back. A row out of range is ignored without a message.
    satz.iSatz_ID = m_rows[row].iSatz_ID;
    m_rows[row] = std::move(satz);
    emit dataChanged(index(row, 0), index(row, kSpalten - 1));
}

int TelenotMelderTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TelenotMelderTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSpalten; }

QVariant TelenotMelderTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TelenotMelderSatz& s = m_rows.at(index.row());
    // A check column answers the check role alone and returns an empty value for the others, so no
    // bare 0 or 1 appears beside the box. Exactly 1 is ticked; other values are not.
    const auto haken = [role](int wert) -> QVariant {
        return role == Qt::CheckStateRole ? QVariant(wert == 1 ? Qt::Checked : Qt::Unchecked) : QVariant();
    };
    switch (index.column()) {
    case LetzteWartung: return haken(s.MP_Cloud_Geprueft);
    case Pruefen: return haken(s.PuefenJN);
    case Ueberprueft: return haken(s.Ueberprueft);
    default: break;
    }
    // Three states share this column: 1 is red, 0 is green, and anything else, such as the -1 of a
    // point not yet reported, is grey and has no text further down.
    if (index.column() == Status && role == Qt::DecorationRole)
        return s.Status == 1 ? QColor(220, 0, 0) : s.Status == 0 ? QColor(0, 160, 0) : QColor(160, 160, 160);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Typ: return s.sTyp;
    case Meldepunkt: return s.Meldepunkt;
    case Name: return s.Name;
    case Bereich: return s.Bereich;
    case Status: return s.Status == 1 ? QStringLiteral("Ausgelöst") : s.Status == 0 ? QStringLiteral("Ruhe") : QString();
    case Anzahl: return s.Anzahl;
    case Datum: return s.Datum.isValid() ? s.Datum.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    case Uhrzeit: return s.Uhrzeit.isValid() ? s.Uhrzeit.toString(QStringLiteral("HH:mm:ss")) : QString();
    case Bustyp: return s.stBustyp;
    default: return {};
    }
}

QVariant TelenotMelderTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles are picked by section number, so their order must follow the enum Spalte. A new
    // column needs its entry at the same place in both, and a case in data.
    static const QStringList kTitel{QStringLiteral("Letzt. Wartung"), QStringLiteral("Typ"),
                                    QStringLiteral("Prüfen"),         QStringLiteral("Meldepunkt"),
                                    QStringLiteral("Name"),           QStringLiteral("Bereich"),
                                    QStringLiteral("Überprüft"),      QStringLiteral("Status"),
                                    QStringLiteral("Anzahl"),         QStringLiteral("Datum"),
                                    QStringLiteral("Uhrzeit"),        QStringLiteral("Bustyp")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kSpalten)
        return kTitel.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The grid's view of the points: all rows, one area's, or the marked ones.
class TelenotGridView : public walktest::Punktfilter<TelenotMelderTable> {
public:
    using Punktfilter::Punktfilter;
};

// --- the window ---

TFrmTelenot_Complex_Wartung::TFrmTelenot_Complex_Wartung(QWidget* parent)
    : WalkTestFenster(parent, QStringLiteral("des Melders"))
{
    setWindowTitle(QStringLiteral("Telenot Complex Wartung"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1100, 650);

    link = new TelenotLink(this);
    link->auswertung.SchreibeDatenInTabelle = [this](const QString& hex, int state) { SchreibeDatenInTabelle(hex, state); };
    link->auswertung.memoLine = [this](const QString& line) { memo(line); };
    link->onRahmen = [this] { RahmenEmpfangen(); };
    // The link logs the loss and clears its framer first; the window tells it.
    const auto linkVerloren = link->nrComComplex->onLinkLost;
    // The assignment replaces the link's own handler, so the copy taken before it is called from
    // inside the new one. Without that call the link would not process the loss itself.
    link->nrComComplex->onLinkLost = [this, linkVerloren](const QString& grund) {
        linkVerloren(grund);
        VerbindungVerloren(grund);
    };
    // Only the return of the connection is acted on; a loss reaches the window through onLinkLost
    // above.
    link->onVerbindung = [this](bool verbunden) {
        if (verbunden)
            VerbindungWieder();
    };

    auto* toolBar = new QToolBar(this);
    baueBereichswahl(toolBar);
    dxBarButton6 = toolBar->addAction(QStringLiteral("Markierte"));
    dxBarButton6->setToolTip(QStringLiteral("Filter gesetzt"));
    toolBar->addSeparator();
    dxBarButton10 = toolBar->addAction(QStringLiteral("Wartung beenden"));
    dxBarSubItem1 = walktest::logsMenu(toolBar, &m_logsAction);

    m_grid = new TelenotGridView(this);
    m_grid->setSourceModel(&virtMelder);
    baueGrid(m_grid);
    cxGrid1->setAccessibleName(QStringLiteral("Meldepunkte"));

    baueMemo();
    cxMemo1->setAccessibleName(QStringLiteral("Diagnose"));
    cxMemo1->hide();
    baueFenster(toolBar, 4, true);

    tiVerbindung = new QTimer(this);
    tiVerbindung->setInterval(kVerbindungMs);
    connect(tiVerbindung, &QTimer::timeout, this, &TFrmTelenot_Complex_Wartung::CheckVerbindung);

    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { cxGrid1DBTableView1DblClick(); });
    connect(dxBarCombo1, &QComboBox::currentIndexChanged, this, [this] { dxBarCombo1Change(); });
    connect(dxBarButton6, &QAction::triggered, this, &TFrmTelenot_Complex_Wartung::dxBarButton6Click);
    connect(dxBarButton10, &QAction::triggered, this, &TFrmTelenot_Complex_Wartung::dxBarButton10Click);
    // These connections are made once, here. The cloud and broker objects therefore have to exist
    // before the window is constructed, or their state changes will not reach it.
    if (FmCloudAPI)
        connect(FmCloudAPI->melderSender, &EventSender::stateChanged, this, &TFrmTelenot_Complex_Wartung::zeigeHinweise);
    if (FrmMQTTModul)
        connect(FrmMQTTModul, &TFrmMQTTModul::stateChanged, this, &TFrmTelenot_Complex_Wartung::sendeLeerenFilter);
    schreibeZaehler();
}

TFrmTelenot_Complex_Wartung::~TFrmTelenot_Complex_Wartung() { walktest::vergiss(FrmTelenot_Complex_Wartung, this); }

TelenotAnlagenMatrix& TFrmTelenot_Complex_Wartung::punkte()
{
    return walktest::eigenOderProgramm(matrix, FrmTelenot_Complex_Matrix);
}

// --- start ---

void TFrmTelenot_Complex_Wartung::SetzeComPara() { link->SetzeComPara(); }

void TFrmTelenot_Complex_Wartung::StartDerWartung()
{
    link->auswertung.matrix = &punkte();
    // The number changes before anything else of the new run happens, so a confirmation still on
    // its way from an earlier run no longer matches in the call-back of speichereErstenTrigger.
    ++m_run;
    m_stumm = false;
    m_stille.clear();
    m_speicher.reset();
    m_ausfall.clear();

    cxMemo1->clear();
    cxMemo1->hide();
    FuelleComboBereiche();
    dxBarButton6->setVisible(false);
    bPruefungJN_Mark = false;
    link->bAktionInArbeit = false;

    // Nothing of an earlier walk test of this run decides anything here.
    virtCloudMelder.clear();
    virtFilter.clear();
    // The marks must go from the rows as well as from virtFilter. Status returns to -1 because a
    // trigger counts only from 0 to 1, so a state left from the last run cannot produce one.
    // MP_Cloud_Geprueft stays, since it tells of earlier knowledge of the cloud and not of this
    // run.
    jedeZeile(virtMelder, [](TelenotMelderSatz& satz) {
        satz.PuefenJN = 0;
        satz.Ueberprueft = 0;
        satz.Status = -1;
        satz.Anzahl = 0;
        satz.Datum = {};
        satz.Uhrzeit = {};
        return true;
    });
    // The matrix is reset too, because markiere copies a point's state from there into the row.
    for (TRecAnlagenMatrix& e : punkte().RecAnlagenMatrix)
        e.itStatus = -1;

    if (FrmMQTTModul) {
        FrmMQTTModul->bAllesOK = true;
        FrmMQTTModul->tiPingTimer->start();
    }
    verbindeApp();

    // A frame begun before this start is no frame of it.
    link->SchliessePort();
    // The pending data is dropped between closing and opening. Dropped after the opening, frames
    // that belong to this walk test could be lost with it.
    link->nrComComplex->discardPending();
    const bool offen = link->OeffnePort();
    zeigePort(offen);
    // A port that does not open is reported but does not stop the start; the window still appears,
    // with the failure in its status bar.
    if (!offen)
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Schnittstelle ") + link->stComSetting
                                  + QStringLiteral(" kann nicht geöffnet werden (siehe EMA Log)."),
                              this);

    nullZaehler();
    zeigeHinweise();

    bWartungLaeuft = true;
    // The silence is measured from the start until the first frame arrives. Without this line the
    // first tick would compare with the time of an earlier run and could report a silence at once.
    m_letzterRahmen = now();
    tiVerbindung->start();
    DevModeOff();
    zeigeAlle();
    platform::execModal(*this);
}

void TFrmTelenot_Complex_Wartung::FuelleComboBereiche()
{
    QStringList bereiche;
    for (int i = 0; i < punkte().GetBereiche_Count(); ++i)
        bereiche << punkte().ReadBereichName(i);
    fuelleBereiche(bereiche);
}

void TFrmTelenot_Complex_Wartung::zeigePort(bool offen)
{
    m_panels[3]->setText((offen ? QStringLiteral("Verbunden ") : QStringLiteral("NICHT Verbunden ")) + link->stComSetting);
}

// The app link: connected when it is not, and the empty filter announced
// once the broker has accepted it; the window is not blocked meanwhile.
void TFrmTelenot_Complex_Wartung::verbindeApp()
{
    m_leererFilterOffen = false;
    if (!FmSystemLib || !FmSystemLib->bMQTTJN || !FrmMQTTModul)
        return;
    walktest::verbindeApp();
    if (FrmMQTTLib)
        FrmMQTTLib->Clear_Filter();
    // The flag is set before the direct call, which serves a broker that is already connected.
    // While the connection is still being made, the call returns with the flag kept, and the
    // broker's stateChanged signal calls again.
    m_leererFilterOffen = true;
    sendeLeerenFilter();
}

void TFrmTelenot_Complex_Wartung::sendeLeerenFilter()
{
    if (!m_leererFilterOffen || !FrmMQTTModul || FrmMQTTModul->isConnecting())
        return;
    // Cleared before the attempt, so there is one attempt for each start. A failure is logged and
    // not repeated.
    m_leererFilterOffen = false;
    if (!FrmMQTTModul->bConnectJN || !walktest::publishApp(walktest::kLeererFilter))
        walktest::mqttLog(QStringLiteral("FEHLER beim Filter Setzen (auf 0 setzen)"));
}

// --- the panel's changes ---

bool TFrmTelenot_Complex_Wartung::IsInFilter(const QString& hex)
{
    // The addresses are compared as text, so the filter and the link must write the hex digits
    // alike, including upper and lower case.
    for (const FilterSatz& f : virtFilter)
        if (f.Hexadresse == hex) {
            memo(QStringLiteral("Ist in Filter MP ") + hex + u' ' + f.Bezeichnung);
            return true;
        }
    return false;
}

// The search goes by address and not by point number, so rows that share an address also share one
// stored first trigger. An unknown address gives 0.
int TFrmTelenot_Complex_Wartung::CheckCloudEintrag(const QString& hex) const
{
    for (const CloudSatz& c : virtCloudMelder)
        if (c.Hexadresse == hex)
            return c.bGesendet == 1 ? 1 : 0;
    return 0;
}

// Two passes over the rows of the address: the first writes the new state and notices a trigger,
// the second counts it. With Status 0 and Anzahl 2, a reported 1 gives Anzahl 3; a second 1 leaves
// it at 3; a 0 followed by a 1 makes it 4. A 1 on a row still at -1 sets the state without
// counting. Each of these reports is published, counted or not.
void TFrmTelenot_Complex_Wartung::SchreibeDatenInTabelle(const QString& hex, int state)
{
    if (!bWartungLaeuft || !IsInFilter(hex))
        return;
    const QDateTime jetzt = now();
    bool ausgeloest = false;
    TelenotMelderSatz letzter;
    jedeZeile(virtMelder, [&](TelenotMelderSatz& satz) {
        if (satz.AdrInHex != hex)
            return false;
        // The old Status must be read before it is overwritten below. The "or" keeps a trigger
        // found in an earlier row when several rows have the same address; the last of them then
        // supplies the point and area for storing and publishing.
        ausgeloest = ausgeloest || (state == 1 && satz.Status == 0);
        satz.Datum = jetzt.date();
        satz.Uhrzeit = jetzt.time();
        satz.Status = state;
        letzter = satz;
        return true;
    });
    // The key is still 0 when no row matched, and then there is nothing to store or publish.
    if (letzter.iSatz_ID == 0)
        return;

    // A trigger counts once its first report is stored (or was stored before).
    int anzahl = -1;
    // Storing is tried only for a trigger. If it fails, the state and time above stay written, but
    // Anzahl and Ueberprueft do not change and anzahl goes out as -1.
    if (ausgeloest && speichereErstenTrigger(letzter, hex)) {
        jedeZeile(virtMelder, [&](TelenotMelderSatz& satz) {
            if (satz.AdrInHex != hex)
                return false;
            ++satz.Anzahl;
            satz.Ueberprueft = 1;
            anzahl = satz.Anzahl;
            return true;
        });
    }
    publiziere(letzter.Meldepunkt, letzter.Bereich, state, anzahl);
}

// A trigger: a new id; the address's first trigger in this walk test is
// stored and then sent. False when it could not be stored.
bool TFrmTelenot_Complex_Wartung::speichereErstenTrigger(const TelenotMelderSatz& satz, const QString& hex)
{
    // The id is taken before the check, so a repeated trigger of a stored address uses one up as
    // well. Without the cloud object the id is 0.
    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    if (CheckCloudEintrag(hex) == 1)
        return true;
    memo(QStringLiteral("Cloud %1/%2=%3 ID %4").arg(satz.Bereich).arg(satz.Meldepunkt).arg(satz.Name).arg(mid));
    const walktest::Gespeichert gespeichert =
        speichere(QString::number(satz.Bereich), QStringLiteral("Bereich"), QString::number(satz.Meldepunkt), satz.Name,
                  satz.sTyp, mid, QStringLiteral("Melder"));
    // No entry is added to virtCloudMelder on failure, so the address still counts as not stored
    // and its next trigger tries again.
    if (!gespeichert.ok)
        return false;

    const QDateTime jetzt = now();
    CloudSatz c;
    c.Datum = jetzt.date();
    c.Uhrzeit = jetzt.time();
    c.Meldung = satz.Name;
    c.iBereich = satz.Bereich;
    c.iMeldePunkt = satz.Meldepunkt;
    c.MP_Name = satz.Name;
    c.MITID = mid;
    c.bGesendet = 1;
    c.Hexadresse = hex;
    c.dsn = gespeichert.dsn;
    // The entry is listed before the sending starts, because SchreibeCloudStatus finds it by its
    // MITID when the confirmation comes.
    virtCloudMelder << c;
    // The call-back keeps the run number of this moment. The first start makes it 1, the end 2 and
    // the next start 3, so a confirmation for run 1 that arrives after the end changes nothing
    // here.
    const quint64 run = m_run;
    walktest::sendeMelder(jetzt, satz.Meldepunkt, satz.Bereich, satz.Name, mid, c.dsn, record(), this,
                          [this, run, mid] {
                              if (m_run == run)
                                  SchreibeCloudStatus(mid);
                          });
    zaehleGesendet();
    zeigeHinweise();
    return true;
}

// The state as it is: 1 triggered, 0 at rest; the count only when this report raised it.
void TFrmTelenot_Complex_Wartung::publiziere(int punkt, int bereich, int state, int anzahl)
{
    if (!FmSystemLib || !FmSystemLib->bMQTTJN)
        return;
    TMQTTStatus meldung;
    meldung.Add(punkt, bereich, state, QString(), QString(), anzahl);
    const QString text = QStringLiteral("Sende -> ") + meldung.GetJsonString();
    memo(text);
    walktest::mqttLog(text);
    // The message is noted in the memo and the log even when the app is not connected; the error
    // line appears only when a connected app could not be served.
    if (walktest::appVerbunden() && !walktest::publishApp(meldung.GetJsonString()))
        walktest::mqttLog(QStringLiteral("FEHLER beim senden"));
}

// --- acknowledgements ---

void TFrmTelenot_Complex_Wartung::SchreibeCloudStatus(int intMIT_ID)
{
    // Only an entry still unconfirmed is accepted, so a second confirmation of the same id does
    // not raise the answer counter again.
    const auto satz = std::find_if(virtCloudMelder.begin(), virtCloudMelder.end(),
                                   [&](const CloudSatz& c) { return c.MITID == intMIT_ID && c.CloudStatus == 0; });
    if (satz == virtCloudMelder.end())
        return;
    satz->CloudStatus = 1;
    zaehleAntwort();
    schreibeZaehler();
    zeigeHinweise();
    const int row = rowOf(satz->iMeldePunkt, satz->iBereich);
    if (row < 0)
        return;
    // The row is changed as a copy and returned through setAt, which tells the grid to redraw it.
    TelenotMelderSatz melder = virtMelder.at(row);
    melder.MP_Cloud_Geprueft = 1;
    virtMelder.setAt(row, melder);
}

// --- the link watch ---

void TFrmTelenot_Complex_Wartung::RahmenEmpfangen()
{
    m_letzterRahmen = now();
    if (!m_stumm)
        return;
    m_stumm = false;
    // An open silence ends at the time of this frame. Later frames leave above, as m_stumm is then
    // false.
    if (!m_stille.isEmpty() && !m_stille.last().second.isValid())
        m_stille.last().second = m_letzterRahmen;
    walktest::emaLog(zeit(m_letzterRahmen) + QStringLiteral(" Die Zentrale sendet wieder"));
    zeigeVerbindung();
}

void TFrmTelenot_Complex_Wartung::CheckVerbindung()
{
    // One silence gives one entry, because m_stumm blocks further ticks until a frame arrives. A
    // lost port is left out, as its outage is recorded separately.
    if (!bWartungLaeuft || m_stumm || link->nrComComplex->isLinkLost())
        return;
    // With the last frame at 10:00:00, a tick at 10:00:29 still returns and one at 10:00:30 goes
    // on. The silence is then entered as starting at 10:00:00, the time of the last frame, and not
    // when it was noticed.
    if (m_letzterRahmen.msecsTo(now()) < qint64(kStilleSekunden) * 1000)
        return;
    m_stumm = true;
    m_stille.append({m_letzterRahmen, QDateTime()});
    walktest::emaLog(zeit(now()) + QStringLiteral(" Keine Daten von der Zentrale seit ") + zeit(m_letzterRahmen));
    zeigeVerbindung();
}

void TFrmTelenot_Complex_Wartung::VerbindungVerloren(const QString& grund)
{
    meldeVerloren(grund);
    zeigePort(false);
    zeigeHinweise();
    zeigeVerbindung();
}

void TFrmTelenot_Complex_Wartung::VerbindungWieder()
{
    // The silence of the lost port is no silence of the line that is back.
    m_letzterRahmen = meldeWieder();
    zeigePort(true);
    zeigeHinweise();
    // If the panel had fallen silent before the port was lost, m_stumm is still set, and the line
    // keeps being shown as bad until a frame arrives.
    zeigeVerbindung();
}

// The notice window and the app's ping follow the line: silent or lost is bad.
void TFrmTelenot_Complex_Wartung::zeigeVerbindung()
{
    walktest::meldeVerbindung(!m_stumm && !link->nrComComplex->isLinkLost());
}

// --- marking ---

void TFrmTelenot_Complex_Wartung::setCurrentRow(int row)
{
    // The row number belongs to virtMelder and must be translated, because the grid may show fewer
    // rows. A row that is hidden has no place in the grid, and then no cell is current.
    cxGrid1->setCurrentIndex(m_grid->mapFromSource(virtMelder.index(row, TelenotMelderTable::Name)));
}

int TFrmTelenot_Complex_Wartung::rowOf(int punkt, int bereich) const
{
    for (int row = 0; row < virtMelder.count(); ++row)
        if (virtMelder.at(row).Meldepunkt == punkt && virtMelder.at(row).Bereich == bereich)
            return row;
    return -1;
}

// A row marked takes its state from the matrix, so that its next trigger counts.
void TFrmTelenot_Complex_Wartung::markiere(int row, bool an)
{
    // Only the row changes here; the caller keeps virtFilter in step and passes a row that exists.
    // Removing a mark leaves state and count as they are.
    TelenotMelderSatz satz = virtMelder.at(row);
    satz.PuefenJN = an ? 1 : 0;
    if (an)
        satz.Status = punkte().GetMP_Status(satz.AdrInHex);
    virtMelder.setAt(row, satz);
}

void TFrmTelenot_Complex_Wartung::cxGrid1DBTableView1DblClick()
{
    const int row = zeileZumMarkieren();
    if (row < 0)
        return;
    const TelenotMelderSatz satz = virtMelder.at(row);
    const bool add = satz.PuefenJN == 0;
    SchreibeFilter(satz.Meldepunkt, satz.Bereich, add, satz.Name, satz.AdrInHex);
    markiere(row, add);
    zeigeButton6();
}

// The list is changed first and then sent whole, not as a difference: with points 5 and 7 of area
// 1 marked, removing 5 sends only the pair 7, 1. An added point is not checked for being there
// already, so the caller has to know that it is unmarked.
void TFrmTelenot_Complex_Wartung::SchreibeFilter(int punkt, int bereich, bool add, const QString& name,
                                                 const QString& hex)
{
    if (add) {
        virtFilter << FilterSatz{{punkt, name, bereich, 1, false}, hex};
    } else {
        const auto f = std::find_if(virtFilter.begin(), virtFilter.end(),
                                    [&](const FilterSatz& s) { return s.Meldepunkt == punkt && s.Bereich == bereich; });
        if (f != virtFilter.end())
            virtFilter.erase(f);
    }
    QList<QPair<int, int>> paare;
    for (const FilterSatz& f : virtFilter)
        paare.append({f.Meldepunkt, f.Bereich});
    walktest::sendeFilter(paare);
}

// Nothing is sent to the app, because the change comes from there. The view returns to all areas
// even when no point was marked, while states and counts of the rows stay.
void TFrmTelenot_Complex_Wartung::ClearFilter()
{
    zeigeAlleBereiche();
    if (virtFilter.isEmpty())
        return;
    jedeZeile(virtMelder, [](TelenotMelderSatz& satz) {
        if (satz.PuefenJN == 0)
            return false;
        satz.PuefenJN = 0;
        return true;
    });
    virtFilter.clear();
}

// Adds one point of the app's filter without sending the filter back. Name and address are looked
// up by the point number alone; the area decides which rows are marked.
void TFrmTelenot_Complex_Wartung::WriteMeldePunkt(int iBereich, int iMeldePunkt)
{
    virtFilter << FilterSatz{{iMeldePunkt, punkte().GetBezeichnungFromMelderNr(iMeldePunkt), iBereich, 1, false},
                             punkte().GetHexAdrFromMelderNr(iMeldePunkt)};
    // The current row is remembered and set again, so that a filter from the app does not move the
    // user's selection. With no row selected nothing is restored.
    const int aktuell = currentRow();
    for (int row = 0; row < virtMelder.count(); ++row)
        if (virtMelder.at(row).Meldepunkt == iMeldePunkt && virtMelder.at(row).Bereich == iBereich)
            markiere(row, true);
    if (aktuell >= 0)
        setCurrentRow(aktuell);
}

// --- views ---

void TFrmTelenot_Complex_Wartung::zeigeButton6() { dxBarButton6->setVisible(!virtFilter.isEmpty()); }

// The area number is gathered from the digits of the chosen text, so "Bereich 12" gives 12. The
// entry for all areas and an empty text are handled first; another text without digits leaves the
// view unchanged.
void TFrmTelenot_Complex_Wartung::dxBarCombo1Change()
{
    const QString text = dxBarCombo1->currentText();
    QString ziffern;
    for (const QChar c : text)
        if (c.isDigit())
            ziffern += c;
    bool zahl = false;
    const int bereich = ziffern.toInt(&zahl);
    if (text == walktest::kAlleBereiche || text.isEmpty()) {
        zeigeAlle();
    } else if (zahl) {
        zeigeBereich(bereich);
    }
    zeigeButton6();
}

// --- status bar ---

QString TFrmTelenot_Complex_Wartung::verbindungHinweis() const { return m_verbindungHinweis->text(); }

// --- the end ---

void TFrmTelenot_Complex_Wartung::dxBarButton10Click()
{
    // What the panel sent before the end belongs to the walk test.
    link->nrComComplex->close();
    // This has to run while bWartungLaeuft is still true, or SchreibeDatenInTabelle would drop the
    // changes. It also comes before the silence is examined, because a delivered frame can end
    // one.
    link->nrComComplex->deliverPending();
    tiVerbindung->stop();
    // A silence still open gets its end now, so the message below names a time instead of "jetzt".
    if (m_stumm && !m_stille.isEmpty())
        m_stille.last().second = now();
    QStringList ausfall;
    if (const QString port = m_ausfall.endeText(); !port.isEmpty())
        ausfall << port;
    if (!m_stille.isEmpty())
        ausfall << QStringLiteral("Die Zentrale hat nichts gesendet: ") + zeitraeume(m_stille)
                       + QStringLiteral(". Melder, die in dieser Zeit ausgelöst wurden, fehlen in der Wartung.");
    if (!ausfall.isEmpty())
        platform::showMessage(platform::DialogKind::Warnung, ausfall.join(u' '), this);
    // The wait comes before beende raises m_run, so confirmations that arrive meanwhile still mark
    // their points. The record is saved after it.
    SendeWartenDialog::warte(FmCloudAPI ? FmCloudAPI->melderSender : nullptr, this,
                             [](const QString& line) { walktest::emaLog(line); });
    record().SaveData();
    beende();
    accept();
}

// Safe to reach from both ways out, because closeEvent calls it only while bWartungLaeuft is set.
// m_stille is kept, so the silences can still be read until the next start.
void TFrmTelenot_Complex_Wartung::beende()
{
    bWartungLaeuft = false;
    ++m_run;
    m_leererFilterOffen = false;
    link->SchliessePort();
    tiVerbindung->stop();
    m_stumm = false;
    if (FrmSystemMeldung && FrmSystemMeldung->isVisible())
        FrmSystemMeldung->close();
    if (FrmEMA_Log && FrmEMA_Log->lineCount() > 0)
        FrmEMA_Log->WriteLog();
}

// Closing the window is the short way out: it does not deliver pending data, show the outages,
// wait for the cloud or call SaveData, and the dialog's result is Rejected.
void TFrmTelenot_Complex_Wartung::closeEvent(QCloseEvent* event)
{
    if (bWartungLaeuft)
        beende();
    event->accept();
    done(QDialog::Rejected);
}

void TFrmTelenot_Complex_Wartung::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    zeigeAlle();
}

// --- keys ---

void TFrmTelenot_Complex_Wartung::DevModeOn() { m_logsAction->setVisible(true); }
// Called at every start, so the logs menu is hidden again until F3 is pressed.
void TFrmTelenot_Complex_Wartung::DevModeOff() { m_logsAction->setVisible(false); }

// True means the key was used. F5 is used up even when there is no simulator window to show, and
// F3 only switches the logs on.
bool TFrmTelenot_Complex_Wartung::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_F3: DevModeOn(); return true;
    // The app simulator publishes to the app only; nothing is stored or sent to the cloud.
    case Qt::Key_F5:
        if (FrmMQTTSend)
            FrmMQTTSend->Zeige();
        return true;
    case Qt::Key_F9: cxMemo1->setVisible(!cxMemo1->isVisible()); return true;
    default: return false;
    }
}
