#include "cloud/cloudapi.h"

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/answerreader.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

TFmCloudAPI* FmCloudAPI = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcCloud, "brelinka.cloud")

const QString kQuote = QStringLiteral("%22");

// The value as the inside of a JSON string: quotes, backslashes and control
// characters escaped.
QString jsonEscaped(const QString& value)
{
    const std::string dumped = nlohmann::json(value.toStdString()).dump();
    return QString::fromStdString(dumped.substr(1, dumped.size() - 2));
}

// A text value ready for the address: JSON-escaped, then percent-encoded
// completely, so that nothing in it can change the request or the message.
QString encodedValue(const QString& value) { return TFmCloudAPI::CheckUTF(jsonEscaped(value)); }

// Numbers go into the message bare only when they are numbers; anything else
// is written as a string, so it cannot add members to the message.
QString numberOrString(const QString& value)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    if (number.match(value).hasMatch())
        return value;
    return kQuote + encodedValue(value) + kQuote;
}

QString stampNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

TFmCloudAPI::TFmCloudAPI(QObject* parent) : QObject(parent) {}

void TFmCloudAPI::log(const QString& line)
{
    if (receivers.logLine)
        receivers.logLine(line);
    else
        qCInfo(lcCloud).noquote() << line;
}

void TFmCloudAPI::logStamped(const QString& text) { log(stampNow() + QStringLiteral(" : ") + text); }

void TFmCloudAPI::SetzeParameter()
{
    strAPILink = FmMandantlib->strAPILink + QLatin1Char('/');
    strMadantID = FmMandantlib->strMandantID;
}

QString TFmCloudAPI::CheckUTF(const QString& sWert) { return TFmSystemLib::CheckUTF(sWert); }

QString TFmCloudAPI::UTFToOEM(const QString& sWert) { return TFmSystemLib::UTFToOEM(sWert); }

void TFmCloudAPI::resetAnswer()
{
    bFehler = false;
    intElement = 0;
    strErrorCode = QStringLiteral("0");
    strCode.clear();
    strInfoString.clear();
    strMID.clear();
}

bool TFmCloudAPI::sendGet(const QString& queryKey, const QString& mid, const QString& mandId, int opc,
                          const QString& techId, const QList<Param>& params)
{
    QString message = QStringLiteral("{%22MId%22:") + numberOrString(mid.trimmed()) + QStringLiteral(",%22MandId%22:")
                    + kQuote + encodedValue(mandId) + kQuote + QStringLiteral(",%22OPC%22:")
                    + QString::number(opc) + QStringLiteral(",%22tId%22:") + numberOrString(techId.trimmed())
                    + QStringLiteral(",%22cParam%22:") + QString::number(params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        message += QStringLiteral(",%22param") + QString::number(i + 1) + QStringLiteral("%22:");
        message += params[i].bare ? numberOrString(params[i].text) : kQuote + params[i].text + kQuote;
    }
    message += QLatin1Char('}');

    resetAnswer();
    const QUrl url(strAPILink + QStringLiteral("api.php?api=servicingMg&") + queryKey + QLatin1Char('=') + message,
                   QUrl::TolerantMode);
    const platform::http::Result result = platform::http::get(url);
    if (!result.ok) {
        logStamped(QStringLiteral("Keine Antwort der Cloud: ") + result.error);
        return false;
    }
    return evaluate(result.body);
}

bool TFmCloudAPI::evaluate(const QByteArray& answer)
{
    AnswerReader reader;
    QString current;
    reader.startElement = [this](const QString& name) {
        if (name == QLatin1String("error"))
            bFehler = true;
        else if (name == QLatin1String("code"))
            intElement = 1;
        else if (name == QLatin1String("infoStr"))
            intElement = 2;
        else if (name == QLatin1String("MId"))
            intElement = 3;
        else if (name == QLatin1String("clssId"))
            intElement = 4;
    };
    reader.characters = [this](const QByteArray& raw) {
        const QString text = QString::fromUtf8(raw);
        switch (intElement) {
        case 1:
            strCode = text;
            if (bFehler)
                strErrorCode = text;
            break;
        case 2: strInfoString = text; break;
        case 3: strMID = text; break;
        case 4: stCLSS_String = QString(text).remove(QLatin1Char('"')); break;
        default: break;
        }
    };
    bool rootEnded = false;
    reader.endElement = [this, &rootEnded](const QString& name) {
        intElement = 0;
        if (name == QLatin1String("json"))
            rootEnded = true;
    };
    if (!reader.read(answer) || !rootEnded) {
        logStamped(QStringLiteral("Antwort der Cloud nicht lesbar: ") + reader.error);
        return false;
    }
    evaluateAnswer();
    return true;
}

void TFmCloudAPI::evaluateAnswer()
{
    int errorCode = 0;
    if (strErrorCode.isEmpty()) {
        strErrorCode = QStringLiteral("0");
    } else {
        bool ok = false;
        errorCode = strErrorCode.toInt(&ok);
        if (!ok) {
            logStamped(QStringLiteral("Antwort der Cloud mit ungültigem Fehlercode ") + strErrorCode);
            return;
        }
    }
    if (receivers.anyAnswerErrorCode)
        receivers.anyAnswerErrorCode(errorCode);

    const bool accepted = strErrorCode == QLatin1String("0");
    // Status answers count as sent only when the cloud accepted them.
    const auto status = [this, accepted](const QString& line, const std::function<void()>& receiver) {
        log(line + strInfoString);
        if (!accepted)
            logStamped(QStringLiteral("Antwort Cloud  ERROR -> Mit. ID ") + strMID + QStringLiteral(" = ")
                       + strInfoString);
        else if (receiver)
            receiver();
    };

    if (strMID == QLatin1String("900"))
        SetzeParaWartungNeu();
    else if (strMID == QLatin1String("901"))
        SetzeEMAWartungPara();
    else if (strMID == QLatin1String("920"))
        status(QStringLiteral("ID 920 Wartung Start <- "), receivers.wartungStart);
    else if (strMID == QLatin1String("930"))
        status(QStringLiteral("Wartung Pause <- "), receivers.wartungPause);
    else if (strMID == QLatin1String("940"))
        status(QStringLiteral("Wartung Wiederaufnahme <- "), receivers.wartungWieder);
    else if (strMID == QLatin1String("950"))
        status(QStringLiteral("Wartung Ende <- "), receivers.wartungEnde);
    else if (strMID == QLatin1String("999")) {
        const QString text = QStringLiteral("Dateiversand Status <- ") + strInfoString;
        log(text);
        if (receivers.fileAnswer)
            receivers.fileAnswer(text);
        else
            platform::showMessage(platform::DialogKind::Plain, text);
    } else {
        WerteAntwortMelderAus();
    }
}

void TFmCloudAPI::SetzeParaWartungNeu()
{
    CheckAnswer answer;
    answer.text = UTFToOEM(strInfoString);
    strNameObjekt.clear();
    answer.accepted = strErrorCode == QLatin1String("0");
    if (answer.accepted) {
        answer.projectLabel = stCLSS_String.isEmpty() ? answer.text
                                                      : answer.text + QStringLiteral(" Objekt ID ") + stCLSS_String;
        strNameObjekt = answer.text;
        logStamped(QStringLiteral("Antwort Cloud  OK ") + strInfoString);
    } else {
        logStamped(QStringLiteral("Antwort Cloud  ERROR ") + strInfoString);
    }
    if (receivers.fireCheck)
        receivers.fireCheck(answer);
}

void TFmCloudAPI::SetzeEMAWartungPara()
{
    CheckAnswer answer;
    answer.text = UTFToOEM(strInfoString);
    answer.accepted = strErrorCode == QLatin1String("0");
    if (answer.accepted) {
        answer.projectLabel = answer.text;
        logStamped(QStringLiteral("Antwort Cloud  OK ") + strInfoString);
    } else {
        logStamped(QStringLiteral("Antwort Cloud  ERROR ") + strInfoString);
    }
    if (receivers.intrusionCheck)
        receivers.intrusionCheck(answer);
}

void TFmCloudAPI::WerteAntwortMelderAus()
{
    if (strErrorCode != QLatin1String("0")) {
        logStamped(QStringLiteral("Antwort Cloud  ERROR -> Mit. ID") + strMID + QStringLiteral(" = ") + strInfoString);
        return;
    }
    const int art = FmSystemLib ? FmSystemLib->itArtDerWartung : 0;
    if (art == 2) {
        bool ok = false;
        const int id = strMID.toInt(&ok);
        if (!ok) {
            logStamped(QStringLiteral("Antwort Cloud ohne gültige Mit. ID: ") + strMID);
            return;
        }
        if (receivers.intrusionRecordAck)
            receivers.intrusionRecordAck(id);
        SchreibeEMACloudResult(id);
    } else if (const auto receiver = receivers.detectorAck.value(art)) {
        receiver(strMID);
    }
    logStamped(QStringLiteral("Antwort Cloud  OK -> Mit. ID ") + strMID + QStringLiteral(" = ") + strInfoString);
}

void TFmCloudAPI::SchreibeEMACloudResult(int intMIT_ID)
{
    const int typ = FmSystemLib ? FmSystemLib->iEMA_Typ : 0;
    if (const auto receiver = receivers.intrusionWalkTestAck.value(typ))
        receiver(intMIT_ID);
}

void TFmCloudAPI::CloudAnMeldung(const QString& sVertragID, const QString& sAnlagenID, const QString& sMID_ID)
{
    strVertragsNr = encodedValue(sVertragID);
    strAnlagenNr = encodedValue(sAnlagenID);
    sendGet(QStringLiteral("getData"), sMID_ID, strMadantID, 1, strTechnikerNr, {{strVertragsNr}, {strAnlagenNr}});
    logStamped(QStringLiteral("ID ") + sMID_ID + QStringLiteral(" Sende  an Cloud  Vertrags ID =") + sVertragID
               + QStringLiteral("Anlagen ID =") + sAnlagenID + QStringLiteral(" Techniker ID ") + strTechnikerNr);
}

void TFmCloudAPI::MelderSenden(const QString& sJsonDatum, const QString& sJSonUhrzeit, const QString& sJSonEreignis,
                               const QString& sJSonMelder, const QString& sJsonGruppe, const QString& sJSonMeldText,
                               int intMID)
{
    QString meldText = sJSonMeldText.trimmed();
    if (meldText.isEmpty())
        meldText = QStringLiteral("nicht vorhanden");
    const QString text = encodedValue(meldText);  // blanks become %20
    const QString ereignis = encodedValue(QString(sJSonEreignis).remove(QLatin1Char(' ')));
    const QString datum = encodedValue(sJsonDatum.trimmed());
    const QString uhrzeit = encodedValue(sJSonUhrzeit.trimmed());
    const QString gruppe = encodedValue(sJsonGruppe.trimmed());
    const QString melder = encodedValue(sJSonMelder.trimmed());

    sendGet(QStringLiteral("setData"), QString::number(intMID), strMadantID, 3, strTechnikerNr,
            {{strVertragsNr}, {strAnlagenNr}, {datum}, {uhrzeit}, {gruppe}, {melder}, {ereignis}, {QString()}, {text}});
    logStamped(QStringLiteral("Melder Senden -> ID ") + QString::number(intMID)
               + QStringList{strTechnikerNr, strVertragsNr, strAnlagenNr, sJsonDatum.trimmed(), sJSonUhrzeit.trimmed(),
                             ereignis, sJsonGruppe.trimmed(), sJSonMelder.trimmed(), text}
                     .join(QStringLiteral(", "))
                     .prepend(QStringLiteral(", ")));
}

void TFmCloudAPI::Wartung_Start_Senden(const QString& sVertragID, const QString& sAnlagenID,
                                       const QString& sMandantID, const QString& sMitID, const QString& sTechID)
{
    const QDateTime now = QDateTime::currentDateTime();
    strVertragsNr = encodedValue(sVertragID);
    strAnlagenNr = encodedValue(sAnlagenID);
    sendGet(QStringLiteral("setData"), sMitID, sMandantID, 2, sTechID,
            {{strVertragsNr}, {strAnlagenNr}, {encodedValue(now.toString(QStringLiteral("dd.MM.yyyy")))},
             {encodedValue(now.toString(QStringLiteral("HH:mm:ss")))}});
    log(QStringLiteral("Wartungs Start gesendet Vertrags Nr.: ") + sVertragID + QStringLiteral(" Anlagen Nr. : ")
        + sAnlagenID);
}

void TFmCloudAPI::Wartung_Ende_Senden(const QString& sEndeVertragID, const QString& sEndeAnlagenID,
                                      const QString& sEndeMandantID, const QString& sEndeMitID,
                                      const QString& sEndeTechID)
{
    const QDateTime now = QDateTime::currentDateTime();
    strVertragsNr = encodedValue(sEndeVertragID);
    strAnlagenNr = encodedValue(sEndeAnlagenID);
    sendGet(QStringLiteral("setData"), sEndeMitID, sEndeMandantID, 4, sEndeTechID,
            {{strVertragsNr}, {strAnlagenNr}, {encodedValue(now.toString(QStringLiteral("dd.MM.yyyy")))},
             {encodedValue(now.toString(QStringLiteral("HH:mm:ss")))}});
    log(QStringLiteral("Wartungs Ende gesendet"));
}

int TFmCloudAPI::HoleMIDCounter()
{
    if (intMIDCounter >= 790)
        intMIDCounter = 1;
    return ++intMIDCounter;
}

void TFmCloudAPI::ResetMIDCounter() { intMIDCounter = 1; }

void TFmCloudAPI::SetzeVertragUndAnlage(const QString& sAn_Nr, const QString& sVert_Nr)
{
    strAnlagenNr = sAn_Nr;
    strVertragsNr = sVert_Nr;
}

void TFmCloudAPI::LoadFileInCloud(const QString& sAnlagen_Nr, const QString& sVertrag_Nr, const QString& sDateiBez,
                                  const QString& sDateiName, int iDateiTyp)
{
    strDateiName = sDateiBez;
    strDatei = QFileInfo(sDateiName).fileName();
    strAnlagen_Nr = sAnlagen_Nr;
    strVertrag_Nr = sVertrag_Nr;
    intDateiTyp = iDateiTyp;

    QFile file(sDateiName);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                  .arg(strDatei, file.errorString()));
    const QByteArray base64 = file.readAll().toBase64();

    nlohmann::ordered_json message;
    message["MId"] = 999;
    message["MandId"] = strMadantID.toStdString();
    message["OPC"] = 9;
    message["tId"] = strTechnikerNr.toStdString();
    if (QRegularExpression(QStringLiteral("^-?[0-9]+$")).match(strTechnikerNr).hasMatch())
        message["tId"] = strTechnikerNr.toLongLong();
    message["cParam"] = 5;
    message["param1"] = strVertrag_Nr.toStdString();
    message["param2"] = strAnlagen_Nr.toStdString();
    message["param3"] = intDateiTyp;
    message["param4"] = strDateiName.toStdString();
    message["param5"] = base64.toStdString();

    const QByteArray boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    QByteArray body;
    const auto line = [&body](const QByteArray& text) { body += text + "\r\n"; };
    line("--" + boundary);
    line("Content-Disposition: form-data; name=\"api\"");
    line("");
    line("servicingMg");
    line("--" + boundary);
    line("Content-Disposition: form-data; name=\"setData\"");
    line("");
    line(QByteArray::fromStdString(message.dump()));
    line("--" + boundary + "--");

    const platform::http::Result result = platform::http::post(
        QUrl(strAPILink + QStringLiteral("api.php")), body, "multipart/form-data; boundary=" + boundary);
    if (!result.ok)
        throw platform::Error(QStringLiteral("Die Datei %1 konnte nicht übertragen werden: %2")
                                  .arg(strDatei, result.error));
    resetAnswer();
    evaluate(result.body);
}

void TFmCloudAPI::MelderAnlegen(int laufNr, const QString& sVertragsNr, const QString& sAnlagenNr,
                                const QString& sGruppe, const QString& sMelder, const QString& sMelderTyp,
                                const QString& sMelderText)
{
    const QString text = sMelderText.isEmpty() ? QStringLiteral("Meldertext fehlt") : sMelderText;
    nlohmann::ordered_json message;
    message["MId"] = laufNr;
    message["MandId"] = "Brelinka";
    message["OPC"] = 10;
    message["tId"] = strTechnikerNr.toStdString();
    message["cParam"] = 7;
    message["param1"] = sVertragsNr.toStdString();
    message["param2"] = sAnlagenNr.toStdString();
    message["param3"] = sGruppe.toStdString();
    message["param4"] = sMelder.toStdString();
    message["param5"] = "Alarm";
    message["param6"] = sMelderTyp.toStdString();
    message["param7"] = text.toStdString();
    const QString json = QString::fromStdString(message.dump(-1, ' ', true));

    resetAnswer();
    const QUrl url(strAPILink + QStringLiteral("api.php?api=servicingMg&getData=") + CheckUTF(json),
                   QUrl::TolerantMode);
    const platform::http::Result result = platform::http::get(url);
    if (result.ok)
        evaluate(result.body);
    else
        logStamped(QStringLiteral("Keine Antwort der Cloud: ") + result.error);
}

QByteArray TFmCloudAPI::HoleGeraeteToken(const QString& accessCode)
{
    nlohmann::ordered_json message;
    message["MId"] = 1;
    message["MandId"] = accessCode.toStdString();
    message["OPC"] = 17;
    message["tId"] = strTechnikerNr.toStdString();
    message["cParam"] = 4;
    message["param1"] = "filler";
    message["param2"] = "filler";
    message["param3"] = "token";
    const QUrl url(strAPILink + QStringLiteral("api.php?api=servicingMg&getData=")
                       + CheckUTF(QString::fromStdString(message.dump())),
                   QUrl::TolerantMode);
    const platform::http::Result result = platform::http::get(url);
    return result.ok ? result.body : QByteArray();
}

QString TFmCloudAPI::HoleFehlerCode(const QString& sCode)
{
    static const QStringList texts = {
        QStringLiteral("Mandant falsch"),
        QStringLiteral("Techniker ID nicht vorhanden"),
        QStringLiteral("Anlagen Nr. OK aber Vertrags Nr. nicht vorhanden"),
        QStringLiteral("Vertrags Nr. und Anlagen Nr. nicht OK, bwz. Berechtigung prüfen"),
        QStringLiteral("Vertrag nicht aktiv"),
        QStringLiteral("Vertrags Nr. OK aber Anlagen Nr. nicht vorhanden"),
        QStringLiteral("Vertrag und Anlagennummer in Cloud vorhanden aber nicht zusammengehörig in einer Wartung"),
        QStringLiteral("Datum fehler"),
        QStringLiteral("Zeit fehler"),
        QStringLiteral("Anzahl der Param stimmt nicht"),
        QStringLiteral("Zeitberechnung stimmt nicht"),
        QStringLiteral("Quartal Stimmt nicht"),
        QStringLiteral("Beim abspeichern"),
        QStringLiteral("Keine Daten übergeben"),
        QStringLiteral("Keine Inhalte übergeben"),
        QStringLiteral("Folgende Parameter haben eventuell keinen Wert MId,MandId,OPC oder tId"),
        QStringLiteral("OPC Code"),
        QStringLiteral("checkParam() Daten fehlen. (paramX) # X wird ersetzt durch 1-9"),
    };
    bool ok = false;
    const int code = sCode.trimmed().toInt(&ok);
    return ok && code >= 1 && code <= texts.size() ? texts[code - 1] : QString();
}

bool TFmCloudAPI::ConvertFileToBase64(const QString& AInFileName, const QString& AOutFileName)
{
    QFile in(AInFileName);
    QFile out(AOutFileName);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return out.write(in.readAll().toBase64()) >= 0;
}

bool TFmCloudAPI::SchreibeJsonLog() { return receivers.saveLog && receivers.saveLog(); }
