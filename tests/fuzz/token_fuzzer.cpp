// The token reader: the input is a login answer as it comes from the server
// (a compact token, or anything else), and the same bytes as the JSON claims
// of a token signed with the key (a first line break splits off a header of
// their own). A signed token verifies exactly when its header names HS256,
// and never under another key or with a changed signature.

#include "fuzzcheck.h"

#include "app/operatorsettings.h"
#include "cloud/tokenlib.h"
#include "platform/basefolder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

const QByteArray kKey = "fuzz-signing-key";
const QByteArray kHeader = R"({"alg":"HS256","typ":"JWT"})";

TFmTokenLib* token = nullptr;

bool nenntHs256(const QByteArray& header)
{
    const auto doc = nlohmann::json::parse(header.cbegin(), header.cend(), nullptr, false);
    if (!doc.is_object())
        return false;
    const auto alg = doc.find("alg");
    return alg != doc.end() && alg->is_string() && alg->get<std::string>() == "HS256";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    static QTemporaryDir base;
    platform::setBaseFolder(base.path());
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
    token = new TFmTokenLib;
    token->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzBytes(data, size);

    // As received.
    TFmTokenLib::verifyCompact(input, kKey);
    token->WerteJWTokenAus(input);
    token->WerteJSONAus(input);
    TFmTokenLib::GetShowFiles(input);
    TFmTokenLib::GetEMA_1(input);
    TFmTokenLib::GetEMA_2(input);

    // Signed.
    const qsizetype umbruch = input.indexOf('\n');
    const QByteArray header = umbruch < 0 ? kHeader : input.left(umbruch);
    const QByteArray claims = umbruch < 0 ? input : input.mid(umbruch + 1);
    const QByteArray signiert = TFmTokenLib::signCompact(header, claims, kKey).toLatin1();
    FUZZ_CHECK(signiert.count('.') == 2);
    const bool hs256 = nenntHs256(header);
    FUZZ_CHECK(TFmTokenLib::verifyCompact(signiert, kKey) == hs256);
    FUZZ_CHECK(!TFmTokenLib::verifyCompact(signiert, kKey + 'x'));
    FUZZ_CHECK(!TFmTokenLib::verifyCompact(signiert, QByteArray()));
    QByteArray falsch = signiert;
    const qsizetype signatur = signiert.lastIndexOf('.') + 1;
    falsch[signatur] = falsch[signatur] == 'A' ? 'B' : 'A';
    FUZZ_CHECK(!TFmTokenLib::verifyCompact(falsch, kKey));
    token->WerteJWTokenAus(signiert);
    return 0;
}
