// Throughput of the Telenot FT1.2 link: received bytes in 64-byte blocks →
// framing and frame checks → state-telegram evaluation (20 block readers,
// 1048 points against the system matrix) → acknowledgement. Every frame is a
// full state telegram (N = 0x87, 131 status bytes); they alternate between
// one with three active points and one at rest, so every frame hands on
// changes.
//
// BM_Link measures the link alone: no log window, the acknowledgements into
// a buffer, the changes counted. BM_WholePath measures the path as the
// program runs it: the intrusion log (TFrmEMA_Log) attached to the link and
// the evaluation, in a base folder of its own, so the first block reader's
// line of every telegram and every log line of the link are stamped into it.
//
// What a panel can deliver: a full frame is 145 bytes, 10 bits a byte on the
// line, so 19200 baud carries about 12 to 13 frames a second. Goal: at least 1,000
// ("frames" below, a rate).

#include "benchworld.h"

#include "peers/telenotframes.h"
#include "telenot/ft12link.h"
#include "telenot/matrix.h"
#include "telenot/telenotlib.h"
#include "workflow/emalog.h"

namespace {

constexpr int kFrames = 200;
constexpr qsizetype kBlock = 64;

QList<QByteArray> bloecke()
{
    QByteArray stream;
    for (int i = 0; i < kFrames; ++i)
        stream += i % 2 ? telenotframes::zustand({}) : telenotframes::zustand({0x30, 0x81, 0x410});
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < stream.size(); at += kBlock)
        blocks.append(stream.mid(at, kBlock));
    return blocks;
}

// A system of 120 points over the master, the operating units, Comlock 1-7 and 8-15.
void fuelleMatrix(TFrmTelenot_Complex_Matrix& matrix)
{
    telenot::ClearAll();
    matrix.init();
    matrix.InitRecBusTypen();
    for (int i = 0; i < 120; ++i) {
        const int punkt = i < 100 ? 40 + i : 0x400 + (i - 100);
        const QString nummer = QString::number((punkt / 256) * 1000 + punkt % 256);
        matrix.NeuerMeldepunktVonCloud(nummer, QStringLiteral("1"), QStringLiteral("MK"), QStringLiteral("Punkt"));
        matrix.SetWertInArray(matrix.RecAnlagenMatrix.last().itBusTyp);
    }
}

void messe(benchmark::State& state, TelenotLink& link)
{
    const QList<QByteArray> blocks = bloecke();
    qint64 quittungen = 0;
    qint64 aenderungen = 0;
    link.senden = [&](const QByteArray&) { ++quittungen; };
    link.auswertung.SchreibeDatenInTabelle = [&](const QString&, int) { ++aenderungen; };
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            link.nrComComplexAfterReceive(block);
    }
    if (quittungen != state.iterations() * kFrames || aenderungen == 0)
        state.SkipWithError("not every frame was acknowledged with its changes");
    state.counters["frames"] = benchmark::Counter(double(quittungen), benchmark::Counter::kIsRate);
    state.counters["changes/frame"] = double(aenderungen) / double(std::max<qint64>(quittungen, 1));
}

void BM_Link(benchmark::State& state)
{
    TFrmTelenot_Complex_Matrix matrix;
    fuelleMatrix(matrix);
    TelenotLink link;
    link.auswertung.matrix = &matrix;
    link.logLine = [](const QString&) {};
    link.auswertung.logLine = [](const QString&) {};
    messe(state, link);
}
BENCHMARK(BM_Link)->Unit(benchmark::kMicrosecond);

void BM_WholePath(benchmark::State& state)
{
    bench::Database world;  // the base and log folders
    TFrmEMA_Log log;
    FrmEMA_Log = &log;
    TFrmTelenot_Complex_Matrix matrix;
    FrmTelenot_Complex_Matrix = &matrix;
    fuelleMatrix(matrix);
    TelenotLink link;
    messe(state, link);
    state.counters["log lines"] = double(log.lineCount());
    FrmTelenot_Complex_Matrix = nullptr;
    FrmEMA_Log = nullptr;
}
BENCHMARK(BM_WholePath)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
