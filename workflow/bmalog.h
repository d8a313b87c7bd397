#pragma once

#include "workflow/logwindow.h"

// The fire-panel trace: lines of the fire panels and of the maintenance.
// TFmBMALib writes and saves it.
class TFmBMA_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFmBMA_Log(QWidget* parent = nullptr);

    // A line that must outlast a crash of the program (an event that is not
    // stored): appended to the log and at once to the file kGesichertDatei in
    // the log folder, which keeps every such line of every run.
    static constexpr auto kGesichertDatei = "BMALog_NichtGespeichert.txt";
    void appendGesichert(const QString& line);
    static QString gesichertPfad();
};

extern TFmBMA_Log* FmBMA_Log;
