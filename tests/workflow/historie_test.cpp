/*
 * Tests the window that lists stored maintenances and acts on them: sorting, resuming, deleting,
 * sending again to the cloud, editing detector rows, printing, and the picker that hands over one
 * maintenance. Each test stores rows directly by SQL, shows the window through a scripted modal
 * handler, calls its commands and reads the database, the log files and the received requests
 * afterwards. The cloud is a local HTTPS peer that answers by message id, and sets in the fixture
 * decide which ids it refuses or fails. Clocks are fixed, so time stamps and file names can be
 * compared exactly. Message boxes have to be announced before the command that opens them.
 */
#include "workflow/holewartung.h"
#include "workflow/offlinejsonlog.h"
#include "workflow/satzbearbeiten.h"
#include "workflow/wartung.h"
#include "workflow/wartungshistorie.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/technikerlib.h"
#include "cloud/synapi.h"
#include "peers/httpspeer.h"
#include "platform/basefolder.h"
#include "platform/http.h"
#include "support/accessiblenames.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

// The stored rows are written with designated initializers; the fields left
// out keep their defaults, which g++ 12 reports as missing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace {

using platform::DialogButton;
using platform::DialogKind;
using Response = HttpsPeer::Response;
using Ansicht = TFmWartungshistorie::Ansicht;

const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// Every clock the fixture sets returns this moment. It shows up again in results: as 090702 in log
// file names, as 05.03.2026 in messages and as the day that F8 writes.
const QDateTime kNow(QDate(2026, 3, 5), QTime(9, 7, 2));
const QString kNowText = QStringLiteral("2026-03-05 09:07:02");
// The creation time given to every maintenance stored here. It differs from the other times, so a
// start that was filled in from it can be recognised.
const QString kAnlageDatum = QStringLiteral("2026-03-01 00:00:00");

// A stored maintenance; empty times are stored as NULL.
struct W {
    // 0 is open, 1 interrupted, 2 ended. In the next field 1 means that the cloud has everything.
    // The fields ending in Ges are 1 once the cloud has acknowledged the matching time.
    int status = 2;
    int cloud = 0;
    QString begin;
    int beginGes = 0;
    QString pause;
    int pauseGes = 0;
    QString wieder;
    int wiederGes = 0;
    QString ende;
    int endeGes = 0;
    // An unset value is stored as NULL. The tests use 2 for an intrusion system, which cannot be
    // resumed and sends no status messages of its own.
    QVariant art = {};
    QString vertrag = QStringLiteral("V-100");
    QString anlage = QStringLiteral("A-7");
    QString projekt = QStringLiteral("Halle 7");
    QString hersteller = QStringLiteral("ESSER");
};

struct M {
    int mid;
    // 1 once the cloud has confirmed this row. The id above is the message id under which the row
    // is sent; it need not be unique, not even within one maintenance.
    int claud = 0;
    QString datum = QStringLiteral("2026-03-02 00:00:00");
    QString gruppe = QStringLiteral("12");
    QString melder = QStringLiteral("3");
    QString text = QStringLiteral("Flur Süd");
};

// An invalid QVariant is bound as NULL, whereas an empty text would be stored as a text and count
// as a value.
QVariant nullable(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// The history over a fresh database, the re-send client on a local peer that
// answers every message under its id unless a test refuses or fails the id.
class HistorieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));

        // The program's code reaches these objects through global pointers. They are set before
        // any window is shown, and TearDown takes them back before the members they point to are
        // destroyed.
        FmMandantlib = &mandant;
        FmTechnikerLib = &techniker;
        FmSynAPI = &syn;
        FrmOfflineJSONLog = &offlineLog;
        FmSatzBearbeiten = &satz;
        FmWartungshistorie = &historie;
        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        techniker.strTechnikerNr = QStringLiteral("4711");
        syn.clock = [] { return kNow; };
        historie.clock = [] { return kNow; };
        satz.clock = [] { return kNow; };
        LogWindow::setClock([] { return kNow; });
        // The pause between two sent events is a full second by default. Tests that measure the
        // pause or act during it set their own value.
        historie.intSendePauseMs = 2;

        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
    }

    void TearDown() override
    {
        // Proxy and certificate settings and the log window's clock belong to the process and not
        // to the fixture, so they are put back for the tests that follow.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        LogWindow::setClock({});
        FmWartungshistorie = nullptr;
        FmSatzBearbeiten = nullptr;
        FrmOfflineJSONLog = nullptr;
        FmSynAPI = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
    }

    static nlohmann::json messageOf(const HttpsPeer::Request& request)
    {
        // The whole message travels as JSON inside one query parameter. Parsing runs with
        // exceptions switched off: unreadable text gives a discarded value that is no object, and
        // the callers turn this into id 0.
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        return nlohmann::json::parse(text.toStdString(), nullptr, false);
    }

    Response answer(const HttpsPeer::Request& request)
    {
        const nlohmann::json message = messageOf(request);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        // A failing id gets an HTTP error without a usable answer, a refused one a proper reply
        // that carries an error. Both must leave the row unconfirmed.
        if (failing.count(mid))
            return Response::httpError(500);
        const QByteArray id = QByteArray::number(mid);
        // erase returns 1 only while the id is still in the set, so an id in refuseOnce is refused
        // at its first request and accepted at the next. With {3}, the first message 3 is refused
        // and the second confirmed.
        if (refused.count(mid) || refuseOnce.erase(mid) > 0)
            return Response::json(R"({"error":true,"code":5,"infoStr":"abgelehnt","MId":)" + id + "}");
        return Response::json(R"({"MId":)" + id + R"(,"infoStr":"OK","code":0})");
    }

    // The message ids of the requests so far, in order.
    QList<int> sentIds() const
    {
        // Repeats are kept, since the tests compare the exact order, including second attempts. A
        // request without a readable message counts as 0, so it cannot go unnoticed.
        QList<int> ids;
        for (const HttpsPeer::Request& request : peer.requests()) {
            const nlohmann::json m = messageOf(request);
            ids << (m.is_object() ? m.value("MId", 0) : 0);
        }
        return ids;
    }

    QString store(const W& w)
    {
        // Returns the key under which the tests find the row again. The technician is stored as
        // 4712 while the signed-in one is 4711, so a test can tell whose number ended up in a
        // message or log entry. Times go through nullable(), the acknowledgement flags are stored
        // as numbers.
        const QString dsn = TFmToolsLib::HoleGuid();
        QSqlQuery insert(database.db());
        insert.prepare(QStringLiteral(
            "Insert into Wartung (DSN, MandantDSN, MandantName, ArtDerAnlage, VertragsNr, AnlagenNr, ProjektName, "
            "TechnikerID, sHersteller, iHersteller, sAnlageTyp, iAnlagenTyp, BeginWartung, BeginGesendet, "
            "EndeWartung, EndeGesendet, PauseWartung, PauseGesendet, WiederAufWartung, WiederAudGesendet, "
            "AnlageDatum, WartungStatus, CloudStatus) values (:DSN, '', '', :Art, :V, :A, :P, '4712', :H, 0, "
            "'IQ8C/M', 3, :B, :BG, :E, :EG, :Pa, :PG, :Wi, :WG, :AD, :S, :C)"));
        insert.bindValue(QStringLiteral(":DSN"), dsn);
        insert.bindValue(QStringLiteral(":Art"), w.art);
        insert.bindValue(QStringLiteral(":V"), w.vertrag);
        insert.bindValue(QStringLiteral(":A"), w.anlage);
        insert.bindValue(QStringLiteral(":P"), w.projekt);
        insert.bindValue(QStringLiteral(":H"), w.hersteller);
        insert.bindValue(QStringLiteral(":B"), nullable(w.begin));
        insert.bindValue(QStringLiteral(":BG"), w.beginGes);
        insert.bindValue(QStringLiteral(":E"), nullable(w.ende));
        insert.bindValue(QStringLiteral(":EG"), w.endeGes);
        insert.bindValue(QStringLiteral(":Pa"), nullable(w.pause));
        insert.bindValue(QStringLiteral(":PG"), w.pauseGes);
        insert.bindValue(QStringLiteral(":Wi"), nullable(w.wieder));
        insert.bindValue(QStringLiteral(":WG"), w.wiederGes);
        insert.bindValue(QStringLiteral(":AD"), kAnlageDatum);
        insert.bindValue(QStringLiteral(":S"), w.status);
        insert.bindValue(QStringLiteral(":C"), w.cloud);
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        return dsn;
    }

    // Overwrites the leaf page of `tabelle` written last (it holds the last
    // rows) and opens the file again.
    void beschaedigeLetzteSeite(const QString& tabelle)
    {
        QSqlQuery sql(database.db());
        // In WAL mode recent pages may still be in the log file, and SQLite would read them from
        // there instead of the damaged page. The checkpoint moves them into the main file first
        // and empties the log.
        ASSERT_TRUE(sql.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        ASSERT_TRUE(sql.exec(QStringLiteral("SELECT max(pageno), (SELECT page_size FROM pragma_page_size()) "
                                            "FROM dbstat WHERE name = '%1' AND pagetype = 'leaf'")
                                 .arg(tabelle)));
        ASSERT_TRUE(sql.next());
        const qint64 seite = sql.value(0).toLongLong();
        const qint64 groesse = sql.value(1).toLongLong();
        // Page 1 holds the file header and the schema. Damaging it would make the whole file
        // unreadable instead of one table.
        ASSERT_GT(seite, 1);
        // Ends the read before the connection is closed; an active statement would keep it busy.
        sql.finish();
        database.sql.Disconnect();
        QFile file(database.sql.datenbankDatei());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Pages count from 1, so page 5 at 4096 bytes begins at offset 16384. The whole page is
        // overwritten, its type byte included, so SQLite reports it as malformed when it gets
        // there. Connecting again afterwards makes sure that no cached copy of the page is used.
        file.seek((seite - 1) * groesse);
        file.write(QByteArray(groesse, '\x55'));
        file.close();
        database.sql.Connect();
    }

    QString storeMelder(const QString& wartungDsn, const M& m)
    {
        // Date and time are separate columns. The time column carries 1899-12-30 as its day part,
        // and only its 09:07:02 counts; together with the default date the event happened at
        // 2026-03-02 09:07:02.
        const QString dsn = TFmToolsLib::HoleGuid();
        QSqlQuery insert(database.db());
        insert.prepare(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, Melder, "
            "MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :W, '', :D, '1899-12-30 09:07:02', 'Feuer', :G, :M, "
            ":T, :C, :I)"));
        insert.bindValue(QStringLiteral(":DSN"), dsn);
        insert.bindValue(QStringLiteral(":W"), wartungDsn);
        insert.bindValue(QStringLiteral(":D"), m.datum);
        insert.bindValue(QStringLiteral(":G"), m.gruppe);
        insert.bindValue(QStringLiteral(":M"), m.melder);
        insert.bindValue(QStringLiteral(":T"), m.text);
        insert.bindValue(QStringLiteral(":C"), m.claud);
        insert.bindValue(QStringLiteral(":I"), m.mid);
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        return dsn;
    }

    QSqlRecord row(const QString& table, const QString& dsn) const
    {
        QSqlQuery select(database.db());
        // A table name cannot be bound as a parameter, so it is put into the text. A missing row
        // gives an empty record, which the delete tests use as proof that the row is gone.
        select.prepare(QStringLiteral("Select * from %1 where DSN = :DSN").arg(table));
        select.bindValue(QStringLiteral(":DSN"), dsn);
        EXPECT_TRUE(select.exec());
        return select.next() ? select.record() : QSqlRecord();
    }
    int count(const QString& sql) const
    {
        QSqlQuery query(database.db());
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        // -1 instead of 0 when there is no result, so a failed query cannot pass for an empty
        // table.
        return query.next() ? query.value(0).toInt() : -1;
    }
    static QString val(const QSqlRecord& r, const char* field) { return db::readText(r.value(QLatin1String(field))); }
    static int num(const QSqlRecord& r, const char* field) { return db::readInt(r.value(QLatin1String(field))); }

    // Shows the history in `ansicht`; `whileShown` runs while it is shown and
    // may handle further modal windows through `nested`.
    void zeige(Ansicht ansicht, const std::function<void()>& whileShown,
               const std::function<int(QDialog&)>& nested = {})
    {
        // The handler stands in for the user at every modal window while this object lives. For
        // the history it runs the test's steps and then closes with Accepted; the window is not
        // really displayed unless a test calls show() itself. Another window goes to nested, and
        // without one it fails the test instead of blocking it.
        ModalScript modal([&](QDialog& dialog) {
            if (&dialog == &historie) {
                ++timesShown;
                if (whileShown)
                    whileShown();
                return int(QDialog::Accepted);
            }
            if (nested)
                return nested(dialog);
            ADD_FAILURE() << "unexpected modal window " << dialog.windowTitle().toStdString();
            return int(QDialog::Rejected);
        });
        switch (ansicht) {
        case Ansicht::Alle: historie.Zeige(); break;
        case Ansicht::CloudNichtGesendet: historie.ZeigeCloudNichtGesendet(); break;
        case Ansicht::WartungNichtBeendet: historie.ZeigeWartungNichtBeendet(); break;
        case Ansicht::WartungsPause: historie.ZeigeWartungsPause(); break;
        }
    }

    // Re-sends the maintenance `dsn` from the full list.
    void resend(const QString& dsn)
    {
        zeige(Ansicht::Alle, [&] {
            // The row has to be made current first, because the command works on the current
            // maintenance. The caller must have announced the closing message box already.
            ASSERT_TRUE(historie.waehleWartung(dsn));
            historie.DatenAnCloudSenden();
        });
    }

    QStringList logFiles(const QString& prefix) const
    {
        return QDir(tools.strLogPfad).entryList({prefix + QStringLiteral("*.txt")}, QDir::Files);
    }

    // Declared first because the windows and libraries below work on this database. Members are
    // destroyed in reverse order, so it also outlives them.
    AppDatabase database;
    TFmToolsLib& tools = database.tools;
    HttpsPeer peer{{kHost}};
    TFmMandantlib mandant;
    TFmTechnikerLib techniker;
    TFmSynAPI syn;
    TFrmOfflineJSONLog offlineLog;
    TFmSatzBearbeiten satz;
    TFmWartungshistorie historie;
    std::set<int> refused;
    std::set<int> refuseOnce;
    std::set<int> failing;
    int timesShown = 0;
};

// ---------------------------------------------------------------------------
// Views, sorting, column layout, command states

TEST_F(HistorieTest, EachViewListsItsMaintenances)
{
    const QString offen = store({.status = 0, .cloud = 0, .begin = QStringLiteral("2026-03-04 08:00:00")});
    const QString pause = store({.status = 1, .cloud = 0, .begin = QStringLiteral("2026-03-02 08:00:00")});
    const QString beendet = store({.status = 2, .cloud = 0, .begin = QStringLiteral("2026-03-03 08:00:00")});
    const QString fertig = store({.status = 2, .cloud = 1, .begin = QStringLiteral("2026-03-01 08:00:00")});

    const struct {
        Ansicht ansicht;
        QStringList dsns;
        bool sortBar;
    } cases[] = {
        {Ansicht::Alle, {fertig, pause, beendet, offen}, true},
        {Ansicht::CloudNichtGesendet, {pause, beendet, offen}, false},
        {Ansicht::WartungNichtBeendet, {offen}, false},
        {Ansicht::WartungsPause, {pause}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ansicht));
        zeige(c.ansicht, [&] {
            EXPECT_EQ(historie.gelisteteDSNs(), c.dsns);
            // Asks whether the bar would be visible if the window were, since the window itself is
            // not displayed here.
            EXPECT_EQ(historie.sortBar->isVisibleTo(&historie), c.sortBar);
            EXPECT_TRUE(historie.cxMemo1->isHidden());
        });
    }
    EXPECT_EQ(timesShown, 4);
}

TEST_F(HistorieTest, SortBarOrdersAllRowsAndStatusBarFollowsTheCurrentRow)
{
    // Each key gives the three rows another order: by start b, a, c; by manufacturer c, a, b
    // (Esser, Notifier, Zettler); by contract number b, a, c. The manufacturer order is therefore
    // the one that proves a change, and the contract order proves that it can be changed again.
    const QString a = store({.status = 0,
                             .begin = QStringLiteral("2026-03-02 08:00:00"),
                             .vertrag = QStringLiteral("V-2"),
                             .anlage = QStringLiteral("A-2"),
                             .hersteller = QStringLiteral("Notifier")});
    const QString b = store({.status = 1,
                             .begin = QStringLiteral("2026-03-01 08:00:00"),
                             .vertrag = QStringLiteral("V-1"),
                             .anlage = QStringLiteral("A-1"),
                             .hersteller = QStringLiteral("Zettler")});
    const QString c = store({.status = 2,
                             .begin = QStringLiteral("2026-03-03 08:00:00"),
                             .vertrag = QStringLiteral("V-3"),
                             .anlage = QStringLiteral("A-3"),
                             .hersteller = QStringLiteral("Esser")});
    storeMelder(c, {.mid = 1});
    storeMelder(c, {.mid = 2});

    zeige(Ansicht::WartungsPause, [&] {
        EXPECT_EQ(historie.gelisteteDSNs(), QStringList{b});
        // Without a choice "Anwenden" changes nothing.
        EXPECT_EQ(historie.cbSortiertNach->currentIndex(), -1);
        historie.Anwenden();
        EXPECT_EQ(historie.gelisteteDSNs(), QStringList{b});
        // Leaves the restricted view: all three maintenances appear, in the order of their start.
        historie.AlleAnzeigen();
        EXPECT_EQ(historie.gelisteteDSNs(), (QStringList{b, a, c}));
    });
    zeige(Ansicht::Alle, [&] {
        EXPECT_EQ(historie.cbSortiertNach->currentText(), QStringLiteral("Datum"));
        historie.cbSortiertNach->setCurrentText(QStringLiteral("Hersteller"));
        historie.Anwenden();
        EXPECT_EQ(historie.gelisteteDSNs(), (QStringList{c, a, b}));
        historie.cbSortiertNach->setCurrentText(QStringLiteral("Vetrags Nr."));
        historie.Anwenden();
        EXPECT_EQ(historie.gelisteteDSNs(), (QStringList{b, a, c}));

        ASSERT_TRUE(historie.waehleWartung(c));
        EXPECT_EQ(historie.statusText(0), QStringLiteral("Anlagen Nr. : A-3"));
        EXPECT_EQ(historie.statusText(1), QStringLiteral("Vertrags Nr. : V-3"));
        EXPECT_EQ(historie.statusText(2), QStringLiteral("Anzahl Melder : 2"));
        ASSERT_TRUE(historie.waehleWartung(a));
        // Changing the current maintenance has to refresh the count and the lower grid, or the two
        // rows of c would still be shown.
        EXPECT_EQ(historie.statusText(2), QStringLiteral("Anzahl Melder : 0"));
        EXPECT_EQ(historie.gridDetail->model()->rowCount(), 0);
    });
}

TEST_F(HistorieTest, SavedColumnLayoutComesBackAtTheNextShowing)
{
    store({});
    QHeaderView* header = historie.gridWartungen->horizontalHeader();
    zeige(Ansicht::Alle, [&] {
        EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Status Wartung"));
        // Sections have a fixed logical number and a changing position. Column 5 is looked up by
        // its current position and moved to the front.
        header->moveSection(header->visualIndex(5), 0);  // "Projekt" first
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Ansicht wurde gespeichert."));
        historie.AnsichtSpeichern();
        EXPECT_TRUE(dialogs.allAnswered());
        // Undoes the move after saving. The order found at the next showing can then come only
        // from the stored layout and not from the header's leftover state. That showing uses
        // another view, so the layout is shared between the views.
        header->moveSection(0, 5);
        EXPECT_EQ(header->logicalIndex(0), 0);
    });
    zeige(Ansicht::WartungsPause, [&] { EXPECT_EQ(header->logicalIndex(0), 5); });
}

TEST_F(HistorieTest, CommandStatesFollowTheCurrentMaintenance)
{
    // Resuming needs an open or paused maintenance that is not an intrusion one: {1, 0, 1} allows
    // it, {1, 0, 2} does not, and neither does the ended {2, 0, 1}. Sending depends on the cloud
    // flag alone, so only the last row, already complete, has it switched off.
    const struct {
        int status;
        int cloud;
        QVariant art;
        bool resume;
        bool send;
    } cases[] = {
        {0, 0, {}, true, true}, {1, 0, 1, true, true},  {1, 0, 2, false, true},
        {0, 0, 2, false, true}, {2, 0, 1, false, true}, {2, 1, {}, false, false},
    };
    QStringList dsns;
    for (const auto& c : cases)
        dsns << store({.status = c.status, .cloud = c.cloud, .art = c.art});
    zeige(Ansicht::Alle, [&] {
        for (qsizetype i = 0; i < dsns.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(historie.waehleWartung(dsns[i]));
            EXPECT_EQ(historie.btnWiederAufnehmen->isEnabled(), cases[i].resume);
            EXPECT_EQ(historie.btnSenden->isEnabled(), cases[i].send);
        }
    });
}

// Every column of both grids leaves room for its caption, also when a layout
// saved with a clipped column comes back.
TEST_F(HistorieTest, ColumnsAreWideEnoughForTheirCaptions)
{
    storeMelder(store({}), {.mid = 1});
    const auto pruefe = [&] {
        // The header gets its final section sizes only once the window is shown and the pending
        // events have been handled.
        historie.show();
        QCoreApplication::processEvents();
        for (QTableView* grid : {historie.gridWartungen, historie.gridDetail}) {
            const QHeaderView* header = grid->horizontalHeader();
            // The current row is selected whole: every caption is highlighted, drawn bold.
            ASSERT_TRUE(header->highlightSections());
            QFont bold = header->font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            // The margin applies on both sides of the caption, hence twice.
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                const QString caption = grid->model()->headerData(section, Qt::Horizontal).toString();
                SCOPED_TRACE(caption.toStdString());
                EXPECT_GE(header->sectionSize(section), metrics.horizontalAdvance(caption) + margins);
            }
        }
        historie.hide();
    };
    zeige(Ansicht::Alle, [&] {
        pruefe();
        // 12 pixels cannot hold the caption. The narrow width is saved with the layout, and the
        // next showing has to widen the column again after loading it.
        historie.gridWartungen->horizontalHeader()->resizeSection(0, 12);
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Ansicht wurde gespeichert."));
        historie.AnsichtSpeichern();
    });
    zeige(Ansicht::Alle, pruefe);
}

// The window fits a 1366x768 laptop screen with a taskbar and names its grids
// and its log for a screen reader.
TEST_F(HistorieTest, TheWindowFitsTheScreenAndNamesItsGridsAndLog)
{
    const QMargins rahmen = angenommenerFensterRahmen();
    // size() leaves out the window frame, so an assumed one is added. Of the 768 pixels in height
    // 700 may be used; the other 68 are kept for the taskbar.
    EXPECT_LE(historie.size().grownBy(rahmen).width(), 1366);
    EXPECT_LE(historie.size().grownBy(rahmen).height(), 700);
    zeige(Ansicht::Alle, [&] {
        historie.show();
        // The frame's real size is known only after the window system has shown the window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&historie));
        const QRect bildschirm = historie.screen()->availableGeometry();
        EXPECT_LE(historie.frameGeometry().width(), bildschirm.width());
        EXPECT_LE(historie.frameGeometry().height(), bildschirm.height());
        historie.hide();
    });

    expectAccessibleNames({
        {historie.gridWartungen, QStringLiteral("Wartungen")},
        {historie.gridDetail, QStringLiteral("Melder der gewählten Wartung")},
        {historie.cxMemo1, QStringLiteral("Log")},
    });
}

// The state columns say in words what their colour shows, as tool tip and
// to a screen reader.
TEST_F(HistorieTest, StatusColumnsCarryTheirStateAsText)
{
    const struct {
        int status;
        int cloud;
        const char* wartung;
        const char* cloudText;
    } cases[] = {
        {0, 0, "offen", "nicht vollständig"},
        {1, 0, "unterbrochen", "nicht vollständig"},
        {2, 1, "beendet", "vollständig"},
    };
    QStringList dsns;
    for (const auto& c : cases)
        dsns << store({.status = c.status, .cloud = c.cloud});
    // The first maintenance gets one unconfirmed and one confirmed detector row, in this order, so
    // that the lower grid shows both texts in rows 0 and 1.
    storeMelder(dsns[0], {.mid = 1, .claud = 0});
    storeMelder(dsns[0], {.mid = 2, .claud = 1});

    // The text a screen reader reads for a cell, and the cell's tool tip.
    const auto texte = [](QTableView* grid, int row, int column) {
        const QModelIndex index = grid->model()->index(row, column);
        // Asks the accessibility interface as a screen reader would, and compares its answer with
        // the model's role. A text that exists in the model but does not get through to the reader
        // would fail here.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        const QString vorgelesen = table->tableInterface()->cellAt(row, column)->text(QAccessible::Name);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString().toStdString(), vorgelesen.toStdString());
        return std::make_pair(vorgelesen.toStdString(), index.data(Qt::ToolTipRole).toString().toStdString());
    };
    zeige(Ansicht::Alle, [&] {
        for (qsizetype i = 0; i < dsns.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(historie.waehleWartung(dsns[i]));
            const int row = historie.gridWartungen->currentIndex().row();
            EXPECT_EQ(texte(historie.gridWartungen, row, 0),
                      std::make_pair(std::string(cases[i].wartung), std::string(cases[i].wartung)));
            EXPECT_EQ(texte(historie.gridWartungen, row, 1),
                      std::make_pair(std::string(cases[i].cloudText), std::string(cases[i].cloudText)));
        }
        ASSERT_TRUE(historie.waehleWartung(dsns[0]));
        EXPECT_EQ(texte(historie.gridDetail, 0, 0),
                  std::make_pair(std::string("nicht bestätigt"), std::string("nicht bestätigt")));
        EXPECT_EQ(texte(historie.gridDetail, 1, 0), std::make_pair(std::string("bestätigt"), std::string("bestätigt")));
    });
}

// A list longer than the rows read at once: the rows are read as they are
// needed and still give every command what it reads from the list.
TEST_F(HistorieTest, LongListGivesTheCommandsTheirRowsWhereverTheyStand)
{
    TFmWartung wartung;
    FmWartung = &wartung;
    constexpr int kAnzahl = 300;
    const QDateTime erster(QDate(2026, 1, 1), QTime(8, 0));
    QStringList erwartet;  // in the order of the start, the newest stored first
    QString tief;
    QString verschwindet;
    for (int i = 0; i < kAnzahl; ++i) {
        // The start times fall while i rises: i = 0 starts 300 minutes after the base time, i =
        // 299 one minute after it. The list sorts by start, so maintenance i stands in row 299 -
        // i, and prepending each key gives the expected order.
        W w{.status = 2,
            .cloud = 1,
            .begin = erster.addSecs(qint64(kAnzahl - i) * 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
            .vertrag = QStringLiteral("V-%1").arg(i),
            .anlage = QStringLiteral("A-%1").arg(i)};
        // One maintenance far down the list, in row 294, is paused and unsent with its own project
        // name. Its commands are enabled while those of its neighbours are not, so values taken
        // from a wrong row would show.
        if (i == 5) {
            w.status = 1;
            w.cloud = 0;
            w.art = 1;
            w.projekt = QStringLiteral("Tiefgarage");
        }
        const QString dsn = store(w);
        erwartet.prepend(dsn);
        if (i == 5)
            tief = dsn;
        if (i == 100)
            verschwindet = dsn;
    }
    storeMelder(tief, {.mid = 1});
    storeMelder(tief, {.mid = 2});

    QStringList resumed;
    zeige(
        Ansicht::Alle,
        [&] {
            ASSERT_EQ(historie.wartungAnzahl(), kAnzahl);
            // Deleted elsewhere after the list was read, before its rows were shown.
            QSqlQuery weg(database.db());
            ASSERT_TRUE(weg.exec(QStringLiteral("Delete from Wartung where DSN = '%1'").arg(verschwindet)));
            // Row 199 is still in the list although its record is gone. The window then has no
            // current maintenance and must switch the command off instead of using the values of
            // another row.
            historie.gridWartungen->setCurrentIndex(historie.gridWartungen->model()->index(kAnzahl - 1 - 100, 0));
            EXPECT_TRUE(historie.aktuelleWartung().isEmpty());
            EXPECT_FALSE(historie.btnSenden->isEnabled());

            // Jumps to a row that need not have been read yet. Status bar, report heading and both
            // buttons have to show its values at once.
            ASSERT_TRUE(historie.waehleWartung(tief));
            EXPECT_EQ(historie.gridWartungen->currentIndex().row(), kAnzahl - 1 - 5);
            EXPECT_EQ(historie.statusText(0), QStringLiteral("Anlagen Nr. : A-5"));
            EXPECT_EQ(historie.statusText(1), QStringLiteral("Vertrags Nr. : V-5"));
            EXPECT_EQ(historie.statusText(2), QStringLiteral("Anzahl Melder : 2"));
            EXPECT_EQ(historie.reportVariables().value(QStringLiteral("ueberschrift")), QStringLiteral("'Tiefgarage'"));
            EXPECT_TRUE(historie.btnWiederAufnehmen->isEnabled());
            EXPECT_TRUE(historie.btnSenden->isEnabled());
            historie.WartungWiederAufnehmen();

            historie.AlleAnzeigen();
            // Reading the list again drops the deleted maintenance, which leaves 299 rows.
            erwartet.removeOne(verschwindet);
            EXPECT_EQ(historie.gelisteteDSNs(), erwartet);
            // F9 reads the list again and keeps its maintenance current, one row up now.
            ASSERT_TRUE(historie.waehleWartung(tief));
            historie.FormKeyDown(Qt::Key_F9, Qt::NoModifier);
            // The deleted row stood above this one, so it moves from row 294 to 293. The selection
            // follows the key and not the row number. F9 has also set the status from paused to
            // ended.
            EXPECT_EQ(historie.gridWartungen->currentIndex().row(), kAnzahl - 2 - 5);
            EXPECT_EQ(num(historie.aktuelleWartung(), "WartungStatus"), 2);
            EXPECT_EQ(val(historie.aktuelleWartung(), "DSN"), tief);
        },
        [&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &wartung);
            resumed << wartung.sSatzDSN;
            return int(QDialog::Accepted);
        });
    // The pointer is cleared before the local window goes out of scope.
    FmWartung = nullptr;
    EXPECT_EQ(resumed, QStringList{tief});
}

// ---------------------------------------------------------------------------
// Resume

TEST_F(HistorieTest, ResumeHandsTheMaintenanceToTheMaintenanceWindow)
{
    TFmWartung wartung;
    FmWartung = &wartung;
    const QString offen = store({.status = 0});
    const QString pause = store({.status = 1});
    const QString einbruch = store({.status = 1, .art = 2});
    const QString beendet = store({.status = 2});

    QStringList resumed;
    // Stands in for the maintenance window and notes which key it was given. A command that
    // refuses does not open the window and leaves no entry.
    const auto nested = [&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &wartung);
        resumed << wartung.sSatzDSN;
        return int(QDialog::Accepted);
    };
    zeige(
        Ansicht::Alle,
        [&] {
            // The command is called directly, past its button, so it has to check the conditions
            // by itself: the intrusion maintenance and the ended one must not open the window.
            for (const QString& dsn : {offen, pause, einbruch, beendet}) {
                ASSERT_TRUE(historie.waehleWartung(dsn));
                historie.WartungWiederAufnehmen();
            }
        },
        nested);
    FmWartung = nullptr;
    EXPECT_EQ(resumed, (QStringList{offen, pause}));
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(HistorieTest, DeleteCopiesTheDetectorRowsAndLogsTheAction)
{
    // A maintenance without detector rows has nothing to copy, but it must be deleted and logged
    // just the same. The quotes in the system number would break a statement that put the value
    // into its text unescaped.
    for (int rows : {0, 2}) {
        SCOPED_TRACE(rows);
        const QString dsn = store({.status = 2,
                                   .cloud = 0,
                                   .begin = QStringLiteral("2026-03-01 08:00:00"),
                                   .ende = QStringLiteral("2026-03-01 10:00:00"),
                                   .anlage = QStringLiteral("A-'9'")});
        // A second maintenance with its own detector row has to survive, which shows that the
        // delete is limited to the chosen key.
        const QString andere = store({});
        storeMelder(andere, {.mid = 9});
        QList<M> melder = {{.mid = 4, .claud = 1, .gruppe = QStringLiteral("0"), .text = QStringLiteral("Küche")},
                           {.mid = 5, .claud = 0, .melder = QStringLiteral("7"), .text = QStringLiteral("Flur")}};
        melder = melder.mid(0, rows);
        for (const M& m : melder)
            storeMelder(dsn, m);

        zeige(Ansicht::Alle, [&] {
            ASSERT_TRUE(historie.waehleWartung(dsn));
            {
                // First the question is answered with No, and both maintenances must still be
                // listed. The inner block ends this script before the next one is set up.
                ScriptedDialogs dialogs;
                dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen sie diese Wartung wirklich löschen?"),
                               DialogButton::Nein);
                historie.WartungLoeschen();
                EXPECT_TRUE(dialogs.allAnswered());
            }
            EXPECT_EQ(historie.wartungAnzahl(), 2);
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("wirklich löschen?"), DialogButton::Ja)
                .expect(DialogKind::Informationen, QStringLiteral("Die Wartung wurde entfernt."));
            historie.WartungLoeschen();
            EXPECT_TRUE(dialogs.allAnswered());
            EXPECT_EQ(historie.gelisteteDSNs(), QStringList{andere});
        });

        EXPECT_TRUE(row(QStringLiteral("Wartung"), dsn).isEmpty());
        EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail where WartungDSN = '%1'").arg(dsn)), 0);
        // The one row left belongs to the other maintenance.
        EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail")), 1);

        const QSqlRecord log = row(QStringLiteral("TechLog"), dsn);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(val(log, "SatzDSN"), dsn);
        EXPECT_EQ(val(log, "Zeitstempel"), kNowText);
        // The entry names the technician stored with the maintenance, not the one signed in, who
        // has the number 4711.
        EXPECT_EQ(val(log, "TechnikerNr"), QStringLiteral("4712"));
        EXPECT_EQ(val(log, "Aktion"), QStringLiteral("Löschen der Wartung mit der Anlagen Nr. A-'9'"));

        QSqlQuery backup(database.db());
        // The backup has one row per detector row, all under the key of the maintenance. Each
        // repeats the maintenance's columns beside those of the detector, so the loop compares
        // both parts.
        ASSERT_TRUE(backup.exec(QStringLiteral("Select * from BackupProj where DSN = '%1' order by SatzID").arg(dsn)));
        int i = 0;
        while (backup.next()) {
            ASSERT_LT(i, melder.size());
            const QSqlRecord b = backup.record();
            EXPECT_EQ(val(b, "AnlagenNr"), QStringLiteral("A-'9'"));
            EXPECT_EQ(val(b, "VertragsNr"), QStringLiteral("V-100"));
            EXPECT_EQ(val(b, "ProjektName"), QStringLiteral("Halle 7"));
            EXPECT_EQ(val(b, "TechnikerID"), QStringLiteral("4712"));
            EXPECT_EQ(num(b, "iAnlagenTyp"), 3);
            EXPECT_EQ(val(b, "BeginWartung"), QStringLiteral("2026-03-01 08:00:00"));
            EXPECT_EQ(val(b, "EndeWartung"), QStringLiteral("2026-03-01 10:00:00"));
            EXPECT_EQ(val(b, "AnlageDatum"), kAnlageDatum);
            EXPECT_EQ(num(b, "WartungStatus"), 2);
            EXPECT_EQ(val(b, "MelderText"), melder[i].text);
            EXPECT_EQ(val(b, "Gruppe"), melder[i].gruppe);
            EXPECT_EQ(val(b, "Melder"), melder[i].melder);
            EXPECT_EQ(num(b, "ClaudStatus"), melder[i].claud);
            EXPECT_EQ(num(b, "MITID_Cloud"), melder[i].mid);
            EXPECT_EQ(val(b, "MelderUhrzeit"), QStringLiteral("1899-12-30 09:07:02"));
            // The acknowledgement flags are not copied: they are NULL in the backup although the
            // maintenance had 0 stored.
            EXPECT_TRUE(b.isNull(QStringLiteral("PauseGesendet")));
            EXPECT_TRUE(b.isNull(QStringLiteral("BeginGesendet")));
            ++i;
        }
        // Guards against too few rows, as the check inside the loop only catches too many.
        EXPECT_EQ(i, rows);
        // The counts over whole tables in the next round expect nothing to be left from this one.
        // Log and backup may stay, because they are looked up by key.
        database.db().exec(QStringLiteral("Delete from Wartung"));
        database.db().exec(QStringLiteral("Delete from WartDetail"));
    }
}

TEST_F(HistorieTest, DeleteThatFailsHalfwayLeavesEverythingAsItWas)
{
    const QString dsn = store({});
    storeMelder(dsn, {.mid = 1});
    storeMelder(dsn, {.mid = 2});
    // The last statement of the delete fails.
    QSqlQuery trigger(database.db());
    // The trigger lets the copy, the log entry and the delete of the detector rows go through and
    // stops the delete of the maintenance itself. Raise(Abort) undoes only the failing statement
    // and leaves the transaction open, so the earlier steps disappear only if the program rolls
    // back.
    ASSERT_TRUE(trigger.exec(QStringLiteral(
        "Create Trigger NichtLoeschen Before Delete On Wartung Begin Select Raise(Abort, 'gesperrt'); End")));

    zeige(Ansicht::Alle, [&] {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("wirklich löschen?"), DialogButton::Ja)
            .expect(DialogKind::Fehler, QStringLiteral("gesperrt"));
        historie.WartungLoeschen();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(historie.gelisteteDSNs(), QStringList{dsn});
    });
    // Both sides count: the original rows must be there again, and no backup or log entry may
    // remain of a delete that did not happen.
    EXPECT_EQ(count(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail")), 2);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from TechLog")), 0);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from BackupProj")), 0);

    // The transaction was ended: the next delete runs and lands whole.
    ASSERT_TRUE(QSqlQuery(database.db()).exec(QStringLiteral("Drop Trigger NichtLoeschen")));
    zeige(Ansicht::Alle, [&] {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("wirklich löschen?"), DialogButton::Ja)
            .expect(DialogKind::Informationen, QStringLiteral("Die Wartung wurde entfernt."));
        historie.WartungLoeschen();
        EXPECT_TRUE(dialogs.allAnswered());
    });
    EXPECT_EQ(count(QStringLiteral("Select count(*) from Wartung")), 0);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from TechLog")), 1);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from BackupProj")), 2);
}

// The delete runs into a damaged page of the detector rows: nothing is
// deleted, and the damage is told.
TEST_F(HistorieTest, DeleteWhoseBackupMeetsADamagedPageDeletesNothing)
{
    const QString dsn = store({});
    QSqlQuery sql(database.db());
    // One transaction for all inserts avoids a disk sync per row. 300 rows with 150 characters of
    // text each make about 45,000 characters, spread over many pages, so the damage to the last
    // page leaves earlier rows readable and the copy fails on its way.
    ASSERT_TRUE(sql.exec(QStringLiteral("BEGIN")));
    for (int i = 1; i <= 300; ++i)
        storeMelder(dsn, {.mid = i, .text = QString(150, QLatin1Char('a' + i % 26))});
    ASSERT_TRUE(sql.exec(QStringLiteral("COMMIT")));
    beschaedigeLetzteSeite(QStringLiteral("WartDetail"));

    zeige(Ansicht::Alle, [&] {
        ScriptedDialogs dialogs;
        // After the confirmation two errors follow: the database's own message for the failed
        // statement, then the notice that the file is damaged.
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("wirklich löschen?"), DialogButton::Ja)
            .expect(DialogKind::Fehler, QStringLiteral("malformed"))
            .expect(DialogKind::Fehler, QStringLiteral("ist beschädigt"));
        historie.WartungLoeschen();
        // Lets queued events run, so that a notice shown from the event loop is counted too.
        QTest::qWait(20);
        EXPECT_TRUE(dialogs.allAnswered());
    });
    EXPECT_TRUE(database.sql.istBeschaedigt());
    // The detector rows are not counted here, since that query could run into the damaged page
    // itself.
    EXPECT_EQ(count(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from TechLog")), 0);
    EXPECT_EQ(count(QStringLiteral("Select count(*) from BackupProj")), 0);
}

TEST_F(HistorieTest, DeleteWithAnEmptyListOnlyInforms)
{
    zeige(Ansicht::Alle, [&] {
        ScriptedDialogs dialogs;
        // No question is announced: with nothing to delete the user must not be asked to confirm.
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Keine Daten zum löschen vorhanden."));
        historie.WartungLoeschen();
        EXPECT_TRUE(dialogs.allAnswered());
    });
    EXPECT_EQ(count(QStringLiteral("Select count(*) from TechLog")), 0);
}

// ---------------------------------------------------------------------------
// Re-send

struct ResendCase {
    const char* name;
    W wartung;
    // Ids that the peer refuses in both sendings. 920 stands for the start, 930 for the pause, 940
    // for the resumption and 950 for the end; the small ids are detector rows.
    std::set<int> refused;
    int melder;  // unconfirmed detector rows, each acknowledged
    QList<int> ids;  // the requests of the re-send, in order
    int cloudStatus;  // afterwards
    // What was refused the first time comes again, and an empty list means that nothing is
    // repeated.
    QList<int> again;  // the status requests of a second re-send
};

// The four times rise through the morning. One case uses the last as a second pause: 10:00 is
// later than the resumption at 09:30, so 940 goes out before 930. With the pause at 09:00 the
// order is 930, then 940.
const QString kBegin = QStringLiteral("2026-03-01 08:00:00");
const QString kPause = QStringLiteral("2026-03-01 09:00:00");
const QString kWieder = QStringLiteral("2026-03-01 09:30:00");
const QString kEnde = QStringLiteral("2026-03-01 10:00:00");

// The start first, then the events, then pause and resumption in the order
// they happened, and the end last.
const ResendCase kResendCases[] = {
    {"never acknowledged, ended", {.status = 2, .ende = kEnde}, {}, 2, {920, 1, 2, 950}, 1, {}},
    {"open, start acknowledged", {.status = 0, .begin = kBegin, .beginGes = 1}, {}, 0, {}, 0, {}},
    {"paused, pause stored", {.status = 1, .begin = kBegin, .beginGes = 1, .pause = kPause}, {}, 1, {1, 930}, 0, {}},
    {"resumed, then paused again",
     {.status = 1, .begin = kBegin, .beginGes = 1, .pause = kEnde, .wieder = kWieder},
     {},
     0,
     {940, 930},
     0,
     {}},
    {"start not acknowledged, resumed and ended",
     {.status = 2, .begin = kBegin, .pause = kPause, .pauseGes = 1, .wieder = kWieder, .ende = kEnde},
     {},
     0,
     {920, 940, 950},
     1,
     {}},
    {"everything acknowledged",
     {.status = 2, .begin = kBegin, .beginGes = 1, .ende = kEnde, .endeGes = 1},
     {},
     1,
     {1},
     1,
     {}},
    {"end refused",
     {.status = 2, .begin = kBegin, .beginGes = 1, .pause = kPause, .wieder = kWieder, .ende = kEnde},
     {950},
     0,
     {930, 940, 950},
     0,
     {950}},
    {"pause refused, not ended",
     {.status = 0, .pause = kPause, .wieder = kWieder, .wiederGes = 1},
     {930},
     0,
     {920, 930},
     0,
     {930}},
    {"intrusion, ended: only its events", {.status = 2, .ende = kEnde, .art = 2}, {}, 2, {1, 2}, 1, {}},
};

// Found by GoogleTest through its name. Without it a failing case would be printed as raw bytes.
void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

class ResendTest : public HistorieTest, public ::testing::WithParamInterface<ResendCase> { };

TEST_P(ResendTest, SendsWhatHappenedAndKeepsTheStoredTimes)
{
    const ResendCase& c = GetParam();
    refused = c.refused;
    const QString dsn = store(c.wartung);
    for (int i = 1; i <= c.melder; ++i)
        storeMelder(dsn, {.mid = i});
    // Taken before sending, to compare the stored times and flags with those afterwards.
    const QSqlRecord before = row(QStringLiteral("Wartung"), dsn);

    {
        ScriptedDialogs dialogs;
        // The text speaks of detector rows only. It is therefore the same when a status message
        // was refused; that shows in the flags and in the cloud status.
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Es wurden alle Melder in die Cloud übertragen."));
        resend(dsn);
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(sentIds(), c.ids);

    const QSqlRecord after = row(QStringLiteral("Wartung"), dsn);
    EXPECT_EQ(num(after, "CloudStatus"), c.cloudStatus);
    // An acknowledged start is recorded, with the creation time when none was stored.
    const bool startSent = c.ids.contains(920);
    // The start counts as acknowledged if it was so before, or if it was sent now and not refused.
    // A maintenance without a stored start takes its creation time, so that the message has a time
    // to carry and the row keeps the same one.
    const bool startAcked = c.wartung.beginGes == 1 || (startSent && !c.refused.count(920));
    EXPECT_EQ(num(after, "BeginGesendet"), startAcked ? 1 : 0);
    if (startSent) {
        EXPECT_EQ(val(after, "BeginWartung"), c.wartung.begin.isEmpty() ? kAnlageDatum : c.wartung.begin);
    }
    const struct {
        const char* time;
        const char* flag;
        int mid;
    } stati[] = {{"PauseWartung", "PauseGesendet", 930},
                 {"WiederAufWartung", "WiederAudGesendet", 940},
                 {"EndeWartung", "EndeGesendet", 950}};
    for (const auto& s : stati) {
        SCOPED_TRACE(s.flag);
        // The stored time stays, whatever the answer.
        EXPECT_EQ(val(after, s.time), val(before, s.time));
        // The same rule for the other three. In the case "end refused" 930 and 940 set their flags
        // to 1, while 950 leaves its flag at 0, and so the cloud status stays 0 as well.
        const bool acked = num(before, s.flag) == 1 || (c.ids.contains(s.mid) && !c.refused.count(s.mid));
        EXPECT_EQ(num(after, s.flag), acked ? 1 : 0);
    }
    // The cases refuse status ids only, so every detector row must be confirmed after one re-send.
    EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), c.melder);

    // What was acknowledged is not sent again.
    peer.clearRequests();
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Es wurden alle Melder"));
        resend(dsn);
    }
    EXPECT_EQ(sentIds(), c.again);
}

INSTANTIATE_TEST_SUITE_P(Historie, ResendTest, ::testing::ValuesIn(kResendCases),
                         [](const ::testing::TestParamInfo<ResendCase>& info) {
                             std::string name;
                             // Test names may consist only of letters, digits and underscores, so
                             // "end refused" becomes "end_refused". The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// An intrusion walk test left without its end cannot be resumed: the re-send
// ends it at its last stored event and sends only its events.
TEST_F(HistorieTest, AnInterruptedIntrusionRowIsEndedAtItsLastEventAndCompletedByItsEvents)
{
    const QString dsn = store({.status = 0, .begin = kBegin, .art = 2});
    // The first event is confirmed already, so only id 2 may be sent. No start or end message goes
    // out for an intrusion maintenance.
    storeMelder(dsn, {.mid = 1, .claud = 1});
    storeMelder(dsn, {.mid = 2});
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Es wurden alle Melder in die Cloud übertragen."));
        resend(dsn);
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(sentIds(), QList<int>{2});
    const QSqlRecord after = row(QStringLiteral("Wartung"), dsn);
    EXPECT_EQ(num(after, "WartungStatus"), 2);
    // The end is put together from two columns of the last event: the day from its date, the time
    // from its time column.
    EXPECT_EQ(val(after, "EndeWartung"), QStringLiteral("2026-03-02 09:07:02"));
    EXPECT_EQ(num(after, "CloudStatus"), 1);
    // Both flags stay 0 because these messages were never sent. The maintenance is complete all
    // the same, since for intrusion only the events count.
    EXPECT_EQ(num(after, "BeginGesendet"), 0);
    EXPECT_EQ(num(after, "EndeGesendet"), 0);
}

TEST_F(HistorieTest, UnconfirmedDetectorsAreSentTwiceAndKeepTheMaintenanceIncomplete)
{
    const QString dsn = store(
        {.status = 2, .begin = kBegin, .beginGes = 1, .ende = kEnde, .anlage = QStringLiteral("A/7")});
    const QString andere = store({.status = 2});
    // The same message id under another maintenance. A confirmation that looked for the id alone
    // would mark this row too.
    storeMelder(andere, {.mid = 5});
    storeMelder(dsn, {.mid = 4, .claud = 1});
    // Covers two special values at once: a date column that holds only the zero day, and group 0.
    storeMelder(dsn, {.mid = 5, .datum = QStringLiteral("1899-12-30 00:00:00"), .gruppe = QStringLiteral("0")});
    storeMelder(dsn, {.mid = 6, .text = QStringLiteral("Lager")});
    storeMelder(dsn, {.mid = 7, .text = QStringLiteral("Keller")});
    // Two ways to fail: id 6 gets an answer that carries an error, id 7 an HTTP error. Both have
    // to be counted, listed in the memo and tried once more.
    refused = {6};
    failing = {7};
    historie.intSendePauseMs = 40;

    QElapsedTimer timer;
    timer.start();
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen,
                       QStringLiteral("Es konnten 2 Melder nicht an die Cloud übertragen werden, drücken sie den OK "
                                      "Button, um den Vorgang zu wiederholen."));
        zeige(Ansicht::Alle, [&] {
            ASSERT_TRUE(historie.waehleWartung(dsn));
            historie.DatenAnCloudSenden();
            EXPECT_FALSE(historie.cxMemo1->isHidden());
            const QString memo = historie.cxMemo1->toPlainText();
            // The memo names the rows by their text, and only those that failed. It stays visible
            // after a failure, whereas a complete sending hides it.
            EXPECT_TRUE(memo.contains(QStringLiteral("Melder : Lager NICHT ÜBERTRAGEN")));
            EXPECT_TRUE(memo.contains(QStringLiteral("Melder : Keller NICHT ÜBERTRAGEN")));
            EXPECT_FALSE(memo.contains(QStringLiteral("Flur Süd NICHT")));
        });
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // One event per pause: three in the first pass, the two failed ones
    // again; no end message while events are unconfirmed.
    EXPECT_GE(timer.elapsed(), 5 * 40);
    EXPECT_EQ(sentIds(), (QList<int>{5, 6, 7, 6, 7}));

    // Every event reads "Alarm"; the empty date goes out as today's.
    const nlohmann::json first = messageOf(peer.requests().first());
    EXPECT_EQ(first.value("OPC", 0), 3);
    EXPECT_EQ(first.value("param7", std::string()), "Alarm");
    EXPECT_EQ(first.value("param3", std::string()), "05.03.2026");
    EXPECT_EQ(first.value("param4", std::string()), "09:07:02");
    EXPECT_EQ(first.value("param5", std::string()), "00");
    // The number comes from the stored maintenance and not from the technician signed in.
    EXPECT_EQ(first.value("tId", 0), 4712);

    QSqlQuery rows(database.db());
    ASSERT_TRUE(rows.exec(QStringLiteral("Select MITID_Cloud, ClaudStatus, MelderDatum, WartungDSN from WartDetail "
                                         "order by SatzID")));
    QList<QPair<int, int>> states;
    while (rows.next()) {
        if (rows.value(3).toString() == dsn) {
            states << qMakePair(rows.value(0).toInt(), rows.value(1).toInt());
        } else {
            EXPECT_EQ(rows.value(1).toInt(), 0) << "a row of another maintenance was confirmed";
        }
        if (rows.value(0).toInt() == 5 && rows.value(3).toString() == dsn) {
            // Today's date was used for the message only; the stored date keeps its value until F8
            // repairs it.
            EXPECT_EQ(rows.value(2).toString(), QStringLiteral("1899-12-30 00:00:00"));
        }
    }
    EXPECT_EQ(states, (QList<QPair<int, int>>{{4, 1}, {5, 1}, {6, 0}, {7, 0}}));
    // The end time is stored, but with two unconfirmed events neither the end message nor the
    // complete state may follow.
    EXPECT_EQ(num(row(QStringLiteral("Wartung"), dsn), "CloudStatus"), 0);

    // The memo is saved under the system number, which cannot leave the log folder.
    EXPECT_EQ(logFiles(QStringLiteral("OffLog")), QStringList{QStringLiteral("OffLogA_7090702.txt")});
    // The re-send log is saved when the window closes.
    const QStringList offline = logFiles(QStringLiteral("OfflineCloudLog"));
    ASSERT_EQ(offline.size(), 1);
    QFile file(QDir(tools.strLogPfad).filePath(offline.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Upload gestartet Vertrag. V-100 An. A/7")));
    EXPECT_TRUE(log.contains(QStringLiteral("Festgestelle Fehler : 2")));
    EXPECT_FALSE(log.contains(QStringLiteral("Schreibe Cloudstatus OK")));
}

TEST_F(HistorieTest, AnswerConfirmsOnlyTheRowItAnswers)
{
    // Ids repeat after 790 events: a refused row keeps its state although a
    // later row under the same id is confirmed.
    const QString dsn = store({.status = 2, .begin = kBegin, .beginGes = 1, .ende = kEnde, .endeGes = 1});
    const QString erste = storeMelder(dsn, {.mid = 3, .text = QStringLiteral("erste")});
    const QString zweite = storeMelder(dsn, {.mid = 3, .text = QStringLiteral("zweite")});
    // Only the first request is refused. The order is then: first row refused, second row
    // confirmed, first row confirmed in the second pass, which makes three requests with the same
    // id.
    refuseOnce = {3};
    {
        ScriptedDialogs dialogs;
        // The message gives the count after the first pass, although the repeat then succeeds.
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Es konnten 1 Melder nicht"));
        resend(dsn);
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(sentIds(), (QList<int>{3, 3, 3}));
    EXPECT_EQ(num(row(QStringLiteral("WartDetail"), erste), "ClaudStatus"), 1);  // the second pass
    EXPECT_EQ(num(row(QStringLiteral("WartDetail"), zweite), "ClaudStatus"), 1);
    // Nothing is left open after the second pass: complete by the one rule.
    EXPECT_EQ(num(row(QStringLiteral("Wartung"), dsn), "CloudStatus"), 1);

    // An acknowledgement that answers no event on its way confirms nothing.
    QSqlQuery(database.db()).exec(QStringLiteral("Update WartDetail set ClaudStatus = 0"));
    // Names a maintenance that does have unconfirmed rows with id 3. Nothing is being sent at this
    // moment, so the acknowledgement still has no row to confirm; a search by maintenance and id
    // would have found two.
    historie.strTmpWartungsDSN = dsn;
    historie.SchreibeJsonSatz(QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 0);
}

TEST_F(HistorieTest, ResendStaysWithItsMaintenanceWhenTheListMoves)
{
    const QString dsn = store({.status = 2, .beginGes = 1, .endeGes = 1});
    const QString andere = store({.status = 2, .beginGes = 1, .endeGes = 1});
    storeMelder(dsn, {.mid = 1});
    storeMelder(dsn, {.mid = 2});
    // The other maintenance has an unconfirmed row with the same id 1. If the sending followed the
    // selection, this row or its maintenance would be marked.
    storeMelder(andere, {.mid = 1});
    historie.intSendePauseMs = 30;
    bool moved = false;
    // Fires after 10 ms, while the command waits in its first pause of 30 ms, and changes the
    // current row as a user could. moved proves later that this really happened.
    QTimer::singleShot(10, &historie, [&] { moved = historie.waehleWartung(andere); });
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Es wurden alle Melder"));
        zeige(Ansicht::Alle, [&] {
            ASSERT_TRUE(historie.waehleWartung(dsn));
            historie.DatenAnCloudSenden();
            // With every row confirmed the memo is hidden again.
            EXPECT_TRUE(historie.cxMemo1->isHidden());
        });
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(num(row(QStringLiteral("Wartung"), dsn), "CloudStatus"), 1);
    EXPECT_EQ(num(row(QStringLiteral("Wartung"), andere), "CloudStatus"), 0);
    EXPECT_EQ(
        count(
            QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1 and WartungDSN = '%1'").arg(andere)),
        0);
}

TEST_F(HistorieTest, ResendPausesOneSecondByDefault)
{
    // A new object is needed, because the fixture has shortened the pause of its own window.
    TFmWartungshistorie fresh;
    EXPECT_EQ(fresh.intSendePauseMs, 1000);
}

// ---------------------------------------------------------------------------
// Function keys, the row editor and the report

TEST_F(HistorieTest, FunctionKeysRepairStatusValues)
{
    const QString dsn = store({.status = 1, .cloud = 1});
    const QString erste = storeMelder(dsn, {.mid = 1, .claud = 1});
    const QString zweite = storeMelder(dsn, {.mid = 2, .claud = 1, .datum = QStringLiteral("1899-12-30 00:00:00")});
    const QString andere = store({.status = 2, .cloud = 1});
    const QString fremd = storeMelder(andere, {.mid = 1, .claud = 1});

    zeige(Ansicht::Alle, [&] {
        ASSERT_TRUE(historie.waehleWartung(dsn));
        // Keys reach the window before its grids.
        QTest::keyClick(historie.gridWartungen, Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(num(row(QStringLiteral("Wartung"), dsn), "CloudStatus"), 0);
        EXPECT_EQ(num(row(QStringLiteral("WartDetail"), erste), "ClaudStatus"), 0);
        EXPECT_EQ(num(row(QStringLiteral("WartDetail"), zweite), "ClaudStatus"), 0);
        EXPECT_EQ(num(row(QStringLiteral("WartDetail"), fremd), "ClaudStatus"), 1);

        // Sets all three rows back to confirmed, so the effect of F7 can be seen: the two rows of
        // the current maintenance go to 0, the third keeps its 1.
        QSqlQuery(database.db()).exec(QStringLiteral("Update WartDetail set ClaudStatus = 1"));
        QTest::keyClick(historie.gridDetail, Qt::Key_F7);
        EXPECT_EQ(count(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 0")), 2);
        // The grid must show the new value at once, without the list being opened again.
        EXPECT_EQ(historie.gridDetail->model()->index(0, 0).data(Qt::UserRole).toInt(), 0);

        ASSERT_TRUE(historie.waehleMelder(1));
        // F8 changes the current detector row alone. Its date becomes the day of the fixed clock
        // at midnight, and the time column is left as it is.
        QTest::keyClick(historie.gridDetail, Qt::Key_F8);
        EXPECT_EQ(val(row(QStringLiteral("WartDetail"), zweite), "MelderDatum"), QStringLiteral("2026-03-05 00:00:00"));
        EXPECT_EQ(val(row(QStringLiteral("WartDetail"), erste), "MelderDatum"), QStringLiteral("2026-03-02 00:00:00"));

        historie.FormKeyDown(Qt::Key_F9, Qt::NoModifier);
        const QSqlRecord w = row(QStringLiteral("Wartung"), dsn);
        // F9 marks the maintenance as ended and complete by hand, without sending anything, and
        // the send button goes off with it.
        EXPECT_EQ(num(w, "CloudStatus"), 1);
        EXPECT_EQ(num(w, "WartungStatus"), 2);
        EXPECT_FALSE(historie.btnSenden->isEnabled());
        // The result tells whether the window has used the key. F4 has no command and is passed
        // on.
        EXPECT_FALSE(historie.FormKeyDown(Qt::Key_F4, Qt::NoModifier));
    });
    // Without a row nothing happens.
    database.db().exec(QStringLiteral("Delete from Wartung"));
    zeige(Ansicht::Alle, [&] {
        for (int key : {Qt::Key_F3, Qt::Key_F5, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9})
            EXPECT_TRUE(historie.FormKeyDown(key, Qt::NoModifier));
    });
    EXPECT_EQ(val(row(QStringLiteral("WartDetail"), fremd), "MelderDatum"), QStringLiteral("2026-03-02 00:00:00"));
}

TEST_F(HistorieTest, F5EditsTheDetectorRowAndLogsTheChange)
{
    const QString dsn = store({});
    storeMelder(dsn, {.mid = 1});
    const QString satzDsn = storeMelder(dsn,
                                        {.mid = 2,
                                         .claud = 1,
                                         .gruppe = QStringLiteral("12"),
                                         .melder = QStringLiteral("3"),
                                         .text = QStringLiteral("Flur")});
    // Cancel comes first and save second. Both rounds work on the same row, so the first must
    // leave it as it was for the second to find the old values.
    for (bool speichern : {false, true}) {
        SCOPED_TRACE(speichern);
        zeige(
            Ansicht::Alle,
            [&] {
                ASSERT_TRUE(historie.waehleMelder(1));
                QTest::keyClick(historie.gridDetail, Qt::Key_F5);
            },
            [&](QDialog& dialog) {
                EXPECT_EQ(&dialog, &satz);
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Satz bearbeiteb"));
                EXPECT_EQ(satz.edMelderText->text(), QStringLiteral("Flur"));
                satz.edGruppe->setText(QStringLiteral("13"));
                satz.edMelder->setText(QStringLiteral("4"));
                // The quotes test that the text is stored as a value and not pasted into a
                // statement.
                satz.edMelderText->setText(QStringLiteral("Flur 'Nord'"));
                (speichern ? satz.btnSpeichern : satz.btnAbbrechen)->click();
                return satz.result();
            });
        const QSqlRecord r = row(QStringLiteral("WartDetail"), satzDsn);
        EXPECT_EQ(val(r, "Gruppe"), speichern ? QStringLiteral("13") : QStringLiteral("12"));
        EXPECT_EQ(val(r, "Melder"), speichern ? QStringLiteral("4") : QStringLiteral("3"));
        EXPECT_EQ(val(r, "MelderText"), speichern ? QStringLiteral("Flur 'Nord'") : QStringLiteral("Flur"));
        // An edit does not take back the confirmation, so the changed row is not sent again by
        // itself.
        EXPECT_EQ(num(r, "ClaudStatus"), 1);
        EXPECT_EQ(logFiles(QStringLiteral("SatzLog")).size(), speichern ? 1 : 0);
    }
    QFile file(QDir(tools.strLogPfad).filePath(QStringLiteral("SatzLog090702.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file keeps the old and the new value of text and detector number, so a change can be
    // traced later. Its time stamp and its name come from the editor's fixed clock.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("05.03.2026 09:07:02\nSatz ID  : ") + satzDsn
                  + QStringLiteral("\nGruppe   : 13\nMelder   : 4\nText neu : Flur 'Nord'\nText alt : Flur\n"
                                   "Meld neu : 4\nMeld alt : 3\n"));
}

TEST_F(HistorieTest, EditorServesTheMaintenanceWindowsRegistration)
{
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &satz);
        // Bearbeite has to fill the fields before it shows the window, as the handler already
        // reads the key here. The values of the other two fields come back as they were passed in.
        EXPECT_EQ(satz.strSatzDSN, QStringLiteral("{D}"));
        satz.edMelderText->setText(QStringLiteral("neu"));
        satz.Speichern();
        return int(QDialog::Accepted);
    });
    const std::optional<TFmWartung::SatzAenderung> edited = satz.Bearbeite(QStringLiteral("{D}"), QStringLiteral("1"),
                                                                           QStringLiteral("2"), QStringLiteral("alt"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->gruppe, QStringLiteral("1"));
    EXPECT_EQ(edited->melder, QStringLiteral("2"));
    EXPECT_EQ(edited->melderText, QStringLiteral("neu"));
}

TEST_F(HistorieTest, ReportListsTheDetectorRowsUnderTheProjectName)
{
    // The report template is read from the program's base folder. It is copied there from the
    // built-in resources, since the test folder starts without it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/reports/Historie_Ausgeloest.fr3"),
                            QDir(platform::baseFolder()).filePath(QStringLiteral("Historie_Ausgeloest.fr3"))));
    const QString dsn = store({.projekt = QStringLiteral("Halle 7")});
    storeMelder(dsn, {.mid = 1, .text = QStringLiteral("Küche")});
    // A detector row of another maintenance, which must not appear in the report.
    storeMelder(store({}), {.mid = 2});
    int previews = 0;
    zeige(
        Ansicht::Alle,
        [&] {
            ASSERT_TRUE(historie.waehleWartung(dsn));
            // The value carries its own quotes: the report takes variables as expressions, and the
            // quotes make this one a text.
            EXPECT_EQ(historie.reportVariables().value(QStringLiteral("ueberschrift")), QStringLiteral("'Halle 7'"));
            const QList<ReportRow> rows = historie.detailRows();
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.first().value(QStringLiteral("MelderText")).toString(), QStringLiteral("Küche"));
            historie.btnDrucken->click();
        },
        [&](QDialog& dialog) {
            // The preview is a modal window of its own, so it arrives at the nested handler, which
            // closes it without printing.
            EXPECT_NE(qobject_cast<QPrintPreviewDialog*>(&dialog), nullptr);
            ++previews;
            return int(QDialog::Rejected);
        });
    EXPECT_EQ(previews, 1);
}

// ---------------------------------------------------------------------------
// The picker

TEST_F(HistorieTest, PickerFindsByPrefixAndHandsTheRowOver)
{
    TFmHoleWartung picker;
    store({.vertrag = QStringLiteral("12-77"), .anlage = QStringLiteral("A-1"), .projekt = QStringLiteral("Werk")});
    store({.vertrag = QStringLiteral("V-3"), .anlage = QStringLiteral("120"), .projekt = QStringLiteral("Halle")});
    store({.vertrag = QStringLiteral("V-4"), .anlage = QStringLiteral("A-4"), .projekt = QStringLiteral("kl%nik 12")});
    store({.vertrag = QStringLiteral("V-5"), .anlage = QStringLiteral("A-5"), .projekt = QStringLiteral("Klinik")});

    std::optional<TFmWartungsStartNeu::GewaehlteWartung> taken;
    {
        ModalScript modal([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &picker);
            EXPECT_EQ(picker.rowCount(), 4);
            picker.Suchen(QStringLiteral("12"));
            // The search text must stand at the beginning of the contract number, the system
            // number or the project name. "12" finds "12-77" and "120", but not "kl%nik 12", where
            // it stands at the end.
            EXPECT_EQ(picker.rowCount(), 2);
            picker.Suchen(QString());  // an empty field does not re-open the list
            EXPECT_EQ(picker.rowCount(), 2);
            picker.Suchen(QStringLiteral("KL"));
            // Upper and lower case make no difference, so both "kl%nik 12" and "Klinik" are found.
            EXPECT_EQ(picker.rowCount(), 2);
            picker.Suchen(QStringLiteral("kl%"));  // the wildcard is a plain character
            EXPECT_EQ(picker.rowCount(), 1);
            picker.Zuruecksetzen();
            EXPECT_EQ(picker.rowCount(), 4);
            picker.edSuchen->setText(QStringLiteral("V-3"));
            // Return starts the search from the field. It must not close the picker, which could
            // happen if a default button took the key.
            QTest::keyClick(picker.edSuchen, Qt::Key_Return);
            EXPECT_EQ(picker.rowCount(), 1);
            picker.EintragUebernehmen();
            return picker.result();
        });
        taken = picker.Hole(QStringLiteral("1"));
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(picker.sArtAnlage, QStringLiteral("1"));
    EXPECT_EQ(taken->sWartVertragNr, QStringLiteral("V-3"));
    EXPECT_EQ(taken->sWartAnlagenNr, QStringLiteral("120"));
    // The system type number stored with every row by the fixture; it is handed over together with
    // the texts.
    EXPECT_EQ(taken->intWartAnlage, 3);

    {
        ModalScript modal([&](QDialog&) {
            picker.Suchen(QStringLiteral("nichts"));
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Informationen, QStringLiteral("Keine Daten zum übernehmen vorhanden."));
            picker.EintragUebernehmen();
            EXPECT_TRUE(dialogs.allAnswered());
            // The flag stays set until a row has really been taken. The caller can therefore tell
            // a cancelled choice from a finished one, also after a failed attempt to take a row.
            EXPECT_TRUE(picker.bAbbruch);  // nothing taken, the picker stays open
            picker.btnAbbrechen->click();
            return picker.result();
        });
        taken = picker.Hole(QStringLiteral("2"));
    }
    EXPECT_FALSE(taken);
    EXPECT_TRUE(picker.bAbbruch);
    // The first round left a contract number in the same object. It has to be cleared, or a
    // cancelled choice would still offer the old one.
    EXPECT_TRUE(picker.sWartVertragNr.isEmpty());
    EXPECT_EQ(picker.sArtAnlage, QStringLiteral("2"));
}

// The picker's list runs into a damaged page of the table after its first
// rows: the rows before it are listed, and the damage is told once.
TEST_F(HistorieTest, PickerListThatRunsIntoADamagedPageTellsTheDamageOnce)
{
    constexpr int kZeilen = 400;
    TFmHoleWartung picker;
    QSqlQuery sql(database.db());
    ASSERT_TRUE(sql.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < kZeilen; ++i)
        store({.projekt = QString(200, QLatin1Char('a' + i % 26))});
    ASSERT_TRUE(sql.exec(QStringLiteral("COMMIT")));
    beschaedigeLetzteSeite(QStringLiteral("Wartung"));

    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("ist beschädigt"));
    picker.Zuruecksetzen();
    EXPECT_GT(picker.rowCount(), 0);
    EXPECT_LT(picker.rowCount(), kZeilen);
    // Reads the damaged table a second time. The notice was announced once, so a repeat would show
    // up in the count of dialogs below.
    picker.Zuruecksetzen();
    // A second notice could also come from the event loop, so it gets time to appear before the
    // count.
    QTest::qWait(20);
    EXPECT_TRUE(database.sql.istBeschaedigt());
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 1);
}

}  // namespace
