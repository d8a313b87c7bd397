#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The detector list a read window exports: "Gruppe;Nummer;Meldetext;Typ" and
// one line per row (CR LF), to the folder Export beside the program.
struct DetectorExportRow {
    QString gruppe;
    QString nummer;
    QString text;
    QString typ;
};

enum class ExportCodePage { Utf8, Ansi };

// <contract>_<system>_<technician>.csv, each number trimmed.
QString detectorExportName(const QString& vertragsNr, const QString& anlagenNr, const QString& technikerNr);

// Writes the list under `name` and tells the technician where it went.
// Without rows it says there is nothing to export; an unsafe name is
// refused with a warning; `beforeWriting` (when set) may still stop it
// after the name was checked. A field holding the separator, a quote or a
// line break is quoted. Returns the path written, else empty.
QString exportDetectorList(QWidget* parent, const QString& name, const QList<DetectorExportRow>& rows,
                           ExportCodePage codePage, const std::function<bool()>& beforeWriting = {});
