// Throughput of the serial intake: received bytes → line framing → dispatch
// by panel code → recogniser → detector report, with the raw-data log,
// storing and sending detached.
//
// What a panel can deliver (10 bits per byte on the line, 40- to 60-byte lines):
//   9600 baud:   960 bytes/s → about 16 to 24 lines/s
//   57600 baud: 5760 bytes/s → about 96 to 144 lines/s
// The "lines" counter below is lines per second of processing time.
//
// The recogniser is a parameter: register another entry with
// BENCHMARK_CAPTURE(BM_Intake, <name>, <function>) to measure a real one.

#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/linecutter.h"
#include "workflow/rohdaten.h"

#include "app/systemlib.h"
#include "firepanels/esser_iq8c_m.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using Recogniser = std::function<void(const QByteArray& line)>;

constexpr int kPanelCode = 10;  // Esser IQ8C/M
constexpr int kEvents = 200;

// One event of an Esser printer: keyword, group and detector, detector text;
// 60 bytes a line with CR LF.
QByteArray printerLine(const char* text)
{
    QByteArray line(text);
    line = line.leftJustified(58, ' ', true);
    return line + "\r\n";
}

const QByteArray& printerStream()
{
    static const QByteArray stream = [] {
        // As an Esser IQ8C printer prints a fire event, control bytes included.
        const QByteArray event = QByteArray("\x18\x1b") + printerLine("F E U E R                    14:05 05.03.")
                                 + printerLine("Gruppe: 12 Melder:03")
                                 + printerLine("Buero 1.OG Raum 112 Rauchmelder Decke");
        return event.repeated(kEvents);
    }();
    return stream;
}

QList<QByteArray> blocksOf(const QByteArray& stream, qsizetype size)
{
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < stream.size(); at += size)
        blocks.append(stream.mid(at, size));
    return blocks;
}

// Stand-in for a recogniser: a keyword test on each line, as the printer
// recognisers do first.
void standInRecogniser(const QByteArray& line)
{
    benchmark::DoNotOptimize(line.contains("F E U E R"));
}

// Line framing alone.
void BM_LineCutter(benchmark::State& state)
{
    const QList<QByteArray> blocks = blocksOf(printerStream(), state.range(0));
    LineCutter cutter;
    qint64 lines = 0;
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            lines += cutter.feed(block).size();
    }
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * printerStream().size());
}

// The shared intake: framing, dispatch by panel code, the recogniser.
void BM_Intake(benchmark::State& state, Recogniser recogniser)
{
    TFmSystemLib systemLib;
    systemLib.intGewBMZIndex = kPanelCode;
    FmSystemLib = &systemLib;
    FmRohdaten = nullptr;
    FmBMA_Log = nullptr;

    TFmBMALib intake;
    qint64 lines = 0;
    intake.recognisers.insert(kPanelCode, [&](const QByteArray& line) {
        recogniser(line);
        ++lines;
    });

    const QList<QByteArray> blocks = blocksOf(printerStream(), state.range(0));
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            intake.nrComm1AfterReceive(block);
    }
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * printerStream().size());
    FmSystemLib = nullptr;
}

// Block sizes: what a serial driver typically hands over at a time, up to a full buffer.
BENCHMARK(BM_LineCutter)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK_CAPTURE(BM_Intake, standIn, Recogniser(standInRecogniser))->Arg(8)->Arg(64)->Arg(4096);

// The Esser IQ8C recogniser with the report step: nothing is stored or sent
// because neither the maintenance window nor the cloud client exists here.
TFmEsser_IQ8C_M esser;
BENCHMARK_CAPTURE(BM_Intake, esserIq8c, Recogniser([](const QByteArray& line) { esser.WerteSatzAus(line); }))
    ->Arg(64)
    ->Arg(4096);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
