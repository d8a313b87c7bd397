// Throughput of the nurse-call link: the panel's bytes in 64-byte blocks →
// ESPA framing with the block check and its ACK → telegram decoding into
// the station, room and module lists and the maintenance events.
//
// One round is what a panel sends during a configuration read and a
// maintenance: the room list (a start telegram, 200 rooms of three modules
// each, the stop) and 300 call events, each delivery opened by a select and
// ended with EOT. BM_Curavox/decoder runs it with the serial-link log
// detached; BM_Curavox/withLog as the program runs it, every line formatted
// and stamped into the Curavox log window (its memory bound spilling to a
// file in a temporary base folder). The "telegrams" counter is telegrams per
// second of processing time.
//
// BM_Curavox/wholePath runs a maintenance on the filled tables: every
// button of every module of the 200 rooms pressed (the modules without
// buttons by an event of their own), each event through the decoding, the
// tables, a line of the protocol file (flushed and synced) and its app
// messages (to a null publisher), every room completed; the 500 ms wait
// before a room's last message is left out. Its "telegrams" counter counts
// those events.
//
// Goal: at least 10,000 telegrams/s in a Release build. A 9600-baud line
// carries about 30 (10 bits a byte, telegrams of about 30 bytes); the whole
// path is bound by the disk's sync and needs only as many.

#include "benchworld.h"

#include "nursecall/curavoxmodule.h"
#include "nursecall/curavoxsra.h"
#include "nursecall/zarndata.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"
#include "peers/curavoxpanel.h"
#include "platform/basefolder.h"

#include <QTemporaryDir>

namespace {

constexpr int kZimmer = 200;
constexpr int kEreignisse = 300;
constexpr qsizetype kBlock = 64;

// The panel selects the program before it delivers.
const QByteArray kSelect("1\x05" "2\x05", 4);

QByteArray mitPruefzeichen(const QByteArray& t) { return t + EspaMaster::bcc(t); }

// Room `i` of the round: the room itself, a terminal, a bathroom button, a light.
CuravoxPanel::Zimmer zimmer(int i, int station)
{
    const QByteArray nr = QByteArray::number(1000 + i);
    return {station,
            "050-" + nr,
            0,
            "Zimmer " + nr,
            {{"040-" + nr + "1", 0, "Terminal"}, {"003-" + nr + "2", 1, ""}, {"019-" + nr + "3", 0, "Leuchte"}}};
}

struct Runde {
    QByteArray bytes;
    int telegramme = 0;
};

const Runde& runde()
{
    static const Runde r = [] {
        Runde r;
        const auto telegramm = [&](const QByteArray& t) {
            r.bytes += mitPruefzeichen(t);
            ++r.telegramme;
        };
        r.bytes += kSelect;
        telegramm(CuravoxPanel::startSatz("12"));
        for (int i = 0; i < kZimmer; ++i)
            telegramm(CuravoxPanel::zimmerSatz(zimmer(i, 1 + i % 4)));
        telegramm(CuravoxPanel::stopSatz("12"));
        r.bytes += '\x04';
        const QDateTime wann(QDate(2026, 3, 5), QTime(14, 7, 9));
        for (int i = 0; i < kEreignisse; ++i) {
            if (i % 10 == 0)
                r.bytes += kSelect;
            const QByteArray nr = QByteArray::number(1000 + i % kZimmer);
            telegramm(CuravoxPanel::ereignis("Ruf", "050-" + nr, "040-" + nr + "1", "Taste Ruf", 7, wann));
            if (i % 10 == 9)
                r.bytes += '\x04';
        }
        return r;
    }();
    return r;
}

void BM_Curavox(benchmark::State& state, bool mitLog)
{
    QTemporaryDir ordner;
    platform::setBaseFolder(ordner.path());
    {
        CuravoxModule modul;
        modul.logAnhaengen(mitLog);
        TFrmCuravox_Serutils& link = modul.serutils();
        qint64 antworten = 0;
        link.antwortSenke = [&](const QByteArray& bytes) { antworten += bytes.size(); };
        qint64 meldungen = 0;
        modul.zarn().empfaenger.wartungsmeldung = [&](const TWartungsmeldung&) { ++meldungen; };

        QList<QByteArray> bloecke;
        for (qsizetype at = 0; at < runde().bytes.size(); at += kBlock)
            bloecke.append(runde().bytes.mid(at, kBlock));
        for (auto _ : state)
            for (const QByteArray& block : bloecke)
                link.nrSeriellAfterReceive(block);

        if (meldungen != qint64(state.iterations()) * kEreignisse || modul.zarn().recZimmer.size() != kZimmer
            || modul.zarn().recModuleImZimmer.size() != kZimmer * 4)
            state.SkipWithError("the telegrams were not all decoded");
        state.counters["telegrams"] = benchmark::Counter(double(state.iterations()) * runde().telegramme,
                                                         benchmark::Counter::kIsRate);
        state.SetBytesProcessed(qint64(state.iterations()) * runde().bytes.size());
        benchmark::DoNotOptimize(antworten);
    }
    platform::setBaseFolder({});
}

// The room list once, then every button of every room's modules.
struct Wartung {
    QByteArray zimmerliste;
    QByteArray ereignisse;
    int telegramme = 0;
};

const Wartung& wartung()
{
    static const Wartung w = [] {
        Wartung w;
        w.zimmerliste = kSelect + mitPruefzeichen(CuravoxPanel::startSatz("12"));
        const QDateTime wann(QDate(2026, 3, 5), QTime(14, 7, 9));
        for (int i = 0; i < kZimmer; ++i) {
            const CuravoxPanel::Zimmer z = zimmer(i, 1);
            w.zimmerliste += mitPruefzeichen(CuravoxPanel::zimmerSatz(z));
            const QByteArray &terminal = z.module[0].serie, &bad = z.module[1].serie;
            const QList<std::pair<QByteArray, int>> tasten{{terminal, 7},          {terminal, 14}, {terminal, 12},
                                                           {terminal, 15},         {bad, 7},       {bad, 14},
                                                           {z.module[2].serie, 0}, {z.serie, 0}};
            w.ereignisse += kSelect;
            for (const auto& [modul, rufart] : tasten) {
                w.ereignisse += mitPruefzeichen(CuravoxPanel::ereignis("Ruf", z.serie, modul, "Taste", rufart, wann));
                ++w.telegramme;
            }
            w.ereignisse += '\x04';
        }
        w.zimmerliste += mitPruefzeichen(CuravoxPanel::stopSatz("12")) + '\x04';
        return w;
    }();
    return w;
}

void BM_CuravoxWartung(benchmark::State& state)
{
    QTemporaryDir ordner;
    platform::setBaseFolder(ordner.path());
    {
        CuravoxModule modul;
        CuravoxSra sra(modul, false);
        TFrmCuravox_Zarn_Data& data = sra.data();
        qint64 nachrichten = 0;
        data.publish = [&](const QString& text) { nachrichten += text.size() > 0 ? 1 : 0; };
        data.warte = [](qint64) {};
        TFrmCuravox_Serutils& link = modul.serutils();
        link.antwortSenke = [](const QByteArray&) {};
        link.nrSeriellAfterReceive(wartung().zimmerliste);
        if (!data.protokoll.oeffne(QStringLiteral("benchmark"), QDateTime::currentDateTime()))
            state.SkipWithError("no protocol file");

        QList<QByteArray> bloecke;
        for (qsizetype at = 0; at < wartung().ereignisse.size(); at += kBlock)
            bloecke.append(wartung().ereignisse.mid(at, kBlock));
        int fertig = 0;
        for (auto _ : state) {
            state.PauseTiming();
            data.ResetAndFillTable();
            state.ResumeTiming();
            for (const QByteArray& block : bloecke)
                link.nrSeriellAfterReceive(block);
            state.PauseTiming();
            fertig = 0;
            for (const TVirtZimmer& z : data.virtZimmer.rows())
                fertig += z.Geprueft;
            state.ResumeTiming();
        }
        if (fertig != kZimmer || data.protokoll.fehlgeschlagen())
            state.SkipWithError("not every room was completed and recorded");
        state.counters["telegrams"] = benchmark::Counter(double(state.iterations()) * wartung().telegramme,
                                                         benchmark::Counter::kIsRate);
        benchmark::DoNotOptimize(nachrichten);
    }
    platform::setBaseFolder({});
}

BENCHMARK_CAPTURE(BM_Curavox, decoder, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curavox, withLog, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuravoxWartung)->Name("BM_Curavox/wholePath")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
