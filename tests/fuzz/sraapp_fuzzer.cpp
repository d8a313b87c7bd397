// The nurse-call app's commands as the maintenance evaluates them (the
// payload decoded as UTF-8, as on arrival), on the tables of a small system
// with no port, broker or disk: nothing crashes, the tables keep their rows,
// states stay in their ranges, at most one room is recorded as marked, and
// every message to the app is one JSON object led by "messageid" and
// "messageart". The protocol file is not opened: its writes fail quietly.

#include "fuzzcheck.h"

#include "nursecall/curavoxlog.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnjson.h"
#include "nursecall/zarnutils.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

namespace {

TFrmCuravox_Zarn_Utils* zarn = nullptr;
TFrmCuravox_Zarn_Data* daten = nullptr;
TFrmCuravo_Zarn_JSONUtils* json = nullptr;
QStringList* an = nullptr;

QString telegramm(const QByteArray& kopf, const QByteArray& station, const QByteArray& text)
{
    return QString::fromLatin1("\x01" + kopf
                               + "\x02"
                                 "1\x1f"
                               + station
                               + "\x1e"
                                 "2\x1f"
                               + text + "\x03");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    zarn = new TFrmCuravox_Zarn_Utils;
    daten = new TFrmCuravox_Zarn_Data(*zarn, *new TFrmCuravox_Serutils(*zarn), *new TFrmCuravox_Helper);
    json = new TFrmCuravo_Zarn_JSONUtils(*zarn, *daten);
    an = new QStringList;
    daten->publish = [](const QString& text) { *an << text; };
    daten->warte = [](qint64) {};
    json->logZeile = [](const QString&) {};
    zarn->WerteDatenSatzAus(telegramm("13", "1", "Station 1"));
    zarn->WerteDatenSatzAus(telegramm("12", "1", "050-101;0;Zimmer 101;040-1011;0;Terminal;019-1012;1;Leuchte;"));
    zarn->WerteDatenSatzAus(telegramm("12", "1", "053-102;0;Zimmer 102;004-1021;0;Ruftaster;"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFrmCuravox_Zarn_Data& d = *daten;
    d.ResetAndFillTable();
    an->clear();
    const int zimmer = d.virtZimmer.count(), module = d.virtModule.count(), taster = d.virtTaster.count();
    // One input may hold several commands, one a line.
    for (const QByteArray& zeile : fuzzBytes(data, size).split('\n'))
        json->Auswertung_JsonString_VonApp(QString::fromUtf8(zeile));
    FUZZ_CHECK(d.virtZimmer.count() == zimmer && d.virtModule.count() == module && d.virtTaster.count() == taster);
    int markiert = 0;
    for (const TVirtZimmer& r : d.virtZimmer.rows()) {
        FUZZ_CHECK(r.Mark == 0 || r.Mark == 1);
        FUZZ_CHECK(r.Geprueft == 0 || r.Geprueft == 1);
        markiert += r.Mark;
    }
    FUZZ_CHECK(markiert <= 1);
    for (const QString& text : *an) {
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        FUZZ_CHECK(j.is_object() && j.size() >= 2);
        FUZZ_CHECK(j.begin().key() == "messageid" && std::next(j.begin()).key() == "messageart");
    }
    return 0;
}
