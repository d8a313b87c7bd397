/*
 * Provides two log windows that differ in title and file prefix; entries are stamped, and saving
 * uses each window's own prefix. Both are shown through one helper that does not block, so work
 * can go on while they are open.
 */
#include "nursecall/curavoxlog.h"

#include "app/mainwindow.h"

TFrmCuravox_Log* FrmCuravox_Log = nullptr;
TFrmCuravox_MQTTLog* FrmCuravox_MQTTLog = nullptr;
TFrmCuravox_Helper* FrmCuravox_Helper = nullptr;

namespace {

void zeigeOhneBlockieren(LogWindow& fenster)
{
    // With the main window's centre at (960, 540) and a log of 600 by 400, whose own centre is
    // (299, 199), the log moves to (661, 341).
    if (FmMain)
        fenster.move(FmMain->frameGeometry().center() - fenster.rect().center());
    fenster.show();
    fenster.raise();
}

}  // namespace

TFrmCuravox_Log::TFrmCuravox_Log(QWidget* parent)
    : LogWindow(QStringLiteral("Curavox Log"), QStringLiteral("SRA_Zarn_ESPA_"), QString(), parent)
{ }

void TFrmCuravox_Log::AddEntry(const QString& text) { appendStamped(text); }

bool TFrmCuravox_Log::WriteLog() { return saveLog(logPrefix()); }

void TFrmCuravox_Log::Zeige() { zeigeOhneBlockieren(*this); }

TFrmCuravox_MQTTLog::TFrmCuravox_MQTTLog(QWidget* parent)
    : LogWindow(QStringLiteral("Curavox MQTT Log"), QStringLiteral("SRA_Zarn_MQTT_"), QString(), parent)
{ }

void TFrmCuravox_MQTTLog::AddEntry(const QString& text) { appendStamped(text); }

bool TFrmCuravox_MQTTLog::WriteLog() { return saveLog(logPrefix()); }

void TFrmCuravox_MQTTLog::Zeige() { zeigeOhneBlockieren(*this); }
