#pragma once

#include "cloud/punkteliste.h"
#include "intrusion/walktestsetup.h"
#include "settings/schnittstellesetup.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;

// The setup of an MB-Classic walk test: the system's points as the cloud
// lists them, the COM port that receives the panel's event output (kept in
// "comport.ini") and the start of the walk test. It owns the MB-Classic
// exchange of the cloud's point list.
class TFrmMB_Classic_ReadAusCloud : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMB_Classic_ReadAusCloud(QWidget* parent = nullptr);
    ~TFrmMB_Classic_ReadAusCloud() override;

    using Meldepunkt = walktest::CloudMeldepunkt;
    QList<Meldepunkt> virtMeldepunkte;

    // The system number of the download, set by the system choice.
    QString strMobilAnlageNr;
    // The port settings the window holds; the port is never opened.
    SchnittstellenKomponente nrComSetup;
    CloudPunkteliste liste;

    // Reads the port settings and shows the window modally.
    void Zeige();
    // The token signer, an empty point model and grid, and the port settings into the model.
    void ConnectInit();
    // Empties the model and the point tables (the walk test's and the app
    // simulator's too) and fills them from the cloud's
    // list. A failed request throws platform::Error. True when a verified
    // list was read (it may hold no point).
    bool GetMelderListeFromCloud(const QString& anlagenNr);

    // Handlers, public for the tests.
    void LeseComPortSetting();
    void AktComPort();
    void nrDeviceBox1Change();
    void KonfigurierenClick();
    void cxButton6Click();  // refreshes the port list
    void dxBarButton1Click();  // "Download Meldepunkte"
    void cxButton2Click();  // "Wartung starten"

    QString portLabel() const;
    bool portLabelOrange() const;

    QComboBox* nrDeviceBox1 = nullptr;
    QPushButton* Konfigurieren = nullptr;
    QLabel* cxLabel2 = nullptr;
    QToolButton* cxButton6 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QPushButton* dxBarButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fuellePorts(const QString& zusaetzlich);
    void SchreibeComPortSetting();
    void zeigeGrid();
    QString formatText() const;

    QStandardItemModel* m_grid = nullptr;
};

extern TFrmMB_Classic_ReadAusCloud* FrmMB_Classic_ReadAusCloud;
