#pragma once

#include "cloud/cloudapi.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class Statuszeile;

// The first step of every intrusion-alarm maintenance: contract and system
// number (typed or picked from the stored maintenances), maker and system
// type, and the cloud's check (message id 901). A confirmed check prepares
// the intrusion record, the detector registration and the app link, and
// opens the window of the chosen type; the choice closes when that window
// returns. Only the 901 answer's own code confirms.
class TFrmEMA_Anlagenwahl : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHoneywell = 0;  // maker indexes of the list
    static constexpr int kTelenot = 1;

    // What the choice does for one system type, set by the start-up code.
    struct Typ {
        // Empties the walk test's point tables; may be empty.
        std::function<void()> leereTabellen;
        // Loads the cloud's point list for the system: empty on success, else
        // why not. May be empty (nothing to load).
        std::function<QString(const QString& anlagenNr)> ladeListe;
        // Shows the type's first window modally.
        std::function<void(const QString& anlagenNr)> zeige;
    };
    Typ mbClassic;
    Typ mbSecure;
    Typ telenot;

    explicit TFrmEMA_Anlagenwahl(QWidget* parent = nullptr);

    // Empties the window and shows it modally.
    void Zeige();
    void FormShow();

    // The answers of the cloud client: the check's own, and the code of every blocking answer.
    void Pruefantwort(const TFmCloudAPI::CheckAnswer& answer);
    void Fehlercode(int errorCode);

    // Handlers, public for the tests.
    void cxButton1Click();  // "Eingaben prüfen"
    void cxButtonEdit1PropertiesButtonClick();  // the picker of stored maintenances
    void CheckCloudTimerTimer();
    void cbHerstellerPropertiesChange();
    bool FormKeyDown(int key);  // F3, F4, F5: the test systems; true when handled

    bool bCloudVerbindungOK = false;  // the check's answer has arrived
    bool bEingabeGeprueft = false;  // the check's answer carried code 0
    int intCloudCounter = 0;
    int intEingabeErroCode = 0;  // of the last blocking answer of any kind

    QLineEdit* cxButtonEdit1 = nullptr;  // "Anlagen Nr."
    QLineEdit* cxButtonEdit2 = nullptr;  // "Vertrags Nr."
    QComboBox* cbHersteller = nullptr;
    QComboBox* cbAnlagenTyp = nullptr;
    QLabel* cxLabel4 = nullptr;  // project name
    Statuszeile* RzGlyphStatus1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QTimer* CheckCloudTimer = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetzeComboBoxAnlagenTyp();
    void bestaetigt();
    void SetzeHoneywell();
    void SetzeTelenot();
    void setzeRegistrierung();
    // Runs the type's steps; false when its list could not be loaded.
    bool oeffne(const Typ& typ, bool wartungVorDerListe);
    void listenFehler(const QString& grund);
};

extern TFrmEMA_Anlagenwahl* FrmEMA_Anlagenwahl;
