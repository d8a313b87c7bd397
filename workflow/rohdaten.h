#pragma once

#include "workflow/logwindow.h"

// Every line received from a fire panel, in a fixed-pitch font.
class TFmRohdaten : public LogWindow {
    Q_OBJECT
public:
    explicit TFmRohdaten(QWidget* parent = nullptr);

    void SchreibeRohdatenTrace(const QString& sTraceWert);  // time-stamped line
    // Makes sure the folder Rohdaten beside the program exists and saves
    // every line into LOG as RohdatenLog<HHmmss>.txt; false when nothing was written.
    bool SchreibeRohdatenLog();

    bool WriteLog() override { return SchreibeRohdatenLog(); }
};

extern TFmRohdaten* FmRohdaten;
