// The report header file Report_Setting.json: the input is the file as it may
// lie in the base folder, and the same bytes cut into three UTF-8 texts as a
// technician may type them. What is read, written and read again is what was
// read; what is written is printable ASCII (and DEL) behind its byte-order
// mark.

#include "fuzzcheck.h"

#include "settings/reportsetting.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void pruefeSchreiben(const ReportKopf& kopf)
{
    const QByteArray json = TFrmReportSetting::schreibeJson(kopf);
    FUZZ_CHECK(json.startsWith("\xEF\xBB\xBF"));
    for (const char c : json.mid(3))
        FUZZ_CHECK(c >= 0x20 && static_cast<unsigned char>(c) < 0x80);
    FUZZ_CHECK(TFrmReportSetting::leseJson(json) == kopf);
}

QString text(FuzzedDataProvider& in)
{
    const std::string s = in.ConsumeRandomLengthString(200);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pruefeSchreiben(TFrmReportSetting::leseJson(fuzzBytes(data, size)));
    FuzzedDataProvider in(data, size);
    ReportKopf kopf;
    kopf.projekt = text(in);
    kopf.firma = text(in);
    kopf.techniker = text(in);
    pruefeSchreiben(kopf);
    return 0;
}
