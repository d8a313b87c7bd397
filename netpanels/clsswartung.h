#pragma once

#include "netpanels/clssevents.h"
#include "netpanels/linkwartung.h"

#include <QString>

class QAction;
class QTableView;
class QTimer;
class QToolButton;
class QWebSocket;
class TFrmCLSS_Setting;

// The maintenance of a CLSS fire system over the gateway's event stream: a
// secure WebSocket on the gateway's "/wsevent", subscribed to the system's
// GUID, with the program's TLS roots and proxy. Every accepted detector
// event takes the road the link windows share (stored first, then sent and
// pushed, confirmed by its call-back). An event whose EventID is stored in
// this maintenance already is dropped; one without an EventID never is. A
// dropped stream is shown and reconnected with a growing pause; the stream
// ends with the window.
class TFrmCLSS_Wartung : public LinkWartungFenster {
    Q_OBJECT
public:
    static constexpr int kErsteWartezeitMs = 1000;
    static constexpr int kLaengsteWartezeitMs = 60000;

    explicit TFrmCLSS_Wartung(QWidget* parent = nullptr);
    ~TFrmCLSS_Wartung() override;

    // Creates the maintenance, connects to the gateway and shows the window
    // modally; returns when it closes. The configuration read before is in
    // the CLSS model.
    void NeueWartung(const QString& sProjektVertragNr, const QString& sPojektAnlagenNr, const QString& sProjektBez,
                     const QString& sHersteller, const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                     int iDruckerTyp);

    // Evaluates one text of the gateway.
    void WerteTextAus(const QString& text);

    // The menu commands.
    void dxBarButton1Click();  // "Wartung starten"
    void dxBarButton2Click();  // "Wartung beenden"
    void dxBarButton8Click();  // "Datensatz Simulation": shown only, never stored or sent
    bool FormKeyDown(int key);  // F8 the simulation command, F9 the memo; true when handled

    // The sample event of "Datensatz Simulation".
    static QString beispielEreignis();

    // The settings and the model; FrmCLSS_Setting and ClssLib::CLSSAnlage when not set.
    TFrmCLSS_Setting* setting = nullptr;
    ClssLib::TClssAnlage* anlage = nullptr;
    int ersteWartezeitMs = kErsteWartezeitMs;  // the pause before the first reconnect, doubled up to the longest
    int laengsteWartezeitMs = kLaengsteWartezeitMs;

    bool verbunden() const;
    int naechsteWartezeitMs() const { return m_wartezeitMs; }

    QWebSocket* WSClient = nullptr;
    QAction* dxBarButton1 = nullptr;  // "Wartung starten"
    QAction* dxBarButton2 = nullptr;  // "Wartung beenden"
    QAction* dxBarButton3 = nullptr;  // "Drucken /Export"
    QToolButton* dxBarSubItem1 = nullptr;  // "LOG"
    QAction* dxBarButton4 = nullptr;  // "BMA Log"
    QAction* dxBarButton5 = nullptr;  // "Cloud Log"
    QAction* dxBarButton6 = nullptr;  // "Firebase Log"
    QAction* dxBarButton7 = nullptr;  // "Rohdaten Log"
    QAction* dxBarButton8 = nullptr;  // "Datensatz Simulation"
    QTableView* cxGrid2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void schreibeLog(const QString& text) override;
    void trenne() override;

private:
    TFrmCLSS_Setting* settings() const;
    ClssLib::TClssAnlage& model() const;
    void memo(const QString& line);
    void verbinde();
    void WSClientConnected();
    void WSClientDisconnected();
    void planeNeuenVersuch();
    // Reads and rates one event; stores it only when `speichern`.
    void werteEreignisAus(const QString& text, const ClssEvents::GelesenerText& gelesen, bool speichern);

    QString m_url;
    bool m_laeuft = false;  // the stream belongs to a running maintenance
    int m_wartezeitMs = kErsteWartezeitMs;
    int m_ausgewertet = 0;  // numbers the trace's marker lines
    QTimer* m_neuerVersuch = nullptr;
};

extern TFrmCLSS_Wartung* FrmCLSS_Wartung;
