// The servicing-API answer reader: the input is an answer body. Besides
// running clean under the sanitizers, the reader's events must nest, a value
// text must be the document's own bytes, and it accepts exactly the valid
// JSON texts (nlohmann's parser is the judge). servicing::readAnswer accepts
// only what the reader accepts, with an object at the root.

#include "fuzzcheck.h"

#include "cloud/answerreader.h"
#include "cloud/servicingmessage.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

// Valid JSON texts deeper than this may be refused by the reader.
constexpr int kTiefeSicher = 32;

struct Urteil {
    enum Art { Gueltig, Ungueltig, Offen } art = Offen;
    int tiefe = 0;  // as the reader counts: every value one deeper than its container
};

// Walks the text with nlohmann's parser and measures the nesting.
class Tiefenmesser : public nlohmann::json_sax<nlohmann::json> {
public:
    int tiefe = 0;
    int groesste = 0;
    bool ueberlauf = false;  // a number too large for a double: valid JSON all the same

    bool null() override { return wert(); }
    bool boolean(bool) override { return wert(); }
    bool number_integer(number_integer_t) override { return wert(); }
    bool number_unsigned(number_unsigned_t) override { return wert(); }
    bool number_float(number_float_t, const string_t&) override { return wert(); }
    bool string(string_t&) override { return wert(); }
    bool binary(binary_t&) override { return wert(); }
    bool start_object(std::size_t) override { return auf(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return zu(); }
    bool start_array(std::size_t) override { return auf(); }
    bool end_array() override { return zu(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        ueberlauf = ex.id == 406;
        return false;
    }

private:
    bool wert()
    {
        groesste = std::max(groesste, tiefe + 1);
        return true;
    }
    bool auf()
    {
        ++tiefe;
        groesste = std::max(groesste, tiefe);
        return true;
    }
    bool zu()
    {
        --tiefe;
        return true;
    }
};

Urteil beurteile(const QByteArray& text)
{
    // nlohmann ends the text at a NUL byte; in JSON it can stand nowhere.
    if (text.contains('\0'))
        return {Urteil::Ungueltig};
    // A leading byte order mark is nlohmann's leniency, not JSON's rule.
    if (text.startsWith("\xEF\xBB\xBF"))
        return {};
    Tiefenmesser messer;
    const bool gueltig = nlohmann::json::sax_parse(text.cbegin(), text.cend(), &messer);
    if (messer.ueberlauf)
        return {};
    return {gueltig ? Urteil::Gueltig : Urteil::Ungueltig, messer.groesste};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text = fuzzBytes(data, size);

    AnswerReader reader;
    int tiefe = 0;
    int wurzeln = 0;
    reader.startElement = [&](const QString& name) {
        if (tiefe == 0) {
            FUZZ_CHECK(name == QLatin1String("json"));
            ++wurzeln;
        }
        ++tiefe;
    };
    reader.characters = [&](const QByteArray& raw) {
        FUZZ_CHECK(tiefe > 0);
        FUZZ_CHECK(!raw.isEmpty());
        FUZZ_CHECK(text.contains(raw));
    };
    reader.endElement = [&](const QString&) {
        FUZZ_CHECK(tiefe > 0);
        --tiefe;
    };
    const bool ok = reader.read(text);
    FUZZ_CHECK(wurzeln <= 1);
    if (ok) {
        FUZZ_CHECK(tiefe == 0 && wurzeln == 1);
        FUZZ_CHECK(reader.error.isEmpty());
    } else {
        FUZZ_CHECK(!reader.error.isEmpty());
    }

    const Urteil urteil = beurteile(text);
    if (urteil.art == Urteil::Ungueltig)
        FUZZ_CHECK(!ok);  // only JSON is read
    if (urteil.art == Urteil::Gueltig && urteil.tiefe <= kTiefeSicher)
        FUZZ_CHECK(ok);  // all JSON of sane depth is read

    servicing::Answer answer;
    answer.reset();
    int extra = 0;
    servicing::AnswerHooks hooks;
    hooks.extraMembers = {{QStringLiteral("success"), [&](const QString&) { ++extra; }},
                          {QStringLiteral("data"), [&](const QString&) { ++extra; }}};
    hooks.characters = [](const QString&) {};
    hooks.endElement = [](const QString&) {};
    QString error;
    const bool gelesen = servicing::readAnswer(text, answer, hooks, &error);
    if (gelesen) {
        FUZZ_CHECK(ok);
        FUZZ_CHECK(text.trimmed().startsWith('{'));
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }
    return 0;
}
