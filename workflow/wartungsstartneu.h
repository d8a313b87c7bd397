#pragma once

#include "cloud/cloudapi.h"
#include "settings/schnittstellesetup.h"
#include "workflow/linecutter.h"
#include "workflow/statuszeile.h"

#include <QColor>
#include <QDialog>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class SerialPort;

// The inspection choice: "BMA Prüfung", "EMA Prüfung", "SRA Prüfung".
class TFrmWahlDerWartung : public QDialog {
    Q_OBJECT
public:
    explicit TFrmWahlDerWartung(QWidget* parent = nullptr);

    // The intrusion system choice and the nurse-call read window, set by the
    // start-up code. While one is empty its button stays disabled.
    void setEmaPruefung(std::function<void()> action);
    void setSraPruefung(std::function<void()> action);

    // Sets the buttons' states and shows the choice modally.
    int Zeige();
    // "EMA Prüfung" only with the intrusion right and a registered choice.
    void AktualisiereKnoepfe();

    void cxButton1Click();  // "BMA Prüfung"
    void cxButton2Click();  // "EMA Prüfung"
    void cxButton3Click();  // "SRA Prüfung"

    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton3 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_ema;
    std::function<void()> m_sra;
};

extern TFrmWahlDerWartung* FrmWahlDerWartung;

// Serial settings as the settings module stores them.
struct PortWerte {
    QString name;  // "COM3", "/dev/pts/4"; empty = none chosen
    int nummer = -1;  // -1 = none chosen
    int baudrate = 9600;
    int datenBits = 8;
    QString parity = QStringLiteral("n");  // "n", "o", "e", "m", "s"
    QString stopBit = QStringLiteral("1");  // "1", "1,5", "2"
};

// The start wizard of a fire-alarm maintenance.
class TFmWartungsStartNeu : public QDialog {
    Q_OBJECT
public:
    explicit TFmWartungsStartNeu(QWidget* parent = nullptr);
    ~TFmWartungsStartNeu() override;

    void Neu();  // resets and shows the wizard modally

    QPlainTextEdit* cxMemo1 = nullptr;  // the test memo the recognisers write to
    void SchalteStartFrei();  // enables "&Start" (a valid test detector)

    bool bCloudVerbindungOK = false;
    bool bEingabeGeprueft = false;
    int intCloudCounter = 0;  // re-arms of CheckCloudTimer
    int intDruckerTyp = 0;  // 1 or 2 for "IQ8C/M", else 0

    // The check answer (message id 900) of the cloud client.
    void CloudAntwort(const TFmCloudAPI::CheckAnswer& answer);
    // The check's wait timer tick.
    void CheckCloudTimerTimer();

    // The system's data handed to the read window of a networked panel.
    struct Anlagendaten {
        QString stAnlagenNr;
        QString stVertragsNr;
        QString stProjekBez;
        QString stHersteller;
        int itHerstellerInd = 0;
        QString stAnlagenTyp;
        int itAnlagenInd = 0;
    };
    // A maintenance taken over from the picker.
    struct GewaehlteWartung {
        QString sWartVertragNr;
        QString sWartAnlagenNr;
        int intWartHersteller = 0;
        int intWartAnlage = 0;
    };
    // Modules outside the workflow that the wizard reaches, set by the
    // start-up code. Each one that is empty is skipped (its button is inert).
    struct Module {
        // Shows the CLSS read window (maker 7) or the dc3500 read window
        // (maker 1, type 3) modally with the system's data.
        std::function<void(const Anlagendaten&)> clssLesen;
        std::function<void(const Anlagendaten&)> dc3500Lesen;
        // The maintenance picker with kind "1"; nothing when cancelled.
        std::function<std::optional<GewaehlteWartung>()> holeWartung;
        // Panel code 22: reloads the ESPA keywords, sets the receiver's test
        // flags, copies the port values and opens its port (`mitPausen`: 250 ms
        // before and after applying them, for the unlock).
        std::function<void(const PortWerte&, bool mitPausen)> espaStarten;
        // Panel code 51: initialises the display converter, sets its test
        // flags and copies the port values; opens its port when `oeffnen`.
        std::function<void(const PortWerte&, bool oeffnen)> wandlerStarten;
        // Panel code 50: the USI4 poll timer.
        std::function<void()> usi4StarteTimer;
        std::function<void()> usi4StoppeTimer;
        // Closes the display converter's and the ESPA receiver's ports.
        std::function<void()> nebenportsSchliessen;
        // "Dectomat 3500 Cache löschen": the ESPA memory-clearing dialog.
        std::function<void()> espaCacheLoeschen;
    };
    Module module;

    // Creates the maintenance ("Start"); by default FmWartung->NeueWartung.
    using StartAktion = std::function<void(
        const QString& vertragsNr, const QString& anlagenNr, const QString& projektBez, const QString& hersteller,
        const QString& anlagenTyp, int iHersteller, int iAnlagenTyp, int iDruckerTyp)>;
    StartAktion onStart;

    // The buttons and the keys.
    void cxButton1Click();  // "Eingaben prüfen"
    void cxButton2Click();  // "Konfigurieren"
    void cxButton3Click();  // the interface test
    void cxButton4Click();  // "Rohdaten"
    void cxButton5Click();  // "Dectomat 3500 Cache löschen"
    void cxButton6Click();  // refresh the port list
    void WartungHolen();  // the picker button of the system number
    void ZurueckClick();
    void WeiterClick();
    void AbbruchClick();
    void StartClick();
    void Freischalten();  // Ctrl+F12: unlock without a test detector
    // Handles the wizard's keys (F2, Ctrl+F2, Ctrl+F12); true when handled.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Closing stops the check's timers and closes the wizard's port.
    void done(int result) override;

    // The chooser's choice of a port (also a typed name).
    void nrDeviceBox1Change(const QString& portName);
    // The wizard's intake: frames a received block, then dispatches its lines.
    void nrComm1AfterReceive(const QByteArray& block);

    // The port's values in the stored form.
    PortWerte portWerte() const;

    // The status line.
    QString statusText() const;
    QColor statusFarbe() const { return m_statusFarbe; }
    bool statusBlinkt() const;
    QColor portFarbe() const { return m_portFarbe; }  // of the port description
    static QColor orange() { return Statuszeile::orange(); }
    static QColor gruen() { return Statuszeile::gruen(); }

    // Page 1.
    QStackedWidget* pages = nullptr;
    QLineEdit* cxButtonEdit1 = nullptr;  // "Anlagen Nr."
    QAction* actWartungHolen = nullptr;  // its picker button
    QLineEdit* cxButtonEdit2 = nullptr;  // "Vertrags Nr."
    QLabel* cxLabel4 = nullptr;  // project name
    QPushButton* cxButton1 = nullptr;  // "Eingaben prüfen"
    Statuszeile* RzGlyphStatus1 = nullptr;  // status line
    // Page 2.
    QLabel* lbSchnittstelle = nullptr;
    QComboBox* nrDeviceBox1 = nullptr;  // port chooser, editable
    QLabel* cxLabel9 = nullptr;  // port description
    QPushButton* cxButton6 = nullptr;  // refresh
    QPushButton* cxButton2 = nullptr;  // "Konfigurieren"
    QLabel* lbHersteller = nullptr;
    QComboBox* cbHersteller = nullptr;
    QLabel* lbAnlagenTyp = nullptr;
    QComboBox* cbAnlagenTyp = nullptr;
    QLabel* lbDruckerTyp = nullptr;
    QComboBox* cbDruckerTyp = nullptr;
    QPushButton* cxButton3 = nullptr;  // interface test
    QPushButton* cxButton4 = nullptr;  // "Rohdaten"
    QPushButton* cxButton5 = nullptr;  // "Dectomat 3500 Cache löschen"
    QLabel* cxLabel8 = nullptr;  // "ACHTUNG, ..."
    // The wizard's buttons.
    QPushButton* btnZurueck = nullptr;
    QPushButton* btnWeiter = nullptr;
    QPushButton* btnAbbruch = nullptr;
    QPushButton* btnStart = nullptr;

    SerialPort* nrComm1 = nullptr;  // the wizard's own port
    QTimer* CheckCloudTimer = nullptr;  // 1000 ms, armed by the check

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int herstellerIndex() const;
    int anlagenTypIndex() const;
    void fuelleHersteller();
    void fuelleAnlagenTypen(int hersteller);
    void herstellerGewaehlt();
    void anlagenTypGewaehlt();
    void druckerTypGewaehlt();
    void aktualisiereAnsicht();
    void setzePortElemente(bool sichtbar);
    void fuellePortListe(const QString& zusaetzlich = {});
    void wendeGespeicherteEinstellungenAn();
    void zeigePortBeschreibung();
    void beschreibePort();
    void speicherePort();
    void zeigeSeite(int seite);
    void setzeWeiter(bool frei);
    void setzeStatus(const QString& text, bool blinkt);
    QStringList kopfZeilen(const QString& schnittstelle, bool mitDruckerTyp) const;
    void schreibeTestKopf(const QString& schnittstelle);
    Anlagendaten anlagendaten() const;
    void uebergabe(const std::function<void(const Anlagendaten&)>& lesefenster, const QString& schnittstelle);
    void schnittstellenTest();
    void oeffneEigenenPort();
    // Runs a port's opening; its failure says what to check, then the system's reason.
    void mitPortHinweis(const std::function<void()>& oeffnen);
    void schliesseEigenenPort();
    void laufeGeschuetzt(const std::function<void()>& handler);

    LineCutter m_cutter;  // the wizard's own line buffer
    QColor m_statusFarbe;
    QColor m_portFarbe;
    bool m_weiterFrei = false;
};

extern TFmWartungsStartNeu* FmWartungsStartNeu;
