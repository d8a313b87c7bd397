/*
 * Simulates the app's side of the MQTT link: a dialog lists detector points and publishes the
 * chosen one with a status of on or off. VirtMelderTable holds the rows in memory and serves them
 * to the grid as a Qt table model, so changes to the rows are bracketed or followed by the model's
 * signals. The dialog refreshes its labels when the current row changes or the table is reset, and
 * reads the point from the table again when sending. Zeige loads the table before the dialog
 * opens; MeldungSenden then turns the current row and the switch into JSON, logs it and publishes
 * it.
 */
#include "workflow/mqttsend.h"

#include "workflow/mqttlog.h"

#include "app/systemlib.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "platform/modal.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmMQTTSend* FrmMQTTSend = nullptr;

// --- VirtMelderTable ---

const QStringList& VirtMelderTable::fieldNames()
{
    // A name's position here is its column number. data() switches on the same numbers, so a field
    // inserted or moved here must be moved there too.
    static const QStringList names = {QStringLiteral("PuefenJN"),
                                      QStringLiteral("Meldepunkt"),
                                      QStringLiteral("Name"),
                                      QStringLiteral("Bereich"),
                                      QStringLiteral("Ueberprueft"),
                                      QStringLiteral("Status"),
                                      QStringLiteral("Anzahl"),
                                      QStringLiteral("Datum"),
                                      QStringLiteral("Uhrzeit"),
                                      QStringLiteral("OID"),
                                      QStringLiteral("MP_Cloud_Geprueft"),
                                      QStringLiteral("sType"),
                                      QStringLiteral("iType"),
                                      QStringLiteral("iSatz_ID")};
    return names;
}

// Matches the exact spelling, including case; an unknown name gives -1.
int VirtMelderTable::fieldIndex(const QString& name) { return int(fieldNames().indexOf(name)); }

// Both Append and setAt pass through here, so no row they store exceeds the length limits. Shorter
// texts stay as they are.
void VirtMelderTable::cut(VirtMelderSatz& satz)
{
    satz.Name.truncate(kNameLaenge);
    satz.OID.truncate(kOidLaenge);
    satz.sType.truncate(kTypeLaenge);
}

void VirtMelderTable::Clear()
{
    // An already empty table emits no reset, so views and labels are not refreshed for nothing.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Returns the new row's index: with three rows stored, the fourth gets index 3. Any iSatz_ID the
// caller set is replaced by the next key, and Clear does not restart that count.
int VirtMelderTable::Append(VirtMelderSatz satz)
{
    cut(satz);
    satz.iSatz_ID = m_nextKey++;
    const int row = count();
    beginInsertRows({}, row, row);
    m_rows.append(std::move(satz));
    endInsertRows();
    return row;
}

// Replaces a row's content but not its identity; an index outside the table is ignored.
void VirtMelderTable::setAt(int row, VirtMelderSatz satz)
{
    if (row < 0 || row >= count())
        return;
    cut(satz);
    // The key must be taken over before the next line overwrites the old row.
    satz.iSatz_ID = m_rows[row].iSatz_ID;
    m_rows[row] = std::move(satz);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// The table is flat: Qt asks with a valid parent for a cell's children, and there are none.
int VirtMelderTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int VirtMelderTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fieldNames().size());
}

QVariant VirtMelderTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const VirtMelderSatz& s = m_rows.at(index.row());
    switch (index.column()) {
    case 0: return s.PuefenJN;
    case 1: return s.Meldepunkt;
    case 2: return s.Name;
    case 3: return s.Bereich;
    case 4: return s.Ueberprueft;
    case 5: return s.Status;
    case 6: return s.Anzahl;
    // An invalid date, like an invalid time below, leaves the cell empty.
    case 7: return s.Datum.isValid() ? QVariant(s.Datum.toString(QStringLiteral("dd.MM.yyyy"))) : QVariant();
    case 8: return s.Uhrzeit.isValid() ? QVariant(s.Uhrzeit.toString(QStringLiteral("HH:mm:ss"))) : QVariant();
    case 9: return s.OID;
    case 10: return s.MP_Cloud_Geprueft;
    case 11: return s.sType;
    case 12: return s.iType;
    case 13: return s.iSatz_ID;
    default: return {};
    }
}

QVariant VirtMelderTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fieldNames().size())
        return fieldNames().at(section);
    // Row headers come from Qt's default, which numbers the rows from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- TFrmMQTTSend ---

TFrmMQTTSend::TFrmMQTTSend(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("MQTT App Simulator"));
    resize(700, 450);

    auto* vorhanden = new QGroupBox(QStringLiteral("Vorhandene Meldepunkte"), this);
    grid = new QTableView(vorhanden);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(&virtMelder);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shown: Bereich, Meldepunkt, Name, sType, in this order.
    const QStringList shown = {QStringLiteral("Bereich"), QStringLiteral("Meldepunkt"), QStringLiteral("Name"),
                               QStringLiteral("sType")};
    for (int column = 0; column < virtMelder.columnCount(); ++column)
        grid->setColumnHidden(column, !shown.contains(VirtMelderTable::fieldNames().at(column)));
    // moveSection expects visual positions, and each move shifts the others, so the position is
    // looked up anew every time. Bereich goes from 3 to 0, which pushes Meldepunkt from 1 to 2
    // before it is moved to 1. The model's column numbers stay unchanged.
    for (int position = 0; position < shown.size(); ++position) {
        QHeaderView* header = grid->horizontalHeader();
        header->moveSection(header->visualIndex(VirtMelderTable::fieldIndex(shown.at(position))), position);
    }
    auto* vorhandenLayout = new QVBoxLayout(vorhanden);
    vorhandenLayout->addWidget(grid);

    auto* senden = new QGroupBox(QStringLiteral("Meldepunkt senden"), this);
    lblBereich = new QLabel(senden);
    lblMeldepunkt = new QLabel(senden);
    lblName = new QLabel(senden);
    // Plain text keeps a name containing markup from being rendered as rich text.
    for (QLabel* label : {lblBereich, lblMeldepunkt, lblName})
        label->setTextFormat(Qt::PlainText);
    swStatus = new QPushButton(QStringLiteral("Aus"), senden);
    swStatus->setObjectName(QStringLiteral("swStatus"));
    swStatus->setCheckable(true);
    connect(swStatus, &QPushButton::toggled, this,
            [this](bool an) { swStatus->setText(an ? QStringLiteral("An") : QStringLiteral("Aus")); });
    auto* form = new QFormLayout(senden);
    form->addRow(QStringLiteral("Bereich"), lblBereich);
    form->addRow(QStringLiteral("Meldepunkt"), lblMeldepunkt);
    form->addRow(QStringLiteral("Name"), lblName);
    form->addRow(QStringLiteral("Status"), swStatus);

    btnMeldungSenden = new QPushButton(QStringLiteral("Meldung senden "), this);
    btnMQTTLog = new QPushButton(QStringLiteral("MQTT Log"), this);
    btnSchliessen = new QPushButton(QStringLiteral("Schließen"), this);
    connect(btnMeldungSenden, &QPushButton::clicked, this, &TFrmMQTTSend::MeldungSenden);
    connect(btnMQTTLog, &QPushButton::clicked, this, [] {
        if (FrmMQTT_Log)
            platform::execModal(*FrmMQTT_Log);
    });
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnMeldungSenden);
    buttons->addWidget(btnMQTTLog);
    buttons->addStretch(1);
    buttons->addWidget(btnSchliessen);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(vorhanden, 1);
    layout->addWidget(senden);
    layout->addLayout(buttons);

    // Must come after setModel, which gives the grid a new selection model.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showSelection(); });
    // A reset clears the current row without currentRowChanged, so the labels need this second
    // trigger.
    connect(&virtMelder, &QAbstractItemModel::modelReset, this, [this] { showSelection(); });
}

int TFrmMQTTSend::Zeige()
{
    virtMelder.Open();
    showSelection();
    return platform::execModal(*this);
}

// Goes by the current cell, not the highlighted rows; -1 means there is none.
int TFrmMQTTSend::selectedRow() const
{
    const QModelIndex current = grid->selectionModel()->currentIndex();
    return current.isValid() && current.row() < virtMelder.count() ? current.row() : -1;
}

void TFrmMQTTSend::showSelection()
{
    const int row = selectedRow();
    if (row < 0) {
        lblBereich->clear();
        lblMeldepunkt->clear();
        lblName->clear();
        return;
    }
    const VirtMelderSatz& satz = virtMelder.at(row);
    lblBereich->setText(QString::number(satz.Bereich));
    lblMeldepunkt->setText(QString::number(satz.Meldepunkt));
    lblName->setText(satz.Name);
}

// Add takes the point before its area: Meldepunkt 5 in Bereich 2, switched on, is passed as 5, 2,
// 1.
QString TFrmMQTTSend::statusText(const VirtMelderSatz& satz, bool an)
{
    TMQTTStatus status;
    status.Add(satz.Meldepunkt, satz.Bereich, an ? 1 : 0, QString(), QString(), 1);
    return status.GetJsonString();
}

// Without a connection or a current row it returns silently, leaving no log line.
void TFrmMQTTSend::MeldungSenden()
{
    if (!FrmMQTTModul || !FrmMQTTModul->bConnectJN)
        return;
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString text = statusText(virtMelder.at(row), swStatus->isChecked());
    // Logged before publishing, so a failure line follows the message it belongs to.
    if (FrmMQTT_Log)
        FrmMQTT_Log->AddEntry(QStringLiteral("Sende -> ") + text);
    // A base topic "abc" gives "abc/app"; without FmSystemLib the topic is just "/app".
    const QString topic = (FmSystemLib ? FmSystemLib->strMQTT_Publish : QString()) + QStringLiteral("/app");
    // Publish stands first in the condition so that the message is sent even when there is no log
    // window.
    if (!FrmMQTTModul->Publish(topic, 0, text) && FrmMQTT_Log)
        FrmMQTT_Log->AddEntry(QStringLiteral("FEHLER beim senden"));
}
