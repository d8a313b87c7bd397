/*
 * Shows the stored maintenances in a modal dialog, with the detector rows of the current one
 * below, and lets the user resume, delete, print or re-send it. Each showing picks a condition and
 * loads the list as keys; a change of the current row then reloads details, status bar and
 * buttons. Commands read the stored row by DSN, write through SQL or MaintenanceRecord, and reload
 * the list around the same DSN. A re-send sets m_sendet, sends messages one by one through
 * FmSynAPI and takes the answers back through its receivers. While m_sendet is set, the window
 * refuses to close.
 */
#include "workflow/wartungshistorie.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/technikerlib.h"
#include "cloud/synapi.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/safename.h"
#include "platform/waits.h"
#include "workflow/logwindow.h"
#include "workflow/offlinejsonlog.h"
#include "workflow/recordmodel.h"
#include "workflow/satzbearbeiten.h"
#include "workflow/wartung.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QVBoxLayout>

// Reset by the destructor, so code that tests this pointer finds null once the window is gone.
TFmWartungshistorie* FmWartungshistorie = nullptr;

namespace {

// Longest text written to TechLog.Aktion; WartungLoeschen cuts its message to this length before
// binding it.
constexpr int kBreiteAktion = 200;

const QString kReportDatei = QStringLiteral("Historie_Ausgeloest.fr3");
// Group and key under which the list's column layout is stored in the ini file. Renaming either
// one makes ladeAnsicht miss the layouts that users have already saved.
const QString kAnsichtGruppe = QStringLiteral("Wartungshistorie");
const QString kAnsichtSchluessel = QStringLiteral("gridWartungen");
// The default order. SatzID decides between equal dates, so the list keeps a steady order from one
// reload to the next.
const QString kNachDatum = QStringLiteral("BeginWartung, SatzID");

// The choices of "Sortiert nach" and the column each orders by.
struct Sortierung {
    const char* text;
    // Goes into the statement as SQL text, not as a bound value, and ladeWartungen may put a plus
    // sign before it. It therefore has to begin with a plain column name.
    const char* orderBy;
};
// The position in this array is also the index in cbSortiertNach: the constructor fills the box in
// this order and Anwenden looks the choice up by index. Choosing "Projekt", index 3, orders by
// "ProjektName, SatzID".
constexpr Sortierung kSortierungen[] = {
    {"Datum", "BeginWartung, SatzID"},  {"Vetrags Nr.", "VertragsNr, SatzID"}, {"Anlagen Nr.", "AnlagenNr, SatzID"},
    {"Projekt", "ProjektName, SatzID"}, {"Hersteller", "sHersteller, SatzID"},
};

using db::cut;
using db::prepared;
using db::run;

// Runs a command; an error ends it and is shown in the error dialog.
template <typename F>
void handle(QWidget* parent, F&& f)
{
    // Only platform::Error is caught here; other exceptions pass through. Since the error ends at
    // this point, the statements after a handle call run after a failure too, and several callers
    // rely on that to reload the list or to reset their state.
    try {
        f();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), parent);
    }
}

// A record without the field yields an invalid value, so these helpers may be called on the empty
// record that stands for "no current row". The commands then take an empty DSN as the sign to do
// nothing.
QString text(const QSqlRecord& record, const char* field) { return db::readText(record.value(QLatin1String(field))); }
int zahl(const QSqlRecord& record, const char* field) { return db::readInt(record.value(QLatin1String(field))); }

// A date column holds a value when it holds a real date (not the empty date of 1899).
bool gespeichert(const QVariant& value)
{
    const QDateTime when = db::readDateTime(value);
    // A stored 30.12.1899 is a valid date but fails the year test and counts as empty; 01.01.1900
    // is the first date that passes.
    return when.isValid() && when.date().year() > 1899;
}

// Reads the row as it is stored now, with all its columns; the list holds only those of
// listenSpalten and may be older than the last write. An empty record means that the maintenance
// no longer exists, which callers must check.
QSqlRecord leseWartung(const QString& dsn)
{
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    return select.next() ? select.record() : QSqlRecord();
}

// Both helpers give an empty string while the library object does not exist, so a message can
// still be built.
QString mandantID() { return FmMandantlib ? FmMandantlib->strMandantID : QString(); }
QString technikerNr() { return FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString(); }

// Widens each column of `header` that is narrower than its caption (as the
// header measures it: bold, for the current row highlights every caption).
void passeSpaltenAn(QHeaderView* header)
{
    for (int section = 0; section < header->count(); ++section) {
        // Columns are only widened: with a needed width of 120, a column of 80 grows to 120 and
        // one of 200 keeps the width the user gave it.
        const int noetig = header->sectionSizeHint(section);
        if (header->sectionSize(section) < noetig)
            header->resizeSection(section, noetig);
    }
}

}  // namespace

// Builds the models first, then the grids on them, then buttons, memo and status bar. The event
// filter has to come last, because findChildren reaches only the controls that exist by then; one
// added later would not pass its keys to FormKeyDown.
TFmWartungshistorie::TFmWartungshistorie(QWidget* parent) : QDialog(parent)
{
    // Calls now() at the time of each write, so a clock set after construction also holds for the
    // times that m_record stores.
    m_record.clock = [this] { return now(); };
    setWindowTitle(QStringLiteral("Wartungen"));
    // Fits a 1366x768 screen with its taskbar; showing shrinks it to a smaller one.
    setMinimumSize(640, 400);
    resize(1200, 660);

    using Kind = RecordTableModel::Kind;
    const QColor rot(Qt::red), gelb(0xE0, 0xA0, 0x00), gruen(Qt::darkGreen);
    // The colours and captions of a status column stand in the order of the stored values:
    // WartungStatus 0 is "offen", 1 "unterbrochen", 2 "beendet"; CloudStatus 1 is "vollständig".
    // The same numbers are tested in zeigeAnsicht and setzeBefehle. The column list also decides
    // what is read from the database, through listenSpalten.
    m_wartungen = new RecordTableModel(
        {
            {QStringLiteral("Status Wartung"),
             QStringLiteral("WartungStatus"),
             Kind::Status,
             {rot, gelb, gruen},
             {QStringLiteral("offen"), QStringLiteral("unterbrochen"), QStringLiteral("beendet")}},
            {QStringLiteral("Status Cloud"),
             QStringLiteral("CloudStatus"),
             Kind::Status,
             {rot, gruen},
             {QStringLiteral("nicht vollständig"), QStringLiteral("vollständig")}},
            {QStringLiteral("Anlagedatum"), QStringLiteral("AnlageDatum"), Kind::Date},
            {QStringLiteral("Vertrags Nr"), QStringLiteral("VertragsNr")},
            {QStringLiteral("Anlagen Nr"), QStringLiteral("AnlagenNr")},
            {QStringLiteral("Projekt"), QStringLiteral("ProjektName")},
            {QStringLiteral("Hersteller"), QStringLiteral("sHersteller")},
            {QStringLiteral("Typ Anlage"), QStringLiteral("sAnlageTyp")},
            {QStringLiteral("TechnikerID"), QStringLiteral("TechnikerID")},
            {QStringLiteral("TechnikerName"), QStringLiteral("TechnikerName")},
            {QStringLiteral("iHersteller"), QStringLiteral("iHersteller")},
            {QStringLiteral("iAnlagenTyp"), QStringLiteral("iAnlagenTyp")},
            {QStringLiteral("Notizen"), QStringLiteral("Notizen")},
        },
        this);
    m_details = new RecordTableModel(RecordTableModel::melderSpalten(), this);

    // Movable sections let the user rearrange the columns; for the list of maintenances
    // AnsichtSpeichern keeps that order together with the widths.
    const auto grid = [this](RecordTableModel* model) {
        QTableView* view = model->createGrid(this);
        view->horizontalHeader()->setSectionsMovable(true);
        return view;
    };
    gridWartungen = grid(m_wartungen);
    gridWartungen->setObjectName(kAnsichtSchluessel);
    gridWartungen->setAccessibleName(QStringLiteral("Wartungen"));
    gridDetail = grid(m_details);
    gridDetail->setAccessibleName(QStringLiteral("Melder der gewählten Wartung"));
    // Silent while ladeWartungen replaces the rows, because the current row can move several times
    // during that. Without the flag the detector rows would be read for maintenances that are
    // current only for a moment.
    connect(gridWartungen->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!m_laedtListe)
            aktuelleGeaendert();
    });

    const auto button = [this](const QString& caption, auto slot) {
        auto* b = new QPushButton(caption, this);
        // Push buttons in a QDialog are auto-default, so Enter pressed in a grid could otherwise
        // trigger a command such as deleting.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    btnWiederAufnehmen = button(QStringLiteral("Wartung wieder aufnehmen"), [this] { WartungWiederAufnehmen(); });
    btnLoeschen = button(QStringLiteral("Wartung löschen"), [this] { WartungLoeschen(); });
    btnDrucken = button(QStringLiteral("Export / Drucken"), [this] { ExportDrucken(); });
    btnLog = button(QStringLiteral("Log"), [this] { ZeigeLog(); });
    btnSenden = button(QStringLiteral("Daten an die Cloud senden"), [this] { DatenAnCloudSenden(); });
    btnAnsichtSpeichern = button(QStringLiteral("Ansicht speichern"), [this] { AnsichtSpeichern(); });

    sortBar = new QWidget(this);
    cbSortiertNach = new QComboBox(sortBar);
    for (const Sortierung& s : kSortierungen)
        cbSortiertNach->addItem(QString::fromUtf8(s.text));
    btnAnwenden = button(QStringLiteral("Anwenden"), [this] { Anwenden(); });
    btnAlleAnzeigen = button(QStringLiteral("Alle anzeigen"), [this] { AlleAnzeigen(); });
    auto* sortLayout = new QHBoxLayout(sortBar);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    sortLayout->addWidget(new QLabel(QStringLiteral("Sortiert nach"), sortBar));
    sortLayout->addWidget(cbSortiertNach);
    sortLayout->addWidget(btnAnwenden);
    sortLayout->addWidget(btnAlleAnzeigen);
    sortLayout->addStretch(1);

    auto* commands = new QHBoxLayout;
    for (QPushButton* b : {btnWiederAufnehmen, btnLoeschen, btnDrucken, btnLog, btnSenden, btnAnsichtSpeichern})
        commands->addWidget(b);
    commands->addStretch(1);

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    cxMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    cxMemo1->setAccessibleName(QStringLiteral("Log"));
    cxMemo1->hide();

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    // Loops by reference to fill the member array itself. schreibeStatusleiste and statusText
    // address the panels by their index.
    for (QLabel*& panel : m_panels) {
        panel = new QLabel(statusBar);
        statusBar->addWidget(panel, 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(commands);
    layout->addWidget(sortBar);
    layout->addWidget(gridWartungen, 3);
    layout->addWidget(gridDetail, 2);
    layout->addWidget(cxMemo1, 2);
    layout->addWidget(statusBar);

    // The window sees key presses before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TFmWartungshistorie::~TFmWartungshistorie()
{
    if (FmWartungshistorie == this)
        FmWartungshistorie = nullptr;
}

QDateTime TFmWartungshistorie::now() const
{
    // Cuts the time to whole seconds: 10:15:30.750 becomes 10:15:30. Without a clock the
    // computer's time is used.
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

// ---------------------------------------------------------------------------
// Showing the window

void TFmWartungshistorie::Zeige() { zeigeAnsicht(Ansicht::Alle); }
void TFmWartungshistorie::ZeigeCloudNichtGesendet() { zeigeAnsicht(Ansicht::CloudNichtGesendet); }
void TFmWartungshistorie::ZeigeWartungNichtBeendet() { zeigeAnsicht(Ansicht::WartungNichtBeendet); }
void TFmWartungshistorie::ZeigeWartungsPause() { zeigeAnsicht(Ansicht::WartungsPause); }

// Sets the condition for the chosen view, loads the list and blocks in the modal loop until the
// window is left. Sorting is offered only in the full view; the three filtered views hide the bar
// and stay ordered by date.
void TFmWartungshistorie::zeigeAnsicht(Ansicht ansicht)
{
    m_ansicht = ansicht;
    switch (ansicht) {
    case Ansicht::Alle: m_where.clear(); break;
    // coalesce lets a row without a status count as 0, so a maintenance whose status was never
    // written still appears in this view.
    case Ansicht::CloudNichtGesendet: m_where = QStringLiteral("coalesce(CloudStatus, 0) = 0"); break;
    case Ansicht::WartungNichtBeendet: m_where = QStringLiteral("coalesce(WartungStatus, 0) = 0"); break;
    case Ansicht::WartungsPause: m_where = QStringLiteral("WartungStatus = 1"); break;
    }
    const bool alle = ansicht == Ansicht::Alle;
    sortBar->setVisible(alle);
    cbSortiertNach->setCurrentIndex(alle ? 0 : -1);
    // The layout is restored before the rows are loaded, so that the list appears with the user's
    // columns from the start.
    ladeAnsicht();
    // Cleared on opening and written after the modal loop ends, so the log of one showing does not
    // contain lines of the one before.
    if (FrmOfflineJSONLog)
        FrmOfflineJSONLog->ClearLog();
    // A re-send that left the maintenance incomplete keeps the memo open; a new showing starts
    // without it.
    cxMemo1->hide();
    handle(this, [this] { ladeWartungen(kNachDatum); });
    platform::execModal(*this);
    if (FrmOfflineJSONLog)
        FrmOfflineJSONLog->WriteLog();
}

QStringList TFmWartungshistorie::listenSpalten() const
{
    // The shown columns and what the commands read from the list: the keys,
    // and the kind of system for resuming. Delete and re-send read the
    // stored row by its key.
    QStringList spalten{QStringLiteral("SatzID"), QStringLiteral("DSN"), QStringLiteral("ArtDerAnlage")};
    // Follows the columns of the grid, so a column added in the constructor is read without a
    // change here. The test keeps a field that is already in the list from being selected twice.
    for (const RecordTableModel::Column& column : m_wartungen->columns()) {
        if (!spalten.contains(column.field))
            spalten << column.field;
    }
    return spalten;
}

// Replaces the list and makes one row current: that of behalteDSN if it is still listed, else the
// first. The order is remembered for neuLesen. Database errors are thrown, so callers wrap this in
// handle.
void TFmWartungshistorie::ladeWartungen(const QString& orderBy, const QString& behalteDSN)
{
    m_orderBy = orderBy;
    // First the keys of the listed maintenances in the list's order, sorted
    // as keys alone; the rows are read in blocks as they are shown. With a
    // condition, the condition chooses how the rows are found (by the status
    // index or in one pass), not an index of the order with a lookup per row.
    QString sql = QStringLiteral("Select SatzID from Wartung");
    // For the paused view this builds "Select SatzID from Wartung where WartungStatus = 1 order by
    // +BeginWartung, SatzID". In SQLite the unary plus turns the column into an expression, which
    // keeps an index on BeginWartung from being used for sorting; the result is the same.
    if (m_where.isEmpty())
        sql += QStringLiteral(" order by ") + orderBy;
    else
        sql += QStringLiteral(" where ") + m_where + QStringLiteral(" order by +") + orderBy;
    QSqlQuery select(FmSQLLib->database());
    // The keys are walked once from first to last, so Qt need not keep the rows it has passed.
    select.setForwardOnly(true);
    if (!db::prepare(select, sql))
        throw platform::Error(QStringLiteral("Datenbankfehler: ") + select.lastError().text());
    run(select);
    QList<qint64> keys;
    while (select.next())
        keys << select.value(0).toLongLong();
    db::checkFailure(select.lastError());  // a damaged page ends the rows early
    // Ends this read before the table reader starts statements of its own.
    select.finish();

    // The detector rows follow the current maintenance once, when the list stands.
    m_laedtListe = true;
    m_wartungen->setKeys(
        QStringLiteral("SatzID"), std::move(keys),
        RecordTableModel::tableReader(QStringLiteral("Wartung"), QStringLiteral("SatzID"), listenSpalten()));
    // waehleWartung also fails when the row has dropped out of the view, for example a paused
    // maintenance that was ended meanwhile; the first row is then taken. An empty list gets no
    // current row.
    if (behalteDSN.isEmpty() || !waehleWartung(behalteDSN)) {
        if (m_wartungen->rowCount() > 0)
            gridWartungen->setCurrentIndex(m_wartungen->index(0, 0));
    }
    m_laedtListe = false;
    // Must be called here, as the signal was muted during loading. It also covers a reload that
    // leaves the same row current but with changed contents.
    aktuelleGeaendert();
}

void TFmWartungshistorie::neuLesen()
{
    // The DSN is taken from the current row before ladeWartungen replaces the rows; afterwards the
    // old selection could no longer be read.
    ladeWartungen(m_orderBy.isEmpty() ? kNachDatum : m_orderBy, text(aktuelleWartung(), "DSN"));
}

// Translates the DSN into the SatzID, since the model knows its rows by that key. A failed query
// is treated like a row that is not listed: the result is false and nothing is thrown.
bool TFmWartungshistorie::waehleWartung(const QString& dsn)
{
    QSqlQuery select(FmSQLLib->database());
    db::prepare(select, QStringLiteral("Select SatzID from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    int row = -1;
    if (db::exec(select) && select.next())
        row = m_wartungen->rowOfKey(select.value(0).toLongLong());
    if (row < 0)
        return false;
    gridWartungen->setCurrentIndex(m_wartungen->index(row, 0));
    return true;
}

// Makes a detector row current by its position in the grid; a position outside the loaded rows
// changes nothing and returns false.
bool TFmWartungshistorie::waehleMelder(int row)
{
    if (row < 0 || row >= m_details->rowCount())
        return false;
    gridDetail->setCurrentIndex(m_details->index(row, 0));
    return true;
}

// Returns an empty record when no row is current or the index lies outside the list. Every user of
// the result has to allow for that, by isEmpty or by testing for an empty DSN.
QSqlRecord TFmWartungshistorie::aktuelleWartung() const
{
    const int row = gridWartungen->currentIndex().row();
    if (row < 0 || row >= m_wartungen->rowCount())
        return {};
    return m_wartungen->record(row);
}

QSqlRecord TFmWartungshistorie::aktuellerMelder() const
{
    const int row = gridDetail->currentIndex().row();
    if (row < 0 || row >= m_details->rowCount())
        return {};
    return m_details->record(row);
}

int TFmWartungshistorie::wartungAnzahl() const { return m_wartungen->rowCount(); }

// Reads a value from each row through the model and thereby makes it fetch the whole list, which
// otherwise is read in blocks as it is shown.
QStringList TFmWartungshistorie::gelisteteDSNs() const
{
    QStringList result;
    for (int row = 0; row < m_wartungen->rowCount(); ++row)
        result << db::readText(m_wartungen->value(row, QStringLiteral("DSN")));
    return result;
}

// The details come first because the status bar shows their number. An error while reading them is
// shown by handle, and status bar and buttons are still brought up to date.
void TFmWartungshistorie::aktuelleGeaendert()
{
    handle(this, [this] { ladeDetails(); });
    schreibeStatusleiste();
    setzeBefehle();
}

void TFmWartungshistorie::ladeDetails()
{
    // Taken before the rows are replaced, so the position in the grid survives a reload after an
    // edit or a confirmation.
    const int current = gridDetail->currentIndex().row();
    const QString dsn = text(aktuelleWartung(), "DSN");
    if (dsn.isEmpty()) {
        m_details->setRecords(QList<QSqlRecord>{});
        return;
    }
    QSqlQuery select = prepared(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    m_details->setRecords(select);
    // qBound keeps the position within the new rows: row 5 of a former list becomes row 2 when
    // only 3 rows are left, and -1, no row, becomes row 0.
    if (m_details->rowCount() > 0)
        gridDetail->setCurrentIndex(m_details->index(qBound(0, current, m_details->rowCount() - 1), 0));
}

void TFmWartungshistorie::schreibeStatusleiste()
{
    const QSqlRecord wartung = aktuelleWartung();
    m_panels[0]->setText(QStringLiteral("Anlagen Nr. : ") + text(wartung, "AnlagenNr"));
    m_panels[1]->setText(QStringLiteral("Vertrags Nr. : ") + text(wartung, "VertragsNr"));
    m_panels[2]->setText(QStringLiteral("Anzahl Melder : ") + QString::number(m_details->rowCount()));
}

QString TFmWartungshistorie::statusText(int panel) const
{
    // Panel 0 holds the system number, 1 the contract number, 2 the number of detector rows; other
    // numbers give an empty text.
    return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString();
}

// Has to run after each change of the current row and of m_sendet, since both decide which buttons
// are enabled. During a re-send all three buttons set here are off.
void TFmWartungshistorie::setzeBefehle()
{
    const QSqlRecord wartung = aktuelleWartung();
    const bool vorhanden = !wartung.isEmpty();
    const int status = zahl(wartung, "WartungStatus");
    btnWiederAufnehmen->setEnabled(!m_sendet && MaintenanceRecord::resumableAsFireAlarm(wartung));
    // An ended maintenance that is complete in the cloud has nothing to re-send;
    // open and paused ones can be re-sent like ended ones.
    btnSenden->setEnabled(!m_sendet && vorhanden && !(status == 2 && zahl(wartung, "CloudStatus") == 1));
    btnLoeschen->setEnabled(!m_sendet);
}

// ---------------------------------------------------------------------------
// Sorting and column layout

void TFmWartungshistorie::Anwenden()
{
    // The index is -1 when the box shows no choice, as in the filtered views.
    const int choice = cbSortiertNach->currentIndex();
    if (choice < 0 || choice >= int(std::size(kSortierungen)))
        return;
    m_where.clear();
    m_ansicht = Ansicht::Alle;
    handle(this, [&] { ladeWartungen(QString::fromLatin1(kSortierungen[choice].orderBy)); });
}

void TFmWartungshistorie::AlleAnzeigen()
{
    // Dropping the condition widens a filtered view to all maintenances. m_where and m_ansicht are
    // set before loading because ladeWartungen builds its statement from m_where.
    m_where.clear();
    m_ansicht = Ansicht::Alle;
    handle(this, [this] { ladeWartungen(kNachDatum); });
}

QString TFmWartungshistorie::ansichtDatei()
{
    return QDir(platform::baseFolder()).filePath(QStringLiteral("Ansichten.ini"));
}

void TFmWartungshistorie::AnsichtSpeichern()
{
    QSettings settings(ansichtDatei(), QSettings::IniFormat);
    settings.beginGroup(kAnsichtGruppe);
    // saveState holds the order and widths of the columns as one binary value; it is read back
    // only by restoreState in ladeAnsicht.
    settings.setValue(kAnsichtSchluessel, gridWartungen->horizontalHeader()->saveState());
    settings.endGroup();
    // Writes the file now instead of waiting for QSettings to do it later, so the layout is stored
    // before the message appears.
    settings.sync();
    platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Ansicht wurde gespeichert."), this);
}

void TFmWartungshistorie::ladeAnsicht()
{
    const QSettings settings(ansichtDatei(), QSettings::IniFormat);
    // Addresses the value that AnsichtSpeichern writes inside its group, here as the full key
    // "Wartungshistorie/gridWartungen". Without a stored layout the header keeps the widths it
    // has.
    const QByteArray state = settings.value(kAnsichtGruppe + QLatin1Char('/') + kAnsichtSchluessel).toByteArray();
    if (!state.isEmpty())
        gridWartungen->horizontalHeader()->restoreState(state);
    // A layout saved with clipped captions comes back with room for them.
    passeSpaltenAn(gridWartungen->horizontalHeader());
    // The detector grid has no stored layout; its columns are only made wide enough for their
    // captions.
    passeSpaltenAn(gridDetail->horizontalHeader());
}

// ---------------------------------------------------------------------------
// Resume, delete, report

void TFmWartungshistorie::WartungWiederAufnehmen()
{
    if (m_sendet)
        return;
    // Checked again although setzeBefehle disables the button, because this method can also be
    // called without it.
    const QSqlRecord wartung = aktuelleWartung();
    if (!MaintenanceRecord::resumableAsFireAlarm(wartung) || !FmWartung)
        return;
    FmWartung->WartungWiederaufnahme(text(wartung, "DSN"));
    // The maintenance window may have paused or ended it.
    handle(this, [this] { neuLesen(); });
}

// Asks first, then logs, backs up and deletes in one transaction. The list is read again whether
// or not that worked, and success is reported only after the commit.
void TFmWartungshistorie::WartungLoeschen()
{
    if (m_sendet)
        return;
    if (m_wartungen->rowCount() == 0 || aktuelleWartung().isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Keine Daten zum löschen vorhanden."),
                              this);
        return;
    }
    // Any answer other than Ja, including closing the dialog, leaves the maintenance untouched.
    if (platform::showMessage(platform::DialogKind::Bestaetigen,
                              QStringLiteral("Wollen sie diese Wartung wirklich löschen?"), this)
        != platform::DialogButton::Ja)
        return;

    bool geloescht = false;
    handle(this, [&] {
        const QString dsn = text(aktuelleWartung(), "DSN");
        // The stored row is read anew, because the backup needs columns that the list does not
        // load and the maintenance may have been deleted since it was listed.
        const QSqlRecord wartung = leseWartung(dsn);
        if (wartung.isEmpty())
            throw platform::Error(QStringLiteral("Die Wartung ist nicht mehr vorhanden."));

        // The log row, the backup rows and the deletion land together or not at all.
        QSqlDatabase database = FmSQLLib->database();
        // Stands before the try block: if the transaction cannot be started there is nothing to
        // roll back.
        db::begin(database);
        try {
            QSqlQuery techLog = prepared(
                QStringLiteral("Insert into TechLog (DSN, Zeitstempel, TechnikerNr, Aktion, SatzDSN) "
                               "values (:DSN, :Zeitstempel, :TechnikerNr, :Aktion, :SatzDSN)"));
            techLog.bindValue(QStringLiteral(":DSN"), dsn);
            techLog.bindValue(QStringLiteral(":Zeitstempel"), db::dateTimeText(now()));
            techLog.bindValue(QStringLiteral(":TechnikerNr"), text(wartung, "TechnikerID"));
            techLog.bindValue(
                QStringLiteral(":Aktion"),
                cut(QStringLiteral("Löschen der Wartung mit der Anlagen Nr. ") + text(wartung, "AnlagenNr"),
                    kBreiteAktion));
            techLog.bindValue(QStringLiteral(":SatzDSN"), dsn);
            run(techLog);

            // Columns of BackupProj filled from the maintenance. Together with kMelderSpalten they
            // form one statement, so the names must exist in both source and backup table and must
            // not occur in both lists; DSN is therefore the DSN of the maintenance, not of the
            // detector row.
            static const char* const kWartungSpalten[] = {"DSN",         "MandantDSN",  "MandantName",   "VertragsNr",
                                                          "AnlagenNr",   "ProjektName", "TechnikerID",   "sHersteller",
                                                          "iHersteller", "sAnlageTyp",  "iAnlagenTyp",   "BeginWartung",
                                                          "EndeWartung", "AnlageDatum", "WartungStatus", "CloudStatus"};
            static const char* const kMelderSpalten[] = {"MelderDatum", "MelderUhrzeit", "Ereignis",    "Gruppe",
                                                         "Melder",      "MelderText",    "ClaudStatus", "MITID_Cloud"};
            QStringList spalten;
            for (const char* s : kWartungSpalten)
                spalten << QLatin1String(s);
            for (const char* s : kMelderSpalten)
                spalten << QLatin1String(s);
            QStringList platzhalter;
            for (const QString& s : spalten)
                platzhalter << QLatin1Char(':') + s;
            // The same names serve as columns and placeholders: "DSN, MandantDSN, ..." and ":DSN,
            // :MandantDSN, ...", 24 of each. A column added to one of the arrays is thus inserted
            // and bound without further changes.
            const QString insertBackup = QStringLiteral("Insert into BackupProj (%1) values (%2)")
                                             .arg(spalten.join(QStringLiteral(", ")),
                                                  platzhalter.join(QStringLiteral(", ")));

            QSqlQuery details = prepared(
                QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
            details.bindValue(QStringLiteral(":DSN"), dsn);
            run(details);
            // Writes one backup row per detector row and repeats the maintenance's columns in
            // each: 3 detectors give 3 rows. A maintenance without detector rows leaves no backup
            // row, only the entry in TechLog.
            while (details.next()) {
                const QSqlRecord melder = details.record();
                QSqlQuery backup = prepared(insertBackup);
                for (const char* s : kWartungSpalten)
                    backup.bindValue(QLatin1Char(':') + QLatin1String(s), wartung.value(QLatin1String(s)));
                for (const char* s : kMelderSpalten)
                    backup.bindValue(QLatin1Char(':') + QLatin1String(s), melder.value(QLatin1String(s)));
                run(backup);
            }

            // The detector rows go before the maintenance they refer to, and only after they have
            // been copied.
            QSqlQuery deleteDetails = prepared(QStringLiteral("Delete from WartDetail where WartungDSN = :DSN"));
            deleteDetails.bindValue(QStringLiteral(":DSN"), dsn);
            run(deleteDetails);
            QSqlQuery deleteWartung = prepared(QStringLiteral("Delete from Wartung where DSN = :DSN"));
            deleteWartung.bindValue(QStringLiteral(":DSN"), dsn);
            run(deleteWartung);

            db::commit(database);
        } catch (...) {
            // Undoes the log entry, the backup and the deletions, then passes the error on so that
            // handle shows it and geloescht stays false.
            database.rollback();
            throw;
        }
        geloescht = true;
    });
    // Also wanted after a failure: a maintenance that had already disappeared then leaves the
    // list. After a deletion the old DSN is not found and the first row becomes current.
    handle(this, [this] { neuLesen(); });
    if (geloescht)
        platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Die Wartung wurde entfernt."), this);
}

// Turns the loaded detector rows into name/value rows for the report. ladeDetails selects all
// columns, so a template can use fields that the grid does not show.
QList<ReportRow> TFmWartungshistorie::detailRows() const
{
    QList<ReportRow> rows;
    for (const QSqlRecord& record : m_details->records()) {
        ReportRow row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        rows << row;
    }
    return rows;
}

ReportVariables TFmWartungshistorie::reportVariables() const
{
    // The heading is handed over inside single quotes: for the project Halle 3 the variable holds
    // 'Halle 3', quotes included.
    return {{QStringLiteral("ueberschrift"),
             QLatin1Char('\'') + text(aktuelleWartung(), "ProjektName") + QLatin1Char('\'')}};
}

void TFmWartungshistorie::ExportDrucken()
{
    if (aktuelleWartung().isEmpty())
        return;
    handle(this, [this] {
        // Loaded again for each preview, so a changed template file takes effect without a
        // restart. The file is expected in the base folder.
        const ReportTemplate report = ReportTemplate::load(QDir(platform::baseFolder()).filePath(kReportDatei));
        report.showPreview(reportVariables(), detailRows(), this);
    });
}

void TFmWartungshistorie::ZeigeLog()
{
    if (FrmOfflineJSONLog)
        platform::execModal(*FrmOfflineJSONLog);
}

// ---------------------------------------------------------------------------
// Function keys and the row editor

bool TFmWartungshistorie::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    switch (key) {
    case Qt::Key_F3:
    // F3 and F7 do the same: they mark the current maintenance and its detector rows as not
    // transferred, so that the next re-send includes them.
    case Qt::Key_F7: handle(this, [this] { setzeCloudStatusZurueck(); }); return true;
    case Qt::Key_F5: bearbeiteMelder(); return true;
    case Qt::Key_F8:
        handle(this, [this] {
            const QString dsn = text(aktuellerMelder(), "DSN");
            if (dsn.isEmpty())
                return;
            QSqlQuery update = prepared(QStringLiteral("Update WartDetail set MelderDatum = :Datum where DSN = :DSN"));
            // Stores today's date at midnight; MelderUhrzeit, the time of the event, keeps its
            // value.
            update.bindValue(QStringLiteral(":Datum"), db::dateTimeText(QDateTime(now().date(), QTime(0, 0))));
            update.bindValue(QStringLiteral(":DSN"), dsn);
            run(update);
            ladeDetails();
        });
        return true;
    case Qt::Key_F9:
        handle(this, [this] {
            const QString dsn = text(aktuelleWartung(), "DSN");
            if (dsn.isEmpty())
                return;
            // Marks the maintenance as ended and complete in the cloud without looking at its
            // detector rows. setzeBefehle then disables btnSenden; F3 sets CloudStatus back to 0
            // and enables it again. In a view that filters by these columns the row drops out on
            // the reload.
            QSqlQuery update = prepared(
                QStringLiteral("Update Wartung set CloudStatus = 1, WartungStatus = 2 where DSN = :DSN"));
            update.bindValue(QStringLiteral(":DSN"), dsn);
            run(update);
            neuLesen();
        });
        return true;
    default: return false;
    }
}

// Resets the maintenance and its detector rows together. LadeMelderDaten picks rows by ClaudStatus
// 0, so resetting the maintenance alone would enable the button but send no confirmed detector
// again.
void TFmWartungshistorie::setzeCloudStatusZurueck()
{
    const QString dsn = text(aktuelleWartung(), "DSN");
    if (dsn.isEmpty())
        return;
    QSqlQuery wartung = prepared(QStringLiteral("Update Wartung set CloudStatus = 0 where DSN = :DSN"));
    wartung.bindValue(QStringLiteral(":DSN"), dsn);
    run(wartung);
    QSqlQuery details = prepared(QStringLiteral("Update WartDetail set ClaudStatus = 0 where WartungDSN = :DSN"));
    details.bindValue(QStringLiteral(":DSN"), dsn);
    run(details);
    neuLesen();
}

void TFmWartungshistorie::bearbeiteMelder()
{
    const QSqlRecord melder = aktuellerMelder();
    if (melder.isEmpty() || !FmSatzBearbeiten)
        return;
    // Kept from before the editor opens, so the texts are written to the row that was shown there.
    // A cancelled editor writes nothing.
    const QString dsn = text(melder, "DSN");
    FmSatzBearbeiten->Zeige(dsn, text(melder, "Gruppe"), text(melder, "Melder"), text(melder, "MelderText"));
    if (FmSatzBearbeiten->bAbbruch)
        return;
    handle(this, [&] {
        TFmWartung::SchreibeMelderTexte(
            dsn, {FmSatzBearbeiten->strGruppe, FmSatzBearbeiten->strMelder, FmSatzBearbeiten->strMelderText});
        ladeDetails();
    });
}

void TFmWartungshistorie::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

// Catches the service keys before the focused control can use them, as a grid would F5 or a combo
// box. Returning true stops the event, so the dialog's keyPressEvent does not run the same command
// a second time.
bool TFmWartungshistorie::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape leads here. Leaving during a re-send would end the modal loop while sendeAnCloud is still
// working with the window's models and memo.
void TFmWartungshistorie::reject()
{
    if (!m_sendet)
        QDialog::reject();
}

void TFmWartungshistorie::showEvent(QShowEvent* event)
{
    // Before the base class handles the event, so the window already has its final size for this
    // screen.
    passeInBildschirm(*this);
    QDialog::showEvent(event);
}

void TFmWartungshistorie::closeEvent(QCloseEvent* event)
{
    if (m_sendet)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Acknowledgements of the re-send client

void TFmWartungshistorie::SchreibeJsonSatz(const QString& sMiteilungsID)
{
    bool ok = false;
    // Text that is not a number leaves ok false, and the answer is then logged and dropped like
    // one for another event.
    const int mid = sMiteilungsID.trimmed().toInt(&ok);
    handle(this, [&] {
        // Only the answer to the event on its way confirms, and only that
        // row: ids repeat after 790 events and across resumed maintenances.
        if (!ok || m_sendeMelderDSN.isEmpty() || m_sendeMelderMID != mid) {
            offlineLog(QStringLiteral("System Antwort mit Mit. ID ") + sMiteilungsID
                       + QStringLiteral(" gehört zu keinem gesendeten Melder, nichts bestätigt"));
            return;
        }
        // Returns false when the row had been confirmed before; that is only noted in the log and
        // is not an error.
        const bool bestaetigt = m_record.confirm(m_sendeMelderDSN, mid);
        offlineLog(QStringLiteral("System SQL Befehl Update WartDetail set ClaudStatus = 1 where DSN = ")
                   + m_sendeMelderDSN + QStringLiteral(" and MITID_Cloud = ") + QString::number(mid)
                   + (bestaetigt ? QString() : QStringLiteral(" (schon bestätigt)")));
        ladeDetails();
    });
}

// Common end of the four acknowledgements. They carry no DSN of their own, so the row is found
// through strTmpWartungsDSN, which sendeAnCloud sets before the first message.
void TFmWartungshistorie::setzeGesendet(MaintenanceRecord::Status status)
{
    handle(this, [&] {
        // The stored time of the pause, resumption or end stays; the moment
        // of the re-send is not the moment it happened.
        m_record.acknowledge(strTmpWartungsDSN, status, true);
        neuLesen();
    });
}

void TFmWartungshistorie::SchreibeStatus_WartungStart() { setzeGesendet(MaintenanceRecord::Status::Start); }
void TFmWartungshistorie::SchreibeStatus_WartungPause() { setzeGesendet(MaintenanceRecord::Status::Pause); }
void TFmWartungshistorie::SchreibeStatus_WartungWiederAufnahme() { setzeGesendet(MaintenanceRecord::Status::Wieder); }
void TFmWartungshistorie::SchreibeStatus_WartungEnde() { setzeGesendet(MaintenanceRecord::Status::Ende); }

// ---------------------------------------------------------------------------
// Re-send

void TFmWartungshistorie::memo(const QString& line) { cxMemo1->appendPlainText(line); }

void TFmWartungshistorie::offlineLog(const QString& line)
{
    if (FrmOfflineJSONLog)
        FrmOfflineJSONLog->SchreibeDatensatz(line);
}

// Points the answers of FmSynAPI at this window. It has to run before the first message of a
// re-send; otherwise acknowledgements would not reach the stored rows of this maintenance.
void TFmWartungshistorie::verbindeSynAPI()
{
    TFmSynAPI::Receivers& r = FmSynAPI->receivers;
    r.SchreibeStatus_WartungStart = [this] { SchreibeStatus_WartungStart(); };
    r.SchreibeStatus_WartungPause = [this] { SchreibeStatus_WartungPause(); };
    r.SchreibeStatus_WartungWiederAufnahme = [this] { SchreibeStatus_WartungWiederAufnahme(); };
    r.SchreibeStatus_WartungEnde = [this] { SchreibeStatus_WartungEnde(); };
    r.SchreibeJsonSatz = [this](const QString& mid) { SchreibeJsonSatz(mid); };
    r.logLine = [this](const QString& line) { offlineLog(line); };
    r.memoLine = [this](const QString& line) { memo(line); };
}

// Guards the re-send against a second start and holds the state that the buttons and closing
// depend on.
void TFmWartungshistorie::DatenAnCloudSenden()
{
    if (m_sendet || !FmSynAPI)
        return;
    const QString dsn = text(aktuelleWartung(), "DSN");
    if (dsn.isEmpty())
        return;
    // Set before sending begins, because events are still processed during the send and a second
    // click would otherwise start another one.
    m_sendet = true;
    setzeBefehle();
    handle(this, [&] { sendeAnCloud(dsn); });
    // Reached after a platform::Error too, as handle has caught it by then. Without the reset the
    // window could not be closed any more, and a late answer might match the last detector.
    m_sendeMelderDSN.clear();
    m_sendeMelderMID = -1;
    m_sendet = false;
    // Needed again at this point: the reloads during the send ran with m_sendet set and left the
    // buttons disabled.
    setzeBefehle();
}

// Sends the start, the unconfirmed detectors, pause and resumption, and at last the end. Detectors
// without a confirmation get one second attempt. Errors are thrown to DatenAnCloudSenden.
void TFmWartungshistorie::sendeAnCloud(const QString& dsn)
{
    // Every write and check addresses this maintenance, wherever the list moves meanwhile.
    strTmpWartungsDSN = dsn;
    const QSqlRecord wartung = leseWartung(dsn);
    if (wartung.isEmpty())
        return;
    const QString vertragsNr = text(wartung, "VertragsNr");
    const QString anlagenNr = text(wartung, "AnlagenNr");

    // A kind without status messages cannot be resumed: an interrupted one
    // is ended at its last stored event, so that it can become complete.
    if (!MaintenanceRecord::sendsStatusMessages(wartung) && zahl(wartung, "WartungStatus") != 2)
        m_record.storeEndAtLastEvent(dsn);

    verbindeSynAPI();
    // The slash is appended here, so the stored link is expected without one.
    FmSynAPI->strAPILink = (FmMandantlib ? FmMandantlib->strAPILink : QString()) + QLatin1Char('/');
    StarteSendenAnCloud(wartung);
    // The start first, then the events, then pause and resumption in the
    // order they happened, and the end only when no event is left unconfirmed.
    sendeStatusmeldungen(dsn, {MaintenanceRecord::Status::Start});

    LeereMelderTabelle();
    // These values describe the maintenance for the detector messages and have to be set before
    // SendeMelderdaten, because MelderSenden is given only the data of the event itself.
    FmSynAPI->strVertragsNr = vertragsNr;
    FmSynAPI->strAnlagenNr = anlagenNr;
    FmSynAPI->strTechnikerNr = text(wartung, "TechnikerID");
    FmSynAPI->strMadantID = mandantID();
    strTmpWartungsDSN = dsn;
    LadeMelderDaten(dsn);
    offlineLog(QStringLiteral("System Anzahl Datensätze ") + QString::number(virtMelder.size()));
    SendeMelderdaten();

    memo(QStringLiteral(" "));
    memo(QStringLiteral("Prüfe Daten ..."));
    offlineLog(QStringLiteral("Prüfe Daten auf Cloudstatus"));
    // Counts from the database, not from what was sent, so only rows whose confirmation was stored
    // are taken as transferred.
    int fehler = pruefeDaten(dsn);
    offlineLog(QStringLiteral("Festgestelle Fehler : ") + QString::number(fehler));

    if (fehler > 0) {
        const QString anzahl = QString::number(fehler);
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Es konnten ") + anzahl
                                  + QStringLiteral(" Melder nicht an die Cloud übertragen werden, drücken sie den OK "
                                                   "Button, um den Vorgang zu wiederholen."),
                              this);
        offlineLog(QStringLiteral("Es konnten ") + anzahl
                   + QStringLiteral(" Melder nicht an die Cloud übertragen werden"));
        // Reloading picks up only what is still open: if 3 of 40 detectors lack a confirmation,
        // just those 3 are sent again. If 1 remains after that, fehler is 1 and the end is not
        // sent in this run.
        LeereMelderTabelle();
        LadeMelderDaten(dsn);
        SendeMelderdaten();
        fehler = m_record.unconfirmedCount(dsn);
    } else {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Es wurden alle Melder in die Cloud übertragen."), this);
    }

    sendeStatusmeldungen(dsn, {MaintenanceRecord::Status::Pause, MaintenanceRecord::Status::Wieder});
    if (fehler == 0)
        sendeStatusmeldungen(dsn, {MaintenanceRecord::Status::Ende});
    // Saved before the outcome is evaluated, so the lines are kept for incomplete runs as well.
    SchreibeJsonLog(anlagenNr);

    // Complete in the cloud by the one rule that the maintenance window applies too.
    if (m_record.updateCloudStatus(dsn)) {
        offlineLog(QStringLiteral("Schreibe Cloudstatus OK, Anlagen  Nr. ") + anlagenNr);
        cxMemo1->hide();
    } else {
        offlineLog(QStringLiteral("Cloudstatus bleibt offen, Anlagen  Nr. ") + anlagenNr);
    }
    neuLesen();
}

void TFmWartungshistorie::StarteSendenAnCloud(const QSqlRecord& wartung)
{
    // An empty memo at the start makes the saved log contain the lines of this run only.
    cxMemo1->clear();
    cxMemo1->show();
    offlineLog(QStringLiteral("Upload gestartet Vertrag. ") + text(wartung, "VertragsNr") + QStringLiteral(" An. ")
               + text(wartung, "AnlagenNr"));
    if (FrmOfflineJSONLog)
        FrmOfflineJSONLog->stAnlagenNum = text(wartung, "AnlagenNr");
}

// Sends those of the given statuses that are due. The caller sets the phase through welche, while
// the order within a phase comes from happened and not from the order in that list.
void TFmWartungshistorie::sendeStatusmeldungen(const QString& dsn, const QList<MaintenanceRecord::Status>& welche)
{
    using Status = MaintenanceRecord::Status;
    // Only what happened and is not acknowledged, in the order it happened;
    // the stored row is read again before every message.
    const QList<Status> faellig = MaintenanceRecord::happened(leseWartung(dsn));
    for (const Status status : faellig) {
        if (!welche.contains(status))
            continue;
        // An acknowledgement of the previous message may have changed the row, so it is read anew;
        // a status acknowledged meanwhile is skipped, as is a maintenance that is gone.
        const QSqlRecord wartung = leseWartung(dsn);
        if (wartung.isEmpty() || MaintenanceRecord::acknowledged(wartung, status))
            continue;
        const QString vertrag = text(wartung, "VertragsNr");
        const QString anlage = text(wartung, "AnlagenNr");
        switch (status) {
        case Status::Start:
            FmSynAPI->Wartung_Start_Senden(vertrag, anlage, mandantID(), QStringLiteral("920"), technikerNr());
            break;
        case Status::Pause:
            FmSynAPI->Wartung_Pause_Senden(vertrag, anlage, mandantID(), QStringLiteral("930"), technikerNr());
            break;
        case Status::Wieder:
            FmSynAPI->Wartung_WiederAuf_Senden(vertrag, anlage, mandantID(), QStringLiteral("940"), technikerNr());
            break;
        case Status::Ende:
            FmSynAPI->Wartung_Ende_Senden(vertrag, anlage, mandantID(), QStringLiteral("950"), technikerNr());
            break;
        }
    }
}

// Must precede LadeMelderDaten, which only appends. Rows left over from an interrupted transfer
// would otherwise be sent again along with the new ones.
void TFmWartungshistorie::LeereMelderTabelle()
{
    memo(QString());
    memo(QStringLiteral("Melderdaten werden vorbereitet...."));
    virtMelder.clear();
}

// Fills virtMelder with the unconfirmed events in the order they were stored. A missing
// ClaudStatus counts as 0 and is included.
void TFmWartungshistorie::LadeMelderDaten(const QString& dsn)
{
    QSqlQuery select = prepared(QStringLiteral(
        "Select * from WartDetail where WartungDSN = :DSN and coalesce(ClaudStatus, 0) = 0 order by SatzID"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    while (select.next()) {
        const QSqlRecord r = select.record();
        MelderZeile zeile;
        zeile.dsn = text(r, "DSN");
        zeile.datum = db::readDateTime(r.value(QStringLiteral("MelderDatum")));
        // The empty date is sent as today's; the stored row keeps it.
        if (!gespeichert(zeile.datum))
            zeile.datum = QDateTime(now().date(), QTime(0, 0));
        zeile.uhrzeit = db::readDateTime(r.value(QStringLiteral("MelderUhrzeit")));
        zeile.ereignis = text(r, "Ereignis");
        zeile.melder = text(r, "Melder");
        zeile.meldertext = text(r, "MelderText");
        zeile.gruppe = text(r, "Gruppe");
        zeile.mitId = zahl(r, "MITID_Cloud");
        virtMelder << zeile;
    }
    // An error ends next() just as the last row does; without this check a broken read would look
    // like a shorter list.
    db::checkFailure(select.lastError());
}

// Works virtMelder off from the front, one event at a time, so that at most one answer is expected
// at any moment. Whether an event arrived is not decided here; pruefeDaten finds that out
// afterwards.
void TFmWartungshistorie::SendeMelderdaten()
{
    memo(QString());
    memo(QStringLiteral("Start der Übertragung"));
    offlineLog(QStringLiteral("System Start der Übertragung Anzahl ") + QString::number(virtMelder.size()));
    int gesendet = 0;
    while (!virtMelder.isEmpty()) {
        const MelderZeile zeile = virtMelder.takeFirst();
        ++gesendet;
        // Both are set before the call, since SchreibeJsonSatz compares the answer with them while
        // MelderSenden is still running.
        m_sendeMelderDSN = zeile.dsn;
        m_sendeMelderMID = zeile.mitId;
        FmSynAPI->MelderSenden(zeile.datum.toString(QStringLiteral("dd.MM.yyyy")),
                               zeile.uhrzeit.isValid() ? zeile.uhrzeit.toString(QStringLiteral("HH:mm:ss")) : QString(),
                               zeile.ereignis, zeile.melder, zeile.gruppe, zeile.meldertext, zeile.mitId);
        m_sendeMelderDSN.clear();
        m_sendeMelderMID = -1;
        // Pause between two events. It comes before the test for the program's end, which may have
        // begun during the wait; the rest of the list then stays unsent.
        platform::Delay(intSendePauseMs);
        if (platform::programEnding())
            break;
    }
    // Counts attempts, not confirmations: if the program ends after the second of 5 events, the
    // line reads "gesendet 2 Rest 3".
    offlineLog(QStringLiteral("System gesendet ") + QString::number(gesendet) + QStringLiteral(" Rest ")
               + QString::number(virtMelder.size()));
}

// Returns the number of detector rows without a confirmation and names each in the memo, from
// where SchreibeJsonLog takes it into the saved log.
int TFmWartungshistorie::pruefeDaten(const QString& dsn)
{
    QSqlQuery select = prepared(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    int fehler = 0;
    while (select.next()) {
        const QSqlRecord r = select.record();
        if (zahl(r, "ClaudStatus") == 0) {
            ++fehler;
            memo(QStringLiteral("Melder : ") + text(r, "MelderText") + QStringLiteral(" NICHT ÜBERTRAGEN"));
        }
    }
    db::checkFailure(select.lastError());
    return fehler;
}

// Saves the memo's lines under a name made of "OffLog" and the system number, which
// sichererNamensTeil first turns into a usable part of a file name. The result tells whether that
// worked.
bool TFmWartungshistorie::SchreibeJsonLog(const QString& anlagenNr)
{
    QStringList lines;
    // Even an empty document has one text block; without this test a run without messages would
    // save a single blank line.
    if (!cxMemo1->document()->isEmpty()) {
        for (QTextBlock block = cxMemo1->document()->begin(); block.isValid(); block = block.next())
            lines << block.text();
    }
    return LogWindow::saveLines(lines, QStringLiteral("OffLog") + platform::sichererNamensTeil(anlagenNr));
}
