#pragma once

#include "workflow/logwindow.h"

class QProgressBar;

// The update log: every step of a download of the updater, stamped with the
// date and time, and the download's progress bar.
class TFrmUpdate_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmUpdate_Log(QWidget* parent = nullptr);

    QProgressBar* pbDownload = nullptr;

    void AddEntry(const QString& text);  // "dd.MM.yyyy HH:mm:ss : text"
    // Saves every line into LOG as UpdateLog<HHmmss>.txt; false when nothing was written.
    bool WriteLog() override;
    // Bytes received and the announced total (-1: unknown, the bar then runs
    // without an end).
    void SetzeFortschritt(qint64 received, qint64 total);
};

extern TFrmUpdate_Log* FrmUpdate_Log;
