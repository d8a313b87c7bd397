// The cost of one detector event in the maintenance window, with rows
// already in the maintenance, each next to its baseline:
//
// BM_StoreAndShow     from the event to its committed (WAL, synchronous=FULL)
//                     row painted in the grid;
// BM_ConfirmAndShow   from the cloud's answer to the committed confirmation
//                     painted in its row; the event's own store and paint
//                     happen untimed before, and are settled first.
//
// The baseline of each is the same work without the program: one prepared
// INSERT (or UPDATE) on the same table of the same database, and a row
// appended to (or a cell changed in) a QStandardItemModel shown in a plain
// QTableView of the grid's size, painted. Each iteration runs both, one after
// the other (which goes first alternates), so that "x_baseline" (the
// program's time over the baseline's) is measured under the same
// conditions; the goal is at most 2. "paints" counts the grid's paints per
// event: 0 would mean nothing was shown.
//
// BM_MemoryPerEvent stores and confirms a run of events after a warm-up and
// reports per event: the growth of the heap in use ("heap_per_event",
// malloc's own count), of the resident memory ("rss_per_event", in whole
// pages; it stays flat while the heap reuses memory freed earlier in the
// process) and of what the grid's model holds ("grid_per_event").
// The goal is a heap growth below 2 KB per event, flat in the rows already
// there. SQLite's page cache grows with the file until its fixed limit
// (2 MB), so a run on an empty maintenance counts that cache in; with 50,000
// rows before it is full and the figure is the steady one.

#include "benchworld.h"

#include "platform/modal.h"
#include "workflow/recordmodel.h"
#include "workflow/wartung.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>

#include <memory>

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Delivers what is posted (updates, zero timers) until nothing more is painted.
void settle(const PaintCounter& counter)
{
    for (int before = -1, round = 0; before != counter.paints && round < 10; ++round) {
        before = counter.paints;
        QCoreApplication::processEvents();
    }
}

MaintenanceRecord::Event event(int i)
{
    return {QStringLiteral("05.03.2026"),
            QStringLiteral("09:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("Feuer"),
            QString::number(i % 250 + 1),
            QString::number(i % 32 + 1),
            QStringLiteral("Buero 1.OG Raum 112 Rauchmelder"),
            i % 790 + 1};
}

// A database in a folder of its own with one maintenance of `rows` events,
// loaded into a shown maintenance window.
class World {
public:
    explicit World(int rows)
    {
        FmWartung = &wartung;

        dsn = wartung.record.create({});
        QSqlDatabase db = m_db.database();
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
        paints = std::make_unique<PaintCounter>(wartung.gridDetail->viewport());
        settle(*paints);
    }
    ~World()
    {
        paints.reset();
        wartung.hide();
        FmWartung = nullptr;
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
    const RecordTableModel& grid() const { return *static_cast<RecordTableModel*>(wartung.gridDetail->model()); }

private:
    bench::Database m_db;  // made first, gone last

public:
    TFmWartung wartung;
    QString dsn;
    std::unique_ptr<PaintCounter> paints;
};

// The same work without the program, on the world's database: bare prepared
// statements, and a plain table view of the grid's size over a standard
// model holding the same shown texts.
class Baseline {
public:
    Baseline(World& world, int rows)
        : m_insert(FmSQLLib->database()), m_update(FmSQLLib->database()), m_model(0, kColumns)
    {
        m_insert.prepare(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
            "Melder, MelderText, ClaudStatus, MITID_Cloud) values (?, 'baseline', '', ?, ?, ?, ?, ?, ?, 0, ?)"));
        m_update.prepare(QStringLiteral("Update WartDetail set ClaudStatus = 1 where DSN = ?"));
        for (int i = 0; i < rows; ++i)
            m_model.appendRow(items(i));
        m_view.setModel(&m_model);
        m_view.verticalHeader()->hide();
        m_view.horizontalHeader()->setStretchLastSection(true);
        m_view.resize(world.wartung.gridDetail->size());
        m_view.show();
        paints = std::make_unique<PaintCounter>(m_view.viewport());
        settle(*paints);
    }

    QString store(int i)
    {
        const MaintenanceRecord::Event e = event(i);
        const QString dsn = QStringLiteral("{baseline-%1}").arg(i);
        const QVariantList values = {dsn, QStringLiteral("2026-03-05 00:00:00"), QStringLiteral("1899-12-30 ") + e.uhrzeit,
                                     e.ereignis, e.gruppe, e.melder, e.text, e.mid};
        for (int v = 0; v < values.size(); ++v)
            m_insert.bindValue(v, values[v]);
        if (!m_insert.exec())
            qFatal("baseline insert: %s", qPrintable(m_insert.lastError().text()));
        m_model.appendRow(items(i));
        QCoreApplication::processEvents();
        return dsn;
    }
    void confirm(const QString& dsn)
    {
        m_update.bindValue(0, dsn);
        if (!m_update.exec())
            qFatal("baseline update: %s", qPrintable(m_update.lastError().text()));
        m_model.item(m_model.rowCount() - 1, 0)->setText(QStringLiteral("1"));
        QCoreApplication::processEvents();
    }

    QTableView& view() { return m_view; }
    std::unique_ptr<PaintCounter> paints;

private:
    static constexpr int kColumns = 11;
    static QList<QStandardItem*> items(int i)
    {
        const MaintenanceRecord::Event e = event(i);
        QList<QStandardItem*> row;
        for (const QString& text : {QStringLiteral("0"), QString::number(e.mid), e.datum, e.uhrzeit, e.ereignis,
                                    e.gruppe, e.melder, e.text, QString(), QString(), QString()})
            row << new QStandardItem(text);
        return row;
    }

    QSqlQuery m_insert;
    QSqlQuery m_update;
    QStandardItemModel m_model;
    QTableView m_view;
};

// Times the program's step and the baseline's, one after the other; which of
// them goes first alternates, since a commit right after other commits waits
// longer for the disk than one after a pause.
struct Pair {
    double program = 0;
    double baseline = 0;
    double lastProgram = 0;

    template<typename Program, typename ProgramSettle, typename Base, typename BaseSettle>
    void run(int i, Program&& step, ProgramSettle&& settleProgram, Base&& baseStep, BaseSettle&& settleBase)
    {
        const auto timed = [](auto&& f) {
            QElapsedTimer timer;
            timer.start();
            f();
            return double(timer.nsecsElapsed()) / 1e9;
        };
        if (i % 2 == 0) {
            lastProgram = timed(step);
            settleProgram();
            baseline += timed(baseStep);
            settleBase();
        } else {
            baseline += timed(baseStep);
            settleBase();
            lastProgram = timed(step);
            settleProgram();
        }
        program += lastProgram;
    }

    // The baseline's time, the program's over it, and the grid's paints per event.
    void report(benchmark::State& state, int paints) const
    {
        const double n = double(state.iterations());
        state.counters["baseline_ms"] = baseline / n * 1e3;
        state.counters["x_baseline"] = baseline > 0 ? program / baseline : 0;
        state.counters["paints"] = double(paints) / n;
        state.SetItemsProcessed(state.iterations());
    }
};

void BM_StoreAndShow(benchmark::State& state)
{
    World world(int(state.range(0)));
    Baseline baseline(world, int(state.range(0)));
    Pair pair;
    const int paintsBefore = world.paints->paints;
    int i = 0;
    for (auto _ : state) {
        pair.run(
            i, [&] { benchmark::DoNotOptimize(world.store(i)); }, [&] { settle(*world.paints); },
            [&] { benchmark::DoNotOptimize(baseline.store(i)); }, [&] { settle(*baseline.paints); });
        state.SetIterationTime(pair.lastProgram);
        ++i;
    }
    pair.report(state, world.paints->paints - paintsBefore);
}
BENCHMARK(BM_StoreAndShow)->Arg(0)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ConfirmAndShow(benchmark::State& state)
{
    World world(int(state.range(0)));
    Baseline baseline(world, int(state.range(0)));
    Pair pair;
    int paints = 0;
    int i = 0;
    for (auto _ : state) {
        // The event itself, stored and painted before the clock runs.
        const QString row = world.store(i);
        const QString baselineRow = baseline.store(i);
        world.wartung.gridDetail->scrollToBottom();  // the row to be confirmed in sight
        baseline.view().scrollToBottom();
        settle(*world.paints);
        settle(*baseline.paints);

        const int paintsBefore = world.paints->paints;
        pair.run(
            i, [&] { world.confirm(row, i); }, [&] { settle(*world.paints); },
            [&] { baseline.confirm(baselineRow); }, [&] { settle(*baseline.paints); });
        state.SetIterationTime(pair.lastProgram);
        paints += world.paints->paints - paintsBefore;
        ++i;
    }
    pair.report(state, paints);
}
BENCHMARK(BM_ConfirmAndShow)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4096 : 0;
}

using bench::heapBytes;

// Arguments: rows already in the maintenance, events measured.
void BM_MemoryPerEvent(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const int events = int(state.range(1));
    for (auto _ : state) {
        World world(rows);
        const auto store = [&world](int i) { world.confirm(world.store(i), i); };
        for (int i = rows; i < rows + 500; ++i)  // warm up: caches and first allocations
            store(i);
        settle(*world.paints);
        const double heap = heapBytes();
        const long resident = residentBytes();
        const double grid = double(world.grid().heldBytes());
        for (int i = rows + 500; i < rows + 500 + events; ++i)
            store(i);
        settle(*world.paints);
        state.counters["heap_per_event"] = (heapBytes() - heap) / events;
        state.counters["rss_per_event"] = double(residentBytes() - resident) / events;
        state.counters["grid_per_event"] = (double(world.grid().heldBytes()) - grid) / events;
    }
}
BENCHMARK(BM_MemoryPerEvent)
    ->Args({0, 5000})
    ->Args({0, 20000})
    ->Args({50000, 5000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
