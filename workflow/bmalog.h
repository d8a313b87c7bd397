#pragma once

#include "workflow/logwindow.h"

// The fire-panel trace: lines of the fire panels and of the maintenance.
// TFmBMALib writes and saves it.
class TFmBMA_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFmBMA_Log(QWidget* parent = nullptr);
};

extern TFmBMA_Log* FmBMA_Log;
