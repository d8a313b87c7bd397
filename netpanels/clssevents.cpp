/*
 * Reads a received text into an event record and judges whether that event is to be accepted.
 * leseText parses the JSON, fills the record through two field tables and collects remarks on
 * missing or mistyped members; bewerte then tests the record in a fixed order, and the first
 * failing test sets the result and ends the judgement. No state is kept between calls, and
 * problems are reported in the returned structs. abonnement builds the message that subscribes to
 * a channel.
 */
#include "netpanels/clssevents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace ClssEvents {
namespace {

using ClssLib::TRecEventDatenSatz;

// A text member: strings as they are, integral numbers as decimal text (so an
// event is not lost for its type); anything else reads as the empty text.
QString textWert(const QJsonValue& wert, const QString& name, QStringList& hinweise, bool pflicht)
{
    if (wert.isString())
        return wert.toString();
    // Undefined means that the member is absent, which is noted only when pflicht is set. A JSON
    // null is not undefined and ends at the last remark below.
    if (wert.isUndefined()) {
        if (pflicht)
            hinweise << QStringLiteral("%1 fehlt").arg(name);
        return {};
    }
    if (wert.isDouble()) {
        const double d = wert.toDouble();
        // In range before the cast: casting a larger value is undefined.
        if (d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<qint64>(d))) {
            // 12.0 becomes "12", still with a remark; 12.5 fails the comparison with its truncated
            // value and reads as empty. Below 1e15 a double holds each integer exactly, so no
            // digits are lost.
            hinweise << QStringLiteral("%1 ist eine Zahl, kein Text").arg(name);
            return QString::number(static_cast<qint64>(d));
        }
    }
    hinweise << QStringLiteral("%1 ist kein Text").arg(name);
    return {};
}

// Pairs a JSON name with the record member it fills, so one loop serves a whole table and a
// further field needs only a further entry.
struct Feld {
    const char* name;
    QString TRecEventDatenSatz::*ziel;
};

// Members at the top level of the event. They are read in this order, which is also the order of
// their remarks.
constexpr Feld kKopf[] = {
    {"CreatedTime", &TRecEventDatenSatz::stCreatedTime},
    {"ReTransmittorId", &TRecEventDatenSatz::stReTransmittorId},
    {"CreatorTypeId", &TRecEventDatenSatz::stCreatorTypeId},
    {"MessageType", &TRecEventDatenSatz::stMessageType},
    {"SourceTransmitterId", &TRecEventDatenSatz::stSourceTransmitterId},
};

// Names expected as Key in BodyProperties, compared with case: "EventID" and "eventCode" must be
// written just so.
constexpr Feld kBody[] = {
    {"nodeAddress", &TRecEventDatenSatz::stBody_NodeAddress},
    {"pointLabelPayload", &TRecEventDatenSatz::stBody_PointLabelPayload},
    {"nodeType", &TRecEventDatenSatz::stBody_NodeType},
    {"pointAddress", &TRecEventDatenSatz::stBody_PointAddress},
    {"pointZoneAddress", &TRecEventDatenSatz::stBody_PointZoneAddress},
    {"deviceZoneType", &TRecEventDatenSatz::stBody_DeviceZoneType},
    {"pointType", &TRecEventDatenSatz::stBody_PointType},
    {"eventZone", &TRecEventDatenSatz::stBody_EventZone},
    {"eventCode", &TRecEventDatenSatz::stBody_EventCode},
    {"eventTroubleStatus", &TRecEventDatenSatz::stBody_EventTroubleStatus},
    {"EventID", &TRecEventDatenSatz::stBody_EventID},
    {"PanelTimeStamp", &TRecEventDatenSatz::stBody_PanelTimeStamp},
    {"eventStatus", &TRecEventDatenSatz::stBody_EventStatus},
};

void leseBody(const QJsonValue& body, TRecEventDatenSatz& satz, QStringList& hinweise)
{
    if (body.isUndefined()) {
        hinweise << QStringLiteral("BodyProperties fehlt");
        return;
    }
    if (!body.isArray()) {
        hinweise << QStringLiteral("BodyProperties ist keine Liste");
        return;
    }
    const QJsonArray liste = body.toArray();
    for (qsizetype i = 0; i < liste.size(); ++i) {
        const QJsonValue eintrag = liste.at(i);
        // A malformed entry costs only itself; the remark gives its index, counted from 0, and the
        // loop goes on.
        if (!eintrag.isObject()) {
            hinweise << QStringLiteral("BodyProperties[%1] ist kein Objekt").arg(i);
            continue;
        }
        const QJsonObject paar = eintrag.toObject();
        if (!paar.value(QLatin1String("Key")).isString()) {
            hinweise << QStringLiteral("BodyProperties[%1].Key ist kein Text").arg(i);
            continue;
        }
        const QString key = paar.value(QLatin1String("Key")).toString();
        // A key outside the table is passed over without a remark, and a table name that never
        // turns up leaves its field empty, also without one. A repeated key whose Value is
        // unusable replaces the earlier text with an empty one.
        for (const Feld& f : kBody) {
            if (key == QLatin1String(f.name)) {
                // A later pair of the same name wins, as a name/value list does.
                satz.*f.ziel = textWert(paar.value(QLatin1String("Value")), key, hinweise, true);
                break;
            }
        }
    }
}

// The number written without leading zeros; the integer is known to parse.
QString ohneNullen(int n) { return QString::number(n); }

}  // namespace

GelesenerText leseText(const QString& text)
{
    GelesenerText out;
    QJsonParseError fehler{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &fehler);
    if (fehler.error != QJsonParseError::NoError || !doc.isObject()) {
        // Looked for only when the text is no JSON object, so an event whose label happens to
        // contain "ping" remains an event.
        if (text.contains(QLatin1String("ping"))) {
            out.art = TextArt::Lebenszeichen;
            return out;
        }
        out.art = TextArt::Unbekannt;
        out.hinweise << (fehler.error != QJsonParseError::NoError
                             ? QStringLiteral("kein JSON-Objekt: %1 bei %2").arg(fehler.errorString()).arg(fehler.offset)
                             : QStringLiteral("kein JSON-Objekt"));
        return out;
    }
    // Any JSON object counts as an event, however little it holds: "{}" gives five header remarks
    // and "BodyProperties fehlt". Its empty event code then fails in bewerte.
    out.art = TextArt::Ereignis;
    const QJsonObject obj = doc.object();
    for (const Feld& f : kKopf)
        out.satz.*f.ziel = textWert(obj.value(QLatin1String(f.name)), QLatin1String(f.name), out.hinweise, true);
    leseBody(obj.value(QLatin1String("BodyProperties")), out.satz, out.hinweise);
    return out;
}

Bewertung bewerte(const ClssLib::TRecEventDatenSatz& satz, const ClssLib::TClssAnlage& anlage)
{
    Bewertung b;
    // The id and the first memo line are set before any test, so rejected events carry them too.
    b.eventId = satz.stBody_EventID;
    const QString zeile = QStringLiteral("Melder : ") + satz.stBody_PointZoneAddress + QStringLiteral(", Gruppe : ") +
                          satz.stBody_EventZone + QStringLiteral(", Ereignis : ") + satz.stBody_EventCode;
    b.memo << zeile;
    bool ok = false;
    b.code = satz.stBody_EventCode.toInt(&ok);
    if (!ok) {
        // toInt yields 0 on failure; -1 keeps an unreadable code apart from a real 0.
        b.code = -1;
        b.ergebnis = Ergebnis::CodeFehlerhaft;
        b.memo << QStringLiteral("stBody_EventCode fehlerhaft ") + satz.stBody_EventCode;
        return b;
    }
    if (!ClssLib::CheckEreignisOk(b.code)) {
        b.ergebnis = Ergebnis::FalschesEreignis;
        b.memo << QStringLiteral("falsches Ereignis ") + QString::number(b.code) << zeile;
        return b;
    }
    // Tested before the plant is asked, so a control output returns without a detector name,
    // self-test flag or numbers.
    if (ClssLib::ContainsControlOutput(satz.stBody_PointLabelPayload)) {
        b.ergebnis = Ergebnis::Steuerausgang;
        return b;
    }
    // Both lookups take the texts as received, so name and self-test flag are set even if the
    // numbers below do not parse. The flag adds a memo line but does not change the result.
    b.melderName = anlage.GetMelderBezeichnung(satz.stBody_EventZone, satz.stBody_PointZoneAddress, false);
    b.selbstTest = anlage.CheckSelbstTestMelder(satz.stBody_EventZone, satz.stBody_PointZoneAddress, satz.stBody_EventCode);
    if (b.selbstTest)
        b.memo << QStringLiteral("Selebsttestener Melder ") + satz.stBody_EventZone + QStringLiteral(", ") +
                      satz.stBody_PointZoneAddress + QStringLiteral(", ") + satz.stBody_EventCode;
    bool gruppeOk = false;
    bool melderOk = false;
    const int gruppe = satz.stBody_EventZone.toInt(&gruppeOk);
    const int melder = satz.stBody_PointZoneAddress.toInt(&melderOk);
    // One unreadable number is enough to reject; neither is then copied into the result, and the
    // memo gets no further line.
    if (!gruppeOk || !melderOk) {
        b.ergebnis = Ergebnis::NummernFehlerhaft;
        return b;
    }
    b.ergebnis = Ergebnis::Annehmen;
    b.gruppe = gruppe;
    b.melder = melder;
    b.ereignisText = ClssLib::GetEreignisText(b.code);
    // Going through the integer drops leading zeros, so "007" shows as "7". Detector 0 is written
    // "00", while group 0 stays "0".
    b.melderText = melder == 0 ? QStringLiteral("00") : ohneNullen(melder);
    b.gruppenText = ohneNullen(gruppe);
    return b;
}

QString abonnement(const QString& systemGuid)
{
    // QJsonObject orders its keys by name, which is the order wanted here.
    const QJsonObject obj{{QStringLiteral("action"), QStringLiteral("subscribe")}, {QStringLiteral("channel"), systemGuid}};
    // The JSON writer escapes whatever systemGuid contains, and the compact form keeps the message
    // on one line.
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

}  // namespace ClssEvents
