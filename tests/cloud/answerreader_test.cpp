#include "cloud/answerreader.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The events of one read as "<name", "=text" and ">name".
QStringList eventsOf(const QByteArray& text, bool* ok = nullptr)
{
    QStringList events;
    AnswerReader reader;
    reader.startElement = [&](const QString& name) { events << QLatin1Char('<') + name; };
    reader.characters = [&](const QByteArray& raw) { events << QLatin1Char('=') + QString::fromUtf8(raw); };
    reader.endElement = [&](const QString& name) { events << QLatin1Char('>') + name; };
    const bool read = reader.read(text);
    if (ok)
        *ok = read;
    return events;
}

} // namespace

TEST(AnswerReader, ReportsMembersInDocumentOrderWithRawValues)
{
    bool ok = false;
    const QStringList events = eventsOf(R"({"code": 0, "error":{"code":5}, "infoStr":"M\u00fcller \"A\"", "list":[1,true]})", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(events, (QStringList{
        "<json",
        "<code", "=0", ">code",
        "<error", "<code", "=5", ">code", ">error",
        "<infoStr", R"(="M\u00fcller \"A\"")", ">infoStr",
        "<list", "<", "=1", ">", "<", "=true", ">", ">list",
        ">json"}));
}

TEST(AnswerReader, RefusesMalformedTextAfterReportingWhatCameBefore)
{
    struct Case {
        const char* text;
        const char* lastEvent;  // last event reported before the fault
    };
    const Case cases[] = {
        {"", "<json"},
        {"not json", "<json"},
        {R"({"MId":900)", ">MId"},
        {R"({"MId":900,})", ">MId"},
        {R"({"MId":"900})", "<MId"},
        {R"({"a":1} trailing)", ">json"},
        {R"({"a":"\x"})", "<a"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const QStringList events = eventsOf(c.text, &ok);
        EXPECT_FALSE(ok) << c.text;
        ASSERT_FALSE(events.isEmpty()) << c.text;
        EXPECT_EQ(events.last(), QString::fromLatin1(c.lastEvent)) << c.text;
    }
}

TEST(AnswerReader, DeepNestingIsRefusedNotOverflowed)
{
    QByteArray deep = "{\"a\":";
    for (int i = 0; i < 10000; ++i)
        deep += '[';
    bool ok = true;
    eventsOf(deep, &ok);
    EXPECT_FALSE(ok);
}
