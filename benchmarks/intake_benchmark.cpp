// Throughput of the serial intake: received bytes → line framing → dispatch
// by panel code → recogniser → detector report.
//
// BM_LineCutter and BM_Intake/standIn measure the framing and the dispatch.
// BM_Parser measures the Esser IQ8C recogniser with its report step alone:
// no log window, no database, nothing stored or sent. BM_WholePath measures
// the path as the program runs it during a maintenance: the raw-data log and
// the BMA log attached (every line stamped into both, the report's seven
// trace lines into the BMA log), and every event stored through the
// maintenance window (TFmWartung::SchreibeSatz, MaintenanceRecord) into a
// database in a temporary folder and shown in its grid. Sending is detached
// (there is no cloud client here). Its "durable" variant commits each event
// as the program does (WAL, synchronous=FULL: one wait for the disk per
// event). Two variants split the cost: "noSync" is the same path with
// synchronous=OFF (no wait for the disk), "notStored" has the logs attached
// and storing off (the parser with the logs).
//
// What a panel can deliver (10 bits per byte on the line, 40- to 60-byte lines):
//   9600 baud:   960 bytes/s → about 16 to 24 lines/s
//   57600 baud: 5760 bytes/s → about 96 to 144 lines/s
// The "lines" counter below is lines per second (processing time for the
// parser, wall time for the whole path, which waits for the disk).
//
// BM_MbClassic measures the MB-Classic walk test's intake: framing, record
// reader and the step of a marked point.
//
// The recogniser is a parameter: register another entry with
// BENCHMARK_CAPTURE(BM_Intake, <name>, <function>) to measure a real one.

#include "benchworld.h"

#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/linecutter.h"
#include "workflow/rohdaten.h"
#include "workflow/wartung.h"

#include "app/systemlib.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbclassicclass.h"
#include "intrusion/mbclassicwartung.h"
#include "peers/mbclassicfeed.h"
#include "firepanels/esser_iq8c_m.h"
#include "firepanels/nsc_solution_f1.h"
#include "firepanels/recognisers.h"
#include "peers/printouts.h"
#include "platform/modal.h"

#include <functional>
#include <memory>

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

QByteArray printerStream(int events)
{
    // As an Esser IQ8C printer prints a fire event, control bytes included.
    const QByteArray event = QByteArray("\x18\x1b") + printerLine("F E U E R                    14:05 05.03.")
        + printerLine("Gruppe: 12 Melder:03") + printerLine("Buero 1.OG Raum 112 Rauchmelder Decke");
    return event.repeated(events);
}

const QByteArray& printerStream()
{
    static const QByteArray stream = printerStream(kEvents);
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
void standInRecogniser(const QByteArray& line) { benchmark::DoNotOptimize(line.contains("F E U E R")); }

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

// Every serial recogniser, created and registered by panel code as the
// program does.
struct Recognisers {
    explicit Recognisers(TFmBMALib& intake)
    {
        LadeNSCSchluesselwoerter();
        SerialRecognisers::registerIn(intake);
    }
    SerialRecognisers modules;
};

// The parser alone: the Esser IQ8C recogniser with its report step; nothing
// is traced, stored or sent because no log window, maintenance window or
// cloud client exists here.
void BM_Parser(benchmark::State& state)
{
    TFmEsser_IQ8C_M esser;
    BM_Intake(state, [&esser](const QByteArray& line) { esser.WerteSatzAus(line); });
}
BENCHMARK(BM_Parser)->Arg(64)->Arg(4096);

// The modules of a running maintenance: the two log windows, the intake, the
// Esser IQ8C recogniser and the maintenance window with one maintenance in a
// database of its own.
class Maintenance {
public:
    enum class Mode { Durable, NoSync, NotStored };

    explicit Maintenance(Mode mode, int panelCode = kPanelCode)
    {
        if (mode == Mode::NoSync)
            QSqlQuery(m_db.database()).exec(QStringLiteral("PRAGMA synchronous=OFF"));

        m_system.intGewBMZIndex = panelCode;
        FmSystemLib = &m_system;
        FmRohdaten = &m_rohdaten;
        FmBMA_Log = &m_bmaLog;
        FmWartung = &m_wartung;

        // The maintenance window stays up, as during a maintenance. The blocks
        // are handed to the intake here, so it opens no port.
        const QString dsn = m_wartung.record.create({});
        platform::setModalRunner([](QDialog& dialog) {
            dialog.show();
            return int(QDialog::Accepted);
        });
        m_wartung.BearbeiteWartung(dsn);
        platform::setModalRunner({});
        m_system.intGewBMZIndex = panelCode;  // the opened maintenance names no panel
        m_wartung.sSatzDSN = dsn;
        FmBMALib = &m_intake;
        // Storing on (but for NotStored), sending off: no cloud client.
        m_intake.bMelderTest = false;
        m_intake.bWartungStartJN = mode != Mode::NotStored;
        m_intake.bMelderSenden = false;
        QCoreApplication::processEvents();
    }
    ~Maintenance()
    {
        m_wartung.hide();
        FmWartung = nullptr;
        FmBMALib = nullptr;
        FmBMA_Log = nullptr;
        FmRohdaten = nullptr;
        FmSystemLib = nullptr;
    }

    void receive(const QByteArray& block) { m_intake.nrComm1AfterReceive(block); }
    int logLines() const { return m_rohdaten.lineCount() + m_bmaLog.lineCount(); }
    // What the walk test leaves in memory between two rounds.
    void clearLogs()
    {
        m_rohdaten.clear();
        m_bmaLog.clear();
    }
    int storedEvents() const { return m_wartung.record.eventCount(m_wartung.sSatzDSN); }

private:
    bench::Database m_db;
    TFmSystemLib m_system;
    TFmRohdaten m_rohdaten;
    TFmBMA_Log m_bmaLog;
    TFmBMALib m_intake;
    Recognisers m_recognisers{m_intake};
    TFmWartung m_wartung;
};

// The whole path; each round is `events` events (three lines each) in
// blocks of 64 bytes, followed by one turn of the event loop (the windows'
// updates).
void BM_WholePath(benchmark::State& state, Maintenance::Mode mode)
{
    const int events = int(state.range(0));
    const QByteArray stream = printerStream(events);
    const QList<QByteArray> blocks = blocksOf(stream, 64);
    Maintenance maintenance(mode);
    qint64 rounds = 0;
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            maintenance.receive(block);
        QCoreApplication::processEvents();
        ++rounds;
        state.PauseTiming();
        // Each line in the raw-data log and the BMA log, each report's seven
        // lines in the BMA log.
        if (maintenance.logLines() < events * (3 + 3 + 7)) {
            state.SkipWithError(qPrintable(QStringLiteral("the logs hold %1 lines").arg(maintenance.logLines())));
            break;
        }
        maintenance.clearLogs();
        state.ResumeTiming();
    }
    if (maintenance.storedEvents() != (mode == Maintenance::Mode::NotStored ? 0 : rounds * events))
        state.SkipWithError("the events were not stored as they should");
    state.counters["lines"] = benchmark::Counter(double(rounds * events * 3), benchmark::Counter::kIsRate);
    state.counters["events"] = benchmark::Counter(double(rounds * events), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(rounds * stream.size());
}
BENCHMARK_CAPTURE(BM_WholePath, durable, Maintenance::Mode::Durable)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePath, noSync, Maintenance::Mode::NoSync)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePath, notStored, Maintenance::Mode::NotStored)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each serial recogniser family with its report step, through the intake
// (framing and dispatch) in blocks of 64 bytes; nothing traced, stored or
// sent, as BM_Parser. An untimed round first stores the stream through a
// maintenance, so a printout the recogniser does not read fails the case.
void BM_Family(benchmark::State& state, const printouts::Family* family)
{
    const QDateTime at = QDateTime::currentDateTime();
    QByteArray stream;
    for (int i = 0; i < kEvents; ++i)
        stream += family->printout(i / 50 + 1, i % 50 + 1, "Buero 1.OG Raum " + QByteArray::number(i), at);
    const QList<QByteArray> blocks = blocksOf(stream, 64);
    {
        Maintenance check(Maintenance::Mode::NoSync, family->panelCode);
        for (const QByteArray& block : blocks)
            check.receive(block);
        if (check.storedEvents() != kEvents) {
            state.SkipWithError(
                qPrintable(QStringLiteral("%1 of %2 events stored").arg(check.storedEvents()).arg(kEvents)));
            return;
        }
    }

    TFmSystemLib systemLib;
    systemLib.intGewBMZIndex = family->panelCode;
    FmSystemLib = &systemLib;
    TFmBMALib intake;
    Recognisers recognisers(intake);
    qint64 lines = 0;
    auto& entry = intake.recognisers[family->panelCode];
    entry = [&lines, recogniser = entry](const QByteArray& line) {
        recogniser(line);
        ++lines;
    };
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            intake.nrComm1AfterReceive(block);
    }
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * stream.size());
    FmSystemLib = nullptr;
}

// MB-Classic records through the walk test's framing, the record reader and
// its step, in blocks of 64 bytes: 100 marked points, each event a trigger
// and a rest record (400 records). An untimed round first stores the first
// test of every point through the intrusion record, so a record the step
// does not follow fails the case; the timed rounds then only count (nothing
// stored or sent: every point was reported).
void BM_MbClassic(benchmark::State& state)
{
    constexpr int kPunkte = 100;
    QByteArray stream;
    for (int i = 0; i < kEvents; ++i)
        stream += mbclassicfeed::test(i % kPunkte, 2 * i + 1);
    const QList<QByteArray> blocks = blocksOf(stream, 64);

    bench::Database database;
    TFrmMB_Classic_Class model;
    TFrmEMA_DB_Class record;
    record.AddWartung();
    TFrmMB_Classic_Wartung walk;
    walk.model = &model;
    walk.emaRecord = &record;
    for (int p = 0; p < kPunkte; ++p) {
        model.AddTeilnehmer(p, 1, QString(), QStringLiteral("EMG"), QStringLiteral("Melder %1").arg(p));
        VirtMelderSatz satz;
        satz.Meldepunkt = p;
        satz.Bereich = 1;
        walk.virtMelder.Append(satz);
        walk.WriteMeldePunkt(1, p);
    }
    model.AddBereich(1);
    for (const QByteArray& block : blocks)
        walk.nrComWartungAfterReceive(block);
    if (record.GetCount_Meldepunkte() != kPunkte || walk.virtMelder.at(0).Anzahl != kEvents / kPunkte) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 of %2 points stored").arg(record.GetCount_Meldepunkte()).arg(kPunkte)));
        return;
    }
    for (auto _ : state) {
        for (const QByteArray& block : blocks)
            walk.nrComWartungAfterReceive(block);
    }
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * 2 * kEvents, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_MbClassic);

}  // namespace

int main(int argc, char** argv)
{
    return bench::run(argc, argv, [] {
        for (const printouts::Family& family : printouts::families())
            benchmark::RegisterBenchmark(("BM_Family/" + std::string(family.name)).c_str(), BM_Family, &family);
    });
}
