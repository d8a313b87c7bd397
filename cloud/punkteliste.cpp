/*
 * Fetches the cloud's list of detection points and passes its test states on.
 * GetOfflineMelderListFromCloud calls hole, which signs the request token, sends it and gives the
 * body to werteAus; that splits the answer token, verifies it, decodes the payload and lets
 * eintraege build the points. ConnectInit must run first, since it loads the key used for both
 * signing and verifying. Failures of the request travel as exceptions, unusable answers as an
 * Ausgang.
 */
#include "cloud/punkteliste.h"

#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <QUrl>

TFrmMB_Secure_CloudVergleich* FrmMB_Secure_CloudVergleich = nullptr;

const QString CloudPunkteliste::kSignaturUngueltig = QStringLiteral("Signatur der Punkteliste ungültig");

namespace {

using Json = nlohmann::json;

const QString kFehlerListe = QStringLiteral("Fehler beim Abrufen der Wartungsliste");
const QString kKeineBerechtigung = QStringLiteral("Keine Berechtigung oder unbekannter Fehler");
const QString kParseFehler = QStringLiteral("Fehler beim JSON Parsen");
const QString kKeinToken = QStringLiteral("Die Antwort der Cloud ist keine Punkteliste (kein Token)");

// A value as text: a string as it stands, a number in its JSON form, a missing key empty.
QString text(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // The number 12 becomes "12", so numbers and texts from the cloud are handled alike
    // afterwards.
    return QString::fromStdString(it->dump());
}

// A decimal integer without anything around it.
std::optional<qint32> ganzzahl(const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    // toInt ignores surrounding white space, so " 7" would pass without the comparison; "7.0"
    // already fails in toInt.
    if (!ok || value.trimmed() != value)
        return std::nullopt;
    return n;
}

std::optional<QList<CloudPunkt>> eintraege(const Json& data)
{
    if (!data.is_object())
        return std::nullopt;
    QList<CloudPunkt> punkte;
    // The names of the entries are not used. Json sorts its keys as text, so an entry named "10"
    // comes before one named "2", whatever their order in the answer.
    for (const auto& [name, entry] : data.items()) {
        if (!entry.is_object())
            return std::nullopt;
        CloudPunkt p;
        p.id = text(entry, "id");
        p.signal_group = text(entry, "signal_group");
        p.signal_group_sp = text(entry, "signal_group_sp");
        p.signal_group_sp_type = text(entry, "signal_group_sp_type");
        p.signal_nr = text(entry, "signal_nr");
        p.signal_desc = text(entry, "signal_desc");
        p.signal_type = text(entry, "signal_type");
        p.time_last_trigger = text(entry, "time_last_trigger");
        p.status_choosen = text(entry, "status_choosen");
        p.status_text = text(entry, "status_text");
        const auto punkt = ganzzahl(p.signal_nr);
        const auto bereich = ganzzahl(p.signal_group);
        // A missing signal_nr or signal_group is an empty text here and fails as a number, so one
        // such entry refuses the whole list.
        if (!punkt || !bereich)
            return std::nullopt;
        p.punkt = *punkt;
        p.bereich = *bereich;
        punkte << p;
    }
    return punkte;
}

// Only the integer 1 counts; true, 1.0 and the text "1" do not.
bool istEins(const Json& value) { return value.is_number_integer() && value.get<std::int64_t>() == 1; }

}  // namespace

int CloudPunkt::geprueft() const
{
    return !time_last_trigger.isEmpty() && time_last_trigger != QLatin1String("0") ? 1 : 0;
}

void CloudPunkteliste::ConnectInit()
{
    // The ordered type keeps "alg" before "typ" in the text that is signed.
    m_header = nlohmann::ordered_json::object();
    m_header["alg"] = "HS256";
    m_header["typ"] = "JWT";
    m_claims = nlohmann::ordered_json::object();
    // The key is copied, so a changed setting takes effect with the next ConnectInit.
    m_key = OperatorSettings::secret(QString::fromLatin1(OperatorSettings::kTokenSigningKey)).toUtf8();
    m_initialised = true;
}

QString CloudPunkteliste::GenerateWartungslisteToken(const QString& userHash, const QString& anlagenNr)
{
    // Replaced before the check, so claims() shows the new values even when no token comes out.
    m_claims = nlohmann::ordered_json::object();
    m_claims["usrHash"] = userHash.toStdString();
    m_claims["groundNr"] = anlagenNr.toStdString();
    if (!m_initialised || m_key.isEmpty())
        return {};
    try {
        return TFmTokenLib::signCompact(QByteArray::fromStdString(m_header.dump()),
                                        QByteArray::fromStdString(m_claims.dump()), m_key);
    } catch (const nlohmann::json::exception&) {
        return {};  // a value that is no UTF-8
    }
}

CloudPunkteliste::Antwort CloudPunkteliste::hole(const QString& anlagenNr)
{
    const QString token = GenerateWartungslisteToken(FmTokenLib ? FmTokenLib->strUserHash : QString(), anlagenNr);
    const QString base = FmMandantlib ? FmMandantlib->strAPILink : QString();
    // The token consists of base64url characters and dots, so it needs no percent-encoding in the
    // query.
    const QUrl url(base + QStringLiteral("/api.php?api=servicingMg&appInfos=getAllSig&token=") + token);
    const platform::http::Result result = platform::http::get(url);
    if (!result.ok)
        throw platform::Error(result.error);
    return werteAus(result.body, m_key, logLine);
}

CloudPunkteliste::Antwort CloudPunkteliste::werteAus(const QByteArray& answer, const QByteArray& key, const Log& log)
{
    // Calling an empty std::function would throw, so the log is tested here once for all lines
    // below.
    const auto say = [&log](const QString& line) {
        if (log)
            log(line);
    };
    const QByteArray token = answer.trimmed();
    const qsizetype first = token.indexOf('.');
    const qsizetype second = first < 0 ? -1 : token.indexOf('.', first + 1);
    // Exactly two dots are required. In "a.b.c" they stand at 1 and 3, and the payload is the 1
    // character from position 2; "a.b" and "a.b.c.d" are refused.
    if (second < 0 || token.indexOf('.', second + 1) >= 0) {
        say(kKeinToken);
        return {Ausgang::Unlesbar, {}};
    }
    if (!TFmTokenLib::verifyCompact(token, key)) {
        say(kSignaturUngueltig);
        return {Ausgang::Signatur, {}};
    }
    // Without the abort option, characters outside the alphabet would be skipped silently. A
    // decoding error makes the result false, doc then stays null and the answer ends as a parse
    // error.
    auto payload = QByteArray::fromBase64Encoding(token.mid(first + 1, second - first - 1),
                                                  QByteArray::Base64UrlEncoding
                                                      | QByteArray::AbortOnBase64DecodingErrors);
    const Json doc = payload ? Json::parse(payload.decoded.cbegin(), payload.decoded.cend(), nullptr, false) : Json();
    if (!doc.is_object()) {
        say(kParseFehler);
        return {Ausgang::Unlesbar, {}};
    }
    const auto success = doc.find("success");
    // Without "success", only an "error" of 1 counts as a failure of the API; anything else is
    // taken as missing permission. A "success" with another value than 1 is a failure as well.
    if (success == doc.end()) {
        const auto error = doc.find("error");
        const bool fehler = error != doc.end() && istEins(*error);
        say(fehler ? kFehlerListe : kKeineBerechtigung);
        return {fehler ? Ausgang::Fehler : Ausgang::KeineBerechtigung, {}};
    }
    if (!istEins(*success)) {
        say(kFehlerListe);
        return {Ausgang::Fehler, {}};
    }
    const auto data = doc.find("data");
    // An empty "data" object is a valid list without points, whereas a missing "data" is
    // unreadable.
    const std::optional<QList<CloudPunkt>> punkte = data == doc.end() ? std::nullopt : eintraege(*data);
    if (!punkte) {
        say(kParseFehler);
        return {Ausgang::Unlesbar, {}};
    }
    return {Ausgang::Liste, *punkte};
}

void TFrmMB_Secure_CloudVergleich::ConnectInit()
{
    liste.ConnectInit();
    bPreviewLoad = false;
}

bool TFrmMB_Secure_CloudVergleich::GetOfflineMelderListFromCloud(const QString&)
{
    // Set before the request, so it stays true after a failure or an exception until ConnectInit
    // clears it.
    bPreviewLoad = true;
    // The check's number is kept percent-encoded; the token carries it plain.
    const QString anlage = FmCloudAPI ? QUrl::fromPercentEncoding(FmCloudAPI->strAnlagenNr.toUtf8()) : QString();
    const CloudPunkteliste::Antwort antwort = liste.hole(anlage);
    if (antwort.ausgang != CloudPunkteliste::Ausgang::Liste)
        return false;
    // Entries are written only after the complete list was accepted, so a bad answer leaves the
    // cache untouched. The point number goes first, then the area.
    if (writeEntry)
        for (const CloudPunkt& p : antwort.punkte)
            writeEntry(p.punkt, p.bereich, p.geprueft());
    return true;
}
