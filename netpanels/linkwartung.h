#pragma once

#include "workflow/maintenancerecord.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class RecordTableModel;

// What the maintenance windows of the networked fire-panel links share: the
// Wartung row of the run (no status messages), the grid of its events, the
// memo, the status bar with its notes, the menu, and the road of a detector
// event: stored first, then queued to the cloud with the push behind it. The
// cloud's acknowledgement (the call-back queued with the event) confirms
// exactly that row and then marks the grid. While the file is locked by
// another program, events wait in memory, in order, and are stored (then
// sent) once it is free. "Wartung beenden" closes the link, waits for the
// queue, transfers the panel file and ends the row.
//
// A link window adds its connection and how it reads the panel's messages.
class LinkWartungFenster : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The captions in which the windows differ.
    struct Aufbau {
        QString titel;
        QString rohdatenLog;  // caption of the raw-data log's menu item
        int artDerAnlage = 0;  // MaintenanceRecord's kind of the rows
        int artDerWartung = 0;  // the kind of inspection while the window runs
        QString bereitZeile;  // the fire-panel log's line at a new maintenance
        // Where a confirmation that could not be stored is logged; it may
        // come after the window is gone.
        void (*bestaetigungsLog)(const QString& line) = nullptr;
    };

    ~LinkWartungFenster() override;

    // The call-back of the event stored as `rowDSN` and sent under `mid`:
    // confirms that row and, while the window still runs that maintenance,
    // marks its grid row.
    static void SchreibeJsonSatz(const QString& rowDSN, int mid, QPointer<LinkWartungFenster> window, quint64 run,
                                 void (*log)(const QString&));

    static constexpr int kSpeicherWiederholungMs = 500;
    void speichereWartende();
    int wartendeMeldungen() const { return int(m_wartend.size()); }

    QString sSatzDSN;  // the maintenance row
    QString strTmpWartungsDSN;  // kept after the close for late acknowledgements
    bool bFtpJN = false;  // an FTP server is set (read when shown)

    // Time of the row, the events without a panel date, and their log; empty is the computer's clock.
    Clock clock;
    MaintenanceRecord record;

    QTableView* cxGrid = nullptr;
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
    LinkWartungFenster(const Aufbau& aufbau, QWidget* parent);

    // The link's own lines: the memo and the window's log.
    virtual void schreibeLog(const QString& text) = 0;
    // Ends the link; nothing it sends afterwards belongs to the maintenance.
    virtual void trenne() = 0;

    // The menu: "Wartung starten", "Wartung beenden", "Drucken /Export" and
    // the "LOG" submenu with "BMA Log", "Cloud Log", "Firebase Log" and the
    // raw-data log. The window connects start and end.
    QToolBar* toolBar = nullptr;
    QAction* startAktion = nullptr;
    QAction* endeAktion = nullptr;
    QAction* druckAktion = nullptr;
    QToolButton* logMenue = nullptr;
    QAction* logAktionen[4] = {};
    QLabel* m_status = nullptr;

    QDateTime now() const;
    // A new maintenance: a new run, the row, the grid, the panels. False
    // after the message when the row could not be created.
    bool legeWartungAn(const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sProjekt,
                       const QString& sHersteller, const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                       int iDruckerTyp);
    // Enables the end, prepares the cloud client; the window then connects.
    void starteWartung();
    // "Wartung beenden": the link is closed, the queue waited for, the file
    // transferred, the end stored; the window closes.
    void beendeWartung();
    void zeigeBericht();  // "Drucken /Export"

    // A detector event of the panel. `schluessel` identifies it among the
    // events of this maintenance (empty: it cannot be told apart and is
    // always taken); false when it is stored already.
    bool meldeEreignis(const MaintenanceRecord::Event& event, const QString& schluessel,
                       const QString& beschreibung);
    bool gespeichert(const QString& schluessel) const { return m_gespeicherteEvents.contains(schluessel); }

    void schreibeZaehler();
    quint64 run() const { return m_run; }

    void showEvent(QShowEvent* event) override;

private:
    struct Meldung {
        QString wartungDSN;
        MaintenanceRecord::Event event;
        QString schluessel;
        QString beschreibung;  // for the logs
        quint64 run = 0;  // sent only while the window still runs it
    };
    enum class Ausgang { Gespeichert, Warten, Verloren };
    Ausgang speichere(const Meldung& meldung);
    void sende(const MaintenanceRecord::Event& event, const QString& rowDSN);
    void stelleZurueck(Meldung meldung);
    void speicherFehler(const Meldung& meldung, const QString& grund);
    void markiereBestaetigt(const QString& rowDSN);
    void ladeDetails();
    void zeigeHinweise();
    void beende();

    Aufbau m_aufbau;
    RecordTableModel* m_details = nullptr;
    QHash<QString, int> m_zeileNachDSN;
    QSet<QString> m_gespeicherteEvents;
    QLabel* m_panels[3] = {};
    QLabel* m_speicherHinweis = nullptr;
    QLabel* m_cloudHinweis = nullptr;
    QString m_projekt;
    QString m_vertragsNr;
    QString m_anlagenNr;
    int m_unbestaetigt = 0;
    bool m_speicherFehler = false;  // the last event could not be stored
    bool m_speicherFehlerGesagt = false;
    QList<Meldung> m_wartend;
    QString m_wartenGrund;
    bool m_wartenGesagt = false;
    QTimer* m_speicherTimer = nullptr;
    quint64 m_run = 0;  // raised by a new maintenance and at the close
};
