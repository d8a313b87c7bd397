/*
 * Exercises the panel's MQTT side in three steps: first the JSON text of status and filter
 * messages, then the module's evaluation of incoming texts without any network, then the whole
 * link over TLS against a mosquitto broker. The module finds the shared filter and the panel type
 * through the globals FrmMQTTLib and FmSystemLib, so both fixtures point these at their own
 * members in SetUp and clear them in TearDown. The log lines collected through receivers.logLine
 * are the main evidence for what happened and in which order. In the broker tests a second client
 * plays the app: it publishes on the base topic and listens on the same topic with "/app" added,
 * where the module sends its answers. Timers and sockets only make progress while the event loop
 * runs, hence the waits through QTest.
 */
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "cloud/brokersuite.h"
#include "peers/mosquittopeer.h"
#include "support/tempbase.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// --- value types ---

struct StatusCase {
    // Appended to the failure text, since a failing row in a loop could not be told apart
    // otherwise.
    const char* name;
    QList<TRecStatusEintrag> entries;  // Checked is ignored: Add sets 0
    // Compared as one string, so the order of the keys, the escaping and the absence of blanks are
    // part of what is checked.
    QString expected;
};

TEST(MqttStatusTest, WritesTheStatusMessage)
{
    const QList<StatusCase> cases = {
        {"empty", {}, QStringLiteral("{\"status\":[]}")},
        {"one entry, no names",
         {{12, 1, 1, {}, {}, 1, 0}},
         QStringLiteral("{\"status\":[{\"gruppe\":12,\"bereich\":1,\"status\":1,\"count\":1,\"checked\":0}]}")},
        {"count -1 is left out",
         {{7, 2, 0, {}, {}, -1, 0}},
         QStringLiteral("{\"status\":[{\"gruppe\":7,\"bereich\":2,\"status\":0,\"checked\":0}]}")},
        {"names, umlaut escaped",
         {{3, 4, 1, QStringLiteral("Tür Süd"), QStringLiteral("Halle"), 0, 0}},
         QStringLiteral("{\"status\":[{\"gruppe\":3,\"bereich\":4,\"status\":1,\"gruppebezeichnung\":\"T\\u00FCr "
                        "S\\u00FCd\",\"bereichbezeichnung\":\"Halle\",\"count\":0,\"checked\":0}]}")},
        {"quote, backslash, control, euro",
         {{1, 1, 1, QStringLiteral("a\"b\\c\nd\x7f€"), {}, 2, 0}},
         QStringLiteral("{\"status\":[{\"gruppe\":1,\"bereich\":1,\"status\":1,\"gruppebezeichnung\":"
                        "\"a\\\"b\\\\c\\u000Ad\x7f\\u20AC\",\"count\":2,\"checked\":0}]}")},
        {"two entries in order, negative numbers",
         {{1, 1, 0, {}, {}, 1, 0}, {-5, 2, -1, {}, QStringLiteral("B"), 3, 0}},
         QStringLiteral("{\"status\":[{\"gruppe\":1,\"bereich\":1,\"status\":0,\"count\":1,\"checked\":0},"
                        "{\"gruppe\":-5,\"bereich\":2,\"status\":-1,\"bereichbezeichnung\":\"B\",\"count\":3,"
                        "\"checked\":0}]}")},
    };
    for (const StatusCase& c : cases) {
        TMQTTStatus status;
        // Add has no parameter for Checked, so the field of the row is not handed over and the
        // expected texts show 0 for it.
        for (const TRecStatusEintrag& e : c.entries)
            status.Add(e.GruppeID, e.BereichID, e.Status, e.GruppeBezeichnung, e.BereichBezeichnung, e.Count);
        EXPECT_EQ(status.Count(), c.entries.size()) << c.name;
        EXPECT_EQ(status.GetJsonString(), c.expected) << c.name;
    }
    // A cleared status must give the same text as one that was never filled, with the empty array
    // still present.
    TMQTTStatus status;
    status.Add(1, 1, 1, {}, {}, 1);
    status.Clear();
    EXPECT_EQ(status.GetJsonString(), "{\"status\":[]}");
}

TEST(MqttStatusTest, SingleStatusOfTheHolderHasNoCounts)
{
    // This direct form writes neither "count" nor "checked", unlike a TMQTTStatus entry. The empty
    // group name is left out here as well.
    TFrmMQTTLib lib;
    EXPECT_EQ(lib.Get_Json_Status(12, 1, 1, {}, QStringLiteral("Ö")),
              "{\"status\":[{\"gruppe\":12,\"bereich\":1,\"status\":1,\"bereichbezeichnung\":\"\\u00D6\"}]}");
}

TEST(MqttFilterTest, WritesTheFilterMessage)
{
    struct Case {
        const char* name;
        QList<int> areas;
        QList<QPair<int, int>> pairs;
        QString expected;
    };
    // An empty list leaves out its key altogether, and with both empty "filter" is still an
    // object. Areas come before pairs in the text. Duplicates are kept, as 3 added twice gives
    // [3,3].
    const QList<Case> cases = {
        {"empty", {}, {}, QStringLiteral("{\"filter\":{}}")},
        {"pairs only",
         {},
         {{12, 1}, {13, 2}},
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":12,\"bereich\":1},{\"gruppe\":13,\"bereich\":2}]}}")},
        {"areas only", {3, 3}, {}, QStringLiteral("{\"filter\":{\"bereiche\":[3,3]}}")},
        {"areas then pairs",
         {1, 2},
         {{5, 1}},
         QStringLiteral("{\"filter\":{\"bereiche\":[1,2],\"gruppen\":[{\"gruppe\":5,\"bereich\":1}]}}")},
    };
    for (const Case& c : cases) {
        TMQTTFilter filter;
        for (int area : c.areas)
            filter.AddBereich(area);
        for (const auto& [gruppe, bereich] : c.pairs)
            filter.AddGruppe(gruppe, bereich);
        EXPECT_EQ(filter.GetJsonString(), c.expected) << c.name;
    }
}

TEST(MqttFilterTest, ParsesFilterMessagesSkippingWrongElements)
{
    struct Case {
        const char* name;
        QString text;
        QList<int> areas;
        QList<QPair<int, int>> pairs;
    };
    // A bad element is skipped alone and its neighbours survive: [3,"x",4] gives 3 and 4. Numbers
    // must be whole and fit 32 bits. 4294967297 is 2^32 + 1, so a plain cut to 32 bits would turn
    // it into area 1 and let the pair 7/1 through. Text that breaks off gives nothing at all, even
    // though area 1 was already readable in it.
    const QList<Case> cases = {
        {"pairs and areas",
         QStringLiteral("{\"filter\":{\"bereiche\":[1],\"gruppen\":[{\"gruppe\":12,\"bereich\":1},"
                        "{\"bereich\":2,\"gruppe\":13}]}}"),
         {1},
         {{12, 1}, {13, 2}}},
        {"pair without area", QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":5}]}}"), {}, {}},
        {"text among areas", QStringLiteral("{\"filter\":{\"bereiche\":[3,\"x\",4]}}"), {3, 4}, {}},
        {"reset message", QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}"), {}, {}},
        {"texts, fractions, out of range",
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":\"12\",\"bereich\":1},{\"gruppe\":1.5,\"bereich\":1},"
                        "{\"gruppe\":4294967296,\"bereich\":1},{\"gruppe\":-2,\"bereich\":7}],"
                        "\"bereiche\":[2147483648,-1,null]}}"),
         {-1},
         {{-2, 7}}},
        {"pairs whose area is no 32-bit integer",
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":5,\"bereich\":\"1\"},{\"gruppe\":6,\"bereich\":1.5},"
                        "{\"gruppe\":7,\"bereich\":4294967297},{\"gruppe\":8,\"bereich\":null},"
                        "{\"gruppe\":9,\"bereich\":[2]},{\"gruppe\":10,\"bereich\":true},{\"gruppe\":11,\"bereich\":3}]}}"),
         {},
         {{11, 3}}},
        {"not JSON", QStringLiteral("{\"filter\":{\"bereiche\":[1]"), {}, {}},
        {"filter not an object", QStringLiteral("{\"filter\":[1,2]}"), {}, {}},
        {"arrays of the wrong type",
         QStringLiteral("{\"filter\":{\"bereiche\":5,\"gruppen\":{\"gruppe\":1}}}"),
         {},
         {}},
        {"no filter", QStringLiteral("{\"gruppen\":[{\"gruppe\":1,\"bereich\":1}]}"), {}, {}},
        {"not an object", QStringLiteral("[{\"filter\":{}}]"), {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh filter per row, because parsing adds to what is already there.
        TMQTTFilter filter;
        filter.ParseJson_Filter(c.text);
        // The counts have to be compared first. An index outside the list also reads as -1, so a
        // missing entry would pass for the area -1 that one of the rows expects.
        ASSERT_EQ(filter.CountBereiche(), c.areas.size()) << c.name;
        ASSERT_EQ(filter.CountGruppen(), c.pairs.size()) << c.name;
        for (int i = 0; i < c.areas.size(); ++i)
            EXPECT_EQ(filter.Get_Filter_Bereich_Von_Index(i), c.areas[i]) << c.name;
        for (int i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(filter.Get_Filter_Gruppe_GruppeID_Von_Index(i), c.pairs[i].first) << c.name;
            EXPECT_EQ(filter.Get_Filter_Gruppe_BereichID_Von_Index(i), c.pairs[i].second) << c.name;
        }
    }
}

TEST(MqttFilterTest, ParsingAddsAndIndexesOutsideGiveMinusOne)
{
    TMQTTFilter filter;
    const QString text = QStringLiteral("{\"filter\":{\"bereiche\":[9],\"gruppen\":[{\"gruppe\":12,\"bereich\":1}]}}");
    // Parsing neither clears the filter nor removes duplicates, so the second pass doubles both
    // lists. Whoever wants to replace a filter has to clear it or start with a new one.
    filter.ParseJson_Filter(text);
    filter.ParseJson_Filter(text);
    EXPECT_EQ(filter.GetJsonString(),
              "{\"filter\":{\"bereiche\":[9,9],\"gruppen\":[{\"gruppe\":12,\"bereich\":1},"
              "{\"gruppe\":12,\"bereich\":1}]}}");

    // After the two passes there are two pairs, so the indexes tried are -1, 2 and 100: before the
    // start, just past the end and far outside. The record form must carry -1 in both fields.
    for (int index : {-1, filter.CountGruppen(), 100}) {
        EXPECT_EQ(filter.Get_Filter_Gruppe_GruppeID_Von_Index(index), -1) << index;
        EXPECT_EQ(filter.Get_Filter_Gruppe_BereichID_Von_Index(index), -1) << index;
        EXPECT_EQ(filter.Get_Filter_Gruppe_Von_Index(index).GruppeID, -1) << index;
        EXPECT_EQ(filter.Get_Filter_Gruppe_Von_Index(index).BereichID, -1) << index;
    }
    EXPECT_EQ(filter.Get_Filter_Bereich_Von_Index(filter.CountBereiche()), -1);
    EXPECT_TRUE(filter.Gruppe_Ist_Gefiltert(12, 1));
    // The group is the first argument and the area the second, so the swapped pair must not match.
    EXPECT_FALSE(filter.Gruppe_Ist_Gefiltert(1, 12));
    filter.Clear();
    EXPECT_FALSE(filter.Gruppe_Ist_Gefiltert(12, 1));
    EXPECT_EQ(filter.GetJsonString(), "{\"filter\":{}}");
}

TEST(MqttFilterTest, SharedFilterIsMadeByItsFirstChange)
{
    TFrmMQTTLib lib;
    // The pointer stays null until something changes the filter, so a reader of cFilter has to
    // check it. IstGefiltert copes with the missing filter and answers false.
    EXPECT_FALSE(lib.cFilter);
    EXPECT_FALSE(lib.IstGefiltert(1, 1));
    lib.Add_Filter_Gruppe(4, 2);
    ASSERT_TRUE(lib.cFilter);
    EXPECT_TRUE(lib.IstGefiltert(4, 2));
    // Clearing empties the filter but keeps the object, so cFilter can still be used afterwards.
    lib.Clear_Filter();
    EXPECT_EQ(lib.cFilter->CountGruppen(), 0);

    TFrmMQTTLib other;
    // Clearing counts as a change too: without a filter it makes an empty one instead of doing
    // nothing.
    other.Clear_Filter();
    ASSERT_TRUE(other.cFilter);
    EXPECT_EQ(other.cFilter->GetJsonString(), "{\"filter\":{}}");
}

TEST(MqttMessageTest, MessageIdAndTopicRules)
{
    // -1 stands for "no usable id", whether the key is missing, the value is text or a fraction,
    // or the message is no JSON object. 4294967303 is 2^32 + 7 and would become 7 if it were cut
    // to 32 bits. Other negative numbers come back as they were sent, here -5.
    const QList<QPair<QString, int>> ids = {
        {QStringLiteral("{\"msgid\":7}"), 7},      {QStringLiteral("{\"filter\":{},\"msgid\":0}"), 0},
        {QStringLiteral("{\"msgid\":-1}"), -1},    {QStringLiteral("{\"msgid\":-5}"), -5},
        {QStringLiteral("{\"msgid\":\"x\"}"), -1}, {QStringLiteral("{\"msgid\":\"7\"}"), -1},
        {QStringLiteral("{\"msgid\":7.5}"), -1},   {QStringLiteral("{\"msgid\":4294967303}"), -1},
        {QStringLiteral("{\"id\":7}"), -1},        {QStringLiteral("[7]"), -1},
        {QStringLiteral("msgid 7"), -1},           {QString(), -1},
    };
    for (const auto& [text, expected] : ids)
        EXPECT_EQ(TFrmMQTTModul::Get_MsgID(text), expected) << qPrintable(text);

    // Refused are the empty topic, the MQTT wildcards + and #, and control characters. The rows
    // around 0x80 to 0x9F mark the upper control range: 0x9F is still refused, 0xA0 just after it
    // is accepted. The last topic has 70000 characters, more than the 65535 bytes that an MQTT
    // string can hold.
    const QList<QPair<QString, bool>> topics = {
        {QStringLiteral("https://nord.servicing.test/techniker"), true},
        {QStringLiteral("nord.servicing.testmüller"), true},
        {QString(), false},
        {QStringLiteral("nord+"), false},
        {QStringLiteral("nord/#"), false},
        {QStringLiteral("nord") + QChar(0) + QStringLiteral("x"), false},
        {QStringLiteral("nord\tx"), false},
        {QStringLiteral("nord\x7fx"), false},
        {QStringLiteral("nord") + QChar(0x80) + QStringLiteral("x"), false},
        {QStringLiteral("nord") + QChar(0x85) + QStringLiteral("x"), false},
        {QStringLiteral("nord") + QChar(0x9F) + QStringLiteral("x"), false},
        {QStringLiteral("nord") + QChar(0xA0) + QStringLiteral("x"), true},
        {QString(70000, QLatin1Char('a')), false},
    };
    // topicProblem gives an empty text for a usable topic. The output is cut to 40 characters so
    // that the very long topic does not flood it.
    for (const auto& [topic, usable] : topics)
        EXPECT_EQ(TFrmMQTTModul::topicProblem(topic).isEmpty(), usable) << qPrintable(topic.left(40));
}

// --- the module without a broker: evaluation and refusals ---

class MqttEvaluationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmSystemLib = &system;
        FrmMQTTLib = &lib;
        modul.receivers.logLine = [this](const QString& line) { log << line; };
        modul.strTopic = QStringLiteral("nord.servicing.testtechniker");
        // The key is the panel type that is compared with iEMA_Typ. The first function clears the
        // walk test's selection, the second adds one group to it. It takes the area before the
        // group, the reverse of the filter calls, so "write 1 12" means area 1, group 12.
        modul.walkTests.insert(
            2,
            {[this] { calls << QStringLiteral("clear"); },
             [this](int bereich, int gruppe) { calls << QStringLiteral("write %1 %2").arg(bereich).arg(gruppe); }});
    }
    void TearDown() override
    {
        // The globals point into this fixture, so they are cleared before its members are
        // destroyed.
        FrmMQTTLib = nullptr;
        FmSystemLib = nullptr;
    }

    TFmSystemLib system;
    TFrmMQTTLib lib;
    TFrmMQTTModul modul;
    QStringList log;
    QStringList calls;
};

TEST_F(MqttEvaluationTest, IncomingFilterReplacesSharedFilterAndWalkTestsOne)
{
    struct Case {
        const char* name;
        int emaTyp;
        QString message;
        QStringList calls;
        // The shared filter's JSON text after the message was evaluated.
        QString sharedFilter;
        QString logged;  // a line that must be in the log
    };
    // Every row starts from this filter. A row that expects it again shows that the message left
    // the shared filter untouched.
    const QString before = QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":99,\"bereich\":9}]}}");
    // A filter whose outer structure is wrong is refused as a whole, without even a clear. One
    // with the right structure replaces the old filter, even if no pair is left in it: the walk
    // test is then cleared and nothing written. Areas alone are not taken over, so [1,2] leaves
    // the shared filter empty.
    const QList<Case> cases = {
        {"two pairs",
         2,
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":12,\"bereich\":1},{\"gruppe\":13,\"bereich\":1}]},"
                        "\"msgid\":7}"),
         {QStringLiteral("clear"), QStringLiteral("write 1 12"), QStringLiteral("write 1 13")},
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":12,\"bereich\":1},{\"gruppe\":13,\"bereich\":1}]}}"),
         QStringLiteral("(MQTT) BereichID: 1 - GruppeID: 13")},
        {"areas alone select nothing",
         2,
         QStringLiteral("{\"filter\":{\"bereiche\":[1,2]}}"),
         {QStringLiteral("clear")},
         QStringLiteral("{\"filter\":{}}"),
         {}},
        {"reset message",
         2,
         QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}"),
         {QStringLiteral("clear")},
         QStringLiteral("{\"filter\":{}}"),
         {}},
        {"no walk test for type 0",
         0,
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":4,\"bereich\":2}]}}"),
         {},
         QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":4,\"bereich\":2}]}}"),
         QStringLiteral("(MQTT) BereichID: 2 - GruppeID: 4")},
        {"filter not an object",
         2,
         QStringLiteral("{\"filter\":\"alle\"}"),
         {},
         before,
         QStringLiteral("(MQTT) Filter mit falschem Aufbau, nicht übernommen")},
        {"pairs not an array",
         2,
         QStringLiteral("{\"filter\":{\"gruppen\":{\"gruppe\":1,\"bereich\":1}}}"),
         {},
         before,
         QStringLiteral("(MQTT) Filter mit falschem Aufbau, nicht übernommen")},
        {"areas not an array",
         2,
         QStringLiteral("{\"filter\":{\"bereiche\":1,\"gruppen\":[]}}"),
         {},
         before,
         QStringLiteral("(MQTT) Filter mit falschem Aufbau, nicht übernommen")},
        {"not JSON",
         2,
         QStringLiteral("{\"filter\":"),
         {},
         before,
         QStringLiteral("(MQTT) Nachricht ist kein JSON-Objekt, nicht ausgewertet")},
        {"command as text", 2, QStringLiteral("{\"cmd\":\"getfilter\"}"), {}, before, {}},
    };
    for (const Case& c : cases) {
        // The row before may have replaced the filter. Adding only appends, so the old content has
        // to go first.
        lib.Clear_Filter();
        lib.Add_Filter_Gruppe(99, 9);
        system.iEMA_Typ = c.emaTyp;
        calls.clear();
        log.clear();
        modul.Auswertung_JsonString(c.message);
        // Comparing the whole list also checks the order: the clear must come before the first
        // write, or it would wipe the new selection.
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(lib.cFilter->GetJsonString(), c.sharedFilter) << c.name;
        // An empty text means that the row makes no demand on the log.
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << qPrintable(log.join(u'\n'));
        }
    }
}

TEST_F(MqttEvaluationTest, PairsAreLoggedInTheOrderReceived)
{
    system.iEMA_Typ = 3;  // no walk test registered for it
    // The pairs come in descending order on purpose: had they been sorted by group or area, the
    // two lines would change places.
    modul.Auswertung_JsonString(
        QStringLiteral("{\"filter\":{\"gruppen\":[{\"gruppe\":13,\"bereich\":2},{\"gruppe\":12,\"bereich\":1}]}}"));
    const qsizetype first = log.indexOf(QStringLiteral("(MQTT) BereichID: 2 - GruppeID: 13"));
    const qsizetype second = log.indexOf(QStringLiteral("(MQTT) BereichID: 1 - GruppeID: 12"));
    ASSERT_GE(first, 0) << qPrintable(log.join(u'\n'));
    // The lines must follow each other directly, with nothing logged in between.
    EXPECT_EQ(second, first + 1);
}

TEST_F(MqttEvaluationTest, UnusableTopicBaseIsRefusedBeforeConnecting)
{
    const QList<QPair<const char*, QString>> bases = {
        {"empty", QString()},
        {"plus", QStringLiteral("nord.servicing.test+")},
        {"hash", QStringLiteral("nord.servicing.test/#")},
        {"NUL", QStringLiteral("nord") + QChar(0)},
        {"line break", QStringLiteral("nord\ntechniker")},
        {"C1 next line", QStringLiteral("nord") + QChar(0x85) + QStringLiteral("techniker")},
    };
    modul.strHost = QStringLiteral("localhost");
    modul.intPort = 1;  // nothing would answer there: a refusal must come before
    for (const auto& [name, base] : bases) {
        log.clear();
        modul.strTopic = base;
        modul.Connect();
        EXPECT_FALSE(modul.bConnectJN) << name;
        // The refusal is complete when Connect returns, as no event loop runs here. The count is
        // asserted because the next lines read both entries by index.
        ASSERT_EQ(log.size(), 2) << name << "\n" << qPrintable(log.join(u'\n'));
        EXPECT_EQ(log[0], "(MQTT) Connecting...") << name;
        EXPECT_TRUE(log[1].startsWith("(MQTT) Error: Verbindung abgelehnt, Topic-Basis nicht verwendbar: ")) << name;
        EXPECT_FALSE(modul.Subscribe(base, 0)) << name;
        EXPECT_FALSE(modul.Publish(base + QStringLiteral("/app"), 0, QStringLiteral("{}"))) << name;
    }
}

// --- against a real broker ---

class MqttBrokerTest : public BrokerSuiteTest {
protected:
    void SetUp() override
    {
        // Skipping in SetUp leaves out the test body, but TearDown still runs. The log is empty
        // then, so its password check has nothing to look at.
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto is not installed";
        ASSERT_TRUE(sharedStarted) << qPrintable(shared->error());
        FmSystemLib = &system;
        FrmMQTTLib = &lib;
        // Makes the module trust the test broker's certificate. A test that changes this setting
        // has to put it back before it expects a connection to the shared broker.
        setExtraCa(shared->caFile());
        modul.receivers.logLine = [this](const QString& line) { log << line; };
        // The broker is shared between tests, so each test gets its own topic and client id. The
        // first one runs with 1, giving the topic ending in techniker1 and the id client4712. This
        // must happen before use(), which copies both into the module.
        ++topicNumber;
        topic = QStringLiteral("https://nord.servicing.test/techniker%1").arg(topicNumber);
        use(*shared);
    }
    void TearDown() override
    {
        // Applies to the log of every test in this fixture, and looks for the password that is set
        // in the module at the end.
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(modul.strPass)) << "password in the log: " << qPrintable(line);
        // Ends the connection while the globals and the log still exist.
        modul.Reset();
        FrmMQTTLib = nullptr;
        FmSystemLib = nullptr;
    }

    void setExtraCa(const QString& file)
    {
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), file);
    }
    // Only fills in the settings; they count from the next Connect on. The host is given as a name
    // because the certificate is checked against it. The trusted CA is not touched here and has to
    // be set separately.
    void use(const MosquittoPeer& broker)
    {
        modul.strHost = QStringLiteral("localhost");
        modul.intPort = broker.port();
        modul.strUser = broker.user();
        modul.strPass = broker.password();
        modul.strClientID = QStringLiteral("client%1").arg(4711 + topicNumber);
        modul.strTopic = topic;
    }
    // Matches a whole line, not a part of one.
    bool logHas(const QString& line) const { return log.contains(line); }
    // Returns at once if the line is already in the log. To wait for a repeated line, clear the
    // log first.
    bool waitForLine(const QString& line, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return logHas(line); }, timeoutMs);
    }
    QString subscribedLine() const { return QStringLiteral("(MQTT) Subscribed to <%1> at QoS 0").arg(topic); }
    // Connects the module and waits for its subscription.
    bool connectModule()
    {
        // Two waits in a row, because the module subscribes only about a second after it is
        // connected. A message sent in between would be lost.
        modul.Connect();
        return QTest::qWaitFor([&] { return modul.bConnectJN; }, 5000) && waitForLine(subscribedLine());
    }
    // Has to come before the message whose answer is expected: answers are not retained, so a
    // later subscriber would miss them.
    bool connectApp(const MosquittoPeer& broker)
    {
        return app.connectTo(QStringLiteral("127.0.0.1"), broker.port(), broker.caFile(), broker.user(),
                             broker.password())
            && app.subscribe(topic + QStringLiteral("/app"));
    }
    QString dump() const { return log.join(u'\n'); }

    // Static, so it keeps counting although a new fixture object is made for every test.
    static inline int topicNumber = 0;

    // Declared before the other members, so it is built before them and destroyed after them.
    TempBase base;
    TFmSystemLib system;
    TFrmMQTTLib lib;
    TFrmMQTTModul modul;
    MqttAppClient app;
    QStringList log;
    QString topic;
};

TEST_F(MqttBrokerTest, ConnectsOverTlsSubscribesAfterOneSecondAndLogsMessages)
{
    EXPECT_EQ(modul.timerSubsribe->interval(), 1000);
    EXPECT_TRUE(modul.timerSubsribe->isSingleShot());
    EXPECT_EQ(modul.tiPingTimer->interval(), 10000);
    // The ping timer stands still on a new module, so tests that need ticks start it themselves
    // with a shorter interval.
    EXPECT_FALSE(modul.tiPingTimer->isActive());

    modul.Connect();
    ASSERT_EQ(log.value(0), "(MQTT) Connecting...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modul.bConnectJN; }, 5000)) << qPrintable(dump());
    EXPECT_TRUE(modul.ipqMQTT1.Connected());
    EXPECT_TRUE(modul.timerSubsribe->isActive());
    QElapsedTimer sinceConnected;
    sinceConnected.start();
    EXPECT_FALSE(logHas(subscribedLine()));
    ASSERT_TRUE(waitForLine(subscribedLine())) << qPrintable(dump());
    // The one-second timer was already running when the wait above noticed the connection, so
    // slightly less than 1000 ms may be measured. 900 leaves room for that.
    EXPECT_GE(sinceConnected.elapsed(), 900);

    ASSERT_TRUE(connectApp(*shared));
    ASSERT_TRUE(app.publish(topic, "{\"hallo\":1}"));
    ASSERT_TRUE(waitForLine(QStringLiteral("(MQTT) Message from <%1> (QoS 0):").arg(topic))) << qPrintable(dump());
    const qsizetype at = log.indexOf(QStringLiteral("(MQTT) Message from <%1> (QoS 0):").arg(topic));
    // The text follows in a line of its own right after the header, indented by further blanks.
    EXPECT_EQ(log.value(at + 1), "(MQTT)     {\"hallo\":1}");
    EXPECT_TRUE(modul.sessionState.isEmpty());
}

TEST_F(MqttBrokerTest, RefusedConnectionsAreLoggedAndReset)
{
    // A second broker with its own certificate, needed beside the shared one because only the host
    // name may be wrong in the first row.
    MosquittoPeer mismatched(anotherHostsCertificate());
    ASSERT_TRUE(mismatched.start()) << qPrintable(mismatched.error());

    struct Case {
        const char* name;
        const MosquittoPeer* broker;
        bool trustTestCa;
        QString password;
    };
    const QList<Case> cases = {
        {"certificate for another host", &mismatched, true, mismatched.password()},
        {"CA not trusted", shared, false, shared->password()},
        {"wrong password", shared, true, QStringLiteral("Falsch-Geheim-42")},
    };
    for (const Case& c : cases) {
        log.clear();
        // Each row has a single fault. For the wrong host name, the CA of that very broker is
        // trusted, so that the check cannot fail for lack of trust instead.
        setExtraCa(c.trustTestCa ? c.broker->caFile() : QString());
        use(*c.broker);
        // Must follow use(), which has just put in the broker's correct password.
        modul.strPass = c.password;
        modul.Connect();
        // A refusal may show up as an error line or as a connection status line, depending on
        // whether TLS or the login failed. Either one ends the wait.
        const bool ended = QTest::qWaitFor(
            [&] {
                for (const QString& line : log)
                    if (line.startsWith("(MQTT) Error: ") || line.startsWith("(MQTT) Connection status: 5"))
                        return true;
                return false;
            },
            5000);
        EXPECT_TRUE(ended) << c.name << "\n" << qPrintable(dump());
        // Gives events still under way time to arrive, so that a connection or subscription made
        // after the error would be noticed.
        QTest::qWait(100);
        EXPECT_FALSE(modul.bConnectJN) << c.name;
        EXPECT_FALSE(modul.ipqMQTT1.Connected()) << c.name;
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(c.password)) << c.name << ": password in the log";
        EXPECT_FALSE(logHas(subscribedLine())) << c.name;
    }
    // The same module connects once the settings are right.
    log.clear();
    setExtraCa(shared->caFile());
    use(*shared);
    EXPECT_TRUE(connectModule()) << qPrintable(dump());
}

TEST_F(MqttBrokerTest, FilterFromTheAppReachesTheWalkTestBeforeTheAcknowledgement)
{
    QStringList calls;
    system.iEMA_Typ = 2;
    modul.walkTests.insert(
        2,
        {[&] { calls << QStringLiteral("clear"); },
         [&](int bereich, int gruppe) { calls << QStringLiteral("write %1 %2").arg(bereich).arg(gruppe); }});
    // Registered for another panel type than the one set above, so its clear function must not be
    // called. Its write function is left empty.
    modul.walkTests.insert(1, {[&] { calls << QStringLiteral("wrong window"); }, {}});
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    ASSERT_TRUE(connectApp(*shared));

    ASSERT_TRUE(app.publish(topic,
                            "{\"filter\":{\"gruppen\":[{\"gruppe\":12,\"bereich\":1},"
                            "{\"gruppe\":13,\"bereich\":1}]},\"msgid\":7}"));
    // The acknowledgement goes out only after the filter was evaluated. Once it has arrived, the
    // calls and the shared filter can be checked without further waiting.
    ASSERT_TRUE(app.waitForMessages(1)) << qPrintable(dump());
    const MqttAppClient::Message ack = app.messages().first();
    EXPECT_EQ(ack.payload, "{\"ack\":7}");
    EXPECT_EQ(ack.topic, topic + "/app");
    EXPECT_EQ(ack.qos, 0);
    EXPECT_FALSE(ack.retain);

    EXPECT_EQ(calls, (QStringList{"clear", "write 1 12", "write 1 13"}));
    ASSERT_TRUE(lib.cFilter);
    EXPECT_EQ(lib.cFilter->GetJsonString(),
              "{\"filter\":{\"gruppen\":[{\"gruppe\":12,\"bereich\":1},{\"gruppe\":13,\"bereich\":1}]}}");
    const qsizetype first = log.indexOf("(MQTT) BereichID: 1 - GruppeID: 12");
    const qsizetype second = log.indexOf("(MQTT) BereichID: 1 - GruppeID: 13");
    const qsizetype acked = log.indexOf("(MQTT) {\"ack\":7}");
    // With the first index at 0 or above, the two comparisons below also prove that the other
    // lines exist, as a missing line would give -1.
    EXPECT_GE(first, 0) << qPrintable(dump());
    EXPECT_LT(first, second);
    EXPECT_LT(second, acked);
}

TEST_F(MqttBrokerTest, FilterRequestIsAnsweredAndOnlyNumberedObjectsAreAcknowledged)
{
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    ASSERT_TRUE(connectApp(*shared));

    // Before any filter exists a request publishes nothing.
    ASSERT_TRUE(app.publish(topic, "{\"cmd\":{\"getfilter\":{\"anlagennummer\":\"4711\"}}}"));
    ASSERT_TRUE(waitForLine("(MQTT) Gib mir deine Filter!!! AnlagenNr.: 4711")) << qPrintable(dump());

    lib.Add_Filter_Gruppe(12, 1);
    lib.Add_Filter_Gruppe(13, 2);
    // Areas set on this side are part of the answer to a request, although areas in an incoming
    // filter are not taken over.
    lib.cFilter->AddBereich(3);
    // Used twice below: as the expected answer, and as proof that the invalid filter changed
    // nothing.
    const QByteArray filterText =
        "{\"filter\":{\"bereiche\":[3],\"gruppen\":[{\"gruppe\":12,\"bereich\":1},{\"gruppe\":13,\"bereich\":2}]}}";
    // Not acknowledged: negative or text ids, no JSON object, an invalid
    // filter (which also leaves the shared filter alone), an empty message.
    // A plain-text command is ignored, its id acknowledged.
    for (const QByteArray& message :
         {QByteArray("{\"msgid\":-1}"), QByteArray("{\"msgid\":\"x\"}"), QByteArray("kein json {\"msgid\":1}"),
          QByteArray("[{\"msgid\":2}]"), QByteArray("{\"cmd\":\"getfilter\",\"msgid\":3}"),
          QByteArray("{\"filter\":17,\"msgid\":4}"), QByteArray()})
        ASSERT_TRUE(app.publish(topic, message));
    // Zero is a message id like any other.
    ASSERT_TRUE(app.publish(topic, "{\"msgid\":0}"));
    ASSERT_TRUE(app.publish(topic, "{\"cmd\":{\"getfilter\":{\"anlagennummer\":\"0815\"}},\"msgid\":5}"));

    ASSERT_TRUE(app.waitForMessages(4)) << qPrintable(dump());
    // Four messages are expected. The extra time lets a surplus one arrive, which the comparison
    // of the whole list would then catch.
    QTest::qWait(200);
    // For the request with an id, the filter goes out first and its acknowledgement after it.
    EXPECT_EQ(app.payloads(), (QList<QByteArray>{"{\"ack\":3}", "{\"ack\":0}", filterText, "{\"ack\":5}"}));
    EXPECT_EQ(lib.cFilter->GetJsonString().toUtf8(), filterText);
    const qsizetype asked = log.indexOf("(MQTT) Gib mir deine Filter!!! AnlagenNr.: 0815");
    ASSERT_GE(asked, 0) << qPrintable(dump());
    EXPECT_EQ(log.value(asked + 1), "(MQTT) " + QString::fromUtf8(filterText));
}

TEST_F(MqttBrokerTest, MessagesAboveTheLimitAreDroppedUnreadAndUnacknowledged)
{
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    ASSERT_TRUE(connectApp(*shared));
    // {"msgid":n,"pad":"xxx…"} of exactly `size` bytes.
    const auto message = [](int msgid, int size) {
        // The filler makes up the difference to the wanted size, less the 2 bytes that close the
        // text. For msgid 13 the start has 19 bytes, so 262144 - 19 - 2 = 262123 times x are
        // added.
        QByteArray text = "{\"msgid\":" + QByteArray::number(msgid) + ",\"pad\":\"";
        text += QByteArray(size - text.size() - 2, 'x') + "\"}";
        return text;
    };
    const int limit = TFrmMQTTModul::kMaxNachrichtBytes;
    EXPECT_EQ(limit, 262144);
    // One byte over the limit, then far over it, then exactly on it. The permitted message comes
    // last, so its acknowledgement shows that the module is done with the two before it.
    ASSERT_TRUE(app.publish(topic, message(11, limit + 1)));
    ASSERT_TRUE(app.publish(topic, message(12, 16 * 1024 * 1024)));
    ASSERT_TRUE(app.publish(topic, message(13, limit)));
    // Longer than the usual wait, since 16 MiB have to pass through the broker first.
    ASSERT_TRUE(app.waitForMessages(1, 10000)) << qPrintable(dump());
    QTest::qWait(200);
    EXPECT_EQ(app.payloads(), QList<QByteArray>{"{\"ack\":13}"});

    const QStringList dropped = log.filter(QStringLiteral("verworfen"));
    ASSERT_EQ(dropped.size(), 2) << qPrintable(dump());
    // The message names the topic, the size received (262145) and the limit (262144), but none of
    // the content.
    EXPECT_EQ(dropped[0], QStringLiteral("(MQTT) Error: Nachricht von <%1> mit %2 Bytes verworfen (höchstens %3 Bytes)")
                              .arg(topic)
                              .arg(limit + 1)
                              .arg(limit));
    EXPECT_TRUE(dropped[1].contains(QString::number(16 * 1024 * 1024)));
    // Only the message within the limit was logged and evaluated.
    EXPECT_EQ(log.count(QStringLiteral("(MQTT) Message from <%1> (QoS 0):").arg(topic)), 1);
    // The accepted text is itself logged in one line, so a line may reach the limit plus its short
    // prefix. The 100 characters allow for that.
    for (const QString& line : log)
        EXPECT_LT(line.size(), limit + 100);
}

// Both settings show only through what the broker does with them: a retained
// message would reach a later subscriber, a kept session would hold the
// subscription over a reconnection.
TEST_F(MqttBrokerTest, NothingIsRetainedAndEachConnectionStartsACleanSession)
{
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    ASSERT_TRUE(connectApp(*shared));
    ASSERT_TRUE(app.publish(topic, "{\"msgid\":21}"));
    modul.bAllesOK = true;
    // Calls the tick directly instead of waiting ten seconds for it. Together with the
    // acknowledgement of 21, both kinds of message are then on the answer topic.
    modul.tiPingTimerTimer();
    // Without this a later tick could add pings, and the checks below expect an empty answer
    // topic.
    modul.tiPingTimer->stop();
    ASSERT_TRUE(app.waitForMessages(2)) << qPrintable(dump());
    for (const MqttAppClient::Message& m : app.messages())
        EXPECT_FALSE(m.retain) << m.payload.constData();

    // Retained messages are handed out on subscribing, so only a client that subscribes after the
    // sending can reveal them.
    MqttAppClient later;
    ASSERT_TRUE(later.connectTo(QStringLiteral("127.0.0.1"), shared->port(), shared->caFile(), shared->user(),
                                shared->password()));
    ASSERT_TRUE(later.subscribe(topic + QStringLiteral("/app")));
    QTest::qWait(300);
    EXPECT_TRUE(later.payloads().isEmpty()) << later.payloads().value(0).constData();

    // Reconnected with the same client id and not subscribed again: nothing arrives.
    modul.Reset();
    log.clear();
    app.clearMessages();
    modul.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return modul.bConnectJN; }, 5000)) << qPrintable(dump());
    // Stops the automatic subscription before its second is over. From here on the module could
    // receive something only through a subscription that the broker had kept.
    modul.timerSubsribe->stop();
    EXPECT_FALSE(logHas(QStringLiteral("(MQTT) Found saved session on server, restoring local session.")));
    ASSERT_TRUE(app.publish(topic, "{\"msgid\":22}"));
    QTest::qWait(500);
    EXPECT_TRUE(log.filter(QStringLiteral("Message from")).isEmpty()) << qPrintable(dump());
    EXPECT_TRUE(app.payloads().isEmpty());

    // Subscribed again, the link works as before.
    modul.timerSubsribeTimer();
    ASSERT_TRUE(waitForLine(subscribedLine())) << qPrintable(dump());
    ASSERT_TRUE(app.publish(topic, "{\"msgid\":23}"));
    ASSERT_TRUE(app.waitForMessages(1)) << qPrintable(dump());
    // Message 22 must not turn up late either: only 23 is acknowledged.
    EXPECT_EQ(app.payloads(), QList<QByteArray>{"{\"ack\":23}"});
}

TEST_F(MqttBrokerTest, PingEveryTickCarriesThePanelLinkState)
{
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    ASSERT_TRUE(connectApp(*shared));
    modul.bAllesOK = true;
    // Shortens the ten seconds so that the test sees several ticks quickly.
    modul.tiPingTimer->setInterval(150);
    modul.tiPingTimer->start();
    ASSERT_TRUE(app.waitForMessages(2)) << qPrintable(dump());
    // Only the first two are compared, as more pings may have arrived by now.
    EXPECT_EQ(app.payloads().mid(0, 2), (QList<QByteArray>{"{\"ping\":0}", "{\"ping\":0}"}));

    modul.bAllesOK = false;  // the walk test lost its panel
    app.clearMessages();
    // Looks for the new value anywhere in the list, because a ping with 0 may still have been on
    // its way when the flag changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.payloads().contains("{\"ping\":1}"); }, 3000));
    EXPECT_TRUE(modul.tiPingTimer->isActive());
    EXPECT_TRUE(logHas("(MQTT) {\"ping\":1}"));
}

TEST_F(MqttBrokerTest, PingTimerReconnectsAfterTheBrokerRestarts)
{
    // A broker of its own, as stopping the shared one would disturb the other tests.
    MosquittoPeer broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    use(broker);
    ASSERT_TRUE(connectModule()) << qPrintable(dump());
    modul.tiPingTimer->setInterval(300);
    modul.tiPingTimer->start();

    broker.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modul.bConnectJN; }, 5000)) << qPrintable(dump());
    // From here on the log holds only the new attempts. It also removes the old subscription line,
    // so the wait for it further down can only be met by a new one.
    log.clear();
    // Each tick tries again and logs the failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("(MQTT) Connecting...") >= 2; }, 5000)) << qPrintable(dump());
    EXPECT_FALSE(modul.bConnectJN);
    const auto failures = std::count_if(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("(MQTT) Error: Verbindung fehlgeschlagen: ");
    });
    // The latest attempt may still be running when the lines are counted, so one failure fewer
    // than attempts is allowed. With two attempts logged, at least one must have failed.
    EXPECT_GE(failures, log.count("(MQTT) Connecting...") - 1) << qPrintable(dump());
    EXPECT_GE(failures, 1);

    // The module's settings are not renewed, so the broker has to come back on the same port.
    // Reconnecting and subscribing are left to the module's own timers.
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    ASSERT_TRUE(QTest::qWaitFor([&] { return modul.bConnectJN; }, 5000)) << qPrintable(dump());
    ASSERT_TRUE(waitForLine(subscribedLine())) << qPrintable(dump());

    ASSERT_TRUE(connectApp(broker));
    ASSERT_TRUE(app.publish(topic, "{\"msgid\":42}"));
    // Searches the list instead of comparing it, since the ping timer is still running and its
    // messages land among the answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.payloads().contains("{\"ack\":42}"); }, 5000)) << qPrintable(dump());
}

}  // namespace
