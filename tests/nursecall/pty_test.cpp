// The nurse-call link over a pty: the scripted panel plays the master, the
// link runs with its serial log attached as in the program.
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxmodule.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"
#include "peers/curavoxpanel.h"
#include "peers/panelsim.h"

#include "platform/codepage.h"
#include "platform/serialport.h"
#include "platform/waits.h"
#include "support/tempbase.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <memory>

namespace {

constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char EOT = 0x04;

QByteArray ctl(char c) { return QByteArray(1, c); }
QByteArray acks(int n) { return QByteArray(n, ACK); }
// The link's answer to a poll when it has a request to send. With nothing to send, or while an
// earlier bid is still open, it answers EOT.
const QByteArray kGebot = QByteArray("1") + ENQ + "2" + ENQ;
const QDateTime kJetzt(QDate(2026, 3, 5), QTime(14, 7, 9));

// A link on a pty with every registration recorded.
struct Strecke {
    // Builds the whole chain and opens the port. The receivers write into one list, so tests check
    // the order across kinds, such as a station before its trace line. The lambdas hold this, so a
    // Strecke must stay where it was built.
    Strecke()
    {
        LogWindow::setClock([] { return kJetzt; });
        TFrmCuravox_Zarn_Utils& z = modul.zarn();
        CuravoxEmpfaenger& e = z.empfaenger;
        e.trace = [this](const QString& zeile) { ergebnisse << QStringLiteral("trace ") + zeile; };
        e.startTelegramm = [this](const QString& kopf) { ergebnisse << QStringLiteral("start ") + kopf; };
        e.station = [this](const TRecStationen& s) {
            ergebnisse << QStringLiteral("station %1 %2").arg(s.StationsNr).arg(s.AnzeigeName);
        };
        e.zimmer = [this](const TRecZimmer& r) {
            ergebnisse << QStringLiteral("zimmer %1 %2 %3 %4").arg(r.SerienNummer).arg(r.StationsID).arg(r.StationsBez, r.AnzeigeName);
        };
        e.modul = [this](const TRecModuleImZimmer& m) {
            ergebnisse << QStringLiteral("modul %1 %2 %3 %4").arg(m.ModulSerienNr, m.ZimmerSerienNr, m.sOrtDesModuls, m.AnzeigeName);
        };
        e.wartungsmeldung = [this](const TWartungsmeldung& m) {
            ergebnisse << QStringLiteral("meldung %1 %2 %3 %4").arg(m.iRufart).arg(m.sZimmerSerienNr, m.sModulSerienNr, m.sAnsage);
        };
        e.konfigurationGelesen = [this] { ergebnisse << QStringLiteral("gelesen"); };
        TFrmCuravox_Serutils& s = modul.serutils();
        // Name and interval have to be set before oeffnePort(). The short interval lets the link
        // find a replugged port quickly.
        s.nrSeriell->portName = pty.linkPath();
        s.nrSeriell->reopenIntervalMs = 50;
        s.oeffnePort();
        // Without its own ticks the link gives up a bid when the test says so, not when the
        // machine is slow.
        s.tiLastSend.stop();  // the test ticks it
    }
    ~Strecke() { LogWindow::setClock({}); }

    TFrmCuravox_Serutils& link() { return modul.serutils(); }
    QStringList log() const { return const_cast<CuravoxModule&>(modul).log().lines(); }

    // The order matters: panel refers to pty, and members are destroyed in reverse, so modul with
    // its open port goes before the pty it uses.
    TempBase base;
    PanelSimulator pty;
    CuravoxModule modul;
    CuravoxPanel panel{pty, CuravoxPanel::beispiel()};
    QStringList ergebnisse;
};

// A maintenance event whose block check comes out as `ziel`.
QByteArray ereignisMitPruefzeichen(char ziel)
{
    // Tries the 26 * 26 letter pairs AA to ZZ at the end of the text until one brings the check to
    // the wanted value. If none does, the test is marked as failed and an empty telegram is
    // returned.
    for (int c = 0x41; c < 0x5B; ++c)
        for (int d = 0x41; d < 0x5B; ++d) {
            const QByteArray t = CuravoxPanel::ereignis("Ruf", "050-101", "040-1011", QByteArray("Taste ") + char(c) + char(d), 7, kJetzt);
            if (EspaMaster::bcc(t) == ziel)
                return t;
        }
    ADD_FAILURE() << "no event with the check " << int(ziel);
    return {};
}

QString lesbar(const QByteArray& bytes) { return TFrmCuravox_Zarn_Utils::StrConvert(QString::fromLatin1(bytes)); }

// What one run of dialog() leaves behind, kept after its link is gone so that two runs can be
// compared. antworten holds the link's bytes with a bar after each exchange.
struct Lauf {
    QByteArray antworten;
    QStringList ergebnisse;
    QStringList log;
    QStringList anforderungen;
};

// A whole dialogue: polls, an ignored bid, the configuration read of three
// rooms with a wrong block check, a select in two reads, check bytes equal
// to control characters, a room put into test mode and a call.
Lauf dialog(CuravoxPanel::Schreibweise weise)
{
    Strecke s;
    CuravoxPanel& p = s.panel;
    p.schreibweise = weise;
    Lauf lauf;
    // The bar fixes which exchange a reply belongs to: an empty reply leaves two bars together,
    // and a late one lands behind the wrong bar.
    const auto mitschreiben = [&](const QByteArray& a) { lauf.antworten += a + '|'; };

    mitschreiben(p.poll());  // EOT: nothing pending
    s.link().AnforderungSystemkonfiguration();
    // Holds for one bid: the poll after the retry is granted without resetting it here.
    p.gebotIgnorieren = true;
    mitschreiben(p.poll());  // the bid, ignored
    mitschreiben(p.poll());  // EOT while the bid waits
    s.link().tiLastSendTimer();
    s.link().tiLastSendTimer();  // given up, armed again
    mitschreiben(p.poll());  // the bid, granted: "83"
    // One flipped bit makes the check surely differ from the right one. It is set before liefere()
    // and spoils one transmission; the repeat after the NAK is accepted.
    p.falschesPruefzeichen = char(EspaMaster::bcc(CuravoxPanel::startSatz("13")) ^ 0x01);
    mitschreiben(p.liefere());  // select, NAK and the repeat, the stations, stop
    mitschreiben(p.poll());  // "82"
    mitschreiben(p.liefere());  // the rooms, stop: read complete

    // "1" ENQ and "2" ENQ in separate reads, then an event.
    p.schreibe(QByteArray("1") + ENQ);
    mitschreiben(p.lies(150, [](const QByteArray&) { return true; }));
    p.schreibe(QByteArray("2") + ENQ);
    mitschreiben(p.lies(2000, [](const QByteArray& b) { return !b.isEmpty(); }));
    // Sent by hand rather than through liefere(), so the test itself adds the block check and the
    // closing EOT.
    const QByteArray ruf = CuravoxPanel::ereignis("Ruf", "053-102", "004-1021", "Bett", 9, kJetzt);
    p.schreibe(ruf + EspaMaster::bcc(ruf));
    mitschreiben(p.lies(2000, [](const QByteArray& b) { return !b.isEmpty(); }));
    p.schreibe(ctl(EOT));

    // Block checks equal to control characters are checks, not controls.
    for (const char ziel : {ACK, NAK, EOT, ENQ, char(0x01)})
        p.einreihen(ereignisMitPruefzeichen(ziel));
    // One select and five events give six ACK. A check taken for a control character would show in
    // this count or in the log.
    mitschreiben(p.liefere());

    // A room into test mode: the panel answers with its event.
    s.link().Anfordern(3, QStringLiteral("050-101"));
    mitschreiben(p.poll());
    mitschreiben(p.liefere());
    mitschreiben(p.poll());

    lauf.ergebnisse = s.ergebnisse;
    lauf.log = s.log();
    lauf.anforderungen = p.anforderungen;
    EXPECT_EQ(p.ignorierteGebote, 1);
    EXPECT_EQ(p.falscheAnforderungen, 0);
    EXPECT_EQ(s.modul.zarn().recZimmer.size(), 3);
    EXPECT_FALSE(s.link().bAllDatenAbrufen);
    return lauf;
}

TEST(CuravoxPty, WholeDialogueWholeAndByteByByte)
{
    const Lauf ganz = dialog(CuravoxPanel::Schreibweise::Ganz);
    const QByteArray a = ctl(ACK);
    const QByteArray erwartet = ctl(EOT) + '|' + kGebot + '|' + ctl(EOT) + '|' + kGebot + '|'
        // select, NAK for the wrong check, then the start, two stations and the stop
        + a + ctl(NAK) + acks(4) + '|' + kGebot + '|'
        // select, start, three rooms, stop
        + acks(6) + '|'
        // "1" ENQ alone has no answer; the select and the event
        + '|' + a + '|' + a + '|'
        + acks(6) + '|' + kGebot + '|' + acks(2) + '|' + ctl(EOT) + '|';
    EXPECT_EQ(lesbar(ganz.antworten).toStdString(), lesbar(erwartet).toStdString());
    EXPECT_EQ(ganz.anforderungen, (QStringList{"83", "82", "80 050-101"}));

    // start 13 stands here once although its telegram was sent twice: the copy with the wrong
    // check is refused before evaluation. Module 003-1012 has no name of its own and takes that of
    // its room, Zimmer 101.
    const QStringList ergebnisse = {
        "start 13",
        "station 1 Station 1 Nord",
        "trace Station Station 1 Nord",
        "station 2 Station 2 Süd",
        "trace Station Station 2 Süd",
        "start 12",
        "zimmer 050-101 1 Station 1 Nord Zimmer 101",
        "trace Zimmer Zimmer 101, 050-101, 050 -> hinzugefügt",
        "modul 050-101 050-101 Zimmer Zimmer 101",
        "modul 040-1011 050-101 Zimmer Terminal 101",
        "modul 003-1012 050-101 Bad Zimmer 101",
        "zimmer 053-102 1 Station 1 Nord Zimmer 102",
        "trace Zimmer Zimmer 102, 053-102, 053 -> hinzugefügt",
        "modul 053-102 053-102 Zimmer Zimmer 102",
        "modul 004-1021 053-102 Zimmer Ruftaster Bett",
        "modul 019-1022 053-102 Zimmer Zimmerleuchte",
        "zimmer 050-201 2 Station 2 Süd Zimmer 201",
        "trace Zimmer Zimmer 201, 050-201, 050 -> hinzugefügt",
        "modul 050-201 050-201 Zimmer Zimmer 201",
        "modul 016-2011 050-201 Bad Bad Arzt",
        "trace Daten wurden eingelesen !",
        "gelesen",
        "meldung 9 053-102 004-1021 Ruf Bett",
    };
    // The 23 fixed entries are followed by the five events with chosen checks and the test mode
    // event. Stopping here when there are too few keeps the index access below in range.
    ASSERT_GE(ganz.ergebnisse.size(), ergebnisse.size() + 6) << ganz.ergebnisse.join(u'\n').toStdString();
    EXPECT_EQ(ganz.ergebnisse.mid(0, ergebnisse.size()), ergebnisse);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(ganz.ergebnisse[ergebnisse.size() + i].startsWith(QStringLiteral("meldung 7 050-101 040-1011 Ruf Taste ")));
    EXPECT_EQ(ganz.ergebnisse.last(), QStringLiteral("meldung 0 050-101 050-101 Wartung Zimmer im Testmodus"));

    // Lines of the serial log, in this order among the others.
    const QString stamp = QStringLiteral("05.03.2026 14:07:09 : ");
    // The last character of a sent request is its block check: 0x0A shows as LF after 83, 0x0B as
    // VT after 82.
    const QStringList zeilen = {
        stamp + "05.03.2026 14:07:09 Checkstring 2<ENQ>",
        stamp + "Sende 1<ENQ>2<ENQ>",
        stamp + "Gebot für Anforderung 83 nicht beantwortet, neuer Versuch 1 von 10 beim nächsten Poll",
        stamp + " Jetzt auswerten <ACK>",
        stamp + "Sende <SOH>83<STX><ETX><LF>",
        stamp + "Sende ACK",
        stamp + "Sende NAK",
        stamp + "Sende <SOH>82<STX><ETX><VT>",
        stamp + "Display Message : 050-101;0;Zimmer 101;040-1011;0;Terminal 101;003-1012;1;;",
        stamp + "ESPA Modul hinzugefügt: 003-1012 Ort: 1",
        stamp + "Sende <SOH>80<STX>2<US>050-101<ETX>" + TFrmCuravox_Zarn_Utils::StrConvert(TFrmCuravox_Zarn_Utils::GetCheckSum(QStringLiteral("\x01" "80\x02" "2\x1F" "050-101\x03"))),
    };
    // ab moves behind each hit, so the lines must come in this order while others may stand
    // between them. After a miss it stays where it is, and the remaining lines are still checked.
    qsizetype ab = 0;
    for (const QString& zeile : zeilen) {
        const qsizetype bei = ganz.log.indexOf(zeile, ab);
        EXPECT_GE(bei, 0) << zeile.toStdString();
        if (bei >= 0)
            ab = bei + 1;
    }
    // One refusal, the deliberate one. The ACK used as a block check must not be taken as an
    // answer to a request, which the next line would show.
    EXPECT_EQ(ganz.log.filter(QStringLiteral("Prüfzeichen falsch (berechnet ")).size(), 1);
    EXPECT_TRUE(ganz.log.filter(QStringLiteral("ACK ohne offene Anforderung")).isEmpty());

    // Byte by byte: the same replies, results and log.
    const Lauf byteweise = dialog(CuravoxPanel::Schreibweise::Byteweise);
    EXPECT_EQ(byteweise.antworten, ganz.antworten);
    EXPECT_EQ(byteweise.ergebnisse, ganz.ergebnisse);
    // Equal down to the log, which needs the fixed clock: real stamps could differ between the two
    // runs.
    EXPECT_EQ(byteweise.log, ganz.log);
    EXPECT_EQ(byteweise.anforderungen, ganz.anforderungen);
}

// An evaluation that waits (500 ms, processing events) while the panel sends
// on: the next telegram is acknowledged and evaluated after it, not inside.
TEST(CuravoxPty, EvaluationThatWaitsIsNotEnteredAgain)
{
    Strecke s;
    QStringList folge;
    const QByteArray zweites = CuravoxPanel::ereignis("Ruf", "050-201", "016-2011", "Zwei", 12, kJetzt);
    QByteArray gesendetWaehrend;
    // Replaces the recorder set by Strecke. Just the event Eins sends and waits; Zwei runs
    // straight through, so there is one chance of nesting.
    s.modul.zarn().empfaenger.wartungsmeldung = [&](const TWartungsmeldung& m) {
        folge << QStringLiteral("anfang ") + m.sText;
        if (m.sText == u"Eins") {
            s.pty.send(zweites + EspaMaster::bcc(zweites));
            // Events run during this wait, so the link gets the chance to read Zwei. The snapshot
            // taken after it shows what was acknowledged meanwhile.
            platform::SleepWithoutFreeze(500);
            gesendetWaehrend = s.pty.received();
        }
        folge << QStringLiteral("ende ") + m.sText;
    };
    s.panel.einreihen(CuravoxPanel::ereignis("Ruf", "050-201", "016-2011", "Eins", 12, kJetzt));
    EXPECT_EQ(s.panel.liefere(), acks(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return folge.size() == 4; }, 3000));
    // A nested evaluation would put anfang Zwei before ende Eins.
    EXPECT_EQ(folge, (QStringList{"anfang Eins", "ende Eins", "anfang Zwei", "ende Zwei"}));
    EXPECT_EQ(gesendetWaehrend.count(ACK), 2) << "the select's and the first telegram's only";
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.pty.received().count(ACK) == 3; }, 3000));
}

TEST(CuravoxPty, PulledAndRepluggedPortResumesTheDialogue)
{
    Strecke s;
    s.link().AnforderungSystemkonfiguration();
    s.panel.gebotIgnorieren = true;
    EXPECT_EQ(s.panel.poll(), kGebot);
    s.pty.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.link().nrSeriell->isLinkLost(); }, 5000));
    EXPECT_TRUE(s.link().bAllDatenAbrufen) << "the request state survives";
    s.pty.replug();
    // The link reopens the port by itself, at its interval of 50 ms; the test does nothing but
    // replug.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.link().nrSeriell->isOpen(); }, 5000));

    EXPECT_EQ(s.panel.poll(), kGebot) << "the bid in flight is armed again";
    // Select, start, two stations and stop make five ACK, without the NAK of the long dialogue.
    // The rooms then give six.
    EXPECT_EQ(s.panel.liefere(), acks(5));
    EXPECT_EQ(s.panel.poll(), kGebot);
    EXPECT_EQ(s.panel.liefere(), acks(6));
    EXPECT_EQ(s.panel.anforderungen, (QStringList{"83", "82"}));
    EXPECT_TRUE(s.ergebnisse.contains(QStringLiteral("gelesen")));
    EXPECT_EQ(s.link().intSendCount, 0);
    const QStringList log = s.log();
    EXPECT_EQ(log.filter(QStringLiteral("Verbindung zur Schnittstelle unterbrochen: ")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("Verbindung zur Schnittstelle wieder hergestellt: Schnittstelle ")).size(), 1);
}

TEST(CuravoxPty, CuravoxsimAnswersAConfigurationRead)
{
    QProcess sim;
    sim.start(QStringLiteral(BRELINKA_CURAVOXSIM), {});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray ausgabe;
    QString port;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ausgabe += sim.readAllStandardOutput();
            const qsizetype i = ausgabe.indexOf("Schnittstelle: ");
            // The port name is taken once its line is complete, as output can arrive in pieces and
            // a cut name would be used otherwise. The 15 is the length of the label with its
            // blank.
            const qsizetype ende = i < 0 ? -1 : ausgabe.indexOf('\n', i);
            if (ende > 0)
                port = QString::fromLocal8Bit(ausgabe.mid(i + 15, ende - i - 15)).trimmed();
            return !port.isEmpty();
        },
        10000))
        << ausgabe.constData();

    TempBase base;
    CuravoxModule modul;
    QStringList ergebnisse;
    modul.zarn().empfaenger.konfigurationGelesen = [&] { ergebnisse << QStringLiteral("gelesen"); };
    modul.zarn().empfaenger.wartungsmeldung = [&](const TWartungsmeldung& m) {
        ergebnisse << QStringLiteral("meldung %1 %2").arg(m.iRufart).arg(m.sModulSerienNr);
    };
    // Here tiLastSend is not stopped as it is in Strecke, and the simulator plays the master in
    // its own process; the test just waits for the results.
    modul.serutils().nrSeriell->portName = port;
    modul.serutils().oeffnePort();
    modul.serutils().AnforderungSystemkonfiguration();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ergebnisse.contains(QStringLiteral("gelesen")); }, 20000))
        << modul.log().lines().join(u'\n').toStdString();
    EXPECT_EQ(modul.zarn().recStationen.size(), 2);
    ASSERT_EQ(modul.zarn().recZimmer.size(), 3);
    EXPECT_EQ(modul.zarn().recZimmer[2].AnzeigeName, QStringLiteral("Zimmer 201"));

    sim.write("ruf 050-101 040-1011 14\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ergebnisse.contains(QStringLiteral("meldung 14 040-1011")); }, 10000));
    sim.write("ende\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(sim.exitCode(), 0);
    // Reached when ende did not stop the simulator in time: the process is then killed before sim
    // is destroyed.
    if (sim.state() != QProcess::NotRunning) {
        sim.kill();
        sim.waitForFinished(5000);
    }
}

}  // namespace
