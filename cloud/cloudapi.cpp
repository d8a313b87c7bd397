/*
 * Talks to the cloud service: it builds JSON messages, sends them over HTTP and passes the answers
 * to the callbacks in `receivers`. Checks, status messages and file uploads block and share
 * m_answer, which evaluateAnswer sorts by the message id in the answer. Detector events go through
 * the queue of melderSender instead, and each is judged on an answer of its own. SetzeParameter
 * has to run first, since address and client id come from there; contract and system number are
 * remembered from the last check or status message and go into later events.
 */
#include "cloud/cloudapi.h"

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/servicingmessage.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QUrl>

#include <nlohmann/json.hpp>

TFmCloudAPI* FmCloudAPI = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcCloud, "brelinka.cloud")

using servicing::encodedValue;

// The clock is read once, so date and time cannot come from different sides of midnight.
QString stampNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

TFmCloudAPI::TFmCloudAPI(QObject* parent) : QObject(parent), melderSender(new EventSender(this))
{
    // Sends the queue's own lines through the same stamp and the same receiver as all others.
    melderSender->logLine = [this](const QString& line) { logStamped(line); };
}

void TFmCloudAPI::log(const QString& line)
{
    if (receivers.logLine)
        receivers.logLine(line);
    else
        qCInfo(lcCloud).noquote() << line;
}

void TFmCloudAPI::logStamped(const QString& text) { log(stampNow() + QStringLiteral(" : ") + text); }

// Copies the settings, so a later change in FmMandantlib takes effect only after another call.
// FmMandantlib must exist by then. The slash added here is relied on below: LoadFileInCloud
// appends "api.php" directly, and HoleGeraeteToken takes the slash off again.
void TFmCloudAPI::SetzeParameter()
{
    strAPILink = FmMandantlib->strAPILink + QLatin1Char('/');
    strMadantID = FmMandantlib->strMandantID;
}

QString TFmCloudAPI::CheckUTF(const QString& sWert) { return TFmSystemLib::CheckUTF(sWert); }

QString TFmCloudAPI::UTFToOEM(const QString& sWert) { return TFmSystemLib::UTFToOEM(sWert); }

void TFmCloudAPI::resetAnswer() { m_answer.reset(); }

// True means that a readable answer came, not that the cloud agreed: a refusal also returns true
// and shows in the error code and the receivers.
bool TFmCloudAPI::sendGet(const QString& queryKey, const QString& mid, const QString& mandId, int opc,
                          const QString& techId, const QList<servicing::Param>& params)
{
    // Cleared before sending, so that after a failed request no earlier answer can be taken for
    // this one.
    resetAnswer();
    const platform::http::Result result = servicing::sendGet(strAPILink, queryKey, mid, mandId, opc, techId, params);
    if (!result.ok) {
        logStamped(QStringLiteral("Keine Antwort der Cloud: ") + result.error);
        return false;
    }
    return evaluate(result.body);
}

bool TFmCloudAPI::evaluate(const QByteArray& answer)
{
    servicing::AnswerHooks hooks;
    // Filled while the answer is being read, so the id is in place when evaluateAnswer calls
    // SetzeParaWartungNeu. An answer without this member leaves the old value standing, which is
    // why CloudAnMeldung clears it before asking.
    hooks.extraMembers.append({QStringLiteral("clssId"), [this](const QString& text) {
                                   stCLSS_String = QString(text).remove(QLatin1Char('"'));
                               }});
    QString error;
    if (!servicing::readAnswer(answer, m_answer, hooks, &error)) {
        logStamped(QStringLiteral("Antwort der Cloud nicht lesbar: ") + error);
        return false;
    }
    evaluateAnswer();
    return true;
}

// Works on m_answer and chooses the receiver by the id the cloud sent back, not by the one that
// was requested.
void TFmCloudAPI::evaluateAnswer()
{
    int errorCode = 0;
    // An answer without an error code counts as accepted. Storing "0" makes the text comparisons
    // here, in the two check methods and in LoadFileInCloud agree on that.
    if (m_answer.strErrorCode.isEmpty()) {
        m_answer.strErrorCode = QStringLiteral("0");
    } else {
        bool ok = false;
        errorCode = m_answer.strErrorCode.toInt(&ok);
        if (!ok) {
            logStamped(QStringLiteral("Antwort der Cloud mit ungültigem Fehlercode ") + m_answer.strErrorCode);
            // Without a number it is unknown whether the cloud accepted, so no receiver is called.
            // evaluate still returns true in this case, and callers that need certainty test the
            // code themselves.
            return;
        }
    }
    // Called for every answer with a usable code, success included, and before the receiver of the
    // particular message.
    if (receivers.anyAnswerErrorCode)
        receivers.anyAnswerErrorCode(errorCode);

    const bool accepted = m_answer.strErrorCode == QLatin1String("0");
    // Status answers count as sent only when the cloud accepted them.
    const auto status = [this, accepted](const QString& line, const std::function<void()>& receiver) {
        // This line is written for either outcome. On a refusal the receiver is left out, so the
        // program does not move on to a state the cloud has rejected.
        log(line + m_answer.strInfoString);
        if (!accepted)
            logStamped(QStringLiteral("Antwort Cloud  ERROR -> Mit. ID ") + m_answer.strMID + QStringLiteral(" = ")
                       + m_answer.strInfoString);
        else if (receiver)
            receiver();
    };

    // The two checks do not use the helper above, because their receivers must hear of a refusal
    // as well.
    if (m_answer.strMID == QLatin1String("900"))
        SetzeParaWartungNeu();
    else if (m_answer.strMID == QLatin1String("901"))
        SetzeEMAWartungPara();
    else if (m_answer.strMID == QLatin1String("920"))
        status(QStringLiteral("ID 920 Wartung Start <- "), receivers.wartungStart);
    else if (m_answer.strMID == QLatin1String("930"))
        status(QStringLiteral("Wartung Pause <- "), receivers.wartungPause);
    else if (m_answer.strMID == QLatin1String("940"))
        status(QStringLiteral("Wartung Wiederaufnahme <- "), receivers.wartungWieder);
    else if (m_answer.strMID == QLatin1String("950"))
        status(QStringLiteral("Wartung Ende <- "), receivers.wartungEnde);
    else if (m_answer.strMID == QLatin1String("999")) {
        // The text goes out for acceptance and refusal alike; the code itself has already gone to
        // anyAnswerErrorCode. Without a receiver a dialog shows it, so the user learns the result
        // in any case.
        const QString text = QStringLiteral("Dateiversand Status <- ") + m_answer.strInfoString;
        log(text);
        if (receivers.fileAnswer)
            receivers.fileAnswer(text);
        else
            platform::showMessage(platform::DialogKind::Plain, text);
    } else {
        // Detector events are confirmed by the queue that sent them; an
        // answer with another id to a blocking request confirms nothing.
        logStamped((accepted ? QStringLiteral("Antwort Cloud  OK -> Mit. ID ")
                             : QStringLiteral("Antwort Cloud  ERROR -> Mit. ID"))
                   + m_answer.strMID + QStringLiteral(" = ") + m_answer.strInfoString);
    }
}

// Handles the answer to a fire check and reports it whether accepted or not; on a refusal
// projectLabel is not set.
void TFmCloudAPI::SetzeParaWartungNeu()
{
    CheckAnswer answer;
    answer.text = UTFToOEM(m_answer.strInfoString);
    // Emptied first, so a refused check does not leave the object name of the previous one behind.
    strNameObjekt.clear();
    answer.accepted = m_answer.strErrorCode == QLatin1String("0");
    if (answer.accepted) {
        // With the text "Halle" and the id 12 the label becomes "Halle Objekt ID 12"; without an
        // id it is just "Halle". strNameObjekt gets the text without the id.
        answer.projectLabel = stCLSS_String.isEmpty() ? answer.text
                                                      : answer.text + QStringLiteral(" Objekt ID ") + stCLSS_String;
        strNameObjekt = answer.text;
        logStamped(QStringLiteral("Antwort Cloud  OK ") + m_answer.strInfoString);
    } else {
        logStamped(QStringLiteral("Antwort Cloud  ERROR ") + m_answer.strInfoString);
    }
    if (receivers.fireCheck)
        receivers.fireCheck(answer);
}

// The counterpart for intrusion systems: the label is the plain text, and strNameObjekt and the
// CLSS id are not touched.
void TFmCloudAPI::SetzeEMAWartungPara()
{
    CheckAnswer answer;
    answer.text = UTFToOEM(m_answer.strInfoString);
    answer.accepted = m_answer.strErrorCode == QLatin1String("0");
    if (answer.accepted) {
        answer.projectLabel = answer.text;
        logStamped(QStringLiteral("Antwort Cloud  OK ") + m_answer.strInfoString);
    } else {
        logStamped(QStringLiteral("Antwort Cloud  ERROR ") + m_answer.strInfoString);
    }
    if (receivers.intrusionCheck)
        receivers.intrusionCheck(answer);
}

// Judges the answer to one queued event. `bestaetigt` runs only when the answer is readable,
// carries no error and names the expected id; every other way out logs the reason and confirms
// nothing.
void TFmCloudAPI::WerteAntwortMelderAus(const QByteArray& body, int mid, const std::function<void()>& bestaetigt)
{
    // Its own answer state: a blocking request may be waiting for its answer meanwhile.
    servicing::Answer answer;
    answer.reset();
    QString error;
    if (!servicing::readAnswer(body, answer, {}, &error)) {
        logStamped(QStringLiteral("Antwort der Cloud nicht lesbar: ") + error + QStringLiteral(" (Mit. ID ")
                   + QString::number(mid) + QLatin1Char(')'));
        return;
    }
    if (answer.strErrorCode.isEmpty())
        answer.strErrorCode = QStringLiteral("0");
    // Compared as text, so a code that is not a number is also a refusal.
    if (answer.strErrorCode != QLatin1String("0")) {
        logStamped(QStringLiteral("Antwort Cloud  ERROR -> Mit. ID") + answer.strMID + QStringLiteral(" = ")
                   + answer.strInfoString);
        return;
    }
    // Guards against confirming the wrong event: an answer with id 12 to event 11 is logged and
    // otherwise ignored.
    if (answer.strMID.trimmed() != QString::number(mid)) {
        logStamped(QStringLiteral("Antwort Cloud mit Mit. ID \"%1\" auf Mit. ID %2: nichts bestätigt")
                       .arg(answer.strMID)
                       .arg(mid));
        return;
    }
    if (bestaetigt)
        bestaetigt();
    logStamped(QStringLiteral("Antwort Cloud  OK -> Mit. ID ") + answer.strMID + QStringLiteral(" = ")
               + answer.strInfoString);
}

// Asks the cloud about a contract and a system. The call blocks, and the outcome reaches the
// program through the receivers, not through a return value.
void TFmCloudAPI::CloudAnMeldung(const QString& sVertragID, const QString& sAnlagenID, const QString& sMID_ID)
{
    // Kept in encoded form beyond this call, because MelderSenden puts both numbers into its
    // messages as they stand here.
    strVertragsNr = encodedValue(sVertragID);
    strAnlagenNr = encodedValue(sAnlagenID);
    stCLSS_String.clear();  // only this check's answer may name the CLSS system
    sendGet(QStringLiteral("getData"), sMID_ID, strMadantID, 1, strTechnikerNr, {{strVertragsNr}, {strAnlagenNr}});
    // Written after the blocking call, so in the log this line stands below the lines about the
    // answer.
    logStamped(QStringLiteral("ID ") + sMID_ID + QStringLiteral(" Sende  an Cloud  Vertrags ID =") + sVertragID
               + QStringLiteral("Anlagen ID =") + sAnlagenID + QStringLiteral(" Techniker ID ") + strTechnikerNr);
}

// Only queues the event and returns without waiting; the result comes later through `bestaetigt`.
// A contract and system number must have been set before, by a check, a status message or
// SetzeVertragUndAnlage.
void TFmCloudAPI::MelderSenden(const QString& sJsonDatum, const QString& sJSonUhrzeit, const QString& sJSonEreignis,
                               const QString& sJSonMelder, const QString& sJsonGruppe, const QString& sJSonMeldText,
                               int intMID, std::function<void()> bestaetigt)
{
    // A text of nothing but blanks is replaced, so the last parameter is never empty.
    QString meldText = sJSonMeldText.trimmed();
    if (meldText.isEmpty())
        meldText = QStringLiteral("nicht vorhanden");
    const QString text = encodedValue(meldText);  // blanks become %20
    // Blanks are dropped here rather than encoded: "Alarm Zone 1" becomes "AlarmZone1".
    const QString ereignis = encodedValue(QString(sJSonEreignis).remove(QLatin1Char(' ')));
    const QString datum = encodedValue(sJsonDatum.trimmed());
    const QString uhrzeit = encodedValue(sJSonUhrzeit.trimmed());
    const QString gruppe = encodedValue(sJsonGruppe.trimmed());
    const QString melder = encodedValue(sJSonMelder.trimmed());

    EventSender::Job job;
    job.label = QStringLiteral("Mi. ID ") + QString::number(intMID);
    // Built now and not when the queue gets to it, so an event keeps the contract and system of
    // its own moment even if another system is selected while it waits. The parameters go by
    // position: the empty eighth one holds its place, and without it the text would move from
    // ninth to eighth.
    job.address = servicing::address(strAPILink, QStringLiteral("setData"),
                                     servicing::message(QString::number(intMID), strMadantID, 3, strTechnikerNr,
                                                        {{strVertragsNr},
                                                         {strAnlagenNr},
                                                         {datum},
                                                         {uhrzeit},
                                                         {gruppe},
                                                         {melder},
                                                         {ereignis},
                                                         {QString()},
                                                         {text}}));
    // The id travels with the job, so the answer can be compared with the event it belongs to
    // however many others are queued.
    job.answered = [this, intMID, bestaetigt = std::move(bestaetigt)](const QByteArray& body) {
        WerteAntwortMelderAus(body, intMID, bestaetigt);
    };
    melderSender->enqueue(std::move(job));
    // Event and text appear here in their encoded form, the other event values only trimmed. The
    // separator put in front joins the list to the id before it.
    logStamped(QStringLiteral("Melder Senden -> ID ") + QString::number(intMID)
               + QStringList{strTechnikerNr, strVertragsNr, strAnlagenNr, sJsonDatum.trimmed(), sJSonUhrzeit.trimmed(),
                             ereignis, sJsonGruppe.trimmed(), sJSonMelder.trimmed(), text}
                     .join(QStringLiteral(", "))
                     .prepend(QStringLiteral(", ")));
}

// Common path of the four maintenance messages. Client and technician come from the caller, not
// from the stored fields. Contract and system are remembered encoded for later detector events,
// while statusParams gets them as they were passed in.
void TFmCloudAPI::sendeStatus(int opc, const QString& vertrag, const QString& anlage, const QString& mandant,
                              const QString& mid, const QString& tech)
{
    strVertragsNr = encodedValue(vertrag);
    strAnlagenNr = encodedValue(anlage);
    sendGet(QStringLiteral("setData"), mid, mandant, opc, tech,
            servicing::statusParams(vertrag, anlage, QDateTime::currentDateTime()));
}

// The request blocks, so receivers.wartungStart has already run by the time the line below is
// logged. That call, not the log line, is the sign that the cloud accepted.
void TFmCloudAPI::Wartung_Start_Senden(const QString& sVertragID, const QString& sAnlagenID, const QString& sMandantID,
                                       const QString& sMitID, const QString& sTechID)
{
    sendeStatus(2, sVertragID, sAnlagenID, sMandantID, sMitID, sTechID);
    log(QStringLiteral("Wartungs Start gesendet Vertrags Nr.: ") + sVertragID + QStringLiteral(" Anlagen Nr. : ")
        + sAnlagenID);
}

// Sent as operation 5; an accepted answer with id 930 is what calls receivers.wartungPause.
void TFmCloudAPI::Wartung_Pause_Senden(const QString& sPauseVertragID, const QString& sPauseAnlagenID,
                                       const QString& sPauseMandantID, const QString& sPauseMitID,
                                       const QString& sPauseTechID)
{
    sendeStatus(5, sPauseVertragID, sPauseAnlagenID, sPauseMandantID, sPauseMitID, sPauseTechID);
    log(QStringLiteral("Wartungs PAUSE gesendet"));
}

// Sent as operation 6; here the accepted answer has to carry id 940.
void TFmCloudAPI::Wartung_WiederAuf_Senden(const QString& sWiederVertragID, const QString& sWiederAnlagenID,
                                           const QString& sWiederMandantID, const QString& sWiederMitID,
                                           const QString& sWiederTechID)
{
    sendeStatus(6, sWiederVertragID, sWiederAnlagenID, sWiederMandantID, sWiederMitID, sWiederTechID);
    log(QStringLiteral("Wartungs WIEDERAUFNAHME gesendet"));
}

// Sent as operation 4, with id 950 in the accepted answer leading to receivers.wartungEnde.
void TFmCloudAPI::Wartung_Ende_Senden(const QString& sEndeVertragID, const QString& sEndeAnlagenID,
                                      const QString& sEndeMandantID, const QString& sEndeMitID,
                                      const QString& sEndeTechID)
{
    sendeStatus(4, sEndeVertragID, sEndeAnlagenID, sEndeMandantID, sEndeMitID, sEndeTechID);
    log(QStringLiteral("Wartungs Ende gesendet"));
}

// Counts up before returning: 789 gives 790, and the next call starts over and gives 2. Ids from
// here thus stay below 900, where evaluateAnswer begins to give ids a meaning of their own.
int TFmCloudAPI::HoleMIDCounter()
{
    if (intMIDCounter >= 790)
        intMIDCounter = 1;
    return ++intMIDCounter;
}

// The next id handed out after this is 2, as after a wrap-around.
void TFmCloudAPI::ResetMIDCounter() { intMIDCounter = 1; }

// Sends nothing; the numbers take effect with the next detector event. The system number comes
// first here, the reverse of CloudAnMeldung, and as both are strings the compiler will not notice
// a swap.
void TFmCloudAPI::SetzeVertragUndAnlage(const QString& sAn_Nr, const QString& sVert_Nr)
{
    strAnlagenNr = sAn_Nr;
    strVertragsNr = sVert_Nr;
}

// Uploads one file and blocks until the answer is there. Returning normally means that the cloud
// gave a readable answer with a numeric code; a refusal with such a code does not throw but
// arrives through anyAnswerErrorCode and fileAnswer. An unreadable file, a failed transfer or an
// unusable answer throws platform::Error.
void TFmCloudAPI::LoadFileInCloud(const QString& sAnlagen_Nr, const QString& sVertrag_Nr, const QString& sDateiBez,
                                  const QString& sDateiName, int iDateiTyp)
{
    // The stored names differ from the parameters: strDateiName takes the description, while
    // strDatei takes the bare file name, such as "plan.pdf" from "/daten/plan.pdf", for the error
    // texts.
    strDateiName = sDateiBez;
    strDatei = QFileInfo(sDateiName).fileName();
    strAnlagen_Nr = sAnlagen_Nr;
    strVertrag_Nr = sVertrag_Nr;
    intDateiTyp = iDateiTyp;

    QFile file(sDateiName);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(strDatei, file.errorString()));
    // The whole file is held in memory and grows by a third: 3000 bytes become 4000 characters.
    // Base64 also keeps the message valid, since dump() throws on strings that are not UTF-8.
    const QByteArray base64 = file.readAll().toBase64();

    // ordered_json writes the members in the order they are added here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json message;
    message["MId"] = 999;
    message["MandId"] = strMadantID.toStdString();
    message["OPC"] = 9;
    message["tId"] = servicing::numberOrStringValue(strTechnikerNr.trimmed());
    message["cParam"] = 5;
    message["param1"] = strVertrag_Nr.toStdString();
    message["param2"] = strAnlagen_Nr.toStdString();
    message["param3"] = intDateiTyp;
    message["param4"] = strDateiName.toStdString();
    message["param5"] = base64.toStdString();

    // The separator must not occur in the content. Base64 has no hyphen, so the file data cannot
    // imitate it.
    const QByteArray boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    QByteArray body;
    const auto line = [&body](const QByteArray& text) { body += text + "\r\n"; };
    line("--" + boundary);
    line("Content-Disposition: form-data; name=\"api\"");
    // The empty line ends the headers of a part; without it the value would be read as a header.
    line("");
    line("servicingMg");
    line("--" + boundary);
    line("Content-Disposition: form-data; name=\"setData\"");
    line("");
    line(QByteArray::fromStdString(message.dump()));
    // The two hyphens at the end mark the last separator and close the body.
    line("--" + boundary + "--");

    const platform::http::Result result = platform::http::post(QUrl(strAPILink + QStringLiteral("api.php")), body,
                                                               "multipart/form-data; boundary=" + boundary);
    if (!result.ok)
        throw platform::Error(
            QStringLiteral("Die Datei %1 konnte nicht übertragen werden: %2").arg(strDatei, result.error));
    // Only a readable answer with a numeric error code tells what became of
    // the file; anything else is no confirmation.
    resetAnswer();
    if (!evaluate(result.body))
        throw platform::Error(
            QStringLiteral("Die Übertragung der Datei %1 ist nicht bestätigt: die Antwort der Cloud ist nicht lesbar.")
                .arg(strDatei));
    // evaluate only logs a code that is not a number, so the test is repeated here to turn it into
    // an exception. A missing code has become "0" by now and passes.
    bool numeric = false;
    m_answer.strErrorCode.toInt(&numeric);
    if (!numeric)
        throw platform::Error(QStringLiteral("Die Übertragung der Datei %1 ist nicht bestätigt: die Antwort der Cloud "
                                             "trägt den ungültigen Fehlercode %2.")
                                  .arg(strDatei, m_answer.strErrorCode));
}

QByteArray TFmCloudAPI::HoleGeraeteToken(const QString& accessCode)
{
    QString apiBase = strAPILink;
    // The other overload appends "/api.php" itself, so the slash from SetzeParameter would
    // otherwise appear twice. No error text is requested here: the caller sees a failure only as
    // an empty result.
    if (apiBase.endsWith(QLatin1Char('/')))
        apiBase.chop(1);
    return HoleGeraeteToken(accessCode, strTechnikerNr, apiBase, nullptr);
}

// Works on its arguments alone and returns the body unread; m_answer and the receivers are not
// involved, so a blocking request's answer stays as it was.
QByteArray TFmCloudAPI::HoleGeraeteToken(const QString& accessCode, const QString& techId, const QString& apiBase,
                                         QString* error)
{
    nlohmann::ordered_json message;
    message["MId"] = 1;
    message["MandId"] = accessCode.toStdString();
    message["OPC"] = 17;
    message["tId"] = techId.trimmed().toStdString();  // a string in this operation
    message["cParam"] = 4;
    message["param1"] = "filler";
    message["param2"] = "filler";
    message["param3"] = "token";
    // Tolerant parsing is needed because the JSON text brings characters such as braces and quotes
    // that strict parsing does not accept in a query.
    const QUrl url(apiBase + QStringLiteral("/api.php?api=servicingMg&getData=")
                       + CheckUTF(QString::fromStdString(message.dump())),
                   QUrl::TolerantMode);
    const platform::http::Result result = platform::http::get(url);
    // Also emptied on success, so a caller can reuse one string. It helps to tell a failed request
    // from an answer with an empty body, as both return an empty array.
    if (error)
        *error = result.ok ? QString() : result.error;
    return result.ok ? result.body : QByteArray();
}

QString TFmCloudAPI::HoleFehlerCode(const QString& sCode)
{
    // The position is the code, counted from 1: "1" gives "Mandant falsch" and "18" the last
    // entry. A text inserted in between would shift all those after it.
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
    // Text that is not a number, and codes such as 0 or 19, give an empty string; `ok` is tested
    // first because toInt returns 0 on failure.
    return ok && code >= 1 && code <= texts.size() ? texts[code - 1] : QString();
}

bool TFmCloudAPI::ConvertFileToBase64(const QString& AInFileName, const QString& AOutFileName)
{
    QFile in(AInFileName);
    QFile out(AOutFileName);
    // The source is opened first, so when it cannot be read the target is neither created nor
    // emptied.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // An empty source writes 0 bytes and still counts as success; only a negative result is an
    // error.
    return out.write(in.readAll().toBase64()) >= 0;
}

// Without a receiver nothing is saved and the result is false.
bool TFmCloudAPI::SchreibeJsonLog() { return receivers.saveLog && receivers.saveLog(); }
