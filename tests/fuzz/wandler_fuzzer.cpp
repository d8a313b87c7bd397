// The display-converter decoder: the input is the converter's byte stream,
// cut into blocks. The display lines are the same whatever the blocks, each
// trimmed and not empty. Only the decoder's bytes-in, lines-out interface is
// used. The Hekatron converter module reads the same stream as records
// through its report step. The controls (block sizes, walk-test flags) come
// from the end of the input.

#include "fuzzcheck.h"
#include "fuzzpanel.h"

#include "firepanels/hekatron_wandler.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzPanelWelt(argc, argv);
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
    QStringList inBloeckenDekodiert;
    inBloecken(stream, seed, 256, [&](const QByteArray& block) { inBloeckenDekodiert += stueckweise.empfange(block); });
    FUZZ_CHECK(inBloeckenDekodiert == zeilen);

    TFmHek_Wandler_Lib wandler;
    FmHek_Wandler_Lib = &wandler;
    wandler.Init();
    wandler.nrHekatronAfterReceive(stream);
    FmHek_Wandler_Lib = nullptr;
    return 0;
}
