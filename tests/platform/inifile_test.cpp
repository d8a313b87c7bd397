#include "platform/inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void write(const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray read() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.ini"));
};

const QByteArray kFile = "; written by hand\r\n"
                         "[Serial]\r\n"
                         "Name = COM3 (USB)\r\n"
                         "Stopbit=1,5\r\n"
                         "Extra=a, b,c\r\n"
                         "\r\n"
                         "[Other]\r\n"
                         "Stopbit=2\r\n";

}  // namespace

// The reason this exists: "1,5" and other comma values stay as they are, and
// a file written back unchanged is the same file.
TEST_F(IniFileTest, ValuesAndUntouchedLinesSurviveByteForByte)
{
    write(kFile);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_TRUE(ini.problems().isEmpty());
    EXPECT_EQ(ini.value("Serial", "Stopbit"), QStringLiteral("1,5"));
    EXPECT_EQ(ini.value("serial", "STOPBIT"), QStringLiteral("1,5"));
    EXPECT_EQ(ini.value("Serial", "Name"), QStringLiteral("COM3 (USB)"));
    EXPECT_EQ(ini.value("Serial", "Extra"), QStringLiteral("a, b,c"));
    EXPECT_EQ(ini.value("Other", "Stopbit"), QStringLiteral("2"));

    // Setting the values it holds changes nothing, not even the blanks.
    ini.setValue("Serial", "Name", "COM3 (USB)");
    ini.setValue("Serial", "Stopbit", "1,5");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(read(), kFile);

    // A changed value rewrites its line only.
    ini.setValue("SERIAL", "stopbit", "2");
    ASSERT_TRUE(ini.save(path));
    QByteArray expected = kFile;
    expected.replace("Stopbit=1,5", "Stopbit=2");
    EXPECT_EQ(read(), expected);
}

TEST_F(IniFileTest, NewKeysGoIntoTheirSectionAndNewSectionsAtTheEnd)
{
    write("[Serial]\nName=COM1\n\n; next\n[Other]\nx=1");  // LF lines, no final line end
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setValue("Serial", "Parity", "e");
    ini.setValue("Other", "y", "2");
    ini.setValue("Neu", "Stopbit", "1,5");
    ini.setValue("Neu", "Name", "COM1\r\n[Serial]");  // cannot add a line
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(
        read(),
        QByteArray(
            "[Serial]\nName=COM1\nParity=e\n\n; next\n[Other]\nx=1\ny=2\n[Neu]\nStopbit=1,5\nName=COM1  [Serial]\n"));

    IniFile fresh;  // a file that does not exist yet: Windows line ends
    EXPECT_FALSE(fresh.load(dir.filePath("none.ini")));
    fresh.setValue("Serial", "Stopbit", "1,5");
    ASSERT_TRUE(fresh.save(path));
    EXPECT_EQ(read(), QByteArray("[Serial]\r\nStopbit=1,5\r\n"));
}

// A file written back holds each line with the end it had; a new line takes
// the end of the file's first line.
TEST_F(IniFileTest, EachLineKeepsItsLineEnd)
{
    const struct {
        const char* name;
        QByteArray content;
        QByteArray added;  // after setting Serial/Neu to 1
    } cases[] = {
        {"mixed", "[Serial]\nName=COM1\r\nStopbit=2\n", "[Serial]\nName=COM1\r\nStopbit=2\nNeu=1\n"},
        {"CR LF first", "[Serial]\r\nName=COM1\n", "[Serial]\r\nName=COM1\nNeu=1\r\n"},
        {"no end on the last line", "[Serial]\r\nName=COM1", "[Serial]\r\nName=COM1\r\nNeu=1\r\n"},
        {"a lone CR at the end", "[Serial]\nName=COM1\r", "[Serial]\nName=COM1\r\nNeu=1\n"},
        {"CR CR LF", "[Serial]\r\r\nName=COM1\r\r\n", "[Serial]\r\r\nName=COM1\r\r\nNeu=1\r\n"},
        {"only line ends", "\n\r\n\n", "\n\r\n\n[Serial]\nNeu=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        IniFile ini;
        ASSERT_TRUE(ini.load(path));
        ASSERT_TRUE(ini.save(path));
        EXPECT_EQ(read(), c.content);
        ini.setIntValue("Serial", "Neu", 1);
        ASSERT_TRUE(ini.save(path));
        EXPECT_EQ(read(), c.added);
    }
}

TEST_F(IniFileTest, DamagedLinesAreReportedKeptAndSkipped)
{
    const QByteArray content = "[Serial]\r\n"
                               "Name=COM2\r\n"
                               "Baudrate 19200\r\n"  // no '='
                               "=5\r\n"  // no key
                               "[Broken\r\n"
                               "Stopbit=1,5\r\n";
    write(content);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.problems(), QStringList({"Zeile 3: Baudrate 19200", "Zeile 4: =5", "Zeile 5: [Broken"}));
    EXPECT_EQ(ini.value("Serial", "Name"), QStringLiteral("COM2"));
    EXPECT_EQ(ini.value("Serial", "Stopbit"), QStringLiteral("1,5"));  // a damaged header ends no section
    EXPECT_FALSE(ini.contains("Serial", "Baudrate"));

    ini.setValue("Serial", "Baudrate", "4800");
    ASSERT_TRUE(ini.save(path));
    QByteArray expected = content;
    expected.append("Baudrate=4800\r\n");
    EXPECT_EQ(read(), expected);
}

// Read as the Windows ini reader reads an integer: a technician's comment or
// unit after the number does not turn it into the default.
TEST_F(IniFileTest, IntegerValues)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"12", 12},
        {" -1 ", -1},
        {"+5", 5},
        {"19200 ; Zentrale", 19200},
        {"4\t; COM4", 4},
        {"12abc", 12},
        {"1,5", 1},
        {"0x10", 0},
        {"\"4\"", 4},
        {"\" 8\"", 8},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", 7},
        {"schnell", 7},
        {"-", 7},
        {"- 1", 7},
        {"; 9600", 7},
        {"2147483648", 7},
        {"-99999999999999999999", 7},
    };
    QByteArray content = "[S]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        content += "k" + QByteArray::number(i) + "=" + cases[i].value + "\n";
    content += "k0=99\n";  // of two equal keys the first counts
    write(content);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.intValue("S", "k" + QString::number(i), 7), cases[i].expected) << cases[i].value;
    EXPECT_EQ(ini.intValue("S", "missing", 7), 7);
    EXPECT_EQ(ini.value("T", "k0", "dflt"), QStringLiteral("dflt"));
}

TEST_F(IniFileTest, OnePairOfSurroundingQuotesIsNoPartOfTheText)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"\"COM3\"", "COM3"}, {"\" COM3 \"", " COM3 "}, {"\"\"", ""},         {"\"\"x\"\"", "\"x\""},
        {"\"", "\""},         {"\"COM3", "\"COM3"},     {"COM3\"", "COM3\""}, {"'COM3'", "'COM3'"},
    };
    QByteArray content = "[S]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        content += "k" + QByteArray::number(i) + "=" + cases[i].value + "\n";
    write(content);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.value("S", "k" + QString::number(i)), QString::fromLatin1(cases[i].expected)) << cases[i].value;
}

// A value read leniently is what a write compares with: writing it back keeps
// the technician's line; a value that would not read back as it is written
// (surrounding blanks or quotes) is quoted.
TEST_F(IniFileTest, WritingTheValueReadKeepsTheLine)
{
    const QByteArray content = "[Serial]\r\n"
                               "Name=\"COM3\"\r\n"
                               "PortNr=4\t; COM4\r\n"
                               "Baudrate=19200 ; Zentrale\r\n"
                               "Datenbits=\"8\"\r\n"
                               "Stopbit=1,5\r\n";
    write(content);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setValue("Serial", "Name", "COM3");
    ini.setIntValue("Serial", "PortNr", 4);
    ini.setIntValue("Serial", "Baudrate", 19200);
    ini.setIntValue("Serial", "Datenbits", 8);
    ini.setValue("Serial", "Stopbit", "1,5");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(read(), content);

    ini.setValue("Serial", "Name", " COM3 ");
    ini.setIntValue("Serial", "Baudrate", 9600);
    ini.setIntValue("Serial", "Datenbits", 7);
    ini.setValue("Serial", "Stopbit", "\"2\"");
    ini.setIntValue("Serial", "Neu", -1);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(read(),
              QByteArray("[Serial]\r\n"
                         "Name=\" COM3 \"\r\n"
                         "PortNr=4\t; COM4\r\n"
                         "Baudrate=9600\r\n"
                         "Datenbits=7\r\n"
                         "Stopbit=\"\"2\"\"\r\n"
                         "Neu=-1\r\n"));
    IniFile again;
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.value("Serial", "Name"), QStringLiteral(" COM3 "));
    EXPECT_EQ(again.value("Serial", "Stopbit"), QStringLiteral("\"2\""));
    EXPECT_EQ(again.intValue("Serial", "PortNr", 0), 4);
}
