/*
 * Checks the client that re-sends stored maintenance and detector messages to a cloud API, and the
 * window that keeps its offline log. Requests end at a local HTTPS peer, and the client's
 * receivers are replaced by lambdas that record acknowledgements, offline lines and memo lines. A
 * test first queues an answer, then calls a send method and reads the records straight away, since
 * the call returns with the answer already handled. A fixed clock makes time stamps and file names
 * predictable. The derived fixture sends the offline lines into the window instead and looks at
 * its lines and files.
 */
#include "app/toolslib.h"
#include "cloud/synapi.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"
#include "workflow/offlinejsonlog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::ordered_json;
using Response = HttpsPeer::Response;

namespace {

// Used for the peer and for the client's link, and again as a text that must not turn up in the
// logs.
const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// Day, month, hour, minute and second all have one digit, so a missing leading zero would show in
// each of them.
const QDateTime kNow(QDate(2026, 3, 5), QTime(9, 7, 2));
// kNow as the logs write it, with the separator that stands before the text.
const QString kStamp = QStringLiteral("05.03.2026 09:07:02 : ");

// The re-send client against the local peer, with every receiver recorded.
class SynApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        // Must be in place before the first send, so that requests for the test host end at the
        // peer.
        ASSERT_TRUE(routeRequestsTo(peer));
        // A global pointer to a member of this fixture; TearDown clears it before the object goes.
        FmSynAPI = &api;
        // Ends in a slash: the client appends "api.php", which the peer then sees as the path
        // "/api.php".
        api.strAPILink = QStringLiteral("https://") + kHost + QLatin1Char('/');
        api.strVertragsNr = QStringLiteral("V1");
        api.strAnlagenNr = QStringLiteral("A1");
        api.strTechnikerNr = QStringLiteral("4711");
        api.strMadantID = QStringLiteral("Brelinka");
        api.clock = [] { return kNow; };
        // Each kind of acknowledgement leaves its own word, so one list shows which receivers ran
        // and in which order. A detector event adds its id, as in "melder 17".
        api.receivers.SchreibeStatus_WartungStart = [this] { acks << QStringLiteral("start"); };
        api.receivers.SchreibeStatus_WartungPause = [this] { acks << QStringLiteral("pause"); };
        api.receivers.SchreibeStatus_WartungWiederAufnahme = [this] { acks << QStringLiteral("wieder"); };
        api.receivers.SchreibeStatus_WartungEnde = [this] { acks << QStringLiteral("ende"); };
        api.receivers.SchreibeJsonSatz = [this](const QString& mid) { acks << QStringLiteral("melder ") + mid; };
        // Two separate logs: some lines go to both, others to the offline log alone, and the tests
        // check them apart.
        api.receivers.logLine = [this](const QString& line) { offline << line; };
        api.receivers.memoLine = [this](const QString& line) { memo << line; };
    }
    void TearDown() override
    {
        // These settings belong to the whole process and outlast the fixture. Without this, later
        // tests would keep the route to a peer that is gone, or the 400 ms limit set below.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        platform::http::setTransferTimeout(30000);
        FmSynAPI = nullptr;
    }

    // The message of the last request, decoded as the server decodes it.
    ordered_json lastMessage() const
    {
        // Without a request the result is a JSON null, which fails a comparison instead of reading
        // from an empty list.
        if (peer.requests().isEmpty())
            return {};
        const HttpsPeer::Request& request = peer.requests().last();
        // Full decoding is needed because the default of queryItemValue may leave some percent
        // codes in the text.
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        // With exceptions switched off, unreadable text gives a discarded value; the test then
        // fails on the comparison instead of ending in a throw.
        return ordered_json::parse(text.toStdString(), nullptr, false);
    }
    // A fixed event in which only the id varies, for tests that look at the answer and not at the
    // content sent.
    void sendEvent(int mid)
    {
        api.MelderSenden(QStringLiteral("20.12.2026"), QStringLiteral("14:05:12"), QStringLiteral("Feuer"),
                         QStringLiteral("004"), QStringLiteral("12"), QStringLiteral("Flur"), mid);
    }
    // Joins the lines with line breaks, so a part without one can match only inside a single line.
    static bool anyContains(const QStringList& lines, const QString& text)
    {
        return lines.join(QLatin1Char('\n')).contains(text);
    }

    HttpsPeer peer{{kHost}};
    TFmSynAPI api;
    QStringList acks;
    QStringList offline;
    QStringList memo;
};

using Sender = std::function<void(TFmSynAPI&, const QString& vertrag, const QString& anlage)>;

TEST_F(SynApiTest, StatusMessagesCarryTheStoredNumbersEncodedAndTheTimeOfTheResend)
{
    struct Case {
        const char* mid;
        int opc;
        Sender send;
        // Expected as the last offline line; lineInMemo tells whether the memo gets the same line,
        // which is not so for 950.
        QString sentLine;
        bool lineInMemo;
        QString ack;
    };
    // The quote tests the JSON escaping, while "&", "/" and the blank test the encoding of the
    // query. The literal "%22" must arrive as three characters; decoded once too often it would
    // turn into a quote.
    const QString vertrag = QStringLiteral("V 1 \"x\" %22");
    const QString anlage = QStringLiteral("A/1&2");
    const Case cases[] = {
        {"920", 2,
         [](TFmSynAPI& a, const QString& v, const QString& n) {
             a.Wartung_Start_Senden(v, n, QStringLiteral("Brelinka"), QStringLiteral("920"), QStringLiteral("4711"));
         },
         QStringLiteral("Wartungs Start gesendet Vertrags Nr.: ") + vertrag + QStringLiteral(" Anlagen Nr. : ")
             + anlage,
         true, QStringLiteral("start")},
        {"930", 5,
         [](TFmSynAPI& a, const QString& v, const QString& n) {
             a.Wartung_Pause_Senden(v, n, QStringLiteral("Brelinka"), QStringLiteral("930"), QStringLiteral("4711"));
         },
         QStringLiteral("Wartungs PAUSE gesendet"), true, QStringLiteral("pause")},
        {"940", 6,
         [](TFmSynAPI& a, const QString& v, const QString& n) {
             a.Wartung_WiederAuf_Senden(v, n, QStringLiteral("Brelinka"), QStringLiteral("940"),
                                        QStringLiteral("4711"));
         },
         QStringLiteral("Wartungs WIEDERAUFNAHME gesendet"), true, QStringLiteral("wieder")},
        {"950", 4,
         [](TFmSynAPI& a, const QString& v, const QString& n) {
             a.Wartung_Ende_Senden(v, n, QStringLiteral("Brelinka"), QStringLiteral("950"), QStringLiteral("4711"));
         },
         QStringLiteral("Wartungs Ende gesendet"), false, QStringLiteral("ende")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid);
        // The peer keeps its requests across the rounds; without clearing, the count of one below
        // would fail from the second case on.
        peer.clearRequests();
        acks.clear();
        offline.clear();
        memo.clear();
        // The answer repeats the id that was sent, because the receiver is chosen by the id in the
        // answer.
        peer.enqueue(Response::json(QByteArray(R"({"MId":)") + c.mid + R"(,"infoStr":"ok"})"));
        c.send(api, vertrag, anlage);

        ASSERT_EQ(peer.requests().size(), 1);
        const HttpsPeer::Request& request = peer.requests()[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, QStringLiteral("/api.php"));
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("api")), QStringLiteral("servicingMg"));
        ordered_json expected;
        // Ids go in as text and out as numbers: "920" becomes 920, and "4711" becomes 4711 in tId.
        expected["MId"] = std::stoi(c.mid);
        expected["MandId"] = "Brelinka";
        expected["OPC"] = c.opc;
        expected["tId"] = 4711;
        // Equals the number of param members: 4 here, 9 for a detector event.
        expected["cParam"] = 4;
        expected["param1"] = vertrag.toStdString();
        expected["param2"] = anlage.toStdString();
        // Date and time come from the client's clock, kNow, at the moment of sending; the caller
        // passes none.
        expected["param3"] = "05.03.2026";
        expected["param4"] = "09:07:02";
        // Compared as text: ordered_json keeps the order of insertion, so the order of the members
        // is checked along with their values.
        EXPECT_EQ(lastMessage().dump(), expected.dump());

        EXPECT_EQ(acks, QStringList{c.ack});
        ASSERT_FALSE(offline.isEmpty());
        // The line about sending comes after those the answer causes, as the answer is handled
        // first.
        EXPECT_EQ(offline.last(), c.sentLine);
        EXPECT_EQ(memo.contains(c.sentLine), c.lineInMemo);
    }
}

TEST_F(SynApiTest, DetectorEventIsSentWithItsStoredIdAsAlarm)
{
    struct Case {
        int mid;
        const char* gruppe;
        const char* text;
        const char* sentGruppe;
        const char* sentText;
    };
    // A group of "0" is sent as "00", also with blanks around it, while "10" and "SG3" stay as
    // they are. A text that is empty or only blanks becomes "nicht vorhanden".
    const Case cases[] = {
        {17, "0", "Büro 1", "00", "Büro 1"},
        {790, " 0 ", "   ", "00", "nicht vorhanden"},
        {2, "00", "Flur \"Ost\" 50%", "00", "Flur \"Ost\" 50%"},
        {5, "10", "", "10", "nicht vorhanden"},
        {6, "SG3", "a&b=c", "SG3", "a&b=c"},
    };
    // Blanks around the number are dropped before sending, so param1 is "V&1"; the date below is
    // trimmed likewise.
    api.strVertragsNr = QStringLiteral(" V&1 ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid);
        // The same id 1 comes back in every round, so the MId expected below can stem only from
        // the argument.
        peer.enqueue(Response::json(R"({"MId":1,"infoStr":"ok"})"));
        api.MelderSenden(QStringLiteral(" 20.12.2026 "), QStringLiteral("14:05:12"), QStringLiteral("Feuer Alarm"),
                         QStringLiteral("004"), QString::fromUtf8(c.gruppe), QString::fromUtf8(c.text), c.mid);
        ordered_json expected;
        expected["MId"] = c.mid;
        expected["MandId"] = "Brelinka";
        expected["OPC"] = 3;
        expected["tId"] = 4711;
        expected["cParam"] = 9;
        expected["param1"] = "V&1";
        expected["param2"] = "A1";
        expected["param3"] = "20.12.2026";
        expected["param4"] = "14:05:12";
        // The group comes before the detector number here, the reverse of the argument order in
        // MelderSenden. param7 is "Alarm" although "Feuer Alarm" was passed.
        expected["param5"] = c.sentGruppe;
        expected["param6"] = "004";
        expected["param7"] = "Alarm";
        expected["param8"] = "";
        expected["param9"] = c.sentText;
        EXPECT_EQ(lastMessage().dump(), expected.dump());
    }

    offline.clear();
    memo.clear();
    peer.enqueue(Response::json(R"({"MId":17,"infoStr":"ok"})"));
    api.MelderSenden(QStringLiteral("20.12.2026"), QStringLiteral("14:05:12"), QStringLiteral("Feuer"),
                     QStringLiteral("004"), QStringLiteral("0"), QStringLiteral("Büro 1"), 17);
    // The offline line holds the text percent-encoded: "ü" is c3 bc in UTF-8 and becomes %c3%bc,
    // the blank %20. It has no time stamp, which the log window adds later; the memo line has both
    // the stamp and the readable text.
    EXPECT_EQ(offline.last(),
              QStringLiteral(" Melder Senden -> ID 17, 4711, V&1, A1, 20.12.2026, 14:05:12, 00, 004, B%c3%bcro%201"));
    EXPECT_EQ(memo.last(),
              kStamp + QStringLiteral("Melder Senden -> ID 17, 4711, V&1, A1, 20.12.2026, 14:05:12, 00, 004, Büro 1"));
}

TEST_F(SynApiTest, AnswersAreRoutedByIdAndOnlyAcceptedOnesAreRecorded)
{
    struct Case {
        const char* answer;
        // Compared as a whole, so an empty list demands that no receiver ran. The two lists of
        // parts only name what must occur; empty ones check nothing.
        QStringList acks;
        QStringList offlineParts;
        QStringList memoParts;
    };
    // Members take effect in the order they stand. A code counts only once error has been read:
    // with code 5 ahead of error the recorded code stays 0 and id 18 is acknowledged, while error
    // followed by code 13 refuses id 17. A code inside an error object counts too, and a code
    // given as text is logged with its quotes.
    const Case cases[] = {
        {R"({"MId":920,"infoStr":"Start ok"})", {"start"}, {"ID 920 Wartung Start <- \"Start ok\""}, {}},
        {R"({"MId":930,"infoStr":"ok","code":0})", {"pause"}, {"Wartung Pause <- \"ok\""}, {"Wartung Pause <- \"ok\""}},
        {R"({"MId":940,"infoStr":"ok"})", {"wieder"}, {}, {"Wartung Wiederaufnahme <- \"ok\""}},
        {R"({"MId":950,"infoStr":"ok"})", {"ende"}, {}, {"Wartung Ende <- \"ok\""}},
        // Refused status messages stay unsent.
        {R"({"error":true,"code":8,"infoStr":"Datum fehler","MId":930})",
         {},
         {" Antwort Cloud  E R R O R -> Mit. ID930 = \"Datum fehler\""},
         {kStamp + "Antwort Cloud  E R R O R -> Mit. ID 930 = \"Datum fehler\""}},
        {R"({"error":true,"code":4,"MId":920})", {}, {"E R R O R -> Mit. ID920"}, {}},
        // Detector acknowledgements, with the document order of the members.
        {R"({"MId":17,"code":0,"infoStr":"ok"})",
         {"melder 17"},
         {"LOG CLCHAR 17", "LOG EndElement MId", "LOG EndElement json", "System Errorcode 0",
          " Antwort Cloud  OK -> Mit. ID 17 = \"ok\""},
         {kStamp + "Antwort Cloud  OK -> Mit. ID 17 = \"ok\""}},
        {R"({"error":1,"code":13,"infoStr":"Beim abspeichern","MId":17})",
         {},
         {"System Errorcode 13", " Antwort Cloud  E R R O R -> Mit. ID17 = \"Beim abspeichern\""},
         {kStamp + "Antwort Cloud  E R R O R -> Mit. ID 17 = \"Beim abspeichern\""}},
        {R"({"code":5,"error":true,"MId":18})", {"melder 18"}, {"System Errorcode 0"}, {}},  // code before error
        {R"({"MId":19,"error":{"code":4}})", {}, {"System Errorcode 4"}, {}},
        {R"({"error":1,"code":"x","MId":19})", {}, {"System Errorcode \"x\""}, {}},
        {R"({"infoStr":"ohne Id","code":0})", {}, {"ohne Mit. ID"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Cleared per case, otherwise a line from an earlier answer could satisfy the search for a
        // part.
        acks.clear();
        offline.clear();
        memo.clear();
        // Answers are applied by their id, not by the request that caused them.
        peer.enqueue(Response::json(c.answer));
        sendEvent(1);
        EXPECT_EQ(acks, c.acks);
        for (const QString& part : c.offlineParts)
            EXPECT_TRUE(anyContains(offline, part)) << part.toStdString();
        for (const QString& part : c.memoParts)
            EXPECT_TRUE(anyContains(memo, part)) << part.toStdString();
    }
}

TEST_F(SynApiTest, EveryRequestStartsFromACleanAnswer)
{
    // The peer hands out the answers in the order queued: a refusal, an acceptance, and one
    // without an id, for three identical requests.
    peer.enqueue(Response::json(R"({"error":1,"code":13,"MId":930})"));
    peer.enqueue(Response::json(R"({"MId":930,"infoStr":"ok"})"));
    peer.enqueue(Response::json(R"({"infoStr":"ohne Id"})"));
    for (int i = 0; i < 3; ++i)
        api.Wartung_Pause_Senden(QStringLiteral("V1"), QStringLiteral("A1"), QStringLiteral("Brelinka"),
                                 QStringLiteral("930"), QStringLiteral("4711"));
    // The earlier error does not refuse the second answer, and the third
    // answer's missing id is not taken from the second.
    EXPECT_EQ(acks, QStringList{"pause"});
    // Both values describe the last answer alone: no id, and neither 930 nor code 13 left over
    // from before.
    EXPECT_EQ(api.lastMid(), QString());
    EXPECT_EQ(api.lastErrorCode(), QStringLiteral("0"));
}

TEST_F(SynApiTest, FailedRequestsAreOnlyLoggedOffline)
{
    // Keeps the stalled case short; TearDown puts back 30000 ms.
    platform::http::setTransferTimeout(400);
    struct Case {
        const char* name;
        Response response;
        QString logPart;
    };
    // The body sent with status 500 would be a valid acknowledgement of 930, so acting on it would
    // show in acks. The last answer lacks its closing brace and cannot be parsed.
    const Case cases[] = {
        {"stall", Response::stall(), QStringLiteral("JSON Fehler Zeitüberschreitung")},
        {"refused", Response::httpError(500, R"({"MId":930,"infoStr":"must not be read"})"),
         QStringLiteral("JSON Fehler HTTP-Status 500")},
        // Qt repeats a request whose connection dropped, so every attempt is dropped.
        {"drop", Response::drop(), QStringLiteral("JSON Fehler Netzwerkfehler")},
        {"unreadable", Response::json(R"({"MId":17,"code":0)"), QStringLiteral("JSON Fehler Antwort nicht lesbar")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offline.clear();
        memo.clear();
        const Response response = c.response;
        // A handler answers every request of the round, however often Qt repeats it, where a
        // queued answer serves one. It outlives the round and so captures its own copy of the
        // response.
        peer.setHandler([response](const HttpsPeer::Request&) { return response; });
        api.Wartung_Pause_Senden(QStringLiteral("V1"), QStringLiteral("A1"), QStringLiteral("Brelinka"),
                                 QStringLiteral("930"), QStringLiteral("4711"));
        sendEvent(17);
        // One line for each of the two sends, the pause message and the detector event.
        EXPECT_EQ(offline.filter(c.logPart).size(), 2) << offline.join('\n').toStdString();
        EXPECT_FALSE(anyContains(memo, QStringLiteral("Antwort")));
        // Qt's own network error texts can contain the address of the request; neither log may
        // repeat the host, the path or the names in the query.
        const QString all = (offline + memo).join(QLatin1Char('\n'));
        for (const QString& secret :
             {kHost, QStringLiteral("api.php"), QStringLiteral("setData"), QStringLiteral("servicingMg")})
            EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    }
    // Covers all eight sends, two in each of four cases: a failed request acknowledges nothing.
    EXPECT_TRUE(acks.isEmpty());
}

TEST(SynApiCounter, MessageIdsAndErrorTexts)
{
    TFmSynAPI api;
    // The id is the counter plus one, up to 890. From 890 on it starts again at 2, not at 1, so a
    // counted id stays below 920, the lowest id of the status messages.
    const std::pair<int, int> cases[] = {{0, 1}, {888, 889}, {889, 890}, {890, 2}, {5000, 2}};
    for (const auto& [counter, expected] : cases) {
        api.intMIDCounter = counter;
        EXPECT_EQ(api.HoleMIDCounter(), expected) << counter;
    }
    EXPECT_EQ(TFmSynAPI::HoleFehlerCode(QStringLiteral("4")), QStringLiteral("Vertrags Nr. und Anlagen Nr. nicht OK"));
    EXPECT_EQ(TFmSynAPI::HoleFehlerCode(QStringLiteral("5")), QStringLiteral("Vertrag nicht aktiv"));
    // A code without a text gives an empty string.
    EXPECT_EQ(TFmSynAPI::HoleFehlerCode(QStringLiteral("x")), QString());
}

// The offline log window, filled by the client as the program wires it.
class OfflineLogTest : public SynApiTest {
protected:
    void SetUp() override
    {
        // Has to run first: it points logLine at the offline list, and the assignment below
        // replaces that. The other way round the window would stay empty.
        SynApiTest::SetUp();
        FmToolsLib = &tools;
        // Sets the paths before a test reads strLogPfad or saves a log there.
        tools.SetzePfade();
        FrmOfflineJSONLog = &window;
        // The window has a clock of its own besides api.clock; both must stand still for the
        // stamps and file names to be known.
        LogWindow::setClock([] { return kNow; });
        api.receivers.logLine = [this](const QString& line) { window.SchreibeDatensatz(line); };
    }
    void TearDown() override
    {
        LogWindow::setClock({});
        // The window and the tools are members of this fixture, so the global pointers are cleared
        // before the objects go.
        FrmOfflineJSONLog = nullptr;
        FmToolsLib = nullptr;
        SynApiTest::TearDown();
    }
    QStringList logFiles() const { return QDir(tools.strLogPfad).entryList(QDir::Files, QDir::Name); }

    // Declared before the tools and the window, so it is constructed first and destroyed last.
    TempBase base;
    TFmToolsLib tools;
    TFrmOfflineJSONLog window;
};

TEST_F(OfflineLogTest, RecordsTheResendAndSavesUnderTheSystemNumber)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Offline JSON Log"));
    EXPECT_FALSE(window.WriteLog());  // nothing logged, nothing written
    EXPECT_TRUE(logFiles().isEmpty());

    peer.enqueue(Response::json(R"({"MId":17,"infoStr":"ok"})"));
    sendEvent(17);
    ASSERT_FALSE(window.isEmpty());
    // The window puts the stamp before each line it takes; the client delivers its lines without
    // one.
    for (const QString& line : window.lines())
        EXPECT_TRUE(line.startsWith(kStamp)) << line.toStdString();
    EXPECT_TRUE(anyContains(window.lines(), kStamp + QStringLiteral("LOG CLCHAR 17")));

    struct Name {
        QString number;
        QString file;
    };
    // The name is "OfflineCloudLog", the number and the time as hhmmss: 4711 at 09:07:02 gives
    // "4711090702". Outer blanks are dropped, and dots and slashes of both kinds become "_", so
    // "../x\y" turns into "___x_y" and the file stays in the log folder.
    const Name names[] = {
        {QStringLiteral("4711"), QStringLiteral("OfflineCloudLog4711090702.txt")},
        {QString(), QStringLiteral("OfflineCloudLog090702.txt")},
        {QStringLiteral(" ../x\\y "), QStringLiteral("OfflineCloudLog___x_y090702.txt")},
    };
    for (const Name& n : names) {
        window.stAnlagenNum = n.number;
        // Saving leaves the lines in the window: the second and third call still find something to
        // write, where an empty log would return false.
        EXPECT_TRUE(window.WriteLog()) << n.file.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(tools.strLogPfad).filePath(n.file))) << n.file.toStdString();
    }
    EXPECT_EQ(logFiles().size(), 3);

    {
        ScriptedDialogs dialogs;
        // Registered before the trigger, because the action runs and shows its message inside that
        // call. WriteLog called directly above needs no dialog.
        dialogs.expect(platform::DialogKind::Informationen, QStringLiteral("Die Offline JSON Log Daten wurden"));
        window.stAnlagenNum = QStringLiteral("12");
        window.actLogSpeichern->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_TRUE(logFiles().contains(QStringLiteral("OfflineCloudLog12090702.txt")));

    window.ClearLog();
    EXPECT_TRUE(window.isEmpty());
}

}  // namespace
