#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The detector list of a dc3500 configuration answer ("config" holding the
// array "detectors"). Every entry becomes a row or a skip with its reason:
// none is dropped silently.
namespace GetConfigLib {

inline constexpr auto kUnbekanntesDatum = "nicht bekannt";
inline constexpr auto kOhneSeriennummer = "nicht vorhanden";

// One row of the read window's detector table.
struct DetectorRow {
    int Zone = 0;
    int Detector = 0;
    QString Serialnummer;  // at most 20 characters
    QString Bezeichnung;  // at most 40
    QString Herstellerdatum;  // dd.MM.yyyy from the serial number, or "nicht bekannt"; at most 20
    QString Meldertyp;  // the panel's type symbol; at most 40

    friend bool operator==(const DetectorRow&, const DetectorRow&) = default;
};

struct ConfigResult {
    QList<DetectorRow> rows;  // in array order
    int entries = 0;  // entries of "detectors"
    int skipped = 0;
    QStringList log;  // one line per skipped entry
    QString error;  // the answer holds no detector list; empty when it does
    QString summary() const;  // "<n> Melder gelesen, <m> übersprungen"
};

// Parses one configuration answer as received (one character per byte).
// An entry is skipped, with a log line, when it is no object, has no
// "detectorType" text, or has no "pseAddr" array whose first two elements
// are integers. "customText" is re-decoded; a missing "serialNumber" reads
// "nicht vorhanden"; a serial number that does not start with a real date
// gives the date "nicht bekannt".
ConfigResult ParseJsonConfigBaum(const QString& value);

// The manufacture date coded in a serial number's first six digits
// (day, month, two-digit year of the 2000s), or "nicht bekannt".
QString GetHerstellerDate(const QString& serial);
// A panel text re-decoded as UTF-8.
QString CheckString(const QString& text);

}  // namespace GetConfigLib
