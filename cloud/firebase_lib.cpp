/*
 * Turns a detector event into push messages for Android and iOS and posts them to the push service
 * with an OAuth bearer token. nachrichten() picks the route and returns builders,
 * sendeNachrichten() works through them one by one, and sendeNachricht() first fetches or renews
 * strFCMToken by exchanging a signed JWT. The steps are chained by continuations that run after a
 * failed request too, so one failed push does not hold up the next; the blocking entry points wrap
 * the same chain in warteAuf(). `settings` must be filled beforehand, and Lade_DeviceToken()
 * supplies the token and platform that the token route needs.
 */
#include "cloud/firebase_lib.h"

#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/proxysetting.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "platform/http.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

TFrmFirebase_Lib* FrmFirebase_Lib = nullptr;

using nlohmann::ordered_json;

namespace {

Q_LOGGING_CATEGORY(lcPush, "brelinka.push")

const QString kMaske = QStringLiteral("***");
// Secrets shorter than this are masked only where their member is known.
constexpr qsizetype kMinMaskLength = 8;

std::string utf8(const QString& text) { return text.toStdString(); }

// Gives compact JSON on one line. Bytes that are not valid UTF-8 are replaced by U+FFFD; with the
// default handler dump() would throw on them.
QString dumped(const ordered_json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// JWT parts use the URL-safe alphabet without padding: the single byte 0xFF becomes "_w" where
// plain Base64 gives "/w==".
QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An encrypted key is not asked for a pass phrase; it simply fails to load.
int noPassphrase(char*, int, int, void*) { return -1; }

// RSASSA-PKCS1-v1_5 with SHA-256 of `input` under the PEM private key; empty
// when the key cannot be read or is not an RSA key.
QByteArray signRs256(const QByteArray& pem, const QByteArray& input)
{
    QByteArray signature;
    // The BIO reads straight from the memory of `pem` without copying it, so `pem` has to stay
    // unchanged until the key is parsed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (bio) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr), &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        size_t length = 0;
        // The key type is tested because other kinds of key can sign through the same calls, but
        // their result would not match the "RS256" in the JWT header. The first EVP_DigestSign has
        // no output buffer and only yields the size needed.
        if (key && ctx && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA
            && EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
            && EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()),
                              size_t(input.size()))
                == 1) {
            // The buffer gets the maximum size first and is cut to the length really written. If
            // signing fails it is emptied, which the caller reads as failure.
            signature.resize(qsizetype(length));
            if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                               reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()))
                == 1)
                signature.resize(qsizetype(length));
            else
                signature.clear();
        }
    }
    // OpenSSL collects errors in a queue per thread. Entries left by a key that did not load could
    // otherwise be taken by later OpenSSL calls on this thread for their own.
    ERR_clear_error();
    return signature;
}

// The text as JSON with the string values of the named members replaced by
// the mask, wherever they stand; nullopt when it is not JSON.
std::optional<QString> maskedJson(const QByteArray& text, std::initializer_list<const char*> members)
{
    // The last argument switches exceptions off, so broken text gives a discarded value.
    ordered_json value = ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    // A std::function rather than a plain lambda, because the walk has to call itself for nested
    // values.
    std::function<void(ordered_json&)> walk = [&](ordered_json& node) {
        if (node.is_object()) {
            for (auto it = node.begin(); it != node.end(); ++it) {
                bool secret = false;
                for (const char* member : members)
                    secret = secret || it.key() == member;
                // Only strings are masked; a named member that holds an object or array is walked
                // instead. With "data" as the name, {"data":[{"data":"abc"}]} becomes
                // {"data":[{"data":"***"}]}.
                if (secret && it->is_string())
                    *it = utf8(kMaske);
                else
                    walk(*it);
            }
        } else if (node.is_array()) {
            for (ordered_json& element : node)
                walk(element);
        }
    };
    walk(value);
    return dumped(value);
}

// The integer of a JSON value as it is read: numbers, numeric texts, else 0.
long long integerOf(const ordered_json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<long long>();
    // The fraction is cut off towards zero, so 1.9 reads as 1.
    if (value.is_number_float())
        return static_cast<long long>(value.get<double>());
    // Blanks around the number are allowed, so " 12 " gives 12; text that is not a whole number,
    // such as "1.5", gives 0.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed().toLongLong();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return 0;
}

// FCM accepts only strings as data values. The event therefore travels as JSON text inside `body`,
// and its quotes are escaped once more when the whole message is dumped.
ordered_json dataMember(const QString& sDaten)
{
    ordered_json data;
    data["title"] = "Brelinka Push";
    data["body"] = utf8(sDaten);
    return data;
}

// The "apns" member of an iOS message: its headers and the silent payload.
ordered_json apnsMember(const ordered_json& headers)
{
    // content-available asks iOS to wake the app in the background, and a badge of 0 removes the
    // number from its icon.
    ordered_json aps;
    aps["content-available"] = 1;
    aps["badge"] = 0;
    ordered_json payload;
    payload["aps"] = aps;
    payload["thread-id"] = "1";
    ordered_json apns;
    // The caller supplies the headers because the token message adds an expiry that the topic
    // message does without.
    apns["headers"] = headers;
    apns["payload"] = payload;
    return apns;
}

QByteArray messageText(const ordered_json& inner)
{
    ordered_json message;
    message["message"] = inner;
    return dumped(message).toUtf8();
}

}  // namespace

TFrmFirebase_Lib::TFrmFirebase_Lib(QObject* parent) : QObject(parent) { }

// The callbacks of running requests capture `this`, so those requests are aborted before the
// object goes. Calls that have already been deleted show up as null in the list.
TFrmFirebase_Lib::~TFrmFirebase_Lib()
{
    for (const QPointer<platform::http::Call>& call : std::as_const(m_anfragen))
        if (call)
            call->abort();
}

// Copies the push settings into `settings`; the send path reads only this copy, so a changed
// setting takes effect after the next call. Except for the key, values are trimmed, and one made
// only of blanks therefore counts as missing. An access token fetched earlier is kept.
void TFrmFirebase_Lib::LadeEinstellungen()
{
    using namespace OperatorSettings;
    settings.projectId = value(QString::fromLatin1(kPushProjectId)).toString().trimmed();
    settings.clientEmail = value(QString::fromLatin1(kPushClientEmail)).toString().trimmed();
    QString pem = secret(QString::fromLatin1(kPushPrivateKey));
    // A key copied from a service-account file may carry its line breaks as "\n".
    if (!pem.contains(QLatin1Char('\n')))
        pem.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    settings.privateKeyPem = pem.toUtf8();
    settings.tokenEndpoint = value(QString::fromLatin1(kPushTokenEndpoint)).toString().trimmed();
    settings.scope = value(QString::fromLatin1(kPushScope)).toString().trimmed();
    settings.serviceAddress = value(QString::fromLatin1(kPushServiceAddress)).toString().trimmed();
    settings.accessCode = secret(QString::fromLatin1(kPushAccessCode)).trimmed();
}

void TFrmFirebase_Lib::setClock(Clock clock) { m_clock = std::move(clock); }

// The times in the JWT, the end of the access token and the iOS expiry all come from here, so a
// clock given to setClock() moves them together.
QDateTime TFrmFirebase_Lib::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

// Joins web link and cloud user in lower case, without a separator: "Abc" and "User1" give
// "abcuser1". A module that does not exist adds nothing; if both parts are empty, gueltigesTopic()
// later turns the topic down.
QString TFrmFirebase_Lib::topic()
{
    const QString web = FmMandantlib ? FmMandantlib->strWebLink : QString();
    const QString user = FmTechnikerLib ? FmTechnikerLib->strCloudUser : QString();
    return web.toLower() + user.toLower();
}

QString TFrmFirebase_Lib::datenText(const QString& sDatum, const QString& sUhrzeit, const QString& sMeldArt,
                                    const QString& sMeldGrp, const QString& sMeldNr, const QString& sMeldText,
                                    const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sObjekt,
                                    int iAnlagenArt)
{
    // ordered_json keeps the members in the order they are assigned here. MsgArt, TechnikerID and
    // AnlagenArt are numbers and the others strings, so a group "012" keeps its leading zero.
    ordered_json daten;
    daten["MsgArt"] = 1;
    daten["TechnikerID"] = 0;
    daten["BMZDatum"] = utf8(sDatum);
    daten["BMZUhrzeit"] = utf8(sUhrzeit);
    daten["MeldArt"] = utf8(sMeldArt);
    daten["MeldGrp"] = utf8(sMeldGrp);
    daten["MeldNr"] = utf8(sMeldNr);
    daten["MeldText"] = utf8(sMeldText);
    daten["VertragsNr"] = utf8(sVertragsNr);
    daten["AnlagenNr"] = utf8(sAnlagenNr);
    daten["Objekt"] = utf8(sObjekt);
    daten["AnlagenArt"] = iAnlagenArt;
    return dumped(daten);
}

void TFrmFirebase_Lib::Sende_Daten_An_App(const QString& /*sConnectionString*/, const QString& sDatum,
                                          const QString& sUhrzeit, const QString& sMeldArt, const QString& sMeldGrp,
                                          const QString& sMeldNr, const QString& sMeldText, const QString& sVertragsNr,
                                          const QString& sAnlagenNr, const QString& sObjekt, int iAnlagenArt)
{
    // Capturing by reference is enough, because warteAuf() runs this step before it returns and
    // the messages copy what they need.
    warteAuf([&](Weiter fertig) {
        sendeNachrichten(nachrichten(sDatum, sUhrzeit, sMeldArt, sMeldGrp, sMeldNr, sMeldText, sVertragsNr, sAnlagenNr,
                                     sObjekt, iAnlagenArt),
                         std::move(fertig));
    });
}

void TFrmFirebase_Lib::Sende_Daten_An_App(const QString& /*sConnectionString*/, const QString& sDatum,
                                          const QString& sUhrzeit, const QString& sMeldArt, const QString& sMeldGrp,
                                          const QString& sMeldNr, const QString& sMeldText, const QString& sVertragsNr,
                                          const QString& sAnlagenNr, const QString& sObjekt, int iAnlagenArt,
                                          std::function<void()> fertig)
{
    // A send that asks nothing ends within this call; `fertig` then follows
    // from the event loop all the same.
    auto imAufruf = std::make_shared<bool>(true);
    // The flag is shared with the callback, which may run long after this function has returned
    // and its local variables are gone.
    sendeNachrichten(nachrichten(sDatum, sUhrzeit, sMeldArt, sMeldGrp, sMeldNr, sMeldText, sVertragsNr, sAnlagenNr,
                                 sObjekt, iAnlagenArt),
                     [this, imAufruf, fertig = std::move(fertig)] {
                         if (!fertig)
                             return;
                         if (*imAufruf)
                             QMetaObject::invokeMethod(this, fertig, Qt::QueuedConnection);
                         else
                             fertig();
                     });
    *imAufruf = false;
}

// Returns functions that build the messages, not the messages themselves. Event data and topic are
// captured by value now, while strDeviceToken is read only when a token builder runs. The token
// route gives one message; the topic route gives Android first, then iOS.
QList<TFrmFirebase_Lib::Nachricht> TFrmFirebase_Lib::nachrichten(const QString& sDatum, const QString& sUhrzeit,
                                                                 const QString& sMeldArt, const QString& sMeldGrp,
                                                                 const QString& sMeldNr, const QString& sMeldText,
                                                                 const QString& sVertragsNr, const QString& sAnlagenNr,
                                                                 const QString& sObjekt, int iAnlagenArt)
{
    const QString daten = datenText(sDatum, sUhrzeit, sMeldArt, sMeldGrp, sMeldNr, sMeldText, sVertragsNr, sAnlagenNr,
                                    sObjekt, iAnlagenArt);
    const QString sTopic = topic();
    // A topic says nothing about the platform of the phone behind it, so both messages are
    // prepared.
    const QList<Nachricht> topicRoute = {
        [this, sTopic, daten] { return nachrichtAndroid(sTopic, daten); },
        [this, sTopic, daten, sMeldArt, sMeldText] { return nachrichtIos(sTopic, daten, sMeldArt, sMeldText); },
    };

    const int art = FmTechnikerLib ? FmTechnikerLib->intFirebaseMessageArt : 0;
    // Only the value 1 selects the token route. Without the technician module the value is 0, and
    // the topics are used.
    if (art != 1)
        return topicRoute;
    if (strDeviceToken.isEmpty()) {
        SchreibeFirebaseLog(QStringLiteral("Kein Token vorhanden wende Methode ohne Token an"));
        return topicRoute;
    }
    // 0 means that the last device answer named neither platform. For a value outside 0 to 2 the
    // list is empty, and sendeNachrichten() then goes straight to `fertig`.
    switch (intOsType) {
    case 0:
        SchreibeFirebaseLog(QStringLiteral("Keine Ziel Device vorhanden wende Methode ohne Token an"));
        return topicRoute;
    case 1: return {[this, daten] { return nachrichtAndroidToken(daten); }};
    case 2: return {[this, daten] { return nachrichtIosToken(daten); }};
    default: return {};
    }
}

// Blocks until the send has ended. The device token alone decides who receives the message;
// `sTopic` does not enter it.
void TFrmFirebase_Lib::Sende_An_Android_Token(const QString& sTopic, const QString& sDaten)
{
    if (const auto message = nachrichtAndroidToken(sDaten))
        Sende_An_Firebase(sTopic, *message);
}

void TFrmFirebase_Lib::Sende_An_Android(const QString& sTopic, const QString& sDaten)
{
    // Nothing is sent when the topic is not valid; the builder has logged that already.
    if (const auto message = nachrichtAndroid(sTopic, sDaten))
        Sende_An_Firebase(sTopic, *message);
}

void TFrmFirebase_Lib::Sende_An_Ios(const QString& sTopic, const QString& sDaten, const QString& sTitel,
                                    const QString& sBody)
{
    if (const auto message = nachrichtIos(sTopic, sDaten, sTitel, sBody))
        Sende_An_Firebase(sTopic, *message);
}

// Title and body are ignored because the token message carries data only and no notification.
void TFrmFirebase_Lib::Sende_An_Ios_Token(const QString& sTopic, const QString& sDaten, const QString& /*sTitel*/,
                                          const QString& /*sBody*/)
{
    if (const auto message = nachrichtIosToken(sDaten))
        Sende_An_Firebase(sTopic, *message);
}

std::optional<QByteArray> TFrmFirebase_Lib::nachrichtAndroidToken(const QString& sDaten)
{
    SchreibeFirebaseLog(QStringLiteral("Sende an Android (mit Token)"));
    ordered_json android;
    // FCM expects a duration in seconds with an "s" behind it, so an intFCMTTL of 60 becomes
    // "60s".
    android["ttl"] = utf8(QString::number(intFCMTTL) + QLatin1Char('s'));
    android["priority"] = "high";
    ordered_json inner;
    inner["token"] = utf8(strDeviceToken);
    inner["data"] = dataMember(sDaten);
    inner["android"] = android;
    return messageText(inner);
}

std::optional<QByteArray> TFrmFirebase_Lib::nachrichtAndroid(const QString& sTopic, const QString& sDaten)
{
    SchreibeFirebaseLog(QStringLiteral("Sende an Android (ohne Token)"));
    if (!gueltigesTopic(sTopic.toLower()))
        return std::nullopt;
    // No ttl is set on this route, which leaves the lifetime of the message to the default of the
    // push service.
    ordered_json android;
    android["priority"] = "high";
    ordered_json inner;
    inner["topic"] = utf8(sTopic.toLower());
    inner["data"] = dataMember(sDaten);
    inner["android"] = android;
    return messageText(inner);
}

std::optional<QByteArray> TFrmFirebase_Lib::nachrichtIos(const QString& sTopic, const QString& sDaten,
                                                         const QString& sTitel, const QString& sBody)
{
    // The test applies to the bare topic, before "ios_" is put in front of it.
    if (!gueltigesTopic(sTopic.toLower()))
        return std::nullopt;
    const QString iosTopic = QStringLiteral("ios_") + sTopic.toLower();
    // The notification lets iOS show title and body by itself. For a detector event nachrichten()
    // passes sMeldArt as the title and sMeldText as the body.
    ordered_json notification;
    notification["title"] = utf8(sTitel);
    notification["body"] = utf8(sBody);
    ordered_json headers;
    headers["apns-priority"] = "10";
    ordered_json inner;
    inner["topic"] = utf8(iosTopic);
    inner["data"] = dataMember(sDaten);
    inner["notification"] = notification;
    inner["apns"] = apnsMember(headers);
    return messageText(inner);
}

std::optional<QByteArray> TFrmFirebase_Lib::nachrichtIosToken(const QString& sDaten)
{
    SchreibeFirebaseLog(QStringLiteral("Sende an IOS (mit Tokken)"));
    ordered_json headers;
    // APNs wants a point in time in Unix seconds, not a duration as on Android: at second 1000000
    // with an intFCMTTL of 60 the header reads "1000060". Header values have to be strings.
    headers["apns-expiration"] = utf8(QString::number(now().toSecsSinceEpoch() + intFCMTTL));
    headers["apns-priority"] = "10";
    ordered_json inner;
    inner["token"] = utf8(strDeviceToken);
    inner["data"] = dataMember(sDaten);
    inner["apns"] = apnsMember(headers);
    return messageText(inner);
}

void TFrmFirebase_Lib::Sende_An_Firebase(const QString& /*sTopic*/, const QByteArray& message)
{
    warteAuf([&](Weiter weiter) { sendeNachricht(message, std::move(weiter)); });
}

// Asks for a new access token even if the present one is still good, and blocks until that has
// ended. After a failure the old token and its end time remain.
void TFrmFirebase_Lib::Set_FCMToken()
{
    warteAuf([this](Weiter weiter) { holeFCMToken(std::move(weiter)); });
}

// Each message is built when its turn comes, so that the log keeps the order
// of building and sending.
void TFrmFirebase_Lib::sendeNachrichten(QList<Nachricht> nachrichten, Weiter fertig)
{
    // A builder without a result is skipped inside the loop. The first real message goes out, and
    // the rest of the list moves into its continuation: with two valid topic messages Android is
    // sent, its end starts iOS, and the end of iOS finds the list empty and calls `fertig`. That
    // also happens when nothing could be sent.
    while (!nachrichten.isEmpty()) {
        const std::optional<QByteArray> message = nachrichten.takeFirst()();
        if (!message)
            continue;
        sendeNachricht(*message, [this, rest = std::move(nachrichten), fertig = std::move(fertig)]() mutable {
            sendeNachrichten(std::move(rest), std::move(fertig));
        });
        return;
    }
    fertig();
}

void TFrmFirebase_Lib::sendeNachricht(const QByteArray& message, Weiter weiter)
{
    // Address and project are tested before a token is fetched, so an incomplete setup costs no
    // request. The address is looked at first, so if both are missing both are logged. `weiter`
    // has to run here too, or the remaining messages and a waiting warteAuf() would hang.
    const QUrl base = httpsAdresse(settings.serviceAddress, OperatorSettings::kPushServiceAddress);
    if (!einstellungVorhanden(settings.projectId, OperatorSettings::kPushProjectId) || base.isEmpty()) {
        weiter();
        return;
    }

    // Holds its own copies because it may run after a token request, when this function has long
    // returned. strFCMToken is read inside for the same reason: it may have been filled in the
    // meantime.
    const Weiter senden = [this, base, message, weiter = std::move(weiter)] {
        if (strFCMToken.isEmpty()) {
            // Without an access token the push service refuses the message anyway.
            SchreibeFirebaseLog(QStringLiteral("Kein FCM Token vorhanden, Nachricht nicht gesendet"));
            weiter();
            return;
        }
        // All slashes at the end are removed so that exactly one separates the base from the path.
        // The project id is percent-encoded to remain a single path segment.
        QString address = base.toString();
        while (address.endsWith(QLatin1Char('/')))
            address.chop(1);
        address += QStringLiteral("/v1/projects/") + QString::fromLatin1(QUrl::toPercentEncoding(settings.projectId))
            + QStringLiteral("/messages:send");
        merkeAnfrage(platform::http::postAsync(
            QUrl(address, QUrl::StrictMode), message, "application/json",
            [this, weiter](const platform::http::Result& result) {
                // The result is only logged, and a failed message is not repeated. An answer that
                // is not JSON is logged as it came, apart from the masking in
                // SchreibeFirebaseLog().
                if (!result.ok)
                    SchreibeFirebaseLog(QStringLiteral("Fehler beim Versenden Daten an Firebase: ") + result.error);
                else
                    SchreibeFirebaseLog(QStringLiteral("Log: ")
                                        + maskedJson(result.body, {"token"}).value_or(QString::fromUtf8(result.body)));
                weiter();
            },
            {{"Authorization", "Bearer " + strFCMToken.toUtf8()}}, TFrmProxySetting::proxyFuerAnfrage()));
    };
    // The token first when it is missing, and again when it is due; a first
    // fetch that failed leaves it due, so that one more try follows.
    const Weiter wennFaellig = [this, senden] {
        // At most two fetches happen for one message, because this step leads on to `senden`,
        // whatever the fetch brought. If a renewal fails while an old token is still stored, the
        // message is tried with the old one. The token counts as due from the very moment of
        // dTokenEnd.
        if (!dTokenEnd.isValid() || now() >= dTokenEnd)
            holeFCMToken(senden);
        else
            senden();
    };
    if (strFCMToken.isEmpty())
        holeFCMToken(wennFaellig);
    else
        wennFaellig();
}

void TFrmFirebase_Lib::holeFCMToken(Weiter weiter)
{
    const QDateTime jetzt = now();
    // intTokenTimeout is in minutes: 60 gives an expiry 3600 seconds after `jetzt`. The cast comes
    // before the multiplication so that it is done in 64 bits.
    const QString assertion = Get_OAuthJWT(jetzt, jetzt.addSecs(qint64(intTokenTimeout) * 60));
    if (assertion.isEmpty()) {
        SchreibeFirebaseLog(QStringLiteral("Es konnte kein OAuth JWT erstellt werden"));
        weiter();  // nothing to ask with
        return;
    }
    const QUrl endpoint = httpsAdresse(settings.tokenEndpoint, OperatorSettings::kPushTokenEndpoint);
    if (endpoint.isEmpty()) {
        weiter();
        return;
    }

    // The assertion needs no percent-encoding, since it consists only of base64url characters and
    // dots.
    const QByteArray body = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=" + assertion.toLatin1();
    merkeAnfrage(platform::http::postAsync(
        endpoint, body, "application/x-www-form-urlencoded",
        [this, weiter](const platform::http::Result& result) {
            if (!result.ok) {
                SchreibeFirebaseLog(QStringLiteral("Fehler beim Abholen des FCM Tokens: ") + result.error);
            } else {
                // The new token has to be masked by its member name here. strFCMToken does not
                // hold it yet, so maskiert() could not recognise it.
                const auto masked = maskedJson(result.body, {"access_token", "id_token", "refresh_token"});
                SchreibeFirebaseLog(QStringLiteral("Log: ") + masked.value_or(QString::fromUtf8(result.body)));
                Auswertung_TokenRequest(result.body);
            }
            weiter();
        },
        {}, TFrmProxySetting::proxyFuerAnfrage()));
}

// Makes a blocking call out of an asynchronous step by running a local event loop until the step
// calls its continuation. The step must call it on every path, otherwise the wait does not end.
void TFrmFirebase_Lib::warteAuf(const std::function<void(Weiter)>& schritt)
{
    // Covers a step that ends inside schritt() itself: quit() has no effect on a loop that is not
    // running yet, and exec() would then wait for a second quit() that does not come.
    bool beendet = false;
    QEventLoop loop;
    // The module's end aborts its requests, and so ends the wait.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    schritt([&beendet, &loop] {
        beendet = true;
        loop.quit();
    });
    // Mouse and keyboard events are held back until the loop ends. Timers, sockets and queued
    // calls are still served, so other code can run during the wait.
    if (!beendet)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TFrmFirebase_Lib::merkeAnfrage(platform::http::Call* call)
{
    // Removing the calls that no longer exist keeps the list from growing with each request. The
    // destructor aborts what is left in it.
    m_anfragen.removeIf([](const QPointer<platform::http::Call>& pending) { return pending.isNull(); });
    if (call)
        m_anfragen << call;
}

QString TFrmFirebase_Lib::Get_OAuthJWT(const QDateTime& issuedAt, const QDateTime& expiry) const
{
    // Any missing part gives an empty string, which holeFCMToken() takes as a reason not to ask at
    // all.
    if (settings.clientEmail.isEmpty() || settings.privateKeyPem.isEmpty() || settings.tokenEndpoint.isEmpty()
        || settings.scope.isEmpty() || !issuedAt.isValid() || !expiry.isValid())
        return {};
    ordered_json header;
    header["alg"] = "RS256";
    header["typ"] = "JWT";
    ordered_json claims;
    claims["iss"] = utf8(settings.clientEmail);
    claims["aud"] = utf8(settings.tokenEndpoint);
    // JWT times are numbers in whole Unix seconds, not strings.
    claims["iat"] = issuedAt.toSecsSinceEpoch();
    claims["exp"] = expiry.toSecsSinceEpoch();
    claims["scope"] = utf8(settings.scope);

    // The signature covers exactly these bytes, so the same string is signed and then sent.
    // Building it a second time with another member order would make the signature invalid.
    const QByteArray signingInput = base64Url(dumped(header).toUtf8()) + '.' + base64Url(dumped(claims).toUtf8());
    const QByteArray signature = signRs256(settings.privateKeyPem, signingInput);
    if (signature.isEmpty())
        return {};
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

void TFrmFirebase_Lib::Auswertung_TokenRequest(const QByteArray& text)
{
    const ordered_json answer = ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    const auto it = answer.is_object() ? answer.find("access_token") : answer.end();
    // The type is tested before the value is read, because get<std::string>() throws on anything
    // else, for example on {"access_token":5}. An empty token is refused as well, and in each of
    // these cases the stored token stays as it is.
    if (text.isEmpty() || !answer.is_object() || it == answer.end() || !it->is_string()
        || it->get<std::string>().empty()) {
        SchreibeFirebaseLog(QStringLiteral("Fehler beim Erstellen des FCM Tokens"));
        return;
    }
    strFCMToken = QString::fromStdString(it->get<std::string>());
    dTokenStart = now();
    // The end is counted from the receipt of the answer with our own setting; an expiry in the
    // answer is not read. With intTokenTimeout at 55, a token received at 10:00 is due at 10:55.
    // The setting must therefore not exceed the lifetime the service grants.
    dTokenEnd = dTokenStart.addSecs(qint64(intTokenTimeout) * 60);
    SchreibeFirebaseLog(QStringLiteral("FCM Token erneuert"));
}

void TFrmFirebase_Lib::Lade_DeviceToken(const QString& sTechnikerID, const QString& sAPIString)
{
    // Stored before the checks, so that Refresh_DeviceToken() can repeat the request even if this
    // one ends early. Empty values are stored too and make a later refresh end at the next check.
    strTechnikerID = sTechnikerID;
    strAPIString = sAPIString;
    if (sTechnikerID.isEmpty() || sAPIString.isEmpty())
        return;
    if (!einstellungVorhanden(settings.accessCode, OperatorSettings::kPushAccessCode))
        return;
    if (!FmCloudAPI) {
        SchreibeFirebaseLog(QStringLiteral("Fehler beim Laden des Device Tokens: kein Cloud-Client"));
        return;
    }

    // HoleGeraeteToken() expects the base without a slash at its end.
    QString apiBase = sAPIString;
    while (apiBase.endsWith(QLatin1Char('/')))
        apiBase.chop(1);
    QString error;
    const QByteArray answer = FmCloudAPI->HoleGeraeteToken(settings.accessCode, sTechnikerID, apiBase, &error);
    // After a failed request the previous device token and platform stay in use.
    if (!error.isEmpty()) {
        SchreibeFirebaseLog(QStringLiteral("Fehler beim Laden des Device Tokens: ") + error);
        return;
    }
    // The new token is not in strDeviceToken yet, so it is masked by its member name before the
    // line is logged.
    SchreibeFirebaseLog(QStringLiteral("Device: ") + maskedJson(answer, {"data"}).value_or(QString::fromUtf8(answer)));
    Auswertung_DeviceTokenRequest(answer);
}

void TFrmFirebase_Lib::Refresh_DeviceToken() { Lade_DeviceToken(strTechnikerID, strAPIString); }

// Reads the token and the platform from the first element of the data array; further elements are
// ignored. {"success":1,"data":[{"data":"abc","array_data":{"osType":"Android"}}]} gives the token
// "abc" and intOsType 1.
void TFrmFirebase_Lib::Auswertung_DeviceTokenRequest(const QByteArray& text)
{
    if (text.isEmpty())
        return;
    QString token;
    QString osType;
    const ordered_json answer = ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    // Covers broken text as well as JSON of another kind, such as a list. Both go on to the end,
    // where token and platform are cleared.
    if (!answer.is_object()) {
        SchreibeFirebaseLog(QStringLiteral("Invalid JSON format"));
    } else {
        const auto success = answer.find("success");
        // Without "success" the stored token and platform stay untouched. With it, an answer that
        // lacks usable data falls through and clears them. The value itself is only logged.
        if (success == answer.end())
            return;
        SchreibeFirebaseLog(QStringLiteral("Success: ") + QString::number(integerOf(*success)));

        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_array() || data->empty() || !data->front().is_object()) {
            SchreibeFirebaseLog(QStringLiteral("data array is empty or not found"));
        } else {
            const ordered_json& first = data->front();
            const auto tokenValue = first.find("data");
            if (tokenValue != first.end() && tokenValue->is_string())
                token = QString::fromStdString(tokenValue->get<std::string>());
            // Shows whether a token arrived without showing the token: the mask if there is one,
            // nothing if not.
            SchreibeFirebaseLog(QStringLiteral("Data: ") + (token.isEmpty() ? QString() : kMaske));
            const auto arrayData = first.find("array_data");
            if (arrayData != first.end() && arrayData->is_object()) {
                const auto os = arrayData->find("osType");
                if (os != arrayData->end() && os->is_string())
                    osType = QString::fromStdString(os->get<std::string>());
                SchreibeFirebaseLog(QStringLiteral("OsType: ") + osType);
            } else {
                SchreibeFirebaseLog(QStringLiteral("array_data object not found"));
            }
        }
    }

    // Token and platform are replaced together, so that nachrichten() does not combine a new token
    // with the platform of an earlier answer.
    strDeviceToken = token;
    const QString os = osType.toLower();
    // Compared in lower case, so "iOS" gives 2. An empty or different name gives 0, which sends
    // nachrichten() to the topic route.
    intOsType = os == QLatin1String("android") ? 1 : os == QLatin1String("ios") ? 2 : 0;
    SchreibeFirebaseLog(QStringLiteral("Ziel Syszem ") + osType + QStringLiteral(" (") + QString::number(intOsType)
                        + QLatin1Char(')'));
    SchreibeFirebaseLog(strDeviceToken.isEmpty() ? QStringLiteral("Token nicht vorhanden ")
                                                 : QStringLiteral("Token vorhanden "));
}

void TFrmFirebase_Lib::SchreibeFirebaseLog(const QString& text)
{
    // Masked once before any output, so that the log and the setup memo show the same text. The Qt
    // category is used only when there is no log receiver; the memo gets the line in either case.
    const QString line = maskiert(text);
    if (receivers.logLine)
        receivers.logLine(line);
    else
        qCInfo(lcPush).noquote() << line;
    if (receivers.setupMemoLine)
        receivers.setupMemoLine(line);
}

// Also gives false when no receiver for saving is set.
bool TFrmFirebase_Lib::SaveFirebaseLog() { return receivers.saveLog ? receivers.saveLog() : false; }

QString TFrmFirebase_Lib::maskiert(QString text) const
{
    // Short values are skipped because they could turn up by chance in ordinary text. An empty one
    // must not be replaced at all: QString would put the mask between all the characters.
    for (const QString& secret : {strFCMToken, strDeviceToken})
        if (secret.size() >= kMinMaskLength)
            text.replace(secret, kMaske);
    return text;
}

// Logs the name of the missing setting, not a value, so it can be used for the access code too.
bool TFrmFirebase_Lib::einstellungVorhanden(const QString& value, const char* key)
{
    if (!value.isEmpty())
        return true;
    SchreibeFirebaseLog(QStringLiteral("Push-Einstellung fehlt: ") + QString::fromLatin1(key));
    return false;
}

QUrl TFrmFirebase_Lib::httpsAdresse(const QString& value, const char* key)
{
    if (!einstellungVorhanden(value, key))
        return {};
    // Strict mode refuses an address with illegal characters, where the tolerant mode would try to
    // correct it. Only https is accepted because the bearer token and the signed assertion travel
    // to these addresses. An empty QUrl tells the caller to stop.
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        SchreibeFirebaseLog(QStringLiteral("Push-Einstellung ungültig (https-Adresse erwartet): ")
                            + QString::fromLatin1(key));
        return {};
    }
    return url;
}

bool TFrmFirebase_Lib::gueltigesTopic(const QString& sTopic)
{
    // The push service's topic names: letters, digits and -_.~%
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_.~%-]{1,900}$"));
    // "abc.de" passes; an empty topic and "abc/de" do not, so a web link with a slash in it leads
    // to no topic message.
    if (pattern.match(sTopic).hasMatch())
        return true;
    SchreibeFirebaseLog(QStringLiteral("Kein gültiges Topic: ") + sTopic);
    return false;
}
