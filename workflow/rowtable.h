#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

// A grid model over a list of rows of one struct, one column per field, as
// the configuration read windows show what they read. A column shows its
// value for display and editing; a check column shows the value 1 as a check
// mark and is not edited; a column with a setter can be edited in the grid
// (a setter refuses a value by returning false, nothing changes then). After
// every change `cut` brings a row to its fields' lengths. Rows can be
// removed; only the code adds them.
template <typename Row>
class RowTable : public QAbstractTableModel {
public:
    using Getter = std::function<QVariant(const Row&)>;
    using Setter = std::function<bool(Row&, const QVariant&)>;
    struct Column {
        QString caption;
        Getter value;
        Setter set;  // none: read-only
        bool checkMark = false;
    };

    explicit RowTable(QList<Column> columns, std::function<void(Row&)> cut = {}, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_columns(std::move(columns)), m_cut(std::move(cut))
    { }

    const QList<Row>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    void clearRows()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    void insertRowAt(int pos, Row row)
    {
        if (m_cut)
            m_cut(row);
        beginInsertRows({}, pos, pos);
        m_rows.insert(pos, std::move(row));
        endInsertRows();
    }
    void appendRow(Row row) { insertRowAt(count(), std::move(row)); }
    // Changes one row in place and tells the views of `column` (-1: every column).
    void changeRow(int row, const std::function<void(Row&)>& change, int column = -1)
    {
        if (row < 0 || row >= count())
            return;
        change(m_rows[row]);
        if (m_cut)
            m_cut(m_rows[row]);
        emit dataChanged(index(row, column < 0 ? 0 : column), index(row, column < 0 ? columnCount() - 1 : column));
    }

    // The field itself; a text typed into the grid as is; a whole number
    // typed into the grid (blanks around it allowed), anything else refused.
    template <typename T>
    static Getter field(T Row::*member)
    {
        return [member](const Row& r) { return QVariant::fromValue(r.*member); };
    }
    static Setter text(QString Row::*member)
    {
        return [member](Row& r, const QVariant& v) {
            r.*member = v.toString();
            return true;
        };
    }
    static Setter number(int Row::*member)
    {
        return [member](Row& r, const QVariant& v) {
            bool ok = false;
            const int n = v.toString().trimmed().toInt(&ok);
            if (ok)
                r.*member = n;
            return ok;
        };
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!inside(index))
            return {};
        const Column& column = m_columns[index.column()];
        const Row& row = m_rows[index.row()];
        if (column.checkMark)
            return role == Qt::CheckStateRole ? QVariant(column.value(row).toInt() == 1 ? Qt::Checked : Qt::Unchecked)
                                              : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return column.value(row);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!inside(index) || role != Qt::EditRole || !m_columns[index.column()].set)
            return false;
        Row& row = m_rows[index.row()];
        if (!m_columns[index.column()].set(row, value))
            return false;
        if (m_cut)
            m_cut(row);
        emit dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (inside(index) && m_columns[index.column()].set)
            f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns[section].caption) : QVariant();
    }
    bool removeRows(int row, int n, const QModelIndex& parent = {}) override
    {
        if (parent.isValid() || row < 0 || n <= 0 || row + n > count())
            return false;
        beginRemoveRows({}, row, row + n - 1);
        m_rows.remove(row, n);
        endRemoveRows();
        return true;
    }

private:
    bool inside(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < count() && index.column() < m_columns.size();
    }

    QList<Column> m_columns;
    std::function<void(Row&)> m_cut;
    QList<Row> m_rows;
};
