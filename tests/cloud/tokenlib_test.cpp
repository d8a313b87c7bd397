/*
 * Checks how TFmTokenLib signs claims into HS256 tokens, how it evaluates an answer token and how
 * a login request ties both together. The fixture points the global module pointers at its own
 * members and stores the signing key; a test then calls Init, without which no token is made.
 * Answers are signed by helpers here and handed over directly, or sent by a local HTTPS peer in
 * the login tests. What an answer changed is read from the getters and from the fields it sets in
 * the system, techniker and cloud modules.
 */
#include "cloud/tokenlib.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/peerroute.h"
#include "support/tempbase.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The fixture stores this key and signRaw uses it by default. The signatures in kVectors belong to
// it, so a changed key needs both vectors computed anew.
const QByteArray kKey = "abcdefghijklm";
// Must match byte for byte, including the order of the members and the absence of blanks: the
// signature covers the encoded text, not its JSON meaning.
const QByteArray kHeader = R"({"alg":"HS256","typ":"JWT"})";
const QString kNoKeyMessage = QStringLiteral("Kein Schlüssel für die Anmeldung hinterlegt.");
const QString kJsonError = QStringLiteral("Fehler beim JSON Parsen");

// JWT parts are base64url without padding, so one byte becomes two characters here and not four.
QByteArray b64(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Accepts text without padding. Qt skips characters outside the alphabet here, so the result is
// compared with an expected text and not taken as proof of valid encoding.
QByteArray unb64(const QByteArray& text) { return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding); }

// The test's own signer, so the answers do not depend on the code under test.
QByteArray signRaw(const QByteArray& headerPart, const QByteArray& claimsPart, const QByteArray& key = kKey)
{
    // The MAC covers the encoded parts and the dot between them. Both parts go in as given, which
    // lets a case sign a part that is not valid base64url.
    const QByteArray input = headerPart + '.' + claimsPart;
    return input + '.' + b64(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256));
}

// Signs whatever header it gets with HMAC-SHA256, so a case can pair a wrong "alg" with a matching
// signature.
QByteArray answer(const QByteArray& claims, const QByteArray& key = kKey, const QByteArray& header = kHeader)
{
    return signRaw(b64(header), b64(claims), key);
}

struct Parts {
    QByteArray header, claims, signature;
};

// Splitting keeps empty parts: "h.c." gives three parts with an empty signature, while "h.c" gives
// two and so no value.
std::optional<Parts> split(const QByteArray& token)
{
    const QList<QByteArray> p = token.split('.');
    if (p.size() != 3)
        return std::nullopt;
    return Parts{p[0], p[1], p[2]};
}

// SetUp does not call Init on the token member; each test does that when its key and module
// pointers are as it wants them.
class TokenLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmSystemLib = &system;
        FmTechnikerLib = &techniker;
        FmCloudAPI = &cloud;
        OperatorSettings::setValue(OperatorSettings::kTokenSigningKey, QString::fromLatin1(kKey));
    }
    void TearDown() override
    {
        // The modules are members of the fixture, which is destroyed after TearDown; without this
        // reset the globals would point to dead objects.
        FmSystemLib = nullptr;
        FmTechnikerLib = nullptr;
        FmCloudAPI = nullptr;
    }

    // Declared first, so it is built before the modules below and destroyed after them.
    TempBase base;
    TFmSystemLib system;
    TFmTechnikerLib techniker;
    TFmCloudAPI cloud;
    TFmTokenLib token;
};

// ---- making tokens --------------------------------------------------------

struct VectorCase {
    const char* name;
    QString user, pass;
    // The decoded claims, compared as bytes, so the order of members and the escaping count too.
    QByteArray claimsText;
    QByteArray expected;  // computed outside the program (HMAC-SHA256, key "abcdefghijklm")
};

const VectorCase kVectors[] = {
    {"quote_and_backslash", "techniker", "a\"b\\c", R"({"user":"techniker","pass":"a\"b\\c"})",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyIjoidGVjaG5pa2VyIiwicGFzcyI6ImFcImJcXGMifQ."
     "QVFim0ygDfdbi66ginu3Wrw7wm0KY_5v9hS6V87LAt8"},
    {"umlaut", QStringLiteral("Jürgen"), "x", "{\"user\":\"J\xc3\xbcrgen\",\"pass\":\"x\"}",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyIjoiSsO8cmdlbiIsInBhc3MiOiJ4In0."
     "3oAkJ6uUlJsKMf0YnZRKrxI_Ei1x8MrinnVzMCifkcw"},
};

// A protected key must give the same tokens as a clear one, so both rounds compare with the same
// vectors.
TEST_F(TokenLibTest, SignsKnownVectorsWithClearAndProtectedKey)
{
    for (const bool protectedKey : {false, true}) {
        const QString stored = protectedKey ? platform::protectSecret(QString::fromLatin1(kKey))
                                            : QString::fromLatin1(kKey);
        // Guards the test itself: were protectSecret to return its input, the second round would
        // only repeat the first.
        ASSERT_EQ(platform::isProtected(stored), protectedKey);
        OperatorSettings::setValue(OperatorSettings::kTokenSigningKey, stored);
        token.Init();
        for (const auto& c : kVectors) {
            SCOPED_TRACE(std::string(c.name) + (protectedKey ? " protected" : " clear"));
            // ordered_json keeps the order of insertion. The plain json type sorts its members,
            // which would put "pass" before "user" and change the signature.
            nlohmann::ordered_json claims;
            claims["user"] = c.user.toStdString();
            claims["pass"] = c.pass.toStdString();
            const QString made = token.GetJwtTokenFromJsonObject(claims);
            EXPECT_EQ(made.toLatin1(), c.expected);
            const auto parts = split(made.toLatin1());
            ASSERT_TRUE(parts);
            EXPECT_EQ(unb64(parts->header), kHeader);
            EXPECT_EQ(unb64(parts->claims), c.claimsText);
            // These three characters belong to plain base64 or its padding; base64url writes '-'
            // and '_' in place of '+' and '/'.
            EXPECT_FALSE(made.contains('=') || made.contains('+') || made.contains('/'));
            EXPECT_TRUE(TFmTokenLib::verifyCompact(made.toLatin1(), kKey));
            // The wrong key has the same length of 13 bytes, so only its content can make the
            // check fail.
            EXPECT_FALSE(TFmTokenLib::verifyCompact(made.toLatin1(), "zyxwvutsrqpon"));
            EXPECT_FALSE(token.ErrorJN());
        }
    }
}

TEST_F(TokenLibTest, NoTokenWithoutInitOrWithoutKey)
{
    nlohmann::ordered_json claims;
    claims["usrHash"] = "h";
    claims["groundNr"] = "4711";

    // Before Init the result is empty but no error is raised, although the fixture has stored a
    // key. After Init with no key the same call also sets the error, its text and Antwort_Da.
    EXPECT_EQ(token.GetJwtTokenFromJsonObject(claims), QString());
    EXPECT_FALSE(token.ErrorJN());

    OperatorSettings::setValue(OperatorSettings::kTokenSigningKey, QString());
    token.Init();
    EXPECT_EQ(token.GetJwtTokenFromJsonObject(claims), QString());
    EXPECT_TRUE(token.ErrorJN());
    EXPECT_TRUE(token.Antwort_Da());
    EXPECT_EQ(token.GET_ErrorMsg(), kNoKeyMessage);

    // Without a key no answer can be verified either.
    token.WerteJWTokenAus(answer(R"({"usrHash":"h","success":1,"useAppPriv":"1","showFiles":"1"})", ""));
    // The answer claims a successful login with all rights, yet neither the status nor the hash
    // may change.
    EXPECT_FALSE(token.GET_LoginStatus());
    EXPECT_EQ(token.strUserHash, QString());
}

// ---- rights ---------------------------------------------------------------

struct RightsCase {
    const char* json;
    bool showFiles;
    int ema1, ema2;
};

// Uses no fixture: the three getters are static and work on the text alone.
TEST(TokenLibRights, ReadFromPrivModul)
{
    // ema_1 falls back to 0 throughout. ema_2 gives -1 while there is no "modul" object, but 0
    // when that object exists and the value is absent or no integer, as with 2.5. Text such as
    // "true" or "1" is not converted, 99999999999 does not fit an int and gives 0, and -3 passes
    // unchanged.
    const RightsCase cases[] = {
        {"", false, 0, -1},
        {"kein json", false, 0, -1},
        {"[1,2]", false, 0, -1},
        {"{}", false, 0, -1},
        {R"({"priv":"x"})", false, 0, -1},
        {R"({"priv":{}})", false, 0, -1},
        {R"({"priv":{"modul":{}}})", false, 0, 0},
        {R"({"priv":{"modul":{"showFileStorage":true,"ema_1":1,"ema_2":2}}})", true, 1, 2},
        {R"({"priv":{"modul":{"showFileStorage":"true","ema_1":"1","ema_2":2.5}}})", false, 0, 0},
        {R"({"priv":{"modul":{"showFileStorage":false,"ema_1":99999999999,"ema_2":-3}}})", false, 0, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(TFmTokenLib::GetShowFiles(c.json), c.showFiles);
        EXPECT_EQ(TFmTokenLib::GetEMA_1(c.json), c.ema1);
        EXPECT_EQ(TFmTokenLib::GetEMA_2(c.json), c.ema2);
    }
}

// ---- evaluating answers ---------------------------------------------------

struct State {
    // Gathers what an answer can change into one value, so that a case also notices a field that
    // should have kept its earlier content.
    bool loginSuccess = false;
    QString userHash;
    bool error = false;
    QString errorMsg;
    bool antwortDa = false;
    bool pushJN = false;
    bool useApp = false;
    // The same number is held by three modules. They are compared one by one because an answer
    // without "tid" empties only the cloud's copy.
    QString cloudTid, systemTid, technikerTid;
    bool showFiles = false;
    int ema1 = 0, ema2 = 0;

    // Compares member by member, so a new field takes part by itself; PrintTo and the filling of
    // the result in the test must be extended by hand.
    bool operator==(const State&) const = default;
};

// GoogleTest finds this by the namespace of State, so it has to stay beside that type.
void PrintTo(const State& s, std::ostream* os)
{
    *os << "{login " << s.loginSuccess << ", hash '" << s.userHash.toStdString() << "', error " << s.error << " '"
        << s.errorMsg.toStdString() << "', da " << s.antwortDa << ", push " << s.pushJN << ", useApp " << s.useApp
        << ", tid '" << s.cloudTid.toStdString() << "'/'" << s.systemTid.toStdString() << "'/'"
        << s.technikerTid.toStdString() << "', files " << s.showFiles << ", ema " << s.ema1 << "/" << s.ema2 << "}";
}

// Differs from the defaults of State in each field it sets, so a value that was kept can be told
// from one that was reset. It holds the claims only and is signed where it is used.
const QByteArray kEarlierAnswer = R"({"usrHash":"h-alt","success":1,"useAppPriv":"1","showFiles":"1","tid":"T-ALT",)"
                                  R"("priv":{"modul":{"showFileStorage":true,"ema_1":1,"ema_2":1}}})";

// What the earlier accepted login left, after Init for the next attempt.
State earlierState()
{
    // The error fields stay at their defaults, and antwortDa is left false because each case sets
    // it itself.
    State s;
    s.loginSuccess = true;
    s.userHash = "h-alt";
    s.pushJN = s.useApp = true;
    s.cloudTid = s.systemTid = s.technikerTid = "T-ALT";
    s.showFiles = true;
    s.ema1 = 1;
    s.ema2 = 1;
    return s;
}

// The outcome when the signature or the header does not hold: login and hash are dropped, rights
// and numbers keep their earlier values, and no error is raised.
void refused(State& s)
{
    s.loginSuccess = false;
    s.userHash.clear();
    s.antwortDa = true;
}

// Covers the error fields only. How far the evaluation got decides about hash and rights, so the
// cases add those.
void jsonError(State& s)
{
    s.error = true;
    s.errorMsg = kJsonError;
    s.antwortDa = true;
}

// The same values that the static getters give for a text without "priv" and "modul".
void noRights(State& s)
{
    s.showFiles = false;
    s.ema1 = 0;
    s.ema2 = -1;
}

// Equal to the rights of the earlier answer, so the cases that use it need not mention rights in
// their expectation.
const QByteArray kModul11 = R"("priv":{"modul":{"showFileStorage":true,"ema_1":1,"ema_2":1}})";

struct AnswerCase {
    const char* name;
    QByteArray text;
    std::function<void(State&)> change;  // applied to earlierState()
};

// Takes bare members without braces, at least one, because a comma follows them: "a":1 becomes
// {"a":1,"priv":...}.
QByteArray withModul(const char* members) { return QByteArray("{") + members + "," + kModul11 + "}"; }

const QByteArray kOtherClaims = answer(R"({"usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1"})");
// Header and signature come from kOtherClaims, while the claims gain only the "priv" part. Each
// part is well formed by itself, so nothing but the signature check can notice the change. Objects
// of one source file are initialised in order, so kOtherClaims must stay above.
const QByteArray kAlteredClaims = [] {
    auto p = split(kOtherClaims);
    return p->header + '.' + b64(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1")")) + '.'
        + p->signature;
}();

// The cases do not build on each other, since the test repeats the earlier login before each. Too
// few parts or unreadable claims end as a JSON error; a signature or header that does not hold
// ends as refused.
const AnswerCase kAnswers[] = {
    {"accepted",
     answer("{\"usrHash\":\"h-neu\",\"success\":1,\"useAppPriv\":\"1\",\"showFiles\":\"0\",\"tid\":\"T-\xc3\x84"
            "7\","
            "\"priv\":{\"modul\":{\"showFileStorage\":false,\"ema_1\":0,\"ema_2\":2}}}"),
     [](State& s) {
         // In the text above, the literal is split before the 7 because a hex escape in C++
         // swallows each hex digit that follows. The bytes C3 84 must reach all three modules as
         // one letter.
         s.userHash = "h-neu";
         s.cloudTid = s.systemTid = s.technikerTid = QStringLiteral("T-Ä7");
         s.showFiles = false;
         s.ema1 = 0;
         s.ema2 = 2;
         s.antwortDa = true;
     }},
    {"no_dot", "eyJhbGciOiJIUzI1NiJ9",
     [](State& s) {
         s.userHash.clear();
         jsonError(s);
         noRights(s);
     }},
    {"one_dot", "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySGFzaCI6ImgifQ",
     [](State& s) {
         s.userHash.clear();
         jsonError(s);
         noRights(s);
     }},
    {"empty_answer", "",
     [](State& s) {
         s.userHash.clear();
         jsonError(s);
         noRights(s);
     }},
    {"other_key",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"0","showFiles":"1","tid":"T-NEU")"),
            "zyxwvutsrqpon"),
     refused},
    {"alg_none",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"0","showFiles":"1")"), kKey,
            R"({"alg":"none","typ":"JWT"})"),
     refused},
    {"header_no_json",
     signRaw("bm9uZQ", b64(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"0","showFiles":"1")"))), refused},
    {"claims_altered", kAlteredClaims, refused},
    {"signature_missing",
     [] {
         // The trailing dot keeps the count at three parts, so this is refused, while "one_dot"
         // above is a JSON error.
         auto p = split(kOtherClaims);
         return p->header + '.' + p->claims + '.';
     }(),
     refused},
    {"claims_not_base64url", signRaw(b64(kHeader), "e30*"),
     [](State& s) {
         // The signature is valid for the raw text "e30*", so the check passes and it is the
         // decoding that fails.
         s.userHash.clear();
         jsonError(s);
         noRights(s);
     }},
    {"claims_not_object", answer(R"(["usrHash","h-neu"])"),
     [](State& s) {
         s.userHash.clear();
         jsonError(s);
         noRights(s);
     }},
    {"success_0_keeps_hash",
     answer(withModul(R"("usrHash":"h-neu","success":0,"useAppPriv":"1","showFiles":"1","tid":"T-ALT")")),
     [](State& s) {
         // The hash is taken over even though the login fails; only "loginFails" below clears it.
         s.loginSuccess = false;
         s.userHash = "h-neu";
         s.antwortDa = true;
     }},
    {"loginFails_with_success_1",
     answer(withModul(
         R"("usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1","tid":"T-NEU","errorStr":"loginFails")")),
     [](State& s) {
         // The error text outweighs success 1 and clears the hash, but the new number still
         // reaches all three modules.
         s.loginSuccess = false;
         s.userHash.clear();
         s.cloudTid = s.systemTid = s.technikerTid = "T-NEU";
         s.antwortDa = true;
     }},
    {"errorStr_other_text",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1","errorStr":"x")")),
     [](State& s) {
         // Another error text does not stop the login. The missing "tid" empties the cloud's
         // number, while the other two modules keep T-ALT.
         s.userHash = "h-neu";
         s.cloudTid.clear();
         s.antwortDa = true;
     }},
    {"no_tid", answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1")")),
     [](State& s) {
         s.userHash = "h-neu";
         s.cloudTid.clear();
         s.antwortDa = true;
     }},
    {"useAppPriv_0",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"0","showFiles":"1","tid":"T-ALT")")),
     [](State& s) {
         s.userHash = "h-neu";
         s.pushJN = s.useApp = false;
         s.antwortDa = true;
     }},
    {"useAppPriv_true",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":"true","showFiles":"1","tid":"T-ALT")")),
     [](State& s) {
         // Only the text "1" grants the right; "true" counts like "0".
         s.userHash = "h-neu";
         s.pushJN = s.useApp = false;
         s.antwortDa = true;
     }},
    {"useAppPriv_number",
     answer(withModul(R"("usrHash":"h-neu","success":1,"useAppPriv":1,"showFiles":"1","tid":"T-NEU")")),
     [](State& s) {
         // The hash is already stored when the wrong type ends the evaluation, and T-NEU is not
         // applied any more.
         s.userHash = "h-neu";
         jsonError(s);
     }},
    {"no_priv", answer(R"({"usrHash":"h-neu","success":1,"useAppPriv":"1","showFiles":"1","tid":"T-ALT"})"),
     [](State& s) {
         s.userHash = "h-neu";
         s.antwortDa = true;
         noRights(s);
     }},
    {"no_showFiles_hash_then_error",
     answer(R"({"usrHash":"h-neu","success":0,"useAppPriv":"0","tid":"T-NEU",)"
            R"("priv":{"modul":{"showFileStorage":false,"ema_1":0,"ema_2":3}}})"),
     [](State& s) {
         // The hash and the rights from "modul" are applied although the missing claim ends in an
         // error; T-NEU is not.
         s.userHash = "h-neu";
         jsonError(s);
         s.showFiles = false;
         s.ema1 = 0;
         s.ema2 = 3;
     }},
    {"success_as_text",
     answer(withModul(R"("usrHash":"h-neu","success":"0","useAppPriv":"0","showFiles":"1","tid":"T-NEU")")),
     [](State& s) {
         s.userHash.clear();
         s.antwortDa = true;
     }},
};

TEST_F(TokenLibTest, EvaluatesAnswerTokens)
{
    for (const auto& c : kAnswers) {
        SCOPED_TRACE(c.name);
        // Starts each case from a complete accepted login, then calls Init as the next attempt
        // would. The assertion between them stops the test if that starting point was not reached.
        token.Init();
        token.WerteJWTokenAus(answer(kEarlierAnswer));
        ASSERT_TRUE(token.GET_LoginStatus());
        token.Init();

        token.WerteJWTokenAus(c.text);

        State expected = earlierState();
        c.change(expected);
        State got;
        got.loginSuccess = token.GET_LoginStatus();
        got.userHash = token.GET_UserHash();
        got.error = token.ErrorJN();
        got.errorMsg = token.GET_ErrorMsg();
        got.antwortDa = token.Antwort_Da();
        got.pushJN = token.boolPushJN;
        got.useApp = system.bUseApp_JN;
        got.cloudTid = cloud.strTechnikerNr;
        got.systemTid = system.strTechnikerNr;
        got.technikerTid = techniker.strTechnikerNr;
        got.showFiles = cloud.bShowFiles;
        got.ema1 = system.itEMA_1_JN;
        got.ema2 = system.itEMA_2_JN;
        EXPECT_EQ(got, expected);
    }
}

// White space around the answer (a closing line break of the server) is no
// part of the token; inside it, it still breaks the signature.
TEST_F(TokenLibTest, WhiteSpaceAroundTheAnswerIsTrimmedBeforeItIsEvaluated)
{
    const QByteArray good = answer(R"({"usrHash":"h-1","success":1,"useAppPriv":"1","showFiles":"0"})");
    const qsizetype secondDot = good.lastIndexOf('.');
    // In the last case the line break stands before the second dot, at the end of the claims part.
    // There are still three parts, so the answer is refused without an error, and the hash of the
    // round before is cleared.
    const std::pair<QByteArray, bool> cases[] = {
        {good + "\n", true},
        {good + "\r\n", true},
        {" \t" + good + " \r\n\r\n", true},
        {good.left(secondDot) + "\n" + good.mid(secondDot), false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text.toStdString());
        token.Init();
        token.WerteJWTokenAus(text);
        EXPECT_EQ(token.GET_LoginStatus(), accepted);
        EXPECT_EQ(token.GET_UserHash(), accepted ? QStringLiteral("h-1") : QString());
        EXPECT_FALSE(token.ErrorJN());
    }
}

TEST_F(TokenLibTest, EvaluatesWithoutTheOtherModules)
{
    // The evaluation has to skip modules that do not exist and still fill its own fields.
    FmSystemLib = nullptr;
    FmTechnikerLib = nullptr;
    FmCloudAPI = nullptr;
    token.Init();
    token.WerteJWTokenAus(answer(kEarlierAnswer));
    EXPECT_TRUE(token.GET_LoginStatus());
    EXPECT_TRUE(token.boolPushJN);
    EXPECT_EQ(token.strUserHash, "h-alt");
}

// ---- the login request ------------------------------------------------------

class TokenLibLoginTest : public TokenLibTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as it stores the key and sets the module pointers. A
        // failed assertion in SetUp keeps the test body from running.
        TokenLibTest::SetUp();
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        token.SET_APILink(QStringLiteral("https://cloud.brelinka.test"));
    }
    void TearDown() override
    {
        // Proxy and CA file are held by platform::http and would outlast the peer, which goes with
        // the fixture.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        TokenLibTest::TearDown();
    }

    // The name must equal the host in the API link set above.
    HttpsPeer peer{{QStringLiteral("cloud.brelinka.test")}};
};

TEST_F(TokenLibLoginTest, LoginSendsSignedClaimsAndAppliesTheAnswer)
{
    // Quote, backslash and umlaut have to survive the JSON escaping, the base64url encoding and
    // the query string.
    const QString password = QStringLiteral("pa\"ss\\wört");
    // The answer has to be queued before Login. The results are read directly after Login returns,
    // so the call must finish the whole exchange.
    peer.enqueue(HttpsPeer::Response::json(
        answer(R"({"usrHash":"h-42","success":1,"useAppPriv":"1","showFiles":"1","tid":"T-42",)"
               R"("priv":{"modul":{"showFileStorage":true,"ema_1":1,"ema_2":0}}})")));

    token.Init();
    token.Login(QStringLiteral("techniker"), password);

    ASSERT_EQ(peer.requests().size(), 1);
    const auto& request = peer.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api.php");
    EXPECT_EQ(request.query.queryItemValue("api", QUrl::FullyDecoded), "servicingMg");
    EXPECT_EQ(request.query.queryItemValue("appInfos", QUrl::FullyDecoded), "login");
    const QByteArray sent = request.query.queryItemValue("token", QUrl::FullyDecoded).toLatin1();
    const auto parts = split(sent);
    ASSERT_TRUE(parts) << sent.constData();
    // Signing the received parts again must give the same token, which proves both the key and the
    // signed text.
    EXPECT_EQ(signRaw(parts->header, parts->claims), sent);  // signed with the key
    EXPECT_EQ(unb64(parts->header), kHeader);
    EXPECT_EQ(QString::fromUtf8(unb64(parts->claims)), QStringLiteral(R"({"user":"techniker","pass":"pa\"ss\\wört"})"));

    EXPECT_TRUE(token.Antwort_Da());
    EXPECT_TRUE(token.GET_Beantwortet());
    EXPECT_EQ(token.GET_Anfragefehler().kind, platform::http::ErrorKind::None);
    EXPECT_FALSE(token.ErrorJN());
    EXPECT_TRUE(token.GET_LoginStatus());
    EXPECT_EQ(token.GET_UserHash(), "h-42");
    EXPECT_TRUE(token.boolPushJN);
    EXPECT_EQ(cloud.strTechnikerNr, "T-42");
    EXPECT_EQ(techniker.strTechnikerNr, "T-42");
    EXPECT_TRUE(cloud.bShowFiles);
    EXPECT_EQ(system.itEMA_1_JN, 1);
    EXPECT_EQ(system.itEMA_2_JN, 0);
}

TEST_F(TokenLibLoginTest, FailedRequestIsAnErrorWithoutAddressOrPassword)
{
    const QString password = QStringLiteral("Geheim#123");
    // A status of 500 is a reply from the server but no login answer, so Antwort_Da is true while
    // GET_Beantwortet stays false.
    peer.enqueue(HttpsPeer::Response::httpError(500, "kaputt"));

    token.Init();
    token.Login(QStringLiteral("techniker"), password);

    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_TRUE(token.Antwort_Da());
    EXPECT_TRUE(token.ErrorJN());
    EXPECT_FALSE(token.GET_LoginStatus());
    // No login answer: what failed is kept for the login's message.
    EXPECT_FALSE(token.GET_Beantwortet());
    EXPECT_EQ(token.GET_Anfragefehler().kind, platform::http::ErrorKind::HttpStatus);
    EXPECT_EQ(token.GET_Anfragefehler().status, 500);
    const QString message = token.GET_ErrorMsg();
    EXPECT_FALSE(message.isEmpty());
    const QString sentToken = peer.requests().first().query.queryItemValue("token", QUrl::FullyDecoded);
    // The token is on the list because it is signed, not encrypted: whoever reads it can decode
    // the password from its claims.
    for (const QString& secret : {password, sentToken, QStringLiteral("cloud.brelinka.test"), QStringLiteral("api.php"),
                                  QString::fromLatin1(kKey)}) {
        EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}

TEST_F(TokenLibLoginTest, WithoutSigningKeyOrInitNothingIsSent)
{
    const struct {
        const char* name;
        bool init;
        QString message;
    } cases[] = {
        {"no signing key", true, kNoKeyMessage},
        {"no Init", false, QStringLiteral("Die Anmeldung ist nicht vorbereitet: kein Cloud-Server gewählt.")},
    };
    // Holds for both rounds, so the round without Init also shows that the missing preparation is
    // reported before the missing key.
    OperatorSettings::setValue(OperatorSettings::kTokenSigningKey, QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object in each round keeps the Init of the first from reaching the second.
        TFmTokenLib fresh;
        if (c.init)
            fresh.Init();
        fresh.SET_APILink(QStringLiteral("https://cloud.brelinka.test"));
        fresh.Login(QStringLiteral("techniker"), QStringLiteral("geheim"));

        EXPECT_TRUE(peer.requests().isEmpty());
        EXPECT_TRUE(fresh.Antwort_Da());
        EXPECT_TRUE(fresh.ErrorJN());
        EXPECT_EQ(fresh.GET_ErrorMsg(), c.message);
        EXPECT_FALSE(fresh.GET_LoginStatus());
        // No answer and no request error together mark a failure that happened before anything was
        // sent.
        EXPECT_FALSE(fresh.GET_Beantwortet());
        EXPECT_EQ(fresh.GET_Anfragefehler().kind, platform::http::ErrorKind::None);
    }
}

}  // namespace
