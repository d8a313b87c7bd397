/*
 * Stores maintenances in table Wartung and their events in WartDetail, and works out from a stored
 * row which status messages it owes and whether they have been acknowledged. The Wartung row has
 * to exist before its events, because kept() copies MandantDSN from it. The insert statement for
 * events is cached per connection and maintenance in m_kept. The inserts and confirm report
 * database errors as StoreError with a kind that tells the caller whether a retry makes sense. A
 * status has a time column and a flag column; updateCloudStatus marks the maintenance once its
 * events and messages are confirmed.
 */
#include "workflow/maintenancerecord.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/toolslib.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

using db::cut;
using db::prepared;
using db::run;

// Declared widths of the text columns; longer texts are stored cut.
constexpr int kBreite = 40;
constexpr int kBreiteProjekt = 80;
constexpr int kBreiteTechniker = 100;
constexpr int kBreiteTyp = 20;

// A time of day is stored on the empty date, as the date columns expect.
const QDate kLeeresDatum(1899, 12, 30);

// The panel's texts come in the fixed forms of the report step; where one
// does not parse, the computer's date or time stands in.
QDate meldeDatum(const QString& text, const QDateTime& now)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
    return date.isValid() ? date : now.date();
}

QTime meldeZeit(const QString& text, const QDateTime& now)
{
    // "08:15:30" parses at once; "08:15" fails here and is read by the second form as 08:15:00.
    QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm"));
    return time.isValid() ? time : now.time();
}

// A time column holds a value when it holds a real date (not the empty date of 1899).
QDateTime storedTime(const QVariant& value)
{
    const QDateTime when = db::readDateTime(value);
    return when.isValid() && when.date().year() > 1899 ? when : QDateTime();
}

int number(const QSqlRecord& record, const char* column) { return db::readInt(record.value(QLatin1String(column))); }

// The assignments become part of the SQL text, so callers pass only fixed column names and numbers
// there. They must contain :Zeit, which is always bound. A DSN that matches no row changes nothing
// and raises no error.
void setStatus(const QString& wartungDSN, const QString& assignments, const QDateTime& when)
{
    QSqlQuery update = prepared(QStringLiteral("Update Wartung set %1 where DSN = :DSN").arg(assignments));
    update.bindValue(QStringLiteral(":Zeit"), db::dateTimeText(when));
    update.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(update);
}

using StoreError = MaintenanceRecord::StoreError;

// A failed statement of the store, saying whether a later try may succeed.
StoreError speicherFehler(const QSqlError& error)
{
    // Damage is tested first and wins over the other kinds. Only an error that is neither damage
    // nor temporary counts as Refused.
    const bool beschaedigt = FmSQLLib && FmSQLLib->pruefeFehler(error);
    const StoreError::Kind kind = beschaedigt ? StoreError::Kind::Damaged
        : TFmSQLLib::istVoruebergehend(error) ? StoreError::Kind::Retry
                                              : StoreError::Kind::Refused;
    return StoreError(QStringLiteral("Datenbankfehler: ") + error.text(), kind);
}

void ausfuehren(QSqlQuery& query)
{
    if (query.exec())
        return;
    // Copied before finish() resets the statement. The reset matters for the cached insert, which
    // has to be usable for the next event after a failure.
    const QSqlError error = query.lastError();
    query.finish();
    throw speicherFehler(error);
}

}  // namespace

// What storing the events of one maintenance keeps between its events.
struct MaintenanceRecord::Kept {
    // The first three members are the cache's key: if one of them no longer matches, kept() builds
    // everything anew, since a prepared statement belongs to the connection it was made on.
    const TFmSQLLib* sql = nullptr;
    quint64 verbindung = 0;
    QString wartungDSN;
    QString mandantDSN;  // cut to its width
    QSqlQuery insert;
    QSqlRecord row;  // the columns of WartDetail, empty
};

// Returns the cached statement and texts for this maintenance. The reference holds until a call
// for another maintenance or after a new connection replaces the cache.
MaintenanceRecord::Kept& MaintenanceRecord::kept(const QString& wartungDSN) const
{
    if (m_kept && m_kept->sql == FmSQLLib && m_kept->verbindung == FmSQLLib->verbindungsNummer()
        && m_kept->wartungDSN == wartungDSN)
        return *m_kept;
    // Dropped before anything below can throw. The new entry is stored only when complete, so an
    // error leaves an empty cache and the next call starts over.
    m_kept.reset();
    auto k = std::make_shared<Kept>();
    k->sql = FmSQLLib;
    k->verbindung = FmSQLLib->verbindungsNummer();
    k->wartungDSN = wartungDSN;

    QSqlQuery wartung(FmSQLLib->database());
    wartung.prepare(QStringLiteral("Select MandantDSN from Wartung where DSN = :DSN"));
    wartung.bindValue(QStringLiteral(":DSN"), wartungDSN);
    ausfuehren(wartung);
    // If no row has this DSN the text stays empty and the event is stored without a MandantDSN
    // from its maintenance.
    k->mandantDSN = cut(wartung.next() ? db::readText(wartung.value(0)) : QString(), kBreite);
    wartung.finish();

    // Prepared once; the following events of the same maintenance only bind new values and
    // execute.
    k->insert = QSqlQuery(FmSQLLib->database());
    if (!k->insert.prepare(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
            "Melder, MelderText, sTyp, ClaudStatus, MITID_Cloud) values (:DSN, :WartungDSN, :MadantDSN, "
            ":MelderDatum, :MelderUhrzeit, :Ereignis, :Gruppe, :Melder, :MelderText, :sTyp, 0, :MITID_Cloud)")))
        throw speicherFehler(k->insert.lastError());
    // Supplies the column names without values. insertEvent copies it and fills in what it stores.
    k->row = FmSQLLib->database().record(QStringLiteral("WartDetail"));
    m_kept = std::move(k);
    return *m_kept;
}

QDateTime MaintenanceRecord::now() const
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    // Cuts off the milliseconds: 10:15:30.750 becomes 10:15:30.
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

// acknowledge puts this name into its SQL text, so it must match the column in Wartung exactly.
// The empty string is reached only by a value outside the enumeration.
const char* MaintenanceRecord::timeColumn(Status status)
{
    switch (status) {
    case Status::Start: return "BeginWartung";
    case Status::Pause: return "PauseWartung";
    case Status::Wieder: return "WiederAufWartung";
    case Status::Ende: return "EndeWartung";
    }
    return "";
}

// The flag belonging to timeColumn: 1 means the message was acknowledged. The spelling
// "WiederAudGesendet" is the column's own and recurs in the statements here.
const char* MaintenanceRecord::flagColumn(Status status)
{
    switch (status) {
    case Status::Start: return "BeginGesendet";
    case Status::Pause: return "PauseGesendet";
    case Status::Wieder: return "WiederAudGesendet";
    case Status::Ende: return "EndeGesendet";
    }
    return "";
}

QString MaintenanceRecord::create(const NewMaintenance& values) const { return insertWartung(values); }

QString MaintenanceRecord::insertWartung(const NewMaintenance& v) const
{
    // A DSN given by the caller is kept, otherwise a new one is generated. The returned DSN is the
    // key for the later calls.
    const QString dsn = v.dsn.isEmpty() ? TFmToolsLib::HoleGuid() : v.dsn;
    QSqlQuery insert = prepared(QStringLiteral(
        "Insert into Wartung (DSN, MandantDSN, MandantName, VertragsNr, AnlagenNr, ProjektName, TechnikerID, "
        "TechnikerName, sHersteller, sAnlageTyp, iHersteller, iAnlagenTyp, BeginWartung, AnlageDatum, "
        "WartungStatus, CloudStatus, BeginGesendet, EndeGesendet, PauseGesendet, WiederAudGesendet, DruckerTyp, "
        "ArtDerAnlage) "
        "values (:DSN, :MandantDSN, :MandantName, :VertragsNr, :AnlagenNr, :ProjektName, :TechnikerID, "
        ":TechnikerName, :sHersteller, :sAnlageTyp, :iHersteller, :iAnlagenTyp, :BeginWartung, :AnlageDatum, "
        "0, 0, :BeginGesendet, 0, 0, 0, :DruckerTyp, :ArtDerAnlage)"));
    insert.bindValue(QStringLiteral(":DSN"), dsn);
    insert.bindValue(QStringLiteral(":MandantDSN"), cut(v.mandantDSN, kBreite));
    insert.bindValue(QStringLiteral(":MandantName"), cut(v.mandantName, kBreiteProjekt));
    insert.bindValue(QStringLiteral(":VertragsNr"), cut(v.vertragsNr, kBreite));
    insert.bindValue(QStringLiteral(":AnlagenNr"), cut(v.anlagenNr, kBreite));
    insert.bindValue(QStringLiteral(":ProjektName"), cut(v.projektName, kBreiteProjekt));
    insert.bindValue(QStringLiteral(":TechnikerID"), cut(v.technikerID, kBreite));
    insert.bindValue(QStringLiteral(":TechnikerName"), cut(v.technikerName, kBreiteTechniker));
    insert.bindValue(QStringLiteral(":sHersteller"), cut(v.hersteller, kBreite));
    insert.bindValue(QStringLiteral(":sAnlageTyp"), cut(v.anlageTyp, kBreite));
    insert.bindValue(QStringLiteral(":iHersteller"), v.iHersteller);
    insert.bindValue(QStringLiteral(":iAnlagenTyp"), v.iAnlagenTyp);
    // An unknown start is stored as NULL; acknowledge then falls back to AnlageDatum if it is
    // asked to keep the stored time.
    insert.bindValue(QStringLiteral(":BeginWartung"),
                     v.beginWartung.isValid() ? QVariant(db::dateTimeText(v.beginWartung)) : QVariant());
    // The day of creation at midnight, taken from now() so that a clock set on the object applies
    // here too.
    insert.bindValue(QStringLiteral(":AnlageDatum"), db::dateTimeText(QDateTime(now().date(), QTime(0, 0))));
    insert.bindValue(QStringLiteral(":BeginGesendet"), v.beginGesendet);
    insert.bindValue(QStringLiteral(":DruckerTyp"), v.druckerTyp);
    insert.bindValue(QStringLiteral(":ArtDerAnlage"), v.artDerAnlage);
    ausfuehren(insert);
    return dsn;
}

// Stores a maintenance and its first event in one transaction, so that neither row is left without
// the other when a step fails.
QSqlRecord MaintenanceRecord::createWithEvent(const NewMaintenance& values, const Event& event,
                                              const QString& typ) const
{
    if (FmSQLLib && FmSQLLib->istBeschaedigt())
        throw StoreError(FmSQLLib->beschaedigtText(FmSQLLib->schaden()), StoreError::Kind::Damaged);
    const TFmSQLLib::OhneWarten ohneWarten;
    QSqlDatabase database = FmSQLLib->database();
    if (!database.transaction())
        throw speicherFehler(database.lastError());
    QSqlRecord row;
    try {
        // The maintenance goes in first. kept() then reads its MandantDSN over the same
        // connection, which sees the row before the commit.
        row = insertEvent(insertWartung(values), event, typ);
        if (!database.commit())
            throw speicherFehler(database.lastError());
    } catch (...) {
        // Takes back whatever was inserted and passes the original error on, so the caller still
        // sees its kind.
        database.rollback();
        throw;
    }
    // Checked after the commit and outside the try block, where a rollback would no longer have
    // any effect. The caller gets Damaged although the commit itself succeeded.
    if (FmSQLLib && !FmSQLLib->PruefeWalKopf())
        throw StoreError(FmSQLLib->beschaedigtText(FmSQLLib->schaden()), StoreError::Kind::Damaged);
    return row;
}

QSqlRecord MaintenanceRecord::storeEvent(const QString& wartungDSN, const Event& e, const QString& typ) const
{
    if (FmSQLLib && FmSQLLib->istBeschaedigt())
        throw StoreError(FmSQLLib->beschaedigtText(FmSQLLib->schaden()), StoreError::Kind::Damaged);
    const TFmSQLLib::OhneWarten ohneWarten;
    const QSqlRecord row = insertEvent(wartungDSN, e, typ);
    // Committed into a WAL whose header is damaged, the row would be gone after a crash.
    if (FmSQLLib && !FmSQLLib->PruefeWalKopf())
        throw StoreError(FmSQLLib->beschaedigtText(FmSQLLib->schaden()), StoreError::Kind::Damaged);
    return row;
}

QSqlRecord MaintenanceRecord::insertEvent(const QString& wartungDSN, const Event& e, const QString& typ) const
{
    Kept& k = kept(wartungDSN);

    // Read once, so that a missing date and a missing time are filled from the same moment, even
    // around midnight.
    const QDateTime jetzt = now();
    // The row as it is stored, for the grid: every other column is NULL.
    QSqlRecord row = k.row;
    // Writes a value to the returned row and to the statement under one name, so that both agree.
    // Column and placeholder must therefore be spelled alike, "MadantDSN" included.
    const auto setze = [&](const char* spalte, const QVariant& wert) {
        const QString name = QLatin1String(spalte);
        row.setValue(name, wert);
        k.insert.bindValue(QLatin1Char(':') + name, wert);
    };
    setze("DSN", TFmToolsLib::HoleGuid());
    setze("WartungDSN", wartungDSN);
    setze("MadantDSN", k.mandantDSN);
    // Date and time go into two columns: the date at midnight, the time on the empty date.
    // storeEndAtLastEvent puts them together again.
    setze("MelderDatum", db::dateTimeText(QDateTime(meldeDatum(e.datum, jetzt), QTime(0, 0))));
    setze("MelderUhrzeit", db::dateTimeText(QDateTime(kLeeresDatum, meldeZeit(e.uhrzeit, jetzt))));
    setze("Ereignis", cut(e.ereignis, kBreite));
    setze("Gruppe", cut(e.gruppe, kBreite));
    setze("Melder", cut(e.melder, kBreite));
    setze("MelderText", cut(e.text, kBreite));
    // An empty type is stored as NULL, not as an empty text.
    setze("sTyp", typ.isEmpty() ? QVariant() : QVariant(cut(typ, kBreiteTyp)));
    setze("MITID_Cloud", qlonglong(e.mid));
    // The statement has a literal 0 for this column and no placeholder, so only the row needs the
    // value.
    row.setValue(QStringLiteral("ClaudStatus"), qlonglong(0));
    ausfuehren(k.insert);
    // The database assigns SatzID during the insert, so it can be added to the row only now.
    row.setValue(QStringLiteral("SatzID"), k.insert.lastInsertId().toLongLong());
    // Resets the cached statement, so that it does not stay active until the next event.
    k.insert.finish();
    return row;
}

// Marks an event as confirmed and returns true only if this call did it. A repeated confirmation
// finds ClaudStatus already at 1, changes no row and returns false. NULL counts as unconfirmed, as
// in unconfirmedCount.
bool MaintenanceRecord::confirm(const QString& rowDSN, int mid) const
{
    QSqlQuery update = prepared(
        QStringLiteral("Update WartDetail set ClaudStatus = 1 where DSN = :DSN and MITID_Cloud = :MITID "
                       "and coalesce(ClaudStatus, 0) = 0"));
    update.bindValue(QStringLiteral(":DSN"), rowDSN);
    update.bindValue(QStringLiteral(":MITID"), mid);
    ausfuehren(update);
    return update.numRowsAffected() == 1;
}

void MaintenanceRecord::storePause(const QString& wartungDSN) const
{
    // Clears the flag because a new pause overwrites the time of the previous one and needs its
    // own acknowledgement.
    setStatus(wartungDSN, QStringLiteral("WartungStatus = 1, PauseWartung = :Zeit, PauseGesendet = 0"), now());
}

void MaintenanceRecord::storeResume(const QString& wartungDSN) const
{
    // WartungStatus stays as it is. That work went on is seen from WiederAufWartung, which
    // happened() compares with PauseWartung.
    setStatus(wartungDSN, QStringLiteral("WiederAufWartung = :Zeit, WiederAudGesendet = 0"), now());
}

void MaintenanceRecord::storeEnd(const QString& wartungDSN) const
{
    setStatus(wartungDSN, QStringLiteral("WartungStatus = 2, EndeWartung = :Zeit"), now());
}

// Ends a maintenance at the time of its last event instead of now. Without a usable event date the
// stored start is taken, and without that the current time.
void MaintenanceRecord::storeEndAtLastEvent(const QString& wartungDSN) const
{
    // The highest SatzID is the event stored last, whatever date the panel reported for it.
    QSqlQuery select = prepared(QStringLiteral(
        "Select MelderDatum, MelderUhrzeit from WartDetail where WartungDSN = :DSN order by SatzID desc limit 1"));
    select.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(select);
    QDateTime ende;
    if (select.next()) {
        const QDateTime datum = db::readDateTime(select.value(0));
        const QDateTime zeit = db::readDateTime(select.value(1));
        // Takes the day from the first value and only the time of day from the second, whose own
        // date is the empty one. An unreadable time gives midnight.
        if (datum.isValid())
            ende = QDateTime(datum.date(), zeit.isValid() ? zeit.time() : QTime(0, 0));
    }
    select.finish();
    if (!ende.isValid())
        ende = storedTime(read(wartungDSN).value(QStringLiteral("BeginWartung")));
    setStatus(wartungDSN, QStringLiteral("WartungStatus = 2, EndeWartung = :Zeit"), ende.isValid() ? ende : now());
}

// Sets a status message's flag to 1 and writes its time, for a pause "PauseWartung = :Zeit,
// PauseGesendet = 1". With keepStoredTime a time already stored is written back unchanged;
// otherwise, or if there is none, the current time is used.
void MaintenanceRecord::acknowledge(const QString& wartungDSN, Status status, bool keepStoredTime) const
{
    const QString zeit = QLatin1String(timeColumn(status));
    const QString flag = QLatin1String(flagColumn(status));
    QDateTime when = now();
    if (keepStoredTime) {
        const QSqlRecord wartung = read(wartungDSN);
        QDateTime gespeichert = storedTime(wartung.value(zeit));
        // A start without a stored time takes the day the maintenance was created.
        if (!gespeichert.isValid() && status == Status::Start)
            gespeichert = storedTime(wartung.value(QStringLiteral("AnlageDatum")));
        if (gespeichert.isValid())
            when = gespeichert;
    }
    setStatus(wartungDSN, QStringLiteral("%1 = :Zeit, %2 = 1").arg(zeit, flag), when);
}

QSqlRecord MaintenanceRecord::read(const QString& wartungDSN) const
{
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(select);
    // An unknown DSN gives an empty record, which isComplete and resumableAsFireAlarm test for
    // before they look at columns.
    return select.next() ? select.record() : QSqlRecord();
}

int MaintenanceRecord::eventCount(const QString& wartungDSN) const
{
    QSqlQuery count = prepared(QStringLiteral("Select count(*) from WartDetail where WartungDSN = :DSN"));
    count.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(count);
    return count.next() ? db::readInt(count.value(0)) : 0;
}

int MaintenanceRecord::unconfirmedCount(const QString& wartungDSN) const
{
    // coalesce makes a NULL status count as 0, so such rows hold back completion until confirm has
    // marked them.
    QSqlQuery count = prepared(
        QStringLiteral("Select count(*) from WartDetail where WartungDSN = :DSN and coalesce(ClaudStatus, 0) = 0"));
    count.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(count);
    return count.next() ? db::readInt(count.value(0)) : 0;
}

// The number of the event stored last, which need not be the highest one; 0 if the maintenance has
// no events.
int MaintenanceRecord::lastMid(const QString& wartungDSN) const
{
    QSqlQuery select = prepared(
        QStringLiteral("Select MITID_Cloud from WartDetail where WartungDSN = :DSN order by SatzID desc limit 1"));
    select.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(select);
    return select.next() ? db::readInt(select.value(0)) : 0;
}

bool MaintenanceRecord::resumableAsFireAlarm(const QSqlRecord& wartung)
{
    if (wartung.isEmpty())
        return false;
    const int status = db::readInt(wartung.value(QStringLiteral("WartungStatus")));
    const QVariant art = wartung.value(QStringLiteral("ArtDerAnlage"));
    // Status 2 is an ended maintenance and cannot be resumed. A NULL kind passes as a fire alarm
    // system.
    return (status == 0 || status == 1) && (art.isNull() || db::readInt(art) == kBrandmelde);
}

bool MaintenanceRecord::sendsStatusMessages(const QSqlRecord& wartung)
{
    // Per kind whether it sends start, pause, resumption and end; a kind not
    // listed (and NULL, rows stored before kinds were kept) sends them.
    static constexpr struct {
        int kind;
        bool statusMessages;
    } kArten[] = {{kBrandmelde, true}, {kEinbruchmelde, false}, {kDc3500, false}, {kClss, false}};
    const QVariant art = wartung.value(QStringLiteral("ArtDerAnlage"));
    if (art.isNull())
        return true;
    const int kind = db::readInt(art);
    for (const auto& a : kArten) {
        if (a.kind == kind)
            return a.statusMessages;
    }
    return true;
}

// Lists the status messages a maintenance owes, in the order they happened. Only the latest pause
// and resumption are stored, so their times decide the order: a pause at 10:00 and a resumption at
// 10:20 give Start, Pause, Wieder. A second pause at 11:00 overwrites the first and gives Start,
// Wieder, Pause. With equal times the pause comes first.
QList<MaintenanceRecord::Status> MaintenanceRecord::happened(const QSqlRecord& wartung)
{
    if (!sendsStatusMessages(wartung))
        return {};
    QList<Status> result{Status::Start};
    const QDateTime pause = storedTime(wartung.value(QStringLiteral("PauseWartung")));
    const QDateTime wieder = storedTime(wartung.value(QStringLiteral("WiederAufWartung")));
    if (pause.isValid() && wieder.isValid())
        result << (wieder < pause ? QList<Status>{Status::Wieder, Status::Pause}
                                  : QList<Status>{Status::Pause, Status::Wieder});
    else if (pause.isValid())
        result << Status::Pause;
    else if (wieder.isValid())
        result << Status::Wieder;
    // Judged by the status, not by whether EndeWartung holds a time.
    if (number(wartung, "WartungStatus") == 2)
        result << Status::Ende;
    return result;
}

bool MaintenanceRecord::acknowledged(const QSqlRecord& wartung, Status status)
{
    return number(wartung, flagColumn(status)) == 1;
}

// Complete means ended, no event unconfirmed, and the messages from happened() acknowledged. A
// kind without status messages gives an empty list, for which all_of is true, so there the end and
// the events alone decide.
bool MaintenanceRecord::isComplete(const QSqlRecord& wartung, int unconfirmed)
{
    if (wartung.isEmpty() || unconfirmed > 0 || number(wartung, "WartungStatus") != 2)
        return false;
    const QList<Status> messages = happened(wartung);
    return std::all_of(messages.cbegin(), messages.cend(),
                       [&wartung](Status status) { return acknowledged(wartung, status); });
}

bool MaintenanceRecord::updateCloudStatus(const QString& wartungDSN) const
{
    // Reads the row and the count afresh, so it can be called after any confirmation. Returns true
    // again for a maintenance that is already marked, as the update then just repeats the 1.
    if (!isComplete(read(wartungDSN), unconfirmedCount(wartungDSN)))
        return false;
    QSqlQuery update = prepared(QStringLiteral("Update Wartung set CloudStatus = 1 where DSN = :DSN"));
    update.bindValue(QStringLiteral(":DSN"), wartungDSN);
    run(update);
    return true;
}
