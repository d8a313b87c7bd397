#pragma once

#include "workflow/rowtable.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class TFrmCuravox_Zarn_Utils;
class TFrmCuravox_Serutils;
class TFrmCuravox_Helper;
struct TWartungsmeldung;

struct TVirtZimmer {
    int SatzID = 0;
    int Geprueft = 0;
    int Gesendet = 0;
    int Mark = 0;
    QString Anzeigename;
    QString SerienNr;
    QString Typ;
    int StationsID = 0;
    QString Stationsbez;
};

struct TVirtModul {
    int SatzID = 0;
    int Geprueft = 0;
    int Gesendet = 0;
    QString Anzeigename;
    QString Seriennr;
    QString Typ;
    QString ZimmerSerienNr;
    int StationsID = 0;
    QString StationsBez;
    QString Sichtpruefung;  // "JA" or "NEIN"
    QString Sichtpruefungtext;
    QString Bemerkung;
    QString Modulort;
};

// Button states: 0 none, 3 to test, 1 tested.
struct TVirtTaster {
    int SatzID = 0;
    QString ModulSerienNr;
    int ModulTyp = 0;
    int TasterTyp = 0;
    int Ruf = 0;
    int ANW = 0;
    int Arzt = 0;
    int vital = 0;
    int ANW2 = 0;
    QString Anzeigename;
};

struct TVirtProtokoll {
    QDate Datum;  // invalid when the panel's date did not parse
    QString DatumText;  // as received
    QDateTime Empfangen;
    QString Uhrzeit;
    QString Ereignis;
    QString Message;
    QString ModulSeriennr;
    QString ZimmerSerienNr;
};

// Runs the maintenance's jobs (the panel's events, the app's commands) one
// after another: a job that arrives while one runs, or while a handler holds
// a `Sperre` (its waits process events), waits its turn.
class CuravoxAblauf {
public:
    class Sperre {
    public:
        explicit Sperre(CuravoxAblauf& ablauf);
        ~Sperre();
        Sperre(const Sperre&) = delete;
        Sperre& operator=(const Sperre&) = delete;

    private:
        CuravoxAblauf& m_ablauf;
    };

    void ausfuehren(std::function<void()> job);
    bool beschaeftigt() const { return m_sperren > 0; }
    int wartend() const { return int(m_jobs.size()); }
    void verwerfen() { m_jobs.clear(); }

private:
    void abarbeiten();

    int m_sperren = 0;
    std::deque<std::function<void()>> m_jobs;
};

// The append-only record of a nurse-call maintenance in `Daten` beside the
// program: one JSON object a line, each line flushed and synced to the disk
// before `schreibe` returns true. A failed write is reported once through
// `fehler` with its reason; later lines are still tried.
class CuravoxProtokollDatei {
public:
    ~CuravoxProtokollDatei();
    // "SRA_Protokoll_<safe name>_<yyyyMMdd_HHmmss>.txt"; false (reported) when it cannot be opened.
    bool oeffne(const QString& name, const QDateTime& wann);
    void schliesse();
    bool istOffen() const { return m_datei.isOpen(); }
    QString pfad() const { return m_pfad; }
    bool schreibe(const QByteArray& zeile);
    bool fehlgeschlagen() const { return m_fehler; }
    static QString dateiName(const QString& name, const QDateTime& wann);

    std::function<void(const QString& grund)> fehler;

private:
    void melde(const QString& grund);
    QFile m_datei;
    QString m_pfad;
    bool m_fehler = false;
    bool m_gemeldet = false;
};

// The in-memory tables of a nurse-call maintenance (rooms, their modules,
// the modules' buttons, the event protocol) and the check bookkeeping that
// decides when a module and a room count as checked. A room is completed by
// the events and visual checks of that room. Every result is written to the
// protocol file before the app is told.
class TFrmCuravox_Zarn_Data : public QObject {
    Q_OBJECT
public:
    TFrmCuravox_Zarn_Data(TFrmCuravox_Zarn_Utils& zarn, TFrmCuravox_Serutils& ser, TFrmCuravox_Helper& helper,
                          QObject* parent = nullptr);
    ~TFrmCuravox_Zarn_Data() override;

    RowTable<TVirtZimmer> virtZimmer;
    RowTable<TVirtModul> virtModule;
    RowTable<TVirtTaster> virtTaster;
    QList<TVirtProtokoll> virtProtokoll;
    int virtReportDataCount() const { return 0; }  // nothing fills the report table
    bool offen = false;  // the tables are open (closed by CLoseAllDataBase)

    // The room under the cursor (-1 none), and the module.
    int aktZimmer = -1;
    int aktModul = -1;

    // App messages and the serialised jobs.
    std::function<void(const QString& text)> publish;  // on the app topic
    std::function<QString()> zimmerListe;  // the room list message
    std::function<void(qint64 ms)> warte;  // processes events; SleepWithoutFreeze when empty
    CuravoxAblauf ablauf;
    CuravoxProtokollDatei protokoll;
    std::function<QDateTime()> uhr;  // now, when empty

    void ResetAllTables();
    void ResetAndFillTable();
    void GetZimmerDaten();
    void GetModulDaten();
    void GetTasterDaten();
    void SetModuleRufStatus(const QString& sModulserNum, int iRufCode, int iStatus);
    void SetModulAlsGeprueft(const QString& sModulID, const QString& sZimmerID);
    void SetzeModulSichtpruefung(const QString& aModulID, const QString& aStatus, const QString& sNotiz);
    // Puts a room into test mode (the one there before leaves it first) or out of it.
    void SetZimmerStatusFromApp(const QString& sZimmerSerNum, bool bStatus);
    // No module of the room is unchecked (also for a room without modules).
    bool CheckModuleAlleGeprueft(const QString& zimmerSerie) const;
    void AddProtokollData(const QString& aDatum, const QString& aUhrzeit, const QString& aEreignis,
                          const QString& aMessage, const QString& aModulSerNum, const QString& aZimmSerNum);
    void SetzeModulDatenSatz(const QString& sModulID);
    void CLoseAllDataBase();

    // The evaluation of a maintenance event after its decoding.
    void WerteWartungsmeldung(const TWartungsmeldung& m);
    // The technician's double-click: test mode on or off. False when another
    // room is recorded as marked (nothing changes).
    bool ZimmerUmschalten(int zeile);
    // Takes the room in test mode out of it (request "81", app told) and
    // stops the app's commands: the end of a maintenance.
    void BeendeTestmodus();

    int zimmerZeile(const QString& serie) const;
    int modulZeile(const QString& serie) const;
    int tasterZeile(const QString& serie) const;
    QString markiertesZimmer() const;

signals:
    void geaendert();  // a table's rows or the cursor changed

private:
    QDateTime jetzt() const;
    void warten(qint64 ms);
    void schreibeProtokoll(const char* art, const QString& zimmer, const QString& modul,
                           const QList<std::pair<const char*, QString>>& werte = {});
    void melde(const QString& text);
    void zimmerFertig(int zeile, const QString& datum, const QString& zeit);
    void zimmerAus(const QString& serie, bool appSagen);

    TFrmCuravox_Zarn_Utils& m_zarn;
    TFrmCuravox_Serutils& m_ser;
    TFrmCuravox_Helper& m_helper;
    int m_satzId = 0;
};

extern TFrmCuravox_Zarn_Data* FrmCuravox_Zarn_Data;
