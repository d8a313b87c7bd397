/*
 * Sets up the log window for the JSON log with its own caption, file prefix and display name, and
 * stamps the entries passed to AddEntry.
 */
#include "workflow/jsonlog.h"

TFmJson_Log* FmJson_Log = nullptr;

TFmJson_Log::TFmJson_Log(QWidget* parent)
    : LogWindow(QStringLiteral("JSON Log"), QStringLiteral("JsonLog"), QStringLiteral("JSON"), parent)
{ }

void TFmJson_Log::AddEntry(const QString& sWert) { appendStamped(sWert); }

bool TFmJson_Log::WriteLog() { return saveLog(logPrefix()); }
