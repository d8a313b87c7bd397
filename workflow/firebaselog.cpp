/*
 * Feeds the push log window with plain or stamped lines and saves them under the window's log
 * prefix.
 */
#include "workflow/firebaselog.h"

TFrmFirebaseLog* FrmFirebaseLog = nullptr;

// "Log Speichern" saves without a confirmation.
TFrmFirebaseLog::TFrmFirebaseLog(QWidget* parent)
    : LogWindow(QStringLiteral("Firebase Log"), QStringLiteral("Firebase"), QString(), parent)
{ }

// Adds no stamp; a caller that wants one passes the text through firebaseLine first.
void TFrmFirebaseLog::SchreibeWert(const QString& text) { appendLine(text); }

void TFrmFirebaseLog::SchreibeFirebaseLog(const QString& text) { appendLine(firebaseLine(text)); }

bool TFrmFirebaseLog::Schreibelog() { return saveLog(logPrefix()); }

QString TFrmFirebaseLog::firebaseLine(const QString& text) { return currentStampText() + QLatin1Char(':') + text; }
