#pragma once

#include "netpanels/dc3500link.h"
#include "netpanels/gltlib.h"
#include "netpanels/linkwartung.h"

#include <QByteArray>
#include <QString>

class QAction;
class QTableView;
class QToolButton;

// The maintenance of a dc3500 panel over its building-management link. The
// read window starts it; the window writes the Wartung row (kind dc3500, no
// status messages), connects to the panel, and turns every alarm of a
// detector into a detector event on the road the link windows share.
//
// Nothing here blocks on the link: bad values and socket errors go to the
// log and the status line; the reconnect after the panel's "Connection
// Timeout" runs from a timer.
class TFrmWartung_dc3500GLT : public LinkWartungFenster {
    Q_OBJECT
public:
    explicit TFrmWartung_dc3500GLT(QWidget* parent = nullptr);
    ~TFrmWartung_dc3500GLT() override;

    // Creates the maintenance, starts the link to glt::stIP_Adresse and
    // shows the window modally; returns when it closes.
    void NeueWartung(const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sProjekt,
                     const QString& sHersteller, const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                     int iDruckerTyp);

    // The menu commands.
    void dxBarButton1Click();  // "Wartung starten"
    void dxBarButton4Click();  // "Wartung beenden"
    void dxBarButton13Click();  // "Drucken /Export"
    // Commands that no menu item sends.
    void dxBarButton10Click();  // sounders off
    void dxBarButton11Click();  // maintenance mode on
    void dxBarButton12Click();  // maintenance mode off
    bool FormKeyDown(int key);  // F9: the link log; true when handled

    int reconnectDelayMs = Dc3500Link::kReconnectDelayMs;

    Dc3500Link* SendSocket = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton4 = nullptr;
    QAction* dxBarButton13 = nullptr;
    QToolButton* dxBarSubItem1 = nullptr;  // "LOG"
    QAction* dxBarButton14 = nullptr;  // "BMA Log"
    QAction* dxBarButton15 = nullptr;  // "Cloud Log"
    QAction* dxBarButton16 = nullptr;  // "Firebase Log"
    QAction* dxBarButton17 = nullptr;  // "Rohdaten log"
    QTableView* cxGrid1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void schreibeLog(const QString& text) override { SchreibeEMALog(text); }
    void trenne() override;

private:
    void SchreibeEMALog(const QString& text);
    void SendSocketConnect();
    void SendSocketDisconnect();
    void CheckAnlage();
    void PruefeDatenAufBlocks(const glt::PanelMessage& message);
    void nachTyp(const glt::PanelMessage& message);
    void nachEventHead(const glt::PanelMessage& message);
    void WerteEventAus(const QString& text);
    void sendeBefehl(const QByteArray& json);
    void zeigeStartBereit();  // "Wartung starten" again once the link is down for good
};

extern TFrmWartung_dc3500GLT* FrmWartung_dc3500GLT;
