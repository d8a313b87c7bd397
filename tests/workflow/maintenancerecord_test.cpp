#include "workflow/maintenancerecord.h"

#include "app/dbvalues.h"
#include "platform/errors.h"
#include "support/appdatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace {

using Status = MaintenanceRecord::Status;

class MaintenanceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record.clock = [this] { return now; };
    }

    // A Wartung row with the given column values.
    QSqlRecord wartung(const QList<QPair<QString, QVariant>>& values)
    {
        QSqlRecord r = database.db().record(QStringLiteral("Wartung"));
        for (const auto& [column, value] : values)
            r.setValue(column, value);
        return r;
    }

    AppDatabase database;
    MaintenanceRecord record;
    QDateTime now{QDate(2026, 3, 5), QTime(9, 0, 0)};
};

TEST_F(MaintenanceRecordTest, CompleteOnlyWhenEndedEveryStatusThatHappenedAcknowledgedAndNoEventOpen)
{
    const QString pause = QStringLiteral("2026-03-05 10:00:00");
    const QString wieder = QStringLiteral("2026-03-05 10:30:00");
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
        values << c.extra;
        EXPECT_EQ(MaintenanceRecord::isComplete(wartung(values), c.unconfirmed), c.complete);
    }
    EXPECT_FALSE(MaintenanceRecord::isComplete(QSqlRecord(), 0));
}

TEST_F(MaintenanceRecordTest, StatusMessagesAreListedInTheOrderTheyHappened)
{
    const QVariant zehn = QStringLiteral("2026-03-05 10:00:00");
    const QVariant elf = QStringLiteral("2026-03-05 11:00:00");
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
    record.acknowledge(dsn, Status::Pause);
    now = now.addSecs(600);
    record.storeResume(dsn);
    now = now.addSecs(3600);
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
    record.acknowledge(dsn, Status::Ende);
    EXPECT_FALSE(record.updateCloudStatus(dsn));
    EXPECT_EQ(db::readInt(record.read(dsn).value("CloudStatus")), 0);
    record.acknowledge(dsn, Status::Pause);
    EXPECT_TRUE(record.updateCloudStatus(dsn));
    EXPECT_EQ(db::readInt(record.read(dsn).value("CloudStatus")), 1);
}

TEST_F(MaintenanceRecordTest, AStoredEventComesBackAsItsRowAndIsConfirmedOnlyUnderItsId)
{
    const QString dsn = record.create({});
    const QSqlRecord row = record.storeEvent(dsn, {"04.03.2026", "23:59", "Feuer", "3", "12", "Flur", 17});
    const QString rowDsn = db::readText(row.value("DSN"));
    EXPECT_EQ(rowDsn.size(), 38);
    EXPECT_EQ(db::readText(row.value("WartungDSN")), dsn);
    EXPECT_EQ(db::readText(row.value("MelderUhrzeit")), QStringLiteral("1899-12-30 23:59:00"));
    EXPECT_EQ(db::readInt(row.value("MITID_Cloud")), 17);
    EXPECT_EQ(record.lastMid(dsn), 17);
    EXPECT_EQ(record.unconfirmedCount(dsn), 1);

    EXPECT_FALSE(record.confirm(rowDsn, 18));
    EXPECT_TRUE(record.confirm(rowDsn, 17));
    EXPECT_FALSE(record.confirm(rowDsn, 17));  // already confirmed
    EXPECT_EQ(record.unconfirmedCount(dsn), 0);
    EXPECT_EQ(record.eventCount(dsn), 1);
}

TEST_F(MaintenanceRecordTest, AFailedWriteThrowsWithTheDatabasesReason)
{
    const QString dsn = record.create({});
    QSqlQuery trigger(database.db());
    ASSERT_TRUE(trigger.exec(QStringLiteral(
        "Create trigger voll before insert on WartDetail begin select raise(abort, 'database or disk is full'); end")));
    try {
        record.storeEvent(dsn, {"05.03.2026", "09:00:00", "Feuer", "1", "1", "x", 1});
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("disk is full"))) << e.message().toStdString();
    }
    EXPECT_EQ(record.eventCount(dsn), 0);
}

}  // namespace
