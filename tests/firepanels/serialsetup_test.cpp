/*
 * Checks how the serial port settings travel between the fields of a TFrmSerialSetupClass object
 * and comport.ini. Each test gets its own temporary folder, set as the base folder before the test
 * body runs, so the object under test and the helpers that handle raw bytes meet at the same file.
 * The tests place content or set fields, call ReadIniDatei or WriteIniDatei, then compare either
 * the fields or the exact bytes on disk.
 */
#include "firepanels/serialsetup.h"

#include "platform/basefolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SerialSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setBaseFolder(dir.path());
    }
    // The base folder is set through a free function and outlives the fixture, so it is reset
    // here, before dir is destroyed and its folder deleted.
    void TearDown() override { platform::setBaseFolder(QString()); }

    // Replaces the whole file and, without the Text flag, keeps every \r\n as given. The data is
    // flushed when file goes out of scope, so a following ReadIniDatei sees it. A failed ASSERT
    // leaves only this helper, not the calling test.
    void write(const QByteArray& content)
    {
        QFile file(dir.filePath("comport.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray read() const
    {
        QFile file(dir.filePath("comport.ini"));
        // The marker tells a file that cannot be opened from one that exists but is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void expectFields(const QString& name, int portNr, int baud, int dataBits, const QString& parity,
                      const QString& stopBit) const
    {
        EXPECT_EQ(setup.strCom_ComName, name);
        EXPECT_EQ(setup.intCom_PortNr, portNr);
        EXPECT_EQ(setup.intCom_Baudrate, baud);
        EXPECT_EQ(setup.intCom_DatenBits, dataBits);
        EXPECT_EQ(setup.strCom_Parity, parity);
        EXPECT_EQ(setup.strCom_StopBit, stopBit);
    }

    QTemporaryDir dir;
    TFrmSerialSetupClass setup;
};

}  // namespace

TEST_F(SerialSetup, MissingFileOrKeysGiveTheDefaults)
{
    // Values that differ from the defaults show that reading resets fields instead of leaving them
    // alone.
    setup.strCom_ComName = "stale";
    setup.intCom_PortNr = 4;
    setup.strCom_StopBit = "2";
    setup.ReadIniDatei();
    expectFields("", -1, 9600, 8, "n", "1");
    EXPECT_EQ(read(), QByteArray("<missing>"));  // reading creates nothing

    // Three ways to miss a value: Baudrate is no number and gives 9600, Datenbits is empty and
    // gives 8, and PortNr stands in another section, so it stays -1.
    write("[Serial]\r\nName=COM7\r\nBaudrate=schnell\r\nDatenbits=\r\n[Andere]\r\nPortNr=3\r\n");
    setup.ReadIniDatei();
    expectFields("COM7", -1, 9600, 8, "n", "1");
}

TEST_F(SerialSetup, WrittenFieldsReadBackAndOneAndAHalfStaysByteForByte)
{
    setup.strCom_ComName = "COM3 (USB Serial)";
    setup.intCom_PortNr = 3;
    setup.intCom_Baudrate = 19200;
    setup.intCom_DatenBits = 7;
    setup.strCom_Parity = "s";
    // The comma must stay plain text; QSettings' ini format, for one, would split an unquoted
    // value there into a list.
    setup.strCom_StopBit = "1,5";
    ASSERT_TRUE(setup.WriteIniDatei());
    const QByteArray written = read();
    EXPECT_EQ(written,
              QByteArray("[Serial]\r\nName=COM3 (USB Serial)\r\nPortNr=3\r\nBaudrate=19200\r\n"
                         "Datenbits=7\r\nParity=s\r\nStopbit=1,5\r\n"));

    // A fresh object can only have got "1,5" from the file.
    TFrmSerialSetupClass other;
    other.ReadIniDatei();
    EXPECT_EQ(other.strCom_StopBit, QStringLiteral("1,5"));
    setup.ReadIniDatei();
    expectFields("COM3 (USB Serial)", 3, 19200, 7, "s", "1,5");
    ASSERT_TRUE(setup.WriteIniDatei());
    EXPECT_EQ(read(), written);
}

// A technician's comments after the numbers and quotes around the name are
// read as the Windows ini functions read them, and a write that changes one
// field leaves the other lines as they stood.
TEST_F(SerialSetup, HandWrittenValuesAreReadLenientlyAndKept)
{
    const QByteArray content = "[Serial]\r\n"
                               "Name=\"COM3\"\r\n"
                               "PortNr=4\t; COM4\r\n"
                               "Baudrate=19200 ; Zentrale\r\n"
                               "Datenbits= 7 Bit\r\n"
                               "Parity=e\r\n"
                               "Stopbit=\"1,5\"\r\n";
    write(content);
    setup.ReadIniDatei();
    expectFields("COM3", 4, 19200, 7, "e", "1,5");
    // Nothing has changed since the read, so even the quotes, the tab and the trailing comments
    // must come back byte for byte.
    ASSERT_TRUE(setup.WriteIniDatei());
    EXPECT_EQ(read(), content);

    setup.intCom_PortNr = 5;
    ASSERT_TRUE(setup.WriteIniDatei());
    QByteArray expected = content;
    // A changed value replaces everything after the equals sign, including the technician's
    // comment.
    expected.replace("PortNr=4\t; COM4", "PortNr=5");
    EXPECT_EQ(read(), expected);
    setup.ReadIniDatei();
    expectFields("COM3", 5, 19200, 7, "e", "1,5");
}

// Another window's keys, comments and sections stay; a damaged line is logged
// and neither it nor the keys around it are lost.
TEST_F(SerialSetup, OtherLinesSurviveAWrite)
{
    const QByteArray content = "; Telenot\r\n"
                               "[Serial]\r\n"
                               "Name=COM1\r\n"
                               "Handshake=RTS\r\n"
                               "Baudrate 4800\r\n"
                               "Stopbit=1,5\r\n"
                               "\r\n"
                               "[MB]\r\n"
                               "Port=2\r\n";
    write(content);
    setup.ReadIniDatei();
    // "Baudrate 4800" has no equals sign and counts as no key, hence 9600.
    expectFields("COM1", -1, 9600, 8, "n", "1,5");

    setup.intCom_Baudrate = 2400;
    ASSERT_TRUE(setup.WriteIniDatei());
    // Missing keys are added at the end of [Serial], before the blank line that precedes [MB].
    // Baudrate is among them because the damaged line is kept, not repaired.
    EXPECT_EQ(read(),
              QByteArray("; Telenot\r\n"
                         "[Serial]\r\n"
                         "Name=COM1\r\n"
                         "Handshake=RTS\r\n"
                         "Baudrate 4800\r\n"
                         "Stopbit=1,5\r\n"
                         "PortNr=-1\r\n"
                         "Baudrate=2400\r\n"
                         "Datenbits=8\r\n"
                         "Parity=n\r\n"
                         "\r\n"
                         "[MB]\r\n"
                         "Port=2\r\n"));
}

TEST_F(SerialSetup, UnwritableFileIsReported)
{
    QDir(dir.path()).mkdir("comport.ini");  // a folder where the file belongs
    EXPECT_FALSE(setup.WriteIniDatei());
}
