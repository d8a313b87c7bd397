/*
 * Drives received panel bytes through the line intake at three levels: the line cutter alone, the
 * intake called directly with blocks of bytes, and the intake behind a serial port fed by a panel
 * simulator. A block is cut at each CR, non-empty lines go to the raw log with a time stamp, and
 * the line then goes to the recogniser registered for the current panel code. An overlong line
 * goes to the other log instead and reaches no recogniser. The library objects are reached through
 * global pointers and the log clock is global too, so the fixture sets both before each test and
 * resets them afterwards.
 */
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/linecutter.h"
#include "workflow/logwindow.h"
#include "workflow/rohdaten.h"

#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "peers/panelsim.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/serialport.h"
#include "support/scripteddialogs.h"

#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Percent-encodes everything unusual except spaces, so a failed comparison shows a CR as %0D
// instead of breaking the output. The overloads for these types stand outside the unnamed
// namespace because GoogleTest finds them by argument-dependent lookup, which searches the
// namespace of the type.
void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toPercentEncoding(" ").constData() << '"';
}

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

void PrintTo(const LineCutter::Line& line, std::ostream* os)
{
    PrintTo(line.bytes, os);
    if (line.overlong)
        *os << " (overlong)";
}

namespace {

// Upper limit only: qWaitFor returns as soon as its condition holds, so a passing test seldom
// takes this long.
constexpr int kWaitMs = 3000;
// kStamp is this moment written out as the logs print it; change the two together or every log
// comparison fails.
const QDateTime kPinned(QDate(2026, 3, 5), QTime(9, 7, 2));
const QString kStamp = QStringLiteral("05.03.2026 09:07:02 : ");

// --- line framing -----------------------------------------------------------

struct CutCase {
    const char* name;
    qsizetype maxLength;
    QList<QByteArray> blocks;
    // Lines of all blocks joined in order; pending is what the cutter still holds after the last
    // block.
    QList<LineCutter::Line> lines;
    QByteArray pending;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class LineCutterCases : public ::testing::TestWithParam<CutCase> { };

TEST_P(LineCutterCases, CutsAsExpected)
{
    const CutCase& c = GetParam();
    LineCutter cutter(c.maxLength);
    QList<LineCutter::Line> lines;
    for (const QByteArray& block : c.blocks)
        lines += cutter.feed(block);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(cutter.pending(), c.pending);
    // The unfinished rest must stay within the limit even if no CR ever comes.
    EXPECT_LE(cutter.pending().size(), c.maxLength);
}

constexpr qsizetype kMax = LineCutter::kDefaultMaxLength;

// CR ends a line and is dropped, while LF is ordinary data: "AB\r\nC\r" gives "AB" and "\nC". With
// a limit of 4, "ABCD\r" is a normal line, since only a fifth byte before the CR makes it
// overlong. "ABCDEF" then "GH\rOK\r" gives "ABCD" marked overlong, drops "EFGH" up to the CR and
// goes on with "OK". The cut line is delivered without waiting for a CR. The byte array holding a
// NUL needs its explicit length of 5, or it would end at once.
INSTANTIATE_TEST_SUITE_P(
    Framing, LineCutterCases,
    ::testing::Values(CutCase{"CrEndsLineAndLfStartsTheNext", kMax, {"AB\r\nC\r"}, {{"AB"}, {"\nC"}}, ""},
                      CutCase{"TwoCrsGiveTwoEmptyLines", kMax, {"\r\r"}, {{""}, {""}}, ""},
                      CutCase{"PartialLineKeptAcrossBlocks", kMax, {"AB", "", "C\rD"}, {{"ABC"}}, "D"},
                      CutCase{"EveryByteButCrKept",
                              kMax,
                              {QByteArray("\0\x1b\n\xff\x9d", 5) + "\r"},
                              {{QByteArray("\0\x1b\n\xff\x9d", 5)}},
                              ""},
                      CutCase{"LineOfExactlyMaxLength", 4, {"ABCD\r"}, {{"ABCD"}}, ""},
                      CutCase{
                          "OverlongCutOnceRestDiscardedToCr", 4, {"ABCDEF", "GH\rOK\r"}, {{"ABCD", true}, {"OK"}}, ""},
                      CutCase{"OverlongAcrossBlocks", 4, {"AB", "CDE\r"}, {{"ABCD", true}}, ""},
                      CutCase{"NeverEndingLineDoesNotGrow", 4, {"ABCDEFGH", "IJKLMNOP", "QRST"}, {{"ABCD", true}}, ""},
                      CutCase{"DefaultMaxLength",
                              kMax,
                              {QByteArray(kMax + 900, 'x'), "\rOK\r"},
                              {{QByteArray(kMax, 'x'), true}, {"OK"}},
                              ""}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(LineCutter, ClearDropsThePartialLineAndTheOverlongState)
{
    LineCutter cutter(4);
    cutter.feed("ABCDEF");  // discarding until the next CR
    cutter.clear();
    // If clear() kept the discarding state, "X" would be swallowed as the tail of the overlong
    // line.
    EXPECT_EQ(cutter.feed("X\r"), QList<LineCutter::Line>({{"X"}}));
    cutter.feed("old");
    cutter.clear();
    EXPECT_EQ(cutter.feed("new\r"), QList<LineCutter::Line>({{"new"}}));
}

// --- the intake ---------------------------------------------------------------

class Intake : public ::testing::Test {
protected:
    // The members are already constructed here, so their constructors run before this fixture's
    // pointers are set. Code 10 selects the recording recogniser, which tests may replace.
    void SetUp() override
    {
        FmSystemLib = &systemLib;
        FmSchnittstellenLib = &comLib;
        FmRohdaten = &rohdaten;
        FmBMA_Log = &bmaLog;
        FmBMALib = &lib;
        LogWindow::setClock([] { return kPinned; });
        systemLib.intGewBMZIndex = 10;
        lib.recognisers.insert(10, [this](const QByteArray& line) { seen << line; });
    }
    // The fixture's members are destroyed right after this, so the global pointers must not
    // outlive it.
    void TearDown() override
    {
        LogWindow::setClock({});
        FmBMALib = nullptr;
        FmBMA_Log = nullptr;
        FmRohdaten = nullptr;
        FmSchnittstellenLib = nullptr;
        FmSystemLib = nullptr;
    }

    TFmSystemLib systemLib;
    TFmSchnittstellenLib comLib;
    TFmRohdaten rohdaten;
    TFmBMA_Log bmaLog;
    TFmBMALib lib;
    // Lines that reached the recording recogniser, in order of arrival.
    QList<QByteArray> seen;
};

TEST_F(Intake, RawLogGetsNonEmptyLinesAsAnsiAndEveryLineIsDispatched)
{
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it shows
    // which decoding the raw log uses. The double CR makes an empty line: three lines are
    // dispatched but only two logged.
    lib.nrComm1AfterReceive("\x80 \xe4\r\rB\r");
    EXPECT_EQ(seen, QList<QByteArray>({"\x80 \xe4", "", "B"}));
    EXPECT_EQ(rohdaten.lines(), QStringList({kStamp + QStringLiteral("€ ä"), kStamp + QStringLiteral("B")}));
    EXPECT_TRUE(bmaLog.isEmpty());
}

TEST_F(Intake, OverlongLineIsReportedAndNotDispatched)
{
    // 5000 bytes without a CR pass the limit of 4096 and are reported once. The CR in the next
    // block only ends the discarding and yields no empty line of its own.
    lib.nrComm1AfterReceive(QByteArray(5000, 'x'));
    lib.nrComm1AfterReceive("\rOK\r");
    EXPECT_EQ(seen, QList<QByteArray>({"OK"}));
    EXPECT_EQ(bmaLog.lines(),
              QStringList({kStamp + QStringLiteral("Zeile ohne Zeilenende nach 4096 Zeichen abgeschnitten")}));
    EXPECT_EQ(rohdaten.lines(), QStringList({kStamp + QStringLiteral("OK")}));
}

TEST_F(Intake, AnotherCutterLeavesTheSharedLineBufferAlone)
{
    lib.nrComm1AfterReceive("AB");
    LineCutter wizard;
    // Lines from a caller's own cutter take the same way to the recogniser, but its rest "Y" stays
    // apart from the shared "AB", which "C\r" later completes to "ABC".
    lib.verarbeite(wizard, "X\rY");
    EXPECT_EQ(seen, QList<QByteArray>({"X"}));
    EXPECT_EQ(wizard.pending(), "Y");
    EXPECT_EQ(lib.zeilenpuffer().pending(), "AB");
    lib.nrComm1AfterReceive("C\r");
    EXPECT_EQ(seen, QList<QByteArray>({"X", "ABC"}));

    lib.nrComm1AfterReceive("old");
    // Without this call the next line would come out as "oldnew".
    lib.LeereZeilenpuffer();
    lib.nrComm1AfterReceive("new\r");
    EXPECT_EQ(seen.last(), "new");
}

TEST_F(Intake, RecogniserErrorIsNotCaughtAfterTheRawLog)
{
    // Takes the place of the recording entry for code 10. The raw log is written before the
    // recogniser runs, so the line that made it throw is still on record, and the exception
    // reaches the caller.
    lib.recognisers.insert(10, [](const QByteArray&) { throw platform::Error(QStringLiteral("kaputt")); });
    EXPECT_THROW(lib.nrComm1AfterReceive("bad\r"), platform::Error);
    EXPECT_EQ(rohdaten.lines(), QStringList({kStamp + QStringLiteral("bad")}));
}

// The panel codes as start-up registers them: several codes share an entry.
struct DispatchCase {
    int code;
    const char* recogniser;  // empty: dropped
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << "code " << c.code; }

// Intake already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IntakeDispatch : public Intake, public ::testing::WithParamInterface<DispatchCase> { };

TEST_P(IntakeDispatch, LineReachesTheEntryOfThePanelCode)
{
    QStringList calls;
    // Builds a recogniser that notes its own name with the line, as in "IQ8C:Z1", so the result
    // shows which entry was called.
    auto entry = [&calls](const char* name) {
        return [&calls, name](const QByteArray& line) {
            calls << QString::fromLatin1(name) + u':' + QString::fromLatin1(line);
        };
    };
    const TFmBMALib::Recogniser iq8c = entry("IQ8C");
    // Removes the entry from SetUp, leaving only the table below.
    lib.recognisers.clear();
    for (const int code : {10, 11, 13, 14})
        lib.recognisers.insert(code, iq8c);
    lib.recognisers.insert(12, entry("FlexES"));
    lib.recognisers.insert(15, entry("IQ8C Drucker 2"));
    for (const int code : {20, 21, 22})
        lib.recognisers.insert(code, entry("Detect 3004"));
    lib.recognisers.insert(30, entry("NF 300"));
    lib.recognisers.insert(50, entry("USI4"));

    systemLib.intGewBMZIndex = GetParam().code;
    lib.nrComm1AfterReceive("Z1\r");

    const QString expected = QString::fromLatin1(GetParam().recogniser);
    // A dropped line must cause no call at all; an empty name would otherwise turn into the
    // expected text ":Z1".
    EXPECT_EQ(calls, expected.isEmpty() ? QStringList() : QStringList({expected + QStringLiteral(":Z1")}));
    // The raw log does not depend on the panel code: a line without a recogniser is logged too.
    EXPECT_EQ(rohdaten.lines(), QStringList({kStamp + QStringLiteral("Z1")}));
}

// Code 12 lies among the IQ8C codes but has its own entry, and 23 is the first code past the 20 to
// 22 group.
INSTANTIATE_TEST_SUITE_P(Codes, IntakeDispatch,
                         ::testing::Values(DispatchCase{10, "IQ8C"}, DispatchCase{11, "IQ8C"}, DispatchCase{13, "IQ8C"},
                                           DispatchCase{14, "IQ8C"}, DispatchCase{15, "IQ8C Drucker 2"},
                                           DispatchCase{12, "FlexES"}, DispatchCase{22, "Detect 3004"},
                                           DispatchCase{23, ""}, DispatchCase{51, ""}, DispatchCase{80, ""},
                                           DispatchCase{90, ""}, DispatchCase{-1, ""}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the minus sign is spelled out.
                             return info.param.code < 0 ? std::string("minus1")
                                                        : "code" + std::to_string(info.param.code);
                         });

// --- stored serial settings -------------------------------------------------

struct SettingsCase {
    const char* name;
    QString comName;
    // Gives the port name when comName is empty: 999 becomes "COM999".
    int portNr;
    int baud;
    QString parity;
    // Uses a decimal comma: "1,5" is one and a half stop bits, while "1.5" matches nothing.
    QString stopBits;
    // Only the low 8 bits count: 0x108 is read as 8, and 0x100 as 0, which matches no setting.
    int dataBits;
    QString portName;
    QSerialPort::Parity expParity;
    QSerialPort::StopBits expStop;
    QSerialPort::DataBits expData;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SetzeComPortCases : public Intake, public ::testing::WithParamInterface<SettingsCase> { };

TEST_P(SetzeComPortCases, MapsTheStoredSettings)
{
    const SettingsCase& c = GetParam();
    comLib.strCom_ComName = c.comName;
    comLib.intCom_PortNr = c.portNr;
    comLib.intCom_Baudrate = c.baud;
    comLib.strCom_Parity = c.parity;
    comLib.strCom_StopBit = c.stopBits;
    comLib.intCom_DatenBits = c.dataBits;

    // Values a text outside the mapping must leave as they are.
    SerialPort& port = *lib.nrComm1;
    // No case expects this name or a rate of 1200, so both must be overwritten every time, even
    // when the other texts are unknown.
    port.portName = QStringLiteral("before");
    port.baudRate = 1200;
    port.parity = QSerialPort::OddParity;
    port.stopBits = QSerialPort::TwoStop;
    port.dataBits = QSerialPort::Data7;

    lib.SetzeComPort();
    EXPECT_EQ(port.portName, c.portName);
    EXPECT_EQ(port.baudRate, c.baud);
    EXPECT_EQ(port.parity, c.expParity);
    EXPECT_EQ(port.stopBits, c.expStop);
    EXPECT_EQ(port.dataBits, c.expData);
}

#ifdef Q_OS_WIN
// The case that uses this stores both a device path and number 3. Here the name comes from the
// number, on other platforms from the stored path.
const QString kNamedPort = QStringLiteral("COM3");
#else
const QString kNamedPort = QStringLiteral("/dev/ttyUSB0");
#endif

// Parity letters are case-sensitive: "n" means no parity, but "N" leaves the odd parity set
// beforehand. Likewise 9 data bits leave Data7 in place.
INSTANTIATE_TEST_SUITE_P(
    Mapping, SetzeComPortCases,
    ::testing::Values(SettingsCase{"NameNoneOne8", "/dev/ttyUSB0", 3, 19200, "n", "1", 8, kNamedPort,
                                   QSerialPort::NoParity, QSerialPort::OneStop, QSerialPort::Data8},
                      SettingsCase{"NumberEvenOneAndHalf7", "", 999, 9600, "e", "1,5", 7, "COM999",
                                   QSerialPort::EvenParity, QSerialPort::OneAndHalfStop, QSerialPort::Data7},
                      SettingsCase{"OddTwo6", "", 999, 4800, "o", "2", 6, "COM999", QSerialPort::OddParity,
                                   QSerialPort::TwoStop, QSerialPort::Data6},
                      SettingsCase{"Mark5", "", 999, 2400, "m", "1", 5, "COM999", QSerialPort::MarkParity,
                                   QSerialPort::OneStop, QSerialPort::Data5},
                      SettingsCase{"SpaceLow8BitsOfDataBits", "", 999, 57600, "s", "2", 0x108, "COM999",
                                   QSerialPort::SpaceParity, QSerialPort::TwoStop, QSerialPort::Data8},
                      SettingsCase{"UnknownTextsLeaveTheValues", "", 999, 9600, "N", "1.5", 9, "COM999",
                                   QSerialPort::OddParity, QSerialPort::TwoStop, QSerialPort::Data7},
                      SettingsCase{"EmptyTextsLeaveTheValues", "", 999, 9600, "", "", 0x100, "COM999",
                                   QSerialPort::OddParity, QSerialPort::TwoStop, QSerialPort::Data7}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// --- through a real pty -------------------------------------------------------

class IntakePty : public Intake {
protected:
    // The order matters: the base sets the global pointers, the simulator's path must be stored
    // before SetzeComPort copies it to the port, and the port needs it before opening.
    void SetUp() override
    {
        Intake::SetUp();
        comLib.strCom_ComName = sim.slavePath();
        lib.SetzeComPort();
        lib.nrComm1->open();
    }
    // The port is closed while the simulator still exists and the pointers are still set. The
    // dialog answerer is replaced because a test may have installed one that refers to its local
    // variables, which are gone by now.
    void TearDown() override
    {
        lib.nrComm1->close();
        installFailingDialogAnswerer();
        Intake::TearDown();
    }

    PanelSimulator sim;
};

TEST_F(IntakePty, PrinterLinesArriveWithTheLfLeading)
{
    sim.send("A\r\nB\r\n", 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, kWaitMs));
    EXPECT_EQ(seen, QList<QByteArray>({"A", "\nB"}));
    // The last LF follows the CR that completed "\nB" and may arrive later, so it gets its own
    // wait. It stays pending as the start of a next line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lib.zeilenpuffer().pending() == "\n"; }, kWaitMs));
}

// A recorded printer stream, sent line by line with the printer's pauses,
// gives the lines the stream frames into in one go.
TEST_F(IntakePty, PrinterStreamWithPausesGivesTheSameLines)
{
    const QByteArray stream = PanelSimulator::fixture(QStringLiteral("esser_iq8c/feuer.txt"));
    QList<QByteArray> expected;
    LineCutter reference;
    for (const LineCutter::Line& line : reference.feed(stream))
        expected << line.bytes;
    // Stops the test if the recording yields too few lines for the comparison to mean anything.
    ASSERT_GE(expected.size(), 3);

    sim.send(stream, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= expected.size(); }, kWaitMs));
    EXPECT_EQ(seen, expected);
    EXPECT_THROW(PanelSimulator::fixture(QStringLiteral("no/such/fixture.txt")), std::runtime_error);
}

TEST_F(IntakePty, PartialLineSurvivesClosingAndReopening)
{
    sim.send("AB");
    // Waits until both bytes are in the line buffer, so that closing the port cannot lose them on
    // the way. Closing does not empty that buffer, so "C\r" completes "ABC".
    EXPECT_TRUE(QTest::qWaitFor([&] { return lib.zeilenpuffer().pending() == "AB"; }, kWaitMs));
    lib.nrComm1->close();
    lib.nrComm1->open();
    sim.send("C\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, kWaitMs));
    EXPECT_EQ(seen, QList<QByteArray>({"ABC"}));
}

// A recogniser that shows a dialog waits in a nested event loop; a line that
// arrives meanwhile is handled after it has returned, and after the lines of
// the block it came from.
TEST_F(IntakePty, LinesAreHandledOneAtATimeInOrder)
{
    QStringList events;
    lib.recognisers.insert(10, [&events](const QByteArray& line) {
        events << QStringLiteral("begin ") + QString::fromLatin1(line);
        if (line == "first")
            platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Testmelder"));
        events << QStringLiteral("end");
    });
    // Runs while the recogniser for "first" is still inside showMessage. Waiting here keeps the
    // event loop turning, so "second" can arrive during the dialog; if it were handled at once,
    // "begin second" would come before "answered".
    platform::setDialogAnswerer([&](const platform::DialogRequest&) {
        sim.send("second\r");
        QTest::qWait(150);
        events << QStringLiteral("answered");
        return platform::DialogButton::Ok;
    });

    sim.send("first\rmiddle\r");
    // Seven events: begin and end for each of three lines, plus the one answer. "middle" came in
    // the same block as "first" and so goes before "second".
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= 7; }, kWaitMs));
    EXPECT_EQ(events.join(u'|').toStdString(), "begin first|answered|end|begin middle|end|begin second|end");
}

}  // namespace
