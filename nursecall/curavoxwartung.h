#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;
class TFrmCuravox_Zarn_Data;
class TFrmCuravo_Zarn_JSONUtils;
class TFrmCuravo_Zarn_MQTTUtils;
class TFrmCuravox_Serutils;
class TFrmCuravox_Log;
class TFrmCuravox_MQTTLog;

// The room-by-room maintenance of a Curavox nurse-call system: the rooms,
// the modules of the current room, the buttons of the current module. A
// double-click puts a room into test mode at the panel, or takes it out;
// the panel's events and the app's commands fill in the states. Ending the
// maintenance, by "Wartung beenden" or by the close box, takes the room in
// test mode out of it; "Wartung beenden" also ends the app link, the tables
// and the port.
class TFrmCuravox_Wartung : public QDialog {
    Q_OBJECT
public:
    TFrmCuravox_Wartung(TFrmCuravox_Zarn_Data& data, TFrmCuravo_Zarn_JSONUtils& json, TFrmCuravo_Zarn_MQTTUtils& mqtt,
                        TFrmCuravox_Serutils& ser, TFrmCuravox_Log& log, TFrmCuravox_MQTTLog& mqttLog,
                        QWidget* parent = nullptr);

    // How long the end waits for the panel to take the request "81".
    int endeWarteMs = 5000;

    QAction* dxBarLargeButton1 = nullptr;  // "Wartung beenden"
    QAction* dxBarLargeButton2 = nullptr;  // "Wartungsreport erstellen", never enabled
    QAction* dxBarLargeButton4 = nullptr;  // "Curavox Protokoll"
    QAction* dxBarLargeButton5 = nullptr;  // "MQTT Protokoll"
    QTableView* cxGrid1 = nullptr;
    QTableView* cxGrid2 = nullptr;
    QTableView* cxGrid3 = nullptr;
    QLabel* hinweis = nullptr;  // the protocol file's state

    // The name part of the protocol file (the login's user name).
    QString protokollName;

    void NeueWartung();
    bool CheckMark(const QString& serie);
    void cxGrid1DBTableView1DblClick(int zeile);
    void dxBarLargeButton1Click();
    void dxBarLargeButton4Click();
    void dxBarLargeButton5Click();
    void zeigeZimmer(int zeile);  // the room grid's cursor

    // Rows shown by the module and button grids.
    int sichtbareModule() const;
    int sichtbareTaster() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void beendeTestmodus();
    void filtere();
    void protokollFehler(const QString& grund);

    TFrmCuravox_Zarn_Data& m_data;
    TFrmCuravo_Zarn_JSONUtils& m_json;
    TFrmCuravo_Zarn_MQTTUtils& m_mqtt;
    TFrmCuravox_Serutils& m_ser;
    TFrmCuravox_Log& m_log;
    TFrmCuravox_MQTTLog& m_mqttLog;
    QSortFilterProxyModel* m_module = nullptr;
    QSortFilterProxyModel* m_taster = nullptr;
    bool m_laeuft = false;
};

extern TFrmCuravox_Wartung* FrmCuravox_Wartung;
