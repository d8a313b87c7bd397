/*
 * Runs SnmpClient against a local agent that serves a small table of cells, and checks address
 * parsing and value conversion without an agent. A request returns at once and its result comes
 * later through a call-back from the event loop, so the tests hand over an Outcome's call-back and
 * turn the loop until the result is there. The agent can be silenced and resumed, which is how
 * time-outs and cancelled requests are brought about. The fixture builds a new agent and client
 * for each test, so cells added in one test do not show up in another.
 */
#include "intrusion/snmpclient.h"
#include "intrusion/mbsecuremib.h"
#include "peers/snmppeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace std::chrono_literals;
using Type = SnmpValue::Type;
using Kind = SnmpResult::Kind;

namespace {

// The enterprise: the cells lie where mbsecuremib.h reads them.
const QString kBase = QStringLiteral("1.3.6.1.4.1.48689");
// The argument brings its own leading dot: ".1.2.0" gives "1.3.6.1.4.1.48689.1.2.0".
QString cell(const char* rest) { return kBase + QLatin1String(rest); }

// Turns the event loop until the condition holds or the time is up. The condition is asked once
// more at the end, so one that came true in the last turn still counts.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One request's result, filled by its call-back.
struct Outcome {
    // Empty until the call-back ran, which tells a request still waiting from one that ended with
    // an error.
    std::optional<SnmpResult> result;
    SnmpClient::Callback callback()
    {
        // Captures this, so the Outcome must stay alive and in place until the result has been
        // delivered or the client is gone.
        return [this](const SnmpResult& r) { result = r; };
    }
    bool wait(int timeoutMs = 10000)
    {
        return waitFor([this] { return result.has_value(); }, timeoutMs);
    }
};

class SnmpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so nothing below needs to allow
        // for an agent that did not start.
        if (!SnmpPeer::available())
            GTEST_SKIP() << "snmpd or perl is not installed";
        // The rows are 1, 2 and 7, with a gap, so the next cell cannot be found by counting up.
        // ".1.3.1.13.1" is the last cell in order, and the test for the end of the view starts
        // from it.
        agent.setCells({
            {cell(".1.2.0"), QStringLiteral("string"), QStringLiteral("Zentrale Süd")},
            {cell(".1.1.2.0"), QStringLiteral("string"), QStringLiteral("MB-Secure Halle 3")},
            {cell(".1.3.1.1.1"), QStringLiteral("integer"), QStringLiteral("1")},
            {cell(".1.3.1.1.2"), QStringLiteral("integer"), QStringLiteral("2")},
            {cell(".1.3.1.1.7"), QStringLiteral("integer"), QStringLiteral("7")},
            {cell(".1.3.1.2.1"), QStringLiteral("string"), QStringLiteral("Eingang")},
            {cell(".1.3.1.2.2"), QStringLiteral("string"), QStringLiteral("Lager")},
            {cell(".1.3.1.2.7"), QStringLiteral("string"), QStringLiteral("Büro")},
            {cell(".1.3.1.12.1"), QStringLiteral("gauge"), QStringLiteral("0")},
            {cell(".1.3.1.13.1"), QStringLiteral("integer"), QStringLiteral("1")},
        });
        ASSERT_TRUE(agent.start()) << qPrintable(agent.error());
        ASSERT_TRUE(client.setTarget(agent.address(), agent.community()));
    }

    // Declared before the client and therefore destroyed after it: the agent outlives the client
    // that talks to it.
    SnmpPeer agent;
    SnmpClient client;
};

}  // namespace

TEST(SnmpAddress, ParsesHostAndOptionalPort)
{
    struct Case {
        const char* text;
        std::optional<SnmpAddress> expected;
    };
    // Without a port the result is 161. A bare "::1" is taken whole as an IPv6 address, so a port
    // needs the brackets, and brackets are refused around an IPv4 address. Ports run from 1 to
    // 65535 and consist of digits alone, which is why "+161" fails although a plain number
    // conversion would take it.
    const Case cases[] = {
        {"127.0.0.1", SnmpAddress{"127.0.0.1", 161}},
        {" 127.0.0.1:16100 ", SnmpAddress{"127.0.0.1", 16100}},
        {"ema-halle3.local", SnmpAddress{"ema-halle3.local", 161}},
        {"ema-halle3.local:65535", SnmpAddress{"ema-halle3.local", 65535}},
        {"::1", SnmpAddress{"::1", 161}},
        {"[::1]:1161", SnmpAddress{"::1", 1161}},
        {"[::1]", SnmpAddress{"::1", 161}},
        {"", std::nullopt},
        {"host:", std::nullopt},
        {":161", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:+161", std::nullopt},
        {"host:16a", std::nullopt},
        {"two words", std::nullopt},
        {"host;rm -rf", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]1161", std::nullopt},
        {"[127.0.0.1]:161", std::nullopt},
        {"1:2:zz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SnmpAddress::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        // Both sides are tested before they are dereferenced; a mismatch in has_value() has
        // already been reported above and must not end in reading an empty optional.
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << qPrintable(parsed->toString());
        }
    }
    // The brackets must come back in the text, or the port could not be told from the last group
    // of the address.
    EXPECT_EQ(SnmpAddress::parse(QStringLiteral("[::1]:1161"))->toString(), QStringLiteral("[::1]:1161"));
}

TEST(SnmpValue, WholeNumbersAndTextOfEachType)
{
    struct Case {
        const char* what;
        SnmpValue value;
        std::optional<qint64> integer;
        QString text;
    };
    const QString id = QStringLiteral("1.3.6.1.4.1.48689.1.1.2.0");
    // A number too large for qint64 has no integer form but keeps its digits as text. Bytes that
    // are not valid UTF-8, such as a lone FC, are read as Latin-1. EF BF BD is the valid UTF-8
    // form of the replacement character, so finding that character in the decoded text is no proof
    // of broken UTF-8. Text around a number is trimmed for the integer, while text() keeps the
    // blanks.
    const Case cases[] = {
        {"integer", {id, Type::Integer, qint64(-5)}, -5, "-5"},
        {"counter", {id, Type::Counter, qint64(4294967295)}, 4294967295, "4294967295"},
        {"gauge", {id, Type::Gauge, qint64(0)}, 0, "0"},
        {"time ticks", {id, Type::TimeTicks, qint64(360000)}, 360000, "360000"},
        {"counter64", {id, Type::Counter64, quint64(1) << 40}, qint64(1) << 40, "1099511627776"},
        {"counter64 beyond qint64", {id, Type::Counter64, ~quint64(0)}, std::nullopt, "18446744073709551615"},
        {"number as text", {id, Type::OctetString, QByteArray(" 12 ")}, 12, " 12 "},
        {"utf-8 text", {id, Type::OctetString, QByteArray("B\xC3\xBCro")}, std::nullopt, QStringLiteral("Büro")},
        {"latin-1 text", {id, Type::OctetString, QByteArray("B\xFCro")}, std::nullopt, QStringLiteral("Büro")},
        {"replacement character itself", {id, Type::OctetString, QByteArray("\xEF\xBF\xBD")}, std::nullopt,
         QString(QChar::ReplacementCharacter)},
        {"opaque", {id, Type::Opaque, QByteArray("\x01\xAB")}, std::nullopt, "01ab"},
        {"identifier", {id, Type::Oid, QStringLiteral("1.3.6.1")}, std::nullopt, "1.3.6.1"},
        {"address", {id, Type::IpAddress, QStringLiteral("127.0.0.1")}, std::nullopt, "127.0.0.1"},
        {"null", {id, Type::Null, {}}, std::nullopt, ""},
        {"noSuchInstance", {id, Type::NoSuchInstance, {}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.toInteger(), c.integer);
        EXPECT_EQ(c.value.text(), c.text);
    }
    EXPECT_EQ(SnmpValue::typeName(Type::Gauge), QStringLiteral("Gauge32"));
    EXPECT_EQ(SnmpValue::typeName(Type::EndOfMibView), QStringLiteral("endOfMibView"));
}

TEST_F(SnmpClientTest, EachTypeArrivesInItsDocumentedForm)
{
    // These cells sort behind the table, so they would give a walk past ".1.3.1.13.1" something to
    // find; they are set here and not in SetUp.
    agent.setCell(cell(".1.9.1"), QStringLiteral("objectid"), QStringLiteral(".1.3.6.1.4.1.48689"));
    agent.setCell(cell(".1.9.2"), QStringLiteral("ipaddress"), QStringLiteral("127.0.0.1"));
    agent.setCell(cell(".1.9.3"), QStringLiteral("counter"), QStringLiteral("4294967295"));
    agent.setCell(cell(".1.9.4"), QStringLiteral("timeticks"), QStringLiteral("360000"));
    Outcome outcome;
    client.get({cell(".1.9.1"), cell(".1.9.2"), cell(".1.9.3"), cell(".1.9.4")}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    ASSERT_EQ(outcome.result->kind, Kind::Ok) << qPrintable(outcome.result->errorText);
    const QList<SnmpValue>& v = outcome.result->varBinds;
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v[0].oid, cell(".1.9.1"));
    EXPECT_EQ(v[0].type, Type::Oid);
    // Set with a leading dot above, delivered without one, like the identifiers of the bindings
    // themselves.
    EXPECT_EQ(v[0].value, QVariant(QStringLiteral("1.3.6.1.4.1.48689")));
    EXPECT_EQ(v[1].type, Type::IpAddress);
    EXPECT_EQ(v[1].value, QVariant(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(v[2].type, Type::Counter);
    // 4294967295 is the largest 32-bit unsigned number and would turn negative in a signed 32-bit
    // integer, hence qint64.
    EXPECT_EQ(v[2].value, QVariant(qint64(4294967295)));
    EXPECT_EQ(v[3].type, Type::TimeTicks);
    EXPECT_EQ(v[3].value, QVariant(qint64(360000)));
}

TEST_F(SnmpClientTest, GetAnswersSeveralObjectsInOrderWithTheirTypes)
{
    Outcome outcome;
    // Requests take identifiers with or without the leading dot.
    const int id = client.get({cell(".1.1.2.0"), cell(".1.3.1.13.1"), u'.' + cell(".1.3.1.12.1")}, outcome.callback());
    // An accepted request has a number above 0; a refused one returns 0, as the test of refused
    // requests shows.
    EXPECT_GT(id, 0);
    EXPECT_FALSE(outcome.result) << "the call-back runs from the event loop, not inside get()";
    ASSERT_TRUE(outcome.wait());
    const SnmpResult& r = *outcome.result;
    ASSERT_EQ(r.kind, Kind::Ok) << qPrintable(r.errorText);
    ASSERT_EQ(r.varBinds.size(), 3);
    EXPECT_EQ(r.varBinds[0].oid, cell(".1.1.2.0"));
    EXPECT_EQ(r.varBinds[0].type, Type::OctetString);
    EXPECT_EQ(r.varBinds[0].value.toByteArray(), QByteArrayLiteral("MB-Secure Halle 3"));
    EXPECT_EQ(r.varBinds[0].text(), QStringLiteral("MB-Secure Halle 3"));
    EXPECT_FALSE(r.varBinds[0].toInteger());
    EXPECT_EQ(r.varBinds[1].type, Type::Integer);
    EXPECT_EQ(r.varBinds[1].value, QVariant(qint64(1)));
    EXPECT_EQ(r.varBinds[1].toInteger(), 1);
    EXPECT_EQ(r.varBinds[2].oid, cell(".1.3.1.12.1"));
    EXPECT_EQ(r.varBinds[2].type, Type::Gauge);
    EXPECT_EQ(r.varBinds[2].toInteger(), 0);
    // A request no longer counts as outstanding once its call-back has run.
    EXPECT_EQ(client.outstanding(), 0);

    // The dictionary reads the answers as the client delivers them.
    EXPECT_FALSE(mbsecuremib::probeProblem(r.varBinds[0]));
    // Ties the identifiers written out in this file to those the dictionary builds: ".1.3.1.13.1"
    // has to be accepted as the Release cell of row 1, and ".1.3.1.12.1" below as its Fault cell.
    // The one arrives as an integer, the other as a gauge, and both must give a reading.
    const mbsecuremib::CellReading release
        = mbsecuremib::readStateCell(mbsecuremib::stateCell(mbsecuremib::StateColumn::Release, 1), r.varBinds[1]);
    EXPECT_EQ(release.kind, mbsecuremib::CellReading::Kind::Reading) << qPrintable(release.problem);
    EXPECT_EQ(release.reading, 1);
    const mbsecuremib::CellReading fault
        = mbsecuremib::readStateCell(mbsecuremib::stateCell(mbsecuremib::StateColumn::Fault, 1), r.varBinds[2]);
    EXPECT_EQ(fault.kind, mbsecuremib::CellReading::Kind::Reading) << qPrintable(fault.problem);
    EXPECT_EQ(fault.reading, 0);

    // A cell changed by the agent is read anew; UTF-8 text arrives intact.
    agent.setCell(cell(".1.3.1.13.1"), QStringLiteral("integer"), QStringLiteral("0"));
    // A fresh Outcome is needed, because wait() on the first one would return at once with the old
    // result.
    Outcome again;
    client.get({cell(".1.3.1.13.1"), cell(".1.3.1.2.7")}, again.callback());
    ASSERT_TRUE(again.wait());
    ASSERT_EQ(again.result->varBinds.size(), 2);
    EXPECT_EQ(again.result->varBinds[0].toInteger(), 0);
    EXPECT_EQ(again.result->varBinds[1].value.toByteArray(), QStringLiteral("Büro").toUtf8());
    EXPECT_EQ(again.result->varBinds[1].text(), QStringLiteral("Büro"));
}

TEST_F(SnmpClientTest, GetBulkAnswersTheNonRepeaterOnceAndRepeatsTheRest)
{
    // A column walk's step: one object, one non-repeater: exactly the next cell.
    Outcome step;
    // The single object is the non-repeater, so the 2000 repetitions apply to nothing and one
    // binding comes back.
    client.getBulk({cell(".1.3.1.1")}, 2000, step.callback());
    ASSERT_TRUE(step.wait());
    ASSERT_EQ(step.result->kind, Kind::Ok) << qPrintable(step.result->errorText);
    ASSERT_EQ(step.result->varBinds.size(), 1);
    EXPECT_EQ(step.result->varBinds[0].oid, cell(".1.3.1.1.1"));
    EXPECT_EQ(step.result->varBinds[0].toInteger(), 1);

    // Behind the column's last row the next cell belongs to another column.
    Outcome behind;
    // A walk along a column therefore has to compare the returned identifier with the column's
    // own; an answer of kind Ok does not mean that another row was found.
    client.getBulk({cell(".1.3.1.1.7")}, 2000, behind.callback());
    ASSERT_TRUE(behind.wait());
    ASSERT_EQ(behind.result->varBinds.size(), 1);
    EXPECT_EQ(behind.result->varBinds[0].oid, cell(".1.3.1.2.1"));

    // The non-repeater once, then max-repetitions cells of the column.
    Outcome bulk;
    // One binding for the non-repeater and three for the column make four. Three repetitions use
    // up the rows 1, 2 and 7 exactly; a fourth would run on into the next column.
    client.getBulk({cell(".1.1.2"), cell(".1.3.1.2")}, 3, bulk.callback());
    ASSERT_TRUE(bulk.wait());
    ASSERT_EQ(bulk.result->kind, Kind::Ok);
    QStringList oids;
    QStringList values;
    for (const SnmpValue& vb : bulk.result->varBinds) {
        oids << vb.oid;
        values << vb.text();
    }
    EXPECT_EQ(oids, (QStringList{cell(".1.1.2.0"), cell(".1.3.1.2.1"), cell(".1.3.1.2.2"), cell(".1.3.1.2.7")}));
    EXPECT_EQ(values, (QStringList{"MB-Secure Halle 3", "Eingang", "Lager", "Büro"}));
}

TEST_F(SnmpClientTest, ExceptionValuesAreReportedAsSuchNotAsValues)
{
    Outcome get;
    // Both requests are sent before either is waited for, so their answers may arrive in either
    // order.
    client.get({cell(".1.3.1.13.99"), QStringLiteral(".1.3.6.1.2.1.1.1.0")}, get.callback());
    Outcome past;
    // Starts at the last cell served, so nothing follows. As the only object it is the
    // non-repeater, and the end is reported once, not five times.
    client.getBulk({cell(".1.3.1.13.1")}, 5, past.callback());
    ASSERT_TRUE(get.wait());
    ASSERT_TRUE(past.wait());

    ASSERT_EQ(get.result->kind, Kind::Ok) << qPrintable(get.result->errorText);
    ASSERT_EQ(get.result->varBinds.size(), 2);
    // A missing row of the served subtree, and an object outside the agent's view.
    EXPECT_EQ(get.result->varBinds[0].type, Type::NoSuchInstance);
    EXPECT_EQ(get.result->varBinds[1].type, Type::NoSuchObject);
    ASSERT_EQ(past.result->varBinds.size(), 1);
    EXPECT_EQ(past.result->varBinds[0].type, Type::EndOfMibView);
    // The request as a whole is Ok, so the caller has to look at each binding. With no value and
    // no integer, a missing row cannot be mistaken for a state of 0.
    for (const SnmpValue& vb : get.result->varBinds + past.result->varBinds) {
        SCOPED_TRACE(qPrintable(vb.oid));
        EXPECT_TRUE(vb.isException());
        EXPECT_FALSE(vb.value.isValid());
        EXPECT_TRUE(vb.text().isEmpty());
        EXPECT_FALSE(vb.toInteger());
    }
}

TEST_F(SnmpClientTest, SilentAgentTimesOutPerRequestWithoutBlockingTheLoop)
{
    int ticks = 0;
    QTimer ticker;
    // Counts turns of the event loop: about six ticks fit into the 300 ms of the short request,
    // and the check for three leaves room for a slow machine.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);

    agent.silence();
    QElapsedTimer clock;
    clock.start();
    Outcome shortWait;
    Outcome longWait;
    client.get({cell(".1.1.2.0")}, shortWait.callback(), 300ms);
    // The long time-out must still be running when the short one ends and the agent answers again,
    // with time left for the answer.
    client.get({cell(".1.3.1.13.1")}, longWait.callback(), 8s);
    EXPECT_EQ(client.outstanding(), 2);

    ASSERT_TRUE(shortWait.wait());
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(shortWait.result->kind, Kind::Timeout);
    EXPECT_FALSE(shortWait.result->errorText.isEmpty());
    // The lower limit leaves 20 ms for timers that fire a little early. The upper one lies below a
    // second, so a time-out of 300 ms rounded up to 1 s would be caught.
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 950) << "the time-out is kept to the millisecond, not rounded to seconds";
    EXPECT_GE(ticks, 3) << "the event loop ran while the request waited";
    EXPECT_FALSE(longWait.result) << "each request has its own time-out";
    EXPECT_EQ(client.outstanding(), 1);

    // The agent answers again: the request still waiting gets its answer.
    agent.resume();
    ASSERT_TRUE(longWait.wait());
    ASSERT_EQ(longWait.result->kind, Kind::Ok) << qPrintable(longWait.result->errorText);
    // value(0) gives a default value if the list is empty, so a missing binding fails the check
    // and does not crash the test.
    EXPECT_EQ(longWait.result->varBinds.value(0).toInteger(), 1);

    // The default time-out applies when a request names none.
    client.setDefaultTimeout(200ms);
    agent.silence();
    Outcome byDefault;
    client.get({cell(".1.1.2.0")}, byDefault.callback());
    // Waits 3 s at most, so a client that ignored the 200 ms and kept a much longer default would
    // fail here.
    ASSERT_TRUE(byDefault.wait(3000));
    EXPECT_EQ(byDefault.result->kind, Kind::Timeout);
    agent.resume();
}

TEST_F(SnmpClientTest, SeveralOutstandingRequestsAreAllAnswered)
{
    Outcome first;
    Outcome second;
    Outcome third;
    const int a = client.get({cell(".1.1.2.0")}, first.callback());
    const int b = client.getBulk({cell(".1.3.1.2")}, 10, second.callback());
    const int c = client.get({cell(".1.3.1.13.1")}, third.callback());
    // Counted before the event loop has had a turn, so no answer can have been delivered yet.
    EXPECT_EQ(client.outstanding(), 3);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // One wait covers all three, since the order in which the answers arrive is not fixed.
    ASSERT_TRUE(waitFor([&] { return first.result && second.result && third.result; }));
    EXPECT_EQ(first.result->varBinds.value(0).text(), QStringLiteral("MB-Secure Halle 3"));
    EXPECT_EQ(second.result->varBinds.value(0).text(), QStringLiteral("Eingang"));
    EXPECT_EQ(third.result->varBinds.value(0).toInteger(), 1);
}

TEST_F(SnmpClientTest, WrongCommunityIsDroppedByTheAgentAndTimesOut)
{
    // A client of its own, as the fixture's one already holds the right community.
    SnmpClient other;
    ASSERT_TRUE(other.setTarget(agent.address(), QStringLiteral("falsch")));
    Outcome outcome;
    // An SNMP agent does not answer a request with a wrong community, so the client cannot tell
    // this from a dead agent. The short time-out keeps the test quick.
    other.get({cell(".1.1.2.0")}, outcome.callback(), 500ms);
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.result->kind, Kind::Timeout);
    EXPECT_TRUE(outcome.result->varBinds.isEmpty());
}

TEST_F(SnmpClientTest, RefusedAndCancelledRequestsReachTheirCallBack)
{
    Outcome notNumeric;
    // A name is not a numeric identifier. The call returns 0, yet the call-back is still owed and
    // comes from the event loop like the others, so callers have one path for all results.
    EXPECT_EQ(client.get({QStringLiteral("mbSecurePanelName.0")}, notNumeric.callback()), 0);
    EXPECT_FALSE(notNumeric.result);
    ASSERT_TRUE(notNumeric.wait());
    EXPECT_EQ(notNumeric.result->kind, Kind::BadRequest);

    SnmpClient unset;
    Outcome noTarget;
    EXPECT_EQ(unset.get({cell(".1.1.2.0")}, noTarget.callback()), 0);
    ASSERT_TRUE(noTarget.wait());
    EXPECT_EQ(noTarget.result->kind, Kind::BadRequest);
    EXPECT_FALSE(unset.setTarget(QStringLiteral("host:0"), QStringLiteral("x")));

    // A new target ends what was outstanding at the old one.
    agent.silence();
    Outcome cancelled;
    client.get({cell(".1.1.2.0")}, cancelled.callback());
    // The same address and community again: setting a target ends the waiting requests even if
    // nothing about it has changed. The agent was silenced first so that no answer could get in
    // before this.
    ASSERT_TRUE(client.setTarget(agent.address(), agent.community()));
    ASSERT_TRUE(cancelled.wait());
    EXPECT_EQ(cancelled.result->kind, Kind::Cancelled);
    agent.resume();
    Outcome afterwards;
    // The client must stay usable after the cancellation, without another call of setTarget.
    client.get({cell(".1.1.2.0")}, afterwards.callback());
    ASSERT_TRUE(afterwards.wait());
    EXPECT_EQ(afterwards.result->kind, Kind::Ok);
}

TEST_F(SnmpClientTest, ClientDeletedWithOutstandingRequestsCallsNothing)
{
    bool called = false;
    auto* doomed = new SnmpClient;
    ASSERT_TRUE(doomed->setTarget(agent.address(), agent.community()));
    doomed->get({cell(".1.1.2.0")}, [&](const SnmpResult&) { called = true; });
    // A refused request waits for the loop to deliver its refusal, the one above for the agent.
    // Deleting the client has to drop both kinds.
    doomed->get({QStringLiteral("x")}, [&](const SnmpResult&) { called = true; });
    delete doomed;

    // A call-back that deletes its client stops further deliveries.
    QPointer<SnmpClient> second = new SnmpClient;
    ASSERT_TRUE(second->setTarget(agent.address(), agent.community()));
    int answers = 0;
    // The client is destroyed while it is delivering this result, so it must not touch its own
    // members after the call-back returns.
    second->get({QStringLiteral("bad")}, [&](const SnmpResult&) {
        ++answers;
        delete second.data();
    });
    second->get({QStringLiteral("bad")}, [&](const SnmpResult&) { ++answers; });
    waitFor([&] { return second.isNull(); }, 3000);
    // One more turn gives a wrongly kept second delivery the chance to run, and also one left over
    // from doomed, before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(called);
}

namespace {
// The message handler must be a plain function pointer, so its lambda cannot capture a list; the
// lines go through this function's static one, which the test clears first.
QStringList& captured()
{
    static QStringList lines;
    return lines;
}
}  // namespace

TEST_F(SnmpClientTest, CommunityNeverReachesTheLog)
{
    const QString secret = QStringLiteral("Geh31m-Community");
    // The agent uses the same secret, so the first request really succeeds and the log of an
    // answered request is covered too.
    SnmpPeer secretAgent(secret);
    secretAgent.setCells({{cell(".1.1.2.0"), QStringLiteral("string"), QStringLiteral("Halle")}});
    ASSERT_TRUE(secretAgent.start()) << qPrintable(secretAgent.error());

    captured().clear();
    // Switches on the categories by name, since lines that are filtered out would not reach the
    // handler and could not be checked.
    QLoggingCategory::setFilterRules(QStringLiteral("brelinka.snmp*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& message) {
            captured() << QString::fromLatin1(context.category) + u' ' + message;
        });

    SnmpClient logged;
    logged.setTarget(secretAgent.address(), secret);
    Outcome answered;
    logged.get({cell(".1.1.2.0")}, answered.callback());
    // Kept in a variable and asserted further down: an ASSERT here would leave the test at once,
    // with the message handler and the filter rules still in place.
    const bool gotAnswer = answered.wait();
    secretAgent.silence();
    Outcome timedOut;
    logged.get({cell(".1.1.2.0")}, timedOut.callback(), 200ms);
    const bool gotTimeout = timedOut.wait();
    Outcome refused;
    logged.get({QStringLiteral("1.3.x")}, refused.callback());
    const bool gotRefusal = refused.wait();
    // The address is refused because of its blank. This covers what setTarget itself may log while
    // it holds the community.
    logged.setTarget(QStringLiteral("bad address"), secret);
    secretAgent.resume();

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    ASSERT_TRUE(gotAnswer && gotTimeout && gotRefusal);
    EXPECT_EQ(answered.result->kind, Kind::Ok);
    EXPECT_EQ(timedOut.result->kind, Kind::Timeout);
    // Without captured lines the loop below would pass with nothing looked at. The line about the
    // time-out shows in addition that the client's own messages were among them.
    EXPECT_FALSE(captured().isEmpty());
    EXPECT_TRUE(captured().filter(QStringLiteral("timeout")).size() >= 1) << qPrintable(captured().join(u'\n'));
    for (const QString& line : captured())
        EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
}
