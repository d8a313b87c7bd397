#pragma once

#include "platform/errors.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <memory>

// The maintenance tables Wartung and WartDetail as the program writes them
// for every kind of system (ArtDerAnlage: 1 fire alarm, 2 intrusion):
// creating a maintenance, storing a detector event, confirming exactly one
// event, the status messages' flags and times, and the one rule by which a
// maintenance is complete in the cloud. It has no window; every
// method works on the maintenance it is given and throws platform::Error with
// the database's reason when a statement fails. Each write commits at once.
class MaintenanceRecord {
public:
    using Clock = std::function<QDateTime()>;

    // The kinds of system a Wartung row belongs to.
    static constexpr int kBrandmelde = 1;
    static constexpr int kEinbruchmelde = 2;
    static constexpr int kDc3500 = 3;  // dc3500 building-management link
    static constexpr int kClss = 4;  // CLSS gateway

    struct NewMaintenance {
        QString dsn;  // the key made for it; empty makes a new one
        QString mandantDSN;
        QString mandantName;
        QString vertragsNr;
        QString anlagenNr;
        QString projektName;
        QString technikerID;
        QString technikerName;
        QString hersteller;
        QString anlageTyp;
        int iHersteller = 0;
        int iAnlagenTyp = 0;
        int druckerTyp = 0;
        int artDerAnlage = kBrandmelde;
        int beginGesendet = 0;  // 1 for a kind that sends no start message
        QDateTime beginWartung;  // the start of the test; invalid stores none
    };

    // One detector event as the report step hands it over.
    struct Event {
        QString datum;  // "dd.MM.yyyy"; another form stores the computer's date
        QString uhrzeit;  // "HH:mm:ss" or "HH:mm"; another form stores the computer's time
        QString ereignis;
        QString melder;
        QString gruppe;
        QString text;
        int mid = 0;  // the message id it is sent under
    };

    // Why an event was not stored: trying again later may succeed (the file
    // is locked by another program, full, or not readable for now), the file
    // is damaged, or the database refused the row.
    class StoreError : public platform::Error {
    public:
        enum class Kind { Retry, Damaged, Refused };
        StoreError(const QString& message, Kind kind) : platform::Error(message), kind(kind) { }
        Kind kind;
    };

    // The status messages of a maintenance: 920, 930, 940, 950.
    enum class Status { Start, Pause, Wieder, Ende };

    // The computer's clock; empty means the real one.
    Clock clock;
    QDateTime now() const;  // to the second

    // A new Wartung row (WartungStatus 0, CloudStatus 0, every flag 0 but
    // BeginGesendet as given); returns its DSN.
    QString create(const NewMaintenance& values) const;
    // The Wartung row and its first event in one transaction, for a kind
    // whose row exists only once it has an event: both are stored or
    // neither. Returns the stored event row; throws StoreError as storeEvent.
    QSqlRecord createWithEvent(const NewMaintenance& values, const Event& event, const QString& typ = {}) const;
    // Stores one event of the maintenance and returns the stored row; throws
    // StoreError. It does not wait for a lock another program holds, and
    // stores nothing into a file known to be damaged; a commit into a WAL
    // whose header is damaged counts as not stored. The insert stays prepared
    // and the maintenance's MandantDSN read while the maintenance and the
    // connection stay the same.
    // `typ` is the point's type (sTyp); empty stores none.
    QSqlRecord storeEvent(const QString& wartungDSN, const Event& event, const QString& typ = {}) const;
    // Confirms the one row with this DSN, and only when it carries `mid` and
    // is still unconfirmed. True when the row changed; throws StoreError.
    bool confirm(const QString& rowDSN, int mid) const;

    // What the buttons store: the pause (WartungStatus 1), the resumption and
    // the end (WartungStatus 2), each with its time and its flag 0.
    void storePause(const QString& wartungDSN) const;
    void storeResume(const QString& wartungDSN) const;
    void storeEnd(const QString& wartungDSN) const;
    // The end of a maintenance that cannot be resumed, at the time of its
    // newest stored event (its start, or now, without one).
    void storeEndAtLastEvent(const QString& wartungDSN) const;
    // The cloud acknowledged a status message: its flag 1 and its time now,
    // or, with `keepStoredTime`, the stored time (now where none is stored).
    void acknowledge(const QString& wartungDSN, Status status, bool keepStoredTime = false) const;

    QSqlRecord read(const QString& wartungDSN) const;  // empty when there is none
    int eventCount(const QString& wartungDSN) const;
    int unconfirmedCount(const QString& wartungDSN) const;
    // The id of the newest stored event, 0 without one.
    int lastMid(const QString& wartungDSN) const;

    // Whether the row's kind reports its start, pause, resumption and end to
    // the cloud (a fire-alarm row, and one stored before kinds were kept);
    // intrusion, dc3500 and CLSS rows send only their events.
    static bool sendsStatusMessages(const QSqlRecord& wartung);
    // Whether the fire-alarm window may resume the row: an open or paused
    // fire-alarm row (or one stored before kinds were kept).
    static bool resumableAsFireAlarm(const QSqlRecord& wartung);
    // The status messages that belong to the maintenance as stored, in the
    // order in which they happened: the start, the pause and the resumption
    // when their times are stored (by time; the pause first on a tie), and
    // the end once it has ended. None for a kind that sends none.
    static QList<Status> happened(const QSqlRecord& wartung);
    static bool acknowledged(const QSqlRecord& wartung, Status status);
    // Complete in the cloud: ended, every status message that happened
    // acknowledged, and no event unconfirmed.
    static bool isComplete(const QSqlRecord& wartung, int unconfirmed);
    // Applies that rule to the stored maintenance: CloudStatus 1 when it is
    // complete (it is never taken back here). True when complete.
    bool updateCloudStatus(const QString& wartungDSN) const;

    static const char* timeColumn(Status status);
    static const char* flagColumn(Status status);

private:
    struct Kept;
    Kept& kept(const QString& wartungDSN) const;
    QString insertWartung(const NewMaintenance& values) const;
    QSqlRecord insertEvent(const QString& wartungDSN, const Event& event, const QString& typ) const;
    mutable std::shared_ptr<Kept> m_kept;
};
