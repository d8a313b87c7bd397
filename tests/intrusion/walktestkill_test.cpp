// An MB-Secure walk test is killed (SIGKILL) while the cloud does not answer,
// with some groups tested and one triggered but not yet at rest. After a
// restart the history lists its Wartung row, open and unconfirmed, with every
// event the walk test had stored, once each, and the file is intact; its
// re-send ends the row at the last event and sends only the events.
#include "mbsecurefill.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "peers/httpspeer.h"
#include "peers/mbsecurepanel.h"
#include "peers/snmppeer.h"
#include "platform/basefolder.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/childprogram.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "workflow/wartungshistorie.h"

#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include <signal.h>

namespace {

using Response = HttpsPeer::Response;
using mbsecurepanel::State;

constexpr int kReadyMs = 30000;  // a loaded machine may take long to start the child
// Limits each single wait, not a whole step: testGroup() can use it twice, once for the trigger
// and once for the stored event.
constexpr int kWaitMs = 15000;

// An event as the child reported it stored.
struct Reported {
    QString dsn;
    int partition = 0;
    int group = 0;
    // Ties the three views of an event together: the child's STORED line, the MITID_Cloud column
    // of the detector row and the MId of the request to the cloud.
    int mid = 0;
    // Lets whole lists be compared with one EXPECT_EQ, so a lost, doubled or reordered event fails
    // as well as a wrong field.
    bool operator==(const Reported&) const = default;
};

// A request the cloud received.
struct Request {
    // Stays 0 if the message is no JSON object or has no OPC, so such a request fails the checks
    // for 3 instead of going unnoticed.
    int opc = 0;
    int mid = 0;
    QString partition;  // of an event
    QString group;
};

// Two processes share one base folder one after the other. The child runs the walk test and is
// killed, then this process opens the same database through restart(). The panel agent and the
// cloud peer live in this process, so they outlast the child and keep the record of what it sent.
class WalkTestKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown() also runs after a skip or a failed SetUp(), so it has to cope with a child
        // that was never started and with modules still null.
        if (!SnmpPeer::available())
            GTEST_SKIP() << "snmpd or perl not installed";
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(base.isValid());
        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
        agent.setCells(mbsecurepanel::cells(panel));
        ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    }
    void TearDown() override
    {
        // An assertion that fails before the kill leaves the child running on the temporary
        // folder, so it is ended here first.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
        // The modules were created after the base folder was set and go before it is cleared. This
        // also happens before the fixture's members are destroyed, so the temporary folder still
        // exists at this point.
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        platform::setBaseFolder({});
    }

    // Detector events stall while the walk test runs; after the restart every message is answered.
    Response answer(const HttpsPeer::Request& request)
    {
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        // With exceptions switched off, broken JSON gives a discarded value. That is no object, so
        // the request is still recorded, with zeros and empty texts.
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        Request r;
        if (message.is_object()) {
            r.opc = message.value("OPC", 0);
            r.mid = message.value("MId", 0);
            r.partition = QString::fromStdString(message.value("param5", std::string()));
            r.group = QString::fromStdString(message.value("param6", std::string()));
        }
        (restarted ? afterRestart : beforeKill) << r;
        // Only events (OPC 3) are left hanging before the restart. Another kind of message would
        // be answered at once, and the test would then find it in beforeKill.
        if (!restarted && r.opc == 3)
            return Response::stall();
        // The reply carries the request's own MId, so a message with MId 17 gets
        // {"MId":17,"infoStr":"ok","code":0}.
        return Response::json(QStringLiteral(R"({"MId":%1,"infoStr":"ok","code":0})").arg(r.mid).toUtf8());
    }

    QString childOutput() const
    {
        // The two-argument arg() fills both places in one pass, so a %2 inside the child's own
        // output is not taken for a place to fill.
        return QStringLiteral("child stdout:\n%1\nchild stderr:\n%2")
            .arg(QString::fromUtf8(childOut), QString::fromLocal8Bit(childErr));
    }

    // Reads the child's line protocol, one keyword and its words per line: "STATE 12 1" asked for
    // as STATE gives {"12", "1"}. Each call goes through the whole output again, so callers
    // compare counts instead of waiting for new lines. An empty line splits into one empty word,
    // so first() has something to read.
    QList<QStringList> childLines(const QString& kind) const
    {
        QList<QStringList> lines;
        for (const QByteArray& line : childOut.split('\n')) {
            const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (words.first() == kind)
                lines << words.mid(1);
        }
        return lines;
    }
    // Compares the complete word list, so "STATE 12 1" does not count for group 1.
    int timesTriggered(int group) const
    {
        return int(childLines(QStringLiteral("STATE")).count({QString::number(group), QStringLiteral("1")}));
    }
    // The words after STORED are DSN, partition, group and message id, in that order. A missing
    // word reads as empty text or 0.
    QList<Reported> reported() const
    {
        QList<Reported> events;
        for (const QStringList& w : childLines(QStringLiteral("STORED")))
            events << Reported{w.value(0), w.value(1).toInt(), w.value(2).toInt(), w.value(3).toInt()};
        return events;
    }

    // Starts the walk test with the given groups marked, passed as one argument such as
    // "1,2,4,7,12", and returns once the child has reported READY with its run key.
    bool startChild(const QList<int>& marked)
    {
        QStringList groups;
        for (const int g : marked)
            groups << QString::number(g);
        startChildProcess(child, QStringLiteral(WALKTEST_CHILD),
                          {base.path(), agent.address(), agent.community(), QString::number(peer.port()),
                           peer.caFile(), groups.join(QLatin1Char(','))},
                          childOut, childErr);
        const auto ready = [this] { return !childLines(QStringLiteral("READY")).isEmpty(); };
        // A child that exits early ends the wait at once instead of using up the 30 seconds. The
        // second ready() then tells the two ways out of the wait apart.
        if (!QTest::qWaitFor([&] { return ready() || child.state() == QProcess::NotRunning; }, kReadyMs) || !ready())
            return false;
        key = childLines(QStringLiteral("READY")).first().value(0);
        // A child that reported READY and then exited, or gave no key, counts as not started.
        return child.state() == QProcess::Running && !key.isEmpty();
    }

    // One state can take several cells, and all of them are written. The group must exist in the
    // sample panel, as its pointer is dereferenced unchecked. Nothing here tells whether the child
    // has noticed the change; trigger() and testGroup() wait for that.
    void setState(int group, State state)
    {
        for (const SnmpPeer::Cell& cell : mbsecurepanel::stateCells(*panel.group(group), state))
            agent.setCell(cell.oid, cell.type, cell.value);
    }
    // Triggers the group and waits until the child's walk test sees it.
    bool trigger(int group)
    {
        // Counted before the change because a group can be tested more than once: for the second
        // test of group 1 the count is already 1 and the wait is for 2.
        const int before = timesTriggered(group);
        setState(group, State::Triggered);
        return QTest::qWaitFor([&] { return timesTriggered(group) == before + 1; }, kWaitMs);
    }
    // Triggers the group, brings it back to rest and waits until the child stored the test.
    bool testGroup(int group)
    {
        // Taken before the trigger so that exactly one more event is expected for the whole cycle.
        // The group of the last event is checked too, so a late event of another group does not
        // pass for this one.
        const qsizetype before = reported().size();
        if (!trigger(group))
            return false;
        setState(group, State::AtRest);
        return QTest::qWaitFor([&] { return reported().size() == before + 1; }, kWaitMs)
            && reported().last().group == group;
    }

    // The file's integrity check, with a connection of this process.
    QString integrity() const { return readDatabaseFile(base.filePath(QStringLiteral("DB/ORVELT.db"))); }

    // The program starts again on the same base folder and opens the database.
    void restart()
    {
        // Set first, so that every request from here on is answered and recorded in afterRestart.
        restarted = true;
        platform::setBaseFolder(base.path());
        // Created only after the base folder is set, since the database to be opened lies below
        // it.
        modules = startup::createModules();
        FmToolsLib->Init();
        FmSQLLib->Connect();
        FmSQLLib->CheckTabellen();
        FmSQLLib->CheckFelder();
        // The same host name the peer was constructed with; routeRequestsTo() then brings the
        // requests for it to the peer.
        FmMandantlib->strAPILink = QStringLiteral("https://") + mbsecurewalk::kHost;
        FmMandantlib->strMandantID = QStringLiteral("Brelinka");
        ASSERT_TRUE(routeRequestsTo(peer));
        FmWartungshistorie->intSendePauseMs = 10;
    }

    // Reads the walk test's row afresh by its run key. Without a row the record is empty. EXPECT
    // is used because ASSERT needs a function that returns void.
    QSqlRecord wartung() const
    {
        QSqlQuery select(FmSQLLib->database());
        select.prepare(QStringLiteral("Select * from Wartung where DSN = :DSN"));
        select.bindValue(QStringLiteral(":DSN"), key);
        EXPECT_TRUE(select.exec()) << select.lastError().text().toStdString();
        return select.next() ? select.record() : QSqlRecord();
    }

    // Declared first and so destroyed last, after the members that may still use the folder.
    QTemporaryDir base;
    HttpsPeer peer{{mbsecurewalk::kHost}};
    SnmpPeer agent;
    // The one source for the agent's cells, the state changes and the partition, name and type
    // expected in the history.
    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    QProcess child;
    QByteArray childOut;
    QByteArray childErr;
    QString key;  // the walk test's run key
    bool restarted = false;
    QList<Request> beforeKill;
    QList<Request> afterRestart;
    // Null until restart(), as before the kill only the child works with the database.
    std::shared_ptr<startup::Modules> modules;
};

// Runs in three parts: the child stores four events and is killed, the history window is checked
// and used to re-send, then the requests and the database are compared with what the child had
// reported.
TEST_F(WalkTestKillTest, EveryStoredEventIsInTheHistoryAfterAKillAndOnlyTheEventsAreSentAgain)
{
    // Group 2 is marked and never tested, 12 is triggered but not back at rest at the kill.
    ASSERT_TRUE(startChild({1, 2, 4, 7, 12})) << childOutput().toStdString();
    // Group 1 comes twice, so the history must keep two events of one group apart and cannot
    // simply list each group once.
    for (const int group : {1, 4, 7, 1})  // 4: the tamper group's release cell
        ASSERT_TRUE(testGroup(group)) << "group " << group << "\n" << childOutput().toStdString();
    // Left triggered on purpose. An event counts as stored only after the return to rest, so this
    // group must not add to the four below.
    ASSERT_TRUE(trigger(12)) << childOutput().toStdString();
    // The request has arrived but gets no answer, so the kill meets the child with a message still
    // open.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return std::any_of(beforeKill.cbegin(), beforeKill.cend(), [](const Request& r) { return r.opc == 3; }); },
        kWaitMs))
        << "no event reached the cloud, so nothing was in flight";

    // Must hold before the kill: processId() is 0 for a process that has ended, and kill(0, ...)
    // would signal this test's own process group.
    ASSERT_EQ(child.state(), QProcess::Running) << childOutput().toStdString();
    // SIGKILL cannot be caught, so the child gets no chance to close the database or finish a
    // transaction.
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return child.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    for (const Request& r : beforeKill)
        EXPECT_EQ(r.opc, 3) << "an intrusion walk test sends only its events";

    const QList<Reported> stored = reported();
    // One each for the tests of 1, 4, 7 and 1 again; groups 2 and 12 add none.
    ASSERT_EQ(stored.size(), 4) << childOutput().toStdString();
    // Checked before restart() opens the database, so that nothing the program does at its start
    // can hide damage.
    EXPECT_EQ(integrity(), QStringLiteral("ok"));

    restart();
    ScriptedDialogs dialogs;
    dialogs.expect(platform::DialogKind::Informationen, QStringLiteral("Es wurden alle Melder in die Cloud übertragen."));
    // Called while ZeigeWartungNichtBeendet() below has its window open, so the checks see the
    // live dialog. The returned value is the dialog's result. Any other window is a failure and is
    // rejected, so the test does not hang on it.
    ModalScript modal([&](QDialog& dialog) {
        if (&dialog != FmWartungshistorie) {
            ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        TFmWartungshistorie& historie = *FmWartungshistorie;
        // The main window's list of maintenances not ended shows the walk test, open and unconfirmed.
        EXPECT_EQ(historie.gelisteteDSNs(), QStringList{key});
        const QSqlRecord listed = historie.aktuelleWartung();
        EXPECT_EQ(db::readText(listed.value(QStringLiteral("DSN"))), key);
        EXPECT_EQ(db::readInt(listed.value(QStringLiteral("ArtDerAnlage"))), 2);
        EXPECT_EQ(db::readInt(listed.value(QStringLiteral("WartungStatus"))), 0);
        EXPECT_EQ(db::readInt(listed.value(QStringLiteral("CloudStatus"))), 0);
        EXPECT_EQ(db::readText(listed.value(QStringLiteral("AnlagenNr"))), QStringLiteral("E-12"));
        // Counts events, not different groups: group 1 is in the four twice.
        EXPECT_EQ(historie.statusText(2), QStringLiteral("Anzahl Melder : 4"));
        EXPECT_FALSE(historie.btnWiederAufnehmen->isEnabled()) << "a walk test cannot be resumed";
        EXPECT_TRUE(historie.btnSenden->isEnabled());

        // Its detector rows: every reported event once, in order, unconfirmed, with its texts.
        const QList<ReportRow> rows = historie.detailRows();
        QList<Reported> shown;
        for (const ReportRow& row : rows) {
            // The column Gruppe holds the panel's partition and Melder its group, so the names are
            // one level off from those in Reported.
            shown << Reported{db::readText(row.value(QStringLiteral("DSN"))),
                              db::readText(row.value(QStringLiteral("Gruppe"))).toInt(),
                              db::readText(row.value(QStringLiteral("Melder"))).toInt(),
                              db::readInt(row.value(QStringLiteral("MITID_Cloud")))};
            const mbsecurepanel::Group* group = panel.group(shown.last().group);
            if (!group) {
                ADD_FAILURE() << "a row of no group of the panel";
                continue;
            }
            EXPECT_EQ(shown.last().partition, group->partition);
            EXPECT_EQ(db::readText(row.value(QStringLiteral("MelderText"))), group->name);
            EXPECT_EQ(db::readText(row.value(QStringLiteral("sTyp"))), mbsecuremib::typeText(group->type));
            EXPECT_EQ(db::readText(row.value(QStringLiteral("Ereignis"))), QStringLiteral("Ausgeloest"));
            EXPECT_EQ(db::readInt(row.value(QStringLiteral("ClaudStatus"))), 0) << "confirmed without an answer";
        }
        // Order counts here as well, and stored was read from the child's output, so the rows are
        // compared with an account independent of the database.
        EXPECT_EQ(shown, stored);

        // The re-send ends the row and sends only its events, now answered.
        historie.DatenAnCloudSenden();
        EXPECT_TRUE(historie.gelisteteDSNs().isEmpty()) << "still listed as not ended";
        return int(QDialog::Accepted);
    });
    // Returns only after the script above has closed the window; the requests and rows checked
    // below are then final.
    FmWartungshistorie->ZeigeWartungNichtBeendet();
    EXPECT_TRUE(dialogs.allAnswered());

    QList<int> sentMids, storedMids;
    for (const Request& r : afterRestart) {
        EXPECT_EQ(r.opc, 3) << "a status message for a walk test";
        sentMids << r.mid;
    }
    for (const Reported& e : stored) {
        storedMids << e.mid;
        // Looked up by message id. A missing request is not reported here but by the comparison of
        // the two id lists below.
        const auto sent = std::find_if(afterRestart.cbegin(), afterRestart.cend(),
                                       [&](const Request& r) { return r.mid == e.mid; });
        if (sent != afterRestart.cend()) {
            EXPECT_EQ(sent->partition, QString::number(e.partition));
            EXPECT_EQ(sent->group, QString::number(e.group));
        }
    }
    EXPECT_EQ(sentMids, storedMids) << "each stored event sent once, in order";

    const QSqlRecord w = wartung();
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("ArtDerAnlage"))), 2);
    // Was 0 in the history before the re-send, like CloudStatus, so both checks show a change the
    // re-send made.
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("WartungStatus"))), 2);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("CloudStatus"))), 1) << "complete once every event is confirmed";
    // Both stay 0 because the re-send sent no message for the begin or the end, only events.
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("BeginGesendet"))), 0);
    EXPECT_EQ(db::readInt(w.value(QStringLiteral("EndeGesendet"))), 0);
    QSqlQuery last(FmSQLLib->database());
    // The highest SatzID is taken as the last event stored.
    last.prepare(QStringLiteral(
        "Select MelderDatum, MelderUhrzeit from WartDetail where WartungDSN = :DSN order by SatzID desc limit 1"));
    last.bindValue(QStringLiteral(":DSN"), key);
    ASSERT_TRUE(last.exec()) << last.lastError().text().toStdString();
    ASSERT_TRUE(last.next());
    // Date and time lie in two columns, so the expected moment takes the date part of the first
    // and the time part of the second.
    EXPECT_EQ(db::readDateTime(w.value(QStringLiteral("EndeWartung"))),
              QDateTime(db::readDateTime(last.value(0)).date(), db::readDateTime(last.value(1)).time()))
        << "ended at its last event";
    QSqlQuery unconfirmed(FmSQLLib->database());
    // Covers the whole table, not just this run, and coalesce makes a NULL count as unconfirmed
    // too.
    ASSERT_TRUE(unconfirmed.exec(QStringLiteral("Select count(*) from WartDetail where coalesce(ClaudStatus, 0) = 0")));
    ASSERT_TRUE(unconfirmed.next());
    EXPECT_EQ(unconfirmed.value(0).toInt(), 0);
}

}  // namespace
