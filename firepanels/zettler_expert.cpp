/*
 * Turns the two-line events of a panel printout into detector reports. WerteDatenSatzAus takes one
 * line at a time: a line with "Mgr" fills the event fields and, if its name is a reporting
 * keyword, sets bFeuerDa; the next line without "Mgr" then completes the event and melde passes it
 * to the report step. The field extractors work with character positions that count from 1, with 0
 * for "not found", so lines must arrive in printed order and with their blanks intact.
 */
#include "firepanels/zettler_expert.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

#include <algorithm>

TFmZetlerLib* FmZetlerLib = nullptr;

namespace {

// The cast matters where char is signed: a byte such as 0xE4 would be negative there and count as
// a control character.
bool istSteuerOderBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Without leading and trailing blanks and control characters.
QByteArray getrimmt(const QByteArray& s)
{
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && istSteuerOderBlank(s[von]))
        ++von;
    while (bis > von && istSteuerOderBlank(s[bis - 1]))
        --bis;
    // For text of blanks only, the first loop runs to the end, both limits meet and the result is
    // empty.
    return s.sliced(von, bis - von);
}

// Upper case of the letters a to z only.
QByteArray gross(const QByteArray& s)
{
    QByteArray r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// A non-empty integer text in decimal, leading zeros dropped; anything else as it is.
QByteArray alsZahl(const QByteArray& s)
{
    bool ok = false;
    const int n = s.toInt(&ok);
    // "007" becomes "7", while "12a", an empty text or a number too large for int comes back
    // unchanged.
    return !s.isEmpty() && ok ? QByteArray::number(n) : s;
}

}  // namespace

TFmZetlerLib::TFmZetlerLib(QObject* parent) : QObject(parent)
{
    InitKeyWords();
    InitMonatRecord();
}

void TFmZetlerLib::InitKeyWords()
{
    // Entries not set below keep iOK -1, so CheckKeyWords skips them; "Brandalarm Ende" is listed
    // with 0 and does not report either.
    RecKeyWords.fill(TRecKeyWord{});
    RecKeyWords[0] = {1, "Datenpunkt getestet"};
    RecKeyWords[1] = {1, "Brandalarm Handmld."};
    RecKeyWords[2] = {1, "Brandalarm"};
    RecKeyWords[3] = {0, "Brandalarm Ende"};
}

void TFmZetlerLib::InitMonatRecord()
{
    RecMonate = {{{"Jan", "01"},
                  {"Feb", "02"},
                  {"M\xe4r", "03"},
                  {"Apr", "04"},
                  {"Mai", "05"},
                  {"Jun", "06"},
                  {"Jul", "07"},
                  {"Aug", "08"},
                  {"Sep", "09"},
                  {"Okt", "10"},
                  {"Nov", "11"},
                  {"Dez", "12"}}};
}

bool TFmZetlerLib::CheckKeyWords(const QByteArray& sDaten) const
{
    // The whole name is compared, not its beginning, so "Brandalarm Ende" is not taken for
    // "Brandalarm".
    const QByteArray name = gross(getrimmt(sDaten));
    for (const TRecKeyWord& k : RecKeyWords)
        if (k.iOK == 1 && gross(k.sKeyword) == name)
            return true;
    return false;
}

QByteArray TFmZetlerLib::HoleMeldung(const QByteArray& sDaten)
{
    const qsizetype mgr = charpos::position(sDaten, "Mgr");
    return mgr > 0 ? charpos::links(sDaten, mgr - 1) : sDaten;
}

QByteArray TFmZetlerLib::HoleGruppe(const QByteArray& sDaten)
{
    const qsizetype mgr = charpos::position(sDaten, "Mgr");
    const qsizetype strich = charpos::position(sDaten, "-");
    if (mgr == 0 || strich == 0)
        return {};
    // Both limits are inclusive: in "Mgr 12-3" the mark is at 1 and the dash at 7, so characters 4
    // to 6 give " 12", which the caller trims.
    return charpos::zeichen(sDaten, mgr + 3, strich - 1);
}

QByteArray TFmZetlerLib::HoleMelder(const QByteArray& sDaten)
{
    const qsizetype strich = charpos::position(sDaten, "-");
    if (charpos::position(sDaten, "Mgr") == 0 || strich == 0)
        return {};
    // The search starts behind the dash, so blanks before the number pair do not count. "12-3
    // 10:15:00" gives "3"; a blank directly after the dash gives an empty detector.
    const qsizetype blank = charpos::position(sDaten, " ", strich + 1);
    if (blank == 0)
        return {};
    return getrimmt(charpos::zeichen(sDaten, strich + 1, blank));
}

QByteArray TFmZetlerLib::HoleUhrzeit(const QByteArray& sDaten)
{
    // Works when the time is the first non-blank text within the last 23 characters: "
    // 10:15:00 05-Apr-24" trims to the time and date, and its first 8 characters are the time.
    return charpos::links(getrimmt(charpos::rechts(sDaten, 23)), 8);
}

QByteArray TFmZetlerLib::HoleDatum(const QByteArray& sDaten) const
{
    const QByteArray t = getrimmt(charpos::rechts(sDaten, 10));
    // "05-Apr-24" splits into characters 1-2, 4-6 and 8-9 and becomes "05.04.2024"; the century is
    // fixed.
    return charpos::zeichen(t, 1, 2) + '.' + HoleMonat(charpos::zeichen(t, 4, 6)) + '.' + "20"
        + charpos::zeichen(t, 8, 9);
}

QByteArray TFmZetlerLib::HoleMonat(const QByteArray& sMon) const
{
    const QByteArray mon = gross(sMon);
    for (const TRecMonat& m : RecMonate)
        if (gross(m.sMonatName) == mon)
            return m.sMonatNum;
    // gross leaves umlaut bytes alone, so a March abbreviation whose umlaut byte differs from the
    // table's still ends up as "03" here.
    return "03";
}

QByteArray TFmZetlerLib::HoleText(const QByteArray& sDaten) { return getrimmt(charpos::rechts(sDaten, 20)); }

QString TFmZetlerLib::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

const ReportProfile& TFmZetlerLib::profil()
{
    // Built on the first call and then shared by reference for the rest of the program run.
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Zettler expert");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = false;
        return p;
    }();
    return profil;
}

void TFmZetlerLib::Zuruecksetzen()
{
    bFeuerDa = false;
    sMeldung.clear();
    sGruppe.clear();
    sMelder.clear();
    sDatum.clear();
    sUhrzeit.clear();
    sText.clear();
}

void TFmZetlerLib::melde(const QDateTime& eingang)
{
    DetectorReport report;
    report.datum = platform::fromAnsi(sDatum);
    report.uhrzeit = platform::fromAnsi(sUhrzeit);
    report.ereignis = OEM2Ansi(sMeldung);
    report.melder = platform::fromAnsi(sMelder);
    report.gruppe = platform::fromAnsi(sGruppe);
    // The text is panel text like the event name: decoded from the OEM code page.
    report.text = OEM2Ansi(sText);
    report.eingang = eingang;
    m_step.run(report, profil());
}

void TFmZetlerLib::WerteDatenSatzAus(const QByteArray& sDatenSatz)
{
    // Has to come before the parsing, or the reset would wipe the fields just read from this line.
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    const QDateTime eingang = ReportStep::now();
    const qsizetype mgr = charpos::position(sDatenSatz, "Mgr");
    // At least four characters must precede "Mgr". A line with the mark at 1 to 4 is ignored
    // further down and leaves a pending event untouched.
    if (mgr >= 5) {
        sMeldung = getrimmt(HoleMeldung(sDatenSatz));
        sGruppe = getrimmt(HoleGruppe(sDatenSatz));
        sMelder = getrimmt(HoleMelder(sDatenSatz));
        sDatum = getrimmt(HoleDatum(sDatenSatz));
        sUhrzeit = getrimmt(HoleUhrzeit(sDatenSatz));
        if (CheckKeyWords(sMeldung))
            bFeuerDa = true;
        return;
    }
    if (mgr > 0 || !bFeuerDa)
        return;

    const QByteArray anfang = charpos::links(sDatenSatz, 5);
    // An empty line passes too, because all_of is true for an empty range; the text is then empty.
    // If the line starts with other characters, the event is still reported, but without text and
    // with the numbers as printed.
    if (std::all_of(anfang.begin(), anfang.end(), istSteuerOderBlank)) {
        sText = HoleText(sDatenSatz);
        sMelder = alsZahl(sMelder);
        sGruppe = alsZahl(sGruppe);
    }
    melde(eingang);
    // Date and time may stay, since the next line with "Mgr" overwrites them before another report
    // can be made.
    sGruppe.clear();
    sMelder.clear();
    sText.clear();
    sMeldung.clear();
    bFeuerDa = false;
}
