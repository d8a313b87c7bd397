/*
 * Feeds signed tokens to CloudPunkteliste in two ways. The first two tests hand the token bytes
 * straight to werteAus and compare outcome, points and log lines. The fixture's tests go through
 * the program's HTTPS client to a local peer, whose handler signs a list of two points, and then
 * examine the request the peer recorded. Client and peer have to hold the same key, so SetUp
 * stores kKey in the operator settings, and the tests call ConnectInit before they fetch.
 */
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "cloud/cloudapi.h"
#include "cloud/punkteliste.h"
#include "cloud/tokenlib.h"
#include "peers/httpspeer.h"
#include "peers/punktelistepeer.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/peerroute.h"
#include "support/tempbase.h"

#include <gtest/gtest.h>

namespace {

using punktelistepeer::Punkt;
using Ausgang = CloudPunkteliste::Ausgang;
const QByteArray kKey = "Brelinka-Test";

struct AnswerCase {
    const char* what;
    QByteArray answer;
    Ausgang ausgang;
    int punkte;
    QString log;  // empty: no line
};

// Signs the text as it stands, so a row can carry a payload that lacks its data or is no JSON and
// still get past the signature check.
QByteArray signiert(const char* payload) { return punktelistepeer::signedToken(QByteArray(payload), kKey); }

TEST(CloudPunkteliste, AnswersAreReadOnlyWhenTheirSignatureVerifiesAndTheListIsWhole)
{
    // The three points differ in their last field (empty, "0" and a date), which the geprueft()
    // checks at the end of the test depend on.
    const QByteArray gut = punktelistepeer::signedToken(
        punktelistepeer::payload({{1, 5, QStringLiteral("Tür"), QStringLiteral("EMG"), QString()},
                                  {1, 6, QStringLiteral("Fenster"), QStringLiteral("EMG"), QStringLiteral("0")},
                                  {2, 9, QStringLiteral("Flur"), QStringLiteral("BWM"),
                                   QStringLiteral("2026-11-02 10:00:00")}}),
        kKey);
    QByteArray falsch = gut;
    // The second last character is changed, not the last. A 32-byte signature takes 43 Base64
    // characters, and the last of them carries just four bits, so A (000000) and B (000001) there
    // could decode to the same bytes.
    falsch[falsch.size() - 2] = falsch.at(falsch.size() - 2) == 'A' ? 'B' : 'A';
    // The rows also fix which failure is reported. The unsigned token keeps its final dot, so it
    // still has three parts and fails as Signatur; ".x" adds a fourth part and gives Unlesbar with
    // the text for a missing token.
    const AnswerCase cases[] = {
        {"a list of three", gut, Ausgang::Liste, 3, {}},
        {"a closing line break", gut + "\r\n", Ausgang::Liste, 3, {}},
        {"an empty list", signiert(R"({"success":1,"data":{}})"), Ausgang::Liste, 0, {}},
        {"success 0", signiert(R"({"success":0,"data":{}})"), Ausgang::Fehler, 0,
         QStringLiteral("Fehler beim Abrufen der Wartungsliste")},
        {"error 1", signiert(R"({"error":1})"), Ausgang::Fehler, 0, QStringLiteral("Fehler beim Abrufen der Wartungsliste")},
        {"neither", signiert(R"({"info":"x"})"), Ausgang::KeineBerechtigung, 0,
         QStringLiteral("Keine Berechtigung oder unbekannter Fehler")},
        {"data an array", signiert(R"({"success":1,"data":[{"signal_nr":"1","signal_group":"1"}]})"), Ausgang::Unlesbar,
         0, QStringLiteral("Fehler beim JSON Parsen")},
        {"data missing", signiert(R"({"success":1})"), Ausgang::Unlesbar, 0, QStringLiteral("Fehler beim JSON Parsen")},
        {"a point number of letters drops the whole list",
         signiert(R"({"success":1,"data":{"a":{"signal_nr":"1","signal_group":"1"},"b":{"signal_nr":"x1","signal_group":"1"}}})"),
         Ausgang::Unlesbar, 0, QStringLiteral("Fehler beim JSON Parsen")},
        {"a payload that is no JSON", signiert("success"), Ausgang::Unlesbar, 0, QStringLiteral("Fehler beim JSON Parsen")},
        {"a changed signature", falsch, Ausgang::Signatur, 0, QStringLiteral("Signatur der Punkteliste ungültig")},
        {"another key", punktelistepeer::signedToken(QByteArray(R"({"success":1,"data":{}})"), "anderer-Schl"),
         Ausgang::Signatur, 0, QStringLiteral("Signatur der Punkteliste ungültig")},
        {"an unsigned token", gut.left(gut.lastIndexOf('.') + 1), Ausgang::Signatur, 0,
         QStringLiteral("Signatur der Punkteliste ungültig")},
        {"no token", "<html>Wartung</html>", Ausgang::Unlesbar, 0,
         QStringLiteral("Die Antwort der Cloud ist keine Punkteliste (kein Token)")},
        {"four parts", gut + ".x", Ausgang::Unlesbar, 0,
         QStringLiteral("Die Antwort der Cloud ist keine Punkteliste (kein Token)")},
    };
    for (const AnswerCase& c : cases) {
        QStringList log;
        const CloudPunkteliste::Antwort a =
            CloudPunkteliste::werteAus(c.answer, kKey, [&](const QString& line) { log << line; });
        EXPECT_EQ(a.ausgang, c.ausgang) << c.what;
        EXPECT_EQ(a.punkte.size(), c.punkte) << c.what;
        // The whole list is compared, so a second line, or a line logged for a good answer, fails
        // as well.
        EXPECT_EQ(log, c.log.isEmpty() ? QStringList() : QStringList{c.log}) << c.what;
    }

    const CloudPunkteliste::Antwort a = CloudPunkteliste::werteAus(gut, kKey, {});
    ASSERT_EQ(a.punkte.size(), 3);
    EXPECT_EQ(a.punkte[0].punkt, 5);
    EXPECT_EQ(a.punkte[0].signal_desc, QStringLiteral("Tür"));
    EXPECT_EQ(a.punkte[0].id, QStringLiteral("100")) << "a number in its JSON text form";
    EXPECT_EQ(a.punkte[2].bereich, 2);
    EXPECT_EQ(a.punkte[0].geprueft(), 0) << "empty";
    EXPECT_EQ(a.punkte[1].geprueft(), 0) << "\"0\"";
    EXPECT_EQ(a.punkte[2].geprueft(), 1) << "a date";
}

TEST(CloudPunkteliste, Base64UrlPayloadsWithMinusAndUnderscoreAreDecoded)
{
    // Texts whose encoding holds both "-" and "_".
    QByteArray payload;
    // Four bytes in UTF-8, C3 BF 3E 3F, so each repetition shifts by one byte against Base64's
    // groups of three. Where a group starts with the text, C3 BF 3E ends in the value 62, written
    // "-", and the next group 3F C3 BF ends in 63, written "_".
    QString text = QStringLiteral("ÿ>?");
    // The loop head has no limit; the assertion at its end gives up when n is 20, after the text
    // was tried with 1 to 21 repetitions.
    for (int n = 0;; ++n) {
        const QByteArray p = QByteArray::fromStdString(
            punktelistepeer::payload({{1, 1, text.repeated(n + 1), QStringLiteral("~~"), QString()}}).dump());
        const QByteArray encoded = p.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (encoded.contains('-') && encoded.contains('_')) {
            payload = p;
            break;
        }
        ASSERT_LT(n, 20);
    }
    const CloudPunkteliste::Antwort a = CloudPunkteliste::werteAus(punktelistepeer::signedToken(payload, kKey), kKey, {});
    ASSERT_EQ(a.ausgang, Ausgang::Liste);
    ASSERT_EQ(a.punkte.size(), 1);
    EXPECT_TRUE(a.punkte[0].signal_desc.startsWith(text));
}

// The request through the program's HTTPS client to the peer.
class PunktelisteRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
        modules = startup::createModules();
        FmMandantlib->strAPILink = QStringLiteral("https://api.tenant.brelinka.test");
        FmTokenLib->strUserHash = QStringLiteral("hash-erika");
        // The handler reads fehler anew for each request, so a test can switch between the error
        // 500 and the signed list while the peer runs.
        peer.setHandler([this](const HttpsPeer::Request&) {
            if (fehler)
                return HttpsPeer::Response::httpError(500);
            return HttpsPeer::Response::json(punktelistepeer::signedToken(
                punktelistepeer::payload({{1, 5, QStringLiteral("Tür"), QStringLiteral("EMG"), QStringLiteral("x")},
                                          {3, 8, QStringLiteral("Flur"), QStringLiteral("BWM"), QString()}}),
                kKey));
        });
    }
    void TearDown() override
    {
        // The proxy and the extra CA file are program-wide settings that would outlast the
        // fixture, so they are put back for the tests that follow.
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
    }
    // Takes the token of the latest request; the peer must have received one, since constLast()
    // needs a list that is not empty.
    QString token() const { return peer.requests().constLast().query.queryItemValue(QStringLiteral("token")); }

    TempBase base;
    HttpsPeer peer{{QStringLiteral("api.tenant.brelinka.test")}};
    std::shared_ptr<startup::Modules> modules;
    bool fehler = false;
};

TEST_F(PunktelisteRequestTest, TheSignedRequestCarriesUserHashAndPlainSystemNumberInThisOrder)
{
    CloudPunkteliste liste;
    liste.ConnectInit();
    const CloudPunkteliste::Antwort a = liste.hole(QStringLiteral("E-12 \"Nord\""));
    ASSERT_EQ(a.ausgang, Ausgang::Liste);
    EXPECT_EQ(a.punkte.size(), 2);
    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& r = peer.requests().constFirst();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, QStringLiteral("/api.php"));
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("api")), QStringLiteral("servicingMg"));
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("appInfos")), QStringLiteral("getAllSig"));
    EXPECT_EQ(QByteArray::fromBase64(token().section(u'.', 0, 0).toLatin1(), QByteArray::Base64UrlEncoding),
              R"({"alg":"HS256","typ":"JWT"})");
    // Compared as text, because parsed JSON objects would be equal whatever the order of their
    // claims.
    EXPECT_EQ(punktelistepeer::claimsText(token()), R"({"usrHash":"hash-erika","groundNr":"E-12 \"Nord\""})");
    EXPECT_TRUE(punktelistepeer::requestClaims(token(), kKey)) << "signed with the key";
    EXPECT_FALSE(token().contains(u'=')) << "without padding";
}

TEST_F(PunktelisteRequestTest, AFailedRequestRaisesItsErrorAndAMissingKeySendsAnEmptyToken)
{
    CloudPunkteliste liste;
    liste.ConnectInit();
    fehler = true;
    EXPECT_THROW(liste.hole(QStringLiteral("E-12")), platform::Error);
    fehler = false;
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString());
    // ConnectInit runs again after the key was emptied, so that the next fetch works with the
    // changed setting.
    liste.ConnectInit();
    QStringList log;
    liste.logLine = [&](const QString& line) { log << line; };
    // The request is still sent. The peer answers with a list properly signed with kKey, and it is
    // the client that turns it down.
    const CloudPunkteliste::Antwort a = liste.hole(QStringLiteral("E-12"));
    EXPECT_TRUE(token().isEmpty());
    EXPECT_EQ(a.ausgang, Ausgang::Signatur) << "nothing verifies without the key";
    EXPECT_EQ(log, QStringList{CloudPunkteliste::kSignaturUngueltig});
}

TEST_F(PunktelisteRequestTest, MbSecureFillsTheCheckCacheForTheCheckedSystemNumberDecoded)
{
    TFrmMB_Secure_CloudVergleich vergleich;
    vergleich.ConnectInit();
    EXPECT_FALSE(vergleich.bPreviewLoad);
    QList<std::tuple<int, int, int>> cache;
    vergleich.writeEntry = [&](int nr, int gruppe, int geprueft) { cache.append({nr, gruppe, geprueft}); };
    // Percent-encoded on purpose: "%20" and "%2F" must reach the claim as a blank and a slash, and
    // the argument passed below must not appear there.
    FmCloudAPI->strAnlagenNr = QStringLiteral("E%2012%2FN");
    ASSERT_TRUE(vergleich.GetOfflineMelderListFromCloud(QStringLiteral("ignoriert")));
    EXPECT_TRUE(vergleich.bPreviewLoad);
    // Each entry is point, group, checked: point 5 of group 1 has the text "x" and counts as 1,
    // point 8 of group 3 has an empty one and counts as 0.
    EXPECT_EQ(cache, (QList<std::tuple<int, int, int>>{{5, 1, 1}, {8, 3, 0}}));
    EXPECT_EQ(punktelistepeer::claimsText(token()), R"({"usrHash":"hash-erika","groundNr":"E 12/N"})");
}

}  // namespace
