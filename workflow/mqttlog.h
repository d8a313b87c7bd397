#pragma once

#include "workflow/logwindow.h"

// The MQTT log: every step of the app link, and the lines of the walk tests
// and the app simulator. Lines carry no time stamp.
class TFrmMQTT_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmMQTT_Log(QWidget* parent = nullptr);

    void AddEntry(const QString& text);  // the text as one line
    // Saves every line into LOG as MQTTLog<HHmmss>.txt; false when nothing was written.
    bool WriteLog() override;
};

extern TFrmMQTT_Log* FrmMQTT_Log;
