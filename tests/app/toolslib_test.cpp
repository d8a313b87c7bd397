/*
 * Checks the tools module from its folders and keys through its text conversions to the serial
 * port settings. The conversions, the address check and the ping are static calls, mostly run over
 * tables of input and expected result. The serial tests need a module object: its fields hold a
 * copy of the settings, and PruefeComSetting carries that copy into comPort. The database fixture
 * at the end adds the step before it, in which LadeComSetting fills the same fields from the
 * ComSetting table.
 */
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/errors.h"
#include "support/appdatabase.h"
#include "support/tempbase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSqlQuery>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <climits>

namespace {

// ---- folders and keys -------------------------------------------------------

TEST(ToolsLibFolders, SetzePfadeSetsPathsAndCreatesMissingFolders)
{
    TempBase base;
    // Of the five folders only DB exists beforehand, so the loop at the end covers one folder that
    // is already there and four that the module has to create.
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("DB")));
    TFmToolsLib tools;
    tools.Init();
    const QDir dir(base.path());
    // The application path ends in a slash, while the five folder paths below come without one.
    // Code that joins names to these paths has to allow for the difference.
    EXPECT_EQ(tools.strAppPfad, dir.absolutePath() + QLatin1Char('/'));
    EXPECT_EQ(tools.strSQLPfad, dir.filePath(QStringLiteral("DB")));
    EXPECT_EQ(tools.strDatenPfad, dir.filePath(QStringLiteral("Daten")));
    EXPECT_EQ(tools.strLogPfad, dir.filePath(QStringLiteral("LOG")));
    EXPECT_EQ(tools.strReportPfad, dir.filePath(QStringLiteral("Report")));
    EXPECT_EQ(tools.strExPortPfad, dir.filePath(QStringLiteral("Export")));
    for (const QString& path :
         {tools.strSQLPfad, tools.strDatenPfad, tools.strLogPfad, tools.strReportPfad, tools.strExPortPfad})
        EXPECT_TRUE(QDir(path).exists()) << path.toStdString();
}

TEST(ToolsLibFolders, FolderThatCannotBeCreatedRaisesAnError)
{
    TempBase base;
    QFile blocker(base.filePath(QStringLiteral("LOG")));  // a file where the folder belongs
    // Opening for writing is what creates the file. Its name is then taken, so no folder called
    // LOG can be made beside it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TFmToolsLib tools;
    try {
        tools.SetzePfade();
        // Reached only if SetzePfade returns normally, which would hide the folder that could not
        // be made.
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        // The message has to name the folder, so that a user can tell which of them failed.
        EXPECT_TRUE(error.message().contains(QStringLiteral("LOG")));
    }
}

TEST(ToolsLibKeys, NewUpperCaseGuidEveryTime)
{
    // Allows upper-case digits only, in groups of 8, 4, 4, 4 and 12 with braces around them.
    const QRegularExpression form(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    const QString a = TFmToolsLib::HoleGuid();
    const QString b = TFmToolsLib::HoleKey();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    // 32 digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(a.size(), 38);
    EXPECT_NE(a, b);
}

// ---- conversions and address check -----------------------------------------

TEST(ToolsLibConversions, HexToInt)
{
    // Up to eight digits are read as a 32-bit pattern and taken as signed: FFFFFFFF is 4294967295,
    // less 4294967296 gives -1. A ninth digit, a blank, a sign, a 0x prefix or a letter past F
    // gives 0, as does the empty text. A result of 0 can therefore mean either a real zero or
    // unreadable input.
    const std::pair<const char*, int> cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"1G", 0},
        {"123456789", 0},
        {"", 0},
        {"0", 0},
        {"00000010", 16},
        {"7FFFFFFF", INT_MAX},
        {"80000000", INT_MIN},
        {"FFFFFFFF", -1},
        {"fffffffe", -2},
        {" 1", 0},
        {"-1", 0},
        {"0x10", 0},
        {"abcdef", 0xABCDEF},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(TFmToolsLib::HexToInt(QString::fromLatin1(text)), value) << text;
}

TEST(ToolsLibConversions, StringToHexSeparatesByBlanks)
{
    // One group per UTF-16 unit, with at least two digits: the character 1 becomes 01, and the
    // euro sign becomes the single group 20AC, not its three UTF-8 bytes. No blank follows the
    // last group.
    const std::pair<const char*, const char*> cases[] = {
        {"AB", "41 42"}, {"", ""}, {"A", "41"}, {"\x01", "01"}, {"a b", "61 20 62"}, {"€", "20AC"},
    };
    for (const auto& [text, hex] : cases)
        EXPECT_EQ(TFmToolsLib::StringToHex(QString::fromUtf8(text)), QString::fromLatin1(hex)) << text;
}

TEST(ToolsLibConversions, CheckIP)
{
    // Each part between the dots must be a number from 0 to 255; leading zeros are allowed. An
    // empty part refuses the text wherever it stands, so "1.2.3." fails although it has three
    // dots.
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3.4", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"01.002.3.4", true},
        {"1.2.3.4.5", true},  // at least three dots
        {"1.2.3", false},
        {".1.2.3", false},
        {"1.2.3.256", false},
        {"1.2.3.", false},
        {"", false},
        {"1..2.3", false},
        {"1.2.3.4a", false},
        {"1234.1.1.1", false},
        {"192.168.100.1000", false},
        {" 1.2.3.4", false},
        {"1.2.3.-4", false},
        {"1.2.3.4 ", false},
        {"999.1.1.1", false},
        {"1.2.3.4.", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(TFmToolsLib::CheckIP(QString::fromLatin1(text)), ok) << text;
}

TEST(ToolsLibPing, RefusedAddressIsNotPinged)
{
    // The clock covers both calls together. Refusal by the address check is immediate, whereas a
    // started ping that waits for an answer would soon use up the 200 ms.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(TFmToolsLib::PingAufDevice(QStringLiteral("1.2.3")));
    EXPECT_FALSE(TFmToolsLib::PingAufDevice(QStringLiteral("127.0.0.1; reboot")));
    EXPECT_LT(clock.elapsed(), 200);
}

TEST(ToolsLibPing, LoopbackAnswers)
{
    // The result depends on an external program found through the search path, so without it the
    // test is skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        GTEST_SKIP() << "no ping program on this machine";
    EXPECT_TRUE(TFmToolsLib::PingAufDevice(QStringLiteral("127.0.0.1")));
}

// ---- serial settings applied to the module's port ------------------------------

struct PortCase {
    const char* parity;
    QSerialPort::Parity expectedParity;
    // Kept as text because one and a half stop bits are written "1,5", with a comma.
    const char* stopBits;
    QSerialPort::StopBits expectedStopBits;
    int dataBits;
    QSerialPort::DataBits expectedDataBits;
};

TEST(ToolsLibComSetting, PruefeComSettingAppliesTheCopy)
{
    // The last row shows the fallbacks: empty parity, empty stop bits and 0 data bits give no
    // parity, one stop bit and eight data bits.
    const PortCase cases[] = {
        {"n", QSerialPort::NoParity, "1", QSerialPort::OneStop, 8, QSerialPort::Data8},
        {"e", QSerialPort::EvenParity, "2", QSerialPort::TwoStop, 7, QSerialPort::Data7},
        {"o", QSerialPort::OddParity, "1,5", QSerialPort::OneAndHalfStop, 6, QSerialPort::Data6},
        {"m", QSerialPort::MarkParity, "1", QSerialPort::OneStop, 5, QSerialPort::Data5},
        {"s", QSerialPort::SpaceParity, "2", QSerialPort::TwoStop, 8, QSerialPort::Data8},
        {"", QSerialPort::NoParity, "", QSerialPort::OneStop, 0, QSerialPort::Data8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parity);
        // A new module for each row, so that no port setting is left over from the row before.
        TFmToolsLib tools;
        tools.strComName = QStringLiteral("ttyBrelinkaTest");
        tools.intComBaudrate = 19200;
        tools.strComParity = QString::fromLatin1(c.parity);
        tools.strComStopBit = QString::fromLatin1(c.stopBits);
        tools.intComDatenBits = c.dataBits;
        // Applying the copy only fills comPort; it must work although the port name is made up.
        tools.PruefeComSetting();
        EXPECT_EQ(tools.comPort.portName, QStringLiteral("ttyBrelinkaTest"));
        EXPECT_EQ(tools.comPort.baudRate, 19200);
        EXPECT_EQ(tools.comPort.parity, c.expectedParity);
        EXPECT_EQ(tools.comPort.stopBits, c.expectedStopBits);
        EXPECT_EQ(tools.comPort.dataBits, c.expectedDataBits);
    }
}

TEST(ToolsLibComSetting, CheckComportLooksForThePort)
{
    TFmToolsLib tools;
    EXPECT_FALSE(tools.CheckComport());  // no name
    tools.strComName = QStringLiteral("ttyBrelinkaGibtEsNicht");
    tools.PruefeComSetting();
    EXPECT_FALSE(tools.CheckComport());

    // The rest depends on the machine. The two checks above have already run when the test is
    // skipped here.
    const auto ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty())
        GTEST_SKIP() << "no serial port on this machine";
    tools.strComName = ports.first().portName();
    // The name goes through PruefeComSetting as the invented one did, so the two checks differ
    // only in whether the port exists.
    tools.PruefeComSetting();
    EXPECT_TRUE(tools.CheckComport());
}

// The copy of the ComSetting row, read from a fresh database.
class ToolsLibComSettingDb : public ::testing::Test {
protected:
    // Expects six values in the order of the columns after DSN, which gets a new key here. A
    // failing ASSERT leaves only this helper, and the calling test carries on.
    void insertRow(const QVariantList& values)
    {
        QSqlQuery query(sql.database());
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO ComSetting (DSN, COM_Name, COM_PortNr, COM_Baudrate, COM_Datenbit, COM_Parity, COM_Stopbit) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)")));
        query.addBindValue(TFmToolsLib::HoleGuid());
        for (const QVariant& value : values)
            query.addBindValue(value);
        ASSERT_TRUE(query.exec());
    }

    // Must stay above the two references: members are initialised in the order of their
    // declaration, and both references bind to parts of this object.
    AppDatabase app;
    TFmToolsLib& tools = app.tools;
    TFmSQLLib& sql = app.sql;
};

TEST_F(ToolsLibComSettingDb, NoRowGivesTheDefaults)
{
    // Values other than the defaults, so that the results below can only come from the load.
    tools.strComName = QStringLiteral("COM7");
    tools.intComPortNr = 7;
    tools.intComBaudrate = 19200;
    tools.strComParity = QStringLiteral("e");
    tools.LadeComSetting();
    EXPECT_TRUE(tools.strComName.isEmpty());
    // -1 marks that there was no row; a row with an empty column gives 0 instead.
    EXPECT_EQ(tools.intComPortNr, -1);
    EXPECT_EQ(tools.intComBaudrate, 9600);
    EXPECT_EQ(tools.intComDatenBits, 8);
    EXPECT_EQ(tools.strComParity, QStringLiteral("n"));
    EXPECT_EQ(tools.strComStopBit, QStringLiteral("1"));
}

TEST_F(ToolsLibComSettingDb, FirstRowIsCopiedAndApplied)
{
    // The two rows differ in every column, so a value taken from the second would show. Stop bits
    // go in as a number and come back as text.
    insertRow({QStringLiteral("ttyUSB3"), 3, 4800, 7, QStringLiteral("e"), 2});
    insertRow({QStringLiteral("ttyUSB9"), 9, 115200, 8, QStringLiteral("o"), 1});
    tools.LadeComSetting();
    EXPECT_EQ(tools.strComName, QStringLiteral("ttyUSB3"));
    EXPECT_EQ(tools.intComPortNr, 3);
    EXPECT_EQ(tools.intComBaudrate, 4800);
    EXPECT_EQ(tools.intComDatenBits, 7);
    EXPECT_EQ(tools.strComParity, QStringLiteral("e"));
    EXPECT_EQ(tools.strComStopBit, QStringLiteral("2"));

    tools.PruefeComSetting();
    EXPECT_EQ(tools.comPort.portName, QStringLiteral("ttyUSB3"));
    EXPECT_EQ(tools.comPort.baudRate, 4800);
    EXPECT_EQ(tools.comPort.dataBits, QSerialPort::Data7);
    EXPECT_EQ(tools.comPort.parity, QSerialPort::EvenParity);
    EXPECT_EQ(tools.comPort.stopBits, QSerialPort::TwoStop);
}

TEST_F(ToolsLibComSettingDb, NullColumnsReadAsEmptyAndZero)
{
    // A row exists here, so the defaults do not apply: the baud rate reads as 0, not 9600.
    insertRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    tools.LadeComSetting();
    EXPECT_TRUE(tools.strComName.isEmpty());
    EXPECT_EQ(tools.intComPortNr, 0);
    EXPECT_EQ(tools.intComBaudrate, 0);
    EXPECT_EQ(tools.intComDatenBits, 0);
    EXPECT_TRUE(tools.strComParity.isEmpty());
    EXPECT_TRUE(tools.strComStopBit.isEmpty());
}

}  // namespace
