#include "workflow/gltlog.h"

TFrmGLT_Log* FrmGLT_Log = nullptr;

// "Log Speichern" confirms with "Die GLT Log Daten wurden in das Verzeichnis ... gespeichert".
TFrmGLT_Log::TFrmGLT_Log(QWidget* parent)
    : LogWindow(QStringLiteral("Dectomat dc 3500 GLT Log"), QStringLiteral("GLTLog"), QStringLiteral("GLT"), parent)
{ }

void TFrmGLT_Log::AddEntry(const QString& text) { appendStamped(text); }

void TFrmGLT_Log::Init() { clear(); }

bool TFrmGLT_Log::WriteLog() { return saveLog(logPrefix()); }
