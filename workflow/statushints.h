#pragma once

#include <QString>

class QLabel;
class QStatusBar;

// The lasting notes of a maintenance or walk-test window's status bar (the
// cloud does not answer, events cannot be stored, the panel's link is lost):
// red, bold, shown only while they hold a text.
namespace statushints {

// A new note at the end of `bar`; permanent ones stay at its right edge.
QLabel* add(QStatusBar* bar, bool permanent);
// Sets the text and shows the note exactly while it has one.
void set(QLabel* note, const QString& text);
// The cloud note: empty while the event sender reaches the cloud.
QString cloudText(int unbestaetigt);
// The note of a completed event that could not be stored.
QString nichtGespeichertText();

}  // namespace statushints
