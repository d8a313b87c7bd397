// The database checks and the intake's store.
// BM_QuickCheck: the file check of the start (PRAGMA quick_check) over
// 100,000 maintenances, 2,000 of them with 50 detector rows; above 100 ms it
// runs once the main window is idle instead of inside the start.
// BM_StoreEvent: one detector event stored by the maintenance record (the
// insert kept prepared, the busy wait off around it, the WAL header checked
// after it), against BM_BareInsert, a kept insert of the same row alone;
// BM_WalHeader and BM_NoWait time those two additions on their own;
// BM_ThreeStatementsPerEvent is the store with its statements compiled per event.
// Arg 1: every commit waits for the disk (synchronous=FULL, as the program
// runs); 0: it does not, so the statements' own cost shows.

#include "benchworld.h"

#include "workflow/maintenancerecord.h"

#include <QFileInfo>

namespace {

class World;
World* world = nullptr;

// The history of a busy installation, checkpointed into the database file,
// and one open maintenance to store into.
class World {
public:
    World()
    {
        bench::fillHistory(m_db.database());
        QSqlQuery(m_db.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        wartungDSN = m_record.create({});
        world = this;
    }
    ~World() { world = nullptr; }

    void setDurable(bool durable) const
    {
        QSqlQuery(m_db.database())
            .exec(durable ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=OFF"));
    }

    MaintenanceRecord record() const { return m_record; }
    QString wartungDSN;

private:
    bench::Database m_db;
    MaintenanceRecord m_record;
};

const MaintenanceRecord::Event kEvent{"06.05.2024", "08:10:00", "Feuer", "4", "12", "Flur 2.OG Rauchmelder", 7};

void BM_QuickCheck(benchmark::State& state)
{
    for (auto _ : state) {
        if (!FmSQLLib->PruefeDatei())
            state.SkipWithError("the file check found damage");
    }
    state.counters["file_mb"] = double(QFileInfo(FmSQLLib->datenbankDatei()).size()) / (1024 * 1024);
}

void BM_StoreEvent(benchmark::State& state)
{
    world->setDurable(state.range(0) == 1);
    const MaintenanceRecord record = world->record();
    for (auto _ : state)
        benchmark::DoNotOptimize(record.storeEvent(world->wartungDSN, kEvent));
    world->setDurable(true);
}

void BM_BareInsert(benchmark::State& state)
{
    world->setDurable(state.range(0) == 1);
    QSqlQuery insert(FmSQLLib->database());
    insert.prepare(QStringLiteral(
        "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, Melder, "
        "MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :W, '', '2024-05-06 00:00:00', '1899-12-30 08:10:00', "
        "'Feuer', '12', '4', 'Flur 2.OG Rauchmelder', 0, 7)"));
    for (auto _ : state) {
        insert.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleGuid());
        insert.bindValue(QStringLiteral(":W"), world->wartungDSN);
        if (!insert.exec())
            state.SkipWithError("insert failed");
        insert.finish();
    }
    world->setDurable(true);
}

// As the record stored before it kept its statements: the maintenance's
// MandantDSN read, the insert and the stored row read back, each compiled per event.
void BM_ThreeStatementsPerEvent(benchmark::State& state)
{
    world->setDurable(state.range(0) == 1);
    for (auto _ : state) {
        QSqlQuery mandant(FmSQLLib->database());
        mandant.prepare(QStringLiteral("Select MandantDSN from Wartung where DSN = :DSN"));
        mandant.bindValue(QStringLiteral(":DSN"), world->wartungDSN);
        mandant.exec();
        mandant.next();
        const QString mandantDSN = mandant.value(0).toString();
        mandant.finish();
        QSqlQuery insert(FmSQLLib->database());
        insert.prepare(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
            "Melder, MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :W, :M, '2024-05-06 00:00:00', "
            "'1899-12-30 08:10:00', 'Feuer', '12', '4', 'Flur 2.OG Rauchmelder', 0, 7)"));
        insert.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleGuid());
        insert.bindValue(QStringLiteral(":W"), world->wartungDSN);
        insert.bindValue(QStringLiteral(":M"), mandantDSN);
        if (!insert.exec())
            state.SkipWithError("insert failed");
        QSqlQuery select(FmSQLLib->database());
        select.prepare(QStringLiteral("Select * from WartDetail where SatzID = :SatzID"));
        select.bindValue(QStringLiteral(":SatzID"), insert.lastInsertId());
        select.exec();
        if (select.next())
            benchmark::DoNotOptimize(select.record());
    }
    world->setDurable(true);
}

void BM_WalHeader(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FmSQLLib->PruefeWalKopf());
}

void BM_NoWait(benchmark::State& state)
{
    for (auto _ : state)
        const TFmSQLLib::OhneWarten ohneWarten;
}

}  // namespace

BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StoreEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThreeStatementsPerEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WalHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoWait)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::run<World>(argc, argv); }
