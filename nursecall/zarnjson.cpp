#include "nursecall/zarnjson.h"

#include "nursecall/zarndata.h"
#include "nursecall/zarnutils.h"

#include <nlohmann/json.hpp>

TFrmCuravo_Zarn_JSONUtils* FrmCuravo_Zarn_JSONUtils = nullptr;

namespace {

using ojson = nlohmann::ordered_json;

std::string s(const QString& text) { return text.toStdString(); }

ojson kopf(int id, int art)
{
    ojson o;
    o["messageid"] = id;
    o["messageart"] = art;
    return o;
}

// The announcement text and the date and time, in this order.
void ansage(ojson& o, const QString& tts, const QString& date, const QString& time)
{
    o["tts"] = s(tts);
    o["date"] = s(date);
    o["time"] = s(time);
}

QString tasterBez(int id)
{
    switch (id) {
    case 7: return QStringLiteral("RUF");
    case 14: return QStringLiteral("ANW");
    case 12: return QStringLiteral("ARZT");
    case 20: return QStringLiteral("VITAL");
    case 15: return QStringLiteral("ANW2");
    default: return {};
    }
}

// The text of a JSON value: a string as it stands, anything else as JSON.
QString textVon(const nlohmann::json& wert)
{
    return wert.is_string() ? QString::fromStdString(wert.get<std::string>()) : QString::fromStdString(wert.dump());
}

}  // namespace

TFrmCuravo_Zarn_JSONUtils::TFrmCuravo_Zarn_JSONUtils(TFrmCuravox_Zarn_Utils& zarn, TFrmCuravox_Zarn_Data& data,
                                                     QObject* parent)
    : QObject(parent), m_zarn(zarn), m_data(data)
{ }

QString TFrmCuravo_Zarn_JSONUtils::schreibe(const ojson& objekt)
{
    // ensure_ascii: below 32 and above 127 as \u escapes; the solidus only
    // occurs inside strings, so it can be escaped afterwards.
    const std::string text = objekt.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    QString out = QString::fromStdString(text);
    out.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    return out;
}

QString TFrmCuravo_Zarn_JSONUtils::CreateZimmerListeToAppJSON(int MessageID, int MessageArt) const
{
    ojson o = kopf(MessageID, MessageArt);
    ojson stationen = ojson::array();
    for (const TRecStationen& st : m_zarn.recStationen) {
        ojson station;
        station["stationsid"] = s(QString::number(st.StationsNr));
        station["stationsname"] = s(st.AnzeigeName);
        ojson zimmer = ojson::array();
        for (const TRecZimmer& z : m_zarn.recZimmer) {
            if (z.StationsID != st.StationsNr)
                continue;
            const int zeile = m_data.zimmerZeile(z.SerienNummer);
            ojson room;
            room["zimmerid"] = s(z.SerienNummer);
            room["zimmerbez"] = s(z.AnzeigeName + QStringLiteral(" (") + m_zarn.GetModulMatchcode(z.SerienNummer)
                                  + QLatin1Char(')'));
            room["zimmermodulart"] = s(z.TypID);
            room["geprueft"] = zeile >= 0 ? m_data.virtZimmer.rows()[zeile].Geprueft == 1 : z.Geprueft;
            room["aktiviert"] = zeile >= 0 ? m_data.virtZimmer.rows()[zeile].Mark == 1 : z.Aktiviert;
            ojson module = ojson::array();
            for (const TRecModuleImZimmer& m : m_zarn.recModuleImZimmer) {
                if (m.ZimmerSerienNr != z.SerienNummer)
                    continue;
                const QString typ = TFrmCuravox_Zarn_Utils::GetPrefix(m.ModulSerienNr);
                const int mz = m_data.modulZeile(m.ModulSerienNr);
                ojson modul;
                modul["modulid"] = s(m.ModulSerienNr);
                modul["modulbez"] = s(m_zarn.GetModulMatchcode(m.ModulSerienNr));
                modul["modulort"] = s(QString::number(m.iOrtDesModuls));
                modul["modulzuordnung"] = s(m_zarn.GetModulMatchcode(m.ModulSerienNr));
                modul["modulart"] = s(m.TypID);
                modul["geprueft"] = mz >= 0 ? m_data.virtModule.rows()[mz].Geprueft == 1 : m.Geprueft;
                const bool hatTaster = m_zarn.CheckHatTaster(typ);
                modul["sichtpruefung"] = !hatTaster;
                ojson ports = ojson::array();
                if (hatTaster)
                    for (int id : TasterIDs) {
                        if (!m_zarn.GetModulTasterByID(typ, id))
                            continue;
                        ojson port;
                        port["modulid"] = s(typ);
                        port["tasterid"] = id;
                        port["tasterbez"] = s(tasterBez(id));
                        port["pruefbar"] = true;
                        port["geprueft"] = false;
                        port["pruefstatus"] = 0;
                        ports.push_back(port);
                    }
                modul["ports"] = ports;
                module.push_back(modul);
            }
            room["module"] = module;
            zimmer.push_back(room);
        }
        station["zimmer"] = zimmer;
        stationen.push_back(station);
    }
    o["stationen"] = stationen;
    return schreibe(o);
}

QString TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(int AMessageID, int AMessageArt, const QString& AZimmerID,
                                                       bool AAktiviert)
{
    ojson o = kopf(AMessageID, AMessageArt);
    o["zimmerid"] = s(AZimmerID);
    o["aktiviert"] = AAktiviert;
    return schreibe(o);
}

QString TFrmCuravo_Zarn_JSONUtils::CreateModulGeprueftJSON(int AMessageID, int AMessageArt, const QString& AZimmerID,
                                                           const QString& AModulID, const QString& aTTS,
                                                           const QString& aDate, const QString& aTime)
{
    ojson o = kopf(AMessageID, AMessageArt);
    o["zimmerid"] = s(AZimmerID);
    ansage(o, aTTS, aDate, aTime);
    o["modulid"] = s(AModulID);
    return schreibe(o);
}

QString TFrmCuravo_Zarn_JSONUtils::CreateSetzeZimmerGeprueft(int MessageID, const QString& ZimmerID,
                                                             const QString& aTTS, const QString& aDate,
                                                             const QString& aTime)
{
    ojson o = kopf(MessageID, 2);
    o["zimmerid"] = s(ZimmerID);
    ansage(o, aTTS, aDate, aTime);
    return schreibe(o);
}

QString TFrmCuravo_Zarn_JSONUtils::CreateTasterGeprueftJSON(int AMessageID, int, const QString& AModulID,
                                                            const QString& ATasterID, const QString& aTTS,
                                                            const QString& aDate, const QString& aTime)
{
    ojson o = kopf(AMessageID, 7);
    o["modulid"] = s(AModulID);
    o["taster"] = s(ATasterID);
    ansage(o, aTTS, aDate, aTime);
    return schreibe(o);
}

void TFrmCuravo_Zarn_JSONUtils::log(const QString& text) const
{
    if (logZeile)
        logZeile(text);
}

void TFrmCuravo_Zarn_JSONUtils::Auswertung_JsonString_VonApp(const QString& sJsonString)
{
    m_data.ablauf.ausfuehren([this, sJsonString] { werteAus(sJsonString); });
}

void TFrmCuravo_Zarn_JSONUtils::sendeZimmerListe()
{
    if (m_data.publish)
        m_data.publish(CreateZimmerListeToAppJSON(101, 1));
}

void TFrmCuravo_Zarn_JSONUtils::werteAus(const QString& sJsonString)
{
    if (sJsonString.isEmpty())
        return;
    const nlohmann::json doc = nlohmann::json::parse(sJsonString.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        log(QStringLiteral("Fehler beim Parsen: kein JSON-Objekt"));
        return;
    }
    const auto cmd = doc.find("cmd");
    if (cmd == doc.end() || !cmd->is_object())
        return;
    if (const auto it = cmd->find("setzimmer"); it != cmd->end() && it->is_object()) {
        SetzeZimmerStatus(*it);
        return;
    }
    if (const auto it = cmd->find("resetzimmer"); it != cmd->end() && it->is_boolean() && it->get<bool>()) {
        m_data.ResetAndFillTable();
        sendeZimmerListe();
        return;
    }
    if (const auto it = cmd->find("getzimmer"); it != cmd->end() && !it->is_object() && !it->is_array()) {
        sendeZimmerListe();
        return;
    }
    if (const auto it = cmd->find("setsichtpruefung"); it != cmd->end() && it->is_object())
        SetzeSichtPruefung(*it);
}

void TFrmCuravo_Zarn_JSONUtils::SetzeZimmerStatus(const nlohmann::json& setzimmer)
{
    const auto id = setzimmer.find("zimmerid");
    const auto aktiviert = setzimmer.find("aktiviert");
    if (id == setzimmer.end() || !id->is_string() || aktiviert == setzimmer.end() || !aktiviert->is_boolean()) {
        log(QStringLiteral("Fehler beim Parsen: setzimmer braucht zimmerid (Text) und aktiviert (true/false)"));
        return;
    }
    m_data.SetZimmerStatusFromApp(QString::fromStdString(id->get<std::string>()), aktiviert->get<bool>());
}

void TFrmCuravo_Zarn_JSONUtils::SetzeSichtPruefung(const nlohmann::json& sicht)
{
    for (const char* key : {"modulid", "status", "notiz"})
        if (!sicht.contains(key)) {
            log(QStringLiteral("Fehler beim Parsen: setsichtpruefung ohne ") + QLatin1String(key));
            return;
        }
    m_data.SetzeModulSichtpruefung(textVon(sicht["modulid"]), textVon(sicht["status"]), textVon(sicht["notiz"]));
}
