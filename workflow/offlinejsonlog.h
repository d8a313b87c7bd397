#pragma once

#include "workflow/logwindow.h"

// The re-send log: every request, answer member and evaluation of the
// re-send client. The history empties it when it opens and saves it when it
// closes.
class TFrmOfflineJSONLog : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmOfflineJSONLog(QWidget* parent = nullptr);

    // System number of the maintenance being re-sent; part of the file name.
    QString stAnlagenNum;

    void SchreibeDatensatz(const QString& strMessage);  // time-stamped line
    void ClearLog();
    // Saves every line into LOG as OfflineCloudLog<system number><HHmmss>.txt
    // (without the number when there is none); false when nothing was written.
    bool WriteLog() override;

    // The file-name prefix for the current system number: characters that
    // could leave the log folder or that a file name cannot hold become "_".
    QString filePrefix() const;
};

extern TFrmOfflineJSONLog* FrmOfflineJSONLog;
