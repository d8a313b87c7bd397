// The serial intake as a panel feeds it: the input is the byte stream, cut
// into blocks, framed by the line cutter and dispatched through
// TFmBMALib::verarbeite to the Esser IQ8C recogniser and its report step.
// The controls (line length, block sizes, walk-test flags, the computer's
// clock) come from the end of the input, so a panel fixture is a seed as it is.

#include "fuzzcheck.h"
#include "fuzzpanel.h"

#include "app/systemlib.h"
#include "firepanels/esser_iq8c_m.h"
#include "workflow/linecutter.h"

#include <QDateTime>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

namespace {

constexpr int kPanelCode = 1;

TFmBMALib* intake = nullptr;
QList<QByteArray>* dispatched = nullptr;
QDateTime jetzt;

// The lines the cutter must give for the whole stream: every CR ends one; a
// line longer than maxLength is its first maxLength bytes, marked overlong;
// a partial line longer than that has already been given as overlong.
struct Erwartet {
    QList<LineCutter::Line> lines;
    QByteArray pending;
};

Erwartet cutWhole(const QByteArray& stream, qsizetype maxLength)
{
    Erwartet e;
    QList<QByteArray> segments = stream.split('\r');
    const QByteArray last = segments.takeLast();
    for (const QByteArray& s : segments)
        e.lines.append({s.size() > maxLength ? s.left(maxLength) : s, s.size() > maxLength});
    if (last.size() > maxLength)
        e.lines.append({last.left(maxLength), true});
    else
        e.pending = last;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    intake = fuzzPanelWelt(argc, argv, [] { return jetzt; });
    FmSystemLib = new TFmSystemLib;
    FmSystemLib->intGewBMZIndex = kPanelCode;
    dispatched = new QList<QByteArray>;
    intake->recognisers[kPanelCode] = [](const QByteArray& line) {
        dispatched->append(line);
        FmEsser_IQ8C_M->WerteSatzAus(line);
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const qsizetype maxLength = in.ConsumeBool() ? LineCutter::kDefaultMaxLength
                                                 : in.ConsumeIntegralInRange<qsizetype>(1, 80);
    const std::uint32_t blockSeed = in.ConsumeIntegral<std::uint32_t>();
    jetzt = fuzzFlagsUndUhr(in, *intake);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    // Cut whole.
    LineCutter whole(maxLength);
    const QList<LineCutter::Line> lines = whole.feed(stream);
    const Erwartet erwartet = cutWhole(stream, maxLength);
    FUZZ_CHECK(lines == erwartet.lines);
    FUZZ_CHECK(whole.pending() == erwartet.pending);
    FUZZ_CHECK(whole.pending().size() <= maxLength);

    // Cut in blocks, through the intake: the same lines whatever the blocks,
    // and every line that is not overlong reaches the recogniser, in order.
    auto esser = std::make_unique<TFmEsser_IQ8C_M>();
    FmEsser_IQ8C_M = esser.get();
    dispatched->clear();
    LineCutter cutter(maxLength);
    inBloecken(stream, blockSeed | 1, 64, [&](const QByteArray& block) { intake->verarbeite(cutter, block); });
    QList<QByteArray> vollstaendig;
    for (const LineCutter::Line& line : lines)
        if (!line.overlong)
            vollstaendig.append(line.bytes);
    FUZZ_CHECK(*dispatched == vollstaendig);
    FUZZ_CHECK(cutter.pending() == whole.pending());

    FmEsser_IQ8C_M = nullptr;
    return 0;
}
