/*
 * Checks the modules that keep values in fields and in the database: tenant, technician and serial
 * settings. Apart from the tenant test, each test gets a fresh database and calls a module, then
 * compares the module's fields, the stored rows, or both. The technician module also takes a value
 * from the global FmSystemLib, which the fixture points at its own object for the length of a
 * test. For the serial settings the tests follow a round trip: store, read the row, load it into
 * another object, and see that a refused store leaves everything as it was.
 */
#include "app/mandantlib.h"
#include "app/schnittstellenlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "platform/errors.h"
#include "support/appdatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// A fresh database in a temporary base folder, with the modules' globals set.
class ValueModulesTest : public ::testing::Test {
protected:
    // CheckTechnikerDaten gets the technician number through this global, so a test sets it in
    // system before the call.
    void SetUp() override { FmSystemLib = &system; }
    // system is destroyed with the fixture; without the reset the global would keep pointing at a
    // dead object.
    void TearDown() override { FmSystemLib = nullptr; }

    // Returns copies of the records in SatzID order, which stay usable after the query is gone.
    // The table name is joined into the text because SQL placeholders stand for values, not for
    // names.
    QList<QSqlRecord> rows(const QString& table)
    {
        QSqlQuery query(sql.database());
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. A
        // failed query gives an empty list, which the callers' size checks then report too.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY SatzID")));
        QList<QSqlRecord> result;
        while (query.next())
            result << query.record();
        return result;
    }
    void exec(const QString& statement)
    {
        // A failing ASSERT ends only this helper, so the test itself goes on; the statement is
        // printed to show which one failed.
        QSqlQuery query(sql.database());
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }

    // Declared first because sql binds to a part of it during initialisation.
    AppDatabase app;
    TFmSQLLib& sql = app.sql;
    TFmSystemLib system;
};

TEST(MandantlibTest, TenantFieldsStartEmpty)
{
    TFmMandantlib mandant;
    for (const QString* field :
         {&mandant.strAPILink, &mandant.strWebLink, &mandant.strMandantID, &mandant.strFirmaName, &mandant.strSatzDSN})
        EXPECT_TRUE(field->isEmpty());
}

// --- Techniker ---

TEST_F(ValueModulesTest, FirstCheckCreatesTheOneTechnikerRowOfThisLogin)
{
    system.strTechnikerNr = QStringLiteral("T-0815");
    TFmTechnikerLib techniker;
    // The login name comes from the module's own field, the technician number from the global
    // system object.
    techniker.strTechnikerName = QStringLiteral("max.muster");
    techniker.CheckTechnikerDaten();

    const QList<QSqlRecord> stored = rows(QStringLiteral("Techniker"));
    ASSERT_EQ(stored.size(), 1);
    const QSqlRecord& row = stored.first();
    const QString dsn = row.value(QStringLiteral("DSN")).toString();
    EXPECT_EQ(dsn.size(), 38);
    EXPECT_TRUE(dsn.startsWith(QLatin1Char('{')) && dsn.endsWith(QLatin1Char('}')));
    EXPECT_EQ(row.value(QStringLiteral("LoginName")).toString(), QStringLiteral("max.muster"));
    EXPECT_EQ(row.value(QStringLiteral("TechnikerNr")).toString(), QStringLiteral("T-0815"));
    // Qt treats a null and an empty string as equal, so this holds for an empty text as well as
    // for a NULL column.
    EXPECT_EQ(row.value(QStringLiteral("Nachname")).toString(), QString());
    EXPECT_EQ(row.value(QStringLiteral("Vorname")).toString(), QString());
    EXPECT_EQ(row.value(QStringLiteral("Kennwort")).toString(), QString());
    // A new row starts with push switched on and message route 1, and the module's field agrees
    // with the column.
    EXPECT_EQ(row.value(QStringLiteral("PushJN")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("FireMessageArt")).toInt(), 1);
    EXPECT_EQ(techniker.intFirebaseMessageArt, 1);

    // A later login with another user changes nothing.
    system.strTechnikerNr = QStringLiteral("T-4711");
    TFmTechnikerLib later;
    later.strTechnikerName = QStringLiteral("erika.muster");
    later.CheckTechnikerDaten();
    const QList<QSqlRecord> after = rows(QStringLiteral("Techniker"));
    ASSERT_EQ(after.size(), 1);
    // An unchanged DSN shows that the row was kept, not deleted and written anew.
    EXPECT_EQ(after.first().value(QStringLiteral("DSN")).toString(), dsn);
    EXPECT_EQ(after.first().value(QStringLiteral("LoginName")).toString(), QStringLiteral("max.muster"));
    EXPECT_EQ(after.first().value(QStringLiteral("TechnikerNr")).toString(), QStringLiteral("T-0815"));
    EXPECT_EQ(later.intFirebaseMessageArt, 1);
}

TEST_F(ValueModulesTest, ExistingTechnikerRowKeepsItsRouteUnlessUnset)
{
    struct Route {
        const char* stored;  // SQL literal of FireMessageArt
        int field;  // intFirebaseMessageArt afterwards
        int column;  // FireMessageArt afterwards
    };
    // 0 and NULL both count as unset and become 1, in the column and in the field. Any other
    // stored route is kept: 2 stays 2.
    for (const Route& r : {Route{"0", 1, 1}, Route{"NULL", 1, 1}, Route{"2", 2, 2}, Route{"1", 1, 1}}) {
        SCOPED_TRACE(r.stored);
        // Each case needs exactly one row of its own, since CheckTechnikerDaten leaves an existing
        // row in place.
        exec(QStringLiteral("DELETE FROM Techniker"));
        // PushJN is 0 and the login is 'alt', unlike what a newly created row would hold, so a
        // replaced row would be noticed. The route is put in as an SQL literal so that NULL
        // arrives as a real NULL and not as text.
        exec(QStringLiteral("INSERT INTO Techniker (DSN, LoginName, PushJN, FireMessageArt) "
                            "VALUES ('{ALT}', 'alt', 0, %1)")
                 .arg(QLatin1String(r.stored)));
        TFmTechnikerLib techniker;
        techniker.strTechnikerName = QStringLiteral("neu");
        techniker.CheckTechnikerDaten();

        const QList<QSqlRecord> stored = rows(QStringLiteral("Techniker"));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().value(QStringLiteral("FireMessageArt")).toInt(), r.column);
        EXPECT_EQ(stored.first().value(QStringLiteral("LoginName")).toString(), QStringLiteral("alt"));
        EXPECT_EQ(stored.first().value(QStringLiteral("PushJN")).toInt(), 0);
        EXPECT_EQ(techniker.intFirebaseMessageArt, r.field);
    }
}

// --- ComSetting ---

TEST_F(ValueModulesTest, LoadWithoutRowGivesDefaults)
{
    TFmSchnittstellenLib com;
    // Every field starts with something other than its default, so a field the load skipped would
    // keep its old value and fail below.
    com.strCom_ComName = QStringLiteral("COM7");
    com.intCom_PortNr = 7;
    com.intCom_Baudrate = 19200;
    com.intCom_DatenBits = 7;
    com.strCom_Parity = QStringLiteral("e");
    com.strCom_StopBit = QStringLiteral("2");
    com.LadeEinstellungen();
    EXPECT_EQ(com.strCom_ComName, QString());
    EXPECT_EQ(com.intCom_PortNr, -1);
    EXPECT_EQ(com.intCom_Baudrate, 9600);
    EXPECT_EQ(com.intCom_DatenBits, 8);
    EXPECT_EQ(com.strCom_Parity, QStringLiteral("n"));
    EXPECT_EQ(com.strCom_StopBit, QStringLiteral("1"));
}

TEST_F(ValueModulesTest, LoadReadsRowAndEmptyColumnsAsEmptyOrZero)
{
    TFmSchnittstellenLib com;
    // Only DSN is given, so the other columns are NULL. Since a row was found, the fields become
    // empty or 0 and not the defaults 9600, 8, "n" and "1".
    exec(QStringLiteral("INSERT INTO ComSetting (DSN) VALUES ('{LEER}')"));
    com.LadeEinstellungen();
    EXPECT_EQ(com.strCom_ComName, QString());
    EXPECT_EQ(com.intCom_PortNr, 0);
    EXPECT_EQ(com.intCom_Baudrate, 0);
    EXPECT_EQ(com.intCom_DatenBits, 0);
    EXPECT_EQ(com.strCom_Parity, QString());
    EXPECT_EQ(com.strCom_StopBit, QString());

    exec(QStringLiteral("UPDATE ComSetting SET COM_Name = 'COM3', COM_PortNr = 3, COM_Baudrate = 4800, "
                        "COM_Datenbit = 7, COM_Parity = 'e', COM_Stopbit = 2"));
    // Loading again with the same object has to replace the earlier values. COM_Stopbit holds the
    // number 2, which the module keeps as text.
    com.LadeEinstellungen();
    EXPECT_EQ(com.strCom_ComName, QStringLiteral("COM3"));
    EXPECT_EQ(com.intCom_PortNr, 3);
    EXPECT_EQ(com.intCom_Baudrate, 4800);
    EXPECT_EQ(com.intCom_DatenBits, 7);
    EXPECT_EQ(com.strCom_Parity, QStringLiteral("e"));
    EXPECT_EQ(com.strCom_StopBit, QStringLiteral("2"));
}

TEST_F(ValueModulesTest, StoringTwiceKeepsOneRowWithNewDsnEachTime)
{
    TFmSchnittstellenLib com;
    // The order is name, parity, stop bits, port number, baud rate, data bits, unlike the column
    // order. The three texts and the three numbers can be swapped without the compiler noticing.
    com.SchreibeEinstellungen(QStringLiteral("COM3"), QStringLiteral("e"), QStringLiteral("2"), 3, 19200, 7);
    // A store also updates the module's own fields, with no load needed afterwards.
    EXPECT_EQ(com.strCom_ComName, QStringLiteral("COM3"));
    EXPECT_EQ(com.strCom_Parity, QStringLiteral("e"));
    EXPECT_EQ(com.strCom_StopBit, QStringLiteral("2"));
    EXPECT_EQ(com.intCom_PortNr, 3);
    EXPECT_EQ(com.intCom_Baudrate, 19200);
    EXPECT_EQ(com.intCom_DatenBits, 7);
    QList<QSqlRecord> stored = rows(QStringLiteral("ComSetting"));
    ASSERT_EQ(stored.size(), 1);
    const QString firstDsn = stored.first().value(QStringLiteral("DSN")).toString();
    EXPECT_EQ(firstDsn.size(), 38);

    com.SchreibeEinstellungen(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("n"), QStringLiteral("1"), 1, 9600, 8);
    stored = rows(QStringLiteral("ComSetting"));
    ASSERT_EQ(stored.size(), 1);
    const QSqlRecord& row = stored.first();
    // The single row gets a new key at each store, so a DSN kept from earlier no longer finds it.
    EXPECT_NE(row.value(QStringLiteral("DSN")).toString(), firstDsn);
    EXPECT_EQ(row.value(QStringLiteral("DSN")).toString().size(), 38);
    EXPECT_EQ(row.value(QStringLiteral("COM_Name")).toString(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(row.value(QStringLiteral("COM_Parity")).toString(), QStringLiteral("n"));
    EXPECT_EQ(row.value(QStringLiteral("COM_Stopbit")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("COM_PortNr")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("COM_Baudrate")).toInt(), 9600);
    EXPECT_EQ(row.value(QStringLiteral("COM_Datenbit")).toInt(), 8);

    // What was stored loads back unchanged.
    TFmSchnittstellenLib loaded;
    // A second object, so that the values must come from the table and not from the fields of com.
    loaded.LadeEinstellungen();
    EXPECT_EQ(loaded.strCom_ComName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(loaded.strCom_StopBit, QStringLiteral("1"));
    EXPECT_EQ(loaded.intCom_PortNr, 1);
}

TEST_F(ValueModulesTest, StopBitsThatAreNoWholeNumberAreRefusedBeforeTheStore)
{
    TFmSchnittstellenLib com;
    // A valid store first gives known fields and a known row to compare with after each refusal.
    com.SchreibeEinstellungen(QStringLiteral("COM3"), QStringLiteral("e"), QStringLiteral("2"), 3, 19200, 7);
    const QSqlRecord before = rows(QStringLiteral("ComSetting")).value(0);

    // Both decimal forms and a word are refused. The other arguments all differ from the stored
    // ones, so even a partial change would be seen.
    for (const QString& stopBits : {QStringLiteral("1,5"), QStringLiteral("1.5"), QStringLiteral("zwei")}) {
        SCOPED_TRACE(stopBits.toStdString());
        EXPECT_THROW(com.SchreibeEinstellungen(QStringLiteral("COM9"), QStringLiteral("o"), stopBits, 9, 2400, 5),
                     platform::Error);
        EXPECT_EQ(com.strCom_ComName, QStringLiteral("COM3"));
        EXPECT_EQ(com.strCom_Parity, QStringLiteral("e"));
        EXPECT_EQ(com.strCom_StopBit, QStringLiteral("2"));
        EXPECT_EQ(com.intCom_PortNr, 3);
        EXPECT_EQ(com.intCom_Baudrate, 19200);
        EXPECT_EQ(com.intCom_DatenBits, 7);
        const QList<QSqlRecord> stored = rows(QStringLiteral("ComSetting"));
        ASSERT_EQ(stored.size(), 1);
        // DSN is compared as well: because a successful store changes it, an equal key shows that
        // the row was not rewritten with the same values.
        for (const char* column :
             {"DSN", "COM_Name", "COM_PortNr", "COM_Baudrate", "COM_Datenbit", "COM_Parity", "COM_Stopbit"})
            EXPECT_EQ(stored.first().value(QLatin1String(column)), before.value(QLatin1String(column))) << column;
    }

    // With no row yet, a refused store appends none.
    exec(QStringLiteral("DELETE FROM ComSetting"));
    EXPECT_THROW(
        com.SchreibeEinstellungen(QStringLiteral("COM1"), QStringLiteral("n"), QStringLiteral("1,5"), 1, 9600, 8),
        platform::Error);
    // The loop above always had a row and could not show this: a row appended before the stop bits
    // were checked would be left behind here.
    EXPECT_TRUE(rows(QStringLiteral("ComSetting")).isEmpty());
}

}  // namespace
