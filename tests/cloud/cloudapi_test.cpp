#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "peers/httpspeer.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QDate>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::ordered_json;
using Response = HttpsPeer::Response;

namespace {

const QString kHost = QStringLiteral("api.tenant.brelinka.test");

// The client against the local peer, reached under the tenant's host name.
class CloudApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        api.receivers.logLine = [this](const QString& line) { logLines << line; };
        FmMandantlib = &mandant;
        FmSystemLib = &system;
        FmCloudAPI = &api;
        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        api.SetzeParameter();
        api.strTechnikerNr = QStringLiteral("4711");
        system.itArtDerWartung = 1;
        api.receivers.fireCheck = [this](const TFmCloudAPI::CheckAnswer& a) { checks.append(a); };
        api.receivers.wartungStart = [this] { acks << QStringLiteral("start"); };
        api.receivers.wartungEnde = [this] { acks << QStringLiteral("ende"); };
        api.receivers.wartungPause = [this] { acks << QStringLiteral("pause"); };
        api.receivers.wartungWieder = [this] { acks << QStringLiteral("wieder"); };
    }
    void TearDown() override
    {
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        platform::http::setTransferTimeout(30000);
        FmCloudAPI = nullptr;
        FmSystemLib = nullptr;
        FmMandantlib = nullptr;
    }

    // The message of the last request, decoded as the server decodes it.
    ordered_json lastMessage(const char* key = "setData")
    {
        if (peer.requests().isEmpty())
            return {};
        const QString text = peer.requests().last().query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        return ordered_json::parse(text.toStdString(), nullptr, false);
    }
    QString lastLogLine() const { return logLines.isEmpty() ? QString() : logLines.last(); }
    // The answer's line comes before the line of the request that caused it.
    bool logContains(const QString& text) const { return logLines.join(QLatin1Char('\n')).contains(text); }

    TempBase base;
    HttpsPeer peer{{kHost}};
    QStringList logLines;  // the cloud log window
    TFmMandantlib mandant;
    TFmSystemLib system;
    TFmCloudAPI api;
    QList<TFmCloudAPI::CheckAnswer> checks;
    QStringList acks;
};

}  // namespace

TEST_F(CloudApiTest, CheckSendsTheEnvelopeInOrderAndAnAcceptedAnswerNamesTheProject)
{
    peer.enqueue(Response::json(R"({"MId":900,"infoStr":"Klinik M\u00fcller","code":0})"));
    api.CloudAnMeldung(QStringLiteral("V-1 %22"), QStringLiteral("A&1"), QStringLiteral(" 900 "));

    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests()[0].host.section(QLatin1Char(':'), 0, 0), kHost);
    EXPECT_EQ(peer.requests()[0].path, QStringLiteral("/api.php"));
    EXPECT_EQ(peer.requests()[0].query.queryItemValue(QStringLiteral("api")), QStringLiteral("servicingMg"));
    const ordered_json message = lastMessage("getData");
    EXPECT_EQ(message.dump(),
              R"({"MId":900,"MandId":"Brelinka","OPC":1,"tId":4711,"cParam":2,)"
              R"("param1":"V-1 %22","param2":"A&1"})");

    ASSERT_EQ(checks.size(), 1);
    EXPECT_TRUE(checks[0].accepted);
    EXPECT_EQ(checks[0].text, QStringLiteral("Klinik Müller"));
    EXPECT_EQ(checks[0].projectLabel, QStringLiteral("Klinik Müller"));
    EXPECT_EQ(api.strNameObjekt, QStringLiteral("Klinik Müller"));
    ASSERT_EQ(logLines.size(), 2);
    EXPECT_TRUE(logLines[0].endsWith(QStringLiteral(" : Antwort Cloud  OK \"Klinik M\\u00fcller\"")));
    EXPECT_TRUE(logLines[1].endsWith(
        QStringLiteral(" : ID  900  Sende  an Cloud  Vertrags ID =V-1 %22Anlagen ID =A&1 Techniker ID 4711")));
}

TEST_F(CloudApiTest, ErrorCodeCountsOnlyAfterTheErrorMember)
{
    struct Case {
        const char* answer;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"error":true,"code":5,"infoStr":"Vertrag nicht aktiv","MId":900})", false},
        {R"({"code":5,"error":true,"infoStr":"Projekt","MId":900})", true},  // code before error
        {R"({"code":5,"infoStr":"Projekt","MId":900})", true},  // no error member
        {R"({"MId":900,"error":{"code":4},"infoStr":"x"})", false},  // nested code follows error
    };
    for (const Case& c : cases) {
        checks.clear();
        api.strNameObjekt = QStringLiteral("alt");
        peer.enqueue(Response::json(c.answer));
        api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
        ASSERT_EQ(checks.size(), 1) << c.answer;
        EXPECT_EQ(checks[0].accepted, c.accepted) << c.answer;
        if (!c.accepted) {
            EXPECT_TRUE(checks[0].projectLabel.isEmpty());
            EXPECT_TRUE(api.strNameObjekt.isEmpty());
        }
    }
}

TEST_F(CloudApiTest, ClssIdIsShownWithTheProjectAndClearedByTheNextCheck)
{
    peer.enqueue(Response::json(R"({"MId":900,"infoStr":"Halle","clssId":"c-17"})"));
    peer.enqueue(Response::json(R"({"MId":900,"infoStr":"Halle 2"})"));
    api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
    api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].projectLabel, QStringLiteral("Halle Objekt ID c-17"));
    EXPECT_EQ(checks[1].projectLabel, QStringLiteral("Halle 2"));
    EXPECT_TRUE(api.stCLSS_String.isEmpty());
}

TEST_F(CloudApiTest, StartAndEndAreRecordedOnlyWhenAccepted)
{
    peer.enqueue(Response::json(R"({"MId":920,"infoStr":"Start ok"})"));
    peer.enqueue(Response::json(R"({"error":1,"code":8,"infoStr":"Datum fehler","MId":950})"));
    peer.enqueue(Response::json(R"({"MId":950,"infoStr":"Ende ok","code":0})"));

    api.Wartung_Start_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                             QStringLiteral("920"), QStringLiteral("4711"));
    const ordered_json start = lastMessage();
    EXPECT_EQ(start["OPC"], 2);
    EXPECT_EQ(start["MId"], 920);
    EXPECT_EQ(start["cParam"], 4);
    EXPECT_EQ(start["param1"], "V 1");
    EXPECT_EQ(start["param3"], QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString());
    EXPECT_EQ(QString::fromStdString(start["param4"].get<std::string>()).size(), 8);  // HH:mm:ss
    EXPECT_EQ(acks, QStringList{"start"});

    api.Wartung_Ende_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                            QStringLiteral("950"), QStringLiteral("4711"));
    EXPECT_EQ(lastMessage()["OPC"], 4);
    EXPECT_EQ(acks, QStringList{"start"});  // refused end: not recorded
    EXPECT_TRUE(logLines.join('\n').contains(QStringLiteral("ERROR -> Mit. ID 950")));

    api.Wartung_Ende_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                            QStringLiteral("950"), QStringLiteral("4711"));
    EXPECT_EQ(acks, (QStringList{"start", "ende"}));
}

TEST_F(CloudApiTest, DetectorEventIsQueuedWithItsParametersAndConfirmedOnlyByItsOwnAnswer)
{
    peer.enqueue(Response::json(R"({"MId":900,"code":0,"infoStr":"ok"})"));
    api.CloudAnMeldung(QStringLiteral("V1"), QStringLiteral("A1"), QStringLiteral("900"));
    checks.clear();
    peer.clearRequests();
    peer.enqueue(Response::json(R"({"MId":7,"code":0,"infoStr":"ok"})"));
    api.MelderSenden(QStringLiteral(" 20.12.2026 "), QStringLiteral("14:05:12"), QStringLiteral("Feuer Alarm"),
                     QStringLiteral("004"), QStringLiteral("12"), QStringLiteral("Büro 1 %22\"x\""), 7,
                     [this] { acks << QStringLiteral("7"); });
    // The call returns before anything has been sent.
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(api.melderSender->pendingRequests(), 1);
    // Values taken when queued: a later check of another system does not change them.
    api.strVertragsNr = QStringLiteral("anders");
    ASSERT_TRUE(QTest::qWaitFor([this] { return api.melderSender->isIdle(); }, 5000));
    const ordered_json event = lastMessage();
    EXPECT_EQ(event.dump(),
              R"({"MId":7,"MandId":"Brelinka","OPC":3,"tId":4711,"cParam":9,"param1":"V1",)"
              R"("param2":"A1","param3":"20.12.2026","param4":"14:05:12","param5":"12",)"
              R"("param6":"004","param7":"FeuerAlarm","param8":"","param9":"Büro 1 %22\"x\""})");
    EXPECT_EQ(acks, QStringList{"7"});
    EXPECT_TRUE(logContains(QStringLiteral("Antwort Cloud  OK -> Mit. ID 7 = \"ok\"")));
    EXPECT_TRUE(logContains(QStringLiteral(" : Melder Senden -> ID 7, 4711, V1, A1, 20.12.2026, 14:05:12, "
                                           "FeuerAlarm, 12, 004, B%c3%bcro%201%20%2522%5c%22x%5c%22")));

    // Only an accepting answer that carries the id that was sent confirms.
    const struct {
        const char* name;
        QByteArray answer;
        bool confirmed;
        QString logged;
    } cases[] = {
        {"accepted", R"({"MId":8,"infoStr":"ok"})", true, "OK -> Mit. ID 8"},
        {"refused", R"({"error":true,"code":13,"infoStr":"Beim abspeichern","MId":8})", false,
         "Antwort Cloud  ERROR -> Mit. ID8 = "},
        {"another id", R"({"MId":9,"code":0,"infoStr":"ok"})", false, "Mit. ID \"9\" auf Mit. ID 8: nichts bestätigt"},
        {"a status id", R"({"MId":950,"code":0})", false, "nichts bestätigt"},
        {"no id", R"({"infoStr":"ohne Id"})", false, "Mit. ID \"\" auf Mit. ID 8"},
        {"unreadable", "kein json", false, "Antwort der Cloud nicht lesbar"},
        {"id with a leading zero", R"({"MId":08,"code":0})", false, "Antwort der Cloud nicht lesbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acks.clear();
        logLines.clear();
        peer.enqueue(Response::json(c.answer));
        api.MelderSenden(QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("e"), QStringLiteral("m"),
                         QStringLiteral("g"), QStringLiteral("   "), 8, [this] { acks << QStringLiteral("8"); });
        ASSERT_TRUE(QTest::qWaitFor([this] { return api.melderSender->isIdle(); }, 5000));
        EXPECT_EQ(lastMessage()["param9"], "nicht vorhanden");
        EXPECT_EQ(acks.size(), c.confirmed ? 1 : 0);
        EXPECT_TRUE(logContains(c.logged)) << logLines.join('\n').toStdString();
        EXPECT_TRUE(api.melderSender->isReachable());  // an answer of any kind: the cloud is there
    }
    // No answer to a queued event reaches the routing of the blocking requests.
    EXPECT_TRUE(checks.isEmpty());

    // An error code that is no number routes nothing.
    peer.enqueue(Response::json(R"({"error":1,"code":"x","MId":900})"));
    api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
    EXPECT_TRUE(checks.isEmpty());
}

TEST_F(CloudApiTest, AStalledEventIsTriedAgainUnderItsIdWhileTheNextOnesWait)
{
    platform::http::setTransferTimeout(300);
    api.melderSender->firstBackoffMs = 50;
    peer.enqueue(Response::stall());
    peer.setHandler([](const HttpsPeer::Request& r) {
        const QString text = r.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        const auto m = ordered_json::parse(text.toStdString(), nullptr, false);
        return Response::json("{\"MId\":" + QByteArray::number(m.value("MId", 0)) + "}");
    });
    for (int id : {1, 2, 3})
        api.MelderSenden(QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("e"), QStringLiteral("m"),
                         QStringLiteral("g"), QStringLiteral("x"), id, [this, id] { acks << QString::number(id); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return api.melderSender->isIdle(); }, 10000));
    QList<int> ids;
    for (const HttpsPeer::Request& r : peer.requests())
        ids << ordered_json::parse(r.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded).toStdString())
                   .value("MId", 0);
    EXPECT_EQ(ids, (QList<int>{1, 1, 2, 3}));
    EXPECT_EQ(acks, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(logContains(QStringLiteral("Keine Antwort der Cloud: Zeitüberschreitung")));
    EXPECT_FALSE(logContains(kHost));
}

TEST_F(CloudApiTest, PauseAndResumeAreReportedWithTheirOperationsAndAcknowledgedWhenAccepted)
{
    peer.enqueue(Response::json(R"({"MId":930,"code":0,"infoStr":"ok"})"));
    api.Wartung_Pause_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                             QStringLiteral("930"), QStringLiteral("4711"));
    EXPECT_EQ(lastMessage()["OPC"], 5);
    EXPECT_EQ(lastMessage()["param1"], "V 1");
    peer.enqueue(Response::json(R"({"error":1,"code":13,"MId":940})"));
    api.Wartung_WiederAuf_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                                 QStringLiteral("940"), QStringLiteral("4711"));
    EXPECT_EQ(lastMessage()["OPC"], 6);
    peer.enqueue(Response::json(R"({"MId":940,"code":0})"));
    api.Wartung_WiederAuf_Senden(QStringLiteral("V 1"), QStringLiteral("A 1"), QStringLiteral("Brelinka"),
                                 QStringLiteral("940"), QStringLiteral("4711"));
    EXPECT_EQ(acks, (QStringList{"pause", "wieder"}));
}

TEST_F(CloudApiTest, FailedAndStalledRequestsAreLoggedWithoutDialogOrAddress)
{
    platform::http::setTransferTimeout(400);
    peer.enqueue(Response::stall());
    peer.enqueue(Response::httpError(500, R"({"MId":900,"infoStr":"must not be read"})"));
    peer.enqueue(Response::json("kein json"));
    for (int i = 0; i < 3; ++i)
        api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
    // Qt repeats a request whose connection dropped, so every attempt is dropped.
    peer.setHandler([](const HttpsPeer::Request&) { return Response::drop(); });
    api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
    EXPECT_TRUE(checks.isEmpty());
    const QString log = logLines.join('\n');
    EXPECT_EQ(log.count(QStringLiteral("Keine Antwort der Cloud")), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("Antwort der Cloud nicht lesbar")));
    EXPECT_FALSE(log.contains(kHost));
    EXPECT_FALSE(log.contains(QStringLiteral("api.php")));
}

TEST(CloudApiCounter, MessageIdsRunFromOneTo790AndThenFromTwo)
{
    TFmCloudAPI api;
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {789, 790}, {790, 2}, {5000, 2}, {-3, -2}};
    for (const auto& [counter, expected] : cases) {
        api.intMIDCounter = counter;
        EXPECT_EQ(api.HoleMIDCounter(), expected) << counter;
    }
    api.intMIDCounter = 788;
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << api.HoleMIDCounter();
    EXPECT_EQ(ids, (QList<int>{789, 790, 2, 3}));
}

TEST_F(CloudApiTest, FileUploadPostsTheMultipartBodyAndShowsTheAnswer)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray content("Panel\r\ndata\x01\xff", 13);
    file.write(content);
    file.close();
    QString shown;
    api.receivers.fileAnswer = [&](const QString& text) { shown = text; };

    peer.enqueue(Response::json(R"({"MId":999,"infoStr":"Datei gespeichert"})"));
    api.LoadFileInCloud(QStringLiteral("A 1"), QStringLiteral("V 1"), QStringLiteral("Plan \"neu\""), file.fileName(),
                        3);
    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/api.php"));
    EXPECT_EQ(request.headers.value("content-type"),
              "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW");
    EXPECT_EQ(request.formParts.value(QStringLiteral("api")), "servicingMg");
    const ordered_json message = ordered_json::parse(request.formParts.value(QStringLiteral("setData")).toStdString());
    EXPECT_EQ(message.dump(),
              std::string(R"({"MId":999,"MandId":"Brelinka","OPC":9,"tId":4711,"cParam":5,)"
                          R"("param1":"V 1","param2":"A 1","param3":3,"param4":"Plan \"neu\"",)"
                          R"("param5":")")
                  + content.toBase64().toStdString() + "\"}");
    EXPECT_EQ(shown, QStringLiteral("Dateiversand Status <- \"Datei gespeichert\""));
}

TEST(CloudApiTexts, ErrorCodeTextsAndInfoCleaning)
{
    EXPECT_EQ(TFmCloudAPI::HoleFehlerCode(QStringLiteral("1")), QStringLiteral("Mandant falsch"));
    EXPECT_EQ(TFmCloudAPI::HoleFehlerCode(QStringLiteral("18")),
              QStringLiteral("checkParam() Daten fehlen. (paramX) # X wird ersetzt durch 1-9"));
    EXPECT_EQ(TFmCloudAPI::HoleFehlerCode(QStringLiteral("0")), QString());
    EXPECT_EQ(TFmCloudAPI::HoleFehlerCode(QStringLiteral("x")), QString());
    EXPECT_EQ(TFmCloudAPI::UTFToOEM(QStringLiteral("\"Stra\\u00dfe \\u00c4\"")), QStringLiteral("Straße Ä"));
}

// Every envelope, sent in the address or posted, writes a number-or-string
// member by the same rule; where the envelope has a string, it stays one.
TEST_F(CloudApiTest, NumberOrStringMembersFollowOneRuleInEveryEnvelope)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("x");
    file.close();
    api.receivers.fileAnswer = [](const QString&) {};

    // Each builder sends one message and returns it as the server reads it.
    const std::pair<int, std::function<ordered_json()>> envelopes[] = {
        {1,
         [&] {
             peer.enqueue(Response::json(R"({"MId":900})"));
             api.CloudAnMeldung(QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("900"));
             return lastMessage("getData");
         }},
        {3,
         [&] {
             peer.enqueue(Response::json(R"({"MId":5})"));
             api.MelderSenden(QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("e"), QStringLiteral("m"),
                              QStringLiteral("g"), QStringLiteral("x"), 5, {});
             EXPECT_TRUE(QTest::qWaitFor([this] { return api.melderSender->isIdle(); }, 5000));
             return lastMessage();
         }},
        {9,
         [&] {
             peer.enqueue(Response::json(R"({"MId":999})"));
             api.LoadFileInCloud(QStringLiteral("A"), QStringLiteral("V"), QStringLiteral("Plan"), file.fileName(), 1);
             return ordered_json::parse(peer.requests().last().formParts.value(QStringLiteral("setData")).toStdString(),
                                        nullptr, false);
         }},
        {17,
         [&] {
             peer.enqueue(Response::json("token"));
             QString error;
             api.HoleGeraeteToken(QStringLiteral("code"), api.strTechnikerNr, QStringLiteral("https://") + kHost,
                                  &error);
             return lastMessage("getData");
         }},
    };
    const std::pair<QString, ordered_json> cases[] = {
        {QStringLiteral("4711"), 4711},
        {QStringLiteral("0815"), "0815"},  // a leading zero is no JSON number
        {QStringLiteral("0"), 0},
        {QStringLiteral("-12"), -12},
        {QStringLiteral("-0"), "-0"},
        {QStringLiteral(" 4711 "), 4711},
        {QStringLiteral("99999999999999999999"), "99999999999999999999"},  // beyond 64 bits: kept exact
        {QStringLiteral("12,\"OPC\":4"), "12,\"OPC\":4"},
        {QString(), ""},
    };
    for (const auto& [opc, send] : envelopes) {
        for (const auto& [number, expected] : cases) {
            SCOPED_TRACE(testing::Message() << "operation " << opc << ", tId \"" << number.toStdString() << '"');
            api.strTechnikerNr = number;
            const ordered_json message = send();
            ASSERT_TRUE(message.is_object());
            // Operation 17 always carries the technician as a string.
            const bool immerText = opc == 17;
            EXPECT_EQ(message["tId"], immerText ? ordered_json(number.trimmed().toStdString()) : expected);
            EXPECT_EQ(message["OPC"], opc);
        }
    }
}

// A request that failed, an answer that cannot be read and an error code that
// is no number are no confirmation of the file: the caller gets an error.
TEST_F(CloudApiTest, FileUploadReportsEveryUnconfirmedAnswerAsAnError)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("Panel");
    file.close();
    QStringList shown;
    api.receivers.fileAnswer = [&](const QString& text) { shown << text; };

    const struct {
        const char* name;
        Response answer;
        const char* error;  // part of the error; null: none
        const char* shown;  // the upload dialog's text; null: nothing shown
    } cases[] = {
        {"accepted", Response::json(R"({"MId":999,"infoStr":"gespeichert"})"), nullptr,
         "Dateiversand Status <- \"gespeichert\""},
        {"refused by the cloud", Response::json(R"({"MId":999,"error":1,"code":13,"infoStr":"Beim abspeichern"})"),
         nullptr, "Dateiversand Status <- \"Beim abspeichern\""},
        {"unreadable", Response::json("kein json"), "die Antwort der Cloud ist nicht lesbar", nullptr},
        {"id with a leading zero", Response::json(R"({"MId":0999,"infoStr":"x"})"),
         "die Antwort der Cloud ist nicht lesbar", nullptr},
        {"error code no number", Response::json(R"({"MId":999,"error":1,"code":"x","infoStr":"y"})"),
         "ungültigen Fehlercode \"x\"", nullptr},
        {"server error", Response::httpError(500), "konnte nicht übertragen werden: HTTP-Status 500", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        peer.enqueue(c.answer);
        QString error;
        try {
            api.LoadFileInCloud(QStringLiteral("A"), QStringLiteral("V"), QStringLiteral("Plan"), file.fileName(), 1);
        } catch (const platform::Error& e) {
            error = e.message();
        }
        if (c.error) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            EXPECT_TRUE(error.contains(QFileInfo(file.fileName()).fileName())) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
        EXPECT_EQ(shown, c.shown ? QStringList{QString::fromUtf8(c.shown)} : QStringList{});
    }
}
