#include "workflow/emalog.h"

TFrmEMA_Log* FrmEMA_Log = nullptr;

// "Log Speichern" confirms with "Die EMA Log Daten wurden in das Verzeichnis ... gespeichert".
TFrmEMA_Log::TFrmEMA_Log(QWidget* parent)
    : LogWindow(QStringLiteral("EMA Log"), QStringLiteral("EMALog"), QStringLiteral("EMA"), parent)
{ }

void TFrmEMA_Log::AddEntry(const QString& text) { appendStamped(text); }

bool TFrmEMA_Log::WriteLog() { return saveLog(logPrefix()); }
