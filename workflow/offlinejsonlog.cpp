#include "workflow/offlinejsonlog.h"

TFrmOfflineJSONLog* FrmOfflineJSONLog = nullptr;

TFrmOfflineJSONLog::TFrmOfflineJSONLog(QWidget* parent)
    : LogWindow(QStringLiteral("Offline JSON Log"), QStringLiteral("OfflineCloudLog"), QStringLiteral("Offline JSON"),
                parent)
{ }

void TFrmOfflineJSONLog::SchreibeDatensatz(const QString& strMessage) { appendStamped(strMessage); }

void TFrmOfflineJSONLog::ClearLog() { clear(); }

QString TFrmOfflineJSONLog::filePrefix() const
{
    QString nummer = stAnlagenNum.trimmed();
    for (QChar& c : nummer) {
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    nummer.replace(QStringLiteral(".."), QStringLiteral("__"));
    return logPrefix() + nummer;
}

bool TFrmOfflineJSONLog::WriteLog() { return saveLog(filePrefix()); }
