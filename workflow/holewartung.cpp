/*
 * Shows a modal list of the maintenances stored in table Wartung and hands the chosen one's
 * contract number, system number, maker and type to the caller. Listing takes two steps: a query
 * fetches just the SatzID keys, then the model reads the columns of kSpalten through its table
 * reader. Hole runs Zeige, which presets bAbbruch to true and blocks until the dialog closes.
 * EintragUebernehmen is the one method here that clears the flag, so a dialog closed in another
 * way gives no result. Loading and searching run inside geschuetzt, which turns a platform::Error
 * into a message box.
 */
#include "workflow/holewartung.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "workflow/recordmodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

TFmHoleWartung* FmHoleWartung = nullptr;

namespace {

// The shown columns and what "Eintrag übernehmen" takes over.
const QStringList kSpalten = {
    QStringLiteral("SatzID"),      QStringLiteral("DSN"),         QStringLiteral("sHersteller"),
    QStringLiteral("sAnlageTyp"),  QStringLiteral("VertragsNr"),  QStringLiteral("AnlagenNr"),
    QStringLiteral("ProjektName"), QStringLiteral("iHersteller"), QStringLiteral("iAnlagenTyp"),
};

// The search text as a LIKE prefix, its own wildcards taken literally.
QString praefix(const QString& text)
{
    // The escape character must be the one named by the escape clause in Suchen. "50%_a" becomes
    // "50\%\_a%": the first two wildcards are literal, the last is the open end. The backslash is
    // escaped too, or one typed by the user would swallow the character after it.
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped + QLatin1Char('%');
}

// Runs f and shows a platform::Error as a dialog over parent, since Qt does not support exceptions
// leaving a slot. The rest of f is skipped, but the caller carries on after the call. Exceptions
// of other types pass through.
template <typename F>
void geschuetzt(QWidget* parent, F&& f)
{
    try {
        f();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), parent);
    }
}

}  // namespace

TFmHoleWartung::TFmHoleWartung(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vorhandene Wartungen"));
    resize(820, 480);

    // Five columns are visible; the reader built in liste also supplies iHersteller and
    // iAnlagenTyp, which EintragUebernehmen takes from the same record.
    m_model = new RecordTableModel(
        {
            {QStringLiteral("Hersteller"), QStringLiteral("sHersteller")},
            {QStringLiteral("Anlage"), QStringLiteral("sAnlageTyp")},
            {QStringLiteral("Vertrags Nr."), QStringLiteral("VertragsNr")},
            {QStringLiteral("Anlagen Nr."), QStringLiteral("AnlagenNr")},
            {QStringLiteral("Objekt"), QStringLiteral("ProjektName")},
        },
        this);

    edSuchen = new QLineEdit(this);
    edSuchen->installEventFilter(this);
    gridWartungen = new QTableView(this);
    gridWartungen->setModel(m_model);
    gridWartungen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridWartungen->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridWartungen->setSelectionMode(QAbstractItemView::SingleSelection);
    gridWartungen->horizontalHeader()->setStretchLastSection(true);
    gridWartungen->verticalHeader()->hide();

    btnZuruecksetzen = new QPushButton(QStringLiteral("Zurücksetzen"), this);
    btnUebernehmen = new QPushButton(QStringLiteral("Eintrag übernehmen"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Enter belongs to the search field, not to a default button.
    for (QPushButton* button : {btnZuruecksetzen, btnUebernehmen, btnAbbrechen})
        button->setAutoDefault(false);

    auto* suche = new QHBoxLayout;
    suche->addWidget(new QLabel(QStringLiteral("Suchen"), this));
    suche->addWidget(edSuchen, 1);
    suche->addWidget(btnZuruecksetzen);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUebernehmen);
    buttons->addWidget(btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(suche);
    layout->addWidget(gridWartungen, 1);
    layout->addLayout(buttons);

    // editingFinished also fires when the field loses the focus, so leaving it by Tab or mouse
    // searches as well. With an empty field Suchen returns at once and the list stays as it is.
    connect(edSuchen, &QLineEdit::editingFinished, this, [this] { Suchen(edSuchen->text()); });
    connect(btnZuruecksetzen, &QPushButton::clicked, this, &TFmHoleWartung::Zuruecksetzen);
    connect(btnUebernehmen, &QPushButton::clicked, this, &TFmHoleWartung::EintragUebernehmen);
    // The double click has already made the clicked row current, so the slot needs no index and
    // reads currentIndex() itself.
    connect(gridWartungen, &QTableView::doubleClicked, this, &TFmHoleWartung::EintragUebernehmen);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TFmHoleWartung::Abbrechen);
}

TFmHoleWartung::~TFmHoleWartung()
{
    // Compared first, so that destroying some other instance leaves the global pointer alone.
    if (FmHoleWartung == this)
        FmHoleWartung = nullptr;
}

int TFmHoleWartung::rowCount() const { return m_model->rowCount(); }

void TFmHoleWartung::Zeige(const QString& sAnlagenArt)
{
    sArtAnlage = sAnlagenArt;
    sWartVertragNr.clear();
    sWartAnlagenNr.clear();
    // Preset because Escape and the window's close button end the dialog without going through
    // Abbrechen; they must still count as cancelled.
    bAbbruch = true;
    edSuchen->clear();
    // When loading fails the dialog opens all the same, after the message, with the rows the model
    // had before.
    geschuetzt(this, [this] { ladeAlle(); });
    edSuchen->setFocus();
    platform::execModal(*this);
}

std::optional<TFmWartungsStartNeu::GewaehlteWartung> TFmHoleWartung::Hole(const QString& sAnlagenArt)
{
    Zeige(sAnlagenArt);
    if (bAbbruch)
        return std::nullopt;
    return TFmWartungsStartNeu::GewaehlteWartung{sWartVertragNr, sWartAnlagenNr, intWartHersteller, intWartAnlage};
}

void TFmHoleWartung::liste(QSqlQuery& keys)
{
    // The keys in the order stored; the rows are read as they are shown.
    db::run(keys);
    // Collected in a local list first: an error thrown halfway leaves the model with its previous
    // keys.
    QList<qint64> satzIDs;
    while (keys.next())
        satzIDs << keys.value(0).toLongLong();
    db::checkFailure(keys.lastError());  // a damaged page ends the rows early
    // Ends the key query's read on the database before the model starts reading rows.
    keys.finish();
    m_model->setKeys(QStringLiteral("SatzID"), std::move(satzIDs),
                     RecordTableModel::tableReader(QStringLiteral("Wartung"), QStringLiteral("SatzID"), kSpalten));
    // Makes the first hit current, so "Eintrag übernehmen" has a row to work on without a click.
    if (m_model->rowCount() > 0)
        gridWartungen->selectRow(0);
}

void TFmHoleWartung::ladeAlle()
{
    QSqlQuery query(FmSQLLib->database());
    // Has to be set before the query is prepared; it spares Qt from caching rows that liste walks
    // through just once.
    query.setForwardOnly(true);
    db::prepare(query, QStringLiteral("Select SatzID from Wartung order by SatzID"));
    liste(query);
}

void TFmHoleWartung::Suchen(const QString& text)
{
    // An empty text would turn into the pattern "%", which matches any non-NULL value; the full
    // list is the job of Zuruecksetzen.
    if (text.isEmpty())
        return;
    geschuetzt(this, [&] {
        QSqlQuery query(FmSQLLib->database());
        query.setForwardOnly(true);
        db::prepare(query,
                    QStringLiteral("Select SatzID from Wartung where VertragsNr like :p escape '\\' "
                                   "or AnlagenNr like :p escape '\\' or ProjektName like :p escape '\\' "
                                   "order by SatzID"));
        // One bind fills the three uses of :p. The typed text reaches the database only as a bound
        // value, "12_" as "12\_%".
        query.bindValue(QStringLiteral(":p"), praefix(text));
        liste(query);
    });
    gridWartungen->setFocus();
}

void TFmHoleWartung::Zuruecksetzen()
{
    geschuetzt(this, [this] { ladeAlle(); });
}

void TFmHoleWartung::EintragUebernehmen()
{
    // Without a current row the first one is taken.
    const int row = gridWartungen->currentIndex().isValid() ? gridWartungen->currentIndex().row() : 0;
    if (m_model->rowCount() == 0) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Keine Daten zum übernehmen vorhanden."), this);
        return;
    }
    // The empty list has to be ruled out before this line, as qBound needs an upper limit not
    // below 0. With 5 rows the index ends up between 0 and 4.
    const QSqlRecord record = m_model->record(qBound(0, row, m_model->rowCount() - 1));
    sWartVertragNr = db::readText(record.value(QStringLiteral("VertragsNr")));
    sWartAnlagenNr = db::readText(record.value(QStringLiteral("AnlagenNr")));
    intWartHersteller = db::readInt(record.value(QStringLiteral("iHersteller")));
    intWartAnlage = db::readInt(record.value(QStringLiteral("iAnlagenTyp")));
    // Set before the dialog closes, because Hole looks at this flag and not at the dialog's result
    // code.
    bAbbruch = false;
    accept();
}

void TFmHoleWartung::Abbrechen()
{
    // Empties the list; the next Zeige loads it again.
    m_model->setRecords(QList<QSqlRecord>{});
    sWartVertragNr.clear();
    sWartAnlagenNr.clear();
    bAbbruch = true;
    reject();
}

bool TFmHoleWartung::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the search field moves the focus on, which starts the search.
    if (watched == edSuchen && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Searches directly, because the key is swallowed below and the line edit never sees
            // it.
            Suchen(edSuchen->text());
            // A search with text has already moved the focus to the grid. With an empty field
            // Suchen did nothing, the focus is still here and has to be moved on.
            if (edSuchen->hasFocus())
                focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
