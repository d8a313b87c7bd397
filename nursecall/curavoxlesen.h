#pragma once

#include <QDialog>

class QAction;
class QPlainTextEdit;
class QTableView;
class TFrmCuravox_Zarn_Data;
class TFrmCuravox_Zarn_Utils;
class TFrmCuravox_Serutils;
class TFrmCuravox_Log;
class TFrmCuravox_MQTTLog;
class TFrmCuravox_Wartung;

// Where a nurse-call maintenance begins: it opens the serial link to the
// Curavox panel, requests the system configuration (station list, then room
// list), shows the rooms as they arrive with the read's trace, and once
// rooms have been read starts the room-by-room maintenance.
class TFrmCuravox_LeseDatenAusSRA : public QDialog {
    Q_OBJECT
public:
    TFrmCuravox_LeseDatenAusSRA(TFrmCuravox_Zarn_Data& data, TFrmCuravox_Zarn_Utils& zarn, TFrmCuravox_Serutils& ser,
                                TFrmCuravox_Log& log, TFrmCuravox_MQTTLog& mqttLog, TFrmCuravox_Wartung& wartung,
                                QWidget* parent = nullptr);

    QAction* dxBarLargeButton1 = nullptr;  // "Anforderung Systemkonfiguration"
    QAction* dxBarLargeButton3 = nullptr;  // "Reset Schnittstelle "
    QAction* dxBarLargeButton4 = nullptr;  // "Schnittstellen Parameter"
    QAction* dxBarLargeButton2 = nullptr;  // "Protokoll"
    QAction* dxBarLargeButton5 = nullptr;  // "Wartung starten"
    QTableView* cxGrid1 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;

    void Zeige();
    void init();
    void SetzeWartungsStatus(int status);
    void trace(const QString& zeile);
    QStringList traceZeilen() const;

    void dxBarLargeButton1Click();
    void dxBarLargeButton2Click();
    void dxBarLargeButton3Click();
    void dxBarLargeButton4Click();
    void dxBarLargeButton5Click();

protected:
    void done(int result) override;

private:
    void oeffnePort();

    TFrmCuravox_Zarn_Data& m_data;
    TFrmCuravox_Zarn_Utils& m_zarn;
    TFrmCuravox_Serutils& m_ser;
    TFrmCuravox_Log& m_log;
    TFrmCuravox_MQTTLog& m_mqttLog;
    TFrmCuravox_Wartung& m_wartung;
};

extern TFrmCuravox_LeseDatenAusSRA* FrmCuravox_LeseDatenAusSRA;
