// The building-management stream: the input is the panel's byte stream, cut
// into blocks. The cutter gives the same values whatever the blocks, never
// keeps more than its bound, and every value it gives stands in the input in
// order, opened by a bracket (a complete one also closed by its partner).
// Every value goes through the message reader, the event record and the
// getters (only FormatError may leave them) and through the link as received
// data. A run of the valid values written compactly is cut back into exactly
// those values. The controls (bound, block sizes) come from the end of the
// input, so a panel stream is a seed as it is.

#include "fuzzcheck.h"

#include "netpanels/dc3500link.h"
#include "netpanels/gltlib.h"
#include "netpanels/jsonstream.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <fuzzer/FuzzedDataProvider.h>

#include <functional>

namespace {

using Piece = JsonStreamCutter::Piece;

Dc3500Link* panelLink = nullptr;

void readEverything(const QByteArray& raw)
{
    const glt::PanelMessage m = glt::readPanelMessage(raw);
    FUZZ_CHECK(m.raw == raw);
    if (m.type != glt::jtUnknown)
        FUZZ_CHECK(m.error.isEmpty() && glt::ContainsTypeKey(m.text));
    if (m.head != glt::EH_NOEVENT)
        FUZZ_CHECK(m.error.isEmpty() && glt::ContainsEventHead(m.text));
    const std::function<void()> calls[] = {
        [&] { glt::GetTyp(m.text); },           [&] { glt::GetEventHead(m.text); },
        [&] { glt::GetCmdId(m.text); },         [&] { glt::GetVersion(m.text); },
        [&] { glt::GetPackageNumber(m.text); }, [&] { glt::GetFcpState(m.text); },
        [&] { glt::GetErrorString(m.text); },   [&] { glt::GetSuccessWert(m.text); },
        [&] { glt::GetSuccessText(m.text); },
        [&] {
            const glt::TRecEventData r = glt::ParseEventData(m.text);
            const QString address = glt::pseAddrText(r.PseAddr);
            if (glt::IstBusGrpMelderDa(address)) {
                glt::GetGruppeFromPseAddr(address);
                glt::GetMelderNrFromPseAddr(address);
            }
            glt::GetDatumFromeDateArray(glt::listText(r.DateArray));
            glt::GetUhrzeitFromeDateArray(glt::listText(r.DateArray));
            glt::eventDateTime(r.DateArray);
        },
    };
    for (const auto& call : calls) {
        try {
            call();
        } catch (const glt::FormatError& e) {
            FUZZ_CHECK(!e.text().isEmpty());
        }
    }
    // The re-decoding gives the UTF-8 reading of the bytes, or the text unchanged.
    const QString fixed = glt::FixEncoding(m.text);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = utf8.decode(raw);
    FUZZ_CHECK(fixed == (utf8.hasError() ? m.text : decoded));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("brelinka.glt.warning=false"));
    panelLink = new Dc3500Link;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const qsizetype bound = in.ConsumeBool() ? JsonStreamCutter::kDefaultMaxValueBytes
                                             : in.ConsumeIntegralInRange<qsizetype>(1, 512);
    const std::uint32_t blockSeed = in.ConsumeIntegral<std::uint32_t>();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    JsonStreamCutter whole(bound);
    const QList<Piece> pieces = whole.feed(stream);
    FUZZ_CHECK(whole.pending().size() <= bound);

    JsonStreamCutter blocks(bound);
    QList<Piece> inBlocks;
    inBloecken(stream, blockSeed | 1, 97, [&](const QByteArray& block) {
        inBlocks += blocks.feed(block);
        FUZZ_CHECK(blocks.pending().size() <= bound);
    });
    FUZZ_CHECK(inBlocks == pieces);
    FUZZ_CHECK(blocks.pending() == whole.pending());

    qsizetype from = 0;
    QByteArray valid;
    QList<QByteArray> validValues;
    for (const Piece& p : pieces) {
        if (p.kind == Piece::Overlong) {
            FUZZ_CHECK(p.bytes.isEmpty() && p.size == bound + 1);
            continue;
        }
        FUZZ_CHECK(!p.bytes.isEmpty() && p.bytes.size() == p.size && p.size <= bound);
        FUZZ_CHECK(p.bytes.front() == '{' || p.bytes.front() == '[');
        if (p.kind == Piece::Complete)
            FUZZ_CHECK(p.bytes.back() == (p.bytes.front() == '{' ? '}' : ']'));
        const qsizetype at = stream.indexOf(p.bytes, from);
        FUZZ_CHECK(at >= from);
        from = at + 1;
        readEverything(p.bytes);

        const nlohmann::json parsed = glt::parseValue(glt::readPanelMessage(p.bytes).text);
        if (p.kind == Piece::Complete && !parsed.is_discarded()) {
            const QByteArray compact = QByteArray::fromStdString(parsed.dump(-1, ' ', true));
            valid += compact;
            validValues.append(compact);
        }
    }
    QList<QByteArray> again;
    for (const Piece& p : JsonStreamCutter().feed(valid)) {
        FUZZ_CHECK(p.kind == Piece::Complete);
        again.append(p.bytes);
    }
    FUZZ_CHECK(again == validValues);

    // Through the link, as the socket hands data on; a new connection after.
    inBloecken(stream, (blockSeed ^ 0x5bd1e995u) | 1, 211, [&](const QByteArray& block) { panelLink->receive(block); });
    panelLink->close();
    return 0;
}
