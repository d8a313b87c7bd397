#pragma once

#include "settings/reportsetting.h"
#include "workflow/logwindow.h"

#include <QObject>

// The serial-link log of the nurse-call link. Lines carry the stamp
// "dd.MM.yyyy HH:mm:ss : "; saved into LOG as SRA_Zarn_ESPA_<HHmmss>.txt.
class TFrmCuravox_Log : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmCuravox_Log(QWidget* parent = nullptr);
    void AddEntry(const QString& text);
    bool WriteLog() override;  // false when nothing was written (an empty log writes no file)
    void Zeige();  // centred on the main window, without blocking
};

// The MQTT log of the nurse-call app link; SRA_Zarn_MQTT_<HHmmss>.txt.
class TFrmCuravox_MQTTLog : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmCuravox_MQTTLog(QWidget* parent = nullptr);
    void AddEntry(const QString& text);
    bool WriteLog() override;
    void Zeige();
};

// The state of the nurse-call link, never shown: the flag that releases the
// app's commands and the report header fields, which the report-settings
// dialog edits.
class TFrmCuravox_Helper : public QObject, public ReportFelder {
    Q_OBJECT
public:
    explicit TFrmCuravox_Helper(QObject* parent = nullptr) : QObject(parent) { }
    // Set when a configuration read has filled the tables; never cleared.
    bool bWartungStart = false;
};

extern TFrmCuravox_Log* FrmCuravox_Log;
extern TFrmCuravox_MQTTLog* FrmCuravox_MQTTLog;
extern TFrmCuravox_Helper* FrmCuravox_Helper;
