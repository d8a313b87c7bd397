/*
 * Fills two read-only grids, TechLog above and BackupProj below, with whole-table queries on the
 * connection held by FmSQLLib. showEvent starts the queries and done() clears both models, so the
 * same dialog object can be shown repeatedly and reads the tables anew each time. The two column
 * tables decide which fields appear, in which order and under which caption. Whatever else the
 * "Select *" returns stays hidden.
 */
#include "settings/backuplist.h"

#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/sqllib.h"
#include "platform/dialogs.h"
#include "platform/modal.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

TFmBackupList* FmBackupList = nullptr;

namespace {

// feld has to match a field name of the query result. Without a titel it also serves as the
// caption, decoded as Latin-1, while titel is decoded as UTF-8.
struct Spalte {
    const char* feld;
    const char* titel;  // nullptr: the field's name
};

const Spalte kAktionenSpalten[] = {
    {"Zeitstempel", nullptr},
    {"TechnikerNr", "Techniker Nr."},
    {"Aktion", nullptr},
};

// The order here is the order on screen; reordering entries needs no change elsewhere.
const Spalte kDetailSpalten[] = {
    {"TechnikerID", nullptr},      {"VertragsNr", nullptr},      {"AnlagenNr", nullptr},     {"ProjektName", "Projekt"},
    {"sHersteller", "Hersteller"}, {"sAnlageTyp", "Anlagentyp"}, {"AnlageDatum", "Datum"},   {"WartungStatus", nullptr},
    {"CloudStatus", nullptr},      {"MelderDatum", nullptr},     {"MelderUhrzeit", nullptr}, {"Ereignis", nullptr},
    {"Gruppe", nullptr},           {"Melder", nullptr},          {"MelderText", nullptr},    {"Zusatz", nullptr},
    {"ClaudStatus", nullptr},      {"MITID_Cloud", nullptr},     {"TageDiff", nullptr},      {"MinDiff", nullptr},
};

QTableView* neuesGrid(QSqlQueryModel* model, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    return grid;
}

// Shows the listed columns in their order under their captions and hides the rest.
template <std::size_t N>
void zeigeSpalten(QSqlQueryModel* model, QTableView* grid, const Spalte (&spalten)[N])
{
    QHeaderView* kopf = grid->horizontalHeader();
    const QSqlRecord record = model->record();
    // Hiding everything first means that a field added to the database table later stays invisible
    // until it is listed.
    for (int column = 0; column < record.count(); ++column)
        grid->setColumnHidden(column, true);
    int ziel = 0;
    for (const Spalte& spalte : spalten) {
        const int column = record.indexOf(QLatin1String(spalte.feld));
        // A field the result lacks is skipped without advancing ziel, so the columns after it
        // close the gap.
        if (column < 0)
            continue;
        model->setHeaderData(column, Qt::Horizontal,
                             spalte.titel ? QString::fromUtf8(spalte.titel) : QString::fromLatin1(spalte.feld));
        grid->setColumnHidden(column, false);
        // moveSection works on visual positions while column is the logical index, and each move
        // shifts other sections, so the current position is looked up every time. For the actions
        // grid Zeitstempel goes to 0, TechnikerNr to 1 and Aktion to 2, ahead of the hidden
        // columns.
        kopf->moveSection(kopf->visualIndex(column), ziel++);
    }
}

}  // namespace

TFmBackupList::TFmBackupList(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Backupliste"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_aktionen = new QSqlQueryModel(this);
    m_details = new QSqlQueryModel(this);
    m_btnSchliessen = new QPushButton(QStringLiteral("Schliessen"), this);
    // Keeps Enter in the dialog from pressing the close button.
    m_btnSchliessen->setAutoDefault(false);
    connect(m_btnSchliessen, &QPushButton::clicked, this, &QDialog::reject);

    auto* aktionen = new QGroupBox(QStringLiteral("Aktionen"), this);
    m_gridAktionen = neuesGrid(m_aktionen, aktionen);
    (new QVBoxLayout(aktionen))->addWidget(m_gridAktionen);
    auto* details = new QGroupBox(QStringLiteral("Details"), this);
    m_gridDetails = neuesGrid(m_details, details);
    (new QVBoxLayout(details))->addWidget(m_gridDetails);

    auto* leiste = new QHBoxLayout;
    leiste->addWidget(m_btnSchliessen);
    leiste->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(leiste);
    layout->addWidget(aktionen, 1);
    layout->addWidget(details, 2);
    resize(900, 600);
}

void TFmBackupList::Zeige() { platform::execModal(*this); }

void TFmBackupList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain && FmMain->isVisible())
        move(FmMain->frameGeometry().center() - rect().center());
    oeffneAbfragen();
}

// The close button, Escape and the title bar's close box all go through reject(), which calls
// done(), so clearing the models here covers each of these ways out.
void TFmBackupList::done(int result)
{
    schliesseAbfragen();
    QDialog::done(result);
}

void TFmBackupList::oeffneAbfragen()
{
    if (!FmSQLLib || !FmSQLLib->isOpen()) {
        platform::showMessage(platform::DialogKind::Fehler, QStringLiteral("Die Datenbank ist nicht geöffnet."), this);
        return;
    }
    const auto oeffne = [this](QSqlQueryModel* model, const QString& sql) {
        model->setQuery(sql, FmSQLLib->database());  // the grid fetches as it scrolls
        db::checkFailure(model->lastError());
        // setQuery returns nothing; a failed statement shows only in the model's lastError().
        if (model->lastError().isValid()) {
            platform::showMessage(platform::DialogKind::Fehler, model->lastError().text(), this);
            return false;
        }
        return true;
    };
    // The columns are arranged after a successful query because the record has no fields before
    // it. A failure here is reported but does not stop the second query.
    if (oeffne(m_aktionen, QStringLiteral("Select * from TechLog")))
        zeigeSpalten(m_aktionen, m_gridAktionen, kAktionenSpalten);
    if (oeffne(m_details, QStringLiteral("Select * from BackupProj")))
        zeigeSpalten(m_details, m_gridDetails, kDetailSpalten);
}

void TFmBackupList::schliesseAbfragen()
{
    // Rows are fetched on demand, so a query may still be active with unread rows when the window
    // closes; clear() releases it.
    m_aktionen->clear();
    m_details->clear();
}
