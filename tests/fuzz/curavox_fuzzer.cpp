// The nurse-call link on the panel's byte stream, cut into blocks, with a
// configuration read and a room request pending: the replies are the same
// whatever the blocks, and each is ACK, NAK, EOT, the bid or a request
// telegram with its check; a room or module serial is listed once, every
// module's room is listed and the framer's buffer stays bounded. Timer ticks
// drawn from the input run between blocks in a third pass. The decoder also
// gets the whole input as one telegram, and its field readers every piece.

#include "fuzzcheck.h"
#include "fuzzpanel.h"

#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"
#include "platform/codepage.h"

#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Ergebnis {
    QByteArray antworten;
    QStringList zimmer;
    QStringList module;
    int meldungen = 0;
    bool operator==(const Ergebnis&) const = default;
};

const QByteArray kGebot = QByteArray("1\x05" "2\x05");

bool istAntwort(const QByteArray& a)
{
    if (a == QByteArray(1, 0x06) || a == QByteArray(1, 0x15) || a == QByteArray(1, 0x04) || a == kGebot)
        return true;
    // A request: SOH, one of the six headers, STX, ..., ETX, its check.
    if (a.size() < 6 || a[0] != 0x01 || a[3] != 0x02 || a[a.size() - 2] != 0x03)
        return false;
    const QByteArray kopf = a.mid(1, 2);
    return (kopf == "83" || kopf == "82" || kopf == "80" || kopf == "81" || kopf == "84" || kopf == "85")
        && a.back() == espa::bcc(a.left(a.size() - 1));
}

// Ticks: every `tickAlle`-th block (0: none).
Ergebnis lauf(const QByteArray& stream, std::uint32_t seed, int tickAlle, bool lesen, bool logAn)
{
    TFrmCuravox_Zarn_Utils zarn;
    TFrmCuravox_Serutils link(zarn);
    QStringList log;
    if (logAn)
        zarn.logZeile = [&](const QString& zeile) { log << zeile; };
    Ergebnis e;
    link.antwortSenke = [&](const QByteArray& bytes) {
        FUZZ_CHECK(istAntwort(bytes));
        e.antworten += bytes;
    };
    zarn.empfaenger.wartungsmeldung = [&](const TWartungsmeldung&) { ++e.meldungen; };
    if (lesen)
        link.AnforderungSystemkonfiguration();
    link.Anfordern(3, QStringLiteral("050-1"));
    int bloecke = 0;
    const auto feed = [&](const QByteArray& block) {
        link.nrSeriellAfterReceive(block);
        FUZZ_CHECK(link.framer().DataPacket().size() <= espa::Framer::maxPacket());
        if (tickAlle > 0 && ++bloecke % tickAlle == 0)
            link.tiLastSendTimer();
    };
    if (seed == 0)
        feed(stream);
    else
        inBloecken(stream, seed, 64, feed);

    QSet<QString> zimmer;
    for (const TRecZimmer& z : zarn.recZimmer) {
        FUZZ_CHECK(!zimmer.contains(z.SerienNummer));
        zimmer.insert(z.SerienNummer);
        e.zimmer << z.SerienNummer;
    }
    QSet<QString> module;
    for (const TRecModuleImZimmer& m : zarn.recModuleImZimmer) {
        FUZZ_CHECK(!module.contains(m.ModulSerienNr));
        FUZZ_CHECK(zimmer.contains(m.ZimmerSerienNr));
        module.insert(m.ModulSerienNr);
        e.module << m.ModulSerienNr;
    }
    return e;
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
    const bool lesen = in.ConsumeBool();
    const int tickAlle = in.ConsumeIntegralInRange<int>(1, 8);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), static_cast<qsizetype>(rest.size()));

    const Ergebnis ganz = lauf(stream, 0, 0, lesen, true);
    FUZZ_CHECK(lauf(stream, seed, 0, lesen, false) == ganz);
    lauf(stream, seed, tickAlle, lesen, true);

    // The decoder and its readers on the input as it stands.
    TFrmCuravox_Zarn_Utils zarn;
    const QString text = platform::fromAnsi(stream);
    zarn.WerteDatenSatzAus(text);
    zarn.ParseDisplayMessage(text, 1);
    TFrmCuravox_Zarn_Utils::IsStartCommand(text);
    TFrmCuravox_Zarn_Utils::IsStopCommand(text);
    const QString payload = TFrmCuravox_Zarn_Utils::GetPayload(text);
    TFrmCuravox_Zarn_Utils::GetTextParts(payload);
    const TWartungsmeldung m = zarn.ZerlegeWartungsmeldung(text);
    FUZZ_CHECK(m.bRufartOK == (m.iRufart >= 1 && m.iRufart <= 40));
    const QString log = TFrmCuravox_Zarn_Utils::StrConvert(text);
    FUZZ_CHECK(log.size() >= text.size());
    return 0;
}
