#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

// The in-memory table behind a grid of the Telenot windows: named columns,
// rows of plain values, opened and emptied by its window.
class TelenotRowTable : public QAbstractTableModel {
    Q_OBJECT
public:
    TelenotRowTable(QStringList fields, QStringList captions, QObject* parent = nullptr);

    // Opens the table, or empties it when it is open.
    void open();
    bool isOpen() const { return m_open; }
    // Appends one row (as many values as fields; missing ones are empty).
    void append(QVariantList values);

    const QStringList& fields() const { return m_fields; }
    int fieldIndex(const QString& field) const { return int(m_fields.indexOf(field)); }
    QVariant value(int row, const QString& field) const;
    const QList<QVariantList>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_fields;
    QStringList m_captions;
    QList<QVariantList> m_rows;
    bool m_open = false;
};
