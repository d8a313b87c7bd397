#pragma once

#include "workflow/logwindow.h"

// The intrusion log: the traffic of the intrusion panel links and of the
// CLSS windows. Every line carries the stamp "dd.MM.yyyy HH:mm:ss : ".
class TFrmEMA_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmEMA_Log(QWidget* parent = nullptr);

    void AddEntry(const QString& text);  // one stamped line
    // Saves every line into LOG as EMALog<HHmmss>.txt; false when nothing was written.
    bool WriteLog() override;
};

extern TFrmEMA_Log* FrmEMA_Log;
