/*
 * Runs the database module against real SQLite files and checks the schema, the settings, the
 * error texts and the damage report. The fixture installs the folder paths and the module as the
 * program's globals, and the tests then drive it in start-up order: Connect, CheckTabellen,
 * CheckFelder. One expected schema serves two purposes: new files are compared with it, and older
 * files are built from it by leaving columns out. Helpers read back through the module's own
 * connection, while a second named connection plays the other program. Later tests overwrite pages
 * or WAL bytes while the file is closed or behind the module's back.
 */
#include "app/sqllib.h"
#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/proxysetting.h"
#include "app/schnittstellenlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "platform/errors.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure output for the Qt values compared below.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// The type name goes in front of the value, so an integer 1 and a text 1, which would otherwise
// print alike, can be told apart in a failed comparison.
void PrintTo(const QVariant& value, std::ostream* os)
{
    if (value.isNull())
        *os << "NULL";
    else
        *os << value.typeName() << ' ' << value.toString().toStdString();
}

namespace {

// What a fresh database must look like: every table in creation order with
// "name type" of each column, the upgrade's columns last.
struct ErwarteteTabelle {
    QString name;
    // The text up to the first space is the column name and the rest its declaration. normiert()
    // and alteTabelle() both split there.
    QStringList spalten;
};

// Names are compared letter for letter and entries in sequence, so spellings such as MadantDSN or
// WiederAudGesendet must match the module exactly and a new table belongs at the position where it
// is created.
const std::vector<ErwarteteTabelle>& erwartetesSchema()
{
    // alteTabelle() pastes these strings unchanged into CREATE TABLE, so an entry has to remain a
    // valid SQL column definition as well as an expected value.
    static const std::vector<ErwarteteTabelle> schema = {
        {"ProxySetting",
         {"SatzID integer PRIMARY KEY", "ProxyArt integer", "Adresse varchar(80)", "SSLProxy integer", "Port integer",
          "Benutzer varchar(30)", "Kennwort varchar(30)"}},
        {"Ansichten",
         {"SatzID integer PRIMARY KEY", "StatusWartung integer", "CloudStatus integer", "WartungStarten integer",
          "VorWartungen integer", "Sync integer"}},
        {"Anlagen_BMA_Setting",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "SpeicherArt int", "ftpServer varchar(80)",
          "Benutzer varchar(40)", "Kennword varchar(40)", "ApiLink varchar(120)", "WebLink varchar(120)"}},
        {"CloudServer",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "Bezeichnung varchar(40)", "ApiLink varchar(120)",
          "WebLink varchar(120)", "AdminLink varchar(120)", "TechnikerID varchar(25)", "UpdateLink varchar(30)",
          "Mandant varchar(80)", "DateiUpload int", "MussInName int"}},
        {"CloudProtokoll",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "WartungDSN varchar(40)", "iMeldArt integer",
          "sMeldArt varchar", "Datum DateTime", "Uhrzeit DateTime", "iGesendet integer"}},
        {"WartDetail",
         {"SatzID integer PRIMARY KEY",
          "DSN varchar(40)",
          "MadantDSN varchar(40)",
          "WartungDSN varchar(40)",
          "MelderDatum DateTime",
          "MelderUhrzeit DateTime",
          "Ereignis varchar(40)",
          "Gruppe varchar(40)",
          "Melder varchar(40)",
          "BereichNum int",
          "BereichName varchar(40)",
          "MelderText varchar(40)",
          "Zusatz varchar(40)",
          "ClaudStatus integer",
          "MITID_Cloud integer",
          "TageDiff integer",
          "PruefenJN integer",
          "Ueberprueft integer",
          "Status integer",
          "Anzahl integer",
          "MP_Cloud_Geprueft integer",
          "sTyp varchar(20)",
          "iTyp integer",
          "MinDiff integer",
          "BereichsName varchar (40)"}},
        {"Wartung",
         {"SatzID integer PRIMARY KEY",
          "DSN varchar(40)",
          "MandantDSN varchar(40)",
          "MandantName varchar(80)",
          "ArtDerAnlage int",
          "VertragsNr varchar(40)",
          "AnlagenNr varchar(40)",
          "ProjektName varchar(80)",
          "TechnikerID varchar(40)",
          "TechnikerName varchar(100)",
          "sHersteller varchar(40)",
          "iHersteller integer",
          "sAnlageTyp varchar(40)",
          "iAnlagenTyp integer",
          "BeginWartung DateTime",
          "BeginGesendet integer",
          "EndeWartung DateTime",
          "EndeGesendet integer",
          "PauseWartung DateTime",
          "PauseGesendet integer",
          "WiederAufWartung DateTime",
          "WiederAudGesendet integer",
          "AnlageDatum DateTime",
          "WartungStatus integer",
          "CloudStatus integer",
          "DateiStatus integer",
          "sDateiName varchar(250)",
          "Notizen text",
          "DruckerTyp int"}},
        {"Mandant",
         {"SatzID integer PRIMARY KEY", "intMandatart integer", "DSN varchar(40)", "Firma varchar(80)",
          "MandantID varchar(80)", "APILink varchar(200)"}},
        {"Techniker",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "Nachname varchar(40)", "Vorname varchar(40)",
          "LoginName varchar(80)", "TechnikerNr varchar(40)", "TechBeta int", "PushJN int", "Kennwort varchar(200)",
          "FireMessageArt int"}},
        {"ComSetting",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "COM_Name varchar(40)", "COM_PortNr integer",
          "COM_Baudrate integer", "COM_Datenbit integer", "COM_Parity varchar(1)", "COM_Stopbit integer"}},
        {"TechLog",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "SatzDSN varchar(40)", "Zeitstempel DateTime",
          "TechnikerNr varchar(40)", "Aktion varchar(200)"}},
        {"BackupProj", {"SatzID integer PRIMARY KEY", "DSN varchar(40)",
                        "MandantDSN varchar(40)",     "MandantName varchar(80)",
                        "VertragsNr varchar(40)",     "AnlagenNr varchar(40)",
                        "ProjektName varchar(80)",    "TechnikerID varchar(40)",
                        "sHersteller varchar(40)",    "iHersteller integer",
                        "sAnlageTyp varchar(40)",     "iAnlagenTyp integer",
                        "BeginWartung DateTime",      "BeginGesendet integer",
                        "EndeWartung DateTime",       "EndeGesendet integer",
                        "PauseWartung DateTime",      "PauseGesendet integer",
                        "WiederAufWartung DateTime",  "WiederAudGesendet integer",
                        "AnlageDatum DateTime",       "WartungStatus integer",
                        "CloudStatus integer",        "MelderDatum DateTime",
                        "MelderUhrzeit DateTime",     "Ereignis varchar(40)",
                        "Gruppe varchar(40)",         "Melder varchar(40)",
                        "MelderText varchar(40)",     "Zusatz varchar(40)",
                        "ClaudStatus integer",        "MITID_Cloud integer",
                        "TageDiff integer",           "MinDiff integer"}},
        {"CLSSSeting",
         {"SatzID integer PRIMARY KEY", "DSN varchar(40)", "Bezeichnung varchar(40)", "ApiLink varchar(200)",
          "Channel varchar (200)"}},
    };
    return schema;
}

// SQLite reports standard type names in upper case; names stay as declared.
QStringList normiert(const QStringList& spalten)
{
    QStringList ergebnis;
    // Everything after the first space is raised, not just the next word: "BereichsName varchar
    // (40)" becomes "BereichsName VARCHAR (40)". The space before the bracket survives, so it has
    // to agree on both sides of a comparison.
    for (const QString& spalte : spalten)
        ergebnis << spalte.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')
                + spalte.section(QLatin1Char(' '), 1).toUpper();
    return ergebnis;
}

// The lookup indexes as "name on table (columns)", by name.
const QStringList& erwarteteIndizes()
{
    // The order is SQLite's byte order, in which D comes before u, so the WartDetail indexes
    // precede those of Wartung. The text has to match what indizes() assembles, including the
    // comma and space between columns.
    static const QStringList indizes = {
        "IX_WartDetail_DSN on WartDetail (DSN)",
        "IX_WartDetail_WartungDSN on WartDetail (WartungDSN)",
        "IX_Wartung_DSN on Wartung (DSN)",
        "IX_Wartung_WartungStatus_CloudStatus on Wartung (WartungStatus, CloudStatus)",
    };
    return indizes;
}

// A second connection to the database file, as another program would hold it.
class FremdeVerbindung {
public:
    explicit FremdeVerbindung(const QString& datei)
    {
        // The connection name is fixed, so two objects of this class must not live at once: Qt
        // would replace the first connection with the second.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(datei);
        // Without a busy wait a conflict shows at once. Both connections are used from the same
        // thread, so waiting could not let the other side finish. Options take effect only if they
        // are set before open().
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~FremdeVerbindung()
    {
        // The second argument keeps Qt from reopening the connection just to close it. The
        // temporary handle is gone at the end of the statement, as removeDatabase() needs, because
        // Qt warns about a connection still in use.
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    // A copy would remove the shared named connection on its destruction while the first object
    // still relied on it.
    FremdeVerbindung(const FremdeVerbindung&) = delete;
    FremdeVerbindung& operator=(const FremdeVerbindung&) = delete;

    // The first value of the statement's first row.
    QVariant wert(const QString& text)
    {
        // The query ends with this call, and its cursor with it. A lock that lasts longer
        // therefore comes from a transaction opened through an earlier call, such as BEGIN.
        QSqlQuery query(QSqlDatabase::database(kName, false));
        EXPECT_TRUE(query.exec(text)) << text.toStdString() << ": " << query.lastError().text().toStdString();
        // Statements without a result row, BEGIN and COMMIT among them, end up with an invalid
        // QVariant, which those callers ignore.
        return query.next() ? query.value(0) : QVariant();
    }

private:
    static inline const QString kName = QStringLiteral("fremd");
};

// Collects the warnings written while it lives.
class Warnungen {
public:
    Warnungen()
    {
        // The list is static and outlives the object, so texts from an earlier collector must be
        // dropped here. For the same reason two collectors should not overlap.
        s_texte.clear();
        m_vorher = qInstallMessageHandler(&sammle);
    }
    ~Warnungen() { qInstallMessageHandler(m_vorher); }
    QStringList texte() const { return s_texte; }

private:
    // Qt takes a plain function pointer without a context argument, which is why the handler and
    // its list are static. Collected messages are not passed on to the earlier handler.
    static void sammle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_texte << text;
    }
    static inline QStringList s_texte;
    QtMessageHandler m_vorher = nullptr;
};

// The names keep the creation order, which lets a test take the part of the list before a given
// table as the tables made so far.
QStringList tabellenNamen()
{
    QStringList namen;
    for (const auto& tabelle : erwartetesSchema())
        namen << tabelle.name;
    return namen;
}

// A fresh base folder with the folder paths set and the module under test as
// the global instance.
class DatenbankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The paths must be set before datei() is used, since it builds on strSQLPfad. Connect()
        // is left to the tests, because several of them need to prepare or damage the file first.
        FmToolsLib = &tools;
        tools.SetzePfade();
        FmSQLLib = &sql;
    }
    void TearDown() override
    {
        // Both globals point at members of this fixture, and TearDown() runs before those members
        // are destroyed.
        FmSQLLib = nullptr;
        FmToolsLib = nullptr;
    }

    // The path is built here independently of the module, so a test can compare it with
    // datenbankDatei().
    QString datei() const { return QDir(tools.strSQLPfad).filePath(QStringLiteral("ORVELT.db")); }
    // Error texts show the path with the platform's separators, so searches in messages need this
    // form rather than datei().
    QString dateiText() const { return QDir::toNativeSeparators(datei()); }

    // The order matters: CheckFelder() works on the tables that CheckTabellen() has created,
    // adding missing columns and then the indexes. Tests also call this on an existing file to
    // play the next program start.
    void ersterStart()
    {
        sql.Connect();
        sql.CheckTabellen();
        sql.CheckFelder();
    }

    // ASSERT_TRUE leaves only this helper. The calling test is marked as failed but runs on to its
    // next line.
    void ausfuehren(const QString& text)
    {
        QSqlQuery query(sql.database());
        ASSERT_TRUE(query.exec(text)) << text.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Reads the full result into memory, so no cursor stays open afterwards and callers may run
    // further statements while looping over the rows.
    QList<QVariantList> zeilen(const QString& text)
    {
        QList<QVariantList> ergebnis;
        QSqlQuery query(sql.database());
        EXPECT_TRUE(query.exec(text)) << text.toStdString() << ": " << query.lastError().text().toStdString();
        while (query.next()) {
            QVariantList zeile;
            // A NULL is stored as a plain QVariant(), whatever type the driver gives it, so
            // expected rows can write a missing value simply as QVariant().
            for (int i = 0; i < query.record().count(); ++i)
                zeile << (query.isNull(i) ? QVariant() : query.value(i));
            ergebnis << zeile;
        }
        return ergebnis;
    }

    QStringList spalten(const QString& tabelle)
    {
        QStringList ergebnis;
        for (const QVariantList& zeile : zeilen(QStringLiteral("PRAGMA table_info(%1)").arg(tabelle)))
            ergebnis << zeile.at(1).toString() + QLatin1Char(' ') + zeile.at(2).toString()
                    + (zeile.at(5).toInt() == 1 ? QStringLiteral(" PRIMARY KEY") : QString());
        return normiert(ergebnis);
    }

    // Tables in the order they were created.
    QStringList tabellen()
    {
        QStringList ergebnis;
        // Nothing is filtered out except by type: a surplus table would appear in the list and
        // break the comparisons, while a view does not count.
        for (const QVariantList& zeile :
             zeilen(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")))
            ergebnis << zeile.at(0).toString();
        return ergebnis;
    }

    // Holds the stored SQL of tables, indexes and views. An added column changes the text of its
    // table, so comparing two snapshots shows column changes as well as new or dropped objects.
    QStringList schemaText()
    {
        QStringList ergebnis;
        for (const QVariantList& zeile :
             zeilen(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid")))
            ergebnis << zeile.at(0).toString() + QLatin1Char('|') + zeile.at(1).toString() + QLatin1Char('|')
                    + zeile.at(2).toString();
        return ergebnis;
    }

    QStringList indizes()
    {
        QStringList ergebnis;
        // The underscore is a wildcard in LIKE, so it is escaped with an exclamation mark to match
        // the literal prefix IX_. Indexes that SQLite makes for itself have other names and stay
        // out.
        for (const QVariantList& index : zeilen(QStringLiteral(
                 "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX!_%' ESCAPE '!' "
                 "ORDER BY name"))) {
            // index_info returns one row per indexed column in key order, with the column name in
            // field 2. For the two-column index this gives "WartungStatus, CloudStatus", so
            // swapped columns would be noticed.
            QStringList spalten;
            for (const QVariantList& spalte :
                 zeilen(QStringLiteral("PRAGMA index_info(%1)").arg(index.at(0).toString())))
                spalten << spalte.at(2).toString();
            ergebnis << QStringLiteral("%1 on %2 (%3)")
                            .arg(index.at(0).toString(), index.at(1).toString(), spalten.join(QStringLiteral(", ")));
        }
        return ergebnis;
    }

    QVariant pragma(const QString& name) { return zeilen(QStringLiteral("PRAGMA ") + name).value(0).value(0); }

    // SQLite raises this counter with every schema change. An equal number shows that nothing was
    // dropped and created again, which a comparison of the schema texts alone would miss.
    int schemaVersion() { return zeilen(QStringLiteral("PRAGMA schema_version")).value(0).value(0).toInt(); }

    // A table as an earlier version created it: the expected columns without
    // the ones named in `ohne`.
    void alteTabelle(const QString& tabelle, const QStringList& ohne, const QString& nameInDatei = {})
    {
        // nameInDatei lets the table be created under another spelling while its columns are still
        // looked up under the name in the expected schema.
        QStringList definition;
        for (const auto& erwartet : erwartetesSchema()) {
            if (erwartet.name != tabelle)
                continue;
            for (const QString& spalte : erwartet.spalten) {
                // Column names are compared with exact case. An entry in the exclusion list that
                // matches no column has no effect, and the table would then be complete without
                // notice.
                if (!ohne.contains(spalte.section(QLatin1Char(' '), 0, 0)))
                    definition << spalte;
            }
        }
        // An unknown table name finds no columns, so the mistake is reported here instead of as an
        // SQL syntax error.
        ASSERT_FALSE(definition.isEmpty()) << tabelle.toStdString();
        ausfuehren(QStringLiteral("CREATE TABLE %1 (%2)")
                       .arg(nameInDatei.isEmpty() ? tabelle : nameInDatei, definition.join(QStringLiteral(", "))));
    }

    // Passes only if the step throws a platform::Error whose text names the database file and,
    // when given, the extra text. Other exception types are not caught here and reach GoogleTest
    // as a failure of the test.
    void erwarteFehlerMitDatei(const std::function<void()>& schritt, const QString& auchImText = {})
    {
        try {
            schritt();
            ADD_FAILURE() << "no error raised";
        } catch (const platform::Error& error) {
            EXPECT_TRUE(error.message().contains(dateiText())) << error.message().toStdString();
            if (!auchImText.isEmpty()) {
                EXPECT_TRUE(error.message().contains(auchImText)) << error.message().toStdString();
            }
        }
    }

    // Members are destroyed in reverse order: the module closes its connection first and the
    // folder holding the file goes last. Moving base below sql would turn that round.
    TempBase base;
    TFmToolsLib tools;
    TFmSQLLib sql;
};

TEST_F(DatenbankTest, FirstStartCreatesEveryTableWithItsColumnsInOrder)
{
    // Makes sure that setting up the paths did not create the file already, so its later presence
    // is the work of the start-up calls.
    ASSERT_FALSE(QFile::exists(datei()));
    ersterStart();

    EXPECT_TRUE(QFile::exists(datei()));
    EXPECT_TRUE(sql.isOpen());
    EXPECT_EQ(sql.datenbankDatei(), datei());
    EXPECT_EQ(sql.database().connectionName(), QStringLiteral("ORVELT"));
    EXPECT_EQ(sql.database().databaseName(), datei());
    // The lists must agree in order as well as in content.
    EXPECT_EQ(tabellen(), tabellenNamen());
    for (const auto& tabelle : erwartetesSchema()) {
        SCOPED_TRACE(tabelle.name.toStdString());
        EXPECT_EQ(spalten(tabelle.name), normiert(tabelle.spalten));
    }
    EXPECT_EQ(indizes(), erwarteteIndizes());
    // One line per declared column (SQLite keeps the statement, with its
    // first two words in upper case).
    EXPECT_EQ(zeilen(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'TechLog'")).value(0).value(0),
              QVariant(QStringLiteral("CREATE TABLE TechLog (\nSatzID integer PRIMARY KEY,\nDSN varchar(40),\n"
                                      "SatzDSN varchar(40),\nZeitstempel DateTime,\nTechnikerNr varchar(40),\n"
                                      "Aktion varchar(200))")));
    // SatzID is the key that SQLite assigns.
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN) VALUES ('a')"));
    // An integer primary key is SQLite's own row number, so the first row of an empty table
    // receives 1 without the insert naming SatzID.
    EXPECT_EQ(zeilen(QStringLiteral("SELECT SatzID FROM Wartung")).value(0).value(0).toInt(), 1);
}

TEST_F(DatenbankTest, SecondStartCreatesAndAddsNothing)
{
    ersterStart();
    // Kind 2 differs from the 1 that the upgrade writes, so a second start that set the kind again
    // would show in the last check.
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, ArtDerAnlage) VALUES ('{A}', 2)"));
    const QStringList vorher = schemaText();
    // The texts show what the schema looks like, the counter shows whether it was touched. Both
    // must stay the same over the second start.
    const int versionVorher = schemaVersion();

    ersterStart();

    EXPECT_EQ(schemaText(), vorher);
    EXPECT_EQ(schemaVersion(), versionVorher);
    EXPECT_EQ(zeilen(QStringLiteral("SELECT ArtDerAnlage FROM Wartung")).value(0).value(0).toInt(), 2);
}

TEST_F(DatenbankTest, OldMaintenanceTableGetsMissingColumnsInUpgradeOrderAndKindOne)
{
    sql.Connect();
    // The order of the names left out here has no influence. The order in which the columns come
    // back is decided by the upgrade and checked below.
    alteTabelle(QStringLiteral("Wartung"), {"DateiStatus", "ArtDerAnlage", "sDateiName", "DruckerTyp"});
    alteTabelle(QStringLiteral("WartDetail"), {"BereichNum", "sTyp", "BereichsName"});
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, WartungStatus, Notizen) VALUES ('{A}', 2, 'x')"));
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, WartungStatus) VALUES ('{B}', 1)"));
    ausfuehren(QStringLiteral("INSERT INTO WartDetail (DSN, WartungDSN) VALUES ('{D}', '{A}')"));

    sql.CheckTabellen();
    sql.CheckFelder();

    QStringList wartung = spalten(QStringLiteral("Wartung"));
    // Four columns were missing, so the last four are the added ones. The list is written out
    // because the upgrade adds DateiStatus as int, while a new table declares it as integer.
    EXPECT_EQ(wartung.mid(wartung.size() - 4),
              normiert({"DateiStatus int", "ArtDerAnlage int", "sDateiName varchar(250)", "DruckerTyp int"}));
    const QStringList detail = spalten(QStringLiteral("WartDetail"));
    // BereichsName comes first here although it was named last above, which shows that the upgrade
    // follows its own sequence.
    EXPECT_EQ(detail.mid(detail.size() - 3),
              normiert({"BereichsName varchar (40)", "BereichNum int", "sTyp varchar(20)"}));
    // Of the added columns compared here, ArtDerAnlage is filled with the integer 1 in both old
    // rows, while DateiStatus stays NULL. The old values, including the missing Notizen of the
    // second row, must come through unchanged.
    EXPECT_EQ(zeilen(QStringLiteral("SELECT DSN, WartungStatus, Notizen, ArtDerAnlage, typeof(ArtDerAnlage), "
                                    "DateiStatus FROM Wartung ORDER BY SatzID")),
              QList<QVariantList>(
                  {{"{A}", 2, "x", 1, "integer", QVariant()}, {"{B}", 1, QVariant(), 1, "integer", QVariant()}}));
    EXPECT_EQ(zeilen(QStringLiteral("SELECT DSN, WartungDSN FROM WartDetail")), QList<QVariantList>({{"{D}", "{A}"}}));
    // The two old tables are kept and the eleven others are created beside them.
    EXPECT_EQ(tabellen().size(), 13);
}

TEST_F(DatenbankTest, ExistingKindColumnIsLeftAsItIs)
{
    sql.Connect();
    // DruckerTyp is missing, so the upgrade does have to alter this table. The kind column is
    // present and its stored 2 must not be replaced by 1.
    alteTabelle(QStringLiteral("Wartung"), {"DruckerTyp"});
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, ArtDerAnlage) VALUES ('{A}', 2)"));

    sql.CheckTabellen();
    sql.CheckFelder();

    EXPECT_EQ(spalten(QStringLiteral("Wartung")).constLast(), QStringLiteral("DruckerTyp INT"));
    EXPECT_EQ(zeilen(QStringLiteral("SELECT ArtDerAnlage FROM Wartung")).value(0).value(0).toInt(), 2);
}

TEST_F(DatenbankTest, TableInOtherLetterCaseCountsAsPresent)
{
    sql.Connect();
    // SQLite treats table names without regard to case, so an attempt to create Wartung beside
    // wartung would fail. The presence check has to ignore case too.
    alteTabelle(QStringLiteral("Wartung"), {}, QStringLiteral("wartung"));
    // The missing column makes the upgrade work on this table as well, which proves that
    // CheckFelder() also finds it under the other spelling.
    alteTabelle(QStringLiteral("Techniker"), {"FireMessageArt"}, QStringLiteral("TECHNIKER"));

    sql.CheckTabellen();
    sql.CheckFelder();

    const QStringList namen = tabellen();
    // Thirteen tables mean that no second copy was made. contains() respects case, so the next two
    // checks show that the old spelling was kept.
    EXPECT_EQ(namen.size(), 13);
    EXPECT_TRUE(namen.contains(QStringLiteral("wartung")));
    EXPECT_FALSE(namen.contains(QStringLiteral("Wartung")));
    EXPECT_EQ(spalten(QStringLiteral("TECHNIKER")).constLast(), QStringLiteral("FireMessageArt INT"));
}

struct TabellenFall {
    const char* vorhanden;  // table in the file, nullptr for none
    const char* gefragt;
    bool erwartet;
};

void PrintTo(const TabellenFall& fall, std::ostream* os)
{
    *os << (fall.vorhanden ? fall.vorhanden : "(none)") << " / " << fall.gefragt;
}

class PruefeTabelleTest : public DatenbankTest, public ::testing::WithParamInterface<TabellenFall> { };

TEST_P(PruefeTabelleTest, ComparesWholeNamesInAnyLetterCase)
{
    const TabellenFall fall = GetParam();
    sql.Connect();
    // The quotes make dbo.Techniker a single table name that contains a dot. Unquoted, SQLite
    // would look for an attached database called dbo.
    if (fall.vorhanden)
        ausfuehren(QStringLiteral("CREATE TABLE \"%1\" (SatzID integer PRIMARY KEY, DSN varchar(40))")
                       .arg(QLatin1String(fall.vorhanden)));
    EXPECT_EQ(sql.PruefeTabelle(QLatin1String(fall.gefragt)), fall.erwartet);
}

// A leading dbo. is ignored in either letter case. The cases expecting false cover a name that is
// only the start of a table name, a table that shares its first letters, and a file without
// tables.
INSTANTIATE_TEST_SUITE_P(
    Namen, PruefeTabelleTest,
    ::testing::Values(TabellenFall{"Wartung", "Wartung", true}, TabellenFall{"wartung", "Wartung", true},
                      TabellenFall{"Wartung", "WARTUNG", true}, TabellenFall{"dbo.Techniker", "Techniker", true},
                      TabellenFall{"DBO.techniker", "Techniker", true}, TabellenFall{"Wartung", "Wart", false},
                      TabellenFall{"WartDetail", "Wartung", false}, TabellenFall{nullptr, "Wartung", false}));

TEST_F(DatenbankTest, PruefeAufFeldNeverComparesTheFirstColumn)
{
    ersterStart();
    struct Fall {
        const char* tabelle;
        const char* feld;
        bool erwartet;
    };
    // SatzID exists in Wartung and is still reported as absent, because the first column is left
    // out of the comparison. A caller must not use this method to ask for the key. An unknown
    // table gives false rather than an error, and Artder shows that part of a name is not enough.
    const Fall faelle[] = {
        {"Wartung", "SatzID", false},
        {"Wartung", "satzid", false},
        {"Wartung", "DSN", true},
        {"Wartung", "artderanlage", true},
        {"wartung", "Notizen", true},
        {"Wartung", "DruckerTyp", true},
        {"WartDetail", "BereichName", true},
        {"WartDetail", "BereichsName", true},
        {"Wartung", "Artder", false},
        {"Fehlt", "DSN", false},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(std::string(fall.tabelle) + "." + fall.feld);
        EXPECT_EQ(sql.PruefeAufFeld(QLatin1String(fall.tabelle), QLatin1String(fall.feld)), fall.erwartet);
    }
}

// Rows stored before kinds were kept become fire-alarm rows; a stored kind
// (an intrusion row among them) stays.
TEST_F(DatenbankTest, CheckAnlagenStatusSetsKindOneOnlyWhereItIsNull)
{
    ersterStart();
    struct Fall {
        const char* name;
        QVariantList werte;
        QVariantList erwartet;
    };
    // The mixed rows contain a 0, which counts as a stored kind and stays, so the condition must
    // be NULL and not merely a value without meaning: 2, 0, NULL, 1, NULL becomes 2, 0, 1, 1, 1.
    const Fall faelle[] = {
        {"empty table", {}, {}},
        {"one intrusion row", {2}, {2}},
        {"one row without kind", {QVariant()}, {1}},
        {"mixed rows", {2, 0, QVariant(), 1, QVariant()}, {2, 0, 1, 1, 1}},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        ausfuehren(QStringLiteral("DELETE FROM Wartung"));
        for (const QVariant& wert : fall.werte) {
            QSqlQuery insert(sql.database());
            insert.prepare(QStringLiteral("INSERT INTO Wartung (DSN, ArtDerAnlage) VALUES ('{X}', :art)"));
            // An empty QVariant is bound as NULL, which gives the row without a kind.
            insert.bindValue(QStringLiteral(":art"), wert);
            ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        }
        // Setting the kind changes rows only, so the schema must be the same after both runs.
        const QStringList vorher = schemaText();

        sql.CheckAnlagenStatus();
        sql.CheckAnlagenStatus();  // a second run changes nothing more

        QList<QVariantList> erwartet;
        for (const QVariant& wert : fall.erwartet)
            erwartet << QVariantList{wert, "integer"};
        // typeof() is read too, so a kind stored as the text 1 would not pass. Sorting by SatzID
        // returns the rows in the order in which they were inserted.
        EXPECT_EQ(zeilen(QStringLiteral("SELECT ArtDerAnlage, typeof(ArtDerAnlage) FROM Wartung order by SatzID")),
                  erwartet);
        EXPECT_EQ(schemaText(), vorher);
    }
}

struct ConnectFall {
    // Also used as the suffix of the test name, for which GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
    // Runs before Connect() and puts the database folder or file into the state under test.
    std::function<void(const QString& dbOrdner, const QString& datei)> vorbereiten;
};

void PrintTo(const ConnectFall& fall, std::ostream* os) { *os << fall.name; }

class ConnectFehlerTest : public DatenbankTest, public ::testing::WithParamInterface<ConnectFall> { };

TEST_P(ConnectFehlerTest, NamesTheFileAndLeavesItAlone)
{
    GetParam().vorbereiten(tools.strSQLPfad, datei());
    // An ASSERT inside the preparation leaves only that function, so its failure has to be asked
    // for here to stop the test as well.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QFileInfo vorher(datei());
    QByteArray inhalt;
    // Only the case with a regular file has content to compare. The folder and the missing path
    // are covered by the checks of their kind.
    if (vorher.isFile()) {
        QFile file(datei());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        inhalt = file.readAll();
    }

    erwarteFehlerMitDatei([&] { sql.Connect(); }, QStringLiteral("kann nicht geöffnet werden"));

    EXPECT_FALSE(sql.isOpen());
    // With the folder missing, the path is neither a file nor a directory before and after, so
    // these two checks also show that the failed Connect() left nothing new there.
    EXPECT_EQ(QFileInfo(datei()).isFile(), vorher.isFile());
    EXPECT_EQ(QFileInfo(datei()).isDir(), vorher.isDir());
    if (vorher.isFile()) {
        QFile file(datei());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), inhalt);
    }
    // With the connection closed the table check does nothing and the
    // upgrade refuses.
    EXPECT_NO_THROW(sql.CheckTabellen());
    // A missing connection is reported with the file named, instead of the upgrade passing
    // silently as the table check does.
    erwarteFehlerMitDatei([&] { sql.CheckFelder(); });
    erwarteFehlerMitDatei([&] { sql.CheckAnlagenStatus(); });
}

INSTANTIATE_TEST_SUITE_P(
    Datei, ConnectFehlerTest,
    ::testing::Values(ConnectFall{"NoDatabase",
                                  [](const QString&, const QString& datei) {
                                      QFile file(datei);
                                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                      // The bytes carry no SQLite header. SQLite opens a file
                                      // without reading it, so the error appears only when
                                      // Connect() runs a statement that needs the content.
                                      file.write(QByteArray(2048, 'x'));
                                  }},
                      ConnectFall{"FolderInPlaceOfFile",
                                  [](const QString&, const QString& datei) { ASSERT_TRUE(QDir().mkpath(datei)); }},
                      ConnectFall{"DatabaseFolderMissing",
                                  [](const QString& dbOrdner, const QString&) {
                                      // SQLite creates a missing file but not a missing folder, so
                                      // here the opening itself fails.
                                      ASSERT_TRUE(QDir(dbOrdner).removeRecursively());
                                  }}),
    [](const ::testing::TestParamInfo<ConnectFall>& info) { return std::string(info.param.name); });

TEST_F(DatenbankTest, ReadOnlyDatabaseRaisesErrorAndKeepsRows)
{
    // The old file lacks one table and one column; writes are refused.
    sql.Connect();
    // TechLog is left out and Wartung lacks ArtDerAnlage, which gives CheckTabellen() and
    // CheckFelder() one thing each to write and to fail on.
    for (const QString& name : tabellenNamen()) {
        if (name != QLatin1String("TechLog"))
            alteTabelle(name, name == QLatin1String("Wartung") ? QStringList{"ArtDerAnlage"} : QStringList{});
    }
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, WartungStatus) VALUES ('{A}', 2)"));
    const QStringList vorher = schemaText();
    ausfuehren(QStringLiteral("PRAGMA query_only = ON"));

    // The error must name the object that could not be made as well as the file: the table in the
    // first step, the column in the second.
    erwarteFehlerMitDatei([&] { sql.CheckTabellen(); }, QStringLiteral("TechLog"));
    erwarteFehlerMitDatei([&] { sql.CheckFelder(); }, QStringLiteral("ArtDerAnlage"));
    erwarteFehlerMitDatei([&] { sql.CheckAnlagenStatus(); });

    EXPECT_EQ(schemaText(), vorher);
    EXPECT_EQ(zeilen(QStringLiteral("SELECT DSN, WartungStatus FROM Wartung")), QList<QVariantList>({{"{A}", 2}}));
}

TEST_F(DatenbankTest, FailedCreationStopsButKeepsTablesMadeBefore)
{
    sql.Connect();
    // Tables and views share one set of names in SQLite, so the view blocks the creation of the
    // table Mandant in the middle of the sequence.
    ausfuehren(QStringLiteral("CREATE VIEW Mandant AS SELECT 1 AS SatzID"));

    erwarteFehlerMitDatei([&] { sql.CheckTabellen(); }, QStringLiteral("Mandant"));

    const QStringList alle = tabellenNamen();
    // Mandant has index 7 in the list, so exactly the seven tables before it must exist. Creation
    // is not rolled back as a whole, and nothing after the failed table is tried.
    EXPECT_EQ(tabellen(), alle.mid(0, alle.indexOf(QStringLiteral("Mandant"))));

    ausfuehren(QStringLiteral("DROP VIEW Mandant"));
    // With the obstacle gone the next start skips the tables already present and creates the rest,
    // so an interrupted first start completes itself.
    ersterStart();
    EXPECT_EQ(tabellen(), alle);
}

TEST_F(DatenbankTest, ConnectSetsWalFullSyncAndTheShortBusyWait)
{
    for (int lauf = 0; lauf < 2; ++lauf) {  // a fresh file, then the same file again
        SCOPED_TRACE(lauf);
        ersterStart();
        EXPECT_EQ(sql.journalMode(), QStringLiteral("wal"));
        EXPECT_EQ(pragma(QStringLiteral("journal_mode")), QVariant("wal"));
        // 2 is SQLite's number for FULL, the setting in which a commit waits for the data to be
        // synchronised.
        EXPECT_EQ(pragma(QStringLiteral("synchronous")).toInt(), 2);
        EXPECT_EQ(pragma(QStringLiteral("busy_timeout")).toInt(), TFmSQLLib::kBusyTimeoutMs);
        sql.Disconnect();
        // The journal mode describes an open connection, so it must be empty again after
        // Disconnect().
        EXPECT_EQ(sql.journalMode(), QString());
    }
    // WAL is kept in the file itself.
    FremdeVerbindung fremd(datei());
    // This connection sets no journal mode of its own and therefore reports the one stored in the
    // file.
    EXPECT_EQ(fremd.wert(QStringLiteral("PRAGMA journal_mode")), QVariant("wal"));
}

TEST_F(DatenbankTest, OldRollbackDatabaseGetsWalAndIndexesAtNextStart)
{
    // As an earlier version left it: rollback journal, no indexes, one
    // column short.
    sql.Connect();
    // Connect() has just switched the new file to WAL, so the old mode has to be set back by hand
    // to get a file like those of earlier versions.
    ausfuehren(QStringLiteral("PRAGMA journal_mode=DELETE"));
    for (const QString& name : tabellenNamen())
        alteTabelle(name, name == QLatin1String("WartDetail") ? QStringList{"BereichsName"} : QStringList{});
    ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN, WartungStatus) VALUES ('{A}', 1)"));
    ausfuehren(QStringLiteral("INSERT INTO WartDetail (DSN, WartungDSN, MITID_Cloud) VALUES ('{D}', '{A}', 7)"));
    sql.Disconnect();
    {
        // The block closes the second connection before the next Connect(), whose change to WAL
        // needs the file to itself. The check inside confirms that the rollback mode really is in
        // the file.
        FremdeVerbindung fremd(datei());
        ASSERT_EQ(fremd.wert(QStringLiteral("PRAGMA journal_mode")), QVariant("delete"));
    }

    sql.Connect();
    EXPECT_EQ(sql.journalMode(), QStringLiteral("wal"));
    sql.CheckTabellen();
    // Creating tables brings no indexes. They are the work of CheckFelder(), which can then also
    // rely on added columns being there.
    EXPECT_EQ(indizes(), QStringList());
    sql.CheckFelder();

    EXPECT_EQ(indizes(), erwarteteIndizes());
    EXPECT_EQ(spalten(QStringLiteral("WartDetail")).constLast(), normiert({"BereichsName varchar (40)"}).constFirst());
    // Joining the two tables over the key shows that the rows and their link survived the change
    // of mode, the new column and the new indexes.
    EXPECT_EQ(zeilen(QStringLiteral("SELECT w.DSN, w.WartungStatus, d.DSN, d.MITID_Cloud FROM Wartung w "
                                    "JOIN WartDetail d ON d.WartungDSN = w.DSN")),
              QList<QVariantList>({{"{A}", 1, "{D}", 7}}));
}

TEST_F(DatenbankTest, IndexThatCannotBeCreatedRaisesNamedError)
{
    sql.Connect();
    // The tables are complete, so there is no table or column left to add, and building an index
    // is the step that meets the write refusal.
    for (const QString& name : tabellenNamen())
        alteTabelle(name, {});
    ausfuehren(QStringLiteral("PRAGMA query_only = ON"));

    // The name of the index must be in the message, and with the first one refused no other may
    // have been created.
    erwarteFehlerMitDatei([&] { sql.CheckFelder(); }, QStringLiteral("IX_WartDetail_WartungDSN"));
    EXPECT_EQ(indizes(), QStringList());
}

// The program's lookups on the tables that grow, as it sends them: each
// searches the named index, and only the grid ordered by message id sorts.
TEST_F(DatenbankTest, ProgramLookupsSearchAnIndex)
{
    ersterStart();
    const struct {
        const char* sql;
        const char* index;
        // Sorting by SatzID costs nothing extra: entries with the same key lie in an index in row
        // number order, and SatzID is the row number. Sorting by MITID_Cloud has no such help and
        // needs a separate step.
        bool sortiert = false;
    } faelle[] = {
        {"Select * from WartDetail where WartungDSN = :DSN order by SatzID", "IX_WartDetail_WartungDSN"},
        {"Select MITID_Cloud from WartDetail where WartungDSN = :DSN order by SatzID desc limit 1",
         "IX_WartDetail_WartungDSN"},
        {"Select * from WartDetail where WartungDSN = :DSN order by MITID_Cloud, SatzID", "IX_WartDetail_WartungDSN",
         true},
        {"Select * from WartDetail where WartungDSN = :DSN and coalesce(ClaudStatus, 0) = 0 order by SatzID",
         "IX_WartDetail_WartungDSN"},
        {"Select count(*) from WartDetail where WartungDSN = :DSN", "IX_WartDetail_WartungDSN"},
        {"Select count(*) from WartDetail where WartungDSN = :DSN and coalesce(ClaudStatus, 0) = 0",
         "IX_WartDetail_WartungDSN"},
        {"Delete from WartDetail where WartungDSN = :DSN", "IX_WartDetail_WartungDSN"},
        {"Select * from WartDetail where DSN = :DSN", "IX_WartDetail_DSN"},
        {"Update WartDetail set ClaudStatus = 1 where DSN = :DSN and MITID_Cloud = :MITID "
         "and coalesce(ClaudStatus, 0) = 0",
         "IX_WartDetail_DSN"},
        {"Select * from Wartung where DSN = :DSN", "IX_Wartung_DSN"},
        {"Update Wartung set CloudStatus = 1, WartungStatus = 2 where DSN = :DSN", "IX_Wartung_DSN"},
        {"Select count(*) from Wartung where WartungStatus = 1", "IX_Wartung_WartungStatus_CloudStatus"},
        {"Select count(*) from Wartung where CloudStatus = 0 and WartungStatus = 2",
         "IX_Wartung_WartungStatus_CloudStatus"},
    };
    // Matches placeholders such as :DSN or :MITID together with their colon, which is the form
    // bindValue() expects.
    const QRegularExpression platzhalter(QStringLiteral(":\\w+"));
    // A plan line reads like "SEARCH WartDetail USING INDEX IX_WartDetail_DSN (DSN=?)". COVERING
    // appears when the index alone holds the needed columns, so it is optional here.
    const QRegularExpression indexName(QStringLiteral("USING (?:COVERING )?INDEX (\\S+)"));
    for (const auto& fall : faelle) {
        const QString text = QLatin1String(fall.sql);
        SCOPED_TRACE(text.toStdString());
        QSqlQuery query(sql.database());
        // EXPLAIN QUERY PLAN describes a statement without running it, so the Delete and Update
        // texts change no rows.
        ASSERT_TRUE(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + text));
        for (const auto& treffer : platzhalter.globalMatch(text))
            query.bindValue(treffer.captured(), QStringLiteral("{A}"));
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        QStringList plan;
        QStringList benutzt;
        while (query.next()) {
            // Field 3 holds the readable description of the step; the fields before it are numbers
            // that link the steps.
            plan << query.value(3).toString();
            if (const auto treffer = indexName.match(plan.constLast()); treffer.hasMatch())
                benutzt << treffer.captured(1);
        }
        const QString planText = plan.join(QStringLiteral("; "));
        // The list must hold exactly the one expected name, so a plan that uses no index, or a
        // different one, fails.
        EXPECT_EQ(benutzt, QStringList{QLatin1String(fall.index)}) << planText.toStdString();
        // SCAN at the start of a step means that a whole table or index is read. The lines are
        // joined with line breaks and matched in multiline mode so that the anchor applies to each
        // step and not just the first.
        EXPECT_FALSE(plan.join(QLatin1Char('\n'))
                         .contains(QRegularExpression(QStringLiteral("^SCAN"), QRegularExpression::MultilineOption)))
            << planText.toStdString();
        // SQLite names a temporary B-tree in the plan when it has to sort the rows itself.
        EXPECT_EQ(planText.contains(QStringLiteral("TEMP B-TREE")), fall.sortiert) << planText.toStdString();
    }
}

TEST_F(DatenbankTest, FileHeldByAnotherProgramStaysInRollbackModeWithAWarning)
{
    sql.Connect();
    // The file must be back in rollback mode before the other program takes its lock, otherwise
    // Connect() would find WAL already set and have nothing to change.
    ausfuehren(QStringLiteral("PRAGMA journal_mode=DELETE"));
    sql.CheckTabellen();
    sql.Disconnect();
    FremdeVerbindung fremd(datei());
    // A plain BEGIN takes no lock yet. The read that follows does, and the open transaction keeps
    // it after that query has ended.
    fremd.wert(QStringLiteral("BEGIN"));
    fremd.wert(QStringLiteral("SELECT count(*) FROM Wartung"));  // shared lock until COMMIT

    {
        Warnungen warnungen;
        // Changing to WAL needs exclusive access, which the other program's shared lock prevents.
        // Connect() must go on in the old mode rather than fail.
        ASSERT_NO_THROW(sql.Connect());
        EXPECT_EQ(sql.journalMode(), QStringLiteral("delete"));
        EXPECT_EQ(pragma(QStringLiteral("synchronous")).toInt(), 2);
        ASSERT_EQ(warnungen.texte().size(), 1) << warnungen.texte().join(QLatin1Char('\n')).toStdString();
        const QString warnung = warnungen.texte().constFirst();
        EXPECT_TRUE(warnung.contains(QStringLiteral("journal mode delete")) && warnung.contains(dateiText()))
            << warnung.toStdString();
    }
    // Two readers can share a file in rollback mode, so the module stays usable meanwhile.
    EXPECT_EQ(zeilen(QStringLiteral("SELECT count(*) FROM Wartung")), QList<QVariantList>({{0}}));

    fremd.wert(QStringLiteral("COMMIT"));
    // Starts a fresh list, so the warning from the first attempt does not count. With the lock
    // gone the same call reaches WAL and must stay silent.
    Warnungen warnungen;
    sql.Connect();
    EXPECT_EQ(sql.journalMode(), QStringLiteral("wal"));
    EXPECT_TRUE(warnungen.texte().isEmpty()) << warnungen.texte().join(QLatin1Char('\n')).toStdString();
}

// A write to a file another program holds locked fails (after the busy wait,
// or at once without it) as one worth trying again; reads go on.
TEST_F(DatenbankTest, WriteToDatabaseLockedElsewhereFailsWithOrWithoutWaitingAndReadsGoOn)
{
    ersterStart();
    FremdeVerbindung fremd(datei());
    // In WAL mode this blocks other writers but not readers, which is why the insert below fails
    // while the count still works.
    fremd.wert(QStringLiteral("BEGIN EXCLUSIVE"));

    QSqlQuery insert(sql.database());
    const QString text = QStringLiteral("INSERT INTO Wartung (DSN) VALUES ('{A}')");
    // This attempt runs with the normal busy timeout, so it returns only after the wait has
    // passed.
    EXPECT_FALSE(insert.exec(text));
    EXPECT_TRUE(insert.lastError().databaseText().contains(QStringLiteral("locked")))
        << insert.lastError().text().toStdString();
    EXPECT_EQ(zeilen(QStringLiteral("SELECT count(*) FROM Wartung")), QList<QVariantList>({{0}}));
    {
        // Sets the wait to zero for as long as the object lives. The check after the block shows
        // that its end brings the normal value back.
        const TFmSQLLib::OhneWarten ohneWarten;
        EXPECT_EQ(pragma(QStringLiteral("busy_timeout")).toInt(), 0);
        QElapsedTimer dauer;
        dauer.start();
        EXPECT_FALSE(insert.exec(text));
        // Half of the normal wait is a limit that an immediate refusal stays under and an attempt
        // that waited would exceed.
        EXPECT_LT(dauer.elapsed(), TFmSQLLib::kBusyTimeoutMs / 2);
        // A lock must be classed as temporary and not as damage. Mixing the two would tell the
        // technician of a broken file whenever another program is writing.
        EXPECT_TRUE(TFmSQLLib::istVoruebergehend(insert.lastError())) << insert.lastError().text().toStdString();
        EXPECT_FALSE(TFmSQLLib::istBeschaedigung(insert.lastError()));
        EXPECT_FALSE(sql.pruefeFehler(insert.lastError()));
    }
    EXPECT_EQ(pragma(QStringLiteral("busy_timeout")).toInt(), TFmSQLLib::kBusyTimeoutMs);

    fremd.wert(QStringLiteral("COMMIT"));
    // The same statement now succeeds, so the earlier refusals left neither the query nor the
    // connection unusable.
    EXPECT_TRUE(insert.exec(text)) << insert.lastError().text().toStdString();
    // A refused statement is neither worth a retry nor damage.
    EXPECT_FALSE(insert.exec(QStringLiteral("INSERT INTO Fehlt (x) VALUES (1)")));
    EXPECT_FALSE(TFmSQLLib::istVoruebergehend(insert.lastError()));
    EXPECT_FALSE(sql.pruefeFehler(insert.lastError()));
    EXPECT_FALSE(sql.istBeschaedigt());
}

// Damage in pages of a table that no start-up statement reads: the connect
// check passes, the file check finds it once the start-up code lets it run,
// and the technician is told once, whatever statement meets the damage next.
TEST_F(DatenbankTest, TheFileCheckFindsDamagedPagesOfAnotherTableAndTellsOnce)
{
    ersterStart();
    // TechLog is filled last, so the last pages of the file are its own.
    ausfuehren(QStringLiteral("BEGIN"));
    // 3000 rows of about 190 bytes make more than half a megabyte, far above the 40 pages asserted
    // below. They go into one transaction, so the full sync is not paid for every row.
    for (int i = 0; i < 3000; ++i)
        ausfuehren(QStringLiteral("INSERT INTO TechLog (DSN, Aktion) VALUES ('{%1}', '%2')")
                       .arg(i)
                       .arg(QString(180, QLatin1Char('a' + i % 26))));
    ausfuehren(QStringLiteral("COMMIT"));
    // Moves the rows from the WAL into the database file and empties the WAL. Otherwise pages
    // found there would be used in place of those overwritten in the main file.
    ausfuehren(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // Confirms that the check passes on the undamaged file, so the later finding comes from the
    // overwritten pages.
    EXPECT_TRUE(sql.PruefeDatei());
    sql.Disconnect();
    {
        QFile file(datei());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 seite = 4096;
        // Ensures that the twenty pages counted from the end lie well inside the rows of TechLog
        // and away from the other tables.
        ASSERT_GT(file.size(), 40 * seite);
        // Overwrites five whole pages, starting twenty pages before the end. The last fifteen stay
        // as they are, and so does the file size.
        file.seek(file.size() - 20 * seite);
        file.write(QByteArray(5 * seite, '\x55'));
    }

    ScriptedDialogs dialogs;
    dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("ist beschädigt"));
    Warnungen warnungen;
    ASSERT_NO_THROW(sql.Connect());
    bool bereit = false;
    // The condition is asked again later, so setting bereit to true is what releases the check.
    sql.PruefeDateiSpaeter([&] { return bereit; });
    QTest::qWait(3 * TFmSQLLib::kPruefIntervallMs);
    EXPECT_FALSE(sql.istBeschaedigt());  // not before the start-up code says so
    bereit = true;
    // Waiting with qWaitFor() keeps the event loop running, which the deferred check depends on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sql.istBeschaedigt(); }, 5000));

    // Further statements that meet the damage show nothing more.
    try {
        // Aktion has no index, so max() has to read every row and is bound to reach the
        // overwritten pages.
        QSqlQuery select = db::prepared(QStringLiteral("SELECT count(*), max(Aktion) FROM TechLog"));
        db::run(select);
        ADD_FAILURE() << "the damaged pages were read without an error";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("malformed"))) << e.message().toStdString();
    }
    EXPECT_FALSE(sql.PruefeDatei());
    // Gives a second dialog the chance to appear before the number of shown ones is checked.
    QTest::qWait(50);
    EXPECT_TRUE(dialogs.allAnswered());
    ASSERT_EQ(dialogs.shown().size(), 1);
    const QString text = dialogs.shown().constFirst().text;
    for (const QString& teil :
         {dateiText(), QStringLiteral("btreeInitPage"), QStringLiteral("BMA Log"), QStringLiteral("Datensicherung")})
        EXPECT_TRUE(text.contains(teil)) << teil.toStdString() << " in " << text.toStdString();
    // The shown text can be produced again from the stored damage, so other places can give the
    // same message.
    EXPECT_EQ(sql.beschaedigtText(sql.schaden()), text);
    EXPECT_TRUE(warnungen.texte().join(QLatin1Char('\n')).contains(QStringLiteral("is damaged")));
}

// The modules' own reads meet damaged pages of their table (and of its
// indexes): each failure is told once as damage, and the module still fails
// as it did before, with its own message.
TEST_F(DatenbankTest, AModuleReadThatMeetsDamagedPagesTellsTheDamageOnce)
{
    TFmMain main;
    const struct {
        const char* tabelle;
        const char* zeile;  // the row the read meets
        std::function<void()> lesen;
        const char* fehler;  // the module's own error text; nullptr when it does not throw
    } faelle[] = {
        {"ComSetting", "INSERT INTO ComSetting (COM_Name) VALUES ('COM3')", [] { leseComSettingZeile(); },
         "Fehler in der Tabelle ComSetting"},
        {"ProxySetting", "INSERT INTO ProxySetting (ProxyArt, Adresse) VALUES (2, 'proxy')",
         [] { EXPECT_EQ(TFrmProxySetting::leseZeile().adresse, QString()); }, nullptr},
        {"Techniker", "INSERT INTO Techniker (LoginName, FireMessageArt) VALUES ('t', 1)",
         [] { TFmTechnikerLib().CheckTechnikerDaten(); }, "Fehler in der Tabelle Techniker"},
        {"Wartung", "INSERT INTO Wartung (DSN, WartungStatus) VALUES ('{A}', 1)",
         [&] { EXPECT_EQ(main.HoleWartungPause(), 0); }, nullptr},
        {"Ansichten", "INSERT INTO Ansichten (StatusWartung) VALUES (1)", [&] { main.SetzeAnsichten(); },
         "Die Ansichten können nicht gelesen werden"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.tabelle);
        // The connection must be closed before its file is deleted. The WAL and its index file go
        // too, since leftovers from the round before do not belong to the new database.
        sql.Disconnect();
        for (const QString& endung : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(datei() + endung);
        ersterStart();
        ausfuehren(QLatin1String(fall.zeile));
        ausfuehren(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The page size is read from the file, because the offsets of the root pages are
        // calculated from it.
        const qint64 seite = pragma(QStringLiteral("page_size")).toLongLong();
        QList<qint64> seiten;
        // tbl_name matches the table and also its indexes, so a read fails whichever of them it
        // goes through. A table with a single small row has that row in its root page.
        for (const QVariantList& zeile :
             zeilen(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = '%1'")
                        .arg(QLatin1String(fall.tabelle))))
            seiten << zeile.at(0).toLongLong();
        ASSERT_FALSE(seiten.isEmpty());
        sql.Disconnect();
        {
            QFile file(datei());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            for (const qint64 nummer : seiten) {
                // Pages are numbered from 1: with 4096 bytes per page, page 3 starts at 8192.
                file.seek((nummer - 1) * seite);
                file.write(QByteArray(seite, '\x55'));
            }
        }
        ASSERT_NO_THROW(sql.Connect());
        // The damage reported in the round before must not carry over to the new connection, and
        // Connect() itself does not touch the pages overwritten here.
        ASSERT_FALSE(sql.istBeschaedigt());

        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("ist beschädigt"));
        // The second run meets the same damage again. The module's own error must be the same, but
        // no further dialog may follow.
        for (int lauf = 0; lauf < 2; ++lauf) {
            try {
                fall.lesen();
                // Reached only if the read did not throw, which is right just for the cases
                // without an error text.
                EXPECT_EQ(fall.fehler, nullptr) << "no error raised";
            } catch (const platform::Error& e) {
                ASSERT_NE(fall.fehler, nullptr) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(fall.fehler))) << e.message().toStdString();
            }
        }
        QTest::qWait(20);
        EXPECT_TRUE(sql.istBeschaedigt());
        EXPECT_TRUE(sql.schaden().contains(QStringLiteral("malformed"))) << sql.schaden().toStdString();
        EXPECT_TRUE(dialogs.allAnswered());
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(dialogs.shown().constFirst().text.startsWith(QStringLiteral("Die Datenbank ") + dateiText()));
    }
}

TEST_F(DatenbankTest, AFileThatIsNoDatabaseIsNamedDamagedAtConnect)
{
    {
        QFile file(datei());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    // The text says more than the general opening error: the content is recognised as damage, so
    // the flag is set although no connection remains open.
    erwarteFehlerMitDatei([&] { sql.Connect(); }, QStringLiteral("ist beschädigt und kann nicht geöffnet werden"));
    EXPECT_TRUE(sql.istBeschaedigt());
    EXPECT_FALSE(sql.isOpen());
}

TEST_F(DatenbankTest, AWalHeaderThatIsDamagedIsFoundAndAMissingOrEmptyOneIsNot)
{
    // The offsets point into the 32 byte header of a WAL file: 3 lies in the magic number, 7 in
    // the format version, 17 in the salt and 30 in the checksum. A changed salt can be noticed
    // only by calculating the checksum again.
    const struct {
        const char* name;
        int kippe;  // offset of a byte that is inverted, -1 for none
        qint64 laenge;  // the file cut to this length, -1 for none
        bool nullen;  // the header overwritten with zeros
        bool gueltig;
    } faelle[] = {
        {"intact", -1, -1, false, true},
        {"emptied by a checkpoint", -1, 0, false, true},
        {"magic", 3, -1, false, false},
        {"format version", 7, -1, false, false},
        {"salt without its checksum", 17, -1, false, false},
        {"checksum", 30, -1, false, false},
        {"zeroed", -1, -1, true, false},
        {"cut short", -1, 20, false, false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        sql.Disconnect();
        for (const QString& endung : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(datei() + endung);
        ersterStart();
        ausfuehren(QStringLiteral("INSERT INTO Wartung (DSN) VALUES ('{A}')"));
        QFile wal(datei() + QStringLiteral("-wal"));
        // The insert has to leave a complete header in the WAL, otherwise there would be nothing
        // to alter.
        ASSERT_GE(wal.size(), 32);
        ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
        QByteArray kopf = wal.read(32);
        // Inverting the byte guarantees a change whatever value it had.
        if (fall.kippe >= 0)
            kopf[fall.kippe] = char(~kopf[fall.kippe]);
        if (fall.nullen)
            kopf.fill('\0');
        wal.seek(0);
        wal.write(kopf);
        // Cutting comes after the header is written back, so it decides the final length. Length 0
        // is what a checkpoint leaves and is valid, while 20 bytes are only part of a header.
        if (fall.laenge >= 0) {
            ASSERT_TRUE(wal.resize(fall.laenge));
        }
        wal.close();
        ScriptedDialogs dialogs;
        // Valid cases expect no dialog, so a false alarm is noticed as well as a missed one.
        if (!fall.gueltig)
            dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("der Kopf der WAL-Datei"));
        EXPECT_EQ(sql.PruefeWalKopf(), fall.gueltig);
        EXPECT_EQ(sql.istBeschaedigt(), !fall.gueltig);
        QTest::qWait(20);
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // Without a WAL file there is nothing to check.
    sql.Disconnect();
    // The last case ended with a shortened WAL, which must not be met by the next start.
    QFile::remove(datei() + QStringLiteral("-wal"));
    ersterStart();
    // Leaving WAL mode removes the WAL file, and the check must accept its absence as valid.
    ausfuehren(QStringLiteral("PRAGMA journal_mode=DELETE"));
    EXPECT_FALSE(QFile::exists(datei() + QStringLiteral("-wal")));
    EXPECT_TRUE(sql.PruefeWalKopf());
}

TEST(DatenbankVerbindung, DestructionRemovesTheNamedConnection)
{
    // The handler below has no captures, as Qt needs a plain function, so it can reach only a
    // static list. Being static, the list is cleared first in case the test is repeated in the
    // same run.
    static QStringList warnungen;
    warnungen.clear();
    const QtMessageHandler vorher = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnungen << text;
        });
    {
        TempBase base;
        TFmToolsLib tools;
        FmToolsLib = &tools;
        tools.SetzePfade();
        // The second round would bring a duplicate name warning from Qt if the first had left its
        // connection registered.
        for (int lauf = 0; lauf < 2; ++lauf) {
            SCOPED_TRACE(lauf);
            auto sql = std::make_unique<TFmSQLLib>();
            FmSQLLib = sql.get();
            sql->Connect();
            sql->CheckTabellen();
            sql->CheckFelder();
            EXPECT_TRUE(QSqlDatabase::contains(QStringLiteral("ORVELT")));
            // The destructor must both remove the named connection and clear the global pointer,
            // which still refers to the object at this moment.
            sql.reset();
            EXPECT_EQ(FmSQLLib, nullptr);
            EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("ORVELT")));
        }
        FmToolsLib = nullptr;
    }
    // Restored only after the block, so warnings raised while the remaining objects are destroyed
    // are collected too. Qt warns when a connection is removed while still in use, so an empty
    // list shows that no handle was left over.
    qInstallMessageHandler(vorher);
    EXPECT_TRUE(warnungen.isEmpty()) << warnungen.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
