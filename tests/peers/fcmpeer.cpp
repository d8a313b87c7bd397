/*
 * Plays both halves of a push service inside a test process. A form POST to the token endpoint is
 * checked down to the RS256 signature of its JWT and, when it holds, earns a random access token.
 * The send path accepts a message only when its bearer token is in the list of issued ones, so a
 * token request must succeed before a send can. Both paths file each request with its outcome in
 * public lists for the test to read. Keys come from the openssl command, while signatures are
 * verified through libcrypto.
 */
#include "peers/fcmpeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

using nlohmann::ordered_json;

namespace {

// Merged channels put what openssl writes to stderr into the warning below. waitForFinished() is
// also false when the program could not be started, so one condition covers a failed start, a run
// over 60 seconds, a crash and a nonzero exit code.
bool runOpenssl(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("FcmPeer: openssl %s failed: %s", qPrintable(arguments.value(0)), process.readAll().constData());
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The public key is derived from the private key file, so genpkey has to run first. Both files
// vanish with the temporary folder on return, which is why their contents are handed out and not
// their paths. Any failed command yields an empty key, for which isValid() is false.
FcmTestKey makeKey()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QTemporaryDir dir;
    if (openssl.isEmpty() || !dir.isValid()) {
        qWarning("FcmPeer: no openssl command or no temporary folder");
        return {};
    }
    const QString privateFile = dir.filePath(QStringLiteral("account.key"));
    const QString publicFile = dir.filePath(QStringLiteral("account.pub"));
    if (!runOpenssl(openssl,
                    {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
                     privateFile})
        || !runOpenssl(openssl,
                       {QStringLiteral("pkey"), QStringLiteral("-in"), privateFile, QStringLiteral("-pubout"),
                        QStringLiteral("-out"), publicFile}))
        return {};
    return {readAll(privateFile), readAll(publicFile)};
}

// Without AbortOnBase64DecodingErrors Qt would skip invalid characters and still return bytes.
// Undecodable and empty input both come back as an empty array.
QByteArray fromBase64Url(const QByteArray& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The final false turns exceptions off: malformed text gives a discarded value, for which
// is_object() is false, so stringOf() can take the result unchecked.
ordered_json parseJson(const QByteArray& text)
{
    return ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// The contains() test has to precede object[key], because the const operator[] must not be used
// with a missing key. A missing key, a value of another type and an empty string look alike to the
// caller.
QString stringOf(const ordered_json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

HttpsPeer::Response jsonResponse(int status, const ordered_json& body)
{
    return {status, QByteArray::fromStdString(body.dump()), "application/json", HttpsPeer::Response::Mode::Answer, {}};
}

}  // namespace

// The static local runs makeKey() on the first call only. A failed generation is kept as well, so
// the key then stays invalid for the rest of the process.
const FcmTestKey& FcmTestKey::primary()
{
    static const FcmTestKey key = makeKey();
    return key;
}

const FcmTestKey& FcmTestKey::other()
{
    static const FcmTestKey key = makeKey();
    return key;
}

bool verifyRs256(const QByteArray& compact, const QByteArray& publicKeyPem)
{
    const QList<QByteArray> parts = compact.split('.');
    if (parts.size() != 3)
        return false;
    // The signature covers the encoded text, not the decoded JSON: for "a.b.c" the signed bytes
    // are "a.b" and the signature is the decoded "c".
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray signature = fromBase64Url(parts[2]);
    if (signature.isEmpty())
        return false;

    bool ok = false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The key type is checked because EVP_DigestVerify works with whatever key it gets; an EC key
    // would otherwise make this an ECDSA check. Only a result of 1 means verified, since 0 and
    // negative values are failures.
    if (key && ctx && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA
        && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1)
        ok = EVP_DigestVerify(
                 ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                 reinterpret_cast<const unsigned char*>(signingInput.constData()), size_t(signingInput.size()))
            == 1;
    // A bad PEM text or signature leaves entries in OpenSSL's error queue for this thread, where
    // later TLS calls could take them for their own errors.
    ERR_clear_error();
    return ok;
}

FcmPeer::FcmPeer(Config config) : m_config(std::move(config)) { }

std::optional<HttpsPeer::Response> FcmPeer::handle(const HttpsPeer::Request& request)
{
    if (request.host == m_config.tokenHost && request.path == m_config.tokenPath)
        return tokenAnswer(request);
    // The project is a single path segment: "/v1/projects/demo/messages:send" captures "demo",
    // while a further slash inside it prevents a match. The method is not looked at here, so a
    // wrong one is recorded as a refusal instead of being passed on.
    static const QRegularExpression sendPath(QStringLiteral("^/v1/projects/([^/]+)/messages:send$"));
    const QRegularExpressionMatch match = sendPath.match(request.path);
    if (request.host == m_config.sendHost && match.hasMatch())
        return sendAnswer(request, match.captured(1));
    return std::nullopt;
}

// The returned function holds a plain pointer to this object, so the FcmPeer must outlive the
// server that calls it. `next` is copied in.
HttpsPeer::Handler FcmPeer::handler(HttpsPeer::Handler next)
{
    return [this, next](const HttpsPeer::Request& request) {
        if (std::optional<HttpsPeer::Response> answer = handle(request))
            return *answer;
        return next ? next(request) : HttpsPeer::Response::httpError(404);
    };
}

HttpsPeer::Response FcmPeer::tokenAnswer(const HttpsPeer::Request& request)
{
    TokenRequest got;
    // Records the attempt with whatever has been filled in so far, then builds the 400 answer. The
    // checks below run in order, so the first one that fails names the refusal.
    const auto refuse = [&](const QString& why) {
        got.refusal = why;
        tokenRequests.append(got);
        ordered_json body;
        body["error"] = "invalid_grant";
        body["error_description"] = why.toStdString();
        return jsonResponse(400, body);
    };

    if (request.method != "POST")
        return refuse(QStringLiteral("method"));
    if (!request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        return refuse(QStringLiteral("content type"));
    const QUrlQuery form(QString::fromLatin1(request.body));
    if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded)
        != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        return refuse(QStringLiteral("grant type"));
    const QByteArray assertion = form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toLatin1();
    const QList<QByteArray> parts = assertion.split('.');
    if (parts.size() != 3)
        return refuse(QStringLiteral("not a compact JWT"));
    // Decoded ahead of the signature check so that a refused request still shows its header and
    // claims in tokenRequests.
    got.header = parseJson(fromBase64Url(parts[0]));
    got.claims = parseJson(fromBase64Url(parts[1]));
    if (stringOf(got.header, "alg") != QLatin1String("RS256") || stringOf(got.header, "typ") != QLatin1String("JWT"))
        return refuse(QStringLiteral("header"));
    if (!verifyRs256(assertion, m_config.publicKeyPem))
        return refuse(QStringLiteral("Invalid JWT Signature."));
    if (stringOf(got.claims, "iss") != m_config.issuer || stringOf(got.claims, "aud") != m_config.audience
        || stringOf(got.claims, "scope") != m_config.scope)
        return refuse(QStringLiteral("claims"));
    // A missing "iat" or "exp" is added as null by operator[], is therefore no integer and is
    // refused. Only the distance between the two counts, not the current time: iat 1000 with exp
    // 4600 passes, exp 4601 or exp 1000 does not.
    if (!got.claims["iat"].is_number_integer() || !got.claims["exp"].is_number_integer()
        || got.claims["exp"].get<qint64>() <= got.claims["iat"].get<qint64>()
        || got.claims["exp"].get<qint64>() - got.claims["iat"].get<qint64>() > 3600)
        return refuse(QStringLiteral("Invalid JWT: Token must be a short-lived token"));
    // Tested last, so "refused" is recorded only for an assertion that passed every other check.
    if (refuseTokens)
        return refuse(QStringLiteral("refused"));

    got.accepted = true;
    // The first token reads "ya29.peer-1-" followed by 16 hex digits, zero-padded.
    got.accessToken = QStringLiteral("ya29.peer-%1-%2")
                          .arg(issuedTokens.size() + 1)
                          .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    issuedTokens.append(got.accessToken);
    tokenRequests.append(got);
    ordered_json body;
    body["access_token"] = got.accessToken.toStdString();
    body["expires_in"] = 3600;
    body["token_type"] = "Bearer";
    return jsonResponse(200, body);
}

HttpsPeer::Response FcmPeer::sendAnswer(const HttpsPeer::Request& request, const QString& project)
{
    Message got;
    got.project = project;
    got.authorization = request.headers.value("authorization");
    got.raw = request.body;
    got.body = parseJson(request.body);
    const QString bearer = QString::fromLatin1(got.authorization);
    // mid(7) cuts off "Bearer " with its space. Whichever condition fails, the answer is the same
    // 401, and the message is kept with accepted false.
    got.accepted = request.method == "POST" && request.headers.value("content-type").startsWith("application/json")
        && bearer.startsWith(QLatin1String("Bearer ")) && issuedTokens.contains(bearer.mid(7)) && got.body.is_object();
    messages.append(got);
    if (!got.accepted) {
        ordered_json error;
        error["code"] = 401;
        error["message"] = "Request had invalid authentication credentials.";
        error["status"] = "UNAUTHENTICATED";
        return jsonResponse(401, ordered_json{{"error", error}});
    }
    ordered_json body;
    // The size is taken after the append, so the first message gets number 1; refused messages use
    // up numbers too.
    body["name"] = QStringLiteral("projects/%1/messages/%2").arg(project).arg(messages.size()).toStdString();
    return jsonResponse(200, body);
}

HttpsPeer::Response FcmPeer::deviceTokenAnswer(const QString& token, const QString& osType)
{
    ordered_json arrayData;
    arrayData["osType"] = osType.toStdString();
    ordered_json entry;
    entry["data"] = token.toStdString();
    entry["array_data"] = arrayData;
    ordered_json body;
    body["success"] = 1;
    body["data"] = ordered_json::array({entry});
    return jsonResponse(200, body);
}
