#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

// Reading and writing column values. DateTime columns hold the text
// "yyyy-MM-dd hh:mm:ss"; readers also accept Qt's ISO form with "T" and a
// date without a time. NULL reads as 0 or as the empty text.
namespace db {

QString dateTimeText(const QDateTime& value);
QDateTime readDateTime(const QVariant& value);  // invalid when NULL or unreadable
int readInt(const QVariant& value);
QString readText(const QVariant& value);

} // namespace db
