/*
 * Builds and checks HS256-signed compact tokens (header.claims.signature) that carry a point list
 * as JSON. For an answer, a list or a file becomes a payload, which signedToken serialises and
 * signs. For a request, the signature is recomputed under the key before the claims are parsed.
 * The JSON type is the ordered one throughout, so keys keep the order in which they were inserted
 * or read.
 */
#include "peers/punktelistepeer.h"

#include <QFile>
#include <QMessageAuthenticationCode>

namespace punktelistepeer {

namespace {

QByteArray base64url(const QByteArray& bytes)
{
    // Signing and checking both encode through here; a different alphabet or padding on one side
    // would make the text comparison of signatures fail.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

nlohmann::ordered_json payload(const QList<Punkt>& punkte)
{
    // Set to an object explicitly, so that an empty list gives "data":{} and not null.
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    int n = 0;
    for (const Punkt& p : punkte) {
        // The second point, for example, gets the key "1" and the id 101.
        data[std::to_string(n)] = {{"id", 100 + n},
                                   {"signal_group", std::to_string(p.bereich)},
                                   {"signal_group_sp", ""},
                                   {"signal_group_sp_type", ""},
                                   {"signal_nr", std::to_string(p.punkt)},
                                   {"signal_desc", p.text.toStdString()},
                                   {"signal_type", p.typ.toStdString()},
                                   {"time_last_trigger", p.zuletzt.toStdString()},
                                   {"status_choosen", 0},
                                   {"status_text", ""}};
        ++n;
    }
    return {{"success", 1}, {"data", data}};
}

std::optional<nlohmann::ordered_json> payloadAusDatei(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // With exceptions off, malformed text gives a discarded value, which is neither array nor
    // object and so ends as nullopt.
    auto doc = nlohmann::ordered_json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (doc.is_array()) {
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < doc.size(); ++i)
            data[std::to_string(i)] = doc[i];
        return nlohmann::ordered_json{{"success", 1}, {"data", data}};
    }
    if (doc.is_object())
        return doc;
    return std::nullopt;
}

QByteArray signedToken(const QByteArray& payloadJson, const QByteArray& key)
{
    // The signature covers the two encoded sections with the dot between them, not the raw JSON.
    const QByteArray input = base64url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64url(payloadJson);
    return input + '.' + base64url(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256));
}

QByteArray signedToken(const nlohmann::ordered_json& payload, const QByteArray& key)
{
    return signedToken(QByteArray::fromStdString(payload.dump()), key);
}

QByteArray claimsText(const QString& token)
{
    return QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
}

std::optional<nlohmann::ordered_json> requestClaims(const QString& token, const QByteArray& key)
{
    // Sections 0 to 1 keep the dot between them, which gives exactly the text that was signed.
    const QByteArray input = token.section(QLatin1Char('.'), 0, 1).toLatin1();
    const QByteArray signature = token.section(QLatin1Char('.'), 2, 2).toLatin1();
    if (signature != base64url(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256)))
        return std::nullopt;
    const QByteArray claims = claimsText(token);
    auto doc = nlohmann::ordered_json::parse(claims.cbegin(), claims.cend(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    return doc;
}

}  // namespace punktelistepeer
