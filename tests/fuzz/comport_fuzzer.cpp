// The serial settings file: the input is a comport.ini as a technician may
// have left it. For the ini reader: a loaded file saves as it was; setting a
// key to the value it reads (text or integer) changes no byte; a value set
// reads back as set. For the settings: what is read, written and read again
// is what was read, and a second write changes no byte. The value to set
// comes from the end of the input.

#include "fuzzcheck.h"

#include "firepanels/serialsetup.h"
#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QTemporaryDir* folder = nullptr;

const QString kSection = QStringLiteral("Serial");
const QStringList kTextKeys = {QStringLiteral("Name"), QStringLiteral("Parity"), QStringLiteral("Stopbit")};
const QStringList kIntKeys = {QStringLiteral("PortNr"), QStringLiteral("Baudrate"), QStringLiteral("Datenbits")};

void schreibe(const QString& path, const QByteArray& content)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
}

QByteArray lies(const QString& path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QByteArray gespeichert(const platform::IniFile& ini, const QString& path)
{
    FUZZ_CHECK(ini.save(path));
    return lies(path);
}

struct Felder {
    QString name;
    int portNr;
    int baud;
    int datenBits;
    QString parity;
    QString stopBit;
    bool operator==(const Felder&) const = default;
};

Felder felder(const TFrmSerialSetupClass& s)
{
    return {s.strCom_ComName,   s.intCom_PortNr, s.intCom_Baudrate,
            s.intCom_DatenBits, s.strCom_Parity, s.strCom_StopBit};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    // In memory where there is a tmpfs: every input writes the file several times.
    static QTemporaryDir base(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/brelinka-fuzz-XXXXXX")
                                  : QDir::tempPath() + "/brelinka-fuzz-XXXXXX");
    folder = &base;
    platform::setBaseFolder(folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int neuerWert = in.ConsumeIntegral<int>();
    const std::string textBytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    // A value the code page can hold; line ends become blanks when it is set.
    const QString neuerText = platform::fromAnsi(QByteArray(textBytes.data(), qsizetype(textBytes.size())));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray content(rest.data(), static_cast<qsizetype>(rest.size()));

    const QString path = TFrmSerialSetupClass::iniPath();
    const QString kopie = QDir(folder->path()).filePath(QStringLiteral("kopie.ini"));

    // The ini reader.
    schreibe(path, content);
    platform::IniFile ini;
    FUZZ_CHECK(ini.load(path));
    const QByteArray einmal = gespeichert(ini, kopie);
    FUZZ_CHECK(einmal == content);
    for (const QString& key : kTextKeys + kIntKeys) {
        if (ini.contains(kSection, key))
            ini.setValue(kSection, key, ini.value(kSection, key));
    }
    for (const QString& key : kIntKeys) {
        constexpr int kFehlt = -123456789;
        if (const int wert = ini.intValue(kSection, key, kFehlt); wert != kFehlt)
            ini.setIntValue(kSection, key, wert);
    }
    FUZZ_CHECK(gespeichert(ini, kopie) == einmal);

    ini.setValue(kSection, kTextKeys[0], neuerText);
    ini.setIntValue(kSection, kIntKeys[0], neuerWert);
    gespeichert(ini, kopie);
    {
        platform::IniFile wieder;
        FUZZ_CHECK(wieder.load(kopie));
        QString erwartet = neuerText;
        erwartet.replace(u'\r', u' ').replace(u'\n', u' ');
        FUZZ_CHECK(wieder.value(kSection, kTextKeys[0]) == erwartet);
        FUZZ_CHECK(wieder.intValue(kSection, kIntKeys[0], 0) == neuerWert);
    }

    // The settings.
    TFrmSerialSetupClass setup;
    setup.ReadIniDatei();
    const Felder gelesen = felder(setup);
    FUZZ_CHECK(setup.WriteIniDatei());
    const QByteArray geschrieben = lies(path);
    TFrmSerialSetupClass wieder;
    wieder.ReadIniDatei();
    FUZZ_CHECK(felder(wieder) == gelesen);
    FUZZ_CHECK(wieder.WriteIniDatei());
    FUZZ_CHECK(lies(path) == geschrieben);
    return 0;
}
