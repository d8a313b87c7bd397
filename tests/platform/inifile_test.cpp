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

TEST_F(IniFileTest, IntegerValues)
{
    write("[S]\na=12\nb= -1 \nc=12abc\nd=\ne=0x10\nf=1,5\na=99\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"a", 12}, {"b", -1}, {"c", 7}, {"d", 7}, {"e", 7}, {"f", 7}, {"missing", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.intValue("S", c.key, 7), c.expected) << c.key;
    EXPECT_EQ(ini.value("T", "a", "dflt"), QStringLiteral("dflt"));
}
