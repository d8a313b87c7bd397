/*
 * Assembles an alarm report from printed lines that arrive one call at a time. WerteAus cleans and
 * decodes each line, lets iSatz say which piece it expects next, and keeps the pieces in fields
 * between calls. A valid date line restarts the sequence from any state. Once event, group line
 * and text are there, they go to ReportStep::run with the settings from profil(), and the fields
 * of the event are cleared.
 */
#include "firepanels/nsc_solution_f2.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmNSC_Solution_F2* FmNSC_Solution_F2 = nullptr;

namespace {

// Without leading and trailing blanks and control characters.
QString getrimmt(const QString& s)
{
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && s[von].unicode() <= 0x20)
        ++von;
    while (bis > von && s[bis - 1].unicode() <= 0x20)
        --bis;
    return s.mid(von, bis - von);
}

QString datumsTeil(const QString& line)
{
    // The cut to 10 characters comes before the trimming, so the date must start at the first
    // character: "24-12-2023  10:15:30" gives "24.12.2023", while a leading blank would cost the
    // last digit of the year.
    QString s = line;
    return getrimmt(s.replace(QLatin1Char('-'), QLatin1Char('.')).left(10));
}

// n characters from the 0-based index von; empty for a count that is not positive.
QString teil(const QString& s, qsizetype von, qsizetype n)
{
    if (n <= 0 || von < 0 || von >= s.size())
        return {};
    return s.mid(von, n);
}

}  // namespace

TFmNSC_Solution_F2::TFmNSC_Solution_F2(QObject* parent) : QObject(parent) { }

QByteArray TFmNSC_Solution_F2::AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen)
{
    // Works on raw bytes and so has to run before OEM2Ansi, after which 0x9D may have become
    // another character.
    return charpos::ohne(strSteuerzeichen, "\x18\x0A\x9D\x1B");
}

QString TFmNSC_Solution_F2::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

bool TFmNSC_Solution_F2::PruefeDatum(const QString& strDat)
{
    return ReportStep::leseDatum(datumsTeil(strDat)).has_value();
}

bool TFmNSC_Solution_F2::PruefeUhrzeit(const QString& strUhr)
{
    return ReportStep::leseUhrzeit(strUhr.mid(12, 8)).has_value();
}

const ReportProfile& TFmNSC_Solution_F2::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("NSC Solution F2");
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

void TFmNSC_Solution_F2::WerteAus(const QByteArray& strAuswertung)
{
    const QString line = OEM2Ansi(AusschneidenSteuerzeichen(strAuswertung));
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + line);

    // The checks below see the new state in the same call, so a date line that also contains
    // "Alarm" goes straight on to state 2.
    if (PruefeDatum(line) && PruefeUhrzeit(line)) {
        strUhrzeit = line.mid(12, 8);
        strDatum = datumsTeil(line);
        iSatz = 1;
    }

    if ((line.contains(QLatin1String("Alarm")) || line.contains(QLatin1String("Testalarm"))) && iSatz == 1) {
        strEreignis = getrimmt(line);
        bFeuerDa = true;
        iSatz = 2;
    }

    const qsizetype g = line.indexOf(QLatin1String("Gruppe"));
    const qsizetype m = line.indexOf(QLatin1String("Melder"));
    if (g >= 0 && m >= 0 && iSatz == 2) {
        // In "Gruppe 12 Melder 3" g is 0 and m is 10: the group is 2 characters from index 7, the
        // detector 1 character from index 17. The 8 covers "Gruppe " and the blank before
        // "Melder". With "Melder" in front the count is negative and the group stays empty.
        strGruppenNr = getrimmt(teil(line, g + 7, m - g - 8));
        strMelderNr = getrimmt(teil(line, m + 7, line.size() - m - 7));
        bMelderNrDa = true;
        iSatz = 3;
    } else if (iSatz == 3) {
        // An empty line counts as the skipped one too, and the line after it is taken as the text
        // even if blank.
        iSatz = 4;
    } else if (iSatz == 4) {
        strMeldung = getrimmt(line);
        bMTextDa = true;
        iSatz = 0;
    }

    if (bFeuerDa && bMelderNrDa && bMTextDa) {
        DetectorReport report;
        report.datum = strDatum;
        report.uhrzeit = strUhrzeit;
        report.ereignis = strEreignis;
        report.melder = strMelderNr;
        report.gruppe = strGruppenNr;
        report.text = strMeldung;
        report.eingang = eingang;
        m_step.run(report, profil());
        // The step may have completed or replaced date and time.
        strDatum = report.datum;
        strUhrzeit = report.uhrzeit;
        bFeuerDa = false;
        bMelderNrDa = false;
        bMTextDa = false;
        strEreignis.clear();
        strGruppenNr.clear();
        strMelderNr.clear();
        strMeldung.clear();
    }
}
