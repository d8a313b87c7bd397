/*
 * Feeds stored values through the db conversion functions and checks the results: readDateTime,
 * readInt and readText on the way in, dateTimeText on the way out. One fixed time stamp, kStempel,
 * runs through the tests, so a written text can be read back and compared. The locale tests do
 * this under an Arabic default locale, and the last test sends values through an in-memory SQLite
 * table to cover what the driver returns.
 */
#include "app/dbvalues.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <ostream>

namespace {

// Carries no milliseconds, because dateTimeText writes whole seconds and the round trips below
// could not return an equal value otherwise. Its one-digit month, day, hour and seconds show the
// zero padding.
const QDateTime kStempel(QDate(2024, 3, 7), QTime(8, 5, 9));

struct DateTimeFall {
    const char* name;
    QVariant wert;
    QDateTime erwartet;  // invalid: not readable
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure instead of the bytes of the struct.
void PrintTo(const DateTimeFall& fall, std::ostream* os) { *os << fall.name; }

class ReadDateTimeTest : public ::testing::TestWithParam<DateTimeFall> { };

TEST_P(ReadDateTimeTest, ReadsStoredForms)
{
    const DateTimeFall& fall = GetParam();
    const QDateTime gelesen = db::readDateTime(fall.wert);
    EXPECT_EQ(gelesen.isValid(), fall.erwartet.isValid());
    if (fall.erwartet.isValid()) {
        EXPECT_EQ(gelesen, fall.erwartet) << gelesen.toString(Qt::ISODateWithMs).toStdString();
    }
}

// A date alone reads as midnight, and ".250" survives as 250 ms. A day-first date, 30 February and
// the integer 20240307 stay unreadable, although the digits of the last look like a date. The
// lambda turns each name into part of a test name, so names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Formen, ReadDateTimeTest,
    ::testing::Values(DateTimeFall{"DatabaseText", QStringLiteral("2024-03-07 08:05:09"), kStempel},
                      DateTimeFall{"IsoWithT", QStringLiteral("2024-03-07T08:05:09"), kStempel},
                      DateTimeFall{"IsoWithMilliseconds", QStringLiteral("2024-03-07T08:05:09.250"),
                                   kStempel.addMSecs(250)},
                      DateTimeFall{"DateOnly", QStringLiteral("2024-03-07"), QDateTime(QDate(2024, 3, 7), QTime(0, 0))},
                      DateTimeFall{"SurroundingBlanks", QStringLiteral(" 2024-03-07 08:05:09 "), kStempel},
                      DateTimeFall{"DateTimeValue", QVariant(kStempel), kStempel},
                      DateTimeFall{"DateValue", QVariant(QDate(2024, 3, 7)), QDateTime(QDate(2024, 3, 7), QTime(0, 0))},
                      DateTimeFall{"Null", QVariant(), QDateTime()},
                      DateTimeFall{"NullText", QVariant(QMetaType(QMetaType::QString)), QDateTime()},
                      DateTimeFall{"Empty", QStringLiteral(""), QDateTime()},
                      DateTimeFall{"LocaleDate", QStringLiteral("07.03.2024 08:05:09"), QDateTime()},
                      DateTimeFall{"NoSuchDay", QStringLiteral("2024-02-30 08:05:09"), QDateTime()},
                      DateTimeFall{"Number", QVariant(20240307), QDateTime()}),
    [](const ::testing::TestParamInfo<DateTimeFall>& info) { return std::string(info.param.name); });

// Dates and numbers must not follow the machine's locale.
class DbValuesLocaleTest : public ::testing::Test {
protected:
    // This locale writes numbers with Arabic-Indic digits, so a conversion that used the default
    // locale would differ from the expected ASCII text.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(DbValuesLocaleTest, DateTimeTextIsFixedForm)
{
    EXPECT_EQ(db::dateTimeText(kStempel), QStringLiteral("2024-03-07 08:05:09"));
    // Milliseconds are cut off, not rounded: 23:59:59.999 must not become the first second of
    // 2025.
    EXPECT_EQ(db::dateTimeText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))),
              QStringLiteral("2024-12-31 23:59:59"));
    EXPECT_EQ(db::dateTimeText(QDateTime()), QString());
    EXPECT_EQ(db::readDateTime(db::dateTimeText(kStempel)), kStempel);
}

TEST_F(DbValuesLocaleTest, IntAndTextReadNullAsZeroAndEmpty)
{
    struct Fall {
        const char* name;
        QVariant wert;
        int zahl;
        QString text;
    };
    // Blanks are skipped for the number but kept in the text, so " 8 " gives 8 and " 8 ". "2.0"
    // counts as 2, while "1e300" does not fit an int and gives 0, as a word does.
    const Fall faelle[] = {
        {"null", QVariant(), 0, ""},
        {"typed null", QVariant(QMetaType(QMetaType::Int)), 0, ""},
        {"integer", QVariant(42), 42, "42"},
        {"long", QVariant(qlonglong(-7)), -7, "-7"},
        {"real", QVariant(3.0), 3, "3"},
        {"number text", QStringLiteral("17"), 17, "17"},
        {"padded number", QStringLiteral(" 8 "), 8, " 8 "},
        {"real text", QStringLiteral("2.0"), 2, "2.0"},
        {"word", QStringLiteral("COM3"), 0, "COM3"},
        {"empty text", QStringLiteral(""), 0, ""},
        {"too big", QStringLiteral("1e300"), 0, "1e300"},
        {"date-time", QVariant(kStempel), 0, "2024-03-07 08:05:09"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_EQ(db::readInt(fall.wert), fall.zahl);
        const QString text = db::readText(fall.wert);
        EXPECT_EQ(text, fall.text) << text.toStdString();
        // QString's == takes null and empty as equal, so the comparison above cannot show that a
        // NULL came back as an empty, non-null string.
        EXPECT_FALSE(text.isNull());
    }
}

// Values as SQLite hands them back, NULL included.
TEST(DbValuesSqlite, RoundTripThroughTheDatabase)
{
    {
        // The connection handle and the query live in this inner block so that both are destroyed
        // before removeDatabase, which warns about a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbvalues_test"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE T (SatzID integer PRIMARY KEY, Zahl integer, "
                                              "Wort varchar(40), Zeit DateTime)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO T (Zahl, Wort, Zeit) VALUES (:zahl, :wort, :zeit)")));
        query.bindValue(QStringLiteral(":zahl"), 5);
        query.bindValue(QStringLiteral(":wort"), QStringLiteral("Gruppe 1"));
        // The local variable db does not get in the way: a name before :: is looked up only among
        // namespaces, types and templates.
        query.bindValue(QStringLiteral(":zeit"), db::dateTimeText(kStempel));
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO T (Zahl) VALUES (NULL)")));

        ASSERT_TRUE(query.exec(QStringLiteral("SELECT Zahl, Wort, Zeit FROM T ORDER BY SatzID")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(db::readInt(query.value(QStringLiteral("Zahl"))), 5);
        EXPECT_EQ(db::readText(query.value(QStringLiteral("Wort"))), QStringLiteral("Gruppe 1"));
        EXPECT_EQ(db::readText(query.value(QStringLiteral("Zeit"))), QStringLiteral("2024-03-07 08:05:09"));
        EXPECT_EQ(db::readDateTime(query.value(QStringLiteral("Zeit"))), kStempel);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(db::readInt(query.value(QStringLiteral("Zahl"))), 0);
        EXPECT_EQ(db::readInt(query.value(QStringLiteral("Wort"))), 0);
        EXPECT_EQ(db::readText(query.value(QStringLiteral("Wort"))), QString(""));
        EXPECT_FALSE(db::readDateTime(query.value(QStringLiteral("Zeit"))).isValid());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dbvalues_test"));
}

}  // namespace
