// The code pages 850 (OEM) and 1252 (ANSI): the input is panel bytes, and the
// same bytes read as UTF-16 text. Every byte has a character and comes back
// as itself; a character comes back as itself when its code page has it and
// as '?' otherwise, one byte per UTF-16 unit.

#include "fuzzcheck.h"

#include "platform/codepage.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace {

struct CodePage {
    QString (*from)(const QByteArray&);
    QByteArray (*to)(const QString&);
    QString zeichen;  // the characters of the bytes 0 to 255
};

CodePage codePage(QString (*from)(const QByteArray&), QByteArray (*to)(const QString&))
{
    QByteArray alle(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        alle[i] = static_cast<char>(i);
    return {from, to, from(alle)};
}

void pruefe(const CodePage& cp, const QByteArray& bytes, const QString& text)
{
    const QString gelesen = cp.from(bytes);
    FUZZ_CHECK(gelesen.size() == bytes.size());
    FUZZ_CHECK(cp.to(gelesen) == bytes);

    const QByteArray geschrieben = cp.to(text);
    FUZZ_CHECK(geschrieben.size() == text.size());
    const QString zurueck = cp.from(geschrieben);
    for (qsizetype i = 0; i < text.size(); ++i)
        FUZZ_CHECK(zurueck[i] == (cp.zeichen.contains(text[i]) ? text[i] : QLatin1Char('?')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const CodePage oem = codePage(platform::fromOem, platform::toOem);
    static const CodePage ansi = codePage(platform::fromAnsi, platform::toAnsi);
    FUZZ_CHECK(oem.zeichen.size() == 256 && ansi.zeichen.size() == 256);

    const QByteArray bytes = fuzzBytes(data, size);
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);

    pruefe(oem, bytes, text);
    pruefe(ansi, bytes, text);
    return 0;
}
