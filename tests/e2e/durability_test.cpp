// A running maintenance is killed (SIGKILL) while the cloud does not answer
// and the panel goes on printing: every event the panel had printed more than
// 100 ms before the kill is in the database, once and unconfirmed, and the
// file is intact. Killed while another program holds the write lock: every
// such event is named in the lines kept for a crash, and none was sent.
#include "peers/httpspeer.h"
#include "peers/panelsim.h"
#include "peers/printouts.h"
#include "support/childprogram.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

using Response = HttpsPeer::Response;

namespace {

// This has to match the link that durability_child.cpp sets, or the child's requests would not be
// meant for this peer.
const QString kHost = QStringLiteral("apitenant.brelinka.test");
constexpr int kReadyMs = 30000;  // a loaded machine may take long to start the child
// An event whose last line was written less than this before the kill may be stored or not; the
// tests demand nothing of it.
constexpr double kStoredWithinMs = 100;

// One detector event as an Esser IQ8C printer prints it, stamped now: three lines.
QList<QByteArray> esserFeuer(int gruppe, int melder, const QByteArray& text)
{
    const QByteArray printout = printouts::esserIq8c(gruppe, melder, text, QDateTime::currentDateTime());
    QList<QByteArray> lines;
    // Each piece keeps its line end: with "ab\r\ncd\r\n" the first find is at 2, which gives 4
    // bytes from 0, and the next search starts at 4. Text after the last line end would be
    // dropped.
    for (qsizetype from = 0, end = 0; (end = printout.indexOf("\r\n", from)) >= 0; from = end + 2)
        lines << printout.mid(from, end + 2 - from);
    return lines;
}

// Waits without blocking, so that this process keeps reading the child's output and handling its
// events in the meantime. The precise timer keeps pauses of 10 to 20 ms close to their value.
void turnEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

using Melder = QPair<int, int>;  // group, detector

struct Round {
    const char* name;
    int events;  // printed completely before the kill
    int linesOfNext;  // lines of the following event printed before the kill
    int pauseMs;  // between lines, as the printer's line rate
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; without
// it a Round would be printed as raw bytes.
void PrintTo(const Round& round, std::ostream* os) { *os << round.name; }

// The rounds put the kill at three places in a printout: between two events, after the first line
// and after the second line of the next one. The pauses alone make the first round last at least
// 30 * 3 * 10 = 900 ms and the last one 60 * 3 * 20 = 3600 ms.
const Round kRounds[] = {
    {"After30EventsBetweenTwo", 30, 0, 10},
    {"After45EventsInTheFirstLine", 45, 1, 15},
    {"After60EventsInTheSecondLine", 60, 2, 20},
};

class DurabilityTest : public ::testing::TestWithParam<Round> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(base.isValid());
        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
    }
    void TearDown() override
    {
        // Reached with a running child when an ASSERT ended the test early. Waiting for its end
        // matters because the temporary folder is deleted afterwards and the child works in it.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
    }

    // The start message is answered, every detector event stalls.
    Response answer(const HttpsPeer::Request& request)
    {
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        // With exceptions switched off, unreadable text gives a value that is no object, and both
        // numbers become 0. Such a request is answered like an ordinary message and not counted as
        // an event.
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        const int opc = message.is_object() ? message.value("OPC", 0) : 0;
        // Since no event request ever gets an answer, no row may be confirmed at the end. The
        // counter shows that requests really were under way when the child died.
        if (opc == 3) {
            ++eventRequests;
            return Response::stall();
        }
        return Response::json(QStringLiteral(R"({"MId":%1,"infoStr":"ok","code":0})").arg(mid).toUtf8());
    }

    QString childOutput() const { return QStringLiteral("child stderr:\n") + QString::fromLocal8Bit(childErr); }

    bool startChild()
    {
        // The order of the arguments is the one main() in durability_child.cpp reads: base folder,
        // pty, port, CA file.
        startChildProcess(child, QStringLiteral(DURABILITY_CHILD),
                          {base.path(), panel.slavePath(), QString::number(peer.port()), peer.caFile()}, childOut,
                          childErr);
        // The wait also ends when the child does, so a failed start is reported at once and not
        // after 30 seconds. The state is checked again afterwards, because a child may print READY
        // and then end.
        return QTest::qWaitFor([this] { return childOut.contains("READY\n") || child.state() == QProcess::NotRunning; },
                               kReadyMs)
            && childOut.contains("READY\n") && child.state() == QProcess::Running;
    }

    // Group and detector of every stored row with its cloud status, and the
    // file's integrity check, read with a connection of this process.
    struct Stored {
        QString integrity;
        // One list entry per row, so a detector stored twice shows up as a list of two and not as
        // an overwritten value.
        QMap<Melder, QList<int>> claudStatus;
    };
    // Call this only after the child has ended. Opening the file is then also the point where
    // SQLite recovers from a write the kill interrupted, so the integrity check sees the recovered
    // state.
    Stored readDatabase() const
    {
        Stored stored;
        stored.integrity = readDatabaseFile(base.filePath(QStringLiteral("DB/ORVELT.db")), [&](QSqlDatabase& db) {
            QSqlQuery rows(db);
            EXPECT_TRUE(rows.exec(QStringLiteral("Select Gruppe, Melder, ClaudStatus from WartDetail")))
                << rows.lastError().text().toStdString();
            while (rows.next())
                stored.claudStatus[{rows.value(0).toString().trimmed().toInt(),
                                    rows.value(1).toString().trimmed().toInt()}]
                    << rows.value(2).toInt();
        });
        return stored;
    }

    // Every event gets its own detector, so group and detector can serve as its key: event 0 is
    // 10/1, event 49 is 10/50 and event 50 is 11/1.
    static Melder melderOf(int event) { return {10 + event / 50, event % 50 + 1}; }

    // Declared first and so destroyed last: the folder must outlive the child process that uses
    // it.
    QTemporaryDir base;
    HttpsPeer peer{{kHost}};
    PanelSimulator panel;
    QProcess child;
    QByteArray childOut;
    QByteArray childErr;
    int eventRequests = 0;
};

}  // namespace

TEST_P(DurabilityTest, EveryEventPrintedBeforeAKillIsStoredOnceAndTheFileIsIntact)
{
    const Round round = GetParam();
    ASSERT_TRUE(startChild()) << childOutput().toStdString();

    QElapsedTimer clock;
    clock.start();
    const auto nowMs = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    QMap<Melder, double> printed;  // event -> when its last line was written
    // The loop runs one step past the last full event. That extra step prints only linesOfNext
    // lines, for example one line of event 45 in the second round.
    for (int i = 0; i <= round.events; ++i) {
        const Melder m = melderOf(i);
        const QList<QByteArray> lines = esserFeuer(m.first, m.second, "Raum " + QByteArray::number(i));
        const int count = i < round.events ? int(lines.size()) : round.linesOfNext;
        for (int l = 0; l < count; ++l) {
            panel.send(lines[l]);
            // Only the last line makes an event count as printed, so the cut-off one never enters
            // the map and would be reported as unprinted if a row for it existed.
            if (l == lines.size() - 1)
                printed[m] = nowMs();
            turnEventLoop(round.pauseMs);
        }
    }
    ASSERT_EQ(child.state(), QProcess::Running) << childOutput().toStdString();
    // Taken before kill(), so the time the kill itself needs does not make late events look due.
    const double killedAt = nowMs();
    child.kill();
    ASSERT_TRUE(QTest::qWaitFor([this] { return child.state() == QProcess::NotRunning; }, 10000));
    // A normal exit would mean that the child ended by itself, and the round would not have tested
    // a kill.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_GT(eventRequests, 0) << "the cloud was never asked, so nothing was in flight";

    const Stored stored = readDatabase();
    EXPECT_EQ(stored.integrity, QStringLiteral("ok"));
    const auto name = [](const Melder& m) { return QStringLiteral("%1/%2").arg(m.first).arg(m.second); };
    QStringList missing, twice, confirmed, unprinted;
    int due = 0;
    int storedLate = 0;
    for (auto it = printed.cbegin(); it != printed.cend(); ++it) {
        const qsizetype rows = stored.claudStatus.value(it.key()).size();
        const double beforeKill = killedAt - it.value();
        // In the first round an event takes about 30 ms, so the last three end roughly 10, 40 and
        // 70 ms before the kill and are not due, while the earlier ones must be stored.
        if (beforeKill > kStoredWithinMs) {
            ++due;
            if (rows == 0)
                missing << QStringLiteral("%1 (%2 ms)").arg(name(it.key())).arg(beforeKill, 0, 'f', 1);
        } else if (rows > 0) {
            ++storedLate;
        }
    }
    // The opposite direction: the loop above starts from what was printed and cannot see rows that
    // should not exist.
    for (auto it = stored.claudStatus.cbegin(); it != stored.claudStatus.cend(); ++it) {
        if (!printed.contains(it.key()))
            unprinted << name(it.key());
        if (it.value().size() > 1)
            twice << name(it.key());
        if (it.value().contains(1))
            confirmed << name(it.key());
    }
    const auto list = [](const QStringList& l) { return l.join(QStringLiteral(", ")).toStdString(); };
    EXPECT_TRUE(missing.isEmpty()) << "missing (group/detector, printed before the kill): " << list(missing);
    EXPECT_TRUE(twice.isEmpty()) << "stored more than once: " << list(twice);
    EXPECT_TRUE(confirmed.isEmpty()) << "confirmed although the cloud never answered: " << list(confirmed);
    EXPECT_TRUE(unprinted.isEmpty()) << "stored but never printed completely: " << list(unprinted);
    // Guards against an empty proof. If hardly any event were due, nothing could be missing; the
    // first round therefore needs more than 15 due events.
    EXPECT_GT(due, round.events / 2);
    std::cout << "[ info     ] " << printed.size() << " events printed, " << due << " due, "
              << stored.claudStatus.size() << " stored (" << storedLate << " of the last 100 ms), all unconfirmed; "
              << eventRequests << " event requests reached the stalled cloud" << std::endl;
}

// A suite of its own lets the lock test run once with TEST_F, outside the rounds. It has no
// parameter, so GetParam() must not be called in it.
class DurabilityLockTest : public DurabilityTest { };

TEST_F(DurabilityLockTest, EventsWaitingForALockedFileAreNamedInTheKeptLinesAndNoneIsSent)
{
    ASSERT_TRUE(startChild()) << childOutput().toStdString();
    const QString sperrName = QStringLiteral("durability-lock");
    {
        // The connection and its query live in this block, because both must be gone before
        // removeDatabase() is called for their name.
        QSqlDatabase sperre = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sperrName);
        sperre.setDatabaseName(base.filePath(QStringLiteral("DB/ORVELT.db")));
        ASSERT_TRUE(sperre.open()) << sperre.lastError().text().toStdString();
        QSqlQuery lock(sperre);
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. It
        // comes after startChild(), so the child has already opened its maintenance window and
        // only the events meet the lock.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE"))) << lock.lastError().text().toStdString();

        QElapsedTimer clock;
        clock.start();
        QList<QPair<Melder, double>> printed;  // in the order printed, with the time of the last line
        constexpr int kEvents = 20;
        for (int i = 0; i < kEvents; ++i) {
            const Melder m = melderOf(i);
            for (const QByteArray& line : esserFeuer(m.first, m.second, "Raum " + QByteArray::number(i))) {
                panel.send(line);
                turnEventLoop(15);
            }
            printed << qMakePair(m, double(clock.nsecsElapsed()) / 1e6);
        }
        turnEventLoop(300);
        ASSERT_EQ(child.state(), QProcess::Running) << childOutput().toStdString();
        const double killedAt = double(clock.nsecsElapsed()) / 1e6;
        child.kill();
        ASSERT_TRUE(QTest::qWaitFor([this] { return child.state() == QProcess::NotRunning; }, 10000));
        // Released only once the child is dead, so no waiting event can still slip into the
        // database.
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));

        EXPECT_EQ(eventRequests, 0) << "sent although not stored";
        // Twenty events wait, yet the message may appear only once; the child answers it and
        // prints this line each time.
        EXPECT_EQ(childOut.count("DIALOG waiting"), 1) << childOut.toStdString();
        // The kept lines name the waiting events in their order.
        QFile kept(base.filePath(QStringLiteral("LOG/BMALog_NichtGespeichert.txt")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
        const QString text = QString::fromUtf8(kept.readAll());
        QList<Melder> named;
        const QRegularExpression waits(QStringLiteral("wartet auf das Speichern: Gruppe (\\S+) Melder (\\S+) "));
        for (auto it = waits.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            named << Melder{match.captured(1).toInt(), match.captured(2).toInt()};
        }
        QList<Melder> due;
        for (const auto& [m, at] : printed)
            if (killedAt - at > kStoredWithinMs)
                due << m;
        ASSERT_EQ(due.size(), kEvents);  // the last one was printed 300 ms before the kill
        // The lists are compared in order, so a missing, repeated or swapped name among the first
        // 20 fails the test. Names after those are ignored.
        EXPECT_EQ(named.mid(0, due.size()), due) << text.toStdString();
    }
    QSqlDatabase::removeDatabase(sperrName);
    const Stored stored = readDatabase();
    EXPECT_EQ(stored.integrity, QStringLiteral("ok"));
    EXPECT_TRUE(stored.claudStatus.isEmpty());  // the lock held until the kill
}

// The round's name becomes the end of the test's name, so it may hold only letters and digits and
// must differ from the others.
INSTANTIATE_TEST_SUITE_P(Rounds, DurabilityTest, ::testing::ValuesIn(kRounds),
                         [](const ::testing::TestParamInfo<Round>& info) { return std::string(info.param.name); });
