/*
 * Checks TFmSystemLib from its panel catalogue to its connection test. The catalogue tests share a
 * fixture that resets the tables and fills them, then compare the content with one expected table,
 * which also supplies the codes that SetzeBMZ must leave in intGewBMZIndex. SetzeBMZ, Init and
 * CheckInternet report through fields, so several tests preset a field to a value other than the
 * expected one before the call. Network cases use servers on the loopback address, with the target
 * passed in through the operator setting.
 */
#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "support/tempbase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A module with the catalogue filled as the start sequence fills it.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to run first: it writes -1 and empty names over the manufacturer and type
        // rows, so after the Fuelle calls it would wipe what they filled, except recIfamX, which
        // it leaves alone.
        lib.RecordReset();
        lib.FuelleESSER();
        lib.FuelleDetectomat();
        lib.FuelleNotifier();
        lib.FuelleNSC();
        lib.FuelleHekatron();
        lib.FuelleMorley();
        lib.FuelleZettler();
        lib.FuelleHoneywell();
        lib.FuelleIfamX();
    }

    // The panel-type name of row `typ` of manufacturer `hersteller`, or empty.
    QString typBez(int hersteller, int typ) const
    {
        // There is no range check, so typ must be a valid row; the cast would turn -1 into a huge
        // index.
        const auto i = std::size_t(typ);
        switch (hersteller) {
        case 0: return lib.RecEsser[i].strTypBez;
        case 1: return lib.recDetectomat[i].strTypBez;
        case 2: return lib.RecNotifier[i].strTypBez;
        case 3: return lib.recNSC[i].strTypBez;
        case 4: return lib.recHekatron[i].strTypBez;
        case 5: return lib.recMorley[i].strTypBez;
        case 6: return lib.RecZettler[i].strTypBez;
        case 7: return lib.RecHoneywell[i].strTypBez;
        case 8: return lib.recIfamX[i].strTypBez;
        }
        return {};
    }

    // Collects the seven tables that share the type TRecEsser so that one loop can walk them;
    // RecHoneywell and recIfamX are checked by hand in the tests. The pointers lead into lib and
    // are valid only as long as the fixture.
    std::vector<const TRecEsser*> fullTables() const
    {
        return {&lib.RecEsser,    &lib.recDetectomat, &lib.RecNotifier, &lib.recNSC,
                &lib.recHekatron, &lib.recMorley,     &lib.RecZettler};
    }

    TFmSystemLib lib;
};

struct CatalogueRow {
    int hersteller;
    int typ;
    const char* typBez;
    int code;
};

// Names, row counts and codes are checked against this table, so a new panel type needs its row
// here too. The codes follow (hersteller + 1) * 10 + typ: manufacturer 4, type 1 gives 5 * 10 + 1
// = 51.
const CatalogueRow kCatalogue[] = {
    {0, 0, "IQ8C/M", 10},
    {0, 1, "8000C/M", 11},
    {0, 2, "FlexES", 12},
    {0, 3, "8007", 13},
    {0, 4, "8008", 14},
    {1, 0, "Detect 3004", 20},
    {1, 1, "Detect 3004+", 21},
    {1, 2, "Detect 3500 ESPA", 22},
    {1, 3, "Detect 3500 GLT", 23},
    {2, 0, "NF 300 bis 5000", 30},
    {3, 0, "F2 Firmeware bis 13.99", 40},
    {3, 1, "F2 Firmeware ab 14", 41},
    {3, 2, "F1", 42},
    {4, 0, "Integral über USI4", 50},
    {4, 1, "Integral über Wandler", 51},
    {5, 0, "DXc", 60},
    {6, 0, "expert", 70},
    {7, 0, "CLSS", 80},
    {8, 0, "IFamX", 90},
};

TEST(SystemLibState, FieldsStartEmpty)
{
    const TFmSystemLib lib;
    EXPECT_EQ(lib.intGewBMZIndex, 0);
    EXPECT_EQ(lib.intConnectJN, 0);
    EXPECT_EQ(lib.itArtDerWartung, 0);
    EXPECT_EQ(lib.iEMA_Typ, 0);
    EXPECT_EQ(lib.intMQTT_Port, 0);
    EXPECT_FALSE(lib.bMelderSenden);
    EXPECT_FALSE(lib.bMQTTJN);
    EXPECT_TRUE(lib.strAppVersion.isEmpty());
    EXPECT_TRUE(lib.strTechnikerNr.isEmpty());
    EXPECT_TRUE(lib.recAnlagen[0].strAnlagenBez.isEmpty());
}

TEST_F(Catalogue, ManufacturersInOrderAndRestEmpty)
{
    const QStringList expected = {QStringLiteral("ESSER"),   QStringLiteral("Detectomat"), QStringLiteral("Notifier"),
                                  QStringLiteral("NSC"),     QStringLiteral("Hekatron"),   QStringLiteral("Morley"),
                                  QStringLiteral("Zettler"), QStringLiteral("Honeywell"),  QStringLiteral("IFAM X")};
    // What the wizard lists: every row whose index is not -1, in index order.
    QStringList listed;
    for (const auto& anlage : lib.recAnlagen)
        if (anlage.intAnlagenIndex != -1)
            listed << anlage.strAnlagenBez;
    EXPECT_EQ(listed, expected);

    // Keys have the form of a GUID in braces with upper-case hex digits. Collecting them in a set
    // shows that they differ: a duplicate would leave fewer than 9 entries.
    const QRegularExpression key(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    QSet<QString> keys;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(lib.recAnlagen[std::size_t(i)].intAnlagenIndex, i);
        EXPECT_TRUE(key.match(lib.recAnlagen[std::size_t(i)].strAlangenDSN).hasMatch());
        keys.insert(lib.recAnlagen[std::size_t(i)].strAlangenDSN);
    }
    EXPECT_EQ(keys.size(), 9);
    for (std::size_t i = 9; i < lib.recAnlagen.size(); ++i) {
        EXPECT_EQ(lib.recAnlagen[i].intAnlagenIndex, -1) << i;
        EXPECT_TRUE(lib.recAnlagen[i].strAnlagenBez.isEmpty()) << i;
        EXPECT_TRUE(lib.recAnlagen[i].strAlangenDSN.isEmpty()) << i;
    }
}

TEST_F(Catalogue, TypeRowsCarryNamesKeysAndSerialDefaults)
{
    for (const auto& row : kCatalogue) {
        SCOPED_TRACE(row.typBez);
        EXPECT_EQ(typBez(row.hersteller, row.typ), QString::fromUtf8(row.typBez));
    }
    const auto& anlagen = lib.recAnlagen;
    for (const TRecEsser* table : fullTables()) {
        // The first row names the manufacturer of the whole table. An unfilled table would give -1
        // here, and the assertion stops the test before that value is used as an index into
        // recAnlagen.
        const int hersteller = (*table)[0].intAnlagenIndex;
        ASSERT_GE(hersteller, 0);
        // Counts the used rows and is also the type index expected next, so the indexes in a table
        // must run 0, 1, 2 and so on without a gap or a duplicate.
        int filled = 0;
        for (const auto& row : *table) {
            if (row.intAnlagenIndex == -1) {
                EXPECT_TRUE(row.strTypBez.isEmpty());
                EXPECT_EQ(row.intSchriftArt, -1);
                EXPECT_EQ(row.intSeriellTyp, -1);
                continue;
            }
            SCOPED_TRACE(row.strTypBez.toStdString());
            EXPECT_EQ(row.intAnlagenIndex, hersteller);
            EXPECT_EQ(row.intTypIndex, filled);
            EXPECT_EQ(row.strAnlagenDSN, anlagen[std::size_t(hersteller)].strAlangenDSN);
            EXPECT_EQ(row.strAnlagenBez, anlagen[std::size_t(hersteller)].strAnlagenBez);
            EXPECT_EQ(row.intSchriftArt, 1);
            EXPECT_EQ(row.strSchriftArt, QStringLiteral("Terminal"));
            EXPECT_EQ(row.intSeriellTyp, 1);
            EXPECT_EQ(row.strSeriellTyp, QStringLiteral("RS232"));
            EXPECT_EQ(row.baudrate, 9600);
            EXPECT_EQ(row.strPar, QStringLiteral("n"));
            EXPECT_EQ(row.strStopBit, QStringLiteral("1"));
            EXPECT_EQ(row.Datenbits, 8);
            ++filled;
        }
        // Comparing the count with kCatalogue catches a filled row that has no entry there, which
        // the name check above cannot see. Manufacturer 1, for example, must have exactly 4 rows.
        const auto rows = std::count_if(std::begin(kCatalogue), std::end(kCatalogue),
                                        [hersteller](const CatalogueRow& r) { return r.hersteller == hersteller; });
        EXPECT_EQ(filled, rows);
    }

    const auto& ifam = lib.recIfamX[0];
    EXPECT_EQ(ifam.intAnlagenIndex, 8);
    EXPECT_EQ(ifam.strAnlagenDSN, anlagen[8].strAlangenDSN);
    EXPECT_EQ(ifam.intSeriellTyp, 1);
    EXPECT_EQ(ifam.strSeriellTyp, QStringLiteral("RS232"));
    EXPECT_EQ(ifam.baudrate, 9600);
    EXPECT_EQ(ifam.strPar, QStringLiteral("n"));
    EXPECT_EQ(ifam.strStopBit, QStringLiteral("1"));
    EXPECT_EQ(ifam.Datenbits, 8);
    EXPECT_EQ(lib.recIfamX[1].intAnlagenIndex, -1);

    EXPECT_EQ(lib.RecHoneywell[0].intAnlagenIndex, 7);
    EXPECT_EQ(lib.RecHoneywell[0].strAnlagenDSN, anlagen[7].strAlangenDSN);
    EXPECT_EQ(lib.RecHoneywell[1].intAnlagenIndex, -1);
}

TEST_F(Catalogue, ResetEmptiesEverythingButIfamX)
{
    // The ESSER types occupy rows 0 to 4, so row 7 is one that the fill calls leave unused.
    // Changing its serial values shows that the reset covers unused rows as well: 19200, e and 7
    // must return to 9600, n and 8.
    lib.RecEsser[7].baudrate = 19200;
    lib.RecEsser[7].strPar = QStringLiteral("e");
    lib.RecEsser[7].Datenbits = 7;
    lib.RecordReset();
    for (const auto& anlage : lib.recAnlagen) {
        EXPECT_EQ(anlage.intAnlagenIndex, -1);
        EXPECT_TRUE(anlage.strAnlagenBez.isEmpty());
        EXPECT_TRUE(anlage.strAlangenDSN.isEmpty());
    }
    for (const TRecEsser* table : fullTables()) {
        for (const auto& row : *table) {
            EXPECT_EQ(row.intAnlagenIndex, -1);
            EXPECT_EQ(row.intTypIndex, -1);
            EXPECT_EQ(row.intSchriftArt, -1);
            EXPECT_EQ(row.intSeriellTyp, -1);
            EXPECT_TRUE(row.strAnlagenDSN.isEmpty() && row.strAnlagenBez.isEmpty() && row.strTypBez.isEmpty()
                        && row.strSchriftArt.isEmpty() && row.strSeriellTyp.isEmpty());
            EXPECT_EQ(row.baudrate, 9600);
            EXPECT_EQ(row.strPar, QStringLiteral("n"));
            EXPECT_EQ(row.strStopBit, QStringLiteral("1"));
            EXPECT_EQ(row.Datenbits, 8);
        }
    }
    EXPECT_EQ(lib.RecHoneywell[0].intAnlagenIndex, -1);
    EXPECT_EQ(lib.RecHoneywell[0].intTypIndex, -1);
    EXPECT_TRUE(lib.RecHoneywell[0].strTypBez.isEmpty());
    EXPECT_EQ(lib.recIfamX[0].strTypBez, QStringLiteral("IFamX"));  // not reset
}

TEST_F(Catalogue, SetzeBMZGivesTheCodeOfEveryRow)
{
    for (const auto& row : kCatalogue) {
        SCOPED_TRACE(row.typBez);
        // No catalogue code is 0, so a call that left the field alone would fail instead of
        // passing with an old value.
        lib.intGewBMZIndex = 0;
        lib.SetzeBMZ(row.hersteller, row.typ, 1);
        EXPECT_EQ(lib.intGewBMZIndex, row.code);
    }
}

struct BmzCase {
    int hersteller;
    int typ;
    int drucker;
    int code;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BmzCase. Without it, failing cases would be shown as raw bytes.
void PrintTo(const BmzCase& c, std::ostream* os)
{
    *os << "maker " << c.hersteller << " type " << c.typ << " printer " << c.drucker;
}

class SetzeBMZEdges : public ::testing::TestWithParam<BmzCase> { };

TEST_P(SetzeBMZEdges, GivesTheCode)
{
    const auto& c = GetParam();
    TFmSystemLib lib;
    // 99 is not expected in any case, so the check also proves that SetzeBMZ really writes -1 for
    // unknown combinations and does not just return. No fill call has run: the mapping works
    // without the catalogue tables.
    lib.intGewBMZIndex = 99;
    lib.SetzeBMZ(c.hersteller, c.typ, c.drucker);
    EXPECT_EQ(lib.intGewBMZIndex, c.code);
}

// Type 5 of manufacturer 0 is an edge: it has no catalogue row, yet printer type 1 gives it code
// 15, while type 6 gives -1. A type of -1 gives -1 with printer type 1 but 15 with printer type 2,
// where the type is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, SetzeBMZEdges,
                         ::testing::Values(
                             // ESSER with printer type 2 is code 15 whatever type is chosen.
                             BmzCase{0, 0, 2, 15}, BmzCase{0, 3, 2, 15}, BmzCase{0, 4, 2, 15}, BmzCase{0, 20, 2, 15},
                             BmzCase{0, -1, 2, 15}, BmzCase{0, 5, 1, 15},
                             // Printer type 2 with any other manufacturer has no row.
                             BmzCase{1, 0, 2, -1}, BmzCase{3, 1, 2, -1}, BmzCase{8, 0, 2, -1},
                             // Types without a row.
                             BmzCase{0, 6, 1, -1}, BmzCase{1, 4, 1, -1}, BmzCase{2, 1, 1, -1}, BmzCase{3, 3, 1, -1},
                             BmzCase{4, 2, 1, -1}, BmzCase{5, 1, 1, -1}, BmzCase{7, 1, 1, -1}, BmzCase{8, 1, 1, -1},
                             BmzCase{0, -1, 1, -1},
                             // Manufacturers outside the catalogue.
                             BmzCase{9, 0, 1, -1}, BmzCase{-1, 0, 1, -1}, BmzCase{-1, 0, 2, -1}, BmzCase{100, 0, 1, -1},
                             // Printer types other than 2 use the panel-type index.
                             BmzCase{0, 2, 0, 12}, BmzCase{4, 1, 3, 51}));

TEST(SystemLibInit, ResetsFieldsAndCreatesFolders)
{
    TempBase base;
    TFmSystemLib lib;
    lib.sLastABMA = QStringLiteral("4711");
    lib.sLastPBMA = QStringLiteral("0815");
    lib.iMussInName = 2;
    lib.iDatenUpload = 1;
    lib.iEMA_Typ = 3;
    lib.Init();
    EXPECT_TRUE(lib.sLastABMA.isEmpty());
    EXPECT_TRUE(lib.sLastPBMA.isEmpty());
    EXPECT_EQ(lib.iMussInName, 0);
    EXPECT_EQ(lib.iDatenUpload, 0);
    EXPECT_EQ(lib.iEMA_Typ, 0);
    EXPECT_EQ(lib.strAppVersion, QStringLiteral("3.30"));
    EXPECT_TRUE(QDir(base.filePath(QStringLiteral("Rohdaten"))).exists());
    EXPECT_TRUE(QDir(base.filePath(QStringLiteral("CloudDateien"))).exists());

    // Present folders (with content) are kept.
    QFile file(base.filePath(QStringLiteral("Rohdaten/alt.txt")));
    // Opening for writing creates the file; an Init that removed and rebuilt the folders would
    // lose it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    lib.Init();
    EXPECT_TRUE(file.exists());
}

// The internet check against a local server; the host is the operator setting.
class InternetCheck : public ::testing::Test {
protected:
    void setHost(const QString& host)
    {
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kInternetCheckHost), host);
    }

    TempBase base;
    TFmSystemLib lib;
};

TEST_F(InternetCheck, ConnectsToTheConfiguredHostAndPort)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    setHost(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));

    // The server needs no event loop for this call: the system completes the connection for a
    // listening socket, and the server object picks it up later, while qWaitFor processes events.
    lib.CheckInternet();
    EXPECT_EQ(lib.intConnectJN, 1);

    // The check closes its connection again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 2000));
    QTcpSocket* peer = server.nextPendingConnection();
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 2000));
}

TEST_F(InternetCheck, ClosedPortGivesZero)
{
    // The port comes from a server that is destroyed at the end of the inner block, which leaves a
    // number without a listener, so the connection is refused.
    quint16 port = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    setHost(QStringLiteral("127.0.0.1:%1").arg(port));
    lib.intConnectJN = 1;
    lib.CheckInternet();
    EXPECT_EQ(lib.intConnectJN, 0);
}

TEST_F(InternetCheck, MissingOrUnusableSettingGivesZeroAtOnce)
{
    for (const QString& host :
         {QString(), QStringLiteral("   "), QStringLiteral("127.0.0.1:abc"), QStringLiteral("127.0.0.1:"),
          QStringLiteral("127.0.0.1:70000"), QStringLiteral(":8080")}) {
        SCOPED_TRACE(host.toStdString());
        setHost(host);
        lib.intConnectJN = 1;
        QElapsedTimer clock;
        clock.start();
        lib.CheckInternet();
        EXPECT_EQ(lib.intConnectJN, 0);
        // The limit separates a setting rejected up front from one that leads into a connection
        // attempt with its wait.
        EXPECT_LT(clock.elapsed(), 500);
    }
}

TEST_F(InternetCheck, WaitIsBounded)
{
    // A server whose accept queue is full: the kernel drops further connection
    // attempts, so the check's attempt neither connects nor fails.
    QTcpServer full;
    // The backlog size takes effect only when set before listen. Pausing then keeps the server
    // from taking connections out of the queue.
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost));
    full.pauseAccepting();
    std::vector<std::unique_ptr<QTcpSocket>> queued;
    // The sockets stay in the vector so that they hold the queue while the check runs. The results
    // of waitForConnected are ignored, because some attempts are meant to hang.
    for (int i = 0; i < 3; ++i) {
        queued.push_back(std::make_unique<QTcpSocket>());
        queued.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
        queued.back()->waitForConnected(200);
    }
    setHost(QStringLiteral("127.0.0.1:%1").arg(full.serverPort()));
    lib.internetCheckTimeoutMs = 300;
    lib.intConnectJN = 1;
    QElapsedTimer clock;
    clock.start();
    lib.CheckInternet();
    EXPECT_EQ(lib.intConnectJN, 0);
    // The lower bound proves that the check waited for its timeout and was not refused at once;
    // 250 instead of 300 leaves room for timer inaccuracy. The upper bound allows for a slow
    // machine.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);

    // The socket is usable for the next check.
    QTcpServer server;
    // The same lib is used again with a server that answers, since an attempt cut off by the
    // timeout must not block the next one.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    setHost(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    lib.CheckInternet();
    EXPECT_EQ(lib.intConnectJN, 1);
}

}  // namespace
