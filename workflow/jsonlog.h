#pragma once

#include "workflow/logwindow.h"

// The cloud log: traffic with the servicing API. The cloud clients write
// their lines through receivers.logLine (appendLine).
class TFmJson_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFmJson_Log(QWidget* parent = nullptr);

    void AddEntry(const QString& sWert);  // time-stamped line
    // Saves every line into LOG as JsonLog<HHmmss>.txt; false when nothing was written.
    bool WriteLog() override;
};

extern TFmJson_Log* FmJson_Log;
