/*
 * Checks a simulated alarm panel at two levels: first the cell tables built in memory, then the
 * same cells read over SNMP from a running simulator process. The in-memory tests fix which
 * identifiers exist and which state cells a group type may raise. The fixture then starts a
 * simulator, points an SNMP client at its address, sends text commands to it and reads the state
 * cells back to see what a command changed. Replies arrive through the Qt event loop, so reads
 * pump events until an answer or a deadline. The last test ends simulators of its own and checks
 * that their UDP port is free again.
 */
#include "intrusion/snmpclient.h"
#include "peers/mbsecurepanel.h"
#include "peers/mbsecuresimprocess.h"
#include "peers/snmppeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSet>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using mbsecurepanel::State;

namespace {

// The agent's enterprise subtree, written out so that the fixture's cells
// are checked against the identifiers themselves.
const QString kBase = QStringLiteral("1.3.6.1.4.1.48689.1");
// Column 12 holds the fault cell and column 13 the release cell, with the group index as the last
// part: fault(7) is 1.3.6.1.4.1.48689.1.3.1.12.7.
QString fault(int group) { return kBase + QStringLiteral(".3.1.12.") + QString::number(group); }
QString release(int group) { return kBase + QStringLiteral(".3.1.13.") + QString::number(group); }

// Drops one leading dot, so that identifiers written as ".1.3.6" and "1.3.6" compare equal and
// serve as the same map key.
QString bare(const QString& oid) { return oid.startsWith(u'.') ? oid.mid(1) : oid; }

// Both state cells of every group of the panel.
QStringList stateCellsOf(const mbsecurepanel::Panel& panel)
{
    QStringList cells;
    for (const mbsecurepanel::Group& group : panel.groups)
        cells << fault(group.index) << release(group.index);
    return cells;
}

TEST(MbSecurePanel, SampleHoldsEveryKindOfPolledGroupAndTheirCellsAtRest)
{
    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    QSet<int> partitions;
    for (const mbsecurepanel::Partition& partition : panel.partitions)
        partitions.insert(partition.index);
    EXPECT_GE(partitions.size(), 2);
    QSet<int> types;
    for (const mbsecurepanel::Group& group : panel.groups) {
        types.insert(group.type);
        EXPECT_TRUE(partitions.contains(group.partition)) << group.index;
        // Compares addresses, not contents: the lookup must return the element inside the panel's
        // own list, which is why the loop takes its groups by reference.
        EXPECT_EQ(panel.group(group.index), &group);
    }
    EXPECT_TRUE(types.contains(6) && types.contains(1)) << "a tamper and a fault group";
    // Takes the tamper and fault types out of the set, so at least two further types must remain
    // for the release column to be covered by more than one.
    EXPECT_GE((types - QSet<int>{1, 6}).size(), 2) << "release-polled types";
    EXPECT_EQ(panel.group(99), nullptr);

    QMap<QString, SnmpPeer::Cell> cells;
    for (const SnmpPeer::Cell& cell : mbsecurepanel::cells(panel)) {
        EXPECT_TRUE(bare(cell.oid).startsWith(kBase + u'.')) << qPrintable(cell.oid);
        // Must run before the insert: the map would silently replace a repeated identifier, and
        // the duplicate could then only show in the total at the end.
        EXPECT_FALSE(cells.contains(bare(cell.oid))) << "twice: " << qPrintable(cell.oid);
        cells.insert(bare(cell.oid), cell);
    }
    // For an absent key value() returns a default cell, so a missing identifier fails here as a
    // mismatch instead of ending the test.
    EXPECT_EQ(cells.value(kBase + QStringLiteral(".1.2.0")).value, panel.name);
    for (const mbsecurepanel::Partition& p : panel.partitions) {
        const QString row = u'.' + QString::number(p.index);
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".2.1.1") + row).value, QString::number(p.index));
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".2.1.2") + row).value, p.name);
    }
    for (const mbsecurepanel::Group& g : panel.groups) {
        SCOPED_TRACE(g.index);
        const QString row = u'.' + QString::number(g.index);
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".3.1.1") + row).value, QString::number(g.index));
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".3.1.2") + row).value, g.name);
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".3.1.3") + row).value, QString::number(g.type));
        EXPECT_EQ(cells.value(kBase + QStringLiteral(".3.1.4") + row).value, QString::number(g.partition));
    }
    for (const QString& state : stateCellsOf(panel)) {
        ASSERT_TRUE(cells.contains(state)) << qPrintable(state);
        EXPECT_EQ(cells.value(state).type, QStringLiteral("integer"));
        EXPECT_EQ(cells.value(state).value, QStringLiteral("0")) << qPrintable(state);
    }
    // One panel name, two cells per partition, and per group four descriptive cells plus two state
    // cells. Two partitions and five groups would give 1 + 4 + 30 = 35. The exact count also
    // catches cells that none of the lookups above asked for.
    EXPECT_EQ(cells.size(), 1 + 2 * panel.partitions.size() + 6 * panel.groups.size());
}

TEST(MbSecurePanel, StateCellsFollowTheTypeOfTheGroup)
{
    using Values = QMap<QString, QString>;
    struct Case {
        int type;
        State state;
        Values expected;  // empty: the group cannot show that state
    };
    const Values rest = {{fault(7), "0"}, {release(7), "0"}};
    // Only type 6 can be tampered, and that raises both cells, while triggering it raises the
    // release cell alone. Type 1 answers in the fault column. Types 10 and -1 yield no cells when
    // triggered, yet type 10 still has both cells at rest.
    const Case cases[] = {
        {4, State::Triggered, {{release(7), "1"}}},
        {0, State::Triggered, {{release(7), "1"}}},
        {9, State::Triggered, {{release(7), "1"}}},
        {1, State::Triggered, {{fault(7), "1"}}},
        {6, State::Triggered, {{release(7), "1"}}},
        {6, State::Tampered, {{release(7), "1"}, {fault(7), "1"}}},
        {4, State::Tampered, {}},
        {1, State::Tampered, {}},
        {10, State::Triggered, {}},
        {-1, State::Triggered, {}},
        {4, State::AtRest, rest},
        {1, State::AtRest, rest},
        {6, State::AtRest, rest},
        {10, State::AtRest, rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " state " << static_cast<int>(c.state));
        Values got;
        for (const SnmpPeer::Cell& cell : mbsecurepanel::stateCells({7, QStringLiteral("Büro"), c.type, 2}, c.state)) {
            EXPECT_EQ(cell.type, QStringLiteral("integer"));
            got.insert(bare(cell.oid), cell.value);
        }
        // Comparing whole maps fails on a surplus cell as well as on a missing one, so a triggered
        // group must name only the cells it raises.
        EXPECT_EQ(got, c.expected);
    }
}

// Every test gets a fresh simulator and client, so no state carries over between tests. Members
// are destroyed in reverse order: the client goes before the simulator it talks to.
class MbSecureSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so a machine without the
        // tools reports a skip and not a failure.
        if (!SnmpPeer::available())
            GTEST_SKIP() << "snmpd or perl is not installed";
        ASSERT_TRUE(sim.start()) << qPrintable(sim.error());
        ASSERT_TRUE(client.setTarget(sim.address(), sim.community()));
    }

    // Turns the asynchronous request into a blocking one. An empty optional means the callback
    // never came, which differs from a result that reports a timeout.
    std::optional<SnmpResult> get(const QStringList& oids, std::chrono::milliseconds timeout = 5s)
    {
        std::optional<SnmpResult> result;
        client.get(oids, [&](const SnmpResult& r) { result = r; }, timeout);
        QElapsedTimer timer;
        timer.start();
        // Waits five seconds longer than the client's own timeout, so that the client can report
        // Timeout itself: with 500 ms the loop gives up only after 5500 ms. The callback writes to
        // a local variable, so the loop must outlast the request.
        while (!result && timer.elapsed() < timeout.count() + 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result;
    }

    // The state cells that read 1; every other state cell must read 0.
    QStringList triggeredCells()
    {
        QStringList set;
        const std::optional<SnmpResult> result = get(stateCellsOf(panel));
        if (!result || result->kind != SnmpResult::Kind::Ok) {
            ADD_FAILURE() << "state cells not read: " << (result ? qPrintable(result->errorText) : "no result");
            // An empty list would read as "everything at rest" and let such a comparison pass; the
            // placeholder matches no expected list.
            return {QStringLiteral("?")};
        }
        for (const SnmpValue& value : result->varBinds) {
            if (value.toInteger() == 1)
                set << value.oid;
            else
                EXPECT_EQ(value.toInteger(), 0) << qPrintable(value.oid);
        }
        // Sorted as text, so callers must sort their expected list the same way before comparing.
        set.sort();
        return set;
    }

    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    MbSecureSimProcess sim;
    SnmpClient client;
};

TEST_F(MbSecureSimTest, ServesTheSamplePanel)
{
    EXPECT_TRUE(sim.address().startsWith(QStringLiteral("127.0.0.1:"))) << qPrintable(sim.address());
    EXPECT_FALSE(sim.community().isEmpty());
    EXPECT_TRUE(sim.output().contains(QStringLiteral("Gruppe 4: Deckelkontakt Verteiler (SMG, Bereich 1)")))
        << qPrintable(sim.output());

    const QList<SnmpPeer::Cell> cells = mbsecurepanel::cells(panel);
    // Reads ten cells per request to keep each message small; mid() returns a shorter last chunk
    // when the count is no multiple of ten.
    for (qsizetype first = 0; first < cells.size(); first += 10) {
        const QList<SnmpPeer::Cell> chunk = cells.mid(first, 10);
        QStringList oids;
        for (const SnmpPeer::Cell& cell : chunk)
            oids << cell.oid;
        const std::optional<SnmpResult> result = get(oids);
        ASSERT_TRUE(result && result->kind == SnmpResult::Kind::Ok) << (result ? qPrintable(result->errorText) : "");
        // Has to stop the test on a mismatch, since the loop below indexes the answer by the
        // position in the request.
        ASSERT_EQ(result->varBinds.size(), chunk.size());
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const SnmpValue& value = result->varBinds.at(i);
            SCOPED_TRACE(qPrintable(chunk.at(i).oid));
            EXPECT_EQ(value.oid, bare(chunk.at(i).oid));
            EXPECT_EQ(value.type, chunk.at(i).type == u"string" ? SnmpValue::Type::OctetString : SnmpValue::Type::Integer);
            EXPECT_EQ(value.text(), chunk.at(i).value);
        }
    }
}

TEST_F(MbSecureSimTest, CommandsChangeExactlyTheCellsOfTheirGroup)
{
    // Groups: 1 intruder, 3 fault, 4 tamper, 7 intruder, 12 fire.
    struct Step {
        const char* command;
        QStringList triggered;  // the state cells at 1 afterwards
    };
    // The steps build on one another within one simulator: group 3 is still triggered when group 7
    // joins it, and resetting 3 must leave 7 alone.
    const Step steps[] = {
        {"ausloesen 1", {release(1)}},
        {"ruhe 1", {}},
        {"ausloesen 3", {fault(3)}},
        {"ausloesen 7", {fault(3), release(7)}},
        {"ruhe 3", {release(7)}},
        {"ruhe 7", {}},
        {"ausloesen 12", {release(12)}},
        {"ruhe 12", {}},
        {"ausloesen 4", {release(4)}},
        {"ruhe 4", {}},
        {"sabotage 4", {fault(4), release(4)}},
        {"ruhe 4", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        // The answer is an optional, and an empty one is unequal to any text, so a missing reply
        // fails here too.
        EXPECT_EQ(sim.command(QString::fromLatin1(step.command)), QStringLiteral("ok"));
        QStringList expected = step.triggered;
        expected.sort();
        EXPECT_EQ(triggeredCells(), expected);
    }
}

TEST_F(MbSecureSimTest, RefusesUnknownGroupsAndSabotageOfOtherGroupsAndGoesOn)
{
    struct Case {
        const char* command;
        const char* named;  // what the error line names
    };
    const Case cases[] = {
        {"ausloesen 99", "99"},
        {"ruhe 2x", "2x"},
        {"sabotage 1", "Sabotage"},
        {"sabotage 3", "Sabotage"},
        {"ausloesen", "Gruppe"},
        {"ausloesen 1 4", "Gruppe"},
        {"alarm 1", "alarm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::optional<QString> answer = sim.command(QString::fromLatin1(c.command));
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->startsWith(QStringLiteral("Fehler: "))) << qPrintable(*answer);
        EXPECT_TRUE(answer->contains(QLatin1String(c.named))) << qPrintable(*answer);
        // Read after each refusal, which shows both that the command changed no cell and that the
        // agent still answers.
        EXPECT_EQ(triggeredCells(), QStringList());
    }
    EXPECT_EQ(sim.command(QStringLiteral("ausloesen 2")), QStringLiteral("ok"));
    EXPECT_EQ(triggeredCells(), QStringList{release(2)});
}

TEST_F(MbSecureSimTest, StummSilencesTheAgentUntilTheNextStumm)
{
    const QStringList name{kBase + QStringLiteral(".1.2.0")};
    EXPECT_EQ(sim.command(QStringLiteral("stumm")), QStringLiteral("ok: Agent stumm"));
    // A short timeout suffices because no answer is expected; the result must still arrive,
    // carrying the Timeout kind.
    const std::optional<SnmpResult> silent = get(name, 500ms);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->kind, SnmpResult::Kind::Timeout);
    // Cells change while silent and are served once it answers again.
    EXPECT_EQ(sim.command(QStringLiteral("ausloesen 1")), QStringLiteral("ok"));

    // The same command toggles: the first call silences the agent, the second lets it answer
    // again.
    EXPECT_EQ(sim.command(QStringLiteral("stumm")), QStringLiteral("ok: Agent antwortet"));
    const std::optional<SnmpResult> answered = get(name);
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->kind, SnmpResult::Kind::Ok);
    EXPECT_EQ(answered->varBinds.value(0).text(), panel.name);
    EXPECT_EQ(triggeredCells(), QStringList{release(1)});
}

TEST_F(MbSecureSimTest, EndsWithItsAgentOnEndeOrTheEndOfInputAlsoWhenSilent)
{
    struct Case {
        const char* how;
        bool silentFirst;
        bool byEndOfInput;
    };
    const Case cases[] = {{"ende", false, false}, {"ende while silent", true, false}, {"end of input", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Runs beside the fixture's simulator, so the two need different ports and ending this one
        // must not depend on the other.
        MbSecureSimProcess own;
        ASSERT_TRUE(own.start()) << qPrintable(own.error());
        const quint16 port = own.address().section(u':', 1).toUShort();
        if (c.silentFirst) {
            EXPECT_EQ(own.command(QStringLiteral("stumm")), QStringLiteral("ok: Agent stumm"));
        }
        // Started after the optional silencing, so the limit below measures only the shutdown.
        QElapsedTimer timer;
        timer.start();
        if (c.byEndOfInput) {
            EXPECT_TRUE(own.closeInput()) << qPrintable(own.output());
        } else {
            EXPECT_EQ(own.command(QStringLiteral("ende")), QStringLiteral("ok"));
            EXPECT_TRUE(own.stop()) << qPrintable(own.output());
        }
        EXPECT_FALSE(own.isRunning());
        EXPECT_LT(timer.elapsed(), 4000) << "the agent was not stopped at once";
        QUdpSocket socket;
        // Binding the same UDP port succeeds only once the agent has released it, which shows that
        // the agent ended along with the process that started it.
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, port)) << "the agent still holds port " << port;
    }
}

}  // namespace
