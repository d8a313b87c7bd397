/*
 * Plays the panel's side of an ESPA 4.4.4 link against the receiver and against the dialog that
 * empties the panel's memory. A master sends selects, blocks and polls, and the tests compare the
 * control bytes that come back with what reached the trace, the raw-data window, the wizard's
 * memo, the database, the cloud and the push list. Most tests hand the bytes straight to the
 * receive handler; the others go through a pty and so cover opening, closing and setting the port
 * as well. The receiver decides by its own flags whether a call is a test or a maintenance event,
 * so a test sets these before the first call.
 */
#include "firepanelworld.h"

#include "app/schnittstellenlib.h"
#include "firepanels/clearespaspeicher.h"
#include "firepanels/dectomat_3500_espa.h"
#include "peers/espamaster.h"
#include "peers/panelsim.h"
#include "platform/codepage.h"
#include "platform/serialport.h"
#include "support/modalscript.h"
#include "support/scripteddialogs.h"
#include "workflow/rohdaten.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using platform::DialogKind;

// The count of 1 builds a one-byte array from the control character, so that answers can be
// compared and joined as byte strings.
const QByteArray kAck(1, EspaMaster::ACK);
const QByteArray kNak(1, EspaMaster::NAK);
const QByteArray kEot(1, EspaMaster::EOT);
const QByteArray kAusAn = QByteArray("1") + EspaMaster::ENQ;  // the first half of a select

// A paging call as the panel sends it: call address, display text, beep code.
QByteArray rufBlock(const QByteArray& anzeige) { return EspaMaster::block({{"1", "100"}, {"2", anzeige}, {"3", "1"}}); }

// "Büro" in the computer's ANSI code page (in the OEM code page 0xFC is "³").
const QByteArray kBuero = "B\xFCro";

// Joins master and receiver without a port. What the master sends goes into the receive handler,
// the receiver's replies collect in antworten, and the master reads them back from there through
// its second callback.
class EspaTest : public FirePanelWorld {
protected:
    void SetUp() override
    {
        FirePanelWorld::SetUp();
        // The windows are reachable through their global pointers before the receiver is built, so
        // it finds them from its constructor on.
        FmRohdaten = &rohdaten;
        FmSchnittstellenLib = &schnittstelle;
        modul = std::make_unique<TFmDectomat_3500_ESPA>();
        FmDectomat_3500_ESPA = modul.get();
        // With a sink set, replies land in this buffer; the pty tests clear the sink again and the
        // replies go out through the port.
        modul->antwortSenke = [this](const QByteArray& bytes) { antworten += bytes; };
        master = std::make_unique<EspaMaster>([this](const QByteArray& bytes) { modul->nrCOM_ESPAAfterReceive(bytes); },
                                              [this] { return antworten; });
    }
    void TearDown() override
    {
        // The master's callback calls into modul, so the master goes first. The global pointers
        // are cleared before the base class tears down its own part, so nothing there can reach a
        // window of this fixture through them.
        master.reset();
        modul.reset();
        FmDectomat_3500_ESPA = nullptr;
        FmSchnittstellenLib = nullptr;
        FmRohdaten = nullptr;
        FirePanelWorld::TearDown();
    }

    // The receiver's own flags; the intake's stay clear, so only the own ones can decide.
    void imEspaTest()
    {
        modul->bMelderTest = true;
        modul->bMelderSenden = false;
        modul->bWartungStartJN = false;
        // An earlier valid test event would silence the failure message of a later invalid one, so
        // each interface test starts with this cleared.
        bmaLib.bTestMelderDa = false;
    }
    void inEspaWartung()
    {
        modul->bMelderTest = false;
        modul->bMelderSenden = true;
        modul->bWartungStartJN = true;
    }

    // Gives the raw-data lines without their time stamp. The length of a stamped empty line is the
    // length of the prefix, which holds as long as the stamp has a fixed width.
    QStringList rohZeilen() const
    {
        QStringList result;
        for (const QString& line : rohdaten.lines())
            result << line.mid(LogWindow::stampedLine(QString()).size());
        return result;
    }

    TFmRohdaten rohdaten;
    TFmSchnittstellenLib schnittstelle;
    std::unique_ptr<TFmDectomat_3500_ESPA> modul;
    // Grows over the whole test; a test that wants a fresh count empties it and builds a new
    // master at the same time.
    QByteArray antworten;
    std::unique_ptr<EspaMaster> master;
};

// Follows one call to all its destinations. The leading blank of the detector text shows where the
// cut is made: the text begins right after the last digit of the detector number.
TEST_F(EspaTest, FireCallInAMaintenance)
{
    inEspaWartung();
    token.boolPushJN = true;
    const QByteArray block = rufBlock("10:15:30 12.03.2026 Feuer 12/3 " + kBuero);
    EXPECT_TRUE(master->rufe(block));
    // True when the master got through the whole call: select, block and end.
    EXPECT_EQ(master->alleAntworten(), kAck + kAck) << "select and block acknowledged, EOT not answered";

    const int id = modul->iTempMIDCounter;
    EXPECT_EQ(id, 1);
    // The raw-data window must show the telegram exactly as decoded here, while the trace shows it
    // after StrConvert.
    const QString p = platform::fromAnsi(block);
    const QStringList t = trace();
    // Ten lines: the computer's time, the telegram, group and detector as cut, then six lines of
    // the report itself.
    ASSERT_EQ(t.size(), 10) << t.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t[0], QStringLiteral("-> 12.03.2026 10:00:00"));
    EXPECT_EQ(t[1], QStringLiteral("-> ") + espa::StrConvert(p));
    EXPECT_EQ(t[2], QStringLiteral("-> 12"));
    EXPECT_EQ(t[3], QStringLiteral("-> 3"));
    // Only the labels are compared here, because this telegram bears the computer's own date and
    // could not tell the two sources apart. The next test uses a telegram that is a day older.
    EXPECT_TRUE(t[4].startsWith(QLatin1String("Datum : ")));
    EXPECT_TRUE(t[5].startsWith(QLatin1String("Uhrzeit : ")));
    EXPECT_EQ(t.mid(6),
              (QStringList{QStringLiteral("Mi. ID : 1"), QStringLiteral("Melder : 3"), QStringLiteral("Gruppe : 12"),
                           QStringLiteral("Meldertext :  Büro")}));
    EXPECT_EQ(rohZeilen(), QStringList{p});
    EXPECT_TRUE(memo().isEmpty());

    // The telegram's date and time, taken as they stand.
    const QList<Gespeichert> rows = gespeichert();
    // A missing row would make the accesses below run out of the list, so the size check has to
    // stop the test.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].datum.date(), QDate(2026, 3, 12));
    EXPECT_EQ(rows[0].uhrzeit, QTime(10, 15, 30));
    EXPECT_EQ(rows[0].ereignis, QStringLiteral("Feuer"));
    EXPECT_EQ(rows[0].gruppe, QStringLiteral("12"));
    EXPECT_EQ(rows[0].melder, QStringLiteral("3"));
    EXPECT_EQ(rows[0].text, QStringLiteral(" Büro"));
    // The record carries the same message id as the receiver's counter, which ties the stored
    // event to the message sent for it.
    EXPECT_EQ(rows[0].mid, id);

    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["param3"], "12.03.2026");
    EXPECT_EQ(messages[0]["param4"], "10:15:30");
    EXPECT_EQ(messages[0]["param5"], "12");
    EXPECT_EQ(messages[0]["param6"], "3");
    EXPECT_EQ(messages[0]["param7"], "Feuer");
    // The message to the cloud has the text without the leading blank that the record and the push
    // keep.
    EXPECT_EQ(QString::fromStdString(messages[0]["param9"].get<std::string>()), QStringLiteral("Büro"));

    ASSERT_EQ(pushes.size(), 1);
    // The date keeps its blank because the display text is cut by position: 8 characters of time,
    // then 11 characters of date that include the separator, 19 in all.
    EXPECT_EQ(pushes[0].sDatum, QStringLiteral(" 12.03.2026"));
    EXPECT_EQ(pushes[0].sUhrzeit, QStringLiteral("10:15:30"));
    EXPECT_EQ(pushes[0].sMeldArt, QStringLiteral("Feuer"));
    EXPECT_EQ(pushes[0].sMeldGrp, QStringLiteral("12"));
    EXPECT_EQ(pushes[0].sMeldNr, QStringLiteral("3"));
    EXPECT_EQ(pushes[0].sMeldText, QStringLiteral(" Büro"));
}

// The trace names the computer's date and time, the memo, the record and
// the cloud the telegram's. Needs the report step to offer this.
TEST_F(EspaTest, TraceCarriesTheComputersDateAndTime)
{
    inEspaWartung();
    // The telegram is dated the 11th while the computer's clock stands at the 12th, 10:00:00, so a
    // mix-up of the two shows at once.
    EXPECT_TRUE(master->rufe(rufBlock("10:15:30 11.03.2026 Feuer 12/3 Flur")));
    const QStringList t = trace();
    ASSERT_GE(t.size(), 6);
    EXPECT_EQ(t[4], QStringLiteral("Datum : 12.03.2026"));
    EXPECT_EQ(t[5], QStringLiteral("Uhrzeit : 10:00:00"));
    ASSERT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(gespeichert()[0].datum.date(), QDate(2026, 3, 11));
}

// Runs calls through the wizard's interface test, where the outcome is shown in dialogs and in the
// memo, and the start button is released by a valid event. Nothing may be stored, sent or pushed.
TEST_F(EspaTest, InterfaceTest)
{
    struct Fall {
        const char* name;
        QByteArray anzeige;
        QString datum;
        QString uhrzeit;
        QString melder;
        QString gruppe;
        QString text;
        QList<QPair<DialogKind, QString>> dialoge;
        bool gueltig;
    };
    const QString erfolg = ReportStep::erfolgText();
    const QString fehler = QStringLiteral(
        "Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
    // The computer's clock stands at 10:00:00, so 10:15:30 is 15 and a half minutes off and is
    // announced as 16. A call counts as valid when at least one number was found: "Flur/7" has no
    // group but passes, "Flur/x" has neither and fails, and its whole rest "x Lager" becomes the
    // text. In the last case the first 8 characters and the next 11 are shown as they stand, and
    // no clock warning appears because there is no time to compare.
    const Fall faelle[] = {
        {"clock check comes first",
         "10:15:30 12.03.2026 Feuer 12/3 " + kBuero,
         " 12.03.2026",
         "10:15:30",
         "3",
         "12",
         " Büro",
         {{DialogKind::Warnung, QStringLiteral("Abweichung von 16 Minuten.")}, {DialogKind::Informationen, erfolg}},
         true},
        {"on time",
         "10:00:00 12.03.2026 Feuer 12/3 Flur",
         " 12.03.2026",
         "10:00:00",
         "3",
         "12",
         " Flur",
         {{DialogKind::Informationen, erfolg}},
         true},
        {"group without digits",
         "10:00:00 12.03.2026 Feuer Flur/7 Lager",
         " 12.03.2026",
         "10:00:00",
         "7",
         "",
         " Lager",
         {{DialogKind::Informationen, erfolg}},
         true},
        {"neither group nor detector",
         "10:00:00 12.03.2026 Feuer Flur/x Lager",
         " 12.03.2026",
         "10:00:00",
         "",
         "",
         "x Lager",
         {{DialogKind::Fehler, fehler + QStringLiteral(" Gruppe ")}},
         false},
        {"date and time that do not parse",
         "xx:yy:zz kein Datum Feuer 5/6",
         " kein Datum",
         "xx:yy:zz",
         "6",
         "5",
         "",
         {{DialogKind::Informationen, erfolg}},
         true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Sets the flags again in each round, since a valid case leaves bTestMelderDa set and the
        // invalid case after it would then show no message.
        imEspaTest();
        // Memo and button are put back because the previous round filled the one and may have
        // enabled the other.
        wizard.cxMemo1->clear();
        wizard.btnStart->setEnabled(false);
        {
            ScriptedDialogs dialogs;
            // The dialogs are scripted in the order in which they must appear: the clock warning
            // comes before the result.
            for (const auto& [kind, text] : f.dialoge)
                dialogs.expect(kind, text);
            EXPECT_TRUE(master->rufe(rufBlock(f.anzeige)));
            EXPECT_TRUE(dialogs.allAnswered());
            ASSERT_EQ(dialogs.shown().size(), f.dialoge.size());
            if (!f.gueltig) {
                // Compares the whole message. With neither number found both places stay empty, so
                // "Melder " is followed directly by " Gruppe ".
                EXPECT_EQ(dialogs.shown().back().text, fehler + f.melder + QStringLiteral(" Gruppe ") + f.gruppe);
            }
        }
        // The memo shows the telegram's own date and time, and it has an event line that the trace
        // of a maintenance lacks. The id is read from the counter after the call, so the table
        // needs no fixed numbers.
        const QStringList erwartet = {QStringLiteral("Datum : ") + f.datum,
                                      QStringLiteral("Uhrzeit : ") + f.uhrzeit,
                                      QStringLiteral("Mi. ID : ") + QString::number(modul->iTempMIDCounter),
                                      QStringLiteral("Ereignis : Feuer"),
                                      QStringLiteral("Melder : ") + f.melder,
                                      QStringLiteral("Gruppe : ") + f.gruppe,
                                      QStringLiteral("Meldertext : ") + f.text};
        EXPECT_EQ(memo(), erwartet);
        EXPECT_EQ(bmaLib.bTestMelderDa, f.gueltig);
        EXPECT_EQ(wizard.btnStart->isEnabled(), f.gueltig);
    }
    // Once a test detector was seen, an invalid one shows nothing.
    {
        // The flags are deliberately not set anew: the last case of the table was valid, so
        // bTestMelderDa is still set. A further valid call reports success again, but the invalid
        // one after it opens no dialog.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, erfolg);
        EXPECT_TRUE(master->rufe(rufBlock("10:00:00 12.03.2026 Feuer 1/1 Flur")));
        EXPECT_TRUE(master->rufe(rufBlock("10:00:00 12.03.2026 Feuer Flur/x")));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().size(), 1);
    }
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
}

// Shows what is cut from a call text and which calls are reported at all. A call without a report
// is still acknowledged and still leaves its raw-data line.
TEST_F(EspaTest, WhatACallTextGives)
{
    struct Fall {
        const char* name;
        QByteArray block;
        bool gemeldet;
        QString gruppe;
        QString melder;
        QString text;
    };
    // The group is made of the digits before the slash, whatever stands between them; the detector
    // is the run of digits right after it, and the text is the rest. That explains 20267: without
    // a display record the text starts at the header character, so "1", STX, "1" and US take 4 of
    // the 19 characters for time and date, and "10:00:00 12.03." takes the other 15. What is left
    // is "2026 Feuer 7/8 Halle", whose digits before the slash are 2026 and 7.
    const Fall faelle[] = {
        {"RevFeuer matches Feuer first", rufBlock("10:00:00 12.03.2026 RevFeuer 12/3 Flur"), true, "12", "3", " Flur"},
        {"Koppler is not reported", rufBlock("10:00:00 12.03.2026 Koppler 12/3 Flur"), false, {}, {}, {}},
        {"keywords are case-sensitive", rufBlock("10:00:00 12.03.2026 FEUER 12/3 Flur"), false, {}, {}, {}},
        {"no slash", rufBlock("10:00:00 12.03.2026 Feuer Gruppe 12"), false, {}, {}, {}},
        {"nothing after time and date", rufBlock("10:00:00 12.03.2026"), false, {}, {}, {}},
        {"letters around the numbers", rufBlock("10:00:00 12.03.2026 Feuer G12 M/3a Raum 4"), true, "12", "3",
         "a Raum 4"},
        {"detector field without digits", rufBlock("10:00:00 12.03.2026 Feuer 12/ Flur"), true, "12", "", " Flur"},
        {"display text is the last record",
         EspaMaster::block({{"1", "100"}, {"2", "10:00:00 12.03.2026 Feuer 5/6 Lager"}}), true, "5", "6", " Lager"},
        // Without "2" US the call text starts at the second character of the telegram.
        {"no display record", EspaMaster::block({{"1", "10:00:00 12.03.2026 Feuer 7/8 Halle"}}), true, "20267", "8",
         " Halle"},
        // There the 19 characters of time and date end one before the "9":
        // counted from the SOH, the group would be 912.
        {"no display record, cut after time and date", EspaMaster::block({{"1", "10:00:00 12.039Feuer 12/3 Flur"}}),
         true, "12", "3", " Flur"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // The cases share one receiver and one database, so everything the checks below count is
        // emptied first.
        bmaLog.clear();
        rohdaten.clear();
        loescheGespeicherte();
        antworten.clear();
        // Replaced along with the emptied buffer, so that no answer to an earlier case can count
        // for this one.
        master = std::make_unique<EspaMaster>([this](const QByteArray& bytes) { modul->nrCOM_ESPAAfterReceive(bytes); },
                                              [this] { return antworten; });
        inEspaWartung();
        // The acknowledgement depends on the block check and not on the contents, so calls that
        // are not reported return true here too.
        EXPECT_TRUE(master->rufe(f.block));
        EXPECT_EQ(rohZeilen(), QStringList{platform::fromAnsi(f.block)});
        const QList<Gespeichert> rows = gespeichert();
        if (!f.gemeldet) {
            EXPECT_TRUE(rows.isEmpty());
            // For these calls not even the decoded telegram goes to the trace.
            EXPECT_TRUE(bmaLog.isEmpty()) << "only the raw-data line";
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].gruppe, f.gruppe);
        EXPECT_EQ(rows[0].melder, f.melder);
        EXPECT_EQ(rows[0].text, f.text);
        EXPECT_EQ(rows[0].ereignis, QStringLiteral("Feuer"));
    }
    // An empty text has no keyword, and -1 is the answer for no match.
    EXPECT_EQ(modul->CheckKeyword(QString()), -1);
}

// A wrong block check is refused and the panel repeats the block; nothing of
// the refused one is stored or sent.
TEST_F(EspaTest, WrongBlockCheckIsRefused)
{
    inEspaWartung();
    const QByteArray block = rufBlock("10:00:00 12.03.2026 Feuer 4/2 Flur");
    const char richtig = EspaMaster::bcc(block);
    EXPECT_EQ(master->select(), kAck);
    // Flipping the lowest bit is enough to make the check wrong while the block itself stays
    // intact.
    EXPECT_EQ(master->sende(block, char(richtig ^ 0x01)), kNak);
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    // The refused telegram still appears among the raw data; the trace has just the one line about
    // the refusal.
    EXPECT_EQ(rohZeilen(), QStringList{platform::fromAnsi(block)});
    ASSERT_EQ(trace().size(), 1);
    EXPECT_TRUE(trace()[0].startsWith(QStringLiteral("ESPA Telegramm mit falschem Prüfzeichen verworfen (NAK): ")));

    // The repetition carries the check with its eighth bit set: accepted.
    EXPECT_EQ(master->sende(block, char(richtig | 0x80)), kAck);
    // The block was repeated without a new select, so a refusal leaves the link selected until EOT
    // ends it.
    EXPECT_EQ(master->ende(), QByteArray());
    // Sent twice but stored once, because the refused block left nothing behind.
    EXPECT_EQ(gespeichert().size(), 1);
    EXPECT_EQ(sent().size(), 1);
}

// Walks through link traffic that yields no event: a telegram without a fire call, one broken off,
// and a flood of bytes without an end. At the close an ordinary call must come through again.
TEST_F(EspaTest, LinkControlWithoutData)
{
    // The standard's worked example: acknowledged, but no fire call in it.
    QByteArray beispiel;
    beispiel += EspaMaster::SOH;
    beispiel += "1";
    beispiel += EspaMaster::STX;
    // The literals are split after the separators because a hexadecimal escape takes in all hex
    // digits that follow it: "\x1F123" in one piece would be read as a single, far too large
    // character.
    beispiel += "1\x1F"
                "123\x1E"
                "5\x1F"
                "3\x1E"
                "6\x1F"
                "3";
    beispiel += EspaMaster::ETX;
    inEspaWartung();
    EXPECT_EQ(master->select(), kAck);
    // The check is written out instead of computed, so it tests the receiver independently of
    // EspaMaster::bcc. It is the exclusive or of the bytes after SOH up to and including ETX: 0x31
    // ^ 0x02 = 0x33, 0x33 ^ 0x31 = 0x02 and so on, until the last step 0x2E ^ 0x03 gives 0x2D.
    EXPECT_EQ(master->sende(beispiel, char(0x2D)), kAck);
    EXPECT_EQ(master->ende(), QByteArray());
    // The receiver has no data of its own to offer, so a poll is answered with EOT.
    EXPECT_EQ(master->poll(), kEot);
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_EQ(rohZeilen().size(), 1);

    // A telegram broken off by EOT.
    EXPECT_EQ(master->roh(QByteArray(1, EspaMaster::SOH) + "1" + EspaMaster::STX + "1\x1F" + "12" + kEot), kNak);
    // The count stays at 1: the broken telegram was answered with NAK but not written to the raw
    // data.
    EXPECT_EQ(rohZeilen().size(), 1);

    // Bytes that never end a packet are dropped, and said so once.
    EXPECT_EQ(master->roh(QByteArray(3 * espa::Framer::maxPacket(), 'x')), QByteArray());
    // Three times the limit went in, so the buffer must have been emptied on the way and cannot
    // grow with the length of the noise.
    EXPECT_LE(modul->framer().DataPacket().size(), espa::Framer::maxPacket());
    // The trace holds this one line although the limit was passed more than once; it also shows
    // that the two telegrams before left no trace.
    EXPECT_EQ(
        trace(),
        QStringList{
            QStringLiteral("ESPA Daten ohne Paketende nach %1 Zeichen verworfen").arg(espa::Framer::maxPacket())});
    // EOT gets no answer and clears the way: the call after it starts cleanly despite the noise
    // left over.
    EXPECT_EQ(master->ende(), QByteArray());
    EXPECT_TRUE(master->rufe(rufBlock("10:00:00 12.03.2026 Feuer 1/2 Flur")));
    EXPECT_EQ(gespeichert().size(), 1);
}

// Covers the port's starting values, the conversion of the settings texts, and the keyword table.
// The conversion is tested by reading the port object back; no device is opened.
TEST_F(EspaTest, PortValues)
{
    SerialPort& port = *modul->nrCOM_ESPA;
    EXPECT_EQ(port.baudRate, 9600);
    EXPECT_EQ(port.parity, QSerialPort::NoParity);
    EXPECT_EQ(port.stopBits, QSerialPort::OneStop);
    EXPECT_EQ(port.dataBits, QSerialPort::Data8);

    struct Fall {
        QString parity;
        QString stopbit;
        int datenbit;
        QSerialPort::Parity erwarteteParity;
        QSerialPort::StopBits erwarteteStopBits;
        QSerialPort::DataBits erwarteteDatenBits;
    };
    // Each row starts from the row before: a text the port does not know keeps the previous setting.
    const Fall faelle[] = {
        {"e", "2", 7, QSerialPort::EvenParity, QSerialPort::TwoStop, QSerialPort::Data7},
        {"x", "3", 9, QSerialPort::EvenParity, QSerialPort::TwoStop, QSerialPort::Data7},
        {"o", "1,5", 8, QSerialPort::OddParity, QSerialPort::OneAndHalfStop, QSerialPort::Data8},
        {"m", "1", 5, QSerialPort::MarkParity, QSerialPort::OneStop, QSerialPort::Data5},
        {"s", "", 0, QSerialPort::SpaceParity, QSerialPort::OneStop, QSerialPort::Data5},
        {"n", "2", 8, QSerialPort::NoParity, QSerialPort::TwoStop, QSerialPort::Data8},
    };
    // Name and baud rate are set once, as they are the same for all rows, and are checked after
    // the last one.
    modul->strComName = QStringLiteral("/dev/ttyESPA");
    modul->intBaudrate = 4800;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.parity.toStdString() + " " + f.stopbit.toStdString());
        modul->strParity = f.parity;
        modul->strStopbit = f.stopbit;
        modul->intDatenbit = f.datenbit;
        modul->SetzeComPara();
        EXPECT_EQ(port.parity, f.erwarteteParity);
        EXPECT_EQ(port.stopBits, f.erwarteteStopBits);
        EXPECT_EQ(port.dataBits, f.erwarteteDatenBits);
    }
    EXPECT_EQ(port.portName, QStringLiteral("/dev/ttyESPA"));
    EXPECT_EQ(port.baudRate, 4800);

    // The keyword table, also before any wizard test.
    EXPECT_EQ(modul->RecKeywords[0].sWord, QStringLiteral("Feuer"));
    EXPECT_EQ(modul->RecKeywords[1].iAktion, 0);
    EXPECT_EQ(modul->RecKeywords[3].sWord, QStringLiteral("RevFeuer"));
    modul->LeereKeyword();
    // Emptying the table keeps the entries numbered from 1, so position 9 has index 10.
    EXPECT_EQ(modul->RecKeywords[9].iIndex, 10);
    // An emptied entry must not match. An empty word is contained in any text, so a plain
    // substring search would find the first entry here.
    EXPECT_EQ(modul->CheckKeyword(QStringLiteral("Feuer 1/2")), -1);
}

// The own flags follow the intake's through a maintenance as the maintenance
// window sets them, starting from the wizard's test for this panel.
TEST_F(EspaTest, FlagsThroughAMaintenance)
{
    // An empty optional means that the window does not touch this flag in the step, so the intake
    // keeps the value from the step before. That is why sending stays on through pause and end.
    struct Schritt {
        const char* name;
        std::optional<bool> test, speichern, senden;  // what the window sets in the intake
        bool eigenerTest, eigenesSpeichern, eigenesSenden;
    };
    const Schritt schritte[] = {
        // The test flag already follows the intake's here; the start comes right after.
        {"new", std::nullopt, std::nullopt, true, false, false, true},
        {"start", false, true, std::nullopt, false, true, true},
        {"pause", std::nullopt, false, std::nullopt, false, false, true},
        {"resume", std::nullopt, std::nullopt, true, false, false, true},
        {"resume: start", false, true, std::nullopt, false, true, true},
        {"end", std::nullopt, false, std::nullopt, false, false, true},
    };
    // The wizard's test for panel code 22 leaves the intake's flags alone.
    bmaLib.bMelderTest = false;
    bmaLib.bMelderSenden = false;
    bmaLib.bWartungStartJN = false;
    // The receiver's flags start out opposite to what the first step must leave: test goes from
    // true to false, sending from false to true.
    modul->bMelderTest = true;
    modul->bMelderSenden = false;
    for (const Schritt& s : schritte) {
        if (s.test)
            bmaLib.bMelderTest = *s.test;
        if (s.speichern)
            bmaLib.bWartungStartJN = *s.speichern;
        if (s.senden)
            bmaLib.bMelderSenden = *s.senden;
        // Copies the intake's flags into the receiver; without this call a change in the intake
        // would not reach it.
        modul->uebernehmeFlags();
        EXPECT_EQ(modul->bMelderTest, s.eigenerTest) << s.name;
        EXPECT_EQ(modul->bWartungStartJN, s.eigenesSpeichern) << s.name;
        EXPECT_EQ(modul->bMelderSenden, s.eigenesSenden) << s.name;
    }
}

// The same receiver, but on a real port whose other end is a simulated panel on a pty. Where no
// pty can be opened the tests are skipped.
class EspaPtyTest : public EspaTest {
protected:
    void SetUp() override
    {
        EspaTest::SetUp();
        // A skip or fatal failure only leaves the function it occurs in, so the base class may
        // have given up without this function being stopped. The check keeps it from working on a
        // half-built fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        try {
            panel = std::make_unique<PanelSimulator>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no pty: " << e.what();
        }
        // With the sink empty the receiver writes to its port, where the new master on the panel's
        // end reads the answers.
        modul->antwortSenke = {};  // replies go to the port
        master = std::make_unique<EspaMaster>(*panel);
    }
    void TearDown() override
    {
        master.reset();
        // The teardown also runs after a skipped setup, so modul can still be null. The port is
        // closed while the panel's end of the pty still exists.
        if (modul)
            modul->schliessePort();
        EspaTest::TearDown();
    }

    std::unique_ptr<PanelSimulator> panel;
};

// The wizard's test and the maintenance that follows, on the port the wizard chose.
TEST_F(EspaPtyTest, TestAndMaintenanceOverThePort)
{
    PortWerte werte;
    werte.name = panel->linkPath();
    werte.nummer = 4;
    werte.baudrate = 19200;
    werte.stopBit = QStringLiteral("2");
    // A spoilt keyword and a sending flag left on show that starten fills the table anew and puts
    // the flags into their test position.
    modul->RecKeywords[0].sWord = QStringLiteral("verdorben");
    modul->bMelderSenden = true;
    modul->starten(werte, true);
    ASSERT_TRUE(modul->nrCOM_ESPA->isOpen());
    EXPECT_EQ(modul->intComPortNr, 4);
    EXPECT_EQ(modul->RecKeywords[0].sWord, QStringLiteral("Feuer"));
    EXPECT_TRUE(modul->bMelderTest);
    EXPECT_FALSE(modul->bMelderSenden);
    // Read at the panel's end of the line, so it proves that the values reached the device and not
    // just the port object.
    EXPECT_EQ(panel->lineSettings().baudRate, 19200);
    EXPECT_EQ(panel->lineSettings().stopBits, 2);

    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, ReportStep::erfolgText());
        EXPECT_TRUE(master->rufe(rufBlock("10:00:00 12.03.2026 Feuer 12/3 " + kBuero)));
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(master->poll(), kEot);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    // The seventh memo line is the detector text; the byte 0xFC has come through the port as "ü".
    EXPECT_EQ(memo().value(6), QStringLiteral("Meldertext :  Büro"));

    // The maintenance starts; the port stays open.
    inWartung();
    // The maintenance switches the intake's flags; the receiver is still in its test position
    // until it takes them over.
    modul->uebernehmeFlags();
    modul->oeffnePort();
    EXPECT_TRUE(master->rufe(rufBlock("10:01:00 12.03.2026 Feuer 7/1 Lager")));
    EXPECT_TRUE(master->rufe(rufBlock("10:02:00 12.03.2026 Feuer 7/2 Lager")));

    // A select begun before a pause is finished after it: the buffer outlives the port.
    EXPECT_EQ(master->roh(kAusAn, 100), QByteArray());
    modul->schliessePort();
    EXPECT_FALSE(modul->nrCOM_ESPA->isOpen());
    modul->oeffnePort();
    // The second half of the select is acknowledged only if the first half, received before the
    // port was closed, is still in the buffer.
    EXPECT_EQ(master->roh(QByteArray("2") + EspaMaster::ENQ), kAck);
    EXPECT_EQ(master->ende(), QByteArray());

    const QList<Gespeichert> rows = gespeichert();
    // Two records for three calls, because the first call belonged to the interface test.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].gruppe + QLatin1Char('/') + rows[0].melder, QStringLiteral("7/1"));
    EXPECT_EQ(rows[1].uhrzeit, QTime(10, 2, 0));
    EXPECT_EQ(sent().size(), 2);
    // Eight answers in order: two for the test call, EOT for the poll, two for each of the two
    // maintenance calls and one for the select split by the pause.
    EXPECT_EQ(master->alleAntworten(), kAck + kAck + kEot + kAck + kAck + kAck + kAck + kAck);
}

// A maintenance resumed without the wizard opens the port of the saved serial settings.
TEST_F(EspaPtyTest, WithoutTheWizardTheSavedSettingsApply)
{
    // No starten call precedes here, so the receiver has to fetch port and speed from the saved
    // settings when it opens.
    schnittstelle.strCom_ComName = panel->linkPath();
    schnittstelle.intCom_Baudrate = 4800;
    modul->oeffnePort();
    ASSERT_TRUE(modul->nrCOM_ESPA->isOpen());
    EXPECT_EQ(panel->lineSettings().baudRate, 4800);
    modul->oeffnePort();  // open stays open
    EXPECT_TRUE(modul->nrCOM_ESPA->isOpen());
    inEspaWartung();
    EXPECT_TRUE(master->rufe(rufBlock("10:00:00 12.03.2026 Feuer 3/3 Flur")));
    EXPECT_EQ(gespeichert().size(), 1);
}

// ---- the memory-clearing dialog --------------------------------------------------------------------

class ClearEspaTest : public EspaTest {
protected:
    void SetUp() override
    {
        EspaTest::SetUp();
        dialog = std::make_unique<TFrmClearESPASpeicher>();
        FrmClearESPASpeicher = dialog.get();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the dialog is destroyed, so it never points at a
        // deleted window.
        FrmClearESPASpeicher = nullptr;
        dialog.reset();
        EspaTest::TearDown();
    }
    QStringList memoZeilen() const
    {
        const QString text = dialog->cxMemo1->toPlainText();
        // Splitting an empty text would give a list with one empty line, which could not be told
        // from a memo with a blank line.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    std::unique_ptr<TFrmClearESPASpeicher> dialog;
};

TEST_F(ClearEspaTest, AnswersAndShowsButPassesNothingOn)
{
    QByteArray dialogAntworten;
    dialog->antwortSenke = [&](const QByteArray& bytes) { dialogAntworten += bytes; };
    EspaMaster zumDialog([&](const QByteArray& bytes) { dialog->nrClearEspaAfterReceive(bytes); },
                         [&] { return dialogAntworten; });
    // The receiver is put into a state in which it would store, send and push. If the lists stay
    // empty, that is because the dialog keeps the data to itself.
    inEspaWartung();
    modul->bMelderTest = true;
    token.boolPushJN = true;

    EXPECT_EQ(zumDialog.select(), kAck);
    const QByteArray block = rufBlock("10:00:00 12.03.2026 Feuer 12/3 " + kBuero);
    EXPECT_EQ(zumDialog.sende(block), kAck);
    EXPECT_EQ(zumDialog.ende(), QByteArray());
    EXPECT_EQ(zumDialog.poll(), kEot);
    // Flipping one bit of the right check gives a block that the dialog must refuse, just as the
    // receiver does.
    EXPECT_EQ(zumDialog.sende(block, char(EspaMaster::bcc(block) ^ 0x10)), kNak);
    EXPECT_EQ(zumDialog.roh(kAusAn), QByteArray());
    // Half a select stays in the buffer until its second half arrives, which lets the next check
    // show that the two framers are separate.
    EXPECT_EQ(dialog->framer().DataPacket(), kAusAn);
    EXPECT_TRUE(modul->framer().DataPacket().isEmpty()) << "the receiver's buffer is its own";

    // The lines follow the steps above: two for the select, two for the block, one for the poll,
    // one for the refused block and one for the half select. EOT adds no line, and the refused
    // block is noted without its contents.
    const QStringList erwartet = {
        QStringLiteral("1 EMQ empfangen"), QStringLiteral("1 EMQ 2 ENQ empfangen"),
        QStringLiteral("Daten empfangen"), platform::fromAnsi(block),
        QStringLiteral("2 EMQ empfangen"), QStringLiteral("Daten mit falschem Prüfzeichen, NAK gesendet"),
        QStringLiteral("1 EMQ empfangen")};
    EXPECT_EQ(memoZeilen(), erwartet);
    EXPECT_TRUE(bmaLog.isEmpty());
    EXPECT_TRUE(rohdaten.isEmpty());
    EXPECT_TRUE(gespeichert().isEmpty());
    EXPECT_TRUE(memo().isEmpty());
    EXPECT_TRUE(pushes.isEmpty());
    EXPECT_TRUE(peer.requests().isEmpty());
    // No message id was used up either, so the numbering of the maintenance is untouched.
    EXPECT_EQ(api.intMIDCounter, 0);
}

// Opens the dialog three times on one pty and checks the buttons, the settings taken from the
// saved values, and that the port is closed whichever way the dialog ends.
TEST_F(ClearEspaTest, ButtonsAndPort)
{
    std::unique_ptr<PanelSimulator> panel;
    try {
        panel = std::make_unique<PanelSimulator>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no pty: " << e.what();
    }
    EspaMaster zumDialog(*panel);
    schnittstelle.strCom_ComName = panel->linkPath();
    schnittstelle.intCom_Baudrate = 19200;
    schnittstelle.strCom_Parity = QStringLiteral("e");
    schnittstelle.strCom_StopBit = QStringLiteral("1,5");
    // Set to a value other than the default, so that the check after the first run can tell a kept
    // setting from one that was reset.
    dialog->nrClearEspa->stopBits = QSerialPort::TwoStop;
    // Text from an earlier use must be gone when the dialog appears, which the script checks as
    // soon as it runs.
    dialog->cxMemo1->setPlainText(QStringLiteral("vom letzten Mal"));

    int gezeigt = 0;
    {
        // The script runs while the dialog is shown and plays the user's clicks.
        ModalScript modal([&](QDialog& d) {
            ++gezeigt;
            EXPECT_EQ(&d, dialog.get());
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Detectomat ESPA Speicher leeren"));
            EXPECT_EQ(dialog->lbHinweis->text(),
                      QStringLiteral("Achtung, es wird nur der ESPA Speicher geleert und "
                                     "keine Daten weitergeleitet..."));
            EXPECT_TRUE(memoZeilen().isEmpty());
            EXPECT_EQ(dialog->btnVorgangStarten->text(), QStringLiteral("Vorgang starten"));
            dialog->btnVorgangStarten->click();
            dialog->btnVorgangStarten->click();  // open stays open
            EXPECT_TRUE(dialog->nrClearEspa->isOpen());
            EXPECT_EQ(zumDialog.select(), kAck);
            EXPECT_EQ(dialog->btnVorgangBeenden->text(), QStringLiteral("Vorgang beenden"));
            // The port is open at this point, so the click closes it; with a closed port the same
            // button ends the dialog.
            dialog->btnVorgangBeenden->click();
            EXPECT_FALSE(dialog->nrClearEspa->isOpen());
            return d.result();
        });
        EXPECT_EQ(dialog->Zeige(), int(QDialog::Rejected));
    }
    // Without this count a script that never ran would let all the checks inside it pass
    // unnoticed.
    EXPECT_EQ(gezeigt, 1);
    EXPECT_EQ(dialog->nrClearEspa->parity, QSerialPort::EvenParity);
    EXPECT_EQ(dialog->nrClearEspa->stopBits, QSerialPort::TwoStop) << "\"1,5\" leaves the previous stop bits";
    EXPECT_EQ(dialog->nrClearEspa->baudRate, 19200);
    // The lines of the select are still there after the port was closed; the memo is emptied on
    // showing, not on closing.
    EXPECT_EQ(memoZeilen(), (QStringList{QStringLiteral("1 EMQ empfangen"), QStringLiteral("1 EMQ 2 ENQ empfangen")}));

    // "Vorgang beenden" with a closed port closes the dialog; closing it otherwise closes the port.
    {
        ModalScript modal([&](QDialog& d) {
            dialog->btnVorgangBeenden->click();
            return d.result();
        });
        EXPECT_EQ(dialog->Zeige(), int(QDialog::Rejected));
    }
    {
        ModalScript modal([&](QDialog& d) {
            dialog->btnVorgangStarten->click();
            EXPECT_TRUE(dialog->nrClearEspa->isOpen());
            // Rejects the dialog with the port still open, as closing the window would, so the
            // check below depends on the dialog closing the port by itself.
            d.reject();
            return d.result();
        });
        dialog->Zeige();
    }
    EXPECT_FALSE(dialog->nrClearEspa->isOpen());
    EXPECT_TRUE(gespeichert().isEmpty());
}

}  // namespace
