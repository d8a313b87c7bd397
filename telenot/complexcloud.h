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
class Statuszeile;

// Before a Telenot walk test: the system's points from the cloud's signed
// list into the system matrix, the walk test's table and the app
// simulator's, and the choice of the serial port ("comport.ini"); "Weiter"
// starts the walk test. The list is loaded once per walk test, by the system
// choice or at the first showing; every download empties what an earlier
// list left behind.
class TFrmTelenot_Complex_ReadAusCloud : public QDialog {
    Q_OBJECT
public:
    explicit TFrmTelenot_Complex_ReadAusCloud(QWidget* parent = nullptr);
    ~TFrmTelenot_Complex_ReadAusCloud() override;

    using Meldepunkt = walktest::CloudMeldepunkt;
    QList<Meldepunkt> virtMeldepunkte;

    // The system number of the list, set by the system choice.
    QString strMobilAnlageNr;
    // The port settings the window holds; the port is never opened here.
    SchnittstellenKomponente nrComSetup;
    CloudPunkteliste liste;
    // The list of this walk test has been asked for.
    bool bListeGeladen = false;

    // The token signer, empty tables and rebuilt address tables; the next
    // showing loads the list.
    void ConnectInit();
    // Reads the stored port settings and shows the window modally.
    void Zeige();
    // The download with its status: hides "Weiter" meanwhile and shows it
    // only for a verified list with points. A failed request throws
    // platform::Error. True when a verified list was read.
    bool LadeListe();
    // Empties the matrix, the area list, the point tables and the test filter,
    // then fills them from the cloud's list. A failed request throws
    // platform::Error. True when a verified list was read (it may hold no point).
    bool GetMelderListeFromCloud(const QString& anlagenNr);

    // Handlers, public for the tests. FormActivate loads the list unless it was loaded.
    void FormActivate();
    void LeseComPortSetting();
    void nrDeviceBox1Change();
    void KonfigurierenClick();
    void cxButton1Click();  // "Weiter"

    QString portLabel() const;
    bool portLabelOrange() const;
    QString statusText() const;

    QComboBox* nrDeviceBox1 = nullptr;
    QPushButton* Konfigurieren = nullptr;
    QLabel* cxLabel2 = nullptr;
    QTableView* cxGrid1 = nullptr;
    Statuszeile* RzGlyphStatus1 = nullptr;
    QPushButton* cxButton1 = nullptr;

private:
    void leereTabellen();
    void SchreibeComPortSetting();
    void fuellePortListe();
    void zeigePort(const QString& trenner);
    void zeigeGrid();

    QStandardItemModel* m_grid = nullptr;
};

extern TFrmTelenot_Complex_ReadAusCloud* FrmTelenot_Complex_ReadAusCloud;
