#include "intrusion/emadbclass.h"

#include "app/dbvalues.h"
#include "support/appdatabase.h"
#include "support/fremdesperre.h"
#include "support/scripteddialogs.h"

#include <QElapsedTimer>

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class EmaRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ema.record.clock = [this] { return now; };
        ema.stMandantDSN = QStringLiteral("{M-7}");
        ema.stVertragNum = QStringLiteral("V-100");
        ema.stAnlagenNum = QStringLiteral("A-200");
        ema.stTechName = QStringLiteral("Erika Muster");
        ema.stHersteller = QStringLiteral("Honeywell");
        ema.itHersteller = 1;
        ema.stAnlagenTyp = QStringLiteral("MB Secure");
        ema.itAnlagenTyp = 2;
        ema.AddWartung();
    }

    TFrmEMA_DB_Class::Added melde(const QString& gruppe, int mid)
    {
        now = now.addSecs(30);
        return ema.AddMeldePunkt(QStringLiteral("Ausgeloest"), gruppe, QStringLiteral("Bereich"), QStringLiteral("1"),
                                 QStringLiteral("Gruppe ") + gruppe, QStringLiteral("MK"), mid);
    }
    int zaehle(const QString& sql)
    {
        QSqlQuery q(database.db());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    QString dsnOf(const TFrmEMA_DB_Class::Added& a) { return db::readText(a.row.value(QStringLiteral("DSN"))); }
    // The answer's call-back; true when it confirmed the row at once.
    bool bestaetige(const TFrmEMA_DB_Class::Added& a, int mid)
    {
        bool bestaetigt = false;
        ema.WriteCloudResultStatus(dsnOf(a), mid, [&] { bestaetigt = true; });
        return bestaetigt;
    }

    AppDatabase database;
    TFrmEMA_DB_Class ema;
    QDateTime now{QDate(2026, 3, 5), QTime(9, 0, 0)};
};

// The row is written with the first event under the run key, every later
// event joins it, and the end closes it: a walk test left halfway keeps
// every stored event.
TEST_F(EmaRecordTest, TheRowIsWrittenWithTheFirstEventAndTheEndClosesIt)
{
    const QString key = ema.stWartungDSN;
    ASSERT_EQ(key.size(), 38);
    EXPECT_EQ(ema.RecWartung_DB.stDSN, key);
    EXPECT_TRUE(ema.record.read(key).isEmpty()) << "no row before the first event";

    const TFrmEMA_DB_Class::Added a = melde(QStringLiteral("3"), 11);
    ASSERT_TRUE(a.stored) << a.error.toStdString();
    QSqlRecord w = ema.record.read(key);
    EXPECT_EQ(db::readInt(w.value("ArtDerAnlage")), 2);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 0);
    EXPECT_EQ(db::readText(w.value("BeginWartung")), QStringLiteral("2026-03-05 09:00:00"));
    EXPECT_EQ(db::readText(w.value("TechnikerName")), QStringLiteral("Erika Muster"));
    EXPECT_EQ(db::readText(w.value("MandantName")), QStringLiteral("Brelinka"));
    EXPECT_EQ(db::readText(w.value("VertragsNr")), QStringLiteral("V-100"));
    EXPECT_EQ(db::readText(w.value("sAnlageTyp")), QStringLiteral("MB Secure"));
    EXPECT_EQ(db::readText(a.row.value("sTyp")), QStringLiteral("MK"));
    EXPECT_EQ(db::readText(a.row.value("MadantDSN")), QStringLiteral("{M-7}"));

    const TFrmEMA_DB_Class::Added b = melde(QStringLiteral("4"), 12);
    const TFrmEMA_DB_Class::Added c = melde(QStringLiteral("5"), 13);
    ASSERT_TRUE(b.stored && c.stored);
    EXPECT_EQ(zaehle(QStringLiteral("Select count(*) from Wartung")), 1);
    {  // committed: another connection, as after a kill, sees the row and every event
        QSqlDatabase andere = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
        andere.setDatabaseName(database.sql.datenbankDatei());
        ASSERT_TRUE(andere.open());
        QSqlQuery q(andere);
        q.prepare(QStringLiteral("Select count(*) from WartDetail d join Wartung w on w.DSN = d.WartungDSN "
                                 "where w.DSN = :DSN and w.WartungStatus = 0"));
        q.bindValue(QStringLiteral(":DSN"), key);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
        q = QSqlQuery();
        andere.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("andere"));
    EXPECT_EQ(ema.record.eventCount(key), 3);
    ASSERT_EQ(ema.GetCount_Meldepunkte(), 3);
    EXPECT_EQ(ema.RecDetailWartung_DB[1].stDSN, dsnOf(b));
    EXPECT_EQ(ema.RecDetailWartung_DB[1].stBereich, QStringLiteral("4"));

    // Two of three acknowledged: ended, not complete.
    EXPECT_TRUE(bestaetige(a, 11));
    EXPECT_TRUE(bestaetige(c, 13));
    EXPECT_FALSE(bestaetige(c, 12)) << "another id confirms nothing";
    EXPECT_FALSE(bestaetige(a, 11)) << "confirmed before";
    EXPECT_TRUE(ema.SaveData());
    w = ema.record.read(key);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 2);
    EXPECT_EQ(db::readInt(w.value("CloudStatus")), 0);
    EXPECT_EQ(zaehle(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 2);

    // The last answer completes it: no status message is waited for.
    EXPECT_TRUE(bestaetige(b, 12));
    EXPECT_TRUE(ema.record.updateCloudStatus(key));
    EXPECT_EQ(ema.RecDetailWartung_DB[1].itClaudStatus, 1);
}

TEST_F(EmaRecordTest, EveryEventConfirmedBeforeTheEndMakesTheRowComplete)
{
    const TFrmEMA_DB_Class::Added a = melde(QStringLiteral("1"), 1);
    ASSERT_TRUE(bestaetige(a, 1));
    EXPECT_TRUE(ema.SaveData());
    EXPECT_EQ(db::readInt(ema.record.read(ema.stWartungDSN).value("CloudStatus")), 1);
}

TEST_F(EmaRecordTest, WithoutEventsTheEndSaysSoAndLeavesNoRow)
{
    ScriptedDialogs dialogs;
    dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("Keine Daten zum speichern vorhanden (EMA_DB_CLASS)."));
    EXPECT_FALSE(ema.SaveData());
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(zaehle(QStringLiteral("Select count(*) from Wartung")), 0);
}

// An event that cannot be stored is not kept; the row comes with the first
// event that is stored.
TEST_F(EmaRecordTest, AnEventThatCannotBeStoredIsNotKeptAndLeavesNoRow)
{
    QSqlQuery(database.db())
        .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                             "select raise(abort, 'database or disk is full'); end"));
    const TFrmEMA_DB_Class::Added lost = melde(QStringLiteral("1"), 1);
    EXPECT_FALSE(lost.stored);
    EXPECT_TRUE(lost.error.contains(QStringLiteral("disk is full"))) << lost.error.toStdString();
    EXPECT_EQ(ema.GetCount_Meldepunkte(), 0);
    EXPECT_EQ(zaehle(QStringLiteral("Select count(*) from Wartung")), 0);

    QSqlQuery(database.db()).exec(QStringLiteral("Drop trigger voll"));
    ASSERT_TRUE(melde(QStringLiteral("1"), 2).stored);
    EXPECT_EQ(ema.record.eventCount(ema.stWartungDSN), 1);
    EXPECT_EQ(ema.GetCount_Meldepunkte(), 1);
}

// Clearing the record starts a new run: a new key and a new row; a late
// answer for the earlier run confirms its stored row and no event of the new one.
TEST_F(EmaRecordTest, ClearingStartsANewRunUnderANewKey)
{
    const TFrmEMA_DB_Class::Added first = melde(QStringLiteral("1"), 7);
    const QString ersterLauf = ema.stWartungDSN;
    ema.Clear__DB_Wartung();
    ema.Clear__DB_Detail();
    ASSERT_NE(ema.stWartungDSN, ersterLauf);
    EXPECT_EQ(ema.RecWartung_DB.stDSN, ema.stWartungDSN);
    const TFrmEMA_DB_Class::Added second = melde(QStringLiteral("1"), 7);
    ASSERT_TRUE(second.stored);
    EXPECT_EQ(db::readText(second.row.value("WartungDSN")), ema.stWartungDSN);

    EXPECT_TRUE(bestaetige(first, 7));
    EXPECT_EQ(ema.RecDetailWartung_DB[0].itClaudStatus, 0);
    EXPECT_EQ(ema.record.unconfirmedCount(ersterLauf), 0);
    EXPECT_EQ(ema.record.unconfirmedCount(ema.stWartungDSN), 1);
    EXPECT_TRUE(ema.SaveData());
    EXPECT_EQ(zaehle(QStringLiteral("Select count(*) from Wartung")), 2);
    EXPECT_EQ(ema.record.eventCount(ema.stWartungDSN), 1);
}

// An answer does not wait for a lock: the confirmation is kept, in order,
// and stored once the file is free, the call-back running then; one the
// database refuses is logged and leaves the row for the history's re-send.
TEST_F(EmaRecordTest, AConfirmationThatMeetsALockWaitsOrIsLogged)
{
    QStringList log;
    ema.logLine = [&](const QString& line) { log << line; };
    FremdeSperre sperre(database.sql.datenbankDatei());
    const TFrmEMA_DB_Class::Added a = melde(QStringLiteral("1"), 7);
    const TFrmEMA_DB_Class::Added b = melde(QStringLiteral("2"), 8);
    ASSERT_TRUE(a.stored && b.stored);

    QList<int> bestaetigt;
    sperre.sperren();
    QElapsedTimer dauer;
    dauer.start();
    ema.WriteCloudResultStatus(dsnOf(a), 7, [&] { bestaetigt << 7; });
    ema.WriteCloudResultStatus(dsnOf(b), 8, [&] { bestaetigt << 8; });
    EXPECT_LT(dauer.elapsed(), TFmSQLLib::kBusyTimeoutMs);
    EXPECT_EQ(ema.waitingConfirmations(), 2);
    EXPECT_TRUE(ema.retryTimerActive());
    ema.RetryTimerTick();
    EXPECT_TRUE(bestaetigt.isEmpty());
    EXPECT_EQ(log.value(0), QStringLiteral("Bestätigung der Mi. ID 7 wartet auf das Speichern."));

    sperre.freigeben();
    ema.RetryTimerTick();
    EXPECT_EQ(bestaetigt, (QList<int>{7, 8}));
    EXPECT_FALSE(ema.retryTimerActive());
    EXPECT_EQ(ema.record.unconfirmedCount(ema.stWartungDSN), 0);
    EXPECT_EQ(ema.RecDetailWartung_DB[1].itClaudStatus, 1);

    // Refused: logged, the row stays unconfirmed, nothing is kept.
    const TFrmEMA_DB_Class::Added c = melde(QStringLiteral("3"), 9);
    ASSERT_TRUE(QSqlQuery(database.db())
                    .exec(QStringLiteral("Create trigger nein before update on WartDetail begin "
                                         "select raise(abort, 'refused'); end")));
    EXPECT_FALSE(bestaetige(c, 9));
    EXPECT_EQ(ema.waitingConfirmations(), 0);
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Bestätigung der Mi. ID 9 nicht gespeichert: ")))
        << log.last().toStdString();
    EXPECT_EQ(ema.record.unconfirmedCount(ema.stWartungDSN), 1);
}

// The ids wrap after 790: the in-memory mark by id alone takes the first.
TEST_F(EmaRecordTest, AnIdGivenTwiceMarksOnlyTheFirstEvent)
{
    melde(QStringLiteral("1"), 5);
    melde(QStringLiteral("2"), 5);
    ema.WriteCloudResultStatus(5);
    EXPECT_EQ(ema.RecDetailWartung_DB[0].itClaudStatus, 1);
    EXPECT_EQ(ema.RecDetailWartung_DB[1].itClaudStatus, 0);
    ema.WriteCloudResultStatus(6);  // no such id
    EXPECT_EQ(ema.RecDetailWartung_DB[1].itClaudStatus, 0);
}

}  // namespace
