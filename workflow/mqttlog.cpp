#include "workflow/mqttlog.h"

TFrmMQTT_Log* FrmMQTT_Log = nullptr;

// "Log Speichern" confirms with "Die MQTT Log Daten wurden in das Verzeichnis ... gespeichert".
TFrmMQTT_Log::TFrmMQTT_Log(QWidget* parent)
    : LogWindow(QStringLiteral("MQTT Log"), QStringLiteral("MQTTLog"), QStringLiteral("MQTT"), parent)
{ }

void TFrmMQTT_Log::AddEntry(const QString& text) { appendLine(text); }

bool TFrmMQTT_Log::WriteLog() { return saveLog(logPrefix()); }
