/*
 * Checks the byte dialogue between the nurse-call link and the panel, with fed-in bytes in place
 * of a port. The fixture hooks the link's reply sink and log; a test feeds polls, ACK, NAK or
 * whole blocks and compares the replies they cause. A request has a fixed course: it is queued,
 * the next poll fetches the bid, the first ACK releases the telegram and the second ACK ends it.
 * Refusals and timer ticks lead back to the bid until the repeats are used up. The last two tests
 * cover the port properties and the settings file.
 */
#include "nursecall/curavoxmodule.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"
#include "peers/curavoxpanel.h"

#include "app/schnittstellenlib.h"
#include "platform/serialport.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char EOT = 0x04;

// The conversion stops at the first zero byte, so a literal passed here must not contain one.
QByteArray b(const char* text) { return QByteArray(text); }
QByteArray ctl(char c) { return QByteArray(1, c); }
// Poll and bid differ only in the leading "1" and ENQ. The bid is used in both directions: the
// link sends it for a pending request, and the tests send it as the panel's announcement of a data
// block.
const QByteArray kPoll = b("2") + ENQ;
const QByteArray kGebot = b("1") + ENQ + "2" + ENQ;

// The link without a port: what the panel sends goes in directly, the
// replies are collected.
class CuravoxDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.antwortSenke = [this](const QByteArray& bytes) { gesendet += bytes; };
        modul.zarn().logZeile = [this](const QString& zeile) { log << zeile; };
    }
    // The panel's bytes; returns the replies they caused.
    QByteArray panel(const QByteArray& bytes)
    {
        // Only the bytes added by this call are returned. This relies on the link writing its
        // replies before nrSeriellAfterReceive returns.
        const qsizetype vorher = gesendet.size();
        s.nrSeriellAfterReceive(bytes);
        return gesendet.mid(vorher);
    }
    // Received input also produces " Checkstring " lines. They are dropped here so that a test can
    // compare the remaining lines exactly, order included.
    QStringList logOhneCheckstring() const
    {
        QStringList l;
        for (const QString& z : log)
            if (!z.contains(QLatin1String(" Checkstring ")))
                l << z;
        return l;
    }
    // The block check is the last byte, after ETX, and is computed over the text handed in.
    static QByteArray mitPruefzeichen(const QByteArray& t) { return t + EspaMaster::bcc(t); }

    CuravoxModule modul;
    // Both references point into modul, so modul has to stay declared before them; members are
    // initialised in the order of declaration.
    TFrmCuravox_Serutils& s = modul.serutils();
    TFrmCuravox_Zarn_Utils& z = modul.zarn();
    QByteArray gesendet;
    QStringList log;
};

TEST_F(CuravoxDialog, RequestTelegrams)
{
    // The literals are split after a control character because a hex escape swallows every hex
    // digit that follows: "\x0183" would be one character. Ids 3 to 6 carry the serial number as
    // field 2 after the separator 0x1F, trimmed, and id 6 sends the field even when it is empty.
    // Id 2 ignores the serial number. Ids outside 1 to 6 give an empty telegram.
    const struct {
        int id;
        const char* serie;
        QByteArray erwartet;
    } faelle[] = {
        {1, "", b("\x01" "83\x02\x03")},
        {2, "egal", b("\x01" "82\x02\x03")},
        {3, "  050-123 ", b("\x01" "80\x02" "2\x1F" "050-123\x03")},
        {4, "050-1", b("\x01" "81\x02" "2\x1F" "050-1\x03")},
        {5, "060-1", b("\x01" "84\x02" "2\x1F" "060-1\x03")},
        {6, "", b("\x01" "85\x02" "2\x1F\x03")},
        {0, "", QByteArray()},
        {7, "", QByteArray()},
    };
    // The expected telegrams end at ETX: Anforderung builds them without a block check, which is
    // only present in what the link sends.
    for (const auto& f : faelle)
        EXPECT_EQ(TFrmCuravox_Serutils::Anforderung(f.id, QLatin1String(f.serie)), f.erwartet) << f.id;
}

TEST_F(CuravoxDialog, PollIsAnsweredEotUntilARequestIsPendingThenTheBid)
{
    EXPECT_EQ(panel(kPoll), ctl(EOT));
    EXPECT_EQ(logOhneCheckstring(), QStringList()) << "the EOT is not logged";
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(" Checkstring 2<ENQ>")));

    // This queues id 1, which becomes telegram 83. Nothing is sent until the panel polls.
    s.AnforderungSystemkonfiguration();
    EXPECT_TRUE(z.isPaging);
    EXPECT_EQ(z.abfrageId, 1);
    EXPECT_EQ(panel(kPoll), kGebot);
    EXPECT_TRUE(z.bAnforderungGesendet);
    EXPECT_EQ(panel(kPoll), ctl(EOT)) << "one bid per request";
    // The last byte is the block check, not a line end: 0x38 ^ 0x33 ^ 0x02 ^ 0x03 = 0x0A. SOH is
    // not part of the sum; with it the result would be 0x0B.
    EXPECT_EQ(panel(ctl(ACK)), b("\x01\x38\x33\x02\x03\x0A"));
    // The pending flags fall as soon as the telegram is out. From here on LastCommand alone shows
    // that an acknowledgement is still due.
    EXPECT_FALSE(z.isPaging);
    EXPECT_FALSE(z.bAnforderungGesendet);
    EXPECT_EQ(s.LastCommand, QStringLiteral("\x01" "83\x02\x03\x0A"));
    // The same byte has a second meaning now: it acknowledges the telegram, causes no reply and
    // empties LastCommand.
    EXPECT_EQ(panel(ctl(ACK)), QByteArray());
    EXPECT_TRUE(s.LastCommand.isEmpty());
    EXPECT_EQ(panel(kPoll), ctl(EOT)) << "the acknowledgement left the buffer";
    EXPECT_EQ(logOhneCheckstring(), (QStringList{"Sende 1<ENQ>2<ENQ>", " Jetzt auswerten <ACK>", "Sende <SOH>83<STX><ETX><LF>",
                                                 " Jetzt auswerten <ACK>"}));
}

TEST_F(CuravoxDialog, RequestsWaitInOrderForTheirOwnAcknowledgement)
{
    // Four calls leave two requests. The third equals the first once the blanks are trimmed, and
    // the fourth equals the one already waiting, so only one request is left in the queue behind
    // the one in hand.
    s.Anfordern(3, QStringLiteral(" 050-1 "));
    s.Anfordern(4, QStringLiteral("050-2"));
    s.Anfordern(3, QStringLiteral("050-1"));  // the one in hand
    s.Anfordern(4, QStringLiteral("050-2"));  // already waiting
    EXPECT_EQ(s.wartendeAnforderungen(), 1);
    EXPECT_EQ(z.sAktZimmerSerienNum, QStringLiteral("050-1"));

    EXPECT_EQ(panel(kPoll), kGebot);
    EXPECT_EQ(panel(ctl(ACK)), mitPruefzeichen(b("\x01" "80\x02" "2\x1F" "050-1\x03")));
    EXPECT_EQ(panel(kPoll), ctl(EOT)) << "the request waits for its ACK";
    // The repeat after the NAK must still name 050-1, so the telegram may not be rebuilt from this
    // shared field.
    z.sAktZimmerSerienNum = QStringLiteral("anders");  // does not change the request in hand
    EXPECT_EQ(panel(ctl(NAK)), QByteArray());
    EXPECT_EQ(panel(kPoll), kGebot) << "a refused request is bid again at the next poll";
    EXPECT_EQ(panel(ctl(ACK)), mitPruefzeichen(b("\x01" "80\x02" "2\x1F" "050-1\x03")));
    // The counter holds the repeats of the request in hand: 1 after the single NAK, back to 0 with
    // the acknowledgement, so the next request starts with its full number of attempts.
    EXPECT_EQ(s.intSendCount, 1);
    EXPECT_EQ(panel(ctl(ACK)), QByteArray());
    EXPECT_EQ(s.intSendCount, 0);

    // The final ACK has already moved the waiting request up; no further call is needed.
    EXPECT_EQ(z.abfrageId, 4);
    EXPECT_EQ(panel(kPoll), kGebot);
    EXPECT_EQ(panel(ctl(ACK)), mitPruefzeichen(b("\x01" "81\x02" "2\x1F" "050-2\x03")));
    EXPECT_EQ(panel(ctl(ACK)), QByteArray());
    EXPECT_EQ(panel(kPoll), ctl(EOT));
    EXPECT_FALSE(z.isPaging);
    EXPECT_TRUE(logOhneCheckstring().contains(
        QStringLiteral("Anforderung 80 mit NAK abgelehnt, neuer Versuch 1 von 10 beim nächsten Poll")));
}

// The timer sends nothing by itself: an unanswered bid or request is armed
// again for the next poll, and given up after ten repeats.
TEST_F(CuravoxDialog, UnansweredBidsAreRepeatedAtPollsAndGivenUp)
{
    for (int i = 0; i < 3; ++i)
        s.tiLastSendTimer();
    EXPECT_EQ(gesendet, QByteArray()) << "nothing pending, nothing sent";

    s.Anfordern(3, QStringLiteral("050-1"));
    s.Anfordern(4, QStringLiteral("050-1"));
    // The loop includes kMaxVersuche, so it runs once for the first bid and once per repeat: 1 +
    // 10 = 11 rounds, the "11 Versuchen" of the log line below.
    for (int versuch = 0; versuch <= TFrmCuravox_Serutils::kMaxVersuche; ++versuch) {
        SCOPED_TRACE(versuch);
        EXPECT_EQ(panel(kPoll), kGebot);
        const qsizetype vorher = gesendet.size();
        // After kAntwortTicks ticks without an answer the bid counts as lost, and the next round's
        // poll gets it again.
        for (int tick = 0; tick < TFrmCuravox_Serutils::kAntwortTicks; ++tick)
            s.tiLastSendTimer();
        EXPECT_EQ(gesendet.size(), vorher) << "the timer sends nothing unasked";
    }
    const QStringList l = logOhneCheckstring();
    EXPECT_TRUE(l.contains(QStringLiteral("Gebot für Anforderung 80 nicht beantwortet, neuer Versuch 10 von 10 beim nächsten Poll")));
    EXPECT_TRUE(l.contains(QStringLiteral("Gebot für Anforderung 80 nicht beantwortet, Anforderung 80 nach 11 Versuchen aufgegeben")));
    // The next request goes on; a request that is sent but not acknowledged is repeated too.
    EXPECT_EQ(z.abfrageId, 4);
    EXPECT_EQ(panel(kPoll), kGebot);
    EXPECT_EQ(panel(ctl(ACK)).left(3), b("\x01" "81"));
    // Here the bid was answered and the telegram itself stays unacknowledged. Expiry clears
    // LastCommand, and the following poll starts over with the bid instead of the bare telegram.
    s.tiLastSendTimer();
    s.tiLastSendTimer();
    EXPECT_TRUE(logOhneCheckstring().contains(QStringLiteral("Anforderung 81 nicht quittiert, neuer Versuch 1 von 10 beim nächsten Poll")));
    EXPECT_TRUE(s.LastCommand.isEmpty());
    EXPECT_EQ(panel(kPoll), kGebot);
}

TEST_F(CuravoxDialog, ConfigurationReadThatStallsEndsWithAMessage)
{
    QStringList abgebrochen;
    z.empfaenger.konfigurationAbgebrochen = [&](const QString& grund) { abgebrochen << grund; };
    s.AnforderungSystemkonfiguration();
    panel(kPoll);
    panel(ctl(ACK));
    panel(ctl(ACK));  // "83" acknowledged; the panel sends nothing
    // The roles change: now the panel bids and then sends its blocks, beginning with the start
    // record of the station list.
    panel(kGebot);
    panel(mitPruefzeichen(CuravoxPanel::startSatz("13")));
    // One tick short of the limit, so the read must still be running afterwards.
    for (int i = 0; i < TFrmCuravox_Serutils::kLeseTicks - 1; ++i)
        s.tiLastSendTimer();
    EXPECT_TRUE(s.bAllDatenAbrufen);
    // Without the restart, the second loop would pass the limit, as both loops together make 2 *
    // (kLeseTicks - 1) ticks.
    panel(mitPruefzeichen(CuravoxPanel::stationsSatz({1, "Nord"})));  // progress restarts the time
    for (int i = 0; i < TFrmCuravox_Serutils::kLeseTicks - 1; ++i)
        s.tiLastSendTimer();
    EXPECT_TRUE(abgebrochen.isEmpty());
    {
        // The dialog is expected only around the last tick; a warning one tick earlier would
        // already show up in the check above.
        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Warnung, QStringLiteral("Die Systemkonfiguration wurde nicht vollständig ausgelesen."));
        s.tiLastSendTimer();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_FALSE(s.bAllDatenAbrufen);
    EXPECT_EQ(abgebrochen, QStringList{QStringLiteral("Die Anlage hat 30 Sekunden lang keine Daten gesendet.")});
    // A late stop of the station list asks for nothing.
    panel(mitPruefzeichen(CuravoxPanel::stopSatz("13")));
    // The panel ends its transmission; the EOT for the next poll proves that the aborted read has
    // queued no further request.
    panel(ctl(EOT));
    EXPECT_EQ(panel(kPoll), ctl(EOT));

    // A read whose request the panel never takes ends when the request is given up.
    s.AnforderungSystemkonfiguration();
    ScriptedDialogs dialogs;
    dialogs.expect(platform::DialogKind::Warnung, QStringLiteral("Die Anlage hat die Anforderung 83 nicht angenommen."));
    // Refusals count like timeouts: the first bid and ten repeats, each ended by a NAK, and the
    // eleventh NAK gives the request up. No timer tick is needed for this.
    for (int versuch = 0; versuch <= TFrmCuravox_Serutils::kMaxVersuche; ++versuch) {
        EXPECT_EQ(panel(kPoll), kGebot);
        panel(ctl(NAK));
    }
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_FALSE(s.bAllDatenAbrufen);
    EXPECT_EQ(panel(kPoll), ctl(EOT));
}

TEST_F(CuravoxDialog, WrongBlockCheckIsRefusedAndLoggedWithBothValues)
{
    QList<TWartungsmeldung> meldungen;
    z.empfaenger.wartungsmeldung = [&](const TWartungsmeldung& m) { meldungen << m; };
    const QByteArray t = CuravoxPanel::ereignis("Ruf", "050-1", "004-2", "T", 7, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const char richtig = EspaMaster::bcc(t);
    EXPECT_EQ(panel(kGebot), ctl(ACK));
    // One flipped low bit has to be refused. The repetition further down follows without a new
    // bid, so the link must stay ready to receive after its NAK.
    EXPECT_EQ(panel(t + char(richtig ^ 0x01)), ctl(NAK));
    EXPECT_TRUE(meldungen.isEmpty());
    // The cast to uchar keeps a check value above 0x7F from becoming negative where char is
    // signed. The padding makes 0xA read "0x0A", and only the digits are raised to upper case.
    const QString hex = QStringLiteral("0x") + QString::number(uchar(richtig), 16).rightJustified(2, u'0').toUpper();
    const QString hexFalsch = QStringLiteral("0x") + QString::number(uchar(richtig ^ 0x01), 16).rightJustified(2, u'0').toUpper();
    EXPECT_TRUE(logOhneCheckstring().contains(QStringLiteral("Prüfzeichen falsch (berechnet %1, empfangen %2), Telegramm mit NAK verworfen: ")
                                                  .arg(hex, hexFalsch)
                                              + TFrmCuravox_Zarn_Utils::StrConvert(QString::fromLatin1(t))))
        << logOhneCheckstring().join(u'\n').toStdString();
    // The eighth bit alone: accepted, and named.
    EXPECT_EQ(panel(t + char(richtig ^ 0x80)), ctl(ACK));
    // Two blocks arrived but one message was delivered: the refused block must not reach the
    // receiver.
    EXPECT_EQ(meldungen.size(), 1);
    EXPECT_EQ(logOhneCheckstring().filter(QStringLiteral("nur in 7 Bit gleich")).size(), 1);
}

TEST_F(CuravoxDialog, PortTakesTheSharedSettings)
{
    TFmSchnittstellenLib einstellungen;
    // The global points to a local object, so it must be cleared before the test returns. Only
    // EXPECT checks are used in between, as a failed ASSERT would leave the function early.
    FmSchnittstellenLib = &einstellungen;
    einstellungen.strCom_ComName = QStringLiteral("/dev/ttyCuravox");
    einstellungen.intCom_Baudrate = 19200;
    einstellungen.intCom_DatenBits = 7;
    einstellungen.strCom_Parity = QStringLiteral("e");
    einstellungen.strCom_StopBit = QStringLiteral("2");
    // A value different from the default, so that the comparison after init() shows that the
    // record is really reset.
    s.recComData.iBaudRate = 300;
    s.init();
    EXPECT_EQ(s.recComData, TComData{});
    EXPECT_EQ(s.nrSeriell->baudRate, 19200);
    EXPECT_EQ(s.nrSeriell->parity, QSerialPort::EvenParity);
    EXPECT_EQ(s.nrSeriell->stopBits, QSerialPort::TwoStop);
    EXPECT_EQ(s.nrSeriell->dataBits, QSerialPort::Data7);
#ifndef Q_OS_WIN
    EXPECT_EQ(s.GetComString(), QStringLiteral("Schnittstelle /dev/ttyCuravox, 19200, 7, e, 2, "));
#endif
    // A parity or stop-bit text the rule does not know leaves the property.
    einstellungen.strCom_Parity = QStringLiteral("x");
    einstellungen.strCom_StopBit = QStringLiteral("3");
    // "x" and "3" are applied here, and the values from init() have to survive.
    s.SetzeComPort();
    EXPECT_EQ(s.nrSeriell->parity, QSerialPort::EvenParity);
    EXPECT_EQ(s.nrSeriell->stopBits, QSerialPort::TwoStop);
    FmSchnittstellenLib = nullptr;
}

TEST_F(CuravoxDialog, SettingsFileIsOfferedNeverApplied)
{
    TempBase base;
    TComData d;
    d.sComName = QStringLiteral("Schnittstelle Süd");
    d.iComPort = 3;
    // The comparison is byte for byte, so member order counts too. The umlaut is written as an
    // escape, which keeps the file plain ASCII.
    EXPECT_EQ(TFrmCuravox_Serutils::schreibeComData(d),
              b("{\"sComName\":\"Schnittstelle S\\u00fcd\",\"iComPort\":3,\"iBaudRate\":9600,\"iDatenBit\":8,"
                "\"sParity\":\"none\",\"sStoppBit\":\"1\"}"));
    EXPECT_EQ(TFrmCuravox_Serutils::leseComData(TFrmCuravox_Serutils::schreibeComData(d)), d);

    // Each key is judged on its own: a missing or mistyped one falls back to its default and the
    // others are still taken. 1e40 is a number but fits no int, so iDatenBit stays 8.
    const struct {
        const char* name;
        QByteArray inhalt;
        TComData erwartet;
    } faelle[] = {
        {"missing keys keep the defaults", b("{\"iBaudRate\":4800}"), TComData{{}, -1, 4800, 8, "none", "1"}},
        {"wrong types keep the defaults", b("{\"iComPort\":\"7\",\"sParity\":1,\"iDatenBit\":1e40}"), TComData{}},
        {"no object", b("[1]"), TComData{}},
        {"broken", b("{\"sComName\":"), TComData{}},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(TFrmCuravox_Serutils::leseComData(f.inhalt), f.erwartet) << f.name;

    // Missing: written with the current values; present: read. The port keeps its own values.
    const QString port = s.nrSeriell->portName;
    EXPECT_FALSE(s.IstDateiDa(s.sComDataDateiName));
    // The first call finds no file and creates it; the second call below finds the changed file
    // and reads it into recComData.
    s.CheckComData();
    EXPECT_TRUE(QFile::exists(base.filePath(QStringLiteral("com_Curavox_setting.json"))));
    QFile f(base.filePath(QStringLiteral("com_Curavox_setting.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"sComName\":\"COM9\",\"iComPort\":9}");
    f.close();
    s.CheckComData();
    EXPECT_EQ(s.recComData.sComName, QStringLiteral("COM9"));
    EXPECT_EQ(s.recComData.iComPort, 9);
    // COM9 has reached the record but not the port.
    EXPECT_EQ(s.nrSeriell->portName, port);
}

}  // namespace
