/*
 * Collects an event from the printed lines of a panel and passes it on as a DetectorReport.
 * WerteSatzAus cleans each line, takes event name, date and time from a keyword line and the
 * numbers from a line naming group and detector, and notes in three flags what it has. Once all
 * three are set, m_step.run gets the report with profil(). Cleaning, decoding and the date come
 * from TFmEsser_IQ8C_M, while the time is cut out here.
 */
#include "firepanels/esser_drucker2.h"

#include "firepanels/charpos.h"
#include "firepanels/esser_iq8c_m.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmEsser_IQ8C_Druck_2* FmEsser_IQ8C_Druck_2 = nullptr;

namespace {

const QByteArray kKeinText = "Kein Text vorhanden";

struct Stichwort {
    const char* wort;
    const char* meldung;
};

// Applied in this order; a later keyword overwrites an earlier one's values.
const Stichwort kStichworte[] = {
    {"Techn. - A L A R M", "Tech Alarm"},
    {"T E C H - A L A R M", "Tech Alarm"},
    {"F E U E R", "Feuer"},
    {"T E S T - A L A R M", "Test Alarm"},
};

// Panel date, time, detector and group: the bytes in the system's ANSI code page.
QString alsText(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

}  // namespace

TFmEsser_IQ8C_Druck_2::TFmEsser_IQ8C_Druck_2(QObject* parent) : QObject(parent) { }

QByteArray TFmEsser_IQ8C_Druck_2::CheckSonderzeichen(const QByteArray& strWert)
{
    return TFmEsser_IQ8C_M::CheckSonderzeichen(strWert);
}

QString TFmEsser_IQ8C_Druck_2::OEM2Ansi(const QByteArray& Value) { return TFmEsser_IQ8C_M::OEM2Ansi(Value); }

QByteArray TFmEsser_IQ8C_Druck_2::HoleDatum(const QByteArray& sWert) { return TFmEsser_IQ8C_M::HoleDatum(sWert); }

QByteArray TFmEsser_IQ8C_Druck_2::HoleUhrzeit(const QByteArray& sWert)
{
    const qsizetype n = sWert.size();
    // The window is the 9 characters before the last 7, which hold the date, so the line must end
    // with the date. A trimmed "8:05" has its colon at position 2 and becomes "08:05"; with a
    // two-digit hour the window is returned with its blanks.
    const QByteArray fenster = charpos::zeichen(sWert, n - 15, n - 7);
    const QByteArray ohneBlanks = fenster.trimmed();
    return charpos::position(ohneBlanks, ":") == 2 ? "0" + ohneBlanks : fenster;
}

bool TFmEsser_IQ8C_Druck_2::IstFeuerImText(const QByteArray& sZeile)
{
    return sZeile.contains("F E U E R") || sZeile.contains("T E S T - A L A R M");
}

bool TFmEsser_IQ8C_Druck_2::IstGruppeImText(const QByteArray& sZeile2)
{
    return sZeile2.contains("Melder") && sZeile2.contains("Gruppe");
}

const ReportProfile& TFmEsser_IQ8C_Druck_2::profil()
{
    // Built once, on the first call. Compared with TFmEsser_IQ8C_M::profilMelder(), the name,
    // fehlerImmer and setztTestMelderDa are set to other values.
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Esser IQ8C, Drucker 2");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::GueltigkeitZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch Melder ");
        p.fehlerImmer = false;
        p.fallback = true;
        p.kurzeZeitErgaenzen = true;
        p.zeitVorSendenErgaenzen = true;
        p.setztTestMelderDa = true;
        return p;
    }();
    return profil;
}

void TFmEsser_IQ8C_Druck_2::Zuruecksetzen()
{
    bFeuerDa = bGrupperDa = bMelderDa = false;
    sMeldung.clear();
    sGruppe.clear();
    sMelder.clear();
    sMText.clear();
    sBMZDatum.clear();
    sBMZUhrzeit.clear();
}

void TFmEsser_IQ8C_Druck_2::WerteSatzAus(const QByteArray& strWert)
{
    // Done before the line is read, so this line already counts for the new run.
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    const QByteArray line = CheckSonderzeichen(strWert);
    sMText = kKeinText;
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + OEM2Ansi(line));

    if (line.size() > 3 && !IstFeuerImText(line) && !IstGruppeImText(line))
        sMText = line;

    for (const Stichwort& s : kStichworte) {
        if (!line.contains(s.wort))
            continue;
        sMeldung = s.meldung;
        sBMZDatum = HoleDatum(line);
        sBMZUhrzeit = HoleUhrzeit(line);
        bFeuerDa = true;
    }

    if (line.contains("Melder") && line.contains("Gruppe")) {
        const qsizetype p = charpos::position(line, "Melder");
        // The search starts at "Melder" so that the group's colon is passed over. In "Gruppe:0012
        // Melder:03" p is 13 and doppelpunkt 19, and characters 20 and 21 give "03".
        const qsizetype doppelpunkt = charpos::position(line, ":", p);
        sMelder = doppelpunkt > 0 ? charpos::zeichen(line, doppelpunkt + 1, doppelpunkt + 2)
                                  : charpos::zeichen(line, p, p + 1);
        if (!sMelder.isEmpty())
            bMelderDa = true;
        // In the same example davor is "Gruppe:0012 " and sGruppe becomes "0012 ", trailing blank
        // included.
        const QByteArray davor = charpos::links(line, p - 1);
        const qsizetype gruppeDp = charpos::position(davor, ":");
        sGruppe = gruppeDp > 0 ? charpos::ab(davor, gruppeDp + 1) : davor;
        if (!sGruppe.isEmpty())
            bGrupperDa = true;
    }

    if (bMelderDa && bGrupperDa && bFeuerDa) {
        // Cleared before the report goes out: a call coming back in during run() would find no
        // complete event, and the next event needs both lines again.
        bMelderDa = bGrupperDa = bFeuerDa = false;
        DetectorReport report;
        report.datum = alsText(sBMZDatum);
        report.uhrzeit = alsText(sBMZUhrzeit);
        report.ereignis = OEM2Ansi(sMeldung);
        report.melder = alsText(sMelder);
        report.gruppe = alsText(sGruppe);
        report.text = OEM2Ansi(sMText);
        report.eingang = eingang;
        m_step.run(report, profil());
        sMelder.clear();
        sGruppe.clear();
        sMeldung.clear();
        sMText.clear();
    }
}
