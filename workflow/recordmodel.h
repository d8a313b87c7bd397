#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSqlRecord>
#include <QString>

class QSqlQuery;
class QTableView;
class QWidget;

// A read-only grid over rows read from the database, one column per field.
// Status columns show one coloured mark per stored value. The rows keep
// their values only; the field names are held once for all of them.
class RecordTableModel : public QAbstractTableModel {
public:
    enum class Kind { Text, Date, Time, Status };
    struct Column {
        QString caption;
        QString field;
        Kind kind = Kind::Text;
        QList<QColor> marks = {};       // Status: the mark of value 0, 1, ...
        QStringList markTexts = {};     // Status: tool tip of each value
    };

    RecordTableModel(QList<Column> columns, QObject* parent);

    // The columns of a detector row (WartDetail) that every grid of them shows.
    static QList<Column> melderSpalten();
    // A read-only grid over this model: whole rows, one at a time.
    QTableView* createGrid(QWidget* parent);

    void setRecords(const QList<QSqlRecord>& records);
    // Reads every row of an executed query.
    void setRecords(QSqlQuery& query);
    // One row with its field names; empty when there is no such row.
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
    // DisplayRole: the text as shown; UserRole: the stored value.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // Takes the field names of `fields` when none are held yet.
    void setFields(const QSqlRecord& fields);
    QList<QVariant> valuesOf(const QSqlRecord& record) const;

    QList<Column> m_columns;
    QSqlRecord m_fields;              // names and types, no values
    QList<int> m_columnField;         // field index of each column, -1 when absent
    QList<QList<QVariant>> m_rows;
};
