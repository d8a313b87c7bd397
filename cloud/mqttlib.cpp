/*
 * Builds and reads the JSON texts for status lists and filters. Status entries are collected and
 * written out by hand as text, while incoming filters go through nlohmann::json and are checked
 * field by field, with unusable parts skipped instead of reported. TFrmMQTTLib creates its filter
 * on first use and answers whether a pair of group and area is in it. Reading a filter adds to
 * what is there, so a caller that wants to replace it has to clear it first.
 */
#include "cloud/mqttlib.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <new>

// Starts as null, and the constructor below does not set it.
TFrmMQTTLib* FrmMQTTLib = nullptr;

QString mqttJsonString(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 32 || u > 127) {
            out += QLatin1String("\\u");
            // Four hex digits, highest first: for 0x00E4 the shifts pick 0, 0, E and 4.
            out += QLatin1Char(hex[(u >> 12) & 0xF]);
            out += QLatin1Char(hex[(u >> 8) & 0xF]);
            out += QLatin1Char(hex[(u >> 4) & 0xF]);
            out += QLatin1Char(hex[u & 0xF]);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Accepts whole numbers that fit into 32 bits. Strings, booleans and fractions, even 3.0, give
// false, and `out` then keeps its value.
bool mqttJsonInt32(const nlohmann::json& value, int32_t& out)
{
    // Must come first, since is_number_integer() is also true for unsigned values. Read as signed,
    // 18446744073709551615 would turn into -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<int32_t>::max()))
            return false;
        out = int32_t(v);
        return true;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // Compared in 64 bits before narrowing: -2147483648 is accepted, -2147483649 is not.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return false;
        out = int32_t(v);
        return true;
    }
    return false;
}

// --- TMQTTStatus ---

void TMQTTStatus::Add(int32_t iGruppeId, int32_t iBereichId, int32_t iStatus, const QString& gruppeBezeichnung,
                      const QString& bereichBezeichnung, int32_t count)
{
    try {
        // Entries are not merged, so the same group and area added twice appear twice. The last
        // field, Checked, starts at 0 and is therefore written as "checked":0.
        arrStatusListe.push_back({iGruppeId, iBereichId, iStatus, gruppeBezeichnung, bereichBezeichnung, count, 0});
    } catch (const std::bad_alloc&) {
        // The list stays as it was.
    }
}

// Empty names and negative counters are left out. Group 3, area 2, status 1 with count 5 and no
// names gives {"gruppe":3,"bereich":2,"status":1,"count":5,"checked":0}.
QString TMQTTStatus::entryJson(const TRecStatusEintrag& e, bool withCounts)
{
    QString out =
        QStringLiteral("{\"gruppe\":%1,\"bereich\":%2,\"status\":%3").arg(e.GruppeID).arg(e.BereichID).arg(e.Status);
    // Names are appended after the arg() calls, so a "%1" inside a name is not taken for a
    // placeholder.
    if (!e.GruppeBezeichnung.isEmpty())
        out += QStringLiteral(",\"gruppebezeichnung\":") + mqttJsonString(e.GruppeBezeichnung);
    if (!e.BereichBezeichnung.isEmpty())
        out += QStringLiteral(",\"bereichbezeichnung\":") + mqttJsonString(e.BereichBezeichnung);
    if (withCounts) {
        if (e.Count >= 0)
            out += QStringLiteral(",\"count\":%1").arg(e.Count);
        if (e.Checked >= 0)
            out += QStringLiteral(",\"checked\":%1").arg(e.Checked);
    }
    out += QLatin1Char('}');
    return out;
}

// An empty list gives {"status":[]}, which is still a complete document.
QString TMQTTStatus::GetJsonString() const
{
    QString out = QStringLiteral("{\"status\":[");
    bool first = true;
    for (const TRecStatusEintrag& entry : arrStatusListe) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += entryJson(entry, true);
    }
    out += QStringLiteral("]}");
    return out;
}

// --- TMQTTFilter ---

void TMQTTFilter::AddBereich(int32_t iBereichId) { arrFilterBereicheListe.push_back(iBereichId); }

void TMQTTFilter::AddGruppe(int32_t iGruppeId, int32_t iBereichId)
{
    arrFilterGruppenListe.push_back({iGruppeId, iBereichId});
}

void TMQTTFilter::Clear()
{
    arrFilterGruppenListe.clear();
    arrFilterBereicheListe.clear();
}

int32_t TMQTTFilter::Get_Filter_Bereich_Von_Index(int index) const
{
    // The range is checked while the index is still signed; a negative one cast to size_t would
    // become huge. A result of -1 means there is no such entry.
    return index >= 0 && index < CountBereiche() ? arrFilterBereicheListe[size_t(index)] : -1;
}

int32_t TMQTTFilter::Get_Filter_Gruppe_GruppeID_Von_Index(int index) const
{
    return Get_Filter_Gruppe_Von_Index(index).GruppeID;
}

int32_t TMQTTFilter::Get_Filter_Gruppe_BereichID_Von_Index(int index) const
{
    return Get_Filter_Gruppe_Von_Index(index).BereichID;
}

TRecFilterGruppeEintrag TMQTTFilter::Get_Filter_Gruppe_Von_Index(int index) const
{
    // The two getters above rely on this pair, so an index out of range gives -1 from either of
    // them.
    if (index < 0 || index >= CountGruppen())
        return {-1, -1};
    return arrFilterGruppenListe[size_t(index)];
}

// Both numbers must match one stored pair. With only (3, 1) stored, (3, 2) is not filtered, and
// the separate list of areas is not consulted.
bool TMQTTFilter::Gruppe_Ist_Gefiltert(int32_t iGruppeId, int32_t iBereichId) const
{
    for (const TRecFilterGruppeEintrag& pair : arrFilterGruppenListe)
        if (pair.GruppeID == iGruppeId && pair.BereichID == iBereichId)
            return true;
    return false;
}

// A list without entries leaves out its key, so an empty filter gives {"filter":{}}. Area 1 with
// the pair (3, 1) gives {"filter":{"bereiche":[1],"gruppen":[{"gruppe":3,"bereich":1}]}}.
QString TMQTTFilter::GetJsonString() const
{
    QString out = QStringLiteral("{\"filter\":{");
    if (!arrFilterBereicheListe.empty()) {
        out += QStringLiteral("\"bereiche\":[");
        for (size_t i = 0; i < arrFilterBereicheListe.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            out += QString::number(arrFilterBereicheListe[i]);
        }
        out += QLatin1Char(']');
    }
    if (!arrFilterGruppenListe.empty()) {
        // The comma is needed only if the areas were written before.
        if (!arrFilterBereicheListe.empty())
            out += QLatin1Char(',');
        out += QStringLiteral("\"gruppen\":[");
        for (size_t i = 0; i < arrFilterGruppenListe.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            out += QStringLiteral("{\"gruppe\":%1,\"bereich\":%2}")
                       .arg(arrFilterGruppenListe[i].GruppeID)
                       .arg(arrFilterGruppenListe[i].BereichID);
        }
        out += QLatin1Char(']');
    }
    out += QStringLiteral("}}");
    return out;
}

// Appends to the list despite its name. Unusable elements are skipped one by one: [1,"2",3.5,4]
// adds 1 and 4.
void TMQTTFilter::Set_Bereiche(const nlohmann::json& array)
{
    if (!array.is_array())
        return;
    for (const nlohmann::json& element : array) {
        int32_t bereich = 0;
        if (mqttJsonInt32(element, bereich))
            AddBereich(bereich);
    }
}

void TMQTTFilter::Set_Gruppen(const nlohmann::json& array)
{
    if (!array.is_array())
        return;
    for (const nlohmann::json& element : array) {
        if (!element.is_object())
            continue;
        const auto gruppe = element.find("gruppe");
        const auto bereich = element.find("bereich");
        int32_t g = 0;
        int32_t b = 0;
        // Both numbers must be present and valid before anything is added, so no half-filled pair
        // gets into the list.
        if (gruppe != element.end() && bereich != element.end() && mqttJsonInt32(*gruppe, g)
            && mqttJsonInt32(*bereich, b))
            AddGruppe(g, b);
    }
}

void TMQTTFilter::ParseJson_Filter(const QString& text)
{
    try {
        // With exceptions turned off, broken JSON comes back as a discarded value and leaves the
        // filter unchanged.
        const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (document.is_discarded() || !document.is_object())
            return;
        const auto filter = document.find("filter");
        if (filter == document.end() || !filter->is_object())
            return;
        // Either key may be missing; the other is still read.
        if (const auto bereiche = filter->find("bereiche"); bereiche != filter->end())
            Set_Bereiche(*bereiche);
        if (const auto gruppen = filter->find("gruppen"); gruppen != filter->end())
            Set_Gruppen(*gruppen);
    } catch (const std::exception&) {
        // What was added before stays.
    }
}

// --- TFrmMQTTLib ---

TFrmMQTTLib::TFrmMQTTLib(QObject* parent) : QObject(parent) { }

TFrmMQTTLib::~TFrmMQTTLib() = default;

// Afterwards a filter object exists and is empty, also when there was none before.
void TFrmMQTTLib::Clear_Filter()
{
    if (!cFilter)
        cFilter = std::make_unique<TMQTTFilter>();
    cFilter->Clear();
}

void TFrmMQTTLib::Add_Filter_Gruppe(int32_t iGruppeID, int32_t iBereichID)
{
    if (!cFilter)
        cFilter = std::make_unique<TMQTTFilter>();
    cFilter->AddGruppe(iGruppeID, iBereichID);
}

bool TFrmMQTTLib::IstGefiltert(int32_t iGruppeID, int32_t iBereichID) const
{
    // Without a filter object nothing counts as filtered.
    return cFilter && cFilter->Gruppe_Ist_Gefiltert(iGruppeID, iBereichID);
}

QString TFrmMQTTLib::Get_Json_Status(int32_t iGruppeId, int32_t iBereichId, int32_t iStatus,
                                     const QString& gruppeBezeichnung, const QString& bereichBezeichnung) const
{
    // The two zeros only fill the counters, which are not written because withCounts is false. The
    // result has the same outer form as GetJsonString() with a single entry.
    const TRecStatusEintrag entry{iGruppeId, iBereichId, iStatus, gruppeBezeichnung, bereichBezeichnung, 0, 0};
    return QStringLiteral("{\"status\":[") + TMQTTStatus::entryJson(entry, false) + QStringLiteral("]}");
}
