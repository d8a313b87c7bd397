#pragma once

#include "workflow/maintenancerecord.h"
#include "workflow/report.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;
class RecordTableModel;

// The maintenance history: every stored maintenance with the detector rows of
// the current one. It resumes an open or paused maintenance, deletes one
// after copying it into the backup table, prints its detector list, repairs
// status values with function keys and re-sends to the cloud, through the
// re-send client FmSynAPI, whatever the cloud has not confirmed.
class TFmWartungshistorie : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    enum class Ansicht { Alle, CloudNichtGesendet, WartungNichtBeendet, WartungsPause };

    explicit TFmWartungshistorie(QWidget* parent = nullptr);
    ~TFmWartungshistorie() override;

    // Each shows the window modally over its list and returns when it closes.
    void Zeige();  // every maintenance, with the sort bar
    void ZeigeCloudNichtGesendet();  // CloudStatus 0
    void ZeigeWartungNichtBeendet();  // WartungStatus 0
    void ZeigeWartungsPause();  // WartungStatus 1

    // Acknowledgements of the re-send client, each on the maintenance being
    // re-sent (strTmpWartungsDSN). The re-send installs them in
    // FmSynAPI->receivers itself.
    void SchreibeJsonSatz(const QString& sMiteilungsID);
    void SchreibeStatus_WartungStart();
    void SchreibeStatus_WartungPause();
    void SchreibeStatus_WartungWiederAufnahme();
    void SchreibeStatus_WartungEnde();

    // The window's commands.
    void WartungWiederAufnehmen();  // "Wartung wieder aufnehmen"
    void WartungLoeschen();  // "Wartung löschen"
    void ExportDrucken();  // "Export / Drucken"
    void ZeigeLog();  // "Log": the re-send log window
    void DatenAnCloudSenden();  // "Daten an die Cloud senden"
    void Anwenden();  // sort by the choice of "Sortiert nach"
    void AlleAnzeigen();  // "Alle anzeigen"
    void AnsichtSpeichern();  // stores the list's column layout
    // F3, F5, F7, F8 and F9; true when the key is one of them.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // The DSN of the maintenance being (or last) re-sent.
    QString strTmpWartungsDSN;
    // Time of the stored values and of the log file names; empty means the computer's clock.
    Clock clock;
    // Pause after each re-sent detector event.
    int intSendePauseMs = 1000;

    // The current maintenance and its detector rows (empty record: none).
    QSqlRecord aktuelleWartung() const;
    QSqlRecord aktuellerMelder() const;
    int wartungAnzahl() const;
    QStringList gelisteteDSNs() const;  // the listed maintenances in list order
    bool waehleWartung(const QString& dsn);  // makes it current when listed
    bool waehleMelder(int row);
    QList<ReportRow> detailRows() const;
    ReportVariables reportVariables() const;
    Ansicht ansicht() const { return m_ansicht; }
    bool sendetGerade() const { return m_sendet; }
    QString statusText(int panel) const;  // 0 system, 1 contract, 2 number of detectors

    QTableView* gridWartungen = nullptr;
    QTableView* gridDetail = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;  // the re-send trace, shown while a re-send runs
    QWidget* sortBar = nullptr;
    QComboBox* cbSortiertNach = nullptr;
    QPushButton* btnAnwenden = nullptr;
    QPushButton* btnAlleAnzeigen = nullptr;
    QPushButton* btnWiederAufnehmen = nullptr;
    QPushButton* btnLoeschen = nullptr;
    QPushButton* btnDrucken = nullptr;
    QPushButton* btnLog = nullptr;
    QPushButton* btnSenden = nullptr;
    QPushButton* btnAnsichtSpeichern = nullptr;

public slots:
    void reject() override;  // not while a re-send runs

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One row of the send table.
    struct MelderZeile {
        QString dsn;
        QDateTime datum;
        QDateTime uhrzeit;
        QString ereignis;
        QString gruppe;
        QString melder;
        QString meldertext;
        int mitId = 0;
    };

    QDateTime now() const;
    void zeigeAnsicht(Ansicht ansicht);
    QStringList listenSpalten() const;
    void ladeWartungen(const QString& orderBy, const QString& behalteDSN = {});
    void neuLesen();  // the same statement again, keeping the current maintenance
    void ladeDetails();
    void aktuelleGeaendert();
    void setzeBefehle();
    void schreibeStatusleiste();
    void ladeAnsicht();
    static QString ansichtDatei();

    // Re-send steps.
    void sendeAnCloud(const QString& dsn);
    void StarteSendenAnCloud(const QSqlRecord& wartung);
    // The status messages among `welche` that are due.
    void sendeStatusmeldungen(const QString& dsn, const QList<MaintenanceRecord::Status>& welche);
    void LeereMelderTabelle();
    void LadeMelderDaten(const QString& dsn);
    void SendeMelderdaten();
    int pruefeDaten(const QString& dsn);
    bool SchreibeJsonLog(const QString& anlagenNr);
    void verbindeSynAPI();
    void memo(const QString& line);
    void offlineLog(const QString& line);

    // Sets a status message's flag; its time stays as stored.
    void setzeGesendet(MaintenanceRecord::Status status);
    void setzeCloudStatusZurueck();
    void bearbeiteMelder();

    RecordTableModel* m_wartungen = nullptr;
    RecordTableModel* m_details = nullptr;
    QLabel* m_panels[3] = {};
    Ansicht m_ansicht = Ansicht::Alle;
    QString m_where;  // condition of the list's statement
    QString m_orderBy;  // its order
    bool m_laedtListe = false;
    QList<MelderZeile> virtMelder;
    bool m_sendet = false;
    MaintenanceRecord m_record;
    QString m_sendeMelderDSN;  // the detector row whose event is on its way
    int m_sendeMelderMID = -1;
};

extern TFmWartungshistorie* FmWartungshistorie;
