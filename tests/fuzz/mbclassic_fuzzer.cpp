// The MB-Classic panel's event output and the cloud's point list: the input
// is a byte stream from the panel, cut in blocks, and the same bytes as the
// payload of a signed point-list answer. The framer keeps at most one record
// in memory; a record's point is empty, a number from 0 to 512, or its field
// value as it stands; a list is taken only whole, every point with integer
// numbers, and an answer under another key is never taken.

#include "fuzzcheck.h"

#include "cloud/punkteliste.h"
#include "intrusion/mbclassicclass.h"

#include <QCoreApplication>
#include <QMessageAuthenticationCode>

namespace {

const QByteArray kKey = "fuzz-signing-";

QByteArray base64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray signiert(const QByteArray& payload, const QByteArray& key)
{
    const QByteArray input = base64url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64url(payload);
    return input + '.' + base64url(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256));
}

void pruefeSatz(const QByteArray& satz)
{
    FUZZ_CHECK(!satz.contains('\r'));
    FUZZ_CHECK(satz.size() <= MbClassicFramer::kMaxRecord);
    const QString punkt = TFrmMB_Classic_Class::GetMeldeGruppe(satz);
    (void)TFrmMB_Classic_Class::GetStatus(satz);
    if (punkt.isEmpty())
        return;
    if (const auto n = TFrmMB_Classic_Class::toInt(punkt); n)
        FUZZ_CHECK(*n >= 0 && *n <= 512);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    MbClassicFramer framer;
    QList<QByteArray> ganz;
    inBloecken(bytes, 0x9e3779b9u ^ std::uint32_t(size), 64, [&](const QByteArray& block) {
        for (const QByteArray& satz : framer.feed(block)) {
            pruefeSatz(satz);
            ganz << satz;
        }
        FUZZ_CHECK(framer.pending() <= MbClassicFramer::kMaxRecord);
    });
    // Cut in one block, the same records.
    MbClassicFramer einmal;
    FUZZ_CHECK(einmal.feed(bytes) == ganz);

    const CloudPunkteliste::Antwort antwort = CloudPunkteliste::werteAus(signiert(bytes, kKey), kKey, {});
    if (antwort.ausgang != CloudPunkteliste::Ausgang::Liste)
        FUZZ_CHECK(antwort.punkte.isEmpty());
    for (const CloudPunkt& p : antwort.punkte) {
        FUZZ_CHECK(QString::number(p.punkt) == p.signal_nr);
        FUZZ_CHECK(QString::number(p.bereich) == p.signal_group);
    }
    const CloudPunkteliste::Antwort fremd = CloudPunkteliste::werteAus(signiert(bytes, "other-signing"), kKey, {});
    FUZZ_CHECK(fremd.ausgang == CloudPunkteliste::Ausgang::Signatur);
    (void)CloudPunkteliste::werteAus(bytes, kKey, {});
    return 0;
}
