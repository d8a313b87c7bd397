/*
 * Follows an event over its printed lines and reports it as a detector or a control group event;
 * its cleaning, date and time helpers also serve the other recognisers. In WerteSatzAus a keyword
 * line sets intLoop to 1, and the counter moves on as the group line and the text line arrive.
 * Control groups are steered by bSteuGrpJN and intLoop alone; detector events also need bFeuerDa,
 * bGrupperDa and bMelderDa. melde() builds the DetectorReport from the shared fields and runs it
 * with the matching profile, after which the event texts and the counter are cleared.
 */
#include "firepanels/esser_iq8c_m.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

#include <cctype>
#include <limits>

TFmEsser_IQ8C_M* FmEsser_IQ8C_M = nullptr;

namespace {

const QByteArray kKeinMeldertext = "kein Meldertext";

struct Stichwort {
    QByteArray wort;
    QByteArray meldung;
    bool steuergruppe;
};

// Applied in this order; a later keyword overwrites an earlier one's values.
const Stichwort kStichworte[] = {
    {"A N G E S T E U E R T", "Angesteuert", true}, {"F E U E R", "Feuer", false},
    {"T E S T - A L A R M", "Test Alarm", false},   {"Techn. - A L A R M", "Techn. Alarm", false},
    {"T E C H - A L A R M", "Techn. Alarm", false},
};

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blanks, so umlauts at either end of a line would be cut off.
bool istSteuerOderBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Panel date, time, detector and group go on as built: the bytes in the
// system's ANSI code page.
QString alsText(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

}  // namespace

TFmEsser_IQ8C_M::TFmEsser_IQ8C_M(QObject* parent) : QObject(parent) { }

QByteArray TFmEsser_IQ8C_M::CheckSonderzeichen(const QByteArray& strWert)
{
    QByteArray s = strWert;
    for (const char c : {'\x18', '\x0A', '\x9D', '\x08', '\x1B'})
        s.replace(QByteArray(1, c), QByteArray());
    // Trimmed after the removal, so blanks next to a removed byte go too. HoleDatum and
    // HoleUhrzeit count from the end and need the date to stand there.
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && istSteuerOderBlank(s[von]))
        ++von;
    while (bis > von && istSteuerOderBlank(s[bis - 1]))
        --bis;
    s = s.sliced(von, bis - von);
    // What is left below 0x20 is no part of a text (NUL, BEL, ...); a tab is.
    s.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
    return s;
}

QString TFmEsser_IQ8C_M::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

QByteArray TFmEsser_IQ8C_M::HoleDatum(const QByteArray& sWert)
{
    const QByteArray tagMonat = charpos::rechts(sWert, 7);
    const QDate heute = ReportStep::now().date();
    int jahr = heute.year();
    // "dd.MM." after today was printed last year (read after midnight on 31 December).
    const QList<QByteArray> teile = tagMonat.trimmed().split('.');
    // On 1 January "31.12." splits into "31", "12" and an empty third part; month 12 is after
    // month 1, so the year before is used. A field of another shape gets the current year.
    if (teile.size() == 3 && teile[2].isEmpty()) {
        bool tagOk = false;
        bool monatOk = false;
        const int tag = teile[0].toInt(&tagOk);
        const int monat = teile[1].toInt(&monatOk);
        if (tagOk && monatOk && (monat > heute.month() || (monat == heute.month() && tag > heute.day())))
            --jahr;
    }
    return tagMonat + QByteArray::number(jahr).rightJustified(4, '0');
}

QByteArray TFmEsser_IQ8C_M::HoleMelder(const QByteArray& sSatz, qsizetype nachDoppelpunkt)
{
    // Up to the end of the first run of digits; the field's blanks stay.
    qsizetype i = nachDoppelpunkt - 1;
    // nachDoppelpunkt is 1-based, i 0-based. For "Melder: 03 Flur" and 8 the loops stop at i = 10,
    // and characters 8 to 10 give " 03".
    const qsizetype n = sSatz.size();
    while (i < n && !std::isdigit(static_cast<unsigned char>(sSatz[i])))
        ++i;
    if (i >= n)
        return {};
    while (i < n && std::isdigit(static_cast<unsigned char>(sSatz[i])))
        ++i;
    return charpos::zeichen(sSatz, nachDoppelpunkt, i);
}

QByteArray TFmEsser_IQ8C_M::HoleUhrzeit(const QByteArray& sWert)
{
    const qsizetype n = sWert.size();
    const QByteArray fenster = charpos::zeichen(sWert, n - 15, n - 7);
    const QByteArray ohneBlanks = fenster.trimmed();
    // A trimmed "8:05" becomes "08:05", whose 5 characters then get ":00". With a two-digit hour
    // the window keeps its blanks, so a padded "08:05" is longer than 5 and gets no seconds here.
    QByteArray zeit = charpos::position(ohneBlanks, ":") == 2 ? "0" + ohneBlanks : fenster;
    if (zeit.size() == 5)
        zeit += ":00";
    return zeit;
}

// Joins the digits from the whole line, so "1 / 23" gives "123".
QByteArray TFmEsser_IQ8C_M::HoleZahlen(const QByteArray& sSatz)
{
    QByteArray ziffern;
    for (const char c : sSatz)
        if (c >= '0' && c <= '9')
            ziffern += c;
    return ziffern;
}

const ReportProfile& TFmEsser_IQ8C_M::profilMelder()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Esser IQ8C, Feuer und Alarme");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::GueltigkeitZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch Melder ");
        p.fehlerImmer = true;
        p.fallback = true;
        p.kurzeZeitErgaenzen = true;
        p.zeitVorSendenErgaenzen = true;
        p.setztTestMelderDa = false;
        p.traceOhneBlanks = false;
        return p;
    }();
    return profil;
}

const ReportProfile& TFmEsser_IQ8C_M::profilSteuergruppe()
{
    static const ReportProfile profil = [] {
        // Starts as a copy of the detector profile, so a change there carries over to the fields
        // not set again here.
        ReportProfile p = profilMelder();
        p.name = QStringLiteral("Esser IQ8C, Steuergruppen");
        p.testLaeuft = ReportProfile::TestLaeuft::TestflagOhneTestmelder;
        p.fehlerImmer = false;
        p.setztTestMelderDa = true;
        p.traceOhneBlanks = true;
        return p;
    }();
    return profil;
}

void TFmEsser_IQ8C_M::melde(const ReportProfile& profile, const QDateTime& eingang)
{
    DetectorReport report;
    report.datum = alsText(sBMZDatum);
    report.uhrzeit = alsText(sBMZUhrzeit);
    report.ereignis = OEM2Ansi(sMeldung);
    report.melder = alsText(sMelder);
    report.gruppe = alsText(sGruppe);
    report.text = OEM2Ansi(sMText);
    report.eingang = eingang;
    m_step.run(report, profile);
}

void TFmEsser_IQ8C_M::Zuruecksetzen()
{
    bFeuerDa = false;
    bGrupperDa = false;
    bMelderDa = false;
    bSteuGrpJN = false;
    intLoop = 0;
    sMeldung.clear();
    sGruppe.clear();
    sMelder.clear();
    sMText.clear();
    sBMZDatum.clear();
    sBMZUhrzeit.clear();
}

void TFmEsser_IQ8C_M::WerteSatzAus(const QByteArray& strSatz)
{
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    const QByteArray line = CheckSonderzeichen(strSatz);
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + OEM2Ansi(line));

    // Counts the line after the group line: keyword 1, group 2, and here 3 for the text. It stands
    // before the keyword loop so that a new keyword still starts at 1.
    if (bFeuerDa && bGrupperDa)
        ++intLoop;

    for (const Stichwort& s : kStichworte) {
        if (!line.contains(s.wort))
            continue;
        sMeldung = s.meldung;
        bSteuGrpJN = s.steuergruppe;
        intLoop = 1;
        if (s.steuergruppe) {
            // Clearing bFeuerDa shuts off the detector branches below, and 00 fills the detector
            // field, which a control group does not have.
            bFeuerDa = false;
            sMelder = "00";
        } else {
            bFeuerDa = true;
        }
        sBMZDatum = HoleDatum(line);
        sBMZUhrzeit = HoleUhrzeit(line);
    }

    bool gemeldet = false;
    if (bSteuGrpJN && intLoop == 2) {
        intLoop = 3;
        bool ok = false;
        // "Steuerung: 0007" gives "SG7", as the number loses its leading zeros. Without digits, or
        // with a number too large for int, sGruppe stays as it was and the next line still
        // completes the event.
        const int n = HoleZahlen(line).toInt(&ok);
        if (ok)
            sGruppe = "SG" + QByteArray::number(n);
    } else if (bSteuGrpJN && intLoop >= 3) {
        bSteuGrpJN = false;
        sMText = line.isEmpty() ? kKeinMeldertext : line;
        melde(profilSteuergruppe(), eingang);
        gemeldet = true;
    } else {
        // This is still the keyword line; the 2 makes the next line the one with the group number.
        if (bSteuGrpJN && intLoop == 1)
            intLoop = 2;

        const bool hatMelder = line.contains("Melder");
        const bool hatGruppe = line.contains("Gruppe");
        if (hatMelder && hatGruppe && bFeuerDa) {
            ++intLoop;
            const qsizetype p = charpos::position(line, "Melder");
            // Searched from p on, so that the group's colon is not taken.
            const qsizetype doppelpunkt = charpos::position(line, ":", p);
            // A field without a digit gives an empty detector: it is
            // reported, and the validity check of the interface test refuses it.
            sMelder = doppelpunkt > 0 ? HoleMelder(line, doppelpunkt + 1) : charpos::zeichen(line, p, p + 1);
            bMelderDa = true;
            const QByteArray davor = charpos::links(line, p - 1);
            const qsizetype gruppeDp = charpos::position(davor, ":");
            sGruppe = gruppeDp > 0 ? charpos::ab(davor, gruppeDp + 1) : davor;
            if (!sGruppe.isEmpty())
                bGrupperDa = true;
        }
        // The test of bGrupperDa keeps a detector text that mentions "Gruppe" from replacing the
        // group already found.
        if (hatGruppe && !hatMelder && bFeuerDa && !bGrupperDa) {
            ++intLoop;
            const qsizetype g = charpos::position(line, "Gruppe");
            const qsizetype doppelpunkt = charpos::position(line, ":", g);
            sGruppe = doppelpunkt > 0 ? charpos::ab(line, doppelpunkt + 1) : charpos::ab(line, g);
            if (!sGruppe.isEmpty()) {
                bGrupperDa = true;
                bMelderDa = true;
                sMelder = "00";
            }
        }
        if (intLoop >= 3)
            sMText = line.isEmpty() ? kKeinMeldertext : line;
        if (bMelderDa && bGrupperDa && bFeuerDa && intLoop >= 3) {
            // The flags go down before melde(), so the event counts as finished while its report
            // runs.
            bMelderDa = false;
            bGrupperDa = false;
            bFeuerDa = false;
            melde(profilMelder(), eingang);
            gemeldet = true;
        }
    }

    // Date and time are left for the next keyword line to overwrite. With intLoop at 0, later
    // lines are not taken as text until a keyword starts a new event.
    if (gemeldet) {
        sMelder.clear();
        sGruppe.clear();
        sMeldung.clear();
        sMText.clear();
        intLoop = 0;
    }
}
