/*
 * Table model over rows of plain values, with columns addressed by field name. Rows are only
 * appended or all removed together, each inside the begin and end calls that Qt needs to keep
 * attached views in step.
 */
#include "telenot/rowtable.h"

TelenotRowTable::TelenotRowTable(QStringList fields, QStringList captions, QObject* parent)
    : QAbstractTableModel(parent), m_fields(std::move(fields)), m_captions(std::move(captions))
{ }

void TelenotRowTable::open()
{
    beginResetModel();
    m_rows.clear();
    m_open = true;
    endResetModel();
}

void TelenotRowTable::append(QVariantList values)
{
    // Brings each row to the field count, filling up or cutting off, so value and data can index
    // any column without checking the row's length.
    values.resize(m_fields.size());
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(std::move(values));
    endInsertRows();
}

QVariant TelenotRowTable::value(int row, const QString& field) const
{
    // An unknown field gives column -1 and so an empty value, as does a row out of range.
    const int column = fieldIndex(field);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    return m_rows[row][column];
}

// Cells have no children, so a valid parent has no rows.
int TelenotRowTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TelenotRowTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TelenotRowTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows[index.row()][index.column()];
}

QVariant TelenotRowTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_fields.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // The caption list may be shorter than the field list or empty; the field name then serves as
    // header.
    return section < m_captions.size() && !m_captions[section].isEmpty() ? m_captions[section] : m_fields[section];
}
