/*
 * Packs one room and its modules into JSON claims, signs them as a token, posts that token as a
 * multipart form and evaluates the token that comes back. The module list is filled first, because
 * the claims are built from whatever it holds at that moment. Each request ends in angekommen(),
 * through the error path or through the decoded answer, and the outcome is left in the public
 * flags and strError. Those belong to the latest request, so requests are run one after another.
 */
#include "nursecall/curavoxcloud.h"

#include "nursecall/zarnutils.h"

#include "app/operatorsettings.h"
#include "cloud/tokenlib.h"
#include "platform/http.h"

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

TFrmAPI_Cloud_utils* FrmAPI_Cloud_utils = nullptr;

TFrmAPI_Cloud_utils::TFrmAPI_Cloud_utils(TFrmCuravox_Zarn_Utils& zarn, QObject* parent) : QObject(parent), m_zarn(zarn)
{
    FrmAPI_Cloud_utils = this;
}

void TFrmAPI_Cloud_utils::log(const QString& text) const
{
    // Without a receiver the line is dropped, so logging is optional for the caller.
    if (logZeile)
        logZeile(text);
}

void TFrmAPI_Cloud_utils::AddModul(const QString& ModulId, const QString& ModulArt, const QString& ModulBez,
                                   const QString& ModulZuordnung)
{
    arModule.append({ModulId, ModulArt, ModulBez, ModulZuordnung});
}

void TFrmAPI_Cloud_utils::SetModuleByZimmerID(const QString& stZimmerSernum)
{
    // Cleared first, so a call replaces the previous room's modules. A serial number that matches
    // no module leaves the list empty, and the claims then carry an empty "data" array.
    arModule.clear();
    for (const TRecModuleImZimmer& m : m_zarn.recModuleImZimmer)
        if (m.ZimmerSerienNr == stZimmerSernum)
            AddModul(m.ModulSerienNr, m.TypID, m.AnzeigeName, m_zarn.GetModulKuerzel(m.ModulSerienNr));
}

QString TFrmAPI_Cloud_utils::CreateCuravoxJson(const QString& usrHash, const QString& groundNr,
                                               const QString& contractNr, const QString& interfaceVersion,
                                               const QString& stationsName, const QString& zimmerId,
                                               const QString& zimmerName, int opcode, int status, int stationsID,
                                               int zimmerModulArt)
{
    // The local clock reading is relabelled as UTC, not converted. At 14:00 in a UTC+2 zone the
    // value is that of 14:00 UTC, 7200 seconds more than the true epoch time.
    const qint64 stempel = zeitstempel ? zeitstempel() : [] {
        const QDateTime lokal = QDateTime::currentDateTime();
        return QDateTime(lokal.date(), lokal.time(), Qt::UTC).toSecsSinceEpoch();
    }();
    // The ordered type keeps the keys in the order they are inserted here, which plain
    // nlohmann::json would sort by name.
    nlohmann::ordered_json claims;
    claims["usrHash"] = usrHash.toStdString();
    claims["groundNr"] = groundNr.toStdString();
    claims["contractNr"] = contractNr.toStdString();
    bool ganz = false;
    // Whole numbers go out as integers and the rest as floating point: " 2 " becomes 2, "2.5"
    // becomes 2.5, and text that is no number becomes 0.0.
    const qlonglong version = interfaceVersion.trimmed().toLongLong(&ganz);
    if (ganz)
        claims["interfaceVersion"] = version;
    else
        claims["interfaceVersion"] = interfaceVersion.trimmed().toDouble();
    claims["opccode"] = opcode;
    claims["status"] = status;
    nlohmann::ordered_json daten = nlohmann::ordered_json::array();
    // Each module entry repeats the room's and station's values; a room with two modules gives two
    // entries, both with "anzahlmodul" 2.
    for (const TModul& m : arModule) {
        nlohmann::ordered_json o;
        o["timestamp"] = stempel;
        o["anzahlmodul"] = arModule.size();
        o["stationsid"] = stationsID;
        o["stationsname"] = stationsName.toStdString();
        o["zimmerid"] = zimmerId.toStdString();
        o["zimmermodulart"] = zimmerModulArt;
        o["zimmername"] = zimmerName.toStdString();
        o["modulzuordnung"] = m.ModulZuordnung.toStdString();
        o["modulid"] = m.ModulId.toStdString();
        o["modulart"] = m.ModulArt.toStdString();
        o["modulbez"] = m.ModulBez.toStdString();
        daten.push_back(o);
    }
    claims["data"] = daten;
    // Written compactly on one line. The replace handler substitutes invalid UTF-8 where the
    // default would throw. This same text is logged and then signed.
    const std::string text = claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    log(QString::fromStdString(text));
    const QByteArray key = schluessel
        ? schluessel()
        : OperatorSettings::secret(QString::fromLatin1(OperatorSettings::kTokenSigningKey)).toUtf8();
    // The empty result tells the caller to stop, since SendeZimmerToCloud posts whatever it is
    // given.
    if (key.isEmpty()) {
        log(QStringLiteral("Kein Schlüssel für das Token: nichts gesendet"));
        return {};
    }
    return TFmTokenLib::signCompact(R"({"alg":"HS256","typ":"JWT"})", QByteArray::fromStdString(text), key);
}

QByteArray TFrmAPI_Cloud_utils::formular(const QString& sJwt)
{
    // In multipart syntax a delimiter is two dashes plus the boundary named in the request header,
    // and the last one has two more dashes behind it. Each part ends with a line break so that the
    // next delimiter starts its own line.
    const QByteArray b = QByteArray("--") + kBoundary;
    QByteArray body;
    const auto teil = [&](const char* name, const QByteArray& wert) {
        body += b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + wert + "\r\n";
    };
    teil("api", "servicingMg");
    teil("send_form", "1");
    teil("appInfos", "setSwr");
    teil("token", sJwt.toLatin1());
    body += b + "--\r\n";
    return body;
}

void TFrmAPI_Cloud_utils::SendeZimmerToCloud(const QString& sJwt)
{
    // Reset before posting, so that what is found in them afterwards comes from this request.
    boolAntwortDa = boolError = false;
    strError.clear();
    QUrl url = endpunkt;
    // The paths "/x" and "/x/" both become "/x/api.php"; an empty path becomes "/api.php".
    url.setPath(url.path().endsWith(QLatin1Char('/')) ? url.path() + QStringLiteral("api.php")
                                                      : url.path() + QStringLiteral("/api.php"));
    platform::http::postAsync(url, formular(sJwt), QByteArray("multipart/form-data; boundary=") + kBoundary,
                              [this](const platform::http::Result& r) {
                                  // The status is logged before the answer is evaluated, because
                                  // the evaluation calls fertig. A status of 0 or less is not
                                  // logged.
                                  if (r.status > 0)
                                      CloudLinkStatus(r.status, r.ok ? QStringLiteral("OK") : r.error);
                                  if (r.ok)
                                      CloudLinkCharacters(r.body);
                                  else
                                      CloudLinkError(r.error);
                              });
}

void TFrmAPI_Cloud_utils::angekommen()
{
    // Set before fertig runs, so the handler finds the flags and strError in their final state.
    boolAntwortDa = true;
    if (fertig)
        fertig();
}

void TFrmAPI_Cloud_utils::CloudLinkCharacters(const QByteArray& text)
{
    log(QStringLiteral("Cloudlink Response: ") + QString::fromUtf8(text));
    WerteJWTokenAus(text);
}

void TFrmAPI_Cloud_utils::CloudLinkError(const QString& description)
{
    boolError = true;
    strError = description;
    angekommen();
}

void TFrmAPI_Cloud_utils::CloudLinkStatus(int code, const QString& description)
{
    log(QStringLiteral("Cloudlink Status: (%1) %2").arg(code).arg(description));
}

void TFrmAPI_Cloud_utils::WerteJWTokenAus(const QByteArray& text)
{
    QByteArray t = text.trimmed();
    // Tokens use the URL form of Base64; these two replacements turn it into the standard alphabet
    // that fromBase64 expects by default.
    t.replace('_', '/');
    t.replace('-', '+');
    const QList<QByteArray> teile = t.split('.');
    // The payload is the second of the dot-separated parts. Without a dot value(1) is empty, and
    // the empty text then ends as a parse error in WerteJSONAus.
    const QByteArray payload = QByteArray::fromBase64(teile.value(1));
    log(QStringLiteral("JWT Payload Decoded: ") + QString::fromUtf8(payload));
    WerteJSONAus(payload);
}

void TFrmAPI_Cloud_utils::WerteJSONAus(const QByteArray& text)
{
    // With exceptions switched off, bad text gives a discarded value. Valid JSON that is no
    // object, such as an array, is refused in the same way.
    const nlohmann::json doc = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        boolError = true;
        strError = QStringLiteral("Fehler beim JSON Parsen");
        angekommen();
        return;
    }
    // Strings come out without quotes and other values as their JSON text, so an id may arrive as
    // 7 or as "7" and is logged alike.
    const auto text_ = [](const nlohmann::json& v) {
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    };
    // The first matching key decides: an integer "success", even 0, keeps "error" and "errorStr"
    // from being looked at. The branches only log; boolError stays as it was.
    if (const auto s = doc.find("success"); s != doc.end() && s->is_number_integer()) {
        if (s->get<long long>() == 1)
            if (const auto str = doc.find("successStr"); str != doc.end())
                log(QStringLiteral("JWT SuccessStr: ") + text_(*str));
    } else if (const auto e = doc.find("error"); e != doc.end() && e->is_number_integer() && e->get<long long>() == 1) {
        // only marks the answer as arrived
    } else if (const auto es = doc.find("errorStr");
               es != doc.end() && es->is_string() && text_(*es).toLower() == QLatin1String("es gab fehler")) {
        const auto data = doc.find("data");
        if (data != doc.end() && data->is_array())
            for (const auto& objekt : *data)
                if (objekt.is_object())
                    for (const auto& m : objekt)
                        if (m.is_object())
                            log(QStringLiteral("UploadFehler: StationsID %1 - ZimmerID %2 - ModulID %3")
                                    .arg(text_(m.value("stationsid", nlohmann::json(""))),
                                         text_(m.value("zimmerid", nlohmann::json(""))),
                                         text_(m.value("modulid", nlohmann::json("")))));
    }
    angekommen();
}
