// The update's version file: the input is the file as the server sends it.
// The offered version is its first line, trimmed and short; the version rule
// on it is a strict order against the own version (the input's second line,
// and fixed ones): never newer than itself, never newer both ways, and never
// newer with a major number of 0.

#include "fuzzcheck.h"

#include "cloud/httpsupdate.h"

#include <QBuffer>
#include <QCoreApplication>

namespace {

void pruefePaar(const QString& lokal, const QString& angeboten)
{
    const bool neuer = TFrmHttpsUpdate::CheckOnlineVersion(lokal, angeboten);
    FUZZ_CHECK(!(neuer && TFrmHttpsUpdate::CheckOnlineVersion(angeboten, lokal)));
    if (neuer)
        FUZZ_CHECK(TFrmHttpsUpdate::hauptVersion(angeboten) != 0);
    FUZZ_CHECK(neuer
               == TFrmHttpsUpdate::istNeuer(TFrmHttpsUpdate::hauptVersion(lokal), TFrmHttpsUpdate::nebenVersion(lokal),
                                            TFrmHttpsUpdate::hauptVersion(angeboten),
                                            TFrmHttpsUpdate::nebenVersion(angeboten)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray input = fuzzBytes(data, size);
    QBuffer datei(&input);
    datei.open(QIODevice::ReadOnly);
    const QString version = TFrmHttpsUpdate::leseVersion(datei);
    const QString zweite = TFrmHttpsUpdate::leseVersion(datei);

    FUZZ_CHECK(version.toUtf8().size() <= 255 * 3);
    FUZZ_CHECK(!version.contains(QLatin1Char('\n')));
    FUZZ_CHECK(version == version.trimmed());
    FUZZ_CHECK(!TFrmHttpsUpdate::CheckOnlineVersion(version, version));
    for (const QString& lokal : {zweite, QStringLiteral("3.30"), QStringLiteral("0.0"), QString()})
        pruefePaar(lokal, version);
    return 0;
}
