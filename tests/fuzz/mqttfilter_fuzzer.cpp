// The app's MQTT messages as the link evaluates them (the payload decoded as
// UTF-8, as on arrival): test filters, filter requests ("cmd"/"getfilter")
// and numbered messages, with no broker, so every answer is refused and
// logged. A filter read, written and read again is the same filter; an
// accepted filter reaches the walk test and the shared filter pair by pair,
// as the filter reader gives them; a refused one changes nothing.

#include "fuzzcheck.h"

#include "app/systemlib.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace {

using Paar = std::pair<int32_t, int32_t>;  // gruppe, bereich

std::vector<Paar> paare(const TMQTTFilter& f)
{
    std::vector<Paar> result;
    for (const TRecFilterGruppeEintrag& e : f.arrFilterGruppenListe)
        result.emplace_back(e.GruppeID, e.BereichID);
    return result;
}

TFrmMQTTModul* modul = nullptr;
std::vector<Paar>* rundgang = nullptr;
bool* geleert = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    FmSystemLib = new TFmSystemLib;
    FmSystemLib->iEMA_Typ = 2;
    FrmMQTTLib = new TFrmMQTTLib;
    modul = new TFrmMQTTModul;
    modul->strTopic = QStringLiteral("brelinka/test");
    modul->receivers.logLine = [](const QString&) {};
    rundgang = new std::vector<Paar>;
    geleert = new bool(false);
    modul->walkTests[2] = TFrmMQTTModul::WalkTestSink{
        [] {
            *geleert = true;
            rundgang->clear();
        },
        [](int bereich, int gruppe) { rundgang->emplace_back(gruppe, bereich); },
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));

    TMQTTFilter filter;
    filter.ParseJson_Filter(text);
    TMQTTFilter wieder;
    wieder.ParseJson_Filter(filter.GetJsonString());
    FUZZ_CHECK(paare(wieder) == paare(filter));
    FUZZ_CHECK(wieder.arrFilterBereicheListe == filter.arrFilterBereicheListe);

    *geleert = false;
    rundgang->clear();
    const std::vector<Paar> vorher = FrmMQTTLib->cFilter ? paare(*FrmMQTTLib->cFilter) : std::vector<Paar>{};
    modul->Auswertung_JsonString(text);
    if (*geleert) {
        FUZZ_CHECK(*rundgang == paare(filter));
        FUZZ_CHECK(FrmMQTTLib->cFilter && paare(*FrmMQTTLib->cFilter) == paare(filter));
    } else {
        const std::vector<Paar> nachher = FrmMQTTLib->cFilter ? paare(*FrmMQTTLib->cFilter) : std::vector<Paar>{};
        FUZZ_CHECK(nachher == vorher);
    }
    return 0;
}
