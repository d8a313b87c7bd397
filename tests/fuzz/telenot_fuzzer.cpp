// The Telenot FT1.2 link as secondary station: the input is the panel's byte
// stream, random or a mutation of a real state telegram, cut into blocks. The
// link answers nothing but whole acknowledgements, one for every frame that
// passes an independent check of start bytes, repeated length, checksum and
// end byte, whatever the blocks; its buffer stays under one frame. Every point
// change comes from those frames: feeding only the checked frames gives the
// same changes, so a damaged frame never changes a point. The evaluation also
// gets the input's hex text as one telegram. The controls (mode, block sizes,
// mutations) come from the front of the input.

#include "fuzzcheck.h"

#include "telenot/ft12.h"
#include "telenot/ft12link.h"
#include "telenot/matrix.h"
#include "telenot/telenotlib.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using Change = QPair<QString, int>;

const QByteArray kQuittung = QByteArray::fromHex("6802026800020216");
const QByteArray kEcht = QByteArray::fromHex(
    "683e3e687302322400000001fffffffffffffffffffffffffffffffffdfffffffffffbfffffffffffffffffffdffffffffff"
    "ffffffffffffffff0656999999ffffffba16");

// A frame as FT1.2 defines it, checked apart from the link's framer.
bool gueltig(const QByteArray& f)
{
    if (f.size() < 8 || f[0] != 0x68 || f[3] != 0x68 || f[1] != f[2])
        return false;
    const int l = static_cast<unsigned char>(f[1]);
    if (f.size() != l + 6 || f.back() != 0x16)
        return false;
    unsigned sum = 0;
    for (int i = 4; i < 4 + l; ++i)
        sum += static_cast<unsigned char>(f[i]);
    return static_cast<char>(sum & 0xFF) == f[4 + l];
}

struct Lauf {
    QByteArray gesendet;
    QList<Change> changes;
};

// The matrix of a system with points in every bus block.
TelenotAnlagenMatrix* matrix = nullptr;

void neueMatrix()
{
    matrix->init();
    matrix->InitRecBusTypen();
    for (const char* n : {"0", "1", "129", "178", "1001", "1005", "2005", "3100", "4023"}) {
        matrix->NeuerMeldepunktVonCloud(QLatin1String(n), QStringLiteral("1"), {}, {});
        matrix->SetWertInArray(matrix->RecAnlagenMatrix.last().itBusTyp);
    }
    matrix->SetWertInArray(8);
}

Lauf lauf(const QByteArray& stream, std::uint32_t seed)
{
    neueMatrix();
    Lauf l;
    TelenotLink link;
    link.auswertung.matrix = matrix;
    link.senden = [&](const QByteArray& bytes) { l.gesendet += bytes; };
    link.logLine = [](const QString&) {};
    link.auswertung.logLine = [](const QString&) {};
    link.auswertung.SchreibeDatenInTabelle = [&](const QString& hex, int state) {
        FUZZ_CHECK(state == 0 || state == 1);
        l.changes << Change{hex, state};
    };
    const auto feed = [&](const QByteArray& block) {
        link.nrComComplexAfterReceive(block);
        FUZZ_CHECK(link.DataPacket().size() < 2 * telenot::Ft12Framer::kMaxFrame);
    };
    if (seed == 0)
        feed(stream);
    else
        inBloecken(stream, seed, 64, feed);
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    telenot::StatusByteTabelleInit();
    telenot::HexDezTabelleInit();
    matrix = new TelenotAnlagenMatrix;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>() | 1;
    const bool mutiert = in.ConsumeBool();
    QByteArray stream;
    if (mutiert) {
        // The real telegram with a few bytes changed, before and after a good copy.
        QByteArray f = kEcht;
        const int anzahl = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < anzahl; ++i) {
            const int at = in.ConsumeIntegralInRange<int>(0, int(f.size()) - 1);
            f[at] = static_cast<char>(f[at] ^ in.ConsumeIntegralInRange<int>(1, 255));
        }
        stream = f + kEcht + f;
    } else {
        const std::string rest = in.ConsumeRemainingBytesAsString();
        stream = QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));
    }

    // The frames an independent framing by FT1.2's rules would accept.
    QList<QByteArray> rahmen;
    telenot::Ft12Framer framer({.frame = [&](const QByteArray& f) { rahmen << f; }, .log = {}});
    framer.feed(stream);
    for (const QByteArray& f : rahmen)
        FUZZ_CHECK(gueltig(f));

    const Lauf ganz = lauf(stream, 0);
    FUZZ_CHECK(ganz.gesendet == kQuittung.repeated(rahmen.size()));
    const Lauf bloecke = lauf(stream, seed);
    FUZZ_CHECK(bloecke.gesendet == ganz.gesendet);
    FUZZ_CHECK(bloecke.changes == ganz.changes);

    // Only the checked frames change points.
    QByteArray nurGute;
    for (const QByteArray& f : rahmen)
        nurGute += f;
    FUZZ_CHECK(lauf(nurGute, 0).changes == ganz.changes);

    // The evaluation on any text.
    neueMatrix();
    TelenotAuswertung auswertung;
    auswertung.matrix = matrix;
    auswertung.logLine = [](const QString&) {};
    auswertung.ErstelleZustandMatrix(telenot::TransferDataToHex(stream));
    auswertung.ErstelleZustandMatrix(QString::fromLatin1(stream));
    return 0;
}
