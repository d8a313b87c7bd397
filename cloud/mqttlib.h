#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// The detection-point information exchanged with the technician's app over
// MQTT: a list of point states (the status message) and the test filter (a
// list of point/area pairs and a list of areas). "gruppe" is the detection
// point number, "bereich" the area number of the intrusion panel.
//
// JSON text written here is compact, keeps the member order, and writes
// every character below 32 or above 127 as \uXXXX.

struct TRecStatusEintrag {
    int32_t GruppeID = 0;
    int32_t BereichID = 0;
    int32_t Status = 0;
    QString GruppeBezeichnung;
    QString BereichBezeichnung;
    int32_t Count = 0;
    int32_t Checked = 0;
};

class TMQTTStatus {
public:
    std::vector<TRecStatusEintrag> arrStatusListe;

    // Appends one entry with Checked 0; when the list cannot grow, nothing is added.
    void Add(int32_t iGruppeId, int32_t iBereichId, int32_t iStatus, const QString& gruppeBezeichnung,
             const QString& bereichBezeichnung, int32_t count);
    void Clear() { arrStatusListe.clear(); }
    int Count() const { return int(arrStatusListe.size()); }
    // {"status":[{"gruppe":..,"bereich":..,"status":..,"gruppebezeichnung":..,
    // "bereichbezeichnung":..,"count":..,"checked":..}, ...]}; the names only
    // when not empty, count and checked only when 0 or more.
    QString GetJsonString() const;

    // One entry object as GetJsonString writes it; without count and checked
    // when `withCounts` is false.
    static QString entryJson(const TRecStatusEintrag& entry, bool withCounts);
};

struct TRecFilterGruppeEintrag {
    int32_t GruppeID = -1;
    int32_t BereichID = -1;
};

class TMQTTFilter {
public:
    std::vector<TRecFilterGruppeEintrag> arrFilterGruppenListe;
    std::vector<int32_t> arrFilterBereicheListe;

    void AddBereich(int32_t iBereichId);
    void AddGruppe(int32_t iGruppeId, int32_t iBereichId);
    void Clear();
    int CountBereiche() const { return int(arrFilterBereicheListe.size()); }
    int CountGruppen() const { return int(arrFilterGruppenListe.size()); }
    // -1 (both values -1 for the pair) when the index is outside the list.
    int32_t Get_Filter_Bereich_Von_Index(int index) const;
    int32_t Get_Filter_Gruppe_GruppeID_Von_Index(int index) const;
    int32_t Get_Filter_Gruppe_BereichID_Von_Index(int index) const;
    TRecFilterGruppeEintrag Get_Filter_Gruppe_Von_Index(int index) const;
    bool Gruppe_Ist_Gefiltert(int32_t iGruppeId, int32_t iBereichId) const;

    // {"filter":{"bereiche":[..],"gruppen":[{"gruppe":..,"bereich":..}, ...]}},
    // each array only when it has elements; an empty filter gives {"filter":{}}.
    QString GetJsonString() const;

    // Adds the areas and pairs of a filter message without emptying the lists
    // first. Text that is not JSON, or has no object "filter", adds nothing;
    // elements of the wrong type are skipped.
    void ParseJson_Filter(const QString& text);
    // Add the integer elements of an array of areas, the pairs of an array of
    // {"gruppe","bereich"} objects whose members are both integers.
    void Set_Bereiche(const nlohmann::json& array);
    void Set_Gruppen(const nlohmann::json& array);
};

// Writes `text` as a JSON string literal (quotes included): \" and \\ for
// those two, \uXXXX (upper-case hex) for every UTF-16 unit below 32 or above 127.
QString mqttJsonString(const QString& text);
// The 32-bit integer value of a JSON value; false for any other value.
bool mqttJsonInt32(const nlohmann::json& value, int32_t& out);

// Holder of the program's one shared test filter.
class TFrmMQTTLib : public QObject {
    Q_OBJECT
public:
    explicit TFrmMQTTLib(QObject* parent = nullptr);
    ~TFrmMQTTLib() override;

    // Absent until the first Clear_Filter or Add_Filter_Gruppe.
    std::unique_ptr<TMQTTFilter> cFilter;

    void Clear_Filter();
    void Add_Filter_Gruppe(int32_t iGruppeID, int32_t iBereichID);
    bool IstGefiltert(int32_t iGruppeID, int32_t iBereichID) const;
    // A status message with this one entry, without "count" and "checked".
    QString Get_Json_Status(int32_t iGruppeId, int32_t iBereichId, int32_t iStatus, const QString& gruppeBezeichnung,
                            const QString& bereichBezeichnung) const;
};

extern TFrmMQTTLib* FrmMQTTLib;
