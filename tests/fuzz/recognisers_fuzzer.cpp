// The serial intake with every recogniser family: the first byte of the
// input chooses the panel code (its value modulo the number of families),
// the rest is the byte stream, cut into blocks, framed by the line cutter and
// dispatched through TFmBMALib::verarbeite to that family's recogniser and
// its report step. Every line that is not overlong reaches the recogniser, in
// order. The controls (block sizes, walk-test flags, the computer's clock)
// come from the end of the input; tests/fixtures/fuzz/recognisers holds each
// panel fixture behind the byte of its family.

#include "fuzzcheck.h"
#include "fuzzpanel.h"

#include "app/systemlib.h"
#include "firepanels/nsc_solution_f1.h"
#include "firepanels/recognisers.h"
#include "workflow/linecutter.h"

#include <QDateTime>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>
#include <memory>

namespace {

// One panel code of each family, in the order of the seed bytes.
constexpr int kFamilien[] = {10, 12, 15, 20, 30, 40, 41, 42, 50, 60, 70};

TFmBMALib* intake = nullptr;
QList<QByteArray>* dispatched = nullptr;
QDateTime jetzt;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    intake = fuzzPanelWelt(argc, argv, [] { return jetzt; });
    FmSystemLib = new TFmSystemLib;
    dispatched = new QList<QByteArray>;
    SerialRecognisers::registerIn(*intake);
    for (const int code : kFamilien) {
        const TFmBMALib::Recogniser recogniser = intake->recognisers.value(code);
        FUZZ_CHECK(recogniser);
        intake->recognisers[code] = [recogniser](const QByteArray& line) {
            dispatched->append(line);
            recogniser(line);
        };
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FmSystemLib->intGewBMZIndex = kFamilien[data[0] % std::size(kFamilien)];
    FuzzedDataProvider in(data + 1, size - 1);
    const std::uint32_t blockSeed = in.ConsumeIntegral<std::uint32_t>() | 1;
    jetzt = fuzzFlagsUndUhr(in, *intake);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    // Fresh modules for every input, the NSC keyword tables loaded as at start.
    const auto module = std::make_unique<SerialRecognisers>();
    LadeNSCSchluesselwoerter();
    dispatched->clear();

    LineCutter cutter;
    inBloecken(stream, blockSeed, 64, [&](const QByteArray& block) { intake->verarbeite(cutter, block); });
    QList<QByteArray> vollstaendig;
    for (const LineCutter::Line& line : LineCutter().feed(stream))
        if (!line.overlong)
            vollstaendig.append(line.bytes);
    FUZZ_CHECK(*dispatched == vollstaendig);
    return 0;
}
