// Starts copies of the real program in empty folders and looks at what it
// leaves beside itself before it waits for the technician at the login.
#include <QDir>
#include <QMap>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The program copied into a fresh folder, as a technician would unpack it.
class ProgramCopy {
public:
    ProgramCopy()
    {
        m_exe = m_dir.filePath(QStringLiteral("brelinka"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(BRELINKA_EXE), m_exe));
    }

    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Runs the program until its start sequence has prepared the database and
    // the catalogue (the steps before the first-start server entry), then ends it.
    void startAndWaitForLogin()
    {
        const QString lastFolder = filePath(QStringLiteral("CloudDateien"));  // made by the catalogue step
        // A folder left by an earlier start would end the wait below at once; with it gone, its
        // existence proves that this run reached the catalogue step.
        QDir(lastFolder).removeRecursively();
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::tempPath());  // the program must not rely on it
        process.start(m_exe, {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // The loop ends on whichever comes first: the folder appears, 30 seconds pass, or the
        // process exits. The two flags below tell these cases apart.
        QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(lastFolder) && !deadline.hasExpired() && process.state() == QProcess::Running)
            QThread::msleep(50);
        // Gives a program that fails just after making the folder time to exit, so that
        // stillRunning notices it.
        QThread::msleep(300);
        // Both flags must be read before kill(), which would make every run look ended.
        const bool reached = QFileInfo::exists(lastFolder);
        const bool stillRunning = process.state() == QProcess::Running;  // waits in the entry dialog
        process.kill();
        // The process must be gone before a test opens the database or starts the copy again.
        process.waitForFinished(5000);
        ASSERT_TRUE(reached) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(stillRunning);
    }

    // Table name -> "column type" list, from the file itself.
    QMap<QString, QStringList> schema() const { return query(QStringLiteral("schema")); }
    // The CREATE statements, ordered by table name, so that the lists of two starts can be
    // compared directly.
    QStringList sqlOf() const { return query(QStringLiteral("sql")).value(QStringLiteral("sql")); }

private:
    // One pass collects both views: under each table name its column names in table order, and
    // under the extra key "sql" the CREATE statements. The parameter also goes into the connection
    // name, for example "program-test-schema".
    QMap<QString, QStringList> query(const QString& what) const
    {
        QMap<QString, QStringList> result;
        const QString name = QStringLiteral("program-test-") + what;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(filePath(QStringLiteral("DB/ORVELT.db")));
            // Read-only, so a missing database makes open() fail instead of creating an empty
            // file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
            EXPECT_TRUE(db.open());
            QSqlQuery tables(db);
            tables.exec(QStringLiteral("Select name, sql from sqlite_master where type = 'table' order by name"));
            while (tables.next()) {
                const QString table = tables.value(0).toString();
                result[QStringLiteral("sql")] << tables.value(1).toString();
                QSqlQuery columns(db);
                columns.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
                while (columns.next())
                    result[table] << columns.value(1).toString();
            }
        }
        // The inner block has destroyed the database handle and both queries by now; Qt wants none
        // left when a connection is removed.
        QSqlDatabase::removeDatabase(name);
        // Without this, "sql" would show up among the table names in schema().keys().
        if (what == QLatin1String("schema"))
            result.remove(QStringLiteral("sql"));
        return result;
    }

    // Deletes the folder with the program and its database when the ProgramCopy goes out of scope,
    // so no test sees another's files.
    QTemporaryDir m_dir;
    QString m_exe;
};

}  // namespace

TEST(Program, FirstStartInAnEmptyFolderCreatesFoldersAndDatabase)
{
    ProgramCopy program;
    program.startAndWaitForLogin();

    for (const char* folder : {"DB", "Daten", "LOG", "Export", "Report", "Rohdaten", "CloudDateien"})
        EXPECT_TRUE(QFileInfo(program.filePath(QLatin1String(folder))).isDir()) << folder;

    const auto schema = program.schema();
    // QMap returns its keys sorted, with capitals before small letters, so "CLSSSeting" precedes
    // "CloudProtokoll". An additional table fails the comparison just as a missing one does.
    EXPECT_EQ(
        schema.keys(),
        (QStringList{"Anlagen_BMA_Setting", "Ansichten", "BackupProj", "CLSSSeting", "CloudProtokoll", "CloudServer",
                     "ComSetting", "Mandant", "ProxySetting", "TechLog", "Techniker", "WartDetail", "Wartung"}));
    EXPECT_EQ(schema.value("CLSSSeting"), (QStringList{"SatzID", "DSN", "Bezeichnung", "ApiLink", "Channel"}));
    // last() pins the column at the end of the table, so a column appended after it fails here.
    EXPECT_EQ(schema.value("Techniker").last(), QStringLiteral("FireMessageArt"));
    EXPECT_EQ(schema.value("WartDetail").last(), QStringLiteral("BereichsName"));
    EXPECT_EQ(schema.value("Wartung").last(), QStringLiteral("DruckerTyp"));
}

TEST(Program, SecondStartChangesNoTable)
{
    ProgramCopy program;
    program.startAndWaitForLogin();
    const QStringList sqlBefore = program.sqlOf();

    program.startAndWaitForLogin();
    // SQLite keeps the text of each CREATE statement and rewrites it on ALTER TABLE, so equal
    // texts mean that the second start added no column either.
    EXPECT_EQ(program.sqlOf(), sqlBefore);
}

TEST(Program, OldDatabaseGetsTheKindColumnAndEveryMaintenanceKindOne)
{
    ProgramCopy program;
    // SQLite creates a missing database file but not its folder.
    ASSERT_TRUE(QDir().mkpath(program.filePath(QStringLiteral("DB"))));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(program.filePath(QStringLiteral("DB/ORVELT.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // This table has no ArtDerAnlage column, so the query after the start succeeds only if the
        // program has added it.
        ASSERT_TRUE(q.exec(QStringLiteral("Create Table Wartung (SatzID integer PRIMARY KEY, DSN varchar(40), "
                                          "VertragsNr varchar(40), WartungStatus integer, CloudStatus integer)")));
        ASSERT_TRUE(q.exec(QStringLiteral("Insert into Wartung (DSN, VertragsNr, WartungStatus, CloudStatus) "
                                          "values ('{A}', '4711', 2, 0), ('{B}', '4712', 1, 0)")));
    }
    // Drops the test's own connection before the program opens the same file.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    program.startAndWaitForLogin();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    {
        db.setDatabaseName(program.filePath(QStringLiteral("DB/ORVELT.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // typeof separates the number 1 from the text '1', which would read the same through
        // toString(). The first row gives "4711/1/integer"; an unset kind would give "4711//null".
        ASSERT_TRUE(q.exec(QStringLiteral("Select VertragsNr, ArtDerAnlage, typeof(ArtDerAnlage) from Wartung "
                                          "order by SatzID")));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + "/" + q.value(1).toString() + "/" + q.value(2).toString();
        EXPECT_EQ(rows, (QStringList{"4711/1/integer", "4712/1/integer"}));
        db.close();
    }
    // This handle was declared outside the block, so it has to be emptied before the connection is
    // removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}
