/*
 * Signs in at the cloud server with a signed compact token and spreads the reply over the program.
 * Init must run first, because it loads the signing key and the token header; Login then signs
 * user and password, sends the token in a GET address and hands the reply to WerteJWTokenAus. The
 * reply is a token too: its signature is checked with the same key before WerteJSONAus reads its
 * claims and passes rights and technician number to the global objects that exist. Callers read
 * the outcome from the flags, where an error also counts as an arrived answer.
 */
#include "cloud/tokenlib.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "platform/http.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>

#include <limits>
#include <optional>

TFmTokenLib* FmTokenLib = nullptr;

namespace {

const QString kJsonParseError = QStringLiteral("Fehler beim JSON Parsen");
const QString kNoSigningKey = QStringLiteral("Kein Schlüssel für die Anmeldung hinterlegt.");
const QString kTokenFailed = QStringLiteral("Das Anmeldetoken konnte nicht erstellt werden.");
const QString kNotPrepared = QStringLiteral("Die Anmeldung ist nicht vorbereitet: kein Cloud-Server gewählt.");

using Json = nlohmann::json;

QByteArray toBase64Url(const QByteArray& data)
{
    // The URL alphabet and the missing padding let the text stand in an address unescaped: a
    // 32-byte signature gives 43 characters instead of 44 with "=".
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Padding is optional; anything outside the base64url alphabet fails.
std::optional<QByteArray> fromBase64Url(const QByteArray& text)
{
    // Without the abort option Qt would skip foreign characters, and a damaged text would still
    // decode to something.
    auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

Json parse(const QByteArray& text)
{
    // With exceptions off, bad or empty text gives a discarded value. It is not an object, so
    // callers test is_object before using it.
    return Json::parse(text.cbegin(), text.cend(), nullptr, /*allow_exceptions=*/false);
}

std::optional<QString> stringMember(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<int> intMember(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser keeps non-negative integers as unsigned and negative ones as signed, so each kind
    // has its own range check. 3000000000 exceeds 2147483647 and gives no value instead of
    // wrapping to a negative one.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// The object "modul" inside "priv", or null when the text does not hold it.
const Json* rightsModule(const Json& doc)
{
    if (!doc.is_object())
        return nullptr;
    const auto priv = doc.find("priv");
    if (priv == doc.end() || !priv->is_object())
        return nullptr;
    const auto modul = priv->find("modul");
    if (modul == priv->end() || !modul->is_object())
        return nullptr;
    // The pointer leads into doc, so the caller must keep the document in a variable for as long
    // as it uses the result.
    return &*modul;
}

QByteArray hmacSha256(const QByteArray& data, const QByteArray& key)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// Differences are collected over the whole length, so the time does not tell where the first one
// lies: 0x41 against 0x43 leaves 0x02 in diff, and later equal bytes cannot clear it. Only unequal
// lengths end early.
bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

}  // namespace

TFmTokenLib::TFmTokenLib(QObject* parent) : QObject(parent) { }

void TFmTokenLib::SET_APILink(const QString& sApiLink) { strAPILink = sApiLink; }

QString TFmTokenLib::GET_APILink() const { return strAPILink; }

void TFmTokenLib::Init()
{
    boolError = false;
    strError.clear();
    boolAntwortDa = false;
    m_header = nlohmann::ordered_json::object();
    m_header["alg"] = "HS256";
    m_header["typ"] = "JWT";
    m_claims = nlohmann::ordered_json::object();
    // The key may be empty here; GenerateToken reports that when a token is wanted.
    FSecretText = OperatorSettings::secret(QString::fromLatin1(OperatorSettings::kTokenSigningKey)).toUtf8();
    m_initialised = true;
}

void TFmTokenLib::Login(const QString& sBenutzer, const QString& sPasswort)
{
    boolError = false;
    strError.clear();
    boolAntwortDa = false;
    boolBeantwortet = false;
    m_anfragefehler = {};

    m_claims = nlohmann::ordered_json::object();
    m_claims["user"] = sBenutzer.toStdString();
    m_claims["pass"] = sPasswort.toStdString();
    const QString token = GenerateToken();
    // The password does not stay in memory longer than the token needs it.
    m_claims = nlohmann::ordered_json::object();
    if (token.isEmpty())
        return;  // error state and message set by GenerateToken

    // The path brings its own slash, so strAPILink is joined without one at its end, unlike the
    // base address of TFmSynAPI. The token needs no escaping.
    const QUrl url(strAPILink + QStringLiteral("/api.php?api=servicingMg&appInfos=login&token=") + token);
    const platform::http::Result result = platform::http::get(url);
    // boolBeantwortet stays false here, which lets a caller tell a failed request from a reply
    // that could not be used; m_anfragefehler keeps the details.
    if (!result.ok) {
        SET_Error();
        strError = result.error;
        m_anfragefehler = result;
        return;
    }
    boolBeantwortet = true;
    strResult = result.body;
    WerteJWTokenAus(strResult);
}

bool TFmTokenLib::Antwort_Da() const { return boolAntwortDa; }

bool TFmTokenLib::ErrorJN() const { return boolError; }

QString TFmTokenLib::GET_ErrorMsg() const { return strError; }

bool TFmTokenLib::GET_Beantwortet() const { return boolBeantwortet; }

const platform::http::Result& TFmTokenLib::GET_Anfragefehler() const { return m_anfragefehler; }

bool TFmTokenLib::GET_LoginStatus() const { return boolLoginSuccess; }

QString TFmTokenLib::GET_UserHash() const { return strUserHash; }

QString TFmTokenLib::GetJwtTokenFromJsonObject(const nlohmann::ordered_json& objJson)
{
    // Returns an empty text without touching the error state, whereas GenerateToken would set it.
    if (!m_initialised)
        return {};
    m_claims = objJson;
    return GenerateToken();
}

QString TFmTokenLib::GenerateToken()
{
    if (!m_initialised) {
        SET_Error();
        strError = kNotPrepared;
        return {};
    }
    if (!m_header.is_object() || !m_claims.is_object()) {
        SET_Error();
        return {};
    }
    if (FSecretText.isEmpty()) {
        SET_Error();
        strError = kNoSigningKey;
        return {};
    }
    // dump throws on text that is not valid UTF-8, which claims handed in by a caller can contain.
    try {
        const std::string header = m_header.dump();
        const std::string claims = m_claims.dump();
        return signCompact(QByteArray::fromStdString(header), QByteArray::fromStdString(claims), FSecretText);
    } catch (const nlohmann::json::exception&) {
        // The library's message may quote bytes of the claims; it is not passed on.
        SET_Error();
        strError = kTokenFailed;
        return {};
    }
}

void TFmTokenLib::SET_Error()
{
    boolAntwortDa = true;
    boolError = true;
}

void TFmTokenLib::WerteJWTokenAus(const QByteArray& rawAnswer)
{
    // Trimming matters for the check: a line break at the end would otherwise count as part of the
    // signature.
    const QByteArray answer = rawAnswer.trimmed();
    const qsizetype first = answer.indexOf('.');
    const qsizetype second = first < 0 ? -1 : answer.indexOf('.', first + 1);
    if (second < 0) {
        // Not a compact token: its claims part is empty, which is no JSON.
        WerteJSONAus({});
        return;
    }
    // A wrong signature ends as a refused login, not as an error: boolError stays false and none
    // of the claims are read.
    if (!verifyCompact(answer, FSecretText)) {
        boolLoginSuccess = false;
        strUserHash.clear();
        boolAntwortDa = true;
        return;
    }
    // For "aaa.bbb.cc" the dots are at 3 and 7, so three characters from position 4 are taken. A
    // part that cannot be decoded becomes empty and ends as a parse error.
    WerteJSONAus(fromBase64Url(answer.mid(first + 1, second - first - 1)).value_or(QByteArray()));
}

void TFmTokenLib::WerteJSONAus(const QByteArray& json)
{
    const Json doc = parse(json);
    strUserHash.clear();

    bool ok = doc.is_object();
    if (ok) {
        const auto hash = stringMember(doc, "usrHash");
        const auto success = doc.find("success");
        if (hash && success != doc.end() && success->is_number_integer()) {
            strUserHash = *hash;
            const auto useAppPriv = stringMember(doc, "useAppPriv");
            const auto showFiles = stringMember(doc, "showFiles");
            // showFiles only has to be present as a string; the right itself comes from
            // GetShowFiles.
            if (!useAppPriv || !showFiles) {
                ok = false;
            } else {
                boolPushJN = *useAppPriv == QLatin1String("1");
                if (FmSystemLib)
                    FmSystemLib->bUseApp_JN = boolPushJN;
                // Compared in full 64-bit width, because 4294967297 narrowed to 32 bits would
                // become 1 and pass as success.
                boolLoginSuccess = success->is_number_unsigned() ? success->get<std::uint64_t>() == 1
                                                                 : success->get<std::int64_t>() == 1;
                // Cleared first so that a reply without "tid" does not leave the previous number
                // in the cloud client.
                if (FmCloudAPI)
                    FmCloudAPI->strTechnikerNr.clear();
                if (const auto tid = stringMember(doc, "tid")) {
                    if (FmCloudAPI)
                        FmCloudAPI->strTechnikerNr = *tid;
                    if (FmSystemLib)
                        FmSystemLib->strTechnikerNr = *tid;
                    if (FmTechnikerLib)
                        FmTechnikerLib->strTechnikerNr = *tid;
                }
            }
        }
        if (ok) {
            // A missing errorStr never equals the text. When it matches, it overrides a success of
            // 1.
            if (stringMember(doc, "errorStr") == QStringLiteral("loginFails")) {
                strUserHash.clear();
                boolLoginSuccess = false;
            }
            boolAntwortDa = true;
        }
    }
    if (!ok) {
        SET_Error();
        strError = kJsonParseError;
    }

    // The rights are read anew whatever happened above.
    if (FmCloudAPI)
        FmCloudAPI->bShowFiles = GetShowFiles(json);
    // Unreadable claims give the defaults 0 and -1 here and false for the files, so earlier rights
    // do not survive them.
    if (FmSystemLib) {
        FmSystemLib->itEMA_1_JN = GetEMA_1(json);
        FmSystemLib->itEMA_2_JN = GetEMA_2(json);
    }
}

bool TFmTokenLib::GetShowFiles(const QByteArray& json)
{
    const Json doc = parse(json);
    const Json* modul = rightsModule(doc);
    if (!modul)
        return false;
    const auto it = modul->find("showFileStorage");
    // Only a JSON true grants the right; 1 or "true" do not.
    return it != modul->end() && it->is_boolean() && it->get<bool>();
}

int TFmTokenLib::GetEMA_1(const QByteArray& json)
{
    const Json doc = parse(json);
    const Json* modul = rightsModule(doc);
    return modul ? intMember(*modul, "ema_1").value_or(0) : 0;
}

int TFmTokenLib::GetEMA_2(const QByteArray& json)
{
    const Json doc = parse(json);
    const Json* modul = rightsModule(doc);
    // -1 means that there is no "modul" object, 0 that the object holds no usable "ema_2".
    return modul ? intMember(*modul, "ema_2").value_or(0) : -1;
}

QString TFmTokenLib::signCompact(const QByteArray& headerJson, const QByteArray& claimsJson, const QByteArray& key)
{
    // The signature covers the encoded parts with the dot between them, not the JSON, so a
    // receiver can check it before decoding.
    const QByteArray signingInput = toBase64Url(headerJson) + '.' + toBase64Url(claimsJson);
    return QString::fromLatin1(signingInput + '.' + toBase64Url(hmacSha256(signingInput, key)));
}

bool TFmTokenLib::verifyCompact(const QByteArray& token, const QByteArray& key)
{
    // HMAC also works with an empty key, so without this test a token signed with one would be
    // accepted.
    if (key.isEmpty())
        return false;
    const qsizetype first = token.indexOf('.');
    const qsizetype second = first < 0 ? -1 : token.indexOf('.', first + 1);
    if (second < 0)
        return false;

    const auto header = fromBase64Url(token.left(first));
    if (!header)
        return false;
    const Json doc = parse(*header);
    // Only HS256 is computed here, so a header naming another method, or none, is refused.
    if (!doc.is_object() || stringMember(doc, "alg") != QStringLiteral("HS256"))
        return false;

    // The encoded texts are compared, so a signature with "=" padding fails. A further dot fails
    // as well, since it would belong to the third part.
    const QByteArray expected = toBase64Url(hmacSha256(token.left(second), key));
    return equalConstantTime(token.mid(second + 1), expected);
}
