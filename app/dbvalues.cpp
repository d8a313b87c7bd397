/*
 * Converts column values between QVariant and program types and wraps the execution of statements.
 * Readers first sort out NULL, then choose by the variant's stored type and return a default
 * rather than failing. In the statement part, a failure goes to checkFailure first; prepare and
 * exec then return false, while prepared, run, begin and commit throw.
 */
#include "app/dbvalues.h"

#include "app/sqllib.h"
#include "platform/errors.h"

#include <QSqlError>

#include <QByteArray>
#include <QMetaType>

#include <cmath>
#include <limits>

namespace db {

namespace {

constexpr auto kDateTimeFormat = "yyyy-MM-dd hh:mm:ss";

// Forms a stored date-time text may have, tried in this order. QDateTime's
// format parser works in the C locale, whatever the machine's locale is.
constexpr const char* kDateTimeForms[] = {
    "yyyy-MM-dd hh:mm:ss",
    "yyyy-MM-dd hh:mm:ss.zzz",
    "yyyy-MM-ddThh:mm:ss",
    "yyyy-MM-ddThh:mm:ss.zzz",
};

// Covers both a variant without any value, as for an unknown column name, and a typed NULL.
bool isNullValue(const QVariant& value) { return !value.isValid() || value.isNull(); }

[[noreturn]] void fehler(const QSqlError& error)
{
    throw platform::Error(QStringLiteral("Datenbankfehler: ") + error.text());
}

QDateTime parseDateTimeText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    // A form must match the whole text, so one with "T" and no fraction fails the first two and is
    // read by the third.
    for (const char* form : kDateTimeForms) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(form));
        if (parsed.isValid())
            return parsed;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // A date without a time is read as midnight.
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    // ISO text with a zone ("Z", "+01:00") as Qt itself writes it.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

}  // namespace

QString dateTimeText(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    return value.toString(QLatin1String(kDateTimeFormat));
}

QDateTime readDateTime(const QVariant& value)
{
    if (isNullValue(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    case QMetaType::QString: return parseDateTimeText(value.toString());
    case QMetaType::QByteArray: return parseDateTimeText(QString::fromUtf8(value.toByteArray()));
    // Other types, numbers for instance, count as unreadable and give an invalid value.
    default: return {};
    }
}

int readInt(const QVariant& value)
{
    if (isNullValue(value))
        return 0;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.typeId() == QMetaType::QString ? value.toString().trimmed()
                                                                  : QString::fromUtf8(value.toByteArray()).trimmed();
        bool ok = false;
        const int number = text.toInt(&ok);  // QString conversions use the C locale
        if (ok)
            return number;
        // Reached when the text is no plain int: "3.9" is cut to 3 and "1e3" gives 1000.
        // "5000000000" exceeds the int range and gives 0; the test must precede the cast, which is
        // undefined for such values.
        const double real = text.toDouble(&ok);
        if (!ok || !std::isfinite(real) || real < std::numeric_limits<int>::min()
            || real > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(real);
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

QString readText(const QVariant& value)
{
    // Returns an empty but non-null text, so the result can be bound again without becoming NULL.
    if (isNullValue(value))
        return QStringLiteral("");
    switch (value.typeId()) {
    case QMetaType::QDateTime: return dateTimeText(value.toDateTime());
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    default: return value.toString();
    }
}

QString cut(const QString& text, int width)
{
    const QString result = text.left(width);
    // left of a null text is null again, which would be stored as NULL.
    return result.isNull() ? QStringLiteral("") : result;
}

// Needs FmSQLLib to exist, because it is used here without a test.
QSqlQuery prepared(const QString& sql)
{
    QSqlQuery query(FmSQLLib->database());
    if (!prepare(query, sql))
        fehler(query.lastError());
    return query;
}

void run(QSqlQuery& query)
{
    if (!exec(query))
        fehler(query.lastError());
}

void checkFailure(const QSqlError& error)
{
    // Without the database object the error is dropped here; callers still learn of it through
    // their own result or exception.
    if (FmSQLLib && error.isValid())
        FmSQLLib->pruefeFehler(error);
}

void begin(QSqlDatabase& database)
{
    if (database.transaction())
        return;
    // The damage check has to come before fehler, which does not return.
    checkFailure(database.lastError());
    fehler(database.lastError());
}

void commit(QSqlDatabase& database)
{
    if (database.commit())
        return;
    checkFailure(database.lastError());
    fehler(database.lastError());
}

bool prepare(QSqlQuery& query, const QString& sql)
{
    if (query.prepare(sql))
        return true;
    checkFailure(query.lastError());
    return false;
}

bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    checkFailure(query.lastError());
    return false;
}

bool exec(QSqlQuery& query, const QString& sql)
{
    if (query.exec(sql))
        return true;
    checkFailure(query.lastError());
    return false;
}

}  // namespace db
