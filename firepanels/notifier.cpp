/*
 * Assembles a fire alarm from separate printer lines and runs it through the report step.
 * WerteSatzAus cleans a line, looks for key words and cuts the fields out by column or between
 * marks, while three flags remember across calls which parts have arrived. Once all three are set,
 * the report is sent and the flags are cleared for the next event. The fields remain raw bytes
 * until then, so columns count bytes as received.
 */
#include "firepanels/notifier.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmNF300_NF5000* FmNF300_NF5000 = nullptr;

namespace {

// Without the cast, bytes from 0x80 on, such as umlauts, would be negative where char is signed
// and would be trimmed as control characters.
bool istSteuerOderBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

QString alsText(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

struct Monat {
    const char* name;
    const char* nummer;
};

// Compared on the line as received: "M\xe4r" is "Mär" in Windows-1252.
const Monat kMonate[] = {
    {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Mrz", "03"}, {"M\xe4r", "03"},
    {"Apr", "04"}, {"Mai", "05"}, {"Jun", "06"}, {"Jul", "07"}, {"Aug", "08"},
    {"Sep", "09"}, {"Okt", "10"}, {"Oct", "10"}, {"Nov", "11"}, {"Dez", "12"},
};

}  // namespace

TFmNF300_NF5000::TFmNF300_NF5000(QObject* parent) : QObject(parent) { }

QByteArray TFmNF300_NF5000::CheckSonderzeichen(const QByteArray& text)
{
    QByteArray s = text;
    for (const char c : {'\x18', '\x0A', '\x1B'})
        s.replace(QByteArray(1, c), QByteArray());
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && istSteuerOderBlank(s[von]))
        ++von;
    while (bis > von && istSteuerOderBlank(s[bis - 1]))
        --bis;
    return s.sliced(von, bis - von);
}

// Positions count from 1, and 0 means not found. In "* FEUERALARM *" the markers are at 1 and 14,
// so characters 3 to 12 are returned; with fewer than two markers the result is empty.
QByteArray TFmNF300_NF5000::ZuschneidenMeldung(const QByteArray& text, char marker)
{
    const QByteArray m(1, marker);
    const qsizetype p1 = charpos::position(text, m);
    const qsizetype p2 = p1 > 0 ? charpos::position(text, m, p1 + 1) : 0;
    if (p2 == 0)
        return {};
    return charpos::zeichen(text, p1 + 2, p2 - 2);
}

// The comparison is exact, including case. An unknown name gives an empty month, which HoleDatum
// then leaves as a gap between the two dots.
QByteArray TFmNF300_NF5000::HoleMonat(const QByteArray& name)
{
    for (const Monat& m : kMonate)
        if (name == m.name)
            return m.nummer;
    return {};
}

QByteArray TFmNF300_NF5000::HoleDatum(const QByteArray& line)
{
    // "12 Mai 24" starting at character 12 gives "12.05.2024".
    return charpos::zeichen(line, 12, 13) + "." + HoleMonat(charpos::zeichen(line, 15, 17)) + ".20"
        + charpos::zeichen(line, 19, 20);
}

QByteArray TFmNF300_NF5000::HoleGruppe(const QByteArray& line)
{
    const qsizetype g = charpos::position(line, "Gruppe");
    // The search starts at "Gruppe", so a slash earlier in the line does not count. "Gruppe 3/12"
    // gives " 3" here and "12" in HoleMelder.
    const qsizetype s = g > 0 ? charpos::position(line, "/", g) : 0;
    return s > 0 ? charpos::zeichen(line, g + 6, s - 1) : QByteArray();
}

QByteArray TFmNF300_NF5000::HoleMelder(const QByteArray& line)
{
    const qsizetype g = charpos::position(line, "Gruppe");
    const qsizetype s = g > 0 ? charpos::position(line, "/", g) : 0;
    return s > 0 ? charpos::ab(line, s + 1) : QByteArray();
}

QByteArray TFmNF300_NF5000::AufZahlenPruefen(const QByteArray& text)
{
    QByteArray s = text;
    // Has to go before the digit filter, or its 4 would remain as part of the detector number.
    s.replace("SMT4", "");
    for (char& c : s)
        if (c < '0' || c > '9')
            c = ' ';
    return s;
}

QByteArray TFmNF300_NF5000::Zuschneiden(const QByteArray& start, const QByteArray& ende, const QByteArray& text)
{
    const qsizetype p1 = charpos::position(text, start);
    const qsizetype p2 = charpos::position(text, ende);
    const qsizetype l = start.size();
    // Also covers a missing end mark, whose position is 0. In "Ort: Flur Messw" the marks are at 1
    // and 10, which leaves characters 6 to 9, "Flur".
    if (p2 - p1 - l <= 0)
        return {};
    return charpos::zeichen(text, p1 + l, p2 - 1);
}

QString TFmNF300_NF5000::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

const ReportProfile& TFmNF300_NF5000::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Notifier NF 300 bis 5000");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = true;
        p.kurzeZeitErgaenzen = true;
        return p;
    }();
    return profil;
}

void TFmNF300_NF5000::WerteSatzAus(const QByteArray& sAuswertText)
{
    // Cleaning comes first because stray control bytes would shift the columns that date and time
    // are cut from.
    const QByteArray line = CheckSonderzeichen(sAuswertText);
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + OEM2Ansi(line));

    // The tests are not exclusive: one line may supply several parts of an event.
    if (line.contains("FEUERALARM")) {
        strEreignis = ZuschneidenMeldung(line, '*');
        strMeldDatum = HoleDatum(line);
        strMeldUhrzeit = charpos::zeichen(line, 22, 29);
        bFeuerDa = true;
    }
    // Accepted before the fire alarm line as well. Until the event is complete, a later group line
    // replaces the numbers of an earlier one.
    if (line.contains("Gruppe") && !line.contains("Grup.") && !line.contains("Ort:")) {
        strGrpNr = HoleGruppe(line);
        strMelderNr = AufZahlenPruefen(HoleMelder(line));
        bMelderDa = true;
    }
    if (line.contains("Ort:") && bFeuerDa) {
        strMeldText = Zuschneiden("Ort: ", " Messw", line);
        // Set even when the cut returned nothing, so an empty text does not hold up the report.
        bMTextDa = true;
    }
    // A line with "Messw" but no "Ort:" completes the event with a substitute text. The flag test
    // protects a text already found, since a location line can contain "Messw" too and reaches
    // this point in the same call.
    if (line.contains("Messw") && !bMTextDa && bFeuerDa) {
        strMeldText = "Meldertext fehlt";
        bMTextDa = true;
    }

    if (bFeuerDa && bMelderDa && bMTextDa) {
        // The Finish button is enabled by a valid test detector only, as in
        // every other recogniser.
        DetectorReport report;
        report.datum = alsText(strMeldDatum);
        report.uhrzeit = alsText(strMeldUhrzeit);
        report.ereignis = OEM2Ansi(strEreignis);
        report.melder = alsText(strMelderNr);
        report.gruppe = alsText(strGrpNr);
        report.text = OEM2Ansi(strMeldText);
        report.eingang = eingang;
        m_step.run(report, profil());
        // strEreignis needs no clearing: bFeuerDa must be set again for the next report, and the
        // line that does so also replaces the event.
        bFeuerDa = false;
        bMelderDa = false;
        bMTextDa = false;
        strMeldDatum.clear();
        strMeldUhrzeit.clear();
        strGrpNr.clear();
        strMelderNr.clear();
        strMeldText.clear();
    }
}
