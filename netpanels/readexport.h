#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The file outputs shared by the read windows of networked panels.
namespace ReadExport {

// A CSV field, trimmed: quoted when it holds the separator, a quote or a line break.
QString csvFeld(const QString& text);

// Writes the detector list `Export/<name>` (header "Gruppe;Nummer;Meldetext;Typ",
// then `lines`, CR LF, the ANSI code page) after checking the name, and tells
// the technician the outcome. Returns the path written, else the empty text.
QString schreibeMelderCsv(QWidget* parent, const QString& name, const QStringList& lines);

// Saves a window's memo as a log file with `prefix` and tells the outcome;
// nothing when the memo is empty. Returns the path written, else the empty text.
QString speichereMemo(QWidget* parent, const QString& prefix, const QString& memoText);

}  // namespace ReadExport
