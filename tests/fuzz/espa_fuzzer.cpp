// The ESPA receiving side: the input is the panel's byte stream, cut into
// blocks. The framer gives the same replies and telegrams whatever the
// blocks; every reply is ACK, NAK or EOT; every telegram it hands on is
// SOH ... ETX; its packet buffer stays bounded. The Detectomat 3500 receiver
// answers as its framer does and evaluates the telegrams through its report
// step; its telegram reader also gets the whole input as one telegram. The
// controls (block sizes, walk-test flags) come from the end of the input.

#include "fuzzcheck.h"
#include "fuzzpanel.h"

#include "firepanels/dectomat_3500_espa.h"
#include "firepanels/espa.h"
#include "platform/codepage.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Ergebnis {
    QByteArray antworten;
    QList<QByteArray> telegramme;
    QList<QByteArray> verworfen;
    bool operator==(const Ergebnis&) const = default;
};

// The stream in blocks drawn from the seed; with seed 0 as a whole.
Ergebnis rahmen(const QByteArray& stream, std::uint32_t seed)
{
    Ergebnis e;
    espa::Framer framer(espa::Framer::Handler{
        .senden = [&](char c) { e.antworten += c; },
        .telegramm = [&](const QByteArray& t) { e.telegramme << t; },
        .pruefzeichenFalsch = [&](const QByteArray& t, char) { e.verworfen << t; },
    });
    const auto feed = [&](const QByteArray& block) {
        framer.feed(block);
        FUZZ_CHECK(framer.DataPacket().size() <= espa::Framer::maxPacket());
    };
    if (seed == 0)
        feed(stream);
    else
        inBloecken(stream, seed, 64, feed);
    return e;
}

bool nurZiffern(const QString& s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzPanelWelt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>() | 1;
    const bool test = in.ConsumeBool();
    const bool wartung = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    const Ergebnis ganz = rahmen(stream, 0);
    FUZZ_CHECK(rahmen(stream, seed) == ganz);
    for (const char c : ganz.antworten)
        FUZZ_CHECK(c == espa::ACK || c == espa::NAK || c == espa::EOT);
    for (const QByteArray& t : ganz.telegramme + ganz.verworfen)
        FUZZ_CHECK(t.contains(espa::SOH) && t.endsWith(espa::ETX));

    TFmDectomat_3500_ESPA modul;
    FmDectomat_3500_ESPA = &modul;
    QByteArray antworten;
    modul.antwortSenke = [&](const QByteArray& bytes) { antworten += bytes; };
    modul.bMelderTest = test;
    modul.bWartungStartJN = wartung;
    inBloecken(stream, seed, 64, [&](const QByteArray& block) { modul.nrCOM_ESPAAfterReceive(block); });
    FUZZ_CHECK(antworten == ganz.antworten);

    // The telegram reader on its own, whatever the framer would let through.
    modul.WerteMeldungAus(stream);
    const QString text = platform::fromAnsi(stream);
    const QString ruftext = TFmDectomat_3500_ESPA::HoleRuftext(text);
    FUZZ_CHECK(text.contains(ruftext));
    TFmDectomat_3500_ESPA::Ruf ruf;
    if (TFmDectomat_3500_ESPA::ZerlegeRuf(text, ruf)) {
        FUZZ_CHECK(nurZiffern(ruf.gruppe) && nurZiffern(ruf.melder));
        FUZZ_CHECK(text.endsWith(ruf.text));
    }
    FmDectomat_3500_ESPA = nullptr;
    return 0;
}
