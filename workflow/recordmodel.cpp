#include "workflow/recordmodel.h"

#include <QHeaderView>
#include <QTableView>

#include "app/dbvalues.h"
#include "app/sqllib.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>

namespace {

Q_LOGGING_CATEGORY(lcRecords, "brelinka.records")

// Rows read on demand are read this many at a time.
constexpr int kBlock = 128;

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

}  // namespace

RecordTableModel::RecordTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{ }

void RecordTableModel::setFields(const QSqlRecord& fields)
{
    m_fields = fields;
    m_fields.clearValues();
    m_columnField.clear();
    for (const Column& column : m_columns)
        m_columnField << m_fields.indexOf(column.field);
}

QList<QVariant> RecordTableModel::valuesOf(const QSqlRecord& record) const
{
    QList<QVariant> values;
    values.reserve(m_fields.count());
    for (int i = 0; i < m_fields.count(); ++i)
        values << record.value(m_fields.fieldName(i));
    return values;
}

void RecordTableModel::clearKeys()
{
    m_keyField.clear();
    m_keys.clear();
    m_reader = {};
    m_blockRead.clear();
}

void RecordTableModel::setRecords(const QList<QSqlRecord>& records)
{
    beginResetModel();
    clearKeys();
    m_rows.clear();
    if (!records.isEmpty())
        setFields(records.first());
    for (const QSqlRecord& record : records)
        m_rows << valuesOf(record);
    endResetModel();
}

void RecordTableModel::setRecords(QSqlQuery& query)
{
    beginResetModel();
    clearKeys();
    m_rows.clear();
    setFields(query.record());
    const int count = m_fields.count();
    while (query.next()) {
        QList<QVariant> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values << query.value(i);
        m_rows << values;
    }
    endResetModel();
}

void RecordTableModel::setKeys(const QString& keyField, QList<qint64> keys, RowReader reader)
{
    beginResetModel();
    m_rows.clear();
    m_keyField = keyField;
    m_keys = std::move(keys);
    m_reader = std::move(reader);
    m_rows.resize(m_keys.size());
    m_blockRead = QList<bool>((m_keys.size() + kBlock - 1) / kBlock, false);
    if (!m_keys.isEmpty()) {
        const QSqlRecord fields = readBlock(0);
        if (!fields.isEmpty())
            setFields(fields);
    }
    endResetModel();
}

int RecordTableModel::rowOfKey(qint64 key) const { return int(m_keys.indexOf(key)); }

RecordTableModel::RowReader RecordTableModel::tableReader(const QString& table, const QString& keyField,
                                                          const QStringList& fields)
{
    const QString select =
        QStringLiteral("Select %1 from %2 where %3 in (").arg(fields.join(QStringLiteral(", ")), table, keyField);
    return [select](const QList<qint64>& keys) {
        if (!FmSQLLib)
            return QSqlQuery();
        QSqlQuery query(FmSQLLib->database());
        query.setForwardOnly(true);
        const QStringList platzhalter(keys.size(), QStringLiteral("?"));
        if (query.prepare(select + platzhalter.join(QStringLiteral(", ")) + QLatin1Char(')'))) {
            for (const qint64 key : keys)
                query.addBindValue(key);
            query.exec();
        }
        return query;
    };
}

void RecordTableModel::ensureRead(int row) const
{
    if (m_reader && row >= 0 && row < m_rows.size() && !m_blockRead[row / kBlock])
        readBlock(row / kBlock);
}

QSqlRecord RecordTableModel::readBlock(int block) const
{
    // Tried once: a block that cannot be read is not read again at every paint.
    m_blockRead[block] = true;
    const int first = block * kBlock;
    const int count = qMin(kBlock, int(m_keys.size()) - first);
    QHash<qint64, int> rowOf;
    rowOf.reserve(count);
    for (int row = first; row < first + count; ++row)
        rowOf.insert(m_keys[row], row);
    QSqlQuery query = m_reader(m_keys.mid(first, count));
    if (!query.isActive()) {
        qCWarning(lcRecords) << "rows" << first << "to" << first + count - 1
                             << "cannot be read:" << query.lastError().text();
        return {};
    }
    const QSqlRecord fields = query.record();
    const int key = fields.indexOf(m_keyField);
    const int fieldCount = fields.count();
    while (key >= 0 && query.next()) {
        const auto found = rowOf.constFind(query.value(key).toLongLong());
        if (found == rowOf.cend())
            continue;
        QList<QVariant>& values = m_rows[*found];
        values.clear();
        values.reserve(fieldCount);
        for (int i = 0; i < fieldCount; ++i)
            values << query.value(i);
    }
    return fields;
}

QSqlRecord RecordTableModel::record(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    ensureRead(row);
    if (m_rows[row].isEmpty())
        return {};
    QSqlRecord result = m_fields;
    const QList<QVariant>& values = m_rows[row];
    for (int i = 0; i < values.size(); ++i)
        result.setValue(i, values[i]);
    return result;
}

QList<QSqlRecord> RecordTableModel::records() const
{
    QList<QSqlRecord> result;
    result.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        result << record(row);
    return result;
}

QVariant RecordTableModel::value(int row, const QString& field) const
{
    const int i = m_fields.indexOf(field);
    if (row < 0 || row >= m_rows.size() || i < 0)
        return {};
    ensureRead(row);
    return m_rows[row].value(i);
}

int RecordTableModel::appendRecord(const QSqlRecord& record)
{
    if (m_fields.isEmpty())
        setFields(record);
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(valuesOf(record));
    if (m_reader) {
        m_keys.append(record.value(m_keyField).toLongLong());
        if (m_blockRead.size() * kBlock <= row)
            m_blockRead.append(true);  // a new block that holds only appended rows
    }
    endInsertRows();
    return row;
}

void RecordTableModel::setValue(int row, const QString& field, const QVariant& value)
{
    const int i = m_fields.indexOf(field);
    if (row < 0 || row >= m_rows.size() || i < 0)
        return;
    ensureRead(row);
    if (m_rows[row].size() <= i)
        return;
    m_rows[row][i] = value;
    for (int column = 0; column < m_columns.size(); ++column)
        if (m_columnField.value(column) == i)
            emit dataChanged(index(row, column), index(row, column));
}

int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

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
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const Column& column = m_columns[index.column()];
    ensureRead(index.row());
    const QVariant value = m_rows[index.row()].value(m_columnField.value(index.column(), -1));
    if (role == Qt::UserRole)
        return value;
    switch (column.kind) {
    case Kind::Status: {
        const int state = db::readInt(value);
        if (state < 0 || state >= column.marks.size())
            return role == Qt::DisplayRole ? QVariant(QString::number(state)) : QVariant();
        if (role == Qt::DecorationRole)
            return mark(column.marks[state]);
        if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && state < column.markTexts.size())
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
    case Kind::Text: return role == Qt::DisplayRole ? QVariant(db::readText(value)) : QVariant();
    }
    return {};
}

QList<RecordTableModel::Column> RecordTableModel::melderSpalten()
{
    return {
        {QStringLiteral("Cloudstatus"),
         QStringLiteral("ClaudStatus"),
         Kind::Status,
         {Qt::red, Qt::darkGreen},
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
