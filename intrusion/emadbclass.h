#pragma once

#include "workflow/maintenancerecord.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlRecord>
#include <QString>

#include <functional>

class QTimer;

// The header of an intrusion walk test as the window keeps it.
struct TRecWartung_DB {
    QString stDSN;
    QString stMandantDSN;
    QString stMandantName;
    QString stVertragsNr;
    QString stAnlagenNr;
    QString stProjektName;
    QString stTechnikerID;
    QString stTechnikerName;
    QString stHersteller;
    qint32 itHersteller = 0;
    QString stAnlageTyp;
    qint32 itAnlagenTyp = 0;
    QDateTime dtBeginWartung;
    QDateTime dtEndeWartung;
    QDateTime dtAnlageDatum;
    qint32 itWartungStatus = 0;
    QString stNotizen;
    qint32 itBeginGesendet = 0;
    qint32 itEndeGesendet = 0;
    QDateTime dtPauseWartung;
    qint32 itPauseGesendet = 0;
    QDateTime dtWiederAufWartung;
    qint32 itWiederAudGesendet = 0;
    qint32 itCloudStatus = 0;
    qint32 itDruckerTyp = 0;
    qint32 itDateiStatus = 0;
    QString stDateiName;
};

// One stored event of the walk test.
struct TRecDetailWartung_DB {
    QString stDSN;  // the stored WartDetail row
    QString stMadantDSN;
    QString stWartungDSN;
    QDateTime dtMelderDatum;
    QDateTime dtMelderUhrzeit;
    QString stEreignis;
    QString stBereich;
    QString stBereich_txt;
    QString stMelder;
    QString stSignal_Type;
    QString stMelderText;
    QString stZusatz;
    qint32 itClaudStatus = 0;  // 1 once the cloud confirmed it
    qint32 itTageDiff = 0;
    qint32 itMinDiff = 0;
    qint32 itMITID_Cloud = 0;
};

// The record of an intrusion walk test: its header and its events for the
// window, stored through MaintenanceRecord as they happen. The Wartung row
// (kind 2) is written with the first event under the run key made when the
// run starts, so a walk test that ends badly keeps every stored event; the
// end only closes the row.
class TFrmEMA_DB_Class : public QObject {
    Q_OBJECT
public:
    explicit TFrmEMA_DB_Class(QObject* parent = nullptr);

    // Header values set by the system choice before AddWartung.
    QString stWartungDSN;
    QString stMandantDSN;
    QString stVertragNum;
    QString stAnlagenNum;
    QString stObjekt;
    QString stTechnikerID;
    QString stTechName;
    QString stHersteller;
    qint32 itHersteller = 0;
    QString stAnlagenTyp;
    qint32 itAnlagenTyp = 0;

    TRecWartung_DB RecWartung_DB;
    QList<TRecDetailWartung_DB> RecDetailWartung_DB;

    MaintenanceRecord record;

    // The outcome of adding an event: the stored row, or why it was not stored.
    struct Added {
        bool stored = false;
        QSqlRecord row;  // the WartDetail row as stored
        QString error;
        MaintenanceRecord::StoreError::Kind kind = MaintenanceRecord::StoreError::Kind::Refused;
    };

    // Starts a new run from the header values: a new run key, no events.
    void AddWartung();
    // Stores one event (with the Wartung row when it is the run's first) and
    // appends it; an event that cannot be stored is not appended.
    Added AddMeldePunkt(const QString& stErg, const QString& stBereichID, const QString& stBereichName,
                        const QString& stMelder, const QString& stText, const QString& stTyp, qint32 itCloudID);
    // The cloud's acknowledgement of the stored row `rowDSN` sent under `mid`
    // (the call-back queued with the event): confirms the row and marks its
    // event, then runs `confirmed`. It does not wait for a lock: a
    // confirmation that cannot be stored for now is kept, in order, and the
    // retry timer stores it (`confirmed` runs then); one the database refuses
    // is logged and the row stays unconfirmed for the history's re-send.
    // Another row's id, or a row confirmed before, changes nothing.
    void WriteCloudResultStatus(const QString& rowDSN, qint32 mid, std::function<void()> confirmed = {});
    int waitingConfirmations() const { return int(m_waiting.size()); }
    bool retryTimerActive() const;
    static constexpr int kRetryMs = 500;
    // The retry timer's handler: stores the kept confirmations in order until
    // one has to wait again.
    void RetryTimerTick();
    // Lines of the EMA log; empty writes nowhere.
    std::function<void(const QString&)> logLine;
    // Marks the first event sent under the id, in memory only.
    void WriteCloudResultStatus(qint32 itResultMitID);
    int GetCount_Meldepunkte() const { return int(RecDetailWartung_DB.size()); }
    // A new run key and start: the next event opens a new Wartung row.
    void Clear__DB_Wartung();
    void Clear__DB_Detail();
    // "Wartung beenden": ends the stored row and sets its CloudStatus when
    // every event is confirmed. Without events it says so and stores
    // nothing. False when nothing was ended.
    bool SaveData();

    bool rowStored() const { return m_rowStored; }

private:
    struct Confirmation {
        QString rowDSN;
        qint32 mid = 0;
        std::function<void()> confirmed;
    };
    enum class Outcome { Stored, Wait, Lost };
    Outcome confirm(const Confirmation& c);
    void log(const QString& line) const;
    void neuerLauf();
    QDateTime now() const;

    bool m_rowStored = false;  // the Wartung row of the run key exists
    QList<Confirmation> m_waiting;  // in the order the answers came
    QTimer* m_retryTimer = nullptr;
};

extern TFrmEMA_DB_Class* FrmEMA_DB_Class;
