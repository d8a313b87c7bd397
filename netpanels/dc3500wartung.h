#pragma once

#include "netpanels/dc3500link.h"
#include "netpanels/gltlib.h"
#include "workflow/maintenancerecord.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSqlRecord>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QTimer;
class QToolButton;
class RecordTableModel;

// The maintenance of a dc3500 panel over its building-management link. The
// read window starts it; the window writes the Wartung row (kind dc3500, no
// status messages), connects to the panel, and turns every alarm of a
// detector into a detector event: stored first, then queued to the cloud
// with the push behind it. The cloud's acknowledgement (the call-back queued
// with the event) confirms exactly that row and then marks the window's
// grid. "Wartung beenden" waits for the queue, transfers the panel file and
// ends the row.
//
// Nothing here blocks on the link: bad values and socket errors go to the
// log and the status line; the reconnect after the panel's "Connection
// Timeout" runs from a timer.
class TFrmWartung_dc3500GLT : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit TFrmWartung_dc3500GLT(QWidget* parent = nullptr);
    ~TFrmWartung_dc3500GLT() override;

    // Creates the maintenance, starts the link to glt::stIP_Adresse and
    // shows the window modally; returns when it closes.
    void NeueWartung(const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sProjekt,
                     const QString& sHersteller, const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                     int iDruckerTyp);

    // The call-back of the event stored as `rowDSN` and sent under `mid`:
    // confirms that row and, while the window still runs that maintenance,
    // marks its grid row.
    static void SchreibeJsonSatz(const QString& rowDSN, int mid, QPointer<TFrmWartung_dc3500GLT> window,
                                 quint64 run);

    // The menu commands.
    void dxBarButton1Click();  // "Wartung starten"
    void dxBarButton4Click();  // "Wartung beenden"
    void dxBarButton13Click();  // "Drucken /Export"
    // Commands that no menu item sends.
    void dxBarButton10Click();  // sounders off
    void dxBarButton11Click();  // maintenance mode on
    void dxBarButton12Click();  // maintenance mode off
    bool FormKeyDown(int key);  // F9: the link log; true when handled

    QString sSatzDSN;  // the maintenance row
    QString strTmpWartungsDSN;  // kept after the close for late acknowledgements
    bool bFtpJN = false;  // an FTP server is set (read when shown)

    // Time of the row, the events without a panel date, and their log; empty is the computer's clock.
    Clock clock;
    MaintenanceRecord record;
    int reconnectDelayMs = Dc3500Link::kReconnectDelayMs;

    // While the file is locked by another program, alarms wait in memory, in
    // order, and this timer stores them (then sends them) once it is free.
    static constexpr int kSpeicherWiederholungMs = 500;
    void speichereWartende();
    int wartendeMeldungen() const { return int(m_wartend.size()); }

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
    QPlainTextEdit* cxMemo1 = nullptr;

    // What the window shows.
    QString panelText(int panel) const;  // status panels 0 to 2
    QString statusLine() const;  // the link's last problem
    QString speicherHinweis() const;  // events cannot be stored
    QString cloudHinweis() const;  // the cloud does not answer
    QStringList memoLines() const;
    QList<QSqlRecord> detailRows() const;  // the grid's rows

public slots:
    void done(int result) override;  // every way of closing ends the link

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QDateTime now() const;
    void SchreibeEMALog(const QString& text);
    void SendSocketConnect();
    void SendSocketDisconnect();
    void CheckAnlage();
    void PruefeDatenAufBlocks(const glt::PanelMessage& message);
    void nachTyp(const glt::PanelMessage& message);
    void nachEventHead(const glt::PanelMessage& message);
    void WerteEventAus(const QString& text);
    void sendeBefehl(const QByteArray& json);
    void ladeDetails();
    void schreibeZaehler();
    void zeigeHinweise();
    // An alarm on its way into the database.
    struct Meldung {
        QString wartungDSN;
        MaintenanceRecord::Event event;
        QString schluessel;  // number and date; empty without a number
        QString beschreibung;  // for the logs
        quint64 run = 0;  // sent only while the window still runs it
    };
    enum class Ausgang { Gespeichert, Warten, Verloren };
    Ausgang speichere(const Meldung& meldung);
    void sende(const MaintenanceRecord::Event& event, const QString& rowDSN);
    void stelleZurueck(Meldung meldung);
    void speicherFehler(const Meldung& meldung, const QString& grund);
    void markiereBestaetigt(const QString& rowDSN);
    void zeigeStartBereit();  // "Wartung starten" again once the link is down for good
    void beende();

    RecordTableModel* m_details = nullptr;
    QHash<QString, int> m_zeileNachDSN;
    // Alarms stored in this maintenance, by panel event number and date array.
    QSet<QString> m_gespeicherteEvents;
    QLabel* m_panels[3] = {};
    QLabel* m_status = nullptr;
    QLabel* m_speicherHinweis = nullptr;
    QLabel* m_cloudHinweis = nullptr;
    QString m_projekt;
    QString m_vertragsNr;
    QString m_anlagenNr;
    int m_unbestaetigt = 0;
    bool m_speicherFehler = false;  // the last alarm could not be stored
    bool m_speicherFehlerGesagt = false;
    QList<Meldung> m_wartend;
    QString m_wartenGrund;
    bool m_wartenGesagt = false;
    QTimer* m_speicherTimer = nullptr;
    quint64 m_run = 0;  // raised by NeueWartung and at the close
};

extern TFrmWartung_dc3500GLT* FrmWartung_dc3500GLT;
