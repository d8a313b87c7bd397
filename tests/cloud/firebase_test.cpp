#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/firebase_lib.h"
#include "peers/fcmpeer.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/peerroute.h"
#include "support/pushsettings.h"
#include "support/tempbase.h"
#include "workflow/firebaselog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using nlohmann::ordered_json;
using Response = HttpsPeer::Response;

namespace {

const QString kApiHost = QStringLiteral("api.tenant.brelinka.test");
const QString kTokenHost = QStringLiteral("oauth2.push.brelinka.test");
const QString kPushHost = QStringLiteral("fcm.push.brelinka.test");
const QString kProject = QStringLiteral("brelinka-push-test");
const QString kIssuer = QStringLiteral("push@brelinka-push-test.iam.gserviceaccount.test");
const QString kTokenEndpoint = QStringLiteral("https://oauth2.push.brelinka.test/token");
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/firebase.messaging");
const QString kAccessCode = QStringLiteral("1234ABCDEFGH5678");
const QString kDeviceToken = QStringLiteral("fcm-device:APA91b_test-DEVICE-0123456789abcdef");
const QDateTime kStart(QDate(2026, 3, 5), QTime(9, 0, 0));
constexpr int kWaitMs = 10000;

// A detector event as the report step hands it over.
struct Event {
    QString meldArt = QStringLiteral("Alarm");
    QString meldGrp = QStringLiteral("12");
    QString meldNr = QStringLiteral("3");
    QString meldText = QStringLiteral("Fenster auf");
};

// The push module against the local peer: servicing API, token endpoint and
// push service under their own host names, the settings in Brelinka.ini.
class PushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(key().isValid());
        ASSERT_TRUE(routeRequestsTo(peer));
        peer.setHandler(fcm.handler([this](const HttpsPeer::Request& request) {
            return request.host == kApiHost && request.path == QLatin1String("/api.php") ? op17Answer
                                                                                         : Response::httpError(404);
        }));

        FmMandantlib = &mandant;
        FmTechnikerLib = &techniker;
        FmCloudAPI = &api;
        mandant.strAPILink = QStringLiteral("https://") + kApiHost;
        mandant.strWebLink = QStringLiteral("Wartung-Nord");
        techniker.strCloudUser = QStringLiteral("Max");
        techniker.intFirebaseMessageArt = 2;
        api.SetzeParameter();

        writeSettings(key().privateKeyPem);
        push.LadeEinstellungen();
        push.receivers.logLine = [this](const QString& line) { logLines << line; };
        push.setClock([this] { return clock; });
    }
    void TearDown() override
    {
        platform::http::setTransferTimeout(30000);
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FmCloudAPI = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
    }

    static const FcmTestKey& key() { return FcmTestKey::primary(); }

    static void writeSettings(const QByteArray& privateKeyPem)
    {
        storePushSettings(kProject, kIssuer, privateKeyPem, kTokenEndpoint, kScope, kPushHost);
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kPushAccessCode), kAccessCode);
    }

    void send(const Event& e = {})
    {
        push.Sende_Daten_An_App(QStringLiteral("4711"), QStringLiteral("05.03.2026"), QStringLiteral("09:00:00"),
                                e.meldArt, e.meldGrp, e.meldNr, e.meldText, QStringLiteral("V-100"),
                                QStringLiteral("A-200"), QStringLiteral("na"), 0);
    }

    static void sendWithoutBlocking(TFrmFirebase_Lib& module, std::function<void()> fertig)
    {
        module.Sende_Daten_An_App(QStringLiteral("4711"), QStringLiteral("05.03.2026"), QStringLiteral("09:00:00"),
                                  QStringLiteral("Alarm"), QStringLiteral("12"), QStringLiteral("3"),
                                  QStringLiteral("Fenster auf"), QStringLiteral("V-100"), QStringLiteral("A-200"),
                                  QStringLiteral("na"), 0, std::move(fertig));
    }

    // The non-blocking send, run to its end: `fertig` never runs within the
    // call, and runs once.
    void sendAndWait()
    {
        const auto fertig = std::make_shared<int>(0);
        sendWithoutBlocking(push, [fertig] { ++*fertig; });
        EXPECT_EQ(*fertig, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *fertig > 0; }, kWaitMs));
        QTest::qWait(20);
        EXPECT_EQ(*fertig, 1);
    }

    void lookUp(const QString& osType)
    {
        op17Answer = FcmPeer::deviceTokenAnswer(kDeviceToken, osType);
        push.Lade_DeviceToken(QStringLiteral("4711"), mandant.strAPILink);
    }

    // "android-topic", "ios-topic", "android-token" or "ios-token" for each message sent.
    QStringList kinds() const
    {
        QStringList result;
        for (const FcmPeer::Message& m : fcm.messages) {
            const ordered_json& inner = m.body["message"];
            result << QString::fromLatin1(inner.contains("apns") ? "ios-" : "android-")
                    + QString::fromLatin1(inner.contains("token") ? "token" : "topic");
        }
        return result;
    }

    int logCount(const QString& line) const { return int(logLines.count(line)); }
    int logCountStartingWith(const QString& start) const
    {
        return int(std::count_if(logLines.cbegin(), logLines.cend(),
                                 [&](const QString& line) { return line.startsWith(start); }));
    }

    QStringList hosts() const
    {
        QStringList result;
        for (const HttpsPeer::Request& request : peer.requests())
            result << request.host;
        return result;
    }

    // As before the first send: no access token, nothing asked.
    void startAfresh()
    {
        push.strFCMToken.clear();
        push.dTokenStart = push.dTokenEnd = QDateTime();
        fcm.tokenRequests.clear();
        fcm.messages.clear();
        peer.clearRequests();
        logLines.clear();
    }

    TempBase base;
    HttpsPeer peer{{kApiHost, kTokenHost, kPushHost}};
    FcmPeer fcm{{kTokenHost, QStringLiteral("/token"), kPushHost, FcmTestKey::primary().publicKeyPem, kIssuer,
                 kTokenEndpoint, kScope}};
    Response op17Answer = Response::httpError(404);
    TFmMandantlib mandant;
    TFmTechnikerLib techniker;
    TFmCloudAPI api;
    TFrmFirebase_Lib push;
    QDateTime clock = kStart;
    QStringList logLines;
};

}  // namespace

TEST_F(PushTest, AccessTokenIsFetchedOnceAndRenewedAfterFiftyMinutes)
{
    struct Step {
        int minutes;  // after the start
        int tokenRequests;  // in all, after this send
    };
    const Step steps[] = {{0, 1}, {1, 1}, {49, 1}, {50, 2}, {99, 2}, {100, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.minutes);
        clock = kStart.addSecs(step.minutes * 60);
        const qsizetype before = fcm.messages.size();
        send();
        ASSERT_EQ(fcm.tokenRequests.size(), step.tokenRequests);
        ASSERT_EQ(fcm.messages.size(), before + 2);
        for (qsizetype i = before; i < fcm.messages.size(); ++i) {
            EXPECT_TRUE(fcm.messages[i].accepted);
            EXPECT_EQ(fcm.messages[i].authorization, "Bearer " + fcm.issuedTokens.last().toLatin1());
        }
    }

    // Each assertion is signed with the account's key (the peer verified it)
    // and carries the claims of the moment it was made.
    const int renewedAt[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        const FcmPeer::TokenRequest& request = fcm.tokenRequests[i];
        EXPECT_TRUE(request.accepted) << request.refusal.toStdString();
        EXPECT_EQ(request.header.dump(), R"({"alg":"RS256","typ":"JWT"})");
        const qint64 iat = kStart.addSecs(renewedAt[i] * 60).toSecsSinceEpoch();
        const ordered_json expected = {{"iss", kIssuer.toStdString()},
                                       {"aud", kTokenEndpoint.toStdString()},
                                       {"iat", iat},
                                       {"exp", iat + 50 * 60},
                                       {"scope", kScope.toStdString()}};
        EXPECT_EQ(request.claims, expected);
    }
    const HttpsPeer::Request& first = peer.requests()[0];
    EXPECT_EQ(first.host, kTokenHost);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(first.body.startsWith("grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=ey"));
    EXPECT_EQ(logCount(QStringLiteral("FCM Token erneuert")), 3);
    EXPECT_EQ(push.dTokenStart, kStart.addSecs(100 * 60));
    EXPECT_EQ(push.dTokenEnd, kStart.addSecs(150 * 60));
}

TEST_F(PushTest, EveryRequestTakesTheProxyOfTheSystemStateAsItIsNow)
{
    // The program's own requests go direct (and cannot reach the test hosts);
    // the push takes the six proxy fields for each request of its own.
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    TFmSystemLib system;
    FmSystemLib = &system;
    const auto setzeProxy = [&](int art, int ssl) {
        system.iArtDesProxy = art;
        system.sProxyAdresse = QStringLiteral("127.0.0.1");
        system.iProxyPort = peer.port();
        system.iProxySSL = ssl;
    };
    struct Step {
        int art;
        int ssl;
        bool throughThePeer;
    };
    const Step steps[] = {
        {2, 3, true},  // manual, tunnel
        {0, 3, false},  // no proxy: at once, without a restart
        {2, 2, false},  // manual, but TLS never through the proxy
        {2, 0, true},  // always
        {7, 0, false},  // an unknown mode: the program's proxy, direct here
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QStringLiteral("mode %1, TLS %2").arg(step.art).arg(step.ssl).toStdString());
        setzeProxy(step.art, step.ssl);
        const qsizetype before = fcm.messages.size();
        send();
        EXPECT_EQ(fcm.messages.size(), before + (step.throughThePeer ? 2 : 0));
    }
    FmSystemLib = nullptr;
}

TEST_F(PushTest, WithoutAnAccessTokenNothingIsSent)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int tokenRequests;  // two tries for each of the two messages, when an assertion exists
        QString logLine;
        QString refusal = {};  // the token endpoint's reason, when it judged the assertion
    };
    const Case cases[] = {
        {"signed with another key", [this] { push.settings.privateKeyPem = FcmTestKey::other().privateKeyPem; }, 4,
         QStringLiteral("Fehler beim Abholen des FCM Tokens: HTTP-Status 400"),
         QStringLiteral("Invalid JWT Signature.")},
        {"endpoint refuses", [this] { fcm.refuseTokens = true; }, 4,
         QStringLiteral("Fehler beim Abholen des FCM Tokens: HTTP-Status 400"), QStringLiteral("refused")},
        {"answer without token",
         [this] {
             for (int i = 0; i < 4; ++i)
                 peer.enqueue(Response::json(R"({"token_type":"Bearer","access_token":""})"));
         },
         4, QStringLiteral("Fehler beim Erstellen des FCM Tokens")},
        {"no key", [this] { push.settings.privateKeyPem.clear(); }, 0,
         QStringLiteral("Es konnte kein OAuth JWT erstellt werden")},
        {"key that is no key", [this] { push.settings.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n"; }, 0,
         QStringLiteral("Es konnte kein OAuth JWT erstellt werden")},
        {"endpoint not https", [this] { push.settings.tokenEndpoint = QStringLiteral("http://") + kTokenHost; }, 0,
         QStringLiteral("Push-Einstellung ungültig (https-Adresse erwartet): Push/TokenEndpoint")},
    };
    for (const bool blocking : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
            push.LadeEinstellungen();
            fcm.refuseTokens = false;
            fcm.tokenRequests.clear();
            peer.clearRequests();
            logLines.clear();
            c.arrange();

            if (blocking)
                send();
            else
                sendAndWait();

            EXPECT_EQ(peer.requests().size(), c.tokenRequests);
            for (const HttpsPeer::Request& request : peer.requests())
                EXPECT_EQ(request.host, kTokenHost);
            for (const FcmPeer::TokenRequest& request : fcm.tokenRequests)
                EXPECT_EQ(request.refusal, c.refusal);
            EXPECT_TRUE(fcm.issuedTokens.isEmpty());
            EXPECT_TRUE(fcm.messages.isEmpty());
            EXPECT_TRUE(push.strFCMToken.isEmpty());
            EXPECT_GE(logCount(c.logLine), 1) << logLines.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(logCount(QStringLiteral("Kein FCM Token vorhanden, Nachricht nicht gesendet")), 2);
        }
}

TEST_F(PushTest, NonBlockingSendAsksOneAtATimeAndLogsAsTheBlockingOne)
{
    struct Case {
        const char* name;
        int art;
        QString osType;  // of the lookup; empty: none
        QStringList kinds;
    };
    const Case cases[] = {
        {"topics", 2, QString(), {QStringLiteral("android-topic"), QStringLiteral("ios-topic")}},
        {"Android device", 1, QStringLiteral("android"), {QStringLiteral("android-token")}},
        {"iOS device", 1, QStringLiteral("ios"), {QStringLiteral("ios-token")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        techniker.intFirebaseMessageArt = c.art;
        if (!c.osType.isEmpty())
            lookUp(c.osType);
        QStringList expectedHosts{kTokenHost};
        for (int i = 0; i < c.kinds.size(); ++i)
            expectedHosts << kPushHost;

        startAfresh();
        send();
        ASSERT_EQ(kinds(), c.kinds);
        const QStringList blockingLog = logLines;

        startAfresh();
        const auto fertig = std::make_shared<int>(0);
        sendWithoutBlocking(push, [fertig] { ++*fertig; });

        // Nothing has been answered yet: the peer is served by the same event loop.
        EXPECT_EQ(*fertig, 0);
        EXPECT_TRUE(peer.requests().isEmpty());
        EXPECT_TRUE(fcm.tokenRequests.isEmpty());

        ASSERT_TRUE(QTest::qWaitFor([&] { return *fertig > 0; }, kWaitMs));
        QTest::qWait(50);
        EXPECT_EQ(*fertig, 1);
        EXPECT_EQ(hosts(), expectedHosts);
        EXPECT_EQ(kinds(), c.kinds);
        ASSERT_EQ(fcm.tokenRequests.size(), 1);
        EXPECT_TRUE(fcm.tokenRequests[0].accepted);
        for (const FcmPeer::Message& m : fcm.messages) {
            EXPECT_TRUE(m.accepted);
            EXPECT_EQ(m.authorization, "Bearer " + fcm.issuedTokens.last().toLatin1());
        }
        EXPECT_EQ(logLines, blockingLog);
    }

    // With a token that is not due, only the messages are sent.
    techniker.intFirebaseMessageArt = 2;
    fcm.messages.clear();
    peer.clearRequests();
    sendAndWait();
    EXPECT_EQ(hosts(), (QStringList{kPushHost, kPushHost}));
    EXPECT_EQ(fcm.messages.size(), 2);
}

TEST_F(PushTest, NonBlockingSendEndsWhenThePushServiceStalls)
{
    platform::http::setTransferTimeout(500);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> pushesAt;
    peer.setHandler([&, served = fcm.handler()](const HttpsPeer::Request& request) {
        if (request.host != kPushHost)
            return served(request);
        pushesAt << clock.elapsed();
        return Response::stall();
    });

    sendAndWait();

    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(hosts(), (QStringList{kTokenHost, kPushHost, kPushHost}));
    // The second message waits for the first to end.
    ASSERT_EQ(pushesAt.size(), 2);
    EXPECT_GE(pushesAt[1] - pushesAt[0], 400);
    EXPECT_EQ(logCount(QStringLiteral("FCM Token erneuert")), 1);
    EXPECT_EQ(logCountStartingWith(QStringLiteral("Fehler beim Versenden Daten an Firebase: Zeitüberschreitung")), 2)
        << logLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PushTest, ModuleDestroyedDuringANonBlockingSend)
{
    // The request under way is aborted; its send ends without `fertig`. Were
    // it not, it would time out and go on with the module gone.
    platform::http::setTransferTimeout(300);
    struct Case {
        const char* name;
        QString stalledHost;  // empty: nothing to ask
    };
    const Case cases[] = {{"token request", kTokenHost}, {"message", kPushHost}, {"nothing asked", QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        peer.setHandler([&, served = fcm.handler()](const HttpsPeer::Request& request) {
            return request.host == c.stalledHost ? Response::stall() : served(request);
        });
        auto module = std::make_unique<TFrmFirebase_Lib>();
        module->LadeEinstellungen();
        if (c.stalledHost.isEmpty())
            module->settings.projectId.clear();
        QStringList lines;
        module->receivers.logLine = [&lines](const QString& line) { lines << line; };
        const auto fertig = std::make_shared<int>(0);

        sendWithoutBlocking(*module, [fertig] { ++*fertig; });
        if (!c.stalledHost.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return hosts().contains(c.stalledHost); }, kWaitMs));
        }
        const qsizetype asked = peer.requests().size();
        module.reset();

        QTest::qWait(700);
        EXPECT_EQ(*fertig, 0);
        EXPECT_EQ(peer.requests().size(), asked);
    }

    // The connections are free for the next send.
    peer.setHandler(fcm.handler());
    peer.clearRequests();
    sendAndWait();
    EXPECT_EQ(hosts(), (QStringList{kTokenHost, kPushHost, kPushHost}));
}

TEST_F(PushTest, FailedRenewalKeepsSendingWithTheExpiredToken)
{
    send();
    ASSERT_EQ(fcm.issuedTokens.size(), 1);
    fcm.refuseTokens = true;
    clock = kStart.addSecs(50 * 60);

    send();

    EXPECT_EQ(fcm.tokenRequests.size(), 3);  // the renewal and one more try for the second message
    ASSERT_EQ(fcm.messages.size(), 4);
    EXPECT_EQ(fcm.messages[3].authorization, "Bearer " + fcm.issuedTokens[0].toLatin1());
    EXPECT_TRUE(fcm.messages[3].accepted);
}

TEST_F(PushTest, MessageFormsAreExactly)
{
    Event e;
    e.meldText = QStringLiteral("Fenster \"Süd\" \\ auf");
    const QString daten = QStringLiteral(
        R"({"MsgArt":1,"TechnikerID":0,"BMZDatum":"05.03.2026","BMZUhrzeit":"09:00:00",)"
        R"("MeldArt":"Alarm","MeldGrp":"12","MeldNr":"3","MeldText":"Fenster \"Süd\" \\ auf",)"
        R"("VertragsNr":"V-100","AnlagenNr":"A-200","Objekt":"na","AnlagenArt":0})");
    // The data text once more escaped as the string value of "body".
    const QString data = QStringLiteral(
        R"("data":{"title":"Brelinka Push","body":"{\"MsgArt\":1,\"TechnikerID\":0,\"BMZDatum\":\"05.03.2026\",)"
        R"(\"BMZUhrzeit\":\"09:00:00\",\"MeldArt\":\"Alarm\",\"MeldGrp\":\"12\",\"MeldNr\":\"3\",)"
        R"(\"MeldText\":\"Fenster \\\"Süd\\\" \\\\ auf\",\"VertragsNr\":\"V-100\",\"AnlagenNr\":\"A-200\",)"
        R"(\"Objekt\":\"na\",\"AnlagenArt\":0}"})");
    const QString payload = QStringLiteral(R"("payload":{"aps":{"content-available":1,"badge":0},"thread-id":"1"})");
    const QString expiration = QString::number(kStart.toSecsSinceEpoch() + 900);

    struct Case {
        const char* name;
        int art;
        QString osType;  // of the lookup; empty: none
        QStringList messages;
    };
    const Case cases[] = {
        {"topics",
         2,
         QString(),
         {QStringLiteral(R"({"message":{"topic":"wartung-nordmax",)") + data
              + QStringLiteral(R"(,"android":{"priority":"high"}}})"),
          QStringLiteral(R"({"message":{"topic":"ios_wartung-nordmax",)") + data
              + QStringLiteral(R"(,"notification":{"title":"Alarm","body":"Fenster \"Süd\" \\ auf"},)")
              + QStringLiteral(R"("apns":{"headers":{"apns-priority":"10"},)") + payload + QStringLiteral("}}}")}},
        {"Android device",
         1,
         QStringLiteral("android"),
         {QStringLiteral(R"({"message":{"token":")") + kDeviceToken + QStringLiteral(R"(",)") + data
          + QStringLiteral(R"(,"android":{"ttl":"900s","priority":"high"}}})")}},
        {"iOS device",
         1,
         QStringLiteral("ios"),
         {QStringLiteral(R"({"message":{"token":")") + kDeviceToken + QStringLiteral(R"(",)") + data
          + QStringLiteral(R"(,"apns":{"headers":{"apns-expiration":")") + expiration
          + QStringLiteral(R"(","apns-priority":"10"},)") + payload + QStringLiteral("}}}")}},
    };
    EXPECT_EQ(TFrmFirebase_Lib::datenText(QStringLiteral("05.03.2026"), QStringLiteral("09:00:00"), e.meldArt,
                                          e.meldGrp, e.meldNr, e.meldText, QStringLiteral("V-100"),
                                          QStringLiteral("A-200"), QStringLiteral("na"), 0),
              daten);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        techniker.intFirebaseMessageArt = c.art;
        if (!c.osType.isEmpty())
            lookUp(c.osType);
        fcm.messages.clear();
        peer.clearRequests();

        send(e);

        ASSERT_EQ(fcm.messages.size(), c.messages.size());
        for (qsizetype i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(QString::fromUtf8(fcm.messages[i].raw), c.messages[i]);
            EXPECT_TRUE(fcm.messages[i].accepted);
            EXPECT_EQ(fcm.messages[i].project, kProject);
            // The app reads the detector text back unchanged.
            const std::string body = fcm.messages[i].body["message"]["data"]["body"].get<std::string>();
            const ordered_json daten = ordered_json::parse(body);
            EXPECT_EQ(QString::fromStdString(daten["MeldText"].get<std::string>()), e.meldText);
        }
        const HttpsPeer::Request& post = peer.requests().last();
        EXPECT_EQ(post.host, kPushHost);
        EXPECT_EQ(post.path, QStringLiteral("/v1/projects/brelinka-push-test/messages:send"));
        EXPECT_EQ(post.headers.value("content-type"), "application/json");
    }
}

TEST_F(PushTest, RouteFollowsTheTechniciansKindAndTheLookedUpDevice)
{
    const QStringList topics = {QStringLiteral("android-topic"), QStringLiteral("ios-topic")};
    const QString noToken = QStringLiteral("Kein Token vorhanden wende Methode ohne Token an");
    const QString noDevice = QStringLiteral("Keine Ziel Device vorhanden wende Methode ohne Token an");
    struct Case {
        const char* name;
        int art;
        QString osType;  // of the lookup; empty: none since the start
        QStringList expected;
        QString logLine;  // the route's log line, empty for none
    };
    const Case cases[] = {
        {"Klassisch", 2, QString(), topics, QString()},
        {"Klassisch with a device", 2, QStringLiteral("android"), topics, QString()},
        {"route not set", 0, QStringLiteral("android"), topics, QString()},
        {"Direkt without lookup", 1, QString(), topics, noToken},
        {"Direkt Android",
         1,
         QStringLiteral("android"),
         {QStringLiteral("android-token")},
         QStringLiteral("Sende an Android (mit Token)")},
        {"Direkt Android mixed case", 1, QStringLiteral("AnDroid"), {QStringLiteral("android-token")}, QString()},
        {"Direkt iOS",
         1,
         QStringLiteral("iOS"),
         {QStringLiteral("ios-token")},
         QStringLiteral("Sende an IOS (mit Tokken)")},
        {"Direkt other system", 1, QStringLiteral("windows"), topics, noDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push.strDeviceToken.clear();
        push.intOsType = 0;
        techniker.intFirebaseMessageArt = c.art;
        if (!c.osType.isEmpty())
            lookUp(c.osType);
        fcm.messages.clear();
        logLines.clear();

        send();

        EXPECT_EQ(kinds(), c.expected);
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(logCount(c.logLine), 1) << logLines.join(QLatin1Char('\n')).toStdString();
        }
        for (const FcmPeer::Message& m : fcm.messages) {
            const ordered_json& inner = m.body["message"];
            if (inner.contains("token"))
                EXPECT_EQ(QString::fromStdString(inner["token"].get<std::string>()), kDeviceToken);
            else
                EXPECT_TRUE(inner["topic"] == "wartung-nordmax" || inner["topic"] == "ios_wartung-nordmax");
        }
    }
}

TEST_F(PushTest, DeviceTokenLookupAsksOperation17)
{
    lookUp(QStringLiteral("android"));

    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests()[0];
    EXPECT_EQ(request.host, kApiHost);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QStringLiteral("/api.php"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("api")), QStringLiteral("servicingMg"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded),
              QStringLiteral(R"({"MId":1,"MandId":"1234ABCDEFGH5678","OPC":17,"tId":"4711","cParam":4,)"
                             R"("param1":"filler","param2":"filler","param3":"token"})"));
    EXPECT_EQ(push.strDeviceToken, kDeviceToken);
    EXPECT_EQ(push.intOsType, 1);
    EXPECT_EQ(push.strTechnikerID, QStringLiteral("4711"));
    EXPECT_EQ(push.strAPIString, mandant.strAPILink);

    // A failed lookup keeps what the last one found.
    op17Answer = Response::httpError(500);
    push.Refresh_DeviceToken();
    EXPECT_EQ(push.strDeviceToken, kDeviceToken);
    EXPECT_EQ(logLines.last(), QStringLiteral("Fehler beim Laden des Device Tokens: HTTP-Status 500"));

    // An empty technician number asks nothing but is remembered.
    peer.clearRequests();
    push.Lade_DeviceToken(QString(), mandant.strAPILink);
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(push.strTechnikerID.isEmpty());
    EXPECT_EQ(push.strAPIString, mandant.strAPILink);
}

TEST_F(PushTest, LookupAnswerIsEvaluatedStepByStep)
{
    const QString before = QStringLiteral("previous-device-token-0001");
    struct Case {
        const char* name;
        QByteArray answer;
        QString token;  // afterwards
        int osType;
        QStringList log;
    };
    const Case cases[] = {
        {"Android",
         R"({"success":1,"data":[{"data":"tok-android-123456","array_data":{"osType":"android"}}]})",
         QStringLiteral("tok-android-123456"),
         1,
         {QStringLiteral("Success: 1"), QStringLiteral("Data: ***"), QStringLiteral("OsType: android"),
          QStringLiteral("Ziel Syszem android (1)"), QStringLiteral("Token vorhanden ")}},
        {"iOS in capitals",
         R"({"success":1,"data":[{"data":"tok-ios-1234567","array_data":{"osType":"IOS"}}]})",
         QStringLiteral("tok-ios-1234567"),
         2,
         {QStringLiteral("Success: 1"), QStringLiteral("Data: ***"), QStringLiteral("OsType: IOS"),
          QStringLiteral("Ziel Syszem IOS (2)"), QStringLiteral("Token vorhanden ")}},
        {"other system",
         R"({"success":1,"data":[{"data":"tok-other-1234567","array_data":{"osType":"web"}}]})",
         QStringLiteral("tok-other-1234567"),
         0,
         {QStringLiteral("Success: 1"), QStringLiteral("Data: ***"), QStringLiteral("OsType: web"),
          QStringLiteral("Ziel Syszem web (0)"), QStringLiteral("Token vorhanden ")}},
        {"no array_data",
         R"({"success":1,"data":[{"data":"tok-bare-12345678"}]})",
         QStringLiteral("tok-bare-12345678"),
         0,
         {QStringLiteral("Success: 1"), QStringLiteral("Data: ***"), QStringLiteral("array_data object not found"),
          QStringLiteral("Ziel Syszem  (0)"), QStringLiteral("Token vorhanden ")}},
        {"empty data",
         R"({"success":0,"data":[]})",
         QString(),
         0,
         {QStringLiteral("Success: 0"), QStringLiteral("data array is empty or not found"),
          QStringLiteral("Ziel Syszem  (0)"), QStringLiteral("Token nicht vorhanden ")}},
        {"no data",
         R"({"success":"0"})",
         QString(),
         0,
         {QStringLiteral("Success: 0"), QStringLiteral("data array is empty or not found"),
          QStringLiteral("Ziel Syszem  (0)"), QStringLiteral("Token nicht vorhanden ")}},
        {"not JSON",
         "<html>Fehler</html>",
         QString(),
         0,
         {QStringLiteral("Invalid JSON format"), QStringLiteral("Ziel Syszem  (0)"),
          QStringLiteral("Token nicht vorhanden ")}},
        {"no success member", R"({"data":[{"data":"tok-x-123456789"}]})", before, 2, {}},
        {"empty text", "", before, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push.strDeviceToken = before;
        push.intOsType = 2;
        logLines.clear();

        push.Auswertung_DeviceTokenRequest(c.answer);

        EXPECT_EQ(push.strDeviceToken, c.token);
        EXPECT_EQ(push.intOsType, c.osType);
        EXPECT_EQ(logLines, c.log);
    }
}

TEST_F(PushTest, SecretsNeverReachTheLogOrItsFile)
{
    TFrmFirebaseLog window;
    FrmFirebaseLog = &window;
    QStringList setupMemo;
    push.receivers.logLine = [&](const QString& line) {
        logLines << line;
        window.SchreibeFirebaseLog(line);
    };
    push.receivers.setupMemoLine = [&](const QString& line) { setupMemo << line; };
    push.receivers.saveLog = [&] { return window.Schreibelog(); };
    LogWindow::setClock([this] { return clock; });

    techniker.intFirebaseMessageArt = 1;
    lookUp(QStringLiteral("android"));
    send();
    clock = kStart.addSecs(50 * 60);
    lookUp(QStringLiteral("ios"));
    send();
    // An answer that is no JSON and repeats what was sent.
    peer.enqueue(Response::httpError(
        200, "Angenommen: Bearer " + fcm.issuedTokens.last().toLatin1() + " an " + kDeviceToken.toLatin1()));
    send();
    push.strDeviceToken.clear();  // topic route, with a renewed token
    clock = kStart.addSecs(100 * 60);
    send();
    fcm.refuseTokens = true;  // a refused renewal is logged as well
    clock = kStart.addSecs(150 * 60);
    send();
    ASSERT_TRUE(push.SaveFirebaseLog());

    ASSERT_EQ(fcm.issuedTokens.size(), 3);
    EXPECT_EQ(
        kinds(),
        (QStringList{QStringLiteral("android-token"), QStringLiteral("ios-token"), QStringLiteral("android-topic"),
                     QStringLiteral("ios-topic"), QStringLiteral("android-topic"), QStringLiteral("ios-topic")}));
    QFile file(QDir(LogWindow::logFolder()).filePath(QStringLiteral("Firebase113000.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    LogWindow::setClock({});
    FrmFirebaseLog = nullptr;

    QStringList secrets = fcm.issuedTokens;
    secrets << kDeviceToken << kAccessCode;
    for (const QByteArray& line : key().privateKeyPem.split('\n'))
        if (line.size() > 20 && !line.startsWith("-----"))
            secrets << QString::fromLatin1(line.left(24));
    const QString logged = logLines.join(QLatin1Char('\n'));
    for (const QString& secret : secrets) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(saved.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(setupMemo.join(QLatin1Char('\n')).contains(secret)) << secret.toStdString();
    }
    // What was logged instead.
    EXPECT_EQ(logCount(QStringLiteral("FCM Token erneuert")), 3);
    EXPECT_TRUE(
        logged.contains(QStringLiteral(R"(Log: {"access_token":"***","expires_in":3600,"token_type":"Bearer"})")));
    EXPECT_TRUE(logged.contains(QStringLiteral(R"(Device: {"success":1,"data":[{"data":"***")")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Log: Angenommen: Bearer *** an ***")));
    EXPECT_EQ(setupMemo, logLines);
    EXPECT_TRUE(saved.startsWith(QStringLiteral("05.03.2026 09:00:00:Device: ")));
}

TEST_F(PushTest, SettingsComeFromTheIniFile)
{
    EXPECT_EQ(push.settings.projectId, kProject);
    EXPECT_EQ(push.settings.clientEmail, kIssuer);
    EXPECT_EQ(push.settings.privateKeyPem, key().privateKeyPem);  // stored protected
    EXPECT_EQ(push.settings.tokenEndpoint, kTokenEndpoint);
    EXPECT_EQ(push.settings.scope, kScope);
    EXPECT_EQ(push.settings.serviceAddress, QStringLiteral("https://") + kPushHost);
    EXPECT_EQ(push.settings.accessCode, kAccessCode);

    // A key copied from a service-account file with its breaks as "\n", in clear text.
    OperatorSettings::setValue(
        QString::fromLatin1(OperatorSettings::kPushPrivateKey),
        QString::fromLatin1(key().privateKeyPem).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    push.LadeEinstellungen();
    EXPECT_EQ(push.settings.privateKeyPem, key().privateKeyPem);

    // Nothing is built in: without the project nothing is asked or sent.
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kPushProjectId), QString());
    push.LadeEinstellungen();
    send();
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Push-Einstellung fehlt: Push/ProjectId")), 2);
}

TEST_F(PushTest, TopicSendersLowerCaseTheTopicAndRefuseAnUnusableOne)
{
    push.Sende_An_Android(QStringLiteral("Wartung-NordMax"), QStringLiteral("{}"));
    push.Sende_An_Ios(QStringLiteral("Wartung-NordMax"), QStringLiteral("{}"), QStringLiteral("T"),
                      QStringLiteral("B"));
    ASSERT_EQ(fcm.messages.size(), 2);
    EXPECT_EQ(fcm.messages[0].body["message"]["topic"], "wartung-nordmax");
    EXPECT_EQ(fcm.messages[1].body["message"]["topic"], "ios_wartung-nordmax");

    fcm.messages.clear();
    techniker.strCloudUser = QStringLiteral("Max Muster");
    send();
    EXPECT_TRUE(fcm.messages.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Kein gültiges Topic: wartung-nordmax muster")), 2);
}

TEST(FirebaseLogWindow, StampsSavesAndNamesItself)
{
    TempBase base;
    const QDateTime pinned(QDate(2026, 3, 5), QTime(9, 7, 2));
    LogWindow::setClock([&] { return pinned; });
    TFrmFirebaseLog window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Firebase Log"));
    EXPECT_FALSE(window.Schreibelog());  // nothing to save

    window.SchreibeFirebaseLog(QStringLiteral("FCM Token erneuert"));
    window.SchreibeWert(QStringLiteral("bare"));
    EXPECT_EQ(window.lines(),
              (QStringList{QStringLiteral("05.03.2026 09:07:02:FCM Token erneuert"), QStringLiteral("bare")}));

    window.actLogSpeichern->trigger();  // saves without a dialog
    QFile file(QDir(LogWindow::logFolder()).filePath(QStringLiteral("Firebase090702.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("05.03.2026 09:07:02:FCM Token erneuert\nbare\n"));
    EXPECT_EQ(QDir(LogWindow::logFolder()).dirName(), QStringLiteral("LOG"));
    LogWindow::setClock({});
}
