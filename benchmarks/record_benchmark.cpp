// The cost of one detector event in the maintenance window, with 0, 10,000
// and 50,000 rows already in the maintenance: BM_StoreAndShow from the event
// to its committed (WAL, synchronous=FULL) row shown in the grid,
// BM_ConfirmAndShow from the cloud's answer to the committed confirmation
// shown in its row. Neither may grow with the maintenance.
//
// BM_MemoryPerEvent stores a long run of events and reports the growth of the
// process's resident memory per event ("rss_per_event", bytes) next to the
// bytes of the stored texts of one row ("row_text").

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/modal.h"
#include "workflow/wartung.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A database in a folder of its own with one maintenance of `rows` events,
// loaded into a shown maintenance window.
class World {
public:
    explicit World(int rows)
    {
        platform::setBaseFolder(m_dir.path());
        FmToolsLib = &m_tools;
        m_tools.Init();
        FmSQLLib = &m_sql;
        m_sql.Connect();
        m_sql.CheckTabellen();
        m_sql.CheckFelder();
        FmWartung = &wartung;

        dsn = wartung.record.create({});
        QSqlDatabase db = m_sql.database();
        db.transaction();
        for (int i = 0; i < rows; ++i)
            wartung.record.storeEvent(dsn, event(i));
        db.commit();

        // Continue it as the history does; the window stays up.
        platform::setModalRunner([](QDialog& dialog) {
            dialog.show();
            return int(QDialog::Accepted);
        });
        wartung.BearbeiteWartung(dsn);
        platform::setModalRunner({});
        wartung.sSatzDSN = dsn;
        QCoreApplication::processEvents();
    }
    ~World()
    {
        wartung.hide();
        FmWartung = nullptr;
        FmSQLLib = nullptr;
        FmToolsLib = nullptr;
        platform::setBaseFolder({});
    }

    static MaintenanceRecord::Event event(int i)
    {
        return {QStringLiteral("05.03.2026"),
                QStringLiteral("09:10:00"),
                QStringLiteral("Feuer"),
                QString::number(i % 32 + 1),
                QString::number(i % 250 + 1),
                QStringLiteral("Buero 1.OG Raum 112 Rauchmelder"),
                i % 790 + 1};
    }

    // One event as the report step stores it; returns its row.
    QString store(int i)
    {
        const MaintenanceRecord::Event e = event(i);
        const QString row = wartung.SchreibeSatz(e.datum, e.uhrzeit, QString::number(e.mid), e.ereignis, e.melder,
                                                 e.gruppe, e.text);
        QCoreApplication::processEvents();
        return row;
    }
    // The cloud's answer to event `i` stored as `row`.
    void confirm(const QString& row, int i)
    {
        wartung.SchreibeJsonSatz(row, event(i).mid);
        QCoreApplication::processEvents();
    }

    TFmWartung wartung;
    QString dsn;

private:
    QTemporaryDir m_dir;
    TFmToolsLib m_tools;
    TFmSQLLib m_sql;
};

void BM_StoreAndShow(benchmark::State& state)
{
    World world(int(state.range(0)));
    int i = 0;
    for (auto _ : state)
        world.store(i++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAndShow)->Arg(0)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfirmAndShow(benchmark::State& state)
{
    World world(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString row = world.store(i);
        state.ResumeTiming();
        world.confirm(row, i++);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfirmAndShow)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4096 : 0;
}

void BM_MemoryPerEvent(benchmark::State& state)
{
    const int events = int(state.range(0));
    for (auto _ : state) {
        World world(0);
        const auto event = [&world](int i) { world.confirm(world.store(i), i); };
        for (int i = 0; i < 500; ++i)  // warm up: caches and first allocations
            event(i);
        const long before = residentBytes();
        for (int i = 500; i < 500 + events; ++i)
            event(i);
        const long after = residentBytes();
        state.counters["rss_per_event"] = double(after - before) / events;
    }
    const MaintenanceRecord::Event e = World::event(1);
    state.counters["row_text"] = double((e.datum.size() + e.uhrzeit.size() + e.ereignis.size() + e.melder.size()
                                         + e.gruppe.size() + e.text.size() + 38 * 2)
                                        * 2);
}
BENCHMARK(BM_MemoryPerEvent)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
