/*
 * Maintains the rows of table CloudServer through two dialogs: a list window, and an entry dialog
 * that the list opens through the global FmCloudDetailSetting. The list passes a row's texts to
 * the entry dialog, and once that has closed it looks at bAbbruch; only when this is false are the
 * entered values written, after which the grid is reloaded. The entry dialog's public fields are
 * the shared state and keep the last entry until the next Neu or Zeige. A refused write travels as
 * platform::Error up to the button handlers, which display it.
 */
#include "app/cloudsetting.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

// Starts null, and the list tests it before opening an entry: while it is null, Hinzufuegen
// returns without effect.
TFmCloudDetailSetting* FmCloudDetailSetting = nullptr;
TFmCloudSetting* FmCloudSetting = nullptr;

namespace {

// Position of "CLOUD" in the list of m_cbUpload and also the number stored in DateiUpload, so the
// order of the combo box items must not change without converting stored rows.
constexpr int kUploadCloud = 2;

const QString kCaption = QStringLiteral("Cloudeinstellungen");

// 0, 1 or 2 from a stored number text; anything else is 0.
int listIndex(const QString& text)
{
    // Text that is no whole number, such as "" or "1.5", leaves ok false; "3" converts but fails
    // the range test. Both give 0, while " 2 " is trimmed and gives 2.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 0 && value <= 2 ? value : 0;
}

// Turns a failed execution into an exception with `what` as its lead-in. db::exec has by then
// already handed the error to the damage check, so callers need not do that again.
void ausfuehren(QSqlQuery& query, const QString& what)
{
    if (!db::exec(query))
        throw platform::Error(what + QStringLiteral(": ") + query.lastError().text());
}

// Throws instead of returning an unusable connection, so the statements that save, edit or delete
// end in the handlers' error dialog when the database is closed.
QSqlDatabase database()
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
    return FmSQLLib->database();
}

}  // namespace

// ---- entry dialog ---------------------------------------------------------

TFmCloudDetailSetting::TFmCloudDetailSetting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kCaption);
    // CustomizeWindowHint drops the default decorations, so just the title bar and close button
    // named here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_edBez = new QLineEdit(this);
    m_edApiLink = new QLineEdit(this);
    m_edApiLink->setPlaceholderText(QStringLiteral("mandant.servicing-beispiel.de"));
    m_edApiLink->setToolTip(
        QStringLiteral("Adresse des Cloud-Servers ohne https://, z. B. mandant.servicing-beispiel.de"));
    // Keeps the link in lower case while typing. setText emits textChanged again, but on that
    // nested call the text is already lower case and the early return ends the recursion.
    connect(m_edApiLink, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower == text)
            return;
        // Must be read before setText, which moves the cursor to the end. Typing "B" into "a|c"
        // gives "aBc" with the cursor at 2, and it is put back at 2 in "abc". qMin covers a text
        // whose length changed with the case.
        const int cursor = m_edApiLink->cursorPosition();
        m_edApiLink->setText(lower);
        m_edApiLink->setCursorPosition(qMin(cursor, int(lower.size())));
    });

    m_cbUpload = new QComboBox(this);
    m_cbUpload->addItems({QStringLiteral("Keine"), QStringLiteral("FTP"), QStringLiteral("CLOUD")});
    m_lbMussInName = new QLabel(QStringLiteral("Dateiname muss beinhalten"), this);
    m_cbMussInName = new QComboBox(this);
    m_cbMussInName->addItems({QStringLiteral("Nichts"), QStringLiteral("Anlagen Nr."), QStringLiteral("Vertrags Nr.")});
    // Connected only after the label and the second combo box exist, because zeigeNamensregel uses
    // both.
    connect(m_cbUpload, &QComboBox::currentIndexChanged, this, [this] { zeigeNamensregel(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Bezeichnung"), m_edBez);
    form->addRow(QStringLiteral("API Link"), m_edApiLink);
    form->addRow(QStringLiteral("Dateiübertragung"), m_cbUpload);
    form->addRow(m_lbMussInName, m_cbMussInName);

    m_btnAnwenden = new QPushButton(QStringLiteral("Anwenden"), this);
    m_btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Push buttons in a QDialog are auto-default, so Enter in a text field could otherwise trigger
    // one of them.
    m_btnAnwenden->setAutoDefault(false);
    m_btnAbbrechen->setAutoDefault(false);
    connect(m_btnAnwenden, &QPushButton::clicked, this, &TFmCloudDetailSetting::Anwenden);
    connect(m_btnAbbrechen, &QPushButton::clicked, this, &TFmCloudDetailSetting::Abbrechen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnAnwenden);
    buttons->addWidget(m_btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    zeigeNamensregel();
}

// Shows the file name rule just for the transfer "CLOUD". Hiding does not reset the choice:
// Anwenden still reads the index of the hidden box.
void TFmCloudDetailSetting::zeigeNamensregel()
{
    const bool cloud = m_cbUpload->currentIndex() == kUploadCloud;
    m_lbMussInName->setVisible(cloud);
    m_cbMussInName->setVisible(cloud);
}

void TFmCloudDetailSetting::FuelleEdits()
{
    m_edBez->setText(strBez);
    m_edApiLink->setText(strApiLink);
    // An index outside the list would leave the box without a selection or be meaningless when
    // stored, so such a value falls back to the first item.
    m_cbUpload->setCurrentIndex(iDatenUpLoad >= 0 && iDatenUpLoad <= 2 ? iDatenUpLoad : 0);
    m_cbMussInName->setCurrentIndex(iMussInName >= 0 && iMussInName <= 2 ? iMussInName : 0);
    // currentIndexChanged is not emitted when the index stays the same, so the visibility is set
    // here explicitly.
    zeigeNamensregel();
    // Any way out other than a successful "Anwenden" counts as cancelled.
    bAbbruch = true;
}

// Clears every text field first, since the dialog object is reused and would otherwise show the
// previous entry. The caller must look at bAbbruch afterwards.
void TFmCloudDetailSetting::Neu()
{
    strBez.clear();
    strApiLink.clear();
    strWebLink.clear();
    strAdminLink.clear();
    strMandantID.clear();
    strTechnikerID.clear();
    iDatenUpLoad = kUploadCloud;
    iMussInName = 0;
    FuelleEdits();
    platform::execModal(*this);
}

void TFmCloudDetailSetting::Zeige(const QString& sBez, const QString& sApiLink, const QString& sWebLink,
                                  const QString& sAdminLink, const QString& /*sTechnikerID*/, const QString& sMandantID,
                                  const QString& sDateiUpload, const QString& sMussInName)
{
    strBez = sBez;
    strApiLink = sApiLink;
    // The web and admin links have no input field. Anwenden replaces the web link with the API
    // link, while the admin link goes back to the caller unchanged.
    strWebLink = sWebLink;
    strAdminLink = sAdminLink;
    strMandantID = sMandantID;
    strTechnikerID.clear();
    iDatenUpLoad = listIndex(sDateiUpload);
    iMussInName = listIndex(sMussInName);
    FuelleEdits();
    platform::execModal(*this);
}

// Copies the inputs into the fields before checking them. If a check fails, the dialog stays open
// and bAbbruch is still true from FuelleEdits, so closing the window then discards the entry
// although the fields have changed.
void TFmCloudDetailSetting::Anwenden()
{
    strBez = m_edBez->text();
    strApiLink = m_edApiLink->text();
    strWebLink = strApiLink;
    // The tenant is not editable: each applied entry gets this constant, whatever Zeige was given.
    strMandantID = QString::fromLatin1(kMandant);
    iDatenUpLoad = m_cbUpload->currentIndex();
    iMussInName = m_cbMussInName->currentIndex();

    if (strBez.isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Sie müssen in den Feld Bezeichnung einen Wert eingeben."), this);
        return;
    }
    if (strApiLink.isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Sie müssen in den Feld API Link einen Wert eingeben."), this);
        return;
    }
    // Runs while this dialog is still open. The test is needed because calling an empty
    // std::function throws.
    if (iDatenUpLoad == 1 && onFtpEinstellungen)
        onFtpEinstellungen();
    // Set before accept, since callers decide by this flag and not by the dialog's result code.
    bAbbruch = false;
    accept();
}

void TFmCloudDetailSetting::Abbrechen()
{
    bAbbruch = true;
    reject();
}

// Uses the fields as Anwenden left them, so it belongs after a dialog that was not cancelled.
// SatzID, by which editing and removing find the row, is not in the column list and is left to the
// database.
void TFmCloudDetailSetting::NeueZeileSpeichern() const
{
    QSqlQuery query(database());
    db::prepare(
        query,
        QStringLiteral(
            "Insert into CloudServer (DSN, Bezeichnung, ApiLink, WebLink, AdminLink, TechnikerID, Mandant, "
            "DateiUpload, MussInName) values (:dsn, :bez, :api, :web, :admin, :tech, :mandant, :upload, :name)"));
    query.bindValue(QStringLiteral(":dsn"), TFmSystemLib::HoleKey());
    query.bindValue(QStringLiteral(":bez"), strBez);
    query.bindValue(QStringLiteral(":api"), strApiLink);
    query.bindValue(QStringLiteral(":web"), strApiLink);
    query.bindValue(QStringLiteral(":admin"), strAdminLink);
    query.bindValue(QStringLiteral(":tech"), strTechnikerID);
    query.bindValue(QStringLiteral(":mandant"), strMandantID);
    query.bindValue(QStringLiteral(":upload"), iDatenUpLoad);
    query.bindValue(QStringLiteral(":name"), iMussInName);
    ausfuehren(query, QStringLiteral("Der Cloud-Server konnte nicht gespeichert werden"));
}

// ---- list window ----------------------------------------------------------

TFmCloudSetting::TFmCloudSetting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kCaption);
    m_model = new QSqlQueryModel(this);
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();

    m_btnAdd = new QPushButton(QStringLiteral("Hinzufügen"), this);
    m_btnEdit = new QPushButton(QStringLiteral("Bearbeiten"), this);
    m_btnRemove = new QPushButton(QStringLiteral("Entfernen"), this);
    m_btnClose = new QPushButton(QStringLiteral("Schliessen"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_btnAdd, m_btnEdit, m_btnRemove, m_btnClose}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // Index 3 lies before the fourth button, so "Schliessen" is pushed to the right edge and the
    // other three stay on the left.
    buttons->insertStretch(3, 1);
    connect(m_btnAdd, &QPushButton::clicked, this, &TFmCloudSetting::Hinzufuegen);
    connect(m_btnEdit, &QPushButton::clicked, this, &TFmCloudSetting::Bearbeiten);
    connect(m_btnRemove, &QPushButton::clicked, this, &TFmCloudSetting::Entfernen);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_grid, 1);
    resize(460, 320);
}

// Reloads at each showing, so the grid reflects changes made while the window was hidden.
void TFmCloudSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Neuladen();
}

int TFmCloudSetting::zeilen() const { return m_model->rowCount(); }

// Without a current cell the first row counts as current, and -1 means an empty list; callers have
// to test for that.
int TFmCloudSetting::aktuelleZeile() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : (zeilen() > 0 ? 0 : -1);
}

void TFmCloudSetting::setzeAktuelleZeile(int row)
{
    // indexOf gives -1 when the column is missing, for example before the first query; qMax turns
    // that into column 0.
    const int column = qMax(0, m_model->record().indexOf(QStringLiteral("Bezeichnung")));
    m_grid->setCurrentIndex(m_model->index(row, column));
}

void TFmCloudSetting::Neuladen()
{
    // Taken before setQuery, because the new result resets the model and with it the current cell.
    const int previous = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    if (!FmSQLLib || !FmSQLLib->isOpen()) {
        m_model->clear();
        return;
    }
    m_model->setQuery(QStringLiteral("Select * from CloudServer"), FmSQLLib->database());
    // The model may load a large result in portions, and rowCount counts just the loaded rows.
    // Fetching everything makes zeilen and the row limits below correct.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    db::checkFailure(m_model->lastError());
    if (m_model->lastError().isValid())
        platform::showMessage(platform::DialogKind::Fehler, m_model->lastError().text(), this);

    // Only the name is shown.
    const QSqlRecord record = m_model->record();
    const int nameColumn = record.indexOf(QStringLiteral("Bezeichnung"));
    // Done after each query because the columns come from the result. The hidden ones, SatzID
    // among them, remain readable through the model.
    for (int column = 0; column < record.count(); ++column)
        m_grid->setColumnHidden(column, column != nameColumn);
    if (zeilen() > 0)
        setzeAktuelleZeile(qBound(0, previous, zeilen() - 1));
}

void TFmCloudSetting::Hinzufuegen()
{
    if (!FmCloudDetailSetting)
        return;
    try {
        TFmCloudDetailSetting& detail = *FmCloudDetailSetting;
        detail.Neu();
        // A cancelled entry leaves without a reload; a failed insert is reported and the grid is
        // still reloaded below.
        if (detail.bAbbruch)
            return;
        detail.NeueZeileSpeichern();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
    Neuladen();
}

void TFmCloudSetting::Bearbeiten()
{
    try {
        bearbeiten();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

// Does the editing in three steps: fill empty numbers with 0, show the row, write the result. Any
// refused statement throws to Bearbeiten and skips the remaining steps; zeros already written
// stay.
void TFmCloudSetting::bearbeiten()
{
    const int row = aktuelleZeile();
    if (row < 0 || row >= zeilen()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Keine Daten zum bearbeiten vorhanden."), this);
        return;
    }
    if (!FmCloudDetailSetting)
        return;
    const QSqlRecord record = m_model->record(row);
    // Kept from the start, so the statements below address the row by its key and not by its
    // position in the grid.
    const QVariant satzId = record.value(QStringLiteral("SatzID"));

    // Empty numbers are stored as 0 before the dialog opens.
    for (const char* column : {"MussInName", "DateiUpload"}) {
        // readText gives an empty text for NULL, so NULL, '' and blanks are all treated as
        // missing.
        if (!db::readText(record.value(QLatin1String(column))).trimmed().isEmpty())
            continue;
        // The column name is inserted with arg because identifiers cannot be bound as values; it
        // comes from the fixed list above.
        QSqlQuery query(database());
        db::prepare(query,
                    QStringLiteral("Update CloudServer set %1 = 0 where SatzID = :id").arg(QLatin1String(column)));
        query.bindValue(QStringLiteral(":id"), satzId);
        ausfuehren(query, QStringLiteral("Der Cloud-Server konnte nicht gespeichert werden"));
    }
    // The model still holds the values from before the updates, so it is read again before the
    // record goes to the dialog.
    Neuladen();
    setzeAktuelleZeile(row);
    const QSqlRecord current = m_model->record(row);
    auto text = [&current](const char* column) { return db::readText(current.value(QLatin1String(column))); };

    TFmCloudDetailSetting& detail = *FmCloudDetailSetting;
    detail.Zeige(text("Bezeichnung"), text("ApiLink"), text("WebLink"), text("AdminLink"), text("TechnikerID"),
                 text("Mandant"), text("DateiUpload"), text("MussInName"));
    if (detail.bAbbruch)
        return;

    QSqlQuery query(database());
    // DSN and TechnikerID are not in this statement and keep their stored values. WebLink receives
    // the API link, as in a new row.
    db::prepare(
        query,
        QStringLiteral("Update CloudServer set Bezeichnung = :bez, ApiLink = :api, WebLink = :web, AdminLink = :admin, "
                       "Mandant = :mandant, DateiUpload = :upload, MussInName = :name where SatzID = :id"));
    query.bindValue(QStringLiteral(":bez"), detail.strBez);
    query.bindValue(QStringLiteral(":api"), detail.strApiLink);
    query.bindValue(QStringLiteral(":web"), detail.strApiLink);
    query.bindValue(QStringLiteral(":admin"), detail.strAdminLink);
    query.bindValue(QStringLiteral(":mandant"), detail.strMandantID);
    query.bindValue(QStringLiteral(":upload"), detail.iDatenUpLoad);
    query.bindValue(QStringLiteral(":name"), detail.iMussInName);
    query.bindValue(QStringLiteral(":id"), satzId);
    ausfuehren(query, QStringLiteral("Der Cloud-Server konnte nicht gespeichert werden"));
    Neuladen();
}

void TFmCloudSetting::Entfernen()
{
    try {
        entfernen();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFmCloudSetting::entfernen()
{
    const int row = aktuelleZeile();
    if (row < 0 || row >= zeilen()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Keine Daten zum entfernen vorhanden."), this);
        return;
    }
    // Any answer other than Ja, including closing the question, leaves the row in place.
    if (platform::showMessage(platform::DialogKind::Bestaetigen, QStringLiteral("Wollen sie diesen Eintrag entfernen?"),
                              this)
        != platform::DialogButton::Ja)
        return;
    QSqlQuery query(database());
    db::prepare(query, QStringLiteral("Delete from CloudServer where SatzID = :id"));
    query.bindValue(QStringLiteral(":id"), m_model->record(row).value(QStringLiteral("SatzID")));
    ausfuehren(query, QStringLiteral("Der Cloud-Server konnte nicht entfernt werden"));
    Neuladen();
}
