#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>

// Reading and writing column values. DateTime columns hold the text
// "yyyy-MM-dd hh:mm:ss"; readers also accept Qt's ISO form with "T" and a
// date without a time. NULL reads as 0 or as the empty text.
namespace db {

QString dateTimeText(const QDateTime& value);
// A text cut to its column's declared width; an empty text is stored as '' rather than NULL.
QString cut(const QString& text, int width);
QDateTime readDateTime(const QVariant& value);  // invalid when NULL or unreadable
int readInt(const QVariant& value);
QString readText(const QVariant& value);

// A statement on the program's connection, prepared for bound values, and its
// execution; both throw platform::Error with the database's message.
QSqlQuery prepared(const QString& sql);
void run(QSqlQuery& query);

// Hands a failed statement's error to the damage check (when the database
// object exists): a damaged file is marked, logged and told once. An error
// of any other kind, or none, is left alone.
void checkFailure(const QSqlError& error);
// QSqlQuery::prepare and exec, a failure handed to checkFailure.
bool prepare(QSqlQuery& query, const QString& sql);
bool exec(QSqlQuery& query);
bool exec(QSqlQuery& query, const QString& sql);
// A transaction on `database`; each throws like run().
void begin(QSqlDatabase& database);
void commit(QSqlDatabase& database);

}  // namespace db
