/*
 * Sends the stored messages of a maintenance again and turns each reply into an acknowledgement or
 * an error line. The public send methods prepare the parameters and end in sendGet, which empties
 * m_answer, sends, fills it from the reply and calls evaluateAnswer. There the id in the reply,
 * not the method that sent, picks the way: four fixed ids go to status, the rest to
 * WerteAntwortMelderAus. Both call an acknowledgement writer only when the error code is "0". All
 * of them share m_answer, so requests on one object must run one after another.
 */
#include "cloud/synapi.h"

#include "cloud/cloudapi.h"

#include <QLoggingCategory>
#include <QStringList>

TFmSynAPI* FmSynAPI = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcSyn, "brelinka.cloud.resend")

using servicing::encodedValue;

}  // namespace

TFmSynAPI::TFmSynAPI(QObject* parent) : QObject(parent) { }

QDateTime TFmSynAPI::now() const { return clock ? clock() : QDateTime::currentDateTime(); }

// The clock is read once so that date and time belong to the same instant; two reads around
// midnight could join the old date to 00:00:00.
QString TFmSynAPI::stamp() const
{
    const QDateTime when = now();
    return when.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + when.toString(QStringLiteral("HH:mm:ss"))
        + QStringLiteral(" : ");
}

// A set logLine takes the line instead of the logging category, not in addition to it.
void TFmSynAPI::log(const QString& line)
{
    if (receivers.logLine)
        receivers.logLine(line);
    else
        qCInfo(lcSyn).noquote() << line;
}

void TFmSynAPI::logBoth(const QString& line)
{
    log(line);
    if (receivers.memoLine)
        receivers.memoLine(line);
}

QString TFmSynAPI::CheckUTF(const QString& sWert) { return TFmCloudAPI::CheckUTF(sWert); }

// Counts up before returning, so a fresh object gives 1. After 889 comes 890; the next call finds
// 890 above the limit, sets 1 and returns 2. The numbers thus stay below 920, the first id that
// evaluateAnswer reads as a status message.
int TFmSynAPI::HoleMIDCounter()
{
    if (intMIDCounter > 889)
        intMIDCounter = 1;
    return ++intMIDCounter;
}

// The comparison is numeric, so " 4 " and "04" match too; text that is no number goes on to
// TFmCloudAPI.
QString TFmSynAPI::HoleFehlerCode(const QString& sCode)
{
    bool ok = false;
    if (sCode.trimmed().toInt(&ok) == 4 && ok)
        return QStringLiteral("Vertrags Nr. und Anlagen Nr. nicht OK");
    return TFmCloudAPI::HoleFehlerCode(sCode);
}

bool TFmSynAPI::SchreibeJsonLog() { return FmCloudAPI && FmCloudAPI->SchreibeJsonLog(); }

// A failed request and an unreadable reply both end here with a log line; evaluateAnswer is not
// reached, so no acknowledgement writer runs.
void TFmSynAPI::sendGet(const QString& mid, const QString& mandId, int opc, const QString& techId,
                        const QList<servicing::Param>& params)
{
    // Every request starts from a clean answer, so an answer without an id or
    // code cannot be read with the values of the one before.
    m_answer.reset();
    const platform::http::Result result = servicing::sendGet(strAPILink, QStringLiteral("setData"), mid, mandId, opc,
                                                             techId, params);
    if (!result.ok) {
        log(QStringLiteral("JSON Fehler ") + result.error);
        return;
    }

    servicing::AnswerHooks hooks;
    hooks.characters = [this](const QString& text) { log(QStringLiteral("LOG CLCHAR ") + text); };
    hooks.endElement = [this](const QString& name) { log(QStringLiteral("LOG EndElement ") + name); };
    QString error;
    if (!servicing::readAnswer(result.body, m_answer, hooks, &error)) {
        log(QStringLiteral("JSON Fehler Antwort nicht lesbar: ") + error);
        return;
    }
    evaluateAnswer();
}

// opc is 2 for start, 4 for end, 5 for pause and 6 for resume; MelderSenden uses 3. The date and
// time sent are those of this call, not of the stored maintenance.
void TFmSynAPI::sendeStatus(int opc, const QString& vertrag, const QString& anlage, const QString& mandant,
                            const QString& mid, const QString& tech)
{
    sendGet(mid, mandant, opc, tech, servicing::statusParams(vertrag, anlage, now()));
}

void TFmSynAPI::Wartung_Start_Senden(const QString& sVertragID, const QString& sAnlagenID, const QString& sMandantID,
                                     const QString& sMitID, const QString& sTechID)
{
    sendeStatus(2, sVertragID, sAnlagenID, sMandantID, sMitID, sTechID);
    // Written once sendeStatus has returned, so it follows the lines about the reply and records
    // the attempt, not the acknowledgement.
    logBoth(QStringLiteral("Wartungs Start gesendet Vertrags Nr.: ") + sVertragID + QStringLiteral(" Anlagen Nr. : ")
            + sAnlagenID);
}

void TFmSynAPI::Wartung_Pause_Senden(const QString& sPauseVertragID, const QString& sPauseAnlagenID,
                                     const QString& sPauseMandantID, const QString& sPauseMitID,
                                     const QString& sPauseTechID)
{
    sendeStatus(5, sPauseVertragID, sPauseAnlagenID, sPauseMandantID, sPauseMitID, sPauseTechID);
    logBoth(QStringLiteral("Wartungs PAUSE gesendet"));
}

void TFmSynAPI::Wartung_WiederAuf_Senden(const QString& sWiederVertragID, const QString& sWiederAnlagenID,
                                         const QString& sWiederMandantID, const QString& sWiederMitID,
                                         const QString& sWiederTechID)
{
    sendeStatus(6, sWiederVertragID, sWiederAnlagenID, sWiederMandantID, sWiederMitID, sWiederTechID);
    logBoth(QStringLiteral("Wartungs WIEDERAUFNAHME gesendet"));
}

void TFmSynAPI::Wartung_Ende_Senden(const QString& sEndeVertragID, const QString& sEndeAnlagenID,
                                    const QString& sEndeMandantID, const QString& sEndeMitID,
                                    const QString& sEndeTechID)
{
    sendeStatus(4, sEndeVertragID, sEndeAnlagenID, sEndeMandantID, sEndeMitID, sEndeTechID);
    log(QStringLiteral("Wartungs Ende gesendet"));
}

// Contract, system, technician and tenant come from the object's fields, not from arguments, so
// they must be set before the call.
void TFmSynAPI::MelderSenden(const QString& sJsonDatum, const QString& sJSonUhrzeit, const QString& sJSonEreignis,
                             const QString& sJSonMelder, const QString& sJsonGruppe, const QString& sJSonMeldText,
                             int intMID)
{
    Q_UNUSED(sJSonEreignis)
    QString meldText = sJSonMeldText.trimmed();
    if (meldText.isEmpty())
        meldText = QStringLiteral("nicht vorhanden");
    const QString text = encodedValue(meldText);  // blanks become %20
    QString gruppe = sJsonGruppe.trimmed();
    // Only the exact text "0" is widened to "00"; "1" or "12" go as they are.
    if (gruppe == QLatin1String("0"))
        gruppe = QStringLiteral("00");
    const QString id = QString::number(intMID);
    const QString datum = sJsonDatum.trimmed();
    const QString uhrzeit = sJSonUhrzeit.trimmed();
    const QString melder = sJSonMelder.trimmed();

    // The values carry no names, so their order must stay and the empty eighth entry must keep its
    // place.
    sendGet(id, strMadantID.trimmed(), 3, strTechnikerNr.trimmed(),
            {{encodedValue(strVertragsNr.trimmed())},
             {encodedValue(strAnlagenNr.trimmed())},
             {encodedValue(datum)},
             {encodedValue(uhrzeit)},
             {encodedValue(gruppe)},
             {encodedValue(melder)},
             {QStringLiteral("Alarm")},
             {QString()},
             {text}});

    const QStringList werte = {
        strTechnikerNr.trimmed(), strVertragsNr.trimmed(), strAnlagenNr.trimmed(), datum, uhrzeit, gruppe, melder};
    const QString liste = QStringLiteral("ID ") + id + QStringLiteral(", ") + werte.join(QStringLiteral(", "))
        + QStringLiteral(", ");
    // The log line carries the encoded text, the memo the readable one: "Zone 5" appears as
    // "Zone%205" here and unchanged there.
    log(QStringLiteral(" Melder Senden -> ") + liste + text);
    if (receivers.memoLine)
        receivers.memoLine(stamp() + QStringLiteral("Melder Senden -> ") + liste + meldText);
}

void TFmSynAPI::status(const QString& line, const std::function<void()>& receiver)
{
    if (m_answer.strErrorCode != QLatin1String("0")) {
        // A refused status message stays unsent, so the next re-send repeats it.
        logBoth(line + m_answer.strInfoString);
        log(QStringLiteral(" Antwort Cloud  E R R O R -> Mit. ID") + m_answer.strMID + QStringLiteral(" = ")
            + m_answer.strInfoString);
        if (receivers.memoLine)
            receivers.memoLine(stamp() + QStringLiteral("Antwort Cloud  E R R O R -> Mit. ID ") + m_answer.strMID
                               + QStringLiteral(" = ") + m_answer.strInfoString);
        return;
    }
    // The receiver runs before the last line, which still reads m_answer. A receiver that sent
    // another request through this object would change what that line reports.
    if (receiver)
        receiver();
    logBoth(line + m_answer.strInfoString);
}

void TFmSynAPI::evaluateAnswer()
{
    // An empty error code counts as accepted; the later comparisons know only "0" as success.
    if (m_answer.strErrorCode.isEmpty())
        m_answer.strErrorCode = QStringLiteral("0");

    // Any id other than these four, or none at all, is handled as the reply to a detector event.
    const QString& mid = m_answer.strMID;
    if (mid == QLatin1String("920"))
        status(QStringLiteral("ID 920 Wartung Start <- "), receivers.SchreibeStatus_WartungStart);
    else if (mid == QLatin1String("930"))
        status(QStringLiteral("Wartung Pause <- "), receivers.SchreibeStatus_WartungPause);
    else if (mid == QLatin1String("940"))
        status(QStringLiteral("Wartung Wiederaufnahme <- "), receivers.SchreibeStatus_WartungWiederAufnahme);
    else if (mid == QLatin1String("950"))
        status(QStringLiteral("Wartung Ende <- "), receivers.SchreibeStatus_WartungEnde);
    else
        WerteAntwortMelderAus();
}

void TFmSynAPI::WerteAntwortMelderAus()
{
    const QString& mid = m_answer.strMID;
    const QString& info = m_answer.strInfoString;
    log(QStringLiteral("System Errorcode ") + m_answer.strErrorCode);
    // The error is tested before the id, so a refusal is reported even when the reply names no id.
    if (m_answer.strErrorCode != QLatin1String("0")) {
        log(QStringLiteral(" Antwort Cloud  E R R O R -> Mit. ID") + mid + QStringLiteral(" = ") + info);
        if (receivers.memoLine)
            receivers.memoLine(stamp() + QStringLiteral("Antwort Cloud  E R R O R -> Mit. ID ") + mid
                               + QStringLiteral(" = ") + info);
        return;
    }
    if (mid.isEmpty()) {
        // Nothing to confirm without an id.
        log(QStringLiteral(" Antwort Cloud ohne Mit. ID = ") + info);
        return;
    }
    // The writer gets the id from the reply, not the one passed to MelderSenden.
    if (receivers.SchreibeJsonSatz)
        receivers.SchreibeJsonSatz(mid);
    log(QStringLiteral(" Antwort Cloud  OK -> Mit. ID ") + mid + QStringLiteral(" = ") + info);
    if (receivers.memoLine)
        receivers.memoLine(stamp() + QStringLiteral("Antwort Cloud  OK -> Mit. ID ") + mid + QStringLiteral(" = ")
                           + info);
}
