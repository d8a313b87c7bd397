// The CLSS gateway's event texts: the input is one text frame. Every text is
// exactly one of keep-alive, event or unknown; an event is a JSON object, a
// keep-alive holds "ping" and is none; an unknown text always gives a reason.
// An event goes through the rules on a small model; an accepted one has an
// accepted code, its text and integer group and detector written without
// leading zeros ("00" for detector 0).

#include "fuzzcheck.h"

#include "netpanels/clssevents.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

ClssLib::TClssAnlage* anlage = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    anlage = new ClssLib::TClssAnlage;
    ClssLib::TRecPoint p;
    p.itZoneAddress = 207;
    p.itPointZoneAddress = 1;
    p.itDeviceTypeCode = 0;
    p.stDeviceLabel = QStringLiteral("Flur");
    anlage->NewPointEntry(p);
    p.itPointZoneAddress = 2;
    p.itDeviceTypeCode = ClssLib::kSteuerGruppeCode;
    anlage->NewPointEntry(p);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const ClssEvents::GelesenerText g = ClssEvents::leseText(text);
    const bool istObjekt = QJsonDocument::fromJson(text.toUtf8()).isObject();
    switch (g.art) {
    case ClssEvents::TextArt::Lebenszeichen:
        FUZZ_CHECK(!istObjekt && text.contains(QLatin1String("ping")) && g.hinweise.isEmpty());
        return 0;
    case ClssEvents::TextArt::Unbekannt:
        FUZZ_CHECK(!istObjekt && !text.contains(QLatin1String("ping")) && !g.hinweise.isEmpty());
        return 0;
    case ClssEvents::TextArt::Ereignis:
        FUZZ_CHECK(istObjekt);
        break;
    }
    const ClssEvents::Bewertung b = ClssEvents::bewerte(g.satz, *anlage);
    FUZZ_CHECK(!b.memo.isEmpty() && b.eventId == g.satz.stBody_EventID);
    if (b.ergebnis == ClssEvents::Ergebnis::Annehmen) {
        FUZZ_CHECK(ClssLib::CheckEreignisOk(b.code));
        FUZZ_CHECK(b.ereignisText == ClssLib::GetEreignisText(b.code));
        FUZZ_CHECK(!ClssLib::ContainsControlOutput(g.satz.stBody_PointLabelPayload));
        FUZZ_CHECK(b.gruppenText == QString::number(b.gruppe));
        FUZZ_CHECK(b.melderText == (b.melder == 0 ? QStringLiteral("00") : QString::number(b.melder)));
        FUZZ_CHECK(!b.melderName.isEmpty());
    } else {
        FUZZ_CHECK(b.ereignisText.isEmpty() && b.melderText.isEmpty());
    }
    return 0;
}
