/*
 * Checks how a maintenance and its events are stored, acknowledged and judged complete, against a
 * real database. Some tests build a Wartung row in memory and pass it to the static rules; the
 * others go through the record object, which creates the row, adds events under its key, stores
 * pause, resumption and end, and takes acknowledgements. The cloud status is set once the row is
 * ended, its status messages are acknowledged and its events confirmed. Times come from a clock
 * that the tests move by hand, and a failed write reaches the caller as an exception with its
 * kind.
 */
#include "workflow/maintenancerecord.h"

#include "app/dbvalues.h"
#include "platform/errors.h"
#include "support/appdatabase.h"
#include "support/scripteddialogs.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = MaintenanceRecord::Status;

// The database is declared before the record, so it is opened first and closed last. Each test
// gets a fresh pair.
class MaintenanceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads the member at each call, so a test moves the time by assigning now.
        record.clock = [this] { return now; };
    }

    // A Wartung row with the given column values.
    QSqlRecord wartung(const QList<QPair<QString, QVariant>>& values)
    {
        // Takes the columns from the real table, but the row is never inserted. Columns without a
        // given value stay null, which is how the cases express "not stored".
        QSqlRecord r = database.db().record(QStringLiteral("Wartung"));
        for (const auto& [column, value] : values)
            r.setValue(column, value);
        return r;
    }

    AppDatabase database;
    MaintenanceRecord record;
    // 09:00:00 on 5 March; stored times are worked out from here.
    QDateTime now{QDate(2026, 3, 5), QTime(9, 0, 0)};
};

TEST_F(MaintenanceRecordTest, CompleteOnlyWhenEndedEveryStatusThatHappenedAcknowledgedAndNoEventOpen)
{
    const QString pause = QStringLiteral("2026-03-05 10:00:00");
    const QString wieder = QStringLiteral("2026-03-05 10:30:00");
    // The base of each case: ended, with start and end acknowledged. A case adds just what differs
    // from it.
    const QList<QPair<QString, QVariant>> ended = {{"WartungStatus", 2}, {"BeginGesendet", 1}, {"EndeGesendet", 1}};
    const struct {
        const char* name;
        QList<QPair<QString, QVariant>> extra;
        int unconfirmed;
        bool complete;
    } cases[] = {
        {"ended, start and end acknowledged", {}, 0, true},
        {"an event unconfirmed", {}, 1, false},
        {"still open", {{"WartungStatus", 0}}, 0, false},
        {"paused", {{"WartungStatus", 1}}, 0, false},
        {"start never acknowledged", {{"BeginGesendet", 0}}, 0, false},
        {"end not acknowledged", {{"EndeGesendet", 0}}, 0, false},
        {"pause stored, not acknowledged", {{"PauseWartung", pause}, {"PauseGesendet", 0}}, 0, false},
        {"pause acknowledged, resume not",
         {{"PauseWartung", pause}, {"PauseGesendet", 1}, {"WiederAufWartung", wieder}},
         0,
         false},
        {"pause and resume acknowledged",
         {{"PauseWartung", pause}, {"PauseGesendet", 1}, {"WiederAufWartung", wieder}, {"WiederAudGesendet", 1}},
         0,
         true},
        {"the empty date is no stored time", {{"PauseWartung", QStringLiteral("1899-12-30 00:00:00")}}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QVariant>> values = ended;
        // The values are set in list order, so a column that occurs again in extra replaces the
        // one from the base: a WartungStatus of 0 wins over the 2.
        values << c.extra;
        EXPECT_EQ(MaintenanceRecord::isComplete(wartung(values), c.unconfirmed), c.complete);
    }
    // A row that wasn't found comes as an empty record and must never count as complete.
    EXPECT_FALSE(MaintenanceRecord::isComplete(QSqlRecord(), 0));
}

TEST_F(MaintenanceRecordTest, StatusMessagesAreListedInTheOrderTheyHappened)
{
    const QVariant zehn = QStringLiteral("2026-03-05 10:00:00");
    const QVariant elf = QStringLiteral("2026-03-05 11:00:00");
    // Start comes first and the end last, the latter with status 2. Pause and resumption are put
    // in order by their times: a resumption at 10:00 and a pause at 11:00 mean that work was
    // paused a second time, so the resumption is listed first.
    const struct {
        const char* name;
        QVariant pause;
        QVariant wieder;
        int wartungStatus;
        QList<Status> order;
    } cases[] = {
        {"running, never paused", {}, {}, 0, {Status::Start}},
        {"paused", zehn, {}, 1, {Status::Start, Status::Pause}},
        {"paused, resumed, ended", zehn, elf, 2, {Status::Start, Status::Pause, Status::Wieder, Status::Ende}},
        {"resumed, then paused again", elf, zehn, 1, {Status::Start, Status::Wieder, Status::Pause}},
        {"same second: the pause first", zehn, zehn, 2, {Status::Start, Status::Pause, Status::Wieder, Status::Ende}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty QVariant leaves the column null, and a message without a time isn't listed.
        const QSqlRecord w = wartung(
            {{"PauseWartung", c.pause}, {"WiederAufWartung", c.wieder}, {"WartungStatus", c.wartungStatus}});
        EXPECT_EQ(MaintenanceRecord::happened(w), c.order);
    }
}

TEST_F(MaintenanceRecordTest, TheButtonsStoreTheirTimesAndTheAcknowledgementsSetTheFlags)
{
    const QString dsn = record.create({});
    record.storePause(dsn);
    QSqlRecord w = record.read(dsn);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 1);
    EXPECT_EQ(db::readText(w.value("PauseWartung")), QStringLiteral("2026-03-05 09:00:00"));

    // The live acknowledgement stores the answer's time, the history's keeps the stored one.
    now = now.addSecs(5);
    // The answer arrives at 09:00:05 and replaces the 09:00:00 stored by the button.
    record.acknowledge(dsn, Status::Pause);
    now = now.addSecs(600);
    record.storeResume(dsn);
    now = now.addSecs(3600);
    // The third argument marks an acknowledgement from the history. The clock stands at 10:10:05
    // by now, yet the stored 09:10:05 has to stay.
    record.acknowledge(dsn, Status::Wieder, true);
    record.acknowledge(dsn, Status::Start, true);  // no start time stored: the day of creation
    w = record.read(dsn);
    EXPECT_EQ(db::readText(w.value("PauseWartung")), QStringLiteral("2026-03-05 09:00:05"));
    EXPECT_EQ(db::readInt(w.value("PauseGesendet")), 1);
    EXPECT_EQ(db::readText(w.value("WiederAufWartung")), QStringLiteral("2026-03-05 09:10:05"));
    EXPECT_EQ(db::readInt(w.value("WiederAudGesendet")), 1);
    EXPECT_EQ(db::readText(w.value("BeginWartung")), QStringLiteral("2026-03-05 00:00:00"));

    // Pausing again makes the pause due again; the end then waits for it.
    record.storePause(dsn);
    record.storeEnd(dsn);
    // Start, resumption and end are acknowledged at this point; the second pause alone is still
    // due, so the cloud status stays 0.
    record.acknowledge(dsn, Status::Ende);
    EXPECT_FALSE(record.updateCloudStatus(dsn));
    EXPECT_EQ(db::readInt(record.read(dsn).value("CloudStatus")), 0);
    record.acknowledge(dsn, Status::Pause);
    // The last missing acknowledgement makes the row complete, and the update then stores 1.
    EXPECT_TRUE(record.updateCloudStatus(dsn));
    EXPECT_EQ(db::readInt(record.read(dsn).value("CloudStatus")), 1);
}

TEST_F(MaintenanceRecordTest, AStoredEventComesBackAsItsRowAndIsConfirmedOnlyUnderItsId)
{
    const QString dsn = record.create({});
    const QSqlRecord row = record.storeEvent(dsn, {"04.03.2026", "23:59", "Feuer", "3", "12", "Flur", 17});
    const QString rowDsn = db::readText(row.value("DSN"));
    // A key is a GUID of 36 characters in braces, 38 in all.
    EXPECT_EQ(rowDsn.size(), 38);
    EXPECT_EQ(db::readText(row.value("WartungDSN")), dsn);
    // A time without a date is stored on the day 1899-12-30, and "23:59" gets the missing seconds
    // as 00.
    EXPECT_EQ(db::readText(row.value("MelderUhrzeit")), QStringLiteral("1899-12-30 23:59:00"));
    EXPECT_EQ(db::readInt(row.value("MITID_Cloud")), 17);
    EXPECT_EQ(record.lastMid(dsn), 17);
    EXPECT_EQ(record.unconfirmedCount(dsn), 1);

    // The row's key alone isn't enough: the id must match the stored 17, so an answer meant for
    // another event confirms nothing.
    EXPECT_FALSE(record.confirm(rowDsn, 18));
    EXPECT_TRUE(record.confirm(rowDsn, 17));
    EXPECT_FALSE(record.confirm(rowDsn, 17));  // already confirmed
    EXPECT_EQ(record.unconfirmedCount(dsn), 0);
    // Confirming changes the event's state but doesn't remove it from the count.
    EXPECT_EQ(record.eventCount(dsn), 1);
}

// Each failure says whether trying again later can help.
TEST_F(MaintenanceRecordTest, AFailedWriteThrowsWithTheDatabasesReasonAndItsKind)
{
    using Kind = MaintenanceRecord::StoreError::Kind;
    // A second connection to the same file plays the other program. It needs a name of its own, as
    // the default connection would otherwise be replaced.
    QSqlDatabase andere = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    andere.setDatabaseName(database.sql.datenbankDatei());
    ASSERT_TRUE(andere.open());
    // Each case brings its own way to cause the failure (brich) and to end it (heile), so that the
    // next one starts from a working database.
    const struct {
        const char* name;
        std::function<void()> brich;
        std::function<void()> heile;
        QString grund;
        Kind kind;
    } cases[] = {
        {"locked by another program", [&] { QSqlQuery(andere).exec(QStringLiteral("Begin immediate")); },
         [&] { QSqlQuery(andere).exec(QStringLiteral("Rollback")); }, QStringLiteral("database is locked"),
         Kind::Retry},
        {"refused",
         [&] {
             // The trigger aborts the insert with a text of its own. The message speaks of a full
             // disk, but the kind expected is Refused.
             QSqlQuery(database.db())
                 .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                                      "select raise(abort, 'database or disk is full'); end"));
         },
         [&] { QSqlQuery(database.db()).exec(QStringLiteral("Drop trigger voll")); }, QStringLiteral("disk is full"),
         Kind::Refused},
        {"the file is known to be damaged", [&] { database.sql.meldeBeschaedigung(QStringLiteral("Testschaden")); },
         [&] { database.sql.Connect(); }, QStringLiteral("Testschaden"), Kind::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The maintenance and a first event are stored while the database still works, so the
        // failure hits the insert of a further event and the count to compare with is 1.
        const QString dsn = record.create({});
        record.storeEvent(dsn, {"05.03.2026", "09:00:00", "Feuer", "1", "1", "vorher", 1});
        ScriptedDialogs dialogs;
        // Damage is the one kind that is also shown to the user, so just this case announces a
        // dialog.
        if (c.kind == Kind::Damaged)
            dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("ist beschädigt"));
        c.brich();
        // Without the ADD_FAILURE after the call, a write that throws nothing would let the test
        // pass.
        try {
            record.storeEvent(dsn, {"05.03.2026", "09:00:00", "Feuer", "1", "2", "x", 2});
            ADD_FAILURE() << "no error";
        } catch (const MaintenanceRecord::StoreError& e) {
            EXPECT_TRUE(e.message().contains(c.grund)) << e.message().toStdString();
            EXPECT_EQ(e.kind, c.kind);
        }
        c.heile();
        // Runs the event loop for a moment so that a dialog opened from there can appear before
        // the script is checked.
        QTest::qWait(20);
        EXPECT_TRUE(dialogs.allAnswered());
        // The failed write must leave no row behind.
        EXPECT_EQ(record.eventCount(dsn), 1);
        // The kept statement works again once the cause is gone.
        record.storeEvent(dsn, {"05.03.2026", "09:00:00", "Feuer", "1", "3", "nachher", 3});
        EXPECT_EQ(record.eventCount(dsn), 2);
    }
    // Qt warns that a connection is still in use if removeDatabase is called while a QSqlDatabase
    // object refers to it, so the variable is emptied first.
    andere.close();
    andere = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("andere"));
}

// The row handed back is the row as the database holds it, column by column.
TEST_F(MaintenanceRecordTest, TheReturnedRowIsTheStoredRow)
{
    MaintenanceRecord::NewMaintenance neu;
    neu.mandantDSN = QStringLiteral("{M-1}");
    const QString dsn = record.create(neu);
    // The second event is made of values that may change on their way into the table: a date that
    // is none, an empty time, a text of 41 characters, a leading blank and a null text.
    const QList<MaintenanceRecord::Event> events = {
        {"04.03.2026", "23:59", "Feuer", "3", "12", "Flur", 17},
        {"kein Datum", "", QString(41, QLatin1Char('E')), " 7", "SG 2", QString(), 790},
    };
    for (const MaintenanceRecord::Event& e : events) {
        const QSqlRecord row = record.storeEvent(dsn, e);
        // Reads the row back by a query of its own, so the returned record is compared with the
        // table and not with itself.
        QSqlQuery select(database.db());
        select.prepare(QStringLiteral("Select * from WartDetail where DSN = :DSN"));
        select.bindValue(QStringLiteral(":DSN"), row.value(QStringLiteral("DSN")));
        ASSERT_TRUE(select.exec() && select.next());
        const QSqlRecord stored = select.record();
        // Ends the test if the column counts differ, because the loop uses one index for both
        // records.
        ASSERT_EQ(row.count(), stored.count());
        for (int i = 0; i < stored.count(); ++i) {
            SCOPED_TRACE(stored.fieldName(i).toStdString());
            EXPECT_EQ(row.fieldName(i), stored.fieldName(i));
            // Null and empty text are equal when compared as QString, so the null state is checked
            // separately.
            EXPECT_EQ(row.isNull(i), stored.isNull(i));
            EXPECT_EQ(db::readText(row.value(i)), db::readText(stored.value(i)));
        }
    }
}

// The maintenance's MandantDSN is read with its first event and kept with
// the prepared insert; another maintenance or a new connection reads again.
TEST_F(MaintenanceRecordTest, TheMandantDSNIsKeptPerMaintenanceAndConnection)
{
    MaintenanceRecord::NewMaintenance neu;
    neu.mandantDSN = QStringLiteral("{M-A}");
    const QString a = record.create(neu);
    neu.mandantDSN = QStringLiteral("{M-B}");
    const QString b = record.create(neu);
    // Stores one more event and returns the MandantDSN written with it, so each call also adds to
    // the count checked at the end.
    const auto mandant = [&](const QString& wartung, int mid) {
        const QSqlRecord row = record.storeEvent(wartung, {"05.03.2026", "09:00:00", "Feuer", "1", "1", "x", mid});
        return db::readText(row.value(QStringLiteral("MadantDSN")));
    };
    EXPECT_EQ(mandant(a, 1), QStringLiteral("{M-A}"));
    QSqlQuery update(database.db());
    // Has no where clause and changes both maintenances. A value read from now on is {M-X}; {M-A}
    // can come only from the one kept.
    ASSERT_TRUE(update.exec(QStringLiteral("Update Wartung set MandantDSN = '{M-X}'")));
    EXPECT_EQ(mandant(a, 2), QStringLiteral("{M-A}"));  // kept
    EXPECT_EQ(mandant(b, 3), QStringLiteral("{M-X}"));  // another maintenance reads its own
    // A prepared statement belongs to its connection. After the reconnect the record has to
    // prepare the insert again, or the next event would fail.
    database.sql.Disconnect();
    database.sql.Connect();
    EXPECT_EQ(mandant(b, 4), QStringLiteral("{M-X}"));  // a fresh statement on the new connection
    EXPECT_EQ(record.eventCount(b), 2);
    EXPECT_EQ(record.eventCount(a), 2);
}

// The status messages depend on the row's kind: a fire-alarm row (and one
// stored without a kind) has start, pause, resumption and end; an intrusion
// row has none and is complete once ended with every event confirmed.
TEST_F(MaintenanceRecordTest, TheRowsKindDecidesItsStatusMessagesAndWhenItIsComplete)
{
    const QString zehn = QStringLiteral("2026-03-05 10:00:00");
    // Kinds 2, 3 and 4 send no status messages, so the end and the confirmed events alone decide.
    // A missing kind and the unlisted 7 are treated like 1. Resuming in the fire-alarm window
    // needs a row that isn't ended, as with status 0 or 1.
    const struct {
        const char* name;
        QVariant art;
        int wartungStatus;
        int unconfirmed;
        QList<Status> happened;
        bool complete;
        bool resumable;  // in the fire-alarm window
    } cases[] = {
        {"fire alarm, nothing acknowledged", 1, 2, 0, {Status::Start, Status::Pause, Status::Ende}, false, false},
        {"fire alarm, paused", 1, 1, 0, {Status::Start, Status::Pause}, false, true},
        {"no kind stored: a fire-alarm row", QVariant(), 2, 0, {Status::Start, Status::Pause, Status::Ende}, false,
         false},
        {"no kind stored, open", QVariant(), 0, 0, {Status::Start, Status::Pause}, false, true},
        {"a kind not listed sends them too", 7, 2, 0, {Status::Start, Status::Pause, Status::Ende}, false, false},
        {"intrusion, ended, every event confirmed", 2, 2, 0, {}, true, false},
        {"intrusion, an event unconfirmed", 2, 2, 1, {}, false, false},
        {"intrusion, interrupted", 2, 0, 0, {}, false, false},
        {"dc3500, ended, every event confirmed", 3, 2, 0, {}, true, false},
        {"dc3500, interrupted", 3, 0, 0, {}, false, false},
        {"CLSS, ended, an event unconfirmed", 4, 2, 1, {}, false, false},
        {"CLSS, paused", 4, 1, 0, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a pause time and no resumption, which is why Pause appears for an open
        // fire-alarm row as well.
        const QSqlRecord w = wartung({{"ArtDerAnlage", c.art}, {"WartungStatus", c.wartungStatus}, {"PauseWartung", zehn}});
        EXPECT_EQ(MaintenanceRecord::happened(w), c.happened);
        EXPECT_EQ(MaintenanceRecord::isComplete(w, c.unconfirmed), c.complete);
        EXPECT_EQ(MaintenanceRecord::resumableAsFireAlarm(w), c.resumable);
    }

    // The same rule on the stored rows.
    MaintenanceRecord::NewMaintenance ema;
    ema.artDerAnlage = MaintenanceRecord::kEinbruchmelde;
    const QString einbruch = record.create(ema);
    const QString brand = record.create({});
    // These are the defaults of a maintenance created without any details: kind 1, start not
    // acknowledged.
    EXPECT_EQ(db::readInt(record.read(brand).value("ArtDerAnlage")), 1);
    EXPECT_EQ(db::readInt(record.read(brand).value("BeginGesendet")), 0);
    MaintenanceRecord::NewMaintenance glt;
    glt.artDerAnlage = MaintenanceRecord::kDc3500;
    glt.beginGesendet = 1;
    const QString dc3500 = record.create(glt);
    EXPECT_EQ(db::readInt(record.read(dc3500).value("ArtDerAnlage")), 3);
    EXPECT_EQ(db::readInt(record.read(dc3500).value("BeginGesendet")), 1);
    // The three rows get the same treatment, one confirmed event and a stored end, so the
    // different results below come from the kind of the row.
    for (const QString& dsn : {einbruch, brand, dc3500}) {
        const QSqlRecord row = record.storeEvent(dsn, {"05.03.2026", "09:00:00", "Ausgeloest", "1", "2", "Tür", 5});
        EXPECT_TRUE(record.confirm(db::readText(row.value("DSN")), 5));
        record.storeEnd(dsn);
    }
    EXPECT_TRUE(record.updateCloudStatus(einbruch));
    EXPECT_TRUE(record.updateCloudStatus(dc3500));
    EXPECT_FALSE(record.updateCloudStatus(brand));  // its start and end are not acknowledged
}

// The intrusion row exists only with its first event: both are written in
// one transaction under the key made beforehand, or neither is.
TEST_F(MaintenanceRecordTest, TheRowAndItsFirstEventAreStoredTogetherOrNotAtAll)
{
    MaintenanceRecord::NewMaintenance neu;
    // The caller sets the key, so it is known before anything is stored and the row can be looked
    // up after the failed attempt.
    neu.dsn = QStringLiteral("{00000000-0000-0000-0000-0000000000AA}");
    neu.mandantDSN = QStringLiteral("{M-1}");
    neu.technikerName = QStringLiteral("Erika Muster");
    neu.artDerAnlage = MaintenanceRecord::kEinbruchmelde;
    neu.beginWartung = QDateTime(QDate(2026, 3, 5), QTime(8, 45, 10));
    // Date and time are left empty; the stored event has to take them from the clock.
    const MaintenanceRecord::Event event{"", "", "Ausgeloest", "17", "3", "Lager", 42};

    // Makes the insert of the event fail while the Wartung table itself still accepts rows.
    QSqlQuery(database.db())
        .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                             "select raise(abort, 'database or disk is full'); end"));
    try {
        record.createWithEvent(neu, event, QStringLiteral("MK"));
        ADD_FAILURE() << "no error";
    } catch (const MaintenanceRecord::StoreError& e) {
        EXPECT_EQ(e.kind, MaintenanceRecord::StoreError::Kind::Refused);
    }
    EXPECT_TRUE(record.read(neu.dsn).isEmpty()) << "the row stays only with its event";
    // SQLite doesn't nest transactions, so beginning one succeeds only if the failed attempt has
    // ended its own.
    ASSERT_TRUE(database.db().transaction()) << "no transaction left open";
    database.db().commit();
    QSqlQuery(database.db()).exec(QStringLiteral("Drop trigger voll"));

    // The same key can be used again because the first attempt left no row under it.
    const QSqlRecord row = record.createWithEvent(neu, event, QStringLiteral("MK"));
    EXPECT_EQ(db::readText(row.value("WartungDSN")), neu.dsn);
    EXPECT_EQ(db::readText(row.value("MadantDSN")), QStringLiteral("{M-1}"));
    EXPECT_EQ(db::readText(row.value("sTyp")), QStringLiteral("MK"));
    EXPECT_EQ(db::readText(row.value("MelderDatum")), QStringLiteral("2026-03-05 00:00:00"));
    // The empty time became the clock's 09:00:00, stored on the day for times without a date.
    EXPECT_EQ(db::readText(row.value("MelderUhrzeit")), QStringLiteral("1899-12-30 09:00:00"));
    const QSqlRecord w = record.read(neu.dsn);
    EXPECT_EQ(db::readInt(w.value("ArtDerAnlage")), 2);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 0);
    EXPECT_EQ(db::readText(w.value("TechnikerName")), QStringLiteral("Erika Muster"));
    // The given start is kept, not replaced by the clock's 09:00:00.
    EXPECT_EQ(db::readText(w.value("BeginWartung")), QStringLiteral("2026-03-05 08:45:10"));
    EXPECT_EQ(record.eventCount(neu.dsn), 1);

    // A fire-alarm event stores no type.
    const QSqlRecord ohneTyp = record.storeEvent(neu.dsn, event);
    // Without the third argument of createWithEvent the type column stays null and isn't filled
    // with an empty text.
    EXPECT_TRUE(ohneTyp.isNull("sTyp"));
    EXPECT_EQ(record.eventCount(neu.dsn), 2);
}

// An interrupted row that cannot be resumed ends at its newest event.
TEST_F(MaintenanceRecordTest, AnInterruptedRowEndsAtItsLastStoredEvent)
{
    MaintenanceRecord::NewMaintenance neu;
    neu.artDerAnlage = MaintenanceRecord::kEinbruchmelde;
    neu.beginWartung = QDateTime(QDate(2026, 3, 5), QTime(8, 0, 0));
    const QString mitEreignis = record.create(neu);
    record.storeEvent(mitEreignis, {"05.03.2026", "09:12:30", "Ausgeloest", "1", "1", "a", 1});
    record.storeEvent(mitEreignis, {"05.03.2026", "09:14:02", "Ausgeloest", "2", "1", "b", 2});
    const QString ohneEreignis = record.create(neu);
    // Moves the clock three days on, so an end taken from the current time would show at once.
    now = now.addDays(3);
    record.storeEndAtLastEvent(mitEreignis);
    record.storeEndAtLastEvent(ohneEreignis);
    EXPECT_EQ(db::readInt(record.read(mitEreignis).value("WartungStatus")), 2);
    // The later of the two events, 09:14:02, gives the end.
    EXPECT_EQ(db::readText(record.read(mitEreignis).value("EndeWartung")), QStringLiteral("2026-03-05 09:14:02"));
    // With no event to go by, the maintenance ends at its own start, 08:00:00.
    EXPECT_EQ(db::readText(record.read(ohneEreignis).value("EndeWartung")), QStringLiteral("2026-03-05 08:00:00"));
}

}  // namespace
