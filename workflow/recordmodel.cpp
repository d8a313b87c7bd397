#include "workflow/recordmodel.h"

#include <QHeaderView>
#include <QTableView>

#include "app/dbvalues.h"

#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSqlQuery>

namespace {

QIcon mark(const QColor& colour)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(2, 2, 10, 10);
    return QIcon(pixmap);
}

} // namespace

RecordTableModel::RecordTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

void RecordTableModel::setRecords(QList<QSqlRecord> records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

void RecordTableModel::setRecords(QSqlQuery& query)
{
    QList<QSqlRecord> records;
    while (query.next())
        records << query.record();
    setRecords(std::move(records));
}

int RecordTableModel::appendRecord(const QSqlRecord& record)
{
    const int row = int(m_records.size());
    beginInsertRows({}, row, row);
    m_records.append(record);
    endInsertRows();
    return row;
}

void RecordTableModel::setValue(int row, const QString& field, const QVariant& value)
{
    if (row < 0 || row >= m_records.size())
        return;
    m_records[row].setValue(field, value);
    for (int column = 0; column < m_columns.size(); ++column)
        if (m_columns[column].field == field)
            emit dataChanged(index(row, column), index(row, column));
}

int RecordTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= m_columns.size())
        return {};
    const Column& column = m_columns[index.column()];
    const QVariant value = m_records[index.row()].value(column.field);
    if (role == Qt::UserRole)
        return value;
    switch (column.kind) {
    case Kind::Status: {
        const int state = db::readInt(value);
        if (state < 0 || state >= column.marks.size())
            return role == Qt::DisplayRole ? QVariant(QString::number(state)) : QVariant();
        if (role == Qt::DecorationRole)
            return mark(column.marks[state]);
        if (role == Qt::ToolTipRole && state < column.markTexts.size())
            return column.markTexts[state];
        return {};
    }
    case Kind::Date:
    case Kind::Time: {
        if (role != Qt::DisplayRole)
            return {};
        const QDateTime when = db::readDateTime(value);
        if (!when.isValid())
            return db::readText(value);
        return when.toString(column.kind == Kind::Date ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("HH:mm:ss"));
    }
    case Kind::Text:
        return role == Qt::DisplayRole ? QVariant(db::readText(value)) : QVariant();
    }
    return {};
}

QList<RecordTableModel::Column> RecordTableModel::melderSpalten()
{
    return {
        {QStringLiteral("Cloudstatus"), QStringLiteral("ClaudStatus"), Kind::Status, {Qt::red, Qt::darkGreen},
         {QStringLiteral("nicht bestätigt"), QStringLiteral("bestätigt")}},
        {QStringLiteral("Melder ID"), QStringLiteral("MITID_Cloud")},
        {QStringLiteral("Datum"), QStringLiteral("MelderDatum"), Kind::Date},
        {QStringLiteral("Uhrzeit"), QStringLiteral("MelderUhrzeit"), Kind::Time},
        {QStringLiteral("Ereignis"), QStringLiteral("Ereignis")},
        {QStringLiteral("Gruppe"), QStringLiteral("Gruppe")},
        {QStringLiteral("Melder"), QStringLiteral("Melder")},
        {QStringLiteral("MelderText"), QStringLiteral("MelderText")},
    };
}

QTableView* RecordTableModel::createGrid(QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(this);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    return view;
}
