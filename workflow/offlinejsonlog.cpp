/*
 * Adds time-stamped lines to a log window and saves them to a file whose name carries the system
 * number.
 */
#include "workflow/offlinejsonlog.h"

#include "platform/safename.h"

TFrmOfflineJSONLog* FrmOfflineJSONLog = nullptr;

TFrmOfflineJSONLog::TFrmOfflineJSONLog(QWidget* parent)
    : LogWindow(QStringLiteral("Offline JSON Log"), QStringLiteral("OfflineCloudLog"), QStringLiteral("Offline JSON"),
                parent)
{ }

void TFrmOfflineJSONLog::SchreibeDatensatz(const QString& strMessage) { appendStamped(strMessage); }

void TFrmOfflineJSONLog::ClearLog() { clear(); }

QString TFrmOfflineJSONLog::filePrefix() const
{
    // Built anew at each call, so stAnlagenNum must be set before WriteLog runs.
    const QString nummer = platform::sichererNamensTeil(stAnlagenNum);
    return logPrefix() + nummer;
}

bool TFrmOfflineJSONLog::WriteLog() { return saveLog(filePrefix()); }
