/*
 * Turns the panel's configuration answer into rows for the detector table. ParseJsonConfigBaum
 * looks up config/detectors, then walks the array once and sends each element either into rows or
 * through skip, so that rows.size() plus skipped equals entries. Small helpers read single
 * members, while glt does the parsing, the re-decoding and the date check. No state is kept
 * between calls.
 */
#include "netpanels/getconfiglib.h"

#include "netpanels/gltlib.h"

#include <optional>

namespace GetConfigLib {

namespace {

using nlohmann::json;

// A member's text when it is a string or a number; nothing otherwise.
std::optional<QString> textMember(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !(it->is_string() || it->is_number()))
        return std::nullopt;
    return glt::valueText(*it);
}

// Goes through text so that 12 and "12" both give 12, while 12.5, true and a number beyond int,
// such as 3000000000, give nothing.
std::optional<int> integerElement(const json& element)
{
    bool ok = false;
    const int value = glt::valueText(element).toInt(&ok);
    if (!ok || !(element.is_number_integer() || element.is_number_unsigned() || element.is_string()))
        return std::nullopt;
    return value;
}

QString entryName(int index) { return QStringLiteral("Melder Eintrag ") + QString::number(index + 1); }

}  // namespace

QString ConfigResult::summary() const
{
    return QString::number(rows.size()) + QStringLiteral(" Melder gelesen, ") + QString::number(skipped)
        + QStringLiteral(" übersprungen");
}

QString CheckString(const QString& text) { return glt::FixEncoding(text); }

QString GetHerstellerDate(const QString& serial)
{
    if (serial.size() < 6)
        return QLatin1String(kUnbekanntesDatum);
    // "150319AB" gives "15.03.2019"; letters or an impossible day such as "310219" get through
    // here and are turned away by IstDatum below.
    const QString date = serial.mid(0, 2) + QLatin1Char('.') + serial.mid(2, 2) + QStringLiteral(".20")
        + serial.mid(4, 2);
    return glt::IstDatum(date) ? date : QLatin1String(kUnbekanntesDatum);
}

ConfigResult ParseJsonConfigBaum(const QString& value)
{
    ConfigResult result;
    const json root = glt::parseValue(value);
    const json* detectors = nullptr;
    if (root.is_object()) {
        const auto config = root.find("config");
        if (config != root.end() && config->is_object()) {
            const auto list = config->find("detectors");
            if (list != config->end() && list->is_array())
                detectors = &*list;
        }
    }
    if (!detectors) {
        result.error = root.is_object() ? QStringLiteral("Config ohne Melderliste (config/detectors)")
                                        : QStringLiteral("Config ist kein JSON Objekt");
        return result;
    }
    result.entries = int(detectors->size());
    const auto skip = [&result](int index, const QString& why) {
        ++result.skipped;
        result.log << entryName(index) + QStringLiteral(" übersprungen: ") + why;
    };
    for (int i = 0; i < result.entries; ++i) {
        const json& entry = (*detectors)[std::size_t(i)];
        if (!entry.is_object()) {
            skip(i, QStringLiteral("kein JSON Objekt"));
            continue;
        }
        const auto typeMember = entry.find("detectorType");
        const QString type = typeMember != entry.end() && typeMember->is_string()
            ? glt::valueText(*typeMember).trimmed()
            : QString();
        if (type.isEmpty()) {
            skip(i, QStringLiteral("kein detectorType"));
            continue;
        }
        const auto addr = entry.find("pseAddr");
        std::optional<int> zone;
        std::optional<int> number;
        // Here the group comes first and the detector second, so [3, 17] gives Zone 3 and Detector
        // 17; in an event's pseAddr they are the second and third elements. Further elements are
        // ignored.
        if (addr != entry.end() && addr->is_array() && addr->size() >= 2) {
            zone = integerElement((*addr)[0]);
            number = integerElement((*addr)[1]);
        }
        if (!zone || !number) {
            skip(i, QStringLiteral("keine gültige pseAddr (Gruppe, Melder)"));
            continue;
        }
        DetectorRow row;
        row.Zone = *zone;
        row.Detector = *number;
        // The cut comes after the re-decoding: cutting first could split a multi-byte character,
        // and FixEncoding would then return the text undecoded.
        row.Meldertyp = CheckString(type).left(40);
        row.Bezeichnung = CheckString(textMember(entry, "customText").value_or(QString())).left(40);
        // Kept optional so that a missing number and an empty one stay apart: only the missing one
        // becomes kOhneSeriennummer, but both give the unknown date, being shorter than six
        // characters.
        const std::optional<QString> serial = textMember(entry, "serialNumber");
        row.Serialnummer = (serial ? *serial : QLatin1String(kOhneSeriennummer)).left(20);
        row.Herstellerdatum = GetHerstellerDate(serial.value_or(QString()));
        result.rows << row;
    }
    return result;
}

}  // namespace GetConfigLib
