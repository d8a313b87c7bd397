/*
 * Clicks through the push simulator window and judges the outcome by the requests and messages
 * that a local peer recorded. SetUp publishes the fixture's own module objects through the global
 * pointers, stores the push settings and lets the push module load them. A test then shows the
 * window, changes its fields and calls senden(), which returns once the push has ended; lookups()
 * and ziele() turn the recorded traffic into comparable lists. The records grow during a test, so
 * counts after a second send cover both sends unless the test clears them.
 */
#include "cloud/firebasesimu.h"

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

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using nlohmann::ordered_json;
using Response = HttpsPeer::Response;

namespace {

// The peer is built for these three host names, and the host of a recorded request tells which
// service it was meant for. lookups() relies on that.
const QString kApiHost = QStringLiteral("api.tenant.brelinka.test");
const QString kTokenHost = QStringLiteral("oauth2.push.brelinka.test");
const QString kPushHost = QStringLiteral("fcm.push.brelinka.test");
const QString kProject = QStringLiteral("brelinka-push-test");
const QString kIssuer = QStringLiteral("push@brelinka-push-test.iam.gserviceaccount.test");
const QString kTokenEndpoint = QStringLiteral("https://oauth2.push.brelinka.test/token");
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/firebase.messaging");
// Stored as an operator setting in SetUp and expected back as MandId in the lookup.
const QString kAccessCode = QStringLiteral("1234ABCDEFGH5678");
const QString kDeviceToken = QStringLiteral("fcm-device:APA91b_simu-DEVICE-0123456789abcdef");
// An upper bound, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 10000;

std::string text(const QString& s) { return s.toStdString(); }

// The simulator against the local peer: servicing API (operation 17), token
// endpoint and push service under their own host names.
class FirebaseSimuTest : public ::testing::Test {
protected:
    // A failed ASSERT in here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(FcmTestKey::primary().isValid());
        ASSERT_TRUE(routeRequestsTo(peer));
        // op17Answer is read through this at each request, so the value it holds at that moment is
        // sent. Other requests that reach the lambda get a 404, which makes a wrong address
        // visible as a failed call.
        peer.setHandler(fcm.handler([this](const HttpsPeer::Request& request) {
            return request.host == kApiHost && request.path == QLatin1String("/api.php") ? op17Answer
                                                                                         : Response::httpError(404);
        }));

        FmMandantlib = &mandant;
        FmTechnikerLib = &techniker;
        FmSystemLib = &system;
        FmCloudAPI = &api;
        FrmFirebase_Lib = &push;
        mandant.strAPILink = QStringLiteral("https://") + kApiHost;
        // This and the cloud user below return joined and in lower case as the topic name:
        // "Wartung-Nord" and "Max" give "wartung-nordmax".
        mandant.strWebLink = QStringLiteral("Wartung-Nord");
        techniker.strCloudUser = QStringLiteral("Max");
        techniker.intFirebaseMessageArt = 1;  // direct, when a device token is known
        system.strTechnikerNr = QStringLiteral("4711");
        // The push requests take the system state's proxy: through the peer.
        system.iArtDesProxy = 2;
        system.sProxyAdresse = QStringLiteral("127.0.0.1");
        system.iProxyPort = peer.port();
        system.iProxySSL = 3;
        api.SetzeParameter();
        // Set after SetzeParameter(), so nothing that call does can replace the two numbers. They
        // are expected again in the data of the pushed message.
        api.strVertragsNr = QStringLiteral("V-100");
        api.strAnlagenNr = QStringLiteral("A-200");

        // Stored before LadeEinstellungen() is called, so that the push module finds them. The
        // private key belongs to the public key handed to the FcmPeer member.
        storePushSettings(kProject, kIssuer, FcmTestKey::primary().privateKeyPem, kTokenEndpoint, kScope, kPushHost);
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kPushAccessCode), kAccessCode);
        push.LadeEinstellungen();
        push.receivers.logLine = [this](const QString& line) { logLines << line; };
    }
    // Proxy, CA file and module pointers are process-wide and would reach into the next test. The
    // pointers refer to members of this fixture, which gtest destroys after TearDown.
    void TearDown() override
    {
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FrmFirebase_Lib = nullptr;
        FmCloudAPI = nullptr;
        FmSystemLib = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
    }

    void zeige()
    {
        simu.show();
        // ASSERT leaves only this helper; the calling test goes on after a failure here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&simu));
    }

    // "Senden", run until its push has ended.
    void senden()
    {
        // The click only starts the push, so the window must report it as running, with the button
        // locked, right afterwards. qWaitFor keeps processing events until the push has ended, and
        // then the button must be free again.
        simu.btnSenden->click();
        EXPECT_TRUE(simu.sendetGerade());
        EXPECT_FALSE(simu.btnSenden->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !simu.sendetGerade(); }, kWaitMs));
        EXPECT_TRUE(simu.btnSenden->isEnabled());
    }

    // The operation-17 requests, as the message each carried.
    QList<ordered_json> lookups() const
    {
        // Parsing is told not to throw: a value that is no JSON becomes a discarded entry, which
        // still counts and then fails the comparison in the test.
        QList<ordered_json> result;
        for (const HttpsPeer::Request& r : peer.requests())
            if (r.host == kApiHost)
                result << ordered_json::parse(
                    text(r.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded)), nullptr, false);
        return result;
    }

    // Where each message went: "token:<token>" or "topic:<topic>".
    QStringList ziele() const
    {
        QStringList result;
        for (const FcmPeer::Message& m : fcm.messages) {
            const ordered_json& inner = m.body["message"];
            result << (inner.contains("token") ? QStringLiteral("token:") + QString::fromStdString(inner["token"])
                                               : QStringLiteral("topic:") + QString::fromStdString(inner["topic"]));
        }
        return result;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    TempBase base;
    HttpsPeer peer{{kApiHost, kTokenHost, kPushHost}};
    FcmPeer fcm{{kTokenHost, QStringLiteral("/token"), kPushHost, FcmTestKey::primary().publicKeyPem, kIssuer,
                 kTokenEndpoint, kScope}};
    Response op17Answer = FcmPeer::deviceTokenAnswer(kDeviceToken, QStringLiteral("android"));
    TFmMandantlib mandant;
    TFmTechnikerLib techniker;
    TFmSystemLib system;
    TFmCloudAPI api;
    TFrmFirebase_Lib push;
    TFrmFirebaseSimu simu;
    QStringList logLines;
};

}  // namespace

// Opens the same window twice with spoiled fields, to show that each opening fills them anew.
TEST_F(FirebaseSimuTest, ShowFillsTheSampleEventAndTheTechnicianNumber)
{
    EXPECT_EQ(simu.windowTitle(), "Firebase Simulator");
    ASSERT_EQ(simu.cbMessageart->count(), 2);
    EXPECT_EQ(simu.cbMessageart->itemText(0), "Direkt");
    EXPECT_EQ(simu.cbMessageart->itemText(1), "Klassisch");
    EXPECT_EQ(simu.btnSenden->text(), "Senden");
    EXPECT_EQ(simu.btnZurueck->text(), "Zurück");
    EXPECT_EQ(simu.btnProtokoll->text(), "Firebaseprotokoll");

    int protokoll = 0;
    // The order matters: onProtokoll is not taken back, so the pass without it has to come first.
    for (const bool registriert : {false, true}) {
        SCOPED_TRACE(registriert ? "push log registered" : "no push log");
        if (registriert)
            simu.onProtokoll = [&protokoll] { ++protokoll; };
        // A different number in each pass shows that it is read when the window opens.
        system.strTechnikerNr = registriert ? QStringLiteral("0815") : QStringLiteral("4711");
        // What the last visit left behind.
        simu.cbMessageart->setCurrentIndex(TFrmFirebaseSimu::kKlassisch);
        for (QLineEdit* edit : {simu.edTechnikerNr, simu.edMelderNr, simu.edGruppe, simu.edMeldertext})
            edit->setText(QStringLiteral("alt"));

        zeige();
        EXPECT_EQ(simu.cbMessageart->currentText(), "Direkt");
        EXPECT_EQ(simu.edTechnikerNr->text(), system.strTechnikerNr);
        EXPECT_EQ(simu.edMelderNr->text(), "10");
        EXPECT_EQ(simu.edGruppe->text(), "12");
        EXPECT_EQ(simu.edMeldertext->text(), "Fenster auf");
        EXPECT_EQ(simu.btnProtokoll->isEnabled(), registriert);
        // In the first pass the button is disabled and click() does nothing, so the counter stays
        // at 0.
        simu.btnProtokoll->click();
        EXPECT_EQ(protokoll, registriert ? 1 : 0);

        simu.btnZurueck->click();
        EXPECT_FALSE(simu.isVisible());
    }
    EXPECT_TRUE(peer.requests().isEmpty());
}

// Follows a direct push from the edit fields to the message, then sends again to see that the
// token is reused.
TEST_F(FirebaseSimuTest, DirectLooksUpTheDeviceTokenOnceAndSendsTheEditsToIt)
{
    zeige();
    simu.edTechnikerNr->setText(QStringLiteral("0815"));
    simu.edMelderNr->setText(QStringLiteral("7"));
    simu.edGruppe->setText(QStringLiteral("3"));
    // Quotes, a backslash and an umlaut test the escaping, which happens twice: the event is JSON
    // text inside a string of the JSON message.
    simu.edMeldertext->setText(QStringLiteral("Tür \"Nord\" \\ offen"));
    // Taken before the send, because the date may change at midnight while the push is running.
    // Either day is accepted below.
    const QString vorher = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));

    senden();

    // The lookup with the edit's technician number came first.
    const QList<ordered_json> gefragt = lookups();
    ASSERT_EQ(gefragt.size(), 1);
    EXPECT_EQ(gefragt[0]["OPC"], 17);
    EXPECT_EQ(gefragt[0]["tId"], "0815");
    EXPECT_EQ(gefragt[0]["MandId"], text(kAccessCode));
    // The very first request of all went to the API, so the lookup preceded the requests to the
    // token endpoint and the push service.
    EXPECT_EQ(peer.requests().first().host, kApiHost);
    EXPECT_EQ(push.strDeviceToken, kDeviceToken);
    EXPECT_EQ(push.strTechnikerID, "0815");
    EXPECT_EQ(push.strAPIString, mandant.strAPILink);

    ASSERT_EQ(ziele(), QStringList{QStringLiteral("token:") + kDeviceToken});
    EXPECT_TRUE(fcm.messages[0].accepted);
    const ordered_json& data = fcm.messages[0].body["message"]["data"];
    EXPECT_EQ(data["title"], "Brelinka Push");
    // The body is a string that holds JSON itself and needs a second parse.
    const ordered_json daten = ordered_json::parse(data["body"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(daten.is_object()) << data["body"];
    EXPECT_EQ(daten["MeldArt"], "Test");
    EXPECT_EQ(daten["MeldGrp"], "3");
    EXPECT_EQ(daten["MeldNr"], "7");
    EXPECT_EQ(daten["MeldText"], text(QStringLiteral("Tür \"Nord\" \\ offen")));
    EXPECT_EQ(daten["VertragsNr"], "V-100");
    EXPECT_EQ(daten["AnlagenNr"], "A-200");
    EXPECT_EQ(daten["Objekt"], "na,");
    EXPECT_EQ(daten["AnlagenArt"], 0);
    const QString datum = QString::fromStdString(daten["BMZDatum"]);
    EXPECT_TRUE(datum == vorher || datum == QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))) << text(datum);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d$)"))
                    .match(QString::fromStdString(daten["BMZUhrzeit"]))
                    .hasMatch());

    // The device token is kept: the next send asks no lookup.
    senden();
    EXPECT_EQ(lookups().size(), 1);
    EXPECT_EQ(ziele(), QStringList(2, QStringLiteral("token:") + kDeviceToken));
    EXPECT_EQ(techniker.intFirebaseMessageArt, 1);
}

// Starts with a known device token, which a direct push would use, and expects the classic choice
// to discard it.
TEST_F(FirebaseSimuTest, ClassicDropsTheDeviceTokenAndSendsToTheTopics)
{
    push.strDeviceToken = kDeviceToken;
    push.intOsType = 1;
    zeige();
    // Set after zeige(), since showing the window puts the choice back to "Direkt".
    simu.cbMessageart->setCurrentIndex(TFrmFirebaseSimu::kKlassisch);

    senden();

    EXPECT_TRUE(lookups().isEmpty());
    EXPECT_TRUE(push.strDeviceToken.isEmpty());
    // Without a token the event goes out twice, to the plain topic and to the one with the prefix
    // "ios_".
    EXPECT_EQ(ziele(),
              (QStringList{QStringLiteral("topic:wartung-nordmax"), QStringLiteral("topic:ios_wartung-nordmax")}));
    EXPECT_TRUE(logLines.contains(QStringLiteral("Kein Token vorhanden wende Methode ohne Token an")));
    const ordered_json& ios = fcm.messages.last().body["message"];
    EXPECT_EQ(ios["notification"]["title"], "Test");
    EXPECT_EQ(ios["notification"]["body"], "Fenster auf");
    // The choice leaves the technician's setting alone.
    EXPECT_EQ(techniker.intFirebaseMessageArt, 1);

    // Back to direct: the dropped token is looked up again.
    fcm.messages.clear();
    // Only the recorded messages were cleared. No lookup had been made so far, so exactly one now
    // belongs to this send.
    simu.cbMessageart->setCurrentIndex(TFrmFirebaseSimu::kDirekt);
    senden();
    ASSERT_EQ(lookups().size(), 1);
    EXPECT_EQ(lookups()[0]["tId"], "4711");
    EXPECT_EQ(ziele(), QStringList{QStringLiteral("token:") + kDeviceToken});
}

TEST_F(FirebaseSimuTest, SendWithoutPushModuleOrAfterTheWindowIsGone)
{
    // No push module: nothing is sent, and the button stays usable.
    FrmFirebase_Lib = nullptr;
    zeige();
    simu.btnSenden->click();
    EXPECT_FALSE(simu.sendetGerade());
    EXPECT_TRUE(simu.btnSenden->isEnabled());
    EXPECT_TRUE(peer.requests().isEmpty());
    // Put back for the second part, which needs a working push module.
    FrmFirebase_Lib = &push;

    // A window destroyed while its push is under way: the push still ends.
    auto fenster = std::make_unique<TFrmFirebaseSimu>();
    fenster->show();
    fenster->cbMessageart->setCurrentIndex(TFrmFirebaseSimu::kKlassisch);
    fenster->btnSenden->click();
    ASSERT_TRUE(fenster->sendetGerade());
    // Destroys the window between the click and the arrival of the messages.
    fenster.reset();
    // Two messages are awaited because the classic way serves two topics.
    ASSERT_TRUE(QTest::qWaitFor([this] { return fcm.messages.size() == 2; }, kWaitMs));
    // Keeps the event loop running a little longer, so that a late callback or a surplus message
    // would still show up in this test.
    QTest::qWait(50);
    EXPECT_EQ(ziele(),
              (QStringList{QStringLiteral("topic:wartung-nordmax"), QStringLiteral("topic:ios_wartung-nordmax")}));
}
