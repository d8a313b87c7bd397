#pragma once

#include <QObject>
#include <QString>

// Service module of the fire-panel intake. Holds the fire-panel trace writers;
// the serial intake and its walk-test flags live here as well.
class TFmBMALib : public QObject {
    Q_OBJECT
public:
    explicit TFmBMALib(QObject* parent = nullptr);

    // Appends a time-stamped line to FmBMA_Log.
    void SchreibeBMATrace(const QString& sTraceWert);
    // Saves FmBMA_Log into LOG as BMALog<HHmmss>.txt; false when nothing was written.
    bool SchreibeBMALog();
};

extern TFmBMALib* FmBMALib;
