#pragma once

#include "workflow/verbindungsausfall.h"

#include "workflow/maintenancerecord.h"
#include "workflow/report.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <QHash>
#include <QList>
#include <QPair>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMargins;
class QRect;
class QSize;
class QTimer;
class QTableView;
class QToolBar;
class RecordTableModel;

// The frame a window manager puts around a top-level window (title bar and
// borders), assumed while the real one is not known yet.
QMargins angenommenerFensterRahmen();
// The client size nearest to `gewuenscht` that, with `rahmen` around it, fits into `frei`.
QSize passendeGroesse(const QSize& gewuenscht, const QRect& frei, const QMargins& rahmen);
// Shrinks a top-level window so that it fits, frame included, into its screen's available area.
void passeInBildschirm(QWidget& fenster);

// The fire-alarm maintenance window and the writers of Wartung and WartDetail.
class TFmWartung : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit TFmWartung(QWidget* parent = nullptr);
    ~TFmWartung() override;

    // Creates the maintenance and shows the window modally until it is left.
    void NeueWartung(const QString& sProjektVertragNr, const QString& sPojektAnlagenNr, const QString& sProjektBez,
                     const QString& sHersteller, const QString& sAnlagenTyp, int iHersteller, int iAnlagenTyp,
                     int iDruckerTyp);
    // Continues a stored maintenance (WartungStatus 0 or 1) and shows the window.
    void WartungWiederaufnahme(const QString& sWiederSatzDSN);
    // The same without the check request and the version line.
    void BearbeiteWartung(const QString& sBearbDSN);

    // Stores one detector event of the running maintenance, committed, and
    // shows its row; `gespeichert` then runs with the row's DSN (the send goes
    // there: only a stored event may be sent). While the file is locked by
    // another program, cannot be written for now or is damaged, the event
    // waits in memory, in order behind every event waiting before it, named
    // in the BMA log (kept through a crash), and the retry timer stores it
    // when a write succeeds again; `gespeichert` runs then only while its
    // maintenance still runs in this window. An event the database refuses
    // is lost and named. The technician is told once per outage, and the
    // window shows it until a store succeeds again.
    // Returns the DSN when the event was stored at once, else empty.
    QString SchreibeSatz(const QString& sMeldDatum, const QString& sMeldUhrzeit, const QString& sMeldCounter,
                         const QString& sMeldEreignis, const QString& sMeldMelderNr, const QString& sMeldGruppe,
                         const QString& sMeldText, std::function<void(const QString& dsn)> gespeichert = {});
    // Events waiting to be stored, of any maintenance.
    int wartendeMeldungen() const { return int(m_wartend.size()); }
    // The retry timer's handler: stores the waiting events in order until
    // one has to wait again.
    static constexpr int kSpeicherWiederholungMs = 500;
    void SpeicherTimerTick();
    bool speicherTimerLaeuft() const;
    // At the program's end: the waiting events are tried once more; the
    // technician is told how many are still not stored (the kept list in
    // the log folder names each).
    void VorProgrammEnde();
    // Contract and system number of the running maintenance as stored.
    QPair<QString, QString> vertragUndAnlage() const;
    // The cloud accepted the event of row `satzDSN`, sent under `mid`. While
    // the file is locked the confirmation is kept and stored by the retry timer.
    void SchreibeJsonSatz(const QString& satzDSN, int mid);
    // Acknowledgements of the status messages.
    void SchreibeWartungStart();
    void SchreibeWartungPause();
    void SchreibeWartungWieder();
    void SchreibeWartungEnde();
    // Detector rows of the running maintenance not yet confirmed by the cloud.
    int CheckCloudEintraege();
    // 1 when the first Anlagen_BMA_Setting row names an FTP server, else 0.
    int HoleDateiUpload();

    // The tool-bar commands. None of them runs while a send is in progress.
    void WartungStarten();
    void WartungUnterbrechen();
    void WartungBeenden();
    void DruckenExport();  // "Drucken /Export"

    // The panel file at the end of a maintenance: each runs its registration.
    void LadeDateiFtp();
    void LadeDateiCloud();

    // The window's service keys (F2, F3, F5, F6); true when the key was one of them.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    QString sSatzDSN;  // the running maintenance
    QString strTmpWartungsDSN;
    bool bFtpJN = false;  // an FTP server is set (read before every showing)

    // Time of the status columns and of the stored rows; empty means the computer's clock.
    Clock clock;
    // The writer of the maintenance tables (its clock is `clock`).
    MaintenanceRecord record;

    // The lasting notes of the status bar; empty while all is well.
    QString cloudHinweis() const;  // the cloud does not answer the queued events
    QString speicherHinweis() const;  // events cannot be stored
    QString verbindungHinweis() const;  // the panel's serial link is lost
    // When the panel's link was lost and back again during this walk test
    // (an open interval has an invalid end).
    QList<QPair<QDateTime, QDateTime>> verbindungsAusfaelle() const { return m_ausfall.ausfaelle(); }
    // The serial link of the panel failed or came back (the start-up wiring
    // connects the receiving ports to these).
    void VerbindungVerloren(const QString& grund);
    void VerbindungWieder();

    // Registrations made by the start-up code; an empty one does nothing.
    std::function<void()> onLadeDateiFtp;  // transfer mode 1
    std::function<void()> onLadeDateiCloud;  // transfer mode 2
    std::function<void()> onFirebaseLog;  // "Firebase Log": the push log window
    std::function<void()> onFirebaseSimu;  // F5: the push simulator
    // F6: the detector-row editor with DSN, group, detector and text of the
    // selected row; nothing when it was cancelled.
    struct SatzAenderung {
        QString gruppe;
        QString melder;
        QString melderText;
    };
    // Stores the edited texts of one detector row (its cloud status stays).
    static void SchreibeMelderTexte(const QString& dsn, const SatzAenderung& aenderung);
    std::function<std::optional<SatzAenderung>(const QString& dsn, const QString& gruppe, const QString& melder,
                                               const QString& melderText)>
        onSatzBearbeiten;
    // Receivers with ports of their own: the ESPA receiver (panel code 22),
    // the display converter (51), and the poll timer of the USI4 terminal (50).
    struct Empfaenger {
        std::function<void()> openEspaPort;
        std::function<void()> closeEspaPort;
        std::function<void()> openConverterPort;
        std::function<void()> closeConverterPort;
        std::function<void()> startUsi4Timer;
        std::function<void()> stopUsi4Timer;
        // The walk-test flags of FmBMALib have changed; the receivers copy them.
        std::function<void()> flagsChanged;
    };
    Empfaenger empfaenger;

    // Held while a blocking send runs (the end message here, the detector
    // message of the report step): the commands are disabled and refuse to run.
    class SendeSperre {
    public:
        explicit SendeSperre(TFmWartung* wartung);
        ~SendeSperre();
        SendeSperre(const SendeSperre&) = delete;
        SendeSperre& operator=(const SendeSperre&) = delete;

    private:
        TFmWartung* m_wartung;
    };
    bool sendetGerade() const { return m_sendDepth > 0; }

    // The detector rows of the running maintenance as the report's data set.
    QList<ReportRow> detailRows() const;
    QString statusText() const;

    QToolBar* toolBar = nullptr;
    QAction* actWartungStarten = nullptr;
    QAction* actWartungUnterbrechen = nullptr;
    QAction* actWartungBeenden = nullptr;
    QAction* actBMALog = nullptr;
    QAction* actCloudLog = nullptr;
    QAction* actLoeschen = nullptr;
    QAction* actFirebaseLog = nullptr;
    QAction* actMQTTLog = nullptr;
    QAction* actDrucken = nullptr;
    QTableView* gridWartung = nullptr;  // the running maintenance
    QTableView* gridDetail = nullptr;  // its detector rows

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    void reject() override;  // Escape does not leave the window

private:
    QDateTime now() const;
    QString stempel() const;  // now() as the BMA log's lines begin
    // Lets the event queue send what it holds before a pause or the end;
    // false when the technician went on without waiting (the queue is emptied).
    bool warteAufMeldungen();
    void sendeStatus(MaintenanceRecord::Status status);
    void zeigeHinweise();

    // An event of a maintenance on its way into the database.
    struct Meldung {
        QString wartungDSN;
        MaintenanceRecord::Event event;
        QString beschreibung;  // for the BMA log
        std::function<void(const QString& dsn)> gespeichert;
    };
    enum class Ausgang { Gespeichert, Warten, Verloren };
    Ausgang speichere(const Meldung& meldung, QString& dsn);
    Ausgang bestaetige(const QString& satzDSN, int mid);
    void starteSpeicherTimer();
    void stelleZurueck(Meldung meldung);
    void speichereWartende();
    void wiederGespeichert();
    // Before a pause or the end: stores what waits, or asks to try again;
    // true when nothing waits any more.
    bool speichereVorStatus();
    void datenbankBeschaedigt();
    void verbindeMelderSender();
    // Sets the walk-test flags that are given and tells the receivers.
    void setzeFlags(std::optional<bool> wartungStart, std::optional<bool> melderTest, std::optional<bool> melderSenden);
    void oeffnePanelPort();
    void schliessePanelPort(bool allePorts);
    void setzeStatusZeit(MaintenanceRecord::Status status);
    void ladeWartung();
    void ladeDetails();
    void schreibeStatuszeile();
    void setzeLaufend(const QString& dsn);
    void fortsetzen(const QString& dsn, bool mitPruefung);
    void zeige();
    void verlassen();
    void bearbeiteSatz();

    RecordTableModel* m_wartungModel = nullptr;
    RecordTableModel* m_detailModel = nullptr;
    QHash<QString, int> m_zeileNachDSN;  // detector rows of the grid by their DSN
    int m_unbestaetigt = 0;  // unconfirmed rows of the running maintenance
    QLabel* m_status = nullptr;
    QLabel* m_cloudHinweis = nullptr;
    QLabel* m_speicherHinweis = nullptr;
    QLabel* m_verbindungHinweis = nullptr;
    Verbindungsausfall m_ausfall{QStringLiteral("BMZ"), QStringLiteral("Brandmeldezentrale")};
    QList<Meldung> m_wartend;  // in the order they came
    QList<QPair<QString, int>> m_offeneBestaetigungen;  // row DSN and id of answers not stored yet
    QString m_wartenGrund;  // why the first of them waits
    QTimer* m_speicherTimer = nullptr;  // made when the first event has to wait
    bool m_verloren = false;  // an event was refused since the last stored one
    bool m_stoerungGemeldet = false;  // the technician was told of this outage
    bool m_imSpeichern = false;
    bool m_senderVerbunden = false;
    bool m_detailNachMID = false;  // after a resume the rows are ordered by message id
    bool m_verlassen = false;  // the window was left: events stored later are not sent by it
    int m_sendDepth = 0;
    QList<bool> m_enabledBeforeSend;
};

extern TFmWartung* FmWartung;
