// Opening the maintenance history over 100,000 stored maintenances, 2,000 of
// them with 50 detector rows, the first in the list among them.
// BM_OpenHistory: from the command to the shown window with its list, the
// current maintenance and its detector rows, for every maintenance (0) and
// for those not yet in the cloud (1). BM_ReloadHistory: the list read again,
// as after every acknowledgement of a re-send. "heap_mb" is the growth of
// the heap in use while the window holds the list.

#include "benchworld.h"

#include "platform/modal.h"
#include "workflow/wartungshistorie.h"

#include <memory>

namespace {

using bench::heapBytes;
using bench::kDetailsJeWartung;
using bench::kWartungen;

// The database every benchmark opens.
class World {
public:
    World() { bench::fillHistory(m_db.database()); }

private:
    bench::Database m_db;
};

// Shows the history as the main window's button (`nichtInCloud` false) or
// its counter of maintenances not yet in the cloud does; `whileShown` runs
// in the shown window.
template <typename F>
void zeige(TFmWartungshistorie& historie, bool nichtInCloud, F&& whileShown)
{
    platform::setModalRunner([&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        whileShown();
        dialog.hide();
        return int(QDialog::Accepted);
    });
    if (nichtInCloud)
        historie.ZeigeCloudNichtGesendet();
    else
        historie.Zeige();
    platform::setModalRunner({});
}

// Arg 0: every maintenance; 1: those not yet in the cloud (one in ten).
void BM_OpenHistory(benchmark::State& state)
{
    const bool nichtInCloud = state.range(0) == 1;
    const int erwartet = nichtInCloud ? kWartungen / 10 : kWartungen;
    double growth = 0;
    for (auto _ : state) {
        // The program creates the window once at its start.
        state.PauseTiming();
        auto historie = std::make_unique<TFmWartungshistorie>();
        const double before = heapBytes();
        state.ResumeTiming();
        zeige(*historie, nichtInCloud, [&] {
            state.PauseTiming();
            if (historie->wartungAnzahl() != erwartet || historie->detailRows().size() != kDetailsJeWartung)
                state.SkipWithError("list or detector rows incomplete");
            growth = heapBytes() - before;
            state.ResumeTiming();
        });
        state.PauseTiming();
        historie.reset();
        state.ResumeTiming();
    }
    state.counters["heap_mb"] = double(growth) / (1024 * 1024);
}

void BM_ReloadHistory(benchmark::State& state)
{
    TFmWartungshistorie historie;
    zeige(historie, false, [&] {
        for (auto _ : state)
            historie.AlleAnzeigen();
        if (historie.wartungAnzahl() != kWartungen)
            state.SkipWithError("not every maintenance listed");
    });
}

}  // namespace

BENCHMARK(BM_OpenHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ReloadHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) { return bench::run<World>(argc, argv); }
