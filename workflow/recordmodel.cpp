/*
 * Holds database rows for a grid as 64-bit cells and turns them back into values when asked. Rows
 * come in through setRecords, appendRecord or readBlock; each passes fill, which encodes its
 * fields and lets fillDisplay add the shown dates and times behind them. After setKeys a row may
 * still be unread, so data, value, record and setValue call ensureRead before they look at cells.
 * That call can replace the field list, the column mapping and the store from within const
 * methods, so no cell pointer may be kept across it.
 */
#include "workflow/recordmodel.h"

#include <QHeaderView>
#include <QTableView>

#include "app/dbvalues.h"
#include "app/sqllib.h"

#include <QDateTime>
#include <QDate>
#include <QTime>
#include <QHash>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcRecords, "brelinka.records")

// Rows read on demand are read this many at a time.
constexpr int kBlock = 128;

// With the pen off, the circle is just the 10 by 10 pixels of the brush, with a margin of 2 pixels
// inside the 14 pixel square.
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

// "yyyy-MM-dd hh:mm:ss", with "T" for the blank and ".zzz" after it, as the
// program stores dates and times; false for any other text.
bool readStoredForm(QStringView text, QDate* date, QTime* time)
{
    text = text.trimmed();
    // This test has to come first, because the code below reads fixed positions up to 18, or up to
    // 22 with milliseconds.
    if (text.size() != 19 && text.size() != 23)
        return false;
    // Reads `count` ASCII digits starting at `from`: "2024" builds up as 2, 20, 202, 2024. A sign,
    // a blank or any other character makes the whole text fail.
    const auto number = [text](int from, int count, int* result) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        *result = value;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (text[4] != u'-' || text[7] != u'-' || (text[10] != u' ' && text[10] != u'T') || text[13] != u':'
        || text[16] != u':' || (text.size() == 23 && text[19] != u'.'))
        return false;
    if (!number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d) || !number(11, 2, &h) || !number(14, 2, &mi)
        || !number(17, 2, &s) || (text.size() == 23 && !number(20, 3, &ms)))
        return false;
    *date = QDate(y, mo, d);
    *time = QTime(h, mi, s, ms);
    // Turns down digits that form no date or time, such as month 13 or hour 24. The results are
    // already written by then, so the caller may use them only after true.
    return date->isValid() && time->isValid();
}

// The shown text of a date or time column.
QString shownDateTime(RecordTableModel::Kind kind, const QVariant& value)
{
    QDate date;
    QTime time;
    // Texts in the stored form are read here directly; other values and other texts go through
    // db::readDateTime, and what that cannot read either is shown as db::readText gives it.
    if (value.typeId() != QMetaType::QString || !readStoredForm(value.toString(), &date, &time)) {
        const QDateTime when = db::readDateTime(value);
        if (!when.isValid())
            return db::readText(value);
        date = when.date();
        time = when.time();
    }
    // "2024-03-05T07:08:09.250" becomes 05.03.2024 in a date column and 07:08:09 in a time column.
    return kind == RecordTableModel::Kind::Date ? date.toString(QStringLiteral("dd.MM.yyyy"))
                                                : time.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

// The cells of the rows, in chunks of kBlock rows, and the texts they refer
// to. A cell holds its kind in the top byte:
//   Unset    no value (a row not yet read, a field it lacks)
//   Null     NULL of the metatype in the payload
//   Integer  bits 48-55 the metatype (Bool, Int, UInt, LongLong, ULongLong),
//            bits 0-47 the value
//   Text     bits 32-55 the text page, 16-31 the offset in it, 0-15 the length
//   Other    the index of a value kept as it is (a long text, a double, ...)
class RecordTableModel::Store {
public:
    // `width` counts the cells of one row, fields first and shown texts behind them. It is fixed,
    // so another field list needs a new Store.
    explicit Store(int width) : m_width(width) { }

    int width() const { return m_width; }

    // Makes room for the flags and chunk pointers only; 300 rows need (300 + 127) / 128 = 3
    // chunks. The cell arrays do not move when the vectors grow, so pointers into them stay good.
    void resize(int rows)
    {
        m_filled.resize(size_t(rows), false);
        m_chunks.resize(size_t((rows + kBlock - 1) / kBlock));
    }
    // With 10 cells per row, row 130 is the third row of chunk 1 and starts at cell 20 there.
    // nullptr means out of range as well as not yet filled.
    Cell* row(int row) const
    {
        if (row < 0 || size_t(row) >= m_filled.size() || !m_filled[size_t(row)])
            return nullptr;
        return m_chunks[size_t(row / kBlock)].get() + size_t(row % kBlock) * size_t(m_width);
    }
    // The cells of `row`, all Unset when it had none.
    Cell* make(int row)
    {
        // `row` must be below the size last given to resize; nothing checks it here. The chunk is
        // allocated when the first of its rows arrives, so an unread block costs no cells.
        std::unique_ptr<Cell[]>& chunk = m_chunks[size_t(row / kBlock)];
        if (!chunk)
            chunk = std::make_unique<Cell[]>(size_t(kBlock) * size_t(m_width));  // zero: Unset
        m_filled[size_t(row)] = true;
        return chunk.get() + size_t(row % kBlock) * size_t(m_width);
    }

    // What breaks out of the switch is appended to m_other, with its index as the payload. Nothing
    // is ever removed from that list, so the indices stay valid as long as the store lives.
    Cell encode(const QVariant& value)
    {
        // An invalid value has type id 0 and comes back from decode as an invalid QVariant, while
        // a NULL with a type keeps that type.
        if (!value.isValid() || value.isNull())
            return make(kNull, Cell(qMax(0, value.typeId())));
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const qulonglong unsignedValue = value.toULongLong();
            // Tested while still unsigned: as a qint64 a very large value can turn negative and
            // would then pass the range test below.
            if (value.typeId() == QMetaType::ULongLong && unsignedValue >= kIntegerLimit)
                break;
            const qint64 number = value.toLongLong();
            if (number >= qint64(kIntegerLimit) || number < -qint64(kIntegerLimit))
                break;
            // The mask cuts a negative number to its low 48 bits. Int has metatype 2, so 5 gives
            // 0x0202000000000005 and -1 gives 0x0202FFFFFFFFFFFF.
            return make(kInteger, (Cell(value.typeId()) << 48) | (Cell(number) & ((Cell(1) << 48) - 1)));
        }
        case QMetaType::QString: {
            const QString text = value.toString();
            if (text.size() <= kLongText)
                return encodeText(text);
            break;
        }
        default: break;
        }
        m_other.append(value);
        return make(kOther, Cell(m_other.size() - 1));
    }

    QVariant decode(Cell cell) const
    {
        const Cell payload = cell & kPayload;
        switch (cell >> kKindShift) {
        case kNull: return payload == 0 ? QVariant() : QVariant(QMetaType(int(payload)));
        case kInteger: {
            const qint64 number = integer(cell);
            // The metatype gives back the type that came in, so a Bool does not return as a
            // number. LongLong is the one left for the default.
            switch (int(payload >> 48)) {
            case QMetaType::Bool: return QVariant(number != 0);
            case QMetaType::Int: return QVariant(int(number));
            case QMetaType::UInt: return QVariant(uint(number));
            case QMetaType::ULongLong: return QVariant(qulonglong(number));
            default: return QVariant(qlonglong(number));
            }
        }
        case kText: return QVariant(text(cell));
        case kOther: return m_other.at(qsizetype(payload));
        default: return {};
        }
    }

    // The text a cell shows in a text column.
    QString shown(Cell cell) const
    {
        // A text cell is read directly, without a QVariant in between.
        return (cell >> kKindShift) == kText ? text(cell) : db::readText(decode(cell));
    }
    bool isInteger(Cell cell) const { return (cell >> kKindShift) == kInteger; }
    // The value of an Integer cell.
    static qint64 integer(Cell cell)
    {
        // Bit 47 is the sign. For -1 the low 48 bits are all ones, and filling the upper 16 bits
        // with ones gives -1 again; without that step the result would be 281474976710655.
        const Cell bits = cell & ((Cell(1) << 48) - 1);
        return (bits & (Cell(1) << 47)) ? qint64(bits | ~((Cell(1) << 48) - 1)) : qint64(bits);
    }
    // The text of a Text cell.
    QString text(Cell cell) const
    {
        const int length = int(cell & 0xffff);
        if (length == 0)
            return QStringLiteral("");
        // The cell 0x03000002012C0005 means 5 characters from offset 300 of page 2. The QString
        // made below copies them, so it does not depend on the store's lifetime.
        const char16_t* start = m_pages[size_t((cell >> 32) & 0xffffff)].get() + ((cell >> 16) & 0xffff);
        return QString(reinterpret_cast<const QChar*>(start), length);
    }

    qsizetype bytes() const
    {
        // The flags are counted as packed bits, eight to a byte. For m_other only the QVariant
        // objects count, not data they hold elsewhere, such as a long text.
        qsizetype total = qsizetype(m_filled.capacity() / 8 + m_chunks.capacity() * sizeof(void*));
        for (const auto& chunk : m_chunks)
            if (chunk)
                total += qsizetype(kBlock) * m_width * qsizetype(sizeof(Cell));
        for (size_t page = 0; page < m_pages.size(); ++page)
            total += pageSize(page) * qsizetype(sizeof(char16_t));
        // A hash entry: its key, its value and the table's share of a slot.
        total += m_textIndex.capacity() * qsizetype(sizeof(size_t) + sizeof(Cell) + 1);
        total += m_other.capacity() * qsizetype(sizeof(QVariant));
        return total;
    }

private:
    static constexpr int kKindShift = 56;
    static constexpr Cell kPayload = (Cell(1) << kKindShift) - 1;
    static constexpr Cell kNull = 1, kInteger = 2, kText = 3, kOther = 4;
    // The range of a signed 48-bit number: -140737488355328 up to 140737488355327.
    static constexpr Cell kIntegerLimit = Cell(1) << 47;
    static constexpr int kLongText = 4096;  // longer texts are kept as they are
    static constexpr int kLastPageShift = 16;  // pages grow from 1 Ki to 64 Ki characters

    static Cell make(Cell kind, Cell payload) { return (kind << kKindShift) | payload; }
    // Page 0 has 1024 characters, page 1 has 2048, and from page 6 on each has 65536, so an offset
    // inside a page fits its 16 bits.
    static qsizetype pageSize(size_t page) { return qsizetype(1) << qMin<size_t>(10 + page, kLastPageShift); }

    // The text index is keyed by the hash alone, so a hit has to be compared character by
    // character before its cell is reused; otherwise two texts with the same hash would show as
    // one.
    bool sameText(Cell cell, QStringView text) const
    {
        const int length = int(cell & 0xffff);
        if (length != text.size())
            return false;
        const char16_t* start = m_pages[size_t((cell >> 32) & 0xffffff)].get() + ((cell >> 16) & 0xffff);
        return std::equal(start, start + length, text.utf16());
    }

    // Equal texts are kept once; a text whose hash is taken by another one
    // is kept again without an index entry.
    Cell encodeText(QStringView text)
    {
        if (text.isEmpty())
            return make(kText, 0);
        const size_t hash = qHash(text);
        const auto found = m_textIndex.constFind(hash);
        if (found != m_textIndex.cend() && sameText(*found, text))
            return *found;
        if (m_pages.empty() || m_pageUsed + text.size() > pageSize(m_pages.size() - 1)) {
            if (m_pages.size() >= (size_t(1) << 24)) {
                m_other.append(text.toString());
                return make(kOther, Cell(m_other.size() - 1));
            }
            m_pages.push_back(std::make_unique<char16_t[]>(size_t(pageSize(m_pages.size()))));
            m_pageUsed = 0;
        }
        const size_t page = m_pages.size() - 1;
        std::copy(text.utf16(), text.utf16() + text.size(), m_pages[page].get() + m_pageUsed);
        const Cell cell = make(kText, (Cell(page) << 32) | (Cell(m_pageUsed) << 16) | Cell(text.size()));
        m_pageUsed += text.size();
        if (found == m_textIndex.cend())
            m_textIndex.insert(hash, cell);
        return cell;
    }

    int m_width;
    // Needed beside the chunks: a chunk exists as soon as one of its rows is filled, while its
    // other rows may still be unread.
    std::vector<bool> m_filled;
    std::vector<std::unique_ptr<Cell[]>> m_chunks;
    std::vector<std::unique_ptr<char16_t[]>> m_pages;
    // Characters used in the last page; earlier pages are not written to again.
    qsizetype m_pageUsed = 0;
    // From the hash of a text to the cell of the first text stored with that hash.
    QHash<size_t, Cell> m_textIndex;
    QList<QVariant> m_other;
};

RecordTableModel::RecordTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
    // Date and time columns get the slots 0, 1, ... in column order. This has to be done before
    // setFields, which adds their count to the row width.
    for (const Column& column : m_columns)
        m_displaySlot << (column.kind == Kind::Date || column.kind == Kind::Time ? m_displayCount++ : -1);
    // Creates an empty store, so the methods can use m_store before any rows are set.
    setFields({});
}

// Defined here because deleting the Store needs its complete type, which the header only declares.
RecordTableModel::~RecordTableModel() = default;

// Replaces the store, so all cells held so far are gone; call it only before rows are filled. The
// new store gets room for m_rowCount rows at once, which readBlock relies on when the fields
// arrive after the row count.
void RecordTableModel::setFields(const QSqlRecord& fields) const
{
    m_fields = fields;
    m_fields.clearValues();
    m_columnField.clear();
    for (const Column& column : m_columns)
        m_columnField << m_fields.indexOf(column.field);
    m_store = std::make_unique<Store>(m_fields.count() + m_displayCount);
    m_store->resize(m_rowCount);
}

void RecordTableModel::reset(const QSqlRecord& fields)
{
    // Set first, because setFields sizes the new store by it.
    m_rowCount = 0;
    setFields(fields);
}

RecordTableModel::Cell* RecordTableModel::cells(int row) const { return m_store->row(row); }

QVariant RecordTableModel::cellValue(int row, int field) const
{
    // The field limit keeps the shown texts, which lie behind the fields, from being read as
    // values.
    const Cell* values = cells(row);
    if (!values || field < 0 || field >= m_fields.count())
        return {};
    return m_store->decode(values[field]);
}

void RecordTableModel::fill(int row, const QSqlRecord& record) const
{
    Cell* values = m_store->make(row);
    for (int i = 0; i < m_fields.count(); ++i) {
        const QString name = m_fields.fieldName(i);
        // The same fields in the same order need no look-up by name.
        const int from = i < record.count() && record.fieldName(i) == name ? i : record.indexOf(name);
        // A field the record lacks stays Unset, which differs from NULL; a field only the record
        // has is left out.
        values[i] = from < 0 ? Cell(0) : m_store->encode(record.value(from));
    }
    fillDisplay(row);
}

// Goes by position, so each query must return its fields in the order of m_fields.
void RecordTableModel::fill(int row, const QSqlQuery& query) const
{
    Cell* values = m_store->make(row);
    for (int i = 0; i < m_fields.count(); ++i)
        values[i] = m_store->encode(query.value(i));
    fillDisplay(row);
}

// Has to run after the field cells are written, since it converts them, and the row must already
// have cells. With 8 fields, slots 0 and 1 are the cells 8 and 9 of the row.
void RecordTableModel::fillDisplay(int row) const
{
    Cell* values = cells(row);
    for (int column = 0; column < m_columns.size(); ++column) {
        const int slot = m_displaySlot[column];
        if (slot < 0)
            continue;
        const int field = m_columnField[column];
        const QVariant value = field < 0 ? QVariant() : m_store->decode(values[field]);
        values[m_fields.count() + slot] = m_store->encode(shownDateTime(m_columns[column].kind, value));
    }
}

// With no reader set, ensureRead does nothing, so the rows of setRecords count as complete and
// m_blockRead is not looked at.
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
    // An empty list keeps the field names known so far. Otherwise the first record decides them
    // for all rows, and the others are matched to it by name.
    reset(records.isEmpty() ? m_fields : records.first());
    m_rowCount = int(records.size());
    m_store->resize(m_rowCount);
    for (int row = 0; row < m_rowCount; ++row)
        fill(row, records[row]);
    endResetModel();
}

void RecordTableModel::setRecords(QSqlQuery& query)
{
    beginResetModel();
    clearKeys();
    reset(query.record());
    while (query.next()) {
        // The number of rows is not known beforehand, so the store grows by one each time, before
        // fill needs the place.
        m_store->resize(++m_rowCount);
        fill(m_rowCount - 1, query);
    }
    // next() returns false at the end of the rows and on an error alike; only lastError tells them
    // apart.
    db::checkFailure(query.lastError());
    endResetModel();
}

void RecordTableModel::setKeys(const QString& keyField, QList<qint64> keys, RowReader reader)
{
    beginResetModel();
    // Leaves the field list empty, so that readBlock takes it from the first query that succeeds.
    reset({});
    m_keyField = keyField;
    m_keys = std::move(keys);
    m_reader = std::move(reader);
    m_rowCount = int(m_keys.size());
    m_store->resize(m_rowCount);
    // 300 keys make (300 + 127) / 128 = 3 blocks; row 200 belongs to block 1, which holds rows 128
    // to 255.
    m_blockRead = QList<bool>((m_keys.size() + kBlock - 1) / kBlock, false);
    // Needs the keys, the reader and the row count set above. As it runs inside the reset, views
    // see the change as one step.
    if (!m_keys.isEmpty())
        readBlock(0);
    endResetModel();
}

// Searches the list from the start, so the cost grows with its length. Rows added by appendRecord
// after setKeys are found too.
int RecordTableModel::rowOfKey(qint64 key) const { return int(m_keys.indexOf(key)); }

RecordTableModel::RowReader RecordTableModel::tableReader(const QString& table, const QString& keyField,
                                                          const QStringList& fields)
{
    const QString select =
        QStringLiteral("Select %1 from %2 where %3 in (").arg(fields.join(QStringLiteral(", ")), table, keyField);
    // The start of the statement is copied into the reader, which can therefore outlive this call;
    // the database is looked up each time it runs.
    return [select](const QList<qint64>& keys) {
        // The inactive query makes readBlock log the rows as unreadable and leave them without
        // values.
        if (!FmSQLLib)
            return QSqlQuery();
        QSqlQuery query(FmSQLLib->database());
        query.setForwardOnly(true);
        // One "?" per key, so three keys end the statement with "?, ?, ?)"; the loop binds the
        // keys in the same order.
        const QStringList platzhalter(keys.size(), QStringLiteral("?"));
        if (db::prepare(query, select + platzhalter.join(QStringLiteral(", ")) + QLatin1Char(')'))) {
            for (const qint64 key : keys)
                query.addBindValue(key);
            db::exec(query);
        }
        return query;
    };
}

void RecordTableModel::ensureRead(int row) const
{
    // The row limits are tested before m_blockRead is indexed, so any row number may be passed.
    if (m_reader && row >= 0 && row < m_rowCount && !m_blockRead[row / kBlock])
        readBlock(row / kBlock);
}

QSqlRecord RecordTableModel::readBlock(int block) const
{
    // Tried once: a block that cannot be read is not read again at every paint.
    m_blockRead[block] = true;
    const int first = block * kBlock;
    // The last block may be short: with 300 keys, block 2 starts at row 256 and has 44 rows.
    const int count = qMin(kBlock, int(m_keys.size()) - first);
    // The rows may arrive in any order, so each is placed by its key. The keys must be unique: of
    // two equal ones in a block only the later row would be filled.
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
    // Has to happen before the first fill, because setFields replaces the store.
    if (m_fields.isEmpty())
        setFields(fields);
    const int key = fields.indexOf(m_keyField);
    // If the query lacks the key field, no row can be placed and the whole block stays without
    // values.
    while (key >= 0 && query.next()) {
        const auto found = rowOf.constFind(query.value(key).toLongLong());
        if (found != rowOf.cend())
            fill(*found, query);
    }
    db::checkFailure(query.lastError());  // a damaged page ends the rows early
    return fields;
}

QSqlRecord RecordTableModel::record(int row) const
{
    ensureRead(row);
    const Cell* values = cells(row);
    if (!values)
        return {};
    // Takes over names and types; the loop sets the values of the fields only, not the shown texts
    // behind them.
    QSqlRecord result = m_fields;
    for (int i = 0; i < m_fields.count(); ++i)
        result.setValue(i, m_store->decode(values[i]));
    return result;
}

// Reads every block that is still unread. A row without values gives an empty record, so list
// positions match row numbers.
QList<QSqlRecord> RecordTableModel::records() const
{
    QList<QSqlRecord> result;
    result.reserve(m_rowCount);
    for (int row = 0; row < m_rowCount; ++row)
        result << record(row);
    return result;
}

QVariant RecordTableModel::value(int row, const QString& field) const
{
    // Comes before the look-up by name, because the field list may still be empty until a block
    // has been read.
    ensureRead(row);
    return cellValue(row, m_fields.indexOf(field));
}

int RecordTableModel::appendRecord(const QSqlRecord& record)
{
    // Happens before the store grows, as setFields makes a new one.
    if (m_fields.isEmpty())
        setFields(record);
    const int row = m_rowCount;
    beginInsertRows({}, row, row);
    m_store->resize(++m_rowCount);
    fill(row, record);
    // Keeps keys and rows in step. If the row falls into a block not yet read, reading that block
    // later fills it again from the database when its key is found there.
    if (m_reader) {
        m_keys.append(record.value(m_keyField).toLongLong());
        // With 300 keys the 3 blocks reach up to row 383, so an appended row 384 is the first to
        // need a new entry; without it ensureRead would index past the list.
        if (m_blockRead.size() * kBlock <= row)
            m_blockRead.append(true);  // a new block that holds only appended rows
    }
    endInsertRows();
    return row;
}

void RecordTableModel::setValue(int row, const QString& field, const QVariant& value)
{
    const int i = m_fields.indexOf(field);
    if (row < 0 || row >= m_rowCount || i < 0)
        return;
    ensureRead(row);
    Cell* values = cells(row);
    // A row that could not be read has no cells, so the change is dropped and no signal is sent.
    if (!values)
        return;
    values[i] = m_store->encode(value);
    // Converts the dates and times again, or the grid would go on showing the old ones.
    fillDisplay(row);
    // Several columns may show the same field; each is reported, and a field without a column
    // sends no signal.
    for (int column = 0; column < m_columns.size(); ++column)
        if (m_columnField.value(column) == i)
            emit dataChanged(index(row, column), index(row, column));
}

// Covers the store, the keys and the block flags; icons, columns and field names are left out.
qsizetype RecordTableModel::heldBytes() const
{
    return m_store->bytes() + m_keys.capacity() * qsizetype(sizeof(qint64))
        + m_blockRead.capacity() * qsizetype(sizeof(bool));
}

// A table row has no children, so a valid parent gives 0.
int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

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
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size())
        return {};
    const Column& column = m_columns[index.column()];
    ensureRead(index.row());
    const Cell* values = cells(index.row());
    const int field = m_columnField.value(index.column(), -1);
    // An unread row or a column whose field is missing is treated as Unset.
    const Cell cell = values && field >= 0 ? values[field] : Cell(0);
    if (role == Qt::UserRole)
        return m_store->decode(cell);
    switch (column.kind) {
    case Kind::Status: {
        // An integer cell is read without building a QVariant; other kinds go through db::readInt.
        const int state = m_store->isInteger(cell) ? int(Store::integer(cell)) : db::readInt(m_store->decode(cell));
        // A state without a mark shows its number instead, so with two marks the value 2 appears
        // as "2".
        if (state < 0 || state >= column.marks.size())
            return role == Qt::DisplayRole ? QVariant(QString::number(state)) : QVariant();
        if (role == Qt::DecorationRole) {
            // The icons of all columns are made together, with an empty list for a column without
            // marks, so the list can be indexed by column number.
            if (m_markIcons.isEmpty()) {
                for (const Column& c : m_columns) {
                    QList<QIcon> icons;
                    for (const QColor& colour : c.marks)
                        icons << mark(colour);
                    m_markIcons << icons;
                }
            }
            return m_markIcons[index.column()][state];
        }
        if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && state < column.markTexts.size())
            return column.markTexts[state];
        return {};
    }
    case Kind::Date:
    case Kind::Time:
        if (role != Qt::DisplayRole)
            return {};
        if (!values)
            return QStringLiteral("");
        // The text was made by fillDisplay when the row was filled or changed, so nothing is
        // converted here.
        return m_store->shown(values[m_fields.count() + m_displaySlot[index.column()]]);
    case Kind::Text:
        if (role != Qt::DisplayRole)
            return {};
        return m_store->shown(cell);
    }
    return {};
}

// In the status column the position of a mark and its text is the stored value: 0 is red, 1 is
// dark green. Columns given without a kind are text columns.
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

// The view belongs to `parent` and does not own the model, so the model has to be kept alive
// separately.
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
