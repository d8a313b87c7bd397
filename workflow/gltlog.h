#pragma once

#include "workflow/logwindow.h"

// The dc3500 building-management log: every line of the dc3500 read and
// maintenance windows' link logs and the fields of each alarm. Every line
// carries the stamp "dd.MM.yyyy HH:mm:ss : ".
class TFrmGLT_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmGLT_Log(QWidget* parent = nullptr);

    void AddEntry(const QString& text);  // one stamped line
    void Init();  // empties the log
    // Saves every line into LOG as GLTLog<HHmmss>.txt; false when nothing was written.
    bool WriteLog() override;
};

extern TFrmGLT_Log* FrmGLT_Log;
