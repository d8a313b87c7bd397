/*
 * Recognises detector events in a panel's printer output, one line per call of WerteAus. The
 * counter iSatz carries the event from line to line: 0 waits for a date line, 1 for the "AW:"
 * line, 2 for the text and 3 for the group line. The fields collected on the way are handed by
 * melde to the report step, after which the next event can begin. Static checks decide which kind
 * of line has come.
 */
#include "firepanels/dectomat_3004.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmDectomat_3400* FmDectomat_3400 = nullptr;

namespace {

const QString kMeldertextFehlt = QStringLiteral("Meldertext fehlt");

// Day, month and a year of two or four digits.
bool istDatum(const QString& text)
{
    for (const char* form : {"dd.MM.yy", "d.M.yy", "dd.MM.yyyy", "d.M.yyyy"})
        if (QDate::fromString(text, QLatin1String(form)).isValid())
            return true;
    return false;
}

// Without leading and trailing blanks and control characters.
QString getrimmt(const QString& s)
{
    // Everything up to 0x20 is cut, so control characters such as 0x08, which the byte filter lets
    // through, go too. A text of nothing but blanks ends with von equal to bis and becomes empty.
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && s[von].unicode() <= 0x20)
        ++von;
    while (bis > von && s[bis - 1].unicode() <= 0x20)
        --bis;
    return s.mid(von, bis - von);
}

// For "05-03-24  14:25:10" this gives "05.03.24"; PruefeUhrzeit takes the time from index 10 of
// the same line.
QString datumsTeil(const QString& line) { return getrimmt(line.left(8).replace(QLatin1Char('-'), QLatin1Char('.'))); }

}  // namespace

TFmDectomat_3400::TFmDectomat_3400(QObject* parent) : QObject(parent) { }

QByteArray TFmDectomat_3400::AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen)
{
    return charpos::ohne(strSteuerzeichen, "\x18\x0A\x9D\x1B");
}

QString TFmDectomat_3400::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

bool TFmDectomat_3400::PruefeDatum(const QString& strDat) { return istDatum(datumsTeil(strDat)); }

bool TFmDectomat_3400::PruefeUhrzeit(const QString& strUhr)
{
    return ReportStep::leseUhrzeit(strUhr.mid(10, 8)).has_value();
}

bool TFmDectomat_3400::IstGruppenZeile(const QString& line)
{
    // "Al" alone would also match texts such as "Alarm", hence the further demand for ":", "G" and
    // "M". The comparison is case-sensitive.
    return (line.contains(QLatin1String("Al")) || line.contains(QLatin1String("TA"))) && line.contains(QLatin1Char(':'))
        && line.contains(QLatin1Char('G')) && line.contains(QLatin1Char('M'));
}

const ReportProfile& TFmDectomat_3400::profil()
{
    // Built once on the first call and shared by all later reports.
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Detectomat 3004");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = true;
        p.kurzeZeitErgaenzen = true;
        p.sObjekt = QStringLiteral("na,");
        p.gemeldetesEreignis = QStringLiteral("Feuer");
        return p;
    }();
    return profil;
}

void TFmDectomat_3400::Zuruecksetzen()
{
    strDatum.clear();
    strUhrzeit.clear();
    strEreignis.clear();
    strGruppenNr.clear();
    strMelderNr.clear();
    strMeldung.clear();
    iSatz = 0;
}

void TFmDectomat_3400::melde(const QDateTime& eingang)
{
    // The fields are copied into the report, so clearing the event state afterwards does not
    // affect it.
    DetectorReport report;
    report.datum = strDatum;
    report.uhrzeit = strUhrzeit;
    report.ereignis = strEreignis;
    report.melder = strMelderNr;
    report.gruppe = strGruppenNr;
    report.text = strMeldung;
    report.eingang = eingang;
    m_step.run(report, profil());
}

void TFmDectomat_3400::WerteAus(const QByteArray& strAuswertung)
{
    // Done before the line is looked at, so the first line of a new run can already start an
    // event.
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    // The control bytes must go before the conversion, because 0x9D stands for a printable
    // character in OEM code pages.
    const QString line = OEM2Ansi(AusschneidenSteuerzeichen(strAuswertung));
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + line);

    // Accepted in every state: a new date line abandons an unfinished event and starts over at 1.
    if (PruefeDatum(line) && PruefeUhrzeit(line)) {
        strUhrzeit = line.mid(10, 8);
        const QString d = datumsTeil(line);
        // Expands a two-digit year: "05.03.24" gives "05.03." + "20" + "24", that is "05.03.2024".
        strDatum = d.left(6) + QStringLiteral("20") + d.mid(6, 2);
        iSatz = 1;
    }

    const qsizetype aw = line.indexOf(QLatin1String("AW:"));
    // Without a preceding date line an "AW:" line starts nothing. From "AW: Feuer" the part from
    // index 4 on, "Feuer", is kept.
    if (aw >= 0 && iSatz == 1) {
        // The character after the colon is skipped.
        strEreignis = line.mid(aw + 4);
        iSatz = 2;
        // Returning here keeps the event line itself from being taken as the detector text by the
        // next block.
        return;
    }

    const bool gruppenZeile = IstGruppenZeile(line);
    if (iSatz == 2) {
        // Only a real group line right after the event line means the text is
        // missing; any other line ("Altbau Flur") is the text.
        strMeldung = gruppenZeile ? kMeldertextFehlt : getrimmt(line);
        // There is no return: if the text is missing, this same line is the group line and
        // completes the event just below.
        iSatz = 3;
    }
    if (gruppenZeile && iSatz == 3) {
        // Example: "TA: G0012 M03" gives the tail "G0012 M03" and b = 6. The group becomes "0012 "
        // with its blank, and the detector is everything from index 7 on, "03". Without a blank
        // the group is empty.
        const QString tail = line.mid(line.indexOf(QLatin1Char('G')));
        const qsizetype b = tail.indexOf(QLatin1Char(' ')) + 1;  // 1-based, 0 without a blank
        // The digits after "G" up to and including the blank; then what
        // follows the blank and the character after it (normally "M").
        strGruppenNr = b > 0 ? tail.mid(1, b - 1) : QString();
        strMelderNr = tail.mid(b + 1);
        // Set back before reporting, so the event no longer counts as open if the report step
        // throws.
        iSatz = 0;
        melde(eingang);
        strDatum.clear();
        strUhrzeit.clear();
        strEreignis.clear();
        strMelderNr.clear();
        strMeldung.clear();
    }
}
