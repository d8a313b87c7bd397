// Opening the maintenance history over 100,000 stored maintenances, 2,000 of
// them with 50 detector rows, the first in the list among them.
// BM_OpenHistory: from the command to the shown window with its list, the
// current maintenance and its detector rows, for every maintenance (0) and
// for those not yet in the cloud (1). BM_ReloadHistory: the list read again,
// as after every acknowledgement of a re-send. "heap_mb" is the growth of
// the heap in use while the window holds the list.

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/modal.h"
#include "workflow/wartungshistorie.h"

#include <QApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kWartungen = 100000;
constexpr int kMitDetails = 2000;
constexpr int kDetailsJeWartung = 50;

// Bytes of the heap in use, large blocks included.
long heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

// A database in a folder of its own, filled once for all benchmarks.
class World {
public:
    World()
    {
        platform::setBaseFolder(m_dir.path());
        FmToolsLib = &m_tools;
        m_tools.Init();
        FmSQLLib = &m_sql;
        m_sql.Connect();
        m_sql.CheckTabellen();
        m_sql.CheckFelder();
        fill();
    }
    ~World()
    {
        FmSQLLib = nullptr;
        FmToolsLib = nullptr;
        platform::setBaseFolder({});
    }

private:
    void fill()
    {
        QSqlDatabase db = m_sql.database();
        db.transaction();
        QSqlQuery wartung(db);
        wartung.prepare(QStringLiteral(
            "Insert into Wartung (DSN, MandantDSN, MandantName, ArtDerAnlage, VertragsNr, AnlagenNr, ProjektName, "
            "TechnikerID, TechnikerName, sHersteller, iHersteller, sAnlageTyp, iAnlagenTyp, BeginWartung, "
            "BeginGesendet, EndeWartung, EndeGesendet, PauseWartung, PauseGesendet, WiederAufWartung, "
            "WiederAudGesendet, AnlageDatum, WartungStatus, CloudStatus, DateiStatus, sDateiName, Notizen) values "
            "(:DSN, :MDSN, 'Brelinka Service GmbH', 1, :V, :A, :P, '4711', 'Mustermann', 'ESSER', 1, 'IQ8C/M', 3, "
            ":B, 1, :E, 1, :B, 1, :E, 1, :B, 2, :C, 0, '', :N)"));
        QSqlQuery detail(db);
        detail.prepare(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
            "Melder, MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :W, '', :D, '1899-12-30 09:07:02', "
            "'Feuer', :G, :M, 'Buero 1.OG Raum 112 Rauchmelder', 1, :I)"));
        const QDateTime first(QDate(2016, 1, 1), QTime(7, 0));
        std::srand(9);
        for (int i = 0; i < kWartungen; ++i) {
            const QString dsn = TFmToolsLib::HoleGuid();
            // Entered in no particular order of their start.
            const QDateTime begin = i == 0 ? first.addDays(-1)
                                           : first.addSecs(qint64(std::rand() % (10 * 365 * 24)) * 3600);
            wartung.bindValue(QStringLiteral(":DSN"), dsn);
            wartung.bindValue(QStringLiteral(":MDSN"), TFmToolsLib::HoleGuid());
            wartung.bindValue(QStringLiteral(":V"), QStringLiteral("V-%1").arg(100000 + i));
            wartung.bindValue(QStringLiteral(":A"), QStringLiteral("A-%1").arg(200000 + i));
            wartung.bindValue(QStringLiteral(":P"), QStringLiteral("Objekt %1, Hauptstraße %2").arg(i).arg(i % 200));
            wartung.bindValue(QStringLiteral(":B"), begin.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            wartung.bindValue(QStringLiteral(":E"),
                              begin.addSecs(5400).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            wartung.bindValue(QStringLiteral(":C"), i % 10 == 0 ? 0 : 1);
            wartung.bindValue(QStringLiteral(":N"), i % 4 == 0 ? QStringLiteral("Zugang über den Hof") : QString());
            wartung.exec();
            if (i < kMitDetails) {
                for (int d = 0; d < kDetailsJeWartung; ++d) {
                    detail.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleGuid());
                    detail.bindValue(QStringLiteral(":W"), dsn);
                    detail.bindValue(QStringLiteral(":D"), begin.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
                    detail.bindValue(QStringLiteral(":G"), QString::number(d % 32 + 1));
                    detail.bindValue(QStringLiteral(":M"), QString::number(d % 250 + 1));
                    detail.bindValue(QStringLiteral(":I"), d + 1);
                    detail.exec();
                }
            }
        }
        db.commit();
    }

    QTemporaryDir m_dir;
    TFmToolsLib m_tools;
    TFmSQLLib m_sql;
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
    long growth = 0;
    for (auto _ : state) {
        // The program creates the window once at its start.
        state.PauseTiming();
        auto historie = std::make_unique<TFmWartungshistorie>();
        const long before = heapBytes();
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

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const World world;  // the database every benchmark opens
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
