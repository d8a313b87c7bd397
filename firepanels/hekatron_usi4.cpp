/*
 * Collects fire reports from single received lines and, apart from that, polls the panel's serial
 * port on a timer. WerteSatzAus() takes iSatz from 0 through 1 and 2 back to 0: the alarm line
 * fills the fields through the Hole helpers, the next line is passed over, and the third supplies
 * the detector's text and sends the record through m_step. The helpers work with 1-based
 * positions, where 0 means not found. The polling shares no state with the record and asks
 * pollPort() again at each tick, so a changed panel or port counts from the next tick on.
 */
#include "firepanels/hekatron_usi4.h"

#include "app/systemlib.h"
#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/wartungsstartneu.h"

#include <algorithm>

TFmHekatron_USI4* FmHekatron_USI4 = nullptr;

namespace {

constexpr int kPanelCode = 50;
constexpr int kPollIntervalMs = 1000;

// The cast matters where char is signed: a byte from 0x80 up, such as an umlaut, would be negative
// and be trimmed like a blank.
bool istSteuerOderBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

QByteArray ohneRand(const QByteArray& s)
{
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && istSteuerOderBlank(s[von]))
        ++von;
    while (bis > von && istSteuerOderBlank(s[bis - 1]))
        --bis;
    // For a text of nothing but blanks both ends meet at its size, which gives an empty result.
    return s.sliced(von, bis - von);
}

QString alsText(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

// The text after the first "GRUPPE"; empty without one.
QByteArray nachGruppe(const QByteArray& line)
{
    const QByteArray marke("GRUPPE");
    const qsizetype g = charpos::position(line, marke);
    return g > 0 ? charpos::ab(line, g + marke.size()) : QByteArray();
}

}  // namespace

TFmHekatron_USI4::TFmHekatron_USI4(QObject* parent) : QObject(parent)
{
    HekatronTimer.setInterval(kPollIntervalMs);
    connect(&HekatronTimer, &QTimer::timeout, this, &TFmHekatron_USI4::HekatronTimerTimer);
}

QByteArray TFmHekatron_USI4::CheckSteuerzeichen(const QByteArray& text)
{
    // Removing comes before trimming: 0x9D lies above 0x20 and would stop the trim, so a blank
    // behind it would stay.
    return ohneRand(charpos::ohne(text, QByteArray("\x18\x0A\x9D\x08\x1B", 5)));
}

bool TFmHekatron_USI4::IstFeuerUndGruppeImText(const QByteArray& line)
{
    return line.contains('/') && line.contains("GRUPPE") && (line.contains("FEUER") || line.contains("ALARM"));
}

QByteArray TFmHekatron_USI4::HoleDatum(const QByteArray& line)
{
    const qsizetype komma = charpos::position(line, ",");
    return charpos::zeichen(line, komma + 1, komma + 10);
}

QByteArray TFmHekatron_USI4::HoleUhrzeit(const QByteArray& line)
{
    // In "Mo,01.02.2024 12:34" the colon is character 17, so characters 15 to 19 are cut out and
    // the result is "12:34:00".
    const qsizetype von = std::max<qsizetype>(charpos::position(line, ":") - 2, 1);
    return charpos::zeichen(line, von, von + 4) + ":00";
}

QByteArray TFmHekatron_USI4::HoleGruppe(const QByteArray& line)
{
    const QByteArray rest = nachGruppe(line);
    const qsizetype strich = charpos::position(rest, "/");
    // The rest " 12/3 Mo," has its "/" at 4; the three characters before it are trimmed to "12".
    // Without a "/" the whole rest is the group.
    return ohneRand(strich > 0 ? charpos::links(rest, strich - 1) : rest);
}

QByteArray TFmHekatron_USI4::HoleMelder(const QByteArray& line)
{
    QByteArray rest = nachGruppe(line);
    const qsizetype strich = charpos::position(rest, "/");
    if (strich > 0)
        rest = charpos::ab(rest, strich + 1);
    // The two characters before the "," are the weekday.
    const qsizetype komma = charpos::position(rest, ",");
    // In "3 Mo,01.02.2024" the comma is at 5, so two characters remain and are trimmed to "3". A
    // comma at 1 or 2 leaves no room for a weekday, and the rest stays whole.
    if (komma > 2)
        rest = charpos::links(rest, komma - 3);
    return ohneRand(rest);
}

QString TFmHekatron_USI4::OEM2Ansi(const QByteArray& sValue) { return platform::fromOem(sValue); }

const ReportProfile& TFmHekatron_USI4::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Hekatron Integral über USI4");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = false;
        p.kurzeZeitErgaenzen = true;
        return p;
    }();
    return profil;
}

const QByteArray& TFmHekatron_USI4::pollSequenz()
{
    static const QByteArray sequenz("\x1b[D");
    return sequenz;
}

void TFmHekatron_USI4::WerteSatzAus(const QByteArray& sAuswertText)
{
    const QByteArray line = CheckSteuerzeichen(sAuswertText);

    if (IstFeuerUndGruppeImText(line)) {
        iSatz = 1;
        bFeuerDa = true;
        // A line with "ALARM" is reported under this same event name.
        sMeldung = "Feuer";
        sDatum = HoleDatum(line);
        sUhrzeit = HoleUhrzeit(line);
        sGruppe = HoleGruppe(line);
        sMelder = HoleMelder(line);
        return;
    }
    // Whatever this second line holds is dropped, even when it is empty; only its arrival counts.
    if (iSatz == 1 && bFeuerDa) {
        iSatz = 2;
        return;
    }
    if (iSatz == 2 && bFeuerDa) {
        iSatz = 0;
        sMText = line;
        bMeldungDa = true;
    }

    if (bFeuerDa && bMeldungDa) {
        DetectorReport report;
        report.datum = alsText(sDatum);
        report.uhrzeit = alsText(sUhrzeit);
        report.ereignis = OEM2Ansi(sMeldung);
        report.melder = alsText(sMelder);
        report.gruppe = alsText(sGruppe);
        report.text = OEM2Ansi(sMText);
        // Taken before the step runs, so time spent in a dialog does not shift the receipt time.
        report.eingang = ReportStep::now();
        // Cleared before the step runs: a line handled while one of its
        // dialogs is open starts from a finished record.
        bFeuerDa = false;
        bMeldungDa = false;
        sMelder.clear();
        sGruppe.clear();
        sMeldung.clear();
        // sDatum and sUhrzeit may keep their values: a record can only begin with an alarm line,
        // which overwrites both.
        sMText.clear();
        m_step.run(report, profil());
    }
}

void TFmHekatron_USI4::StarteTimer()
{
    // start() on a running QTimer begins the interval anew, so calls less than a second apart
    // would keep putting off the poll.
    if (!HekatronTimer.isActive())
        HekatronTimer.start();
}

void TFmHekatron_USI4::StoppeTimer() { HekatronTimer.stop(); }

SerialPort* TFmHekatron_USI4::pollPort()
{
    // The timer may outlive the choice of panel code 50; another panel's
    // port never gets the poll.
    if (!FmSystemLib || FmSystemLib->intGewBMZIndex != kPanelCode || !FmBMALib)
        return nullptr;
    // During the test a missing wizard means no poll at all; there is no falling back to the
    // intake port.
    SerialPort* port = FmBMALib->bMelderTest ? (FmWartungsStartNeu ? FmWartungsStartNeu->nrComm1 : nullptr)
                                             : FmBMALib->nrComm1;
    return port && port->isOpen() ? port : nullptr;
}

void TFmHekatron_USI4::HekatronTimerTimer()
{
    if (SerialPort* port = pollPort())
        port->write(pollSequenz());
}
