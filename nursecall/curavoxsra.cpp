/*
 * Connects the link to the data tables, the app commands, the cloud upload and, if wanted, the
 * windows. Telegrams arrive through the receiver functions of the decoder and end in the tables;
 * app commands run from MQTT to the JSON evaluation, and the tables publish back through MQTT. The
 * functions hold raw pointers to objects owned here, so the destructor detaches the receiver
 * first.
 */
#include "nursecall/curavoxsra.h"

#include "nursecall/curavoxcloud.h"
#include "nursecall/curavoxlesen.h"
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxmodule.h"
#include "nursecall/curavoxwartung.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnjson.h"
#include "nursecall/zarnmqtt.h"
#include "nursecall/zarnutils.h"

CuravoxSra::CuravoxSra(CuravoxModule& link, bool fenster) : m_link(link)
{
    TFrmCuravox_Zarn_Utils& zarn = link.zarn();
    m_data = std::make_unique<TFrmCuravox_Zarn_Data>(zarn, link.serutils(), link.helper());
    m_json = std::make_unique<TFrmCuravo_Zarn_JSONUtils>(zarn, *m_data);
    FrmCuravo_Zarn_JSONUtils = m_json.get();
    m_mqtt = std::make_unique<TFrmCuravo_Zarn_MQTTUtils>(link.helper());
    m_cloud = std::make_unique<TFrmAPI_Cloud_utils>(zarn);

    TFrmCuravox_Log* log = &link.log();
    TFrmCuravox_MQTTLog* mqttLog = &link.mqttLog();
    m_json->logZeile = [log](const QString& zeile) { log->AddEntry(zeile); };
    m_cloud->logZeile = [log](const QString& zeile) { log->AddEntry(zeile); };
    m_mqtt->logZeile = [mqttLog](const QString& zeile) { mqttLog->AddEntry(zeile); };
    TFrmCuravo_Zarn_JSONUtils* json = m_json.get();
    TFrmCuravox_Zarn_Data* data = m_data.get();
    TFrmCuravo_Zarn_MQTTUtils* mqtt = m_mqtt.get();
    m_mqtt->befehl = [json](const QString& text) { json->Auswertung_JsonString_VonApp(text); };
    m_data->publish = [mqtt](const QString& text) { mqtt->PublishApp(text); };

    // The reading window takes a reference to the maintenance window, so that one is built first.
    // Without windows both pointers stay null, which the functions below check before using the
    // reading window.
    if (fenster) {
        m_wartung = std::make_unique<TFrmCuravox_Wartung>(*m_data, *m_json, *m_mqtt, link.serutils(), link.log(),
                                                          link.mqttLog());
        m_lesen = std::make_unique<TFrmCuravox_LeseDatenAusSRA>(*m_data, zarn, link.serutils(), link.log(),
                                                                link.mqttLog(), *m_wartung);
    }
    TFrmCuravox_LeseDatenAusSRA* lesen = m_lesen.get();

    CuravoxEmpfaenger& e = zarn.empfaenger;
    e.trace = [lesen](const QString& zeile) {
        if (lesen)
            lesen->trace(zeile);
    };
    e.startTelegramm = [data](const QString& kopf) {
        // The panel starts a new list: the rooms shown so far go.
        if (kopf == QLatin1String("12") || kopf == QLatin1String("13")) {
            data->virtZimmer.clearRows();
            data->virtModule.clearRows();
        }
    };
    // Rooms are appended without a check for duplicates; a repeated list stays single because
    // startTelegramm empties the table at head "12" or "13".
    e.zimmer = [data](const TRecZimmer& z) {
        TVirtZimmer row;
        row.Anzeigename = z.AnzeigeName;
        row.SerienNr = z.SerienNummer;
        row.Typ = z.TypName;
        row.StationsID = z.StationsID;
        row.Stationsbez = z.StationsBez;
        data->virtZimmer.appendRow(row);
    };
    e.tasterGedrueckt = [data](const QString& modul, int rufart) { data->SetModuleRufStatus(modul, rufart, 1); };
    e.wartungsmeldung = [data](const TWartungsmeldung& m) {
        // The message is captured by value, so the step does not depend on the caller's object if
        // it runs later.
        data->ablauf.ausfuehren([data, m] { data->WerteWartungsmeldung(m); });
    };
    e.konfigurationGelesen = [data, lesen] {
        // The tables are filled first, because SetzeWartungsStatus(1) offers the maintenance only
        // when the room table has rows.
        data->ResetAndFillTable();
        if (lesen)
            lesen->SetzeWartungsStatus(1);
    };
}

CuravoxSra::~CuravoxSra()
{
    m_link.zarn().empfaenger = {};
    // Cleared only if it still points to this object's instance, so that a newer one's entry
    // survives.
    if (FrmCuravo_Zarn_JSONUtils == m_json.get())
        FrmCuravo_Zarn_JSONUtils = nullptr;
    // Released before the maintenance window it refers to.
    m_lesen.reset();
    m_wartung.reset();
}

void CuravoxSra::loginWerte(const QString& user, const QString& webLink)
{
    // The MQTT login is set with or without windows; the name for the protocol needs the
    // maintenance window.
    m_mqtt->SetzeLogin(user, webLink);
    if (m_wartung)
        m_wartung->protokollName = user;
}
