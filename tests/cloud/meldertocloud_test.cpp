/*
 * Drives detector registration over real HTTPS requests to a local peer and checks what goes out,
 * how answers are classified and what the user reads. Single registrations go from module()
 * through send() to the peer, and come back through the answer callback. Whole runs put a
 * MelderUpload on top of such a module, wait for its finished signal and then read the summary and
 * its closing text. The log, memo and progress lists belong to the fixture and keep growing, so
 * tests with several cases clear those they count. FmSystemLib has to be set before a module loads
 * its parameters.
 */
#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/meldertocloud.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "support/eventwait.h"
#include "support/peerroute.h"
#include "support/tempbase.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

using nlohmann::ordered_json;
using Response = HttpsPeer::Response;
using Variant = TFrmMelderToCloud::Variant;
using Kind = TFrmMelderToCloud::Answer::Kind;

namespace {

// The peer is created for this name and both API links are built from it, which lets a test
// compare the host of a request with it.
const QString kHost = QStringLiteral("api.tenant.brelinka.test");

// One detector in neutral terms; each module gets it in its callers' order.
struct Point {
    QString gruppe;
    QString melder;
    QString text;
    QString typ;
    // Shows up at the end of the CLSS log line, while the message has no member for it.
    QString selbstTest;
};

// MB-Secure takes the detector first, the other two the group first. Group 2 with detector 5
// becomes {5, 2, ...} for MB-Secure and {2, 5, ...} for dc3500 and CLSS; both must end up as
// param3 "2" and param4 "5".
MelderUpload::Row rowFor(Variant variant, const Point& p)
{
    if (variant == Variant::MbSecure)
        return {p.melder, p.gruppe, p.text, p.typ, p.selbstTest};
    return {p.gruppe, p.melder, p.text, p.typ, p.selbstTest};
}

const char* variantName(Variant variant)
{
    switch (variant) {
    case Variant::MbSecure: return "MB-Secure";
    case Variant::Dc3500: return "dc3500";
    case Variant::Clss: return "CLSS";
    }
    return "?";
}

// The message id of a registration request, or -1.
int midOf(const HttpsPeer::Request& request)
{
    // Parsing without exceptions turns unreadable text into a discarded value, which is not an
    // object and so gives -1 instead of throwing inside the peer's handler.
    const ordered_json message = ordered_json::parse(
        request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString(), nullptr, false);
    return message.is_object() && message["MId"].is_number_integer() ? message["MId"].get<int>() : -1;
}

// The registration modules against the local peer, under the tenant's host name.
class MelderToCloudTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test sends requests without
    // a listening peer and a working route.
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        FmSystemLib = &system;
        system.strCloudAPI_Link = QStringLiteral("https://") + kHost;
        system.strTechnikerNr = QStringLiteral("17");
        // Makes the clock valid for tests that never call run(): the handler of
        // answerEveryRequest() reads elapsed(), which is undefined on a timer that was not
        // started.
        clock.start();
    }
    // These http settings outlive the fixture. Two tests cut the transfer time-out to 300 and 400
    // ms, and without the reset that would carry over into the next test. The pointer is cleared
    // because `system` is destroyed together with the fixture.
    void TearDown() override
    {
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        platform::http::setTransferTimeout(30000);
        FmSystemLib = nullptr;
    }

    // A module as its read window sets it up before an upload.
    std::unique_ptr<TFrmMelderToCloud> module(Variant variant)
    {
        auto m = std::make_unique<TFrmMelderToCloud>(variant);
        // Needs FmSystemLib to be set already; run again without it, the module is left with no
        // base address, which the "no base address" case uses.
        m->SetGlobalPara();
        m->strVertragsNr = QStringLiteral("4711");
        m->strAnlagenNr = QStringLiteral("0815");
        // Both callbacks write into lists of the fixture, so the module must not outlive it. Tests
        // hold it in a local variable.
        m->logLine = [this](const QString& line) { logLines << line; };
        m->memoLine = [this](const QString& line) { memoLines << line; };
        return m;
    }

    // Sends one point and waits for its answer.
    TFrmMelderToCloud::Answer send(TFrmMelderToCloud& m, const Point& p, int mid)
    {
        std::optional<TFrmMelderToCloud::Answer> answer;
        const MelderUpload::Row row = rowFor(m.variant(), p);
        m.MelderAnlegen_GET(row.erstes, row.zweites, row.text, row.typ, row.selbstTest, mid,
                            [&](const TFrmMelderToCloud::Answer& a) { answer = a; });
        // The callback has to come later from the event loop, even when no request can be sent. A
        // caller may therefore finish its own set-up after the call returns.
        EXPECT_FALSE(answer) << "answered inside the call";
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
        // When no answer came in time, the failure is already recorded and a default answer lets
        // the caller go on to its own checks.
        return answer.value_or(TFrmMelderToCloud::Answer{});
    }

    // The message of a request as the server decodes it, and the value as it
    // stood in the address.
    ordered_json message(qsizetype i) const
    {
        return ordered_json::parse(
            peer.requests().at(i).query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString(),
            nullptr, false);
    }
    // Keeps the percent escapes, in contrast to message(), so a test can see how the value was
    // encoded and not just that it decodes properly.
    QString sentValue(qsizetype i) const
    {
        return peer.requests().at(i).query.queryItemValue(QStringLiteral("getData"), QUrl::FullyEncoded);
    }

    // Answers each registration with its own message id and `code`.
    void answerEveryRequest(std::function<int(int mid)> code = [](int) { return 0; })
    {
        // `code` is captured by value because the handler lives on in the peer after this call has
        // returned.
        peer.setHandler([this, code](const HttpsPeer::Request& request) {
            arrivals << clock.elapsed();
            const int mid = midOf(request);
            // The first arg() fills both places marked %1. Id 3 with code 0 gives
            // {"MId":3,"error":false,"code":0,"infoStr":"Melder 3"}.
            return Response::json(QStringLiteral(R"({"MId":%1,"error":%2,"code":%3,"infoStr":"Melder %1"})")
                                      .arg(mid)
                                      .arg(code(mid) == 0 ? QStringLiteral("false") : QStringLiteral("true"))
                                      .arg(code(mid))
                                      .toUtf8());
        });
    }

    // Runs `upload` to its end.
    MelderUpload::Summary run(MelderUpload& upload, const QList<MelderUpload::Row>& rows, int timeoutMs = 20000)
    {
        bool ended = false;
        const auto connection = QObject::connect(&upload, &MelderUpload::finished, [&] { ended = true; });
        // Restarted so that the arrival times count from the start of this run and not from
        // SetUp().
        clock.start();
        // The memo must be empty when a run starts: at row 1 the callback expects 0 lines, at row
        // 2 one line, and so on. A test that runs twice has to clear memoLines in between.
        upload.start(rows, [this](int nr, int, int mid, const MelderUpload::Row&) {
            progress << mid;
            // The previous request has had its answer before the next goes out.
            EXPECT_EQ(memoLines.size(), nr - 1);
        });
        EXPECT_TRUE(waitFor([&] { return ended; }, timeoutMs));
        // The slot refers to the local `ended`, and the upload outlives this function, so the
        // connection must not stay.
        QObject::disconnect(connection);
        return upload.summary();
    }

    // Declared first, so it is built before the peer and the system library and destroyed after
    // them.
    TempBase base;
    HttpsPeer peer{{kHost}};
    TFmSystemLib system;
    QStringList logLines;  // the cloud log window
    QStringList memoLines;  // the read window's memo
    QList<int> progress;
    QList<qint64> arrivals;  // ms after the start of the run
    QElapsedTimer clock;
};

}  // namespace

// The same detector gives the same message from every module, whichever
// order its callers pass group and detector in; the log line shows them in
// the module's own order.
TEST_F(MelderToCloudTest, EveryModuleSendsTheSameMessageAndLogsInItsOwnOrder)
{
    // The blanks around type and mark are deliberate: the expected message and log lines hold
    // "BMG" and "J" without them.
    const Point flur{QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("Flur"), QStringLiteral(" BMG "),
                     QStringLiteral(" J ")};
    // The log puts the second value of the row before the first. MB-Secure passes {5, 2} and logs
    // "2, 5"; the others pass {2, 5} and log "5, 2".
    const struct {
        Variant variant;
        const char* logTail;
    } cases[] = {
        {Variant::MbSecure, "ID 1, 17, 4711, 0815, 2, 5, BMG, Flur"},
        {Variant::Dc3500, "ID 1, 17, 4711, 0815, 5, 2, BMG, Flur"},
        {Variant::Clss, "ID 1, 17, 4711, 0815, 5, 2, BMG, Flur, J"},
    };
    // Date (10), blank (1), time (8) and " : " (3) make 22 characters, which is why the
    // comparisons below start at mid(22).
    const QRegularExpression stamp(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : )"));
    for (const auto& c : cases) {
        SCOPED_TRACE(variantName(c.variant));
        peer.clearRequests();
        logLines.clear();
        memoLines.clear();
        peer.enqueue(Response::json(R"({"MId":1,"code":0,"infoStr":"Melder angelegt"})"));
        auto m = module(c.variant);
        const TFrmMelderToCloud::Answer answer = send(*m, flur, 1);

        ASSERT_EQ(peer.requests().size(), 1);
        const HttpsPeer::Request& request = peer.requests()[0];
        EXPECT_EQ(request.method, "GET");
        // The part after the colon is cut off, so a port in the host header does not matter.
        EXPECT_EQ(request.host.section(QLatin1Char(':'), 0, 0), kHost);
        EXPECT_EQ(request.path, QStringLiteral("/api.php"));
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("api")), QStringLiteral("servicingMg"));
        EXPECT_EQ(request.query.queryItems().size(), 2);
        // Comparing the dump of an ordered_json also fixes the order of the members and their
        // kinds: MId, OPC and cParam are numbers, while the technician and all params are texts.
        EXPECT_EQ(message(0).dump(),
                  R"({"MId":1,"MandId":"Brelinka","OPC":10,"tId":"17","cParam":7,"param1":"4711",)"
                  R"("param2":"0815","param3":"2","param4":"5","param5":"Alarm","param6":"BMG","param7":"Flur"})");

        EXPECT_EQ(answer.kind, Kind::Accepted);
        ASSERT_EQ(logLines.size(), 2);
        EXPECT_TRUE(stamp.match(logLines[0]).hasMatch()) << logLines[0].toStdString();
        EXPECT_EQ(logLines[0].mid(22), QStringLiteral("Melder Anlegen -> ") + QLatin1String(c.logTail));
        EXPECT_TRUE(stamp.match(logLines[1]).hasMatch()) << logLines[1].toStdString();
        const QString answerLine = QStringLiteral("ANTWORT ID 1 Melder in die Cloud senden \"Melder angelegt\" (Code 0)");
        EXPECT_EQ(logLines[1].mid(22), answerLine);
        // The memo gets the answer line without the time stamp and nothing for the request itself,
        // whereas the log has a line for both.
        EXPECT_EQ(memoLines, QStringList{answerLine});
    }
}

// Texts, types and the CLSS control group as they reach the message; the
// technician always goes as a text.
TEST_F(MelderToCloudTest, ValuesAreEncodedForTheAddressAndReadBackUnchanged)
{
    // A text that is empty or only blanks is replaced by "Meldertext fehlt", and blanks at the
    // ends are dropped: " Flur Nord " is sent as "Flur Nord" and stands as Flur%20Nord in the
    // address. A percent sign is itself encoded, so "100% Feuer" becomes 100%25%20Feuer and
    // decodes to the original.
    const struct {
        const char* name;
        Variant variant;
        Point point;
        const char* param3;
        const char* param4;
        const char* param6;
        const char* param7;  // as the server reads it
        const char* inAddress;  // part of the value as it stood in the address; null: no check
        // The log shows the text in its encoded form, and this comparison is case-sensitive: the
        // hex digits are lower case, as in %c3%bc for "ü".
        const char* logText;  // the text at the end of the log line (CLSS: before the mark)
    } cases[] = {
        {"blanks only", Variant::MbSecure, {"1", "2", "   ", "", ""}, "1", "2", "", "Meldertext fehlt",
         "Meldertext%20fehlt", "Meldertext%20fehlt"},
        {"empty text", Variant::Dc3500, {"1", "2", "", "BMG", ""}, "1", "2", "BMG", "Meldertext fehlt", nullptr,
         "Meldertext%20fehlt"},
        {"two words", Variant::Dc3500, {"1", "2", " Flur Nord ", "Rauch melder", ""}, "1", "2", "Rauch melder",
         "Flur Nord", "Flur%20Nord", "Flur%20Nord"},
        {"umlaut", Variant::MbSecure, {"1", "2", "Tür Süd", "", ""}, "1", "2", "", "Tür Süd", "T%c3%bcr%20S%c3%bcd",
         "T%c3%bcr%20S%c3%bcd"},
        {"percent sign", Variant::MbSecure, {"1", "2", "100% Feuer", "", ""}, "1", "2", "", "100% Feuer",
         "100%25%20Feuer", "100%25%20Feuer"},
        {"quotes and query signs", Variant::Clss, {"1&x=2", "2", "A \"B\"&getData=1", "", "N"}, "1&x=2", "2", "",
         "A \"B\"&getData=1", nullptr, "A%20%22B%22%26getData%3d1"},
        {"CLSS control group", Variant::Clss, {"SG3", "00", "Steuergruppe", "SG", "J"}, "SG3", "00", "SG",
         "Steuergruppe", nullptr, "Steuergruppe"},
    };
    // The fixed id 1 matches the id that both loops of this test send.
    peer.setHandler([](const HttpsPeer::Request&) { return Response::json(R"({"MId":1,"code":0})"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        logLines.clear();
        auto m = module(c.variant);
        send(*m, c.point, 1);
        ASSERT_EQ(peer.requests().size(), 1);
        const ordered_json sent = message(0);
        // Stops here if the value did not parse, since looking up a member in something that is
        // not an object throws.
        ASSERT_TRUE(sent.is_object()) << sentValue(0).toStdString();
        // MId, MandId, OPC, tId, cParam and param1 to param7. Quotes or "&" in a text must not add
        // a member or cut one off.
        EXPECT_EQ(sent.size(), 12u);
        EXPECT_EQ(sent["param3"], c.param3);
        EXPECT_EQ(sent["param4"], c.param4);
        EXPECT_EQ(sent["param6"], c.param6);
        EXPECT_EQ(sent["param7"], c.param7);
        if (c.inAddress) {
            // Upper or lower case hex digits are both valid in an address, so the case is ignored
            // here.
            EXPECT_TRUE(sentValue(0).contains(QLatin1String(c.inAddress), Qt::CaseInsensitive))
                << sentValue(0).toStdString();
        }
        // The address holds nothing that could end the value or start another parameter.
        EXPECT_FALSE(sentValue(0).contains(QRegularExpression(QStringLiteral("[&=# \"]"))));
        ASSERT_FALSE(logLines.isEmpty());
        // CLSS puts the self-test mark after the text, so its line ends in ", Steuergruppe, J";
        // the lines of the other modules end with the text.
        const QString logText = QLatin1String(", ") + QLatin1String(c.logText)
            + (c.variant == Variant::Clss ? QLatin1String(", ") + c.point.selbstTest : QString());
        EXPECT_TRUE(logLines[0].endsWith(logText)) << logLines[0].toStdString();
    }

    // Leading zeros survive because the number is sent as a text, and outer blanks are removed.
    // The value 12,"OPC":4 must stay inside the quotes of tId; if it broke out, it would change
    // the OPC member, which is checked to be still 10.
    const std::pair<const char*, const char*> technicians[] = {
        {"4711", "4711"}, {"0815", "0815"}, {" 4711 ", "4711"}, {"12,\"OPC\":4", "12,\"OPC\":4"}, {"", ""}};
    for (const auto& [number, expected] : technicians) {
        SCOPED_TRACE(testing::Message() << "tId \"" << number << '"');
        peer.clearRequests();
        auto m = module(Variant::Dc3500);
        m->strTechnikerNr = QString::fromUtf8(number);
        send(*m, {"1", "2", "x", "", ""}, 1);
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(message(0)["tId"], ordered_json(expected));
        EXPECT_EQ(message(0)["OPC"], 10);
    }
}

// What the cloud answers, each with the line in the log and the memo.
TEST_F(MelderToCloudTest, EveryAnswerIsReportedWithItsCode)
{
    // Lets the stalled case end well within the 10 seconds that send() waits.
    platform::http::setTransferTimeout(300);
    const struct {
        const char* name;
        Response response;
        bool withBase;
        // Any code other than 0 counts as refused, even without an error member, as with code 5.
        // The id is decisive before the code: an answer for 950 to request 7 is a mismatch
        // although its code is 0.
        Kind kind;
        // The star stands for the rest of the line, which is not compared where the wording of an
        // error would follow.
        const char* memo;  // the memo line, or its start when it ends in "*"
    } cases[] = {
        {"accepted", Response::json(R"({"MId":7,"code":0,"infoStr":"ok"})"), true, Kind::Accepted,
         R"(ANTWORT ID 7 Melder in die Cloud senden "ok" (Code 0))"},
        {"refused", Response::json(R"({"MId":7,"error":true,"code":13,"infoStr":"Vertrag fehlt"})"), true,
         Kind::Refused, R"(ANTWORT ID 7 Melder in die Cloud senden "Vertrag fehlt" (Code 13))"},
        {"code without error member", Response::json(R"({"MId":7,"code":5,"infoStr":"x"})"), true, Kind::Refused,
         R"(ANTWORT ID 7 Melder in die Cloud senden "x" (Code 5))"},
        {"another message id", Response::json(R"({"MId":950,"code":0,"infoStr":"Wartung Ende"})"), true,
         Kind::Mismatch,
         R"(ANTWORT ID 950 Melder in die Cloud senden "Wartung Ende" (Code 0) passt nicht zur Anfrage ID 7)"},
        {"not JSON", Response::json("<html>kein json</html>"), true, Kind::Unreadable, "JSON Fehler -> ID 7: *"},
        {"server error", Response::httpError(500), true, Kind::NoAnswer,
         "KEINE ANTWORT ID 7 Melder in die Cloud senden: *"},
        {"stalled peer", Response::stall(), true, Kind::NoAnswer, "KEINE ANTWORT ID 7 Melder in die Cloud senden: *"},
        {"no base address", Response::json(R"({"MId":7,"code":0})"), false, Kind::NoAnswer,
         "KEINE ANTWORT ID 7 Melder in die Cloud senden: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        peer.setHandler([&c](const HttpsPeer::Request&) { return c.response; });
        logLines.clear();
        memoLines.clear();
        auto m = module(Variant::MbSecure);
        // Loads the parameters a second time while there is no system library, which leaves the
        // module without an address. The pointer is put back at once. The send must then report
        // NoAnswer without any request reaching the peer.
        if (!c.withBase) {
            FmSystemLib = nullptr;
            m->SetGlobalPara();
            FmSystemLib = &system;
        }
        const TFrmMelderToCloud::Answer answer = send(*m, {"1", "2", "Flur", "", ""}, 7);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(peer.requests().size(), c.withBase ? 1 : 0);
        ASSERT_EQ(memoLines.size(), 1);
        const QString memo = QString::fromUtf8(c.memo);
        if (memo.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(memoLines[0].startsWith(memo.chopped(1))) << memoLines[0].toStdString();
        else
            EXPECT_EQ(memoLines[0], memo);
        // One line for the request and one for the outcome, even when nothing could be sent.
        ASSERT_EQ(logLines.size(), 2);
        EXPECT_TRUE(logLines[0].contains(QStringLiteral(" : Melder Anlegen -> ID 7, ")));
        EXPECT_TRUE(logLines[1].endsWith(QStringLiteral(" : ") + memoLines[0]));
    }
}

// A run sends the rows in order, one at a time and the pause apart, and
// tells whether every row was accepted.
TEST_F(MelderToCloudTest, RunSendsRowsInOrderOneAtATimeAndCountsTheAnswers)
{
    auto m = module(Variant::Dc3500);
    QList<MelderUpload::Row> rows;
    // The detector number equals the position of the row, and a run numbers its messages from 1,
    // so MId, param4 and param7 together prove the order.
    for (int i = 1; i <= 4; ++i)
        rows << rowFor(Variant::Dc3500, {QStringLiteral("1"), QString::number(i), QStringLiteral("M%1").arg(i), {}, {}});

    {
        SCOPED_TRACE("all accepted");
        answerEveryRequest();
        MelderUpload upload(*m);
        const MelderUpload::Summary s = run(upload, rows);
        ASSERT_EQ(peer.requests().size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(message(i)["MId"], i + 1);
            EXPECT_EQ(message(i)["param4"], std::to_string(i + 1));
            EXPECT_EQ(message(i)["param7"], "M" + std::to_string(i + 1));
        }
        EXPECT_EQ(progress, (QList<int>{1, 2, 3, 4}));
        ASSERT_EQ(arrivals.size(), 4);
        // Measured at the peer between neighbouring requests, so the time for the answer is
        // included and the gap is normally longer than the pause. The 10 ms allow for inexact
        // timers.
        for (int i = 1; i < 4; ++i)
            EXPECT_GE(arrivals[i] - arrivals[i - 1], MelderUpload::kPauseMs - 10) << "row " << i + 1;
        EXPECT_EQ(s.accepted, 4);
        EXPECT_FALSE(s.cancelled || s.stopped);
        EXPECT_EQ(MelderUpload::closingText(s), QStringLiteral("Daten wurden in die Cloud geladen."));
        EXPECT_EQ(memoLines.size(), 4);
    }
    {
        SCOPED_TRACE("refused and mismatched");
        peer.clearRequests();
        // run() compares the number of memo lines with the row number, so the four lines of the
        // first run have to go.
        memoLines.clear();
        progress.clear();
        peer.setHandler([](const HttpsPeer::Request& request) {
            const int mid = midOf(request);
            // Row 2 is refused with code 13 and row 3 gets an answer for id 930. Neither stops the
            // run, and rows 1 and 4 are accepted.
            if (mid == 2)
                return Response::json(R"({"MId":2,"error":1,"code":13,"infoStr":"nein"})");
            return Response::json(QByteArray(R"({"MId":)") + QByteArray::number(mid == 3 ? 930 : mid)
                                  + R"(,"code":0})");
        });
        MelderUpload upload(*m);
        upload.pauseMs = 1;
        const MelderUpload::Summary s = run(upload, rows);
        EXPECT_EQ(peer.requests().size(), 4);
        EXPECT_EQ(s.accepted, 2);
        // The mismatched answer is counted as refused too: row 2 with its code and row 3 with the
        // foreign id make 2.
        EXPECT_EQ(s.refused, 2);
        EXPECT_EQ(MelderUpload::closingText(s), QStringLiteral("Von 4 Meldepunkten hat die Cloud 2 angenommen, 2 abgelehnt."));
        EXPECT_TRUE(memoLines[1].endsWith(QStringLiteral("(Code 13)")));
        EXPECT_TRUE(memoLines[2].endsWith(QStringLiteral("passt nicht zur Anfrage ID 3")));
    }
}

// A stalled cloud costs one time-out: the run stops at the first request
// without an answer and says how far it came.
TEST_F(MelderToCloudTest, StalledCloudStopsTheRunAfterOneTimeOut)
{
    platform::http::setTransferTimeout(400);
    // The queued answer serves the first request; the handler stalls those after it.
    peer.enqueue(Response::json(R"({"MId":1,"code":0})"));
    peer.setHandler([](const HttpsPeer::Request&) { return Response::stall(); });
    auto m = module(Variant::MbSecure);
    QList<MelderUpload::Row> rows(6, MelderUpload::Row{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x"), {}, {}});
    MelderUpload upload(*m);
    upload.pauseMs = 1;

    // While the second request waits, no third one goes out.
    bool ended = false;
    QObject::connect(&upload, &MelderUpload::finished, [&] { ended = true; });
    upload.start(rows);
    ASSERT_TRUE(waitFor([&] { return peer.requests().size() == 2; }, 5000));
    // Shorter than the 400 ms time-out, so this looks at the run while request 2 is still open.
    QTest::qWait(200);
    EXPECT_EQ(peer.requests().size(), 2);
    ASSERT_TRUE(waitFor([&] { return ended; }, 5000));
    QTest::qWait(300);  // nothing more follows

    EXPECT_EQ(peer.requests().size(), 2);
    const MelderUpload::Summary& s = upload.summary();
    // The unanswered request counts as sent: 1 accepted and 1 unanswered make 2, and the closing
    // text reports the other 6 - 2 = 4 rows as not sent.
    EXPECT_EQ(s.sent, 2);
    EXPECT_EQ(s.accepted, 1);
    EXPECT_EQ(s.unanswered, 1);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(MelderUpload::closingText(s),
              QStringLiteral("Von 6 Meldepunkten hat die Cloud 1 angenommen, 1 ohne Antwort. Die Cloud antwortet "
                             "nicht; die Übertragung wurde beendet, 4 Meldepunkte wurden nicht gesendet."));
}

// Cancels once in the pause after an answered row and once while a request is open. Either way
// cancel() has to end the run before it returns, emit finished exactly once and let no further row
// go out.
TEST_F(MelderToCloudTest, RunCanBeCancelledBetweenRowsAndDuringARequest)
{
    auto m = module(Variant::Clss);
    const QList<MelderUpload::Row> rows(4, MelderUpload::Row{QStringLiteral("1"), QStringLiteral("2"),
                                                             QStringLiteral("x"), {}, QStringLiteral("N")});
    const struct {
        const char* name;
        bool stall;  // the peer never answers
        // The 300 ms leave time to cancel before row 2 is due; in the stalled case the pause is
        // never reached.
        int pauseMs;
        int memoLines;  // when the run is cancelled, and after it
        int accepted;
        int unanswered;
        const char* closing;
    } cases[] = {
        {"between rows", false, 300, 1, 1, 0,
         "Von 4 Meldepunkten hat die Cloud 1 angenommen. Die Übertragung wurde abgebrochen, 3 Meldepunkte wurden "
         "nicht gesendet."},
        {"during a request", true, 1, 0, 0, 1,
         "Von 4 Meldepunkten hat die Cloud 0 angenommen, 1 ohne Antwort. Die Übertragung wurde abgebrochen, 3 "
         "Meldepunkte wurden nicht gesendet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        memoLines.clear();
        logLines.clear();
        if (c.stall)
            peer.setHandler([](const HttpsPeer::Request&) { return Response::stall(); });
        else
            answerEveryRequest();
        MelderUpload upload(*m);
        upload.pauseMs = c.pauseMs;
        int finishedCount = 0;
        QObject::connect(&upload, &MelderUpload::finished, [&] { ++finishedCount; });
        upload.start(rows);
        // The memo count tells the two situations apart: one line means the answer has been
        // reported and the pause is running, none means the request is still waiting.
        ASSERT_TRUE(waitFor([&] { return peer.requests().size() == 1 && memoLines.size() == c.memoLines; }, 5000));
        upload.cancel();
        EXPECT_FALSE(upload.isRunning());
        EXPECT_EQ(finishedCount, 1);
        // Waits beyond the moment at which the next row would have been sent, 600 ms for the first
        // case, to catch a timer that was left running.
        QTest::qWait(c.pauseMs + 300);
        EXPECT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(finishedCount, 1);
        EXPECT_EQ(memoLines.size(), c.memoLines);  // an aborted request has no answer line
        // The request line plus an answer line if there was one: 2 between rows, 1 during a
        // request.
        EXPECT_EQ(logLines.size(), 1 + c.memoLines);
        const MelderUpload::Summary& s = upload.summary();
        EXPECT_TRUE(s.cancelled);
        EXPECT_EQ(s.accepted, c.accepted);
        // The aborted request is counted as unanswered and not as unsent, so 3 of the 4 rows are
        // reported as not sent in both cases.
        EXPECT_EQ(s.unanswered, c.unanswered);
        EXPECT_EQ(MelderUpload::closingText(s), QString::fromUtf8(c.closing));
    }
}

// Registration answers carry the running numbers that the servicing client
// reads as check (900, 901), status (920 to 950) and file (999) answers.
// None of them reaches that client, its receivers or a queued detector event.
TEST_F(MelderToCloudTest, LongRunReachesNoCheckStatusFileOrEventReceiver)
{
    TFmMandantlib mandant;
    TFmCloudAPI api;
    // The globals point to local objects, so they are cleared at the end of the test. The link and
    // the client id are filled in before SetzeParameter() loads them.
    FmMandantlib = &mandant;
    FmCloudAPI = &api;
    mandant.strAPILink = QStringLiteral("https://") + kHost;
    mandant.strMandantID = QStringLiteral("Brelinka");
    api.SetzeParameter();
    api.strTechnikerNr = QStringLiteral("17");
    system.itArtDerWartung = 1;

    QStringList reached;
    // Each receiver notes the number it stands for, so a failure names the receivers that were
    // reached.
    auto& r = api.receivers;
    r.logLine = [](const QString&) {};
    r.fireCheck = [&](const TFmCloudAPI::CheckAnswer&) { reached << QStringLiteral("900"); };
    r.intrusionCheck = [&](const TFmCloudAPI::CheckAnswer&) { reached << QStringLiteral("901"); };
    r.anyAnswerErrorCode = [&](int) { reached << QStringLiteral("any"); };
    r.wartungStart = [&] { reached << QStringLiteral("920"); };
    r.wartungPause = [&] { reached << QStringLiteral("930"); };
    r.wartungWieder = [&] { reached << QStringLiteral("940"); };
    r.wartungEnde = [&] { reached << QStringLiteral("950"); };
    r.fileAnswer = [&](const QString&) { reached << QStringLiteral("999"); };

    // The client's last answer: a good check.
    peer.enqueue(Response::json(R"({"MId":900,"code":0,"infoStr":"Klinik"})"));
    api.CloudAnMeldung(QStringLiteral("4711"), QStringLiteral("0815"), QStringLiteral("900"));
    // Checked without waiting: the check call returns after its answer has been handled, first by
    // the general receiver and then by the one for 900.
    ASSERT_EQ(reached, (QStringList{QStringLiteral("any"), QStringLiteral("900")}));
    reached.clear();
    // A snapshot of the client's last answer. A registration that went through the client would
    // overwrite it, and the comparison after the run would show that.
    const QStringList before{api.lastCode(), api.lastErrorCode(), api.lastInfo(), api.lastMid()};
    ASSERT_EQ(before[3], QStringLiteral("900"));

    // A stored event sent as 950 waits for its answer meanwhile.
    peer.setHandler([](const HttpsPeer::Request& request) {
        // Events travel in setData and registrations in getData, which lets the peer hold back the
        // event while it answers the run.
        if (request.query.hasQueryItem(QStringLiteral("setData")))
            return Response::stall();
        const int mid = midOf(request);
        return Response::json(QStringLiteral(R"({"MId":%1,"code":0,"infoStr":"Klinik"})").arg(mid).toUtf8());
    });
    bool eventConfirmed = false;
    api.MelderSenden(QStringLiteral("01.01.2026"), QStringLiteral("10:00:00"), QStringLiteral("Alarm"),
                     QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("Flur"), 950,
                     [&] { eventConfirmed = true; });
    // The event must be at the peer before the run begins, so that it is truly open when
    // registration 950 is answered.
    ASSERT_TRUE(waitFor([&] { return peer.requests().size() == 2; }, 5000));

    auto m = module(Variant::MbSecure);
    QList<MelderUpload::Row> rows;
    // 1000 rows give the ids 1 to 1000 and so pass through every number that the receivers above
    // stand for.
    for (int i = 1; i <= 1000; ++i)
        rows << MelderUpload::Row{QString::number(i), QStringLiteral("1"), QStringLiteral("M"), {}, {}};
    MelderUpload upload(*m);
    upload.pauseMs = 0;
    bool ended = false;
    QObject::connect(&upload, &MelderUpload::finished, [&] { ended = true; });
    upload.start(rows);
    ASSERT_TRUE(waitFor([&] { return ended; }, 120000));

    const MelderUpload::Summary& s = upload.summary();
    EXPECT_EQ(s.accepted, 1000);
    EXPECT_EQ(MelderUpload::closingText(s), QStringLiteral("Daten wurden in die Cloud geladen."));
    // The check, the event and the 1000 registrations.
    EXPECT_EQ(peer.requests().size(), 1002);
    // The list counts from 0, so index 949 is the answer to id 950. It shares its number with the
    // waiting event and must not confirm it.
    EXPECT_EQ(memoLines[949], QStringLiteral("ANTWORT ID 950 Melder in die Cloud senden \"Klinik\" (Code 0)"));
    EXPECT_TRUE(reached.isEmpty()) << reached.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(eventConfirmed);
    EXPECT_FALSE(api.melderSender->isIdle());  // the event still waits for its own answer
    EXPECT_EQ((QStringList{api.lastCode(), api.lastErrorCode(), api.lastInfo(), api.lastMid()}), before);
    EXPECT_EQ(api.strNameObjekt, QStringLiteral("Klinik"));

    // Drops the event that is still waiting before the client and its global pointer go away.
    api.melderSender->clear();
    FmCloudAPI = nullptr;
    FmMandantlib = nullptr;
}
