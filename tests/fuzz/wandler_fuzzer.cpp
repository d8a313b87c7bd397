// The display-converter decoder: the input is the converter's byte stream,
// cut into blocks. The display lines are the same whatever the blocks, each
// trimmed and not empty. Only the decoder's bytes-in, lines-out interface is
// used. The Hekatron converter module reads the same stream as records
// through its report step. The controls (block sizes, walk-test flags) come
// from the end of the input.

#include "fuzzcheck.h"

#include "firepanels/hekatron_wandler.h"
#include "firepanels/reportstep.h"
#include "platform/dialogs.h"
#include "workflow/bmalib.h"

#include <QCoreApplication>
#include <QDateTime>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QStringList dekodiere(WandlerDecoder& decoder, const QByteArray& stream, std::uint32_t seed)
{
    QStringList zeilen;
    std::uint32_t x = seed;
    for (qsizetype pos = 0; pos < stream.size();) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const qsizetype n = qMin<qsizetype>(1 + x % 256, stream.size() - pos);
        zeilen += decoder.empfange(stream.mid(pos, n));
        pos += n;
    }
    return zeilen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    platform::setDialogAnswerer([](const platform::DialogRequest&) { return platform::DialogButton::Ok; });
    ReportStep::setClock([] { return QDateTime(QDate(2026, 3, 12), QTime(10, 0)); });
    FmBMALib = new TFmBMALib;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>() | 1;
    FmBMALib->bMelderTest = in.ConsumeBool();
    FmBMALib->bTestMelderDa = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    WandlerDecoder ganz;
    const QStringList zeilen = ganz.empfange(stream);
    for (const QString& z : zeilen)
        FUZZ_CHECK(!z.isEmpty() && z == z.trimmed());
    WandlerDecoder stueckweise;
    FUZZ_CHECK(dekodiere(stueckweise, stream, seed) == zeilen);

    TFmHek_Wandler_Lib wandler;
    FmHek_Wandler_Lib = &wandler;
    wandler.Init();
    wandler.nrHekatronAfterReceive(stream);
    FmHek_Wandler_Lib = nullptr;
    return 0;
}
