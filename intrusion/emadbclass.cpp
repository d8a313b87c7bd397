/*
 * Keeps the running intrusion maintenance in memory and writes it to the database through record.
 * AddWartung prepares the header, and the first AddMeldePunkt stores it together with its event;
 * later events are added to that row, and m_rowStored tells the two cases apart. Cloud
 * confirmations are stored at once or wait in m_waiting, which a timer works off in order.
 * SaveData goes through the waiting confirmations once more and then ends the stored maintenance.
 */
#include "intrusion/emadbclass.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QTimer>

TFrmEMA_DB_Class* FrmEMA_DB_Class = nullptr;

TFrmEMA_DB_Class::TFrmEMA_DB_Class(QObject* parent) : QObject(parent)
{
    m_retryTimer = new QTimer(this);
    // The timer is only set up here; it starts when a confirmation has to wait and stops once the
    // queue is empty.
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &TFrmEMA_DB_Class::RetryTimerTick);
}

void TFrmEMA_DB_Class::log(const QString& line) const
{
    if (logLine)
        logLine(line);
}

QDateTime TFrmEMA_DB_Class::now() const { return record.now(); }

void TFrmEMA_DB_Class::neuerLauf()
{
    stWartungDSN = TFmSystemLib::HoleGuidKey();
    RecWartung_DB.stDSN = stWartungDSN;
    RecWartung_DB.dtBeginWartung = now();
    // The new key has no database row yet; the header is written with the first event, so a
    // maintenance without events leaves no row.
    m_rowStored = false;
}

void TFrmEMA_DB_Class::AddWartung()
{
    // The assignment resets the whole header, so it must precede neuerLauf, which puts in the new
    // key and the start time.
    RecWartung_DB = TRecWartung_DB();
    RecDetailWartung_DB.clear();
    neuerLauf();
    TRecWartung_DB& w = RecWartung_DB;
    w.stMandantDSN = stMandantDSN;
    w.stMandantName = QStringLiteral("Brelinka");
    w.stVertragsNr = stVertragNum;
    w.stAnlagenNr = stAnlagenNum;
    w.stProjektName = stObjekt;
    w.stTechnikerID = stTechnikerID;
    w.stTechnikerName = stTechName;
    w.stHersteller = stHersteller;
    w.itHersteller = itHersteller;
    w.stAnlageTyp = stAnlagenTyp;
    w.itAnlagenTyp = itAnlagenTyp;
    w.dtAnlageDatum = w.dtBeginWartung;
}

// Gives the header a new key and start time but keeps contract, system and technician; the detail
// list is left to Clear__DB_Detail.
void TFrmEMA_DB_Class::Clear__DB_Wartung() { neuerLauf(); }

void TFrmEMA_DB_Class::Clear__DB_Detail() { RecDetailWartung_DB.clear(); }

TFrmEMA_DB_Class::Added TFrmEMA_DB_Class::AddMeldePunkt(const QString& stErg, const QString& stBereichID,
                                                        const QString& stBereichName, const QString& stMelder,
                                                        const QString& stText, const QString& stTyp, qint32 itCloudID)
{
    // An event that arrives before any AddWartung still gets a key and a start time; the other
    // header fields then stay at their defaults.
    if (RecWartung_DB.stDSN.isEmpty())
        neuerLauf();
    // Read once, so the stored event and the entry in memory carry the same time even across a
    // change of second or day.
    const QDateTime jetzt = now();
    const MaintenanceRecord::Event event{jetzt.toString(QStringLiteral("dd.MM.yyyy")),
                                         jetzt.toString(QStringLiteral("HH:mm:ss")),
                                         stErg,
                                         stMelder,
                                         stBereichID,
                                         stText,
                                         itCloudID};
    Added added;
    try {
        // A row committed by an earlier try whose check failed afterwards is not written twice.
        if (!m_rowStored && !record.read(RecWartung_DB.stDSN).isEmpty())
            m_rowStored = true;
        // An existing row takes the event alone; otherwise header and event go into one call.
        if (m_rowStored) {
            added.row = record.storeEvent(RecWartung_DB.stDSN, event, stTyp);
        } else {
            const TRecWartung_DB& w = RecWartung_DB;
            MaintenanceRecord::NewMaintenance neu;
            neu.dsn = w.stDSN;
            neu.mandantDSN = w.stMandantDSN;
            neu.mandantName = w.stMandantName;
            neu.vertragsNr = w.stVertragsNr;
            neu.anlagenNr = w.stAnlagenNr;
            neu.projektName = w.stProjektName;
            neu.technikerID = w.stTechnikerID;
            neu.technikerName = w.stTechnikerName;
            neu.hersteller = w.stHersteller;
            neu.anlageTyp = w.stAnlageTyp;
            neu.iHersteller = w.itHersteller;
            neu.iAnlagenTyp = w.itAnlagenTyp;
            neu.druckerTyp = w.itDruckerTyp;
            neu.artDerAnlage = MaintenanceRecord::kEinbruchmelde;
            neu.beginWartung = w.dtBeginWartung;
            added.row = record.createWithEvent(neu, event, stTyp);
            // Set only after createWithEvent has returned. If it throws, the flag stays false and
            // the next event tries to create the row again.
            m_rowStored = true;
        }
    } catch (const MaintenanceRecord::StoreError& e) {
        added.error = e.message();
        added.kind = e.kind;
        // Both error exits leave before the entry is appended, so RecDetailWartung_DB holds stored
        // events only. The caller sees stored still unset and the message in error.
        return added;
    } catch (const platform::Error& e) {
        added.error = e.message();
        return added;
    }
    added.stored = true;

    TRecDetailWartung_DB d;
    // The key comes from the row just written; confirm later finds the entry in memory by it.
    d.stDSN = db::readText(added.row.value(QStringLiteral("DSN")));
    d.stMadantDSN = db::readText(added.row.value(QStringLiteral("MadantDSN")));
    d.stWartungDSN = RecWartung_DB.stDSN;
    d.dtMelderDatum = QDateTime(jetzt.date(), QTime(0, 0));
    d.dtMelderUhrzeit = jetzt;
    d.stEreignis = stErg;
    d.stBereich = stBereichID;
    d.stBereich_txt = stBereichName;
    d.stMelder = stMelder;
    d.stSignal_Type = stTyp;
    d.stMelderText = stText;
    d.itMITID_Cloud = itCloudID;
    RecDetailWartung_DB << d;
    return added;
}

void TFrmEMA_DB_Class::WriteCloudResultStatus(const QString& rowDSN, qint32 mid, std::function<void()> confirmed)
{
    Confirmation c{rowDSN, mid, std::move(confirmed)};
    // A direct attempt is made only if nothing is waiting. Otherwise the new confirmation goes to
    // the back of the queue, so that it does not overtake older ones.
    if (m_waiting.isEmpty()) {
        const Outcome outcome = confirm(c);
        if (outcome != Outcome::Wait)
            return;
    }
    log(QStringLiteral("Bestätigung der Mi. ID %1 wartet auf das Speichern.").arg(mid));
    m_waiting.append(std::move(c));
    m_retryTimer->start();
}

void TFrmEMA_DB_Class::RetryTimerTick()
{
    // Works from the front and stops at the first one that still has to wait; stored and lost ones
    // are both removed, so a permanent error cannot hold up the queue.
    while (!m_waiting.isEmpty() && confirm(m_waiting.constFirst()) != Outcome::Wait)
        m_waiting.removeFirst();
    if (m_waiting.isEmpty())
        m_retryTimer->stop();
}

bool TFrmEMA_DB_Class::retryTimerActive() const { return m_retryTimer->isActive(); }

TFrmEMA_DB_Class::Outcome TFrmEMA_DB_Class::confirm(const Confirmation& c)
{
    try {
        // Lives until the end of the try block, so it covers the database call but not the
        // callback further down.
        const TFmSQLLib::OhneWarten ohneWarten;
        if (!record.confirm(c.rowDSN, c.mid))
            return Outcome::Stored;  // not this row's id, or confirmed before
    } catch (const MaintenanceRecord::StoreError& e) {
        // Only this kind keeps the confirmation for another try; other errors are logged and the
        // confirmation is given up.
        if (e.kind == MaintenanceRecord::StoreError::Kind::Retry)
            return Outcome::Wait;
        log(QStringLiteral("Bestätigung der Mi. ID %1 nicht gespeichert: ").arg(c.mid) + e.message());
        return Outcome::Lost;
    } catch (const platform::Error& e) {
        log(QStringLiteral("Bestätigung der Mi. ID %1 nicht gespeichert: ").arg(c.mid) + e.message());
        return Outcome::Lost;
    }
    for (TRecDetailWartung_DB& d : RecDetailWartung_DB) {
        // Key and id must both match. If the list has been cleared since, nothing is marked here,
        // but the database has the confirmation and the callback still runs.
        if (d.stDSN == c.rowDSN && d.itMITID_Cloud == c.mid) {
            d.itClaudStatus = 1;
            break;
        }
    }
    if (c.confirmed)
        c.confirmed();
    return Outcome::Stored;
}

void TFrmEMA_DB_Class::WriteCloudResultStatus(qint32 itResultMitID)
{
    // This overload marks the first entry with the id in memory only; it neither writes to the
    // database nor queues anything.
    for (TRecDetailWartung_DB& d : RecDetailWartung_DB) {
        if (d.itMITID_Cloud == itResultMitID) {
            d.itClaudStatus = 1;
            return;
        }
    }
}

bool TFrmEMA_DB_Class::SaveData()
{
    // Entries in memory are not enough: after neuerLauf the list may still hold events while the
    // new key has no row that could be ended.
    if (RecDetailWartung_DB.isEmpty() || !m_rowStored) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Keine Daten zum speichern vorhanden (EMA_DB_CLASS)."));
        return false;
    }
    RetryTimerTick();  // confirmations kept for a lock count for the end
    try {
        // Comes first, so that an error here leaves the status and end time in memory unchanged.
        record.storeEnd(RecWartung_DB.stDSN);
        RecWartung_DB.itWartungStatus = 2;
        RecWartung_DB.dtEndeWartung = now();
        if (record.updateCloudStatus(RecWartung_DB.stDSN))
            RecWartung_DB.itCloudStatus = 1;
    } catch (const platform::Error& e) {
        // The events stay stored; the row stays open and the history ends it.
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Wartung konnte nicht beendet werden: ") + e.message());
        return false;
    }
    return true;
}
