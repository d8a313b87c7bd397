#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <QIcon>

#include <functional>
#include <memory>

class QSqlQuery;
class QTableView;
class QWidget;

// A read-only grid over rows read from the database, one column per field.
// Status columns show one coloured mark per stored value, with its text as
// tool tip and accessible text. A long list can hold only the keys of its
// rows and read their values in blocks as they are needed (setKeys).
//
// Rows are held compactly: the field names and types once for all rows, each
// value in one 64-bit cell (integers and NULL in the cell itself, texts in a
// shared text store where equal texts are kept once), and the shown text of
// every date and time column converted once when the row enters the model,
// so that a paint neither parses nor looks up a time zone.
class RecordTableModel : public QAbstractTableModel {
public:
    enum class Kind { Text, Date, Time, Status };
    struct Column {
        QString caption;
        QString field;
        Kind kind = Kind::Text;
        QList<QColor> marks = {};  // Status: the mark of value 0, 1, ...
        QStringList markTexts = {};  // Status: the text of each value
    };

    RecordTableModel(QList<Column> columns, QObject* parent);
    ~RecordTableModel() override;

    // The columns of a detector row (WartDetail) that every grid of them shows.
    static QList<Column> melderSpalten();
    // A read-only grid over this model: whole rows, one at a time.
    QTableView* createGrid(QWidget* parent);

    void setRecords(const QList<QSqlRecord>& records);
    // Reads every row of an executed query.
    void setRecords(QSqlQuery& query);
    // Returns the executed query of the rows with the given keys, in any
    // order, the key field among its fields.
    using RowReader = std::function<QSqlQuery(const QList<qint64>& keys)>;
    // Rows read on demand: `keys` are the values of `keyField` of every row
    // in the order shown. The first block of rows is read at once, every
    // other block when one of its rows is first needed; a row that the
    // reader no longer finds stays without values.
    void setKeys(const QString& keyField, QList<qint64> keys, RowReader reader);
    // The row of `key` in rows set by setKeys; -1 when it is not listed.
    int rowOfKey(qint64 key) const;
    // A reader of the rows of `table` with `fields` (the key field among
    // them) from the program's database.
    static RowReader tableReader(const QString& table, const QString& keyField, const QStringList& fields);
    // One row with its field names; empty when there is no such row or it
    // has no values.
    QSqlRecord record(int row) const;
    QList<QSqlRecord> records() const;  // every row, made on demand
    QVariant value(int row, const QString& field) const;
    // One more row at the end; returns its row number.
    int appendRecord(const QSqlRecord& record);
    // Changes one value of one row and tells the views.
    void setValue(int row, const QString& field, const QVariant& value);
    const QList<Column>& columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // DisplayRole: the text as shown; UserRole: the stored value; a status
    // column's mark as DecorationRole, its text as ToolTipRole and
    // AccessibleTextRole.
    QVariant data(const QModelIndex& index, int role) const override;

    // Bytes held for the rows (cells, texts, other values), for measurements.
    qsizetype heldBytes() const;

private:
    using Cell = quint64;
    class Store;

    // Drops every row and takes the field names of `fields`.
    void reset(const QSqlRecord& fields);
    void setFields(const QSqlRecord& fields) const;
    // Stores the values of one row (by field name, or by position for a
    // query) and the shown text of its date and time columns.
    void fill(int row, const QSqlRecord& record) const;
    void fill(int row, const QSqlQuery& query) const;
    void fillDisplay(int row) const;
    Cell* cells(int row) const;  // nullptr while the row has no values
    QVariant cellValue(int row, int field) const;
    void clearKeys();
    // Reads the block of `row` when its rows are read on demand and it is not read yet.
    void ensureRead(int row) const;
    // Reads one block of rows; returns the fields of the reader's query.
    QSqlRecord readBlock(int block) const;

    QList<Column> m_columns;
    QList<int> m_displaySlot;  // date and time columns: their slot of shown text, else -1
    int m_displayCount = 0;
    int m_rowCount = 0;
    // Taken from the first rows that arrive (for setKeys, the first block read).
    mutable QSqlRecord m_fields;  // names and types, no values
    mutable QList<int> m_columnField;  // field index of each column, -1 when absent
    mutable std::unique_ptr<Store> m_store;  // rows set by setKeys are filled as they are read
    mutable QList<QList<QIcon>> m_markIcons;  // made on first use

    QString m_keyField;
    QList<qint64> m_keys;  // rows read on demand: the key of each row
    RowReader m_reader;
    mutable QList<bool> m_blockRead;
};
