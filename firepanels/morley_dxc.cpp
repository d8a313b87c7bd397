/*
 * Builds a fire alarm report from several printer lines, fed one at a time to WerteDatenSatzAus. A
 * date line opens an event, an "Element:" line gives group, detector and text, and the line with
 * FEUERALARM makes melde pass the collected members to the report step. The members carry the
 * event from call to call, so the lines have to come in the printed order, and anything before a
 * date line is ignored.
 */
#include "firepanels/morley_dxc.h"

#include "firepanels/charpos.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmMorley_DXc* FmMorley_DXc = nullptr;

namespace {

const QString kFeueralarm = QStringLiteral("FEUERALARM");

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

QString mitPunkten(const QString& zeile)
{
    QString s = zeile;
    return getrimmt(s.replace(QLatin1Char('/'), QLatin1Char('.')));
}

bool istZiffer(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

TFmMorley_DXc::TFmMorley_DXc(QObject* parent) : QObject(parent) { }

QByteArray TFmMorley_DXc::AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen)
{
    return charpos::ohne(strSteuerzeichen, "\x18\x0A\x9D\x1B");
}

QString TFmMorley_DXc::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

bool TFmMorley_DXc::CheckDatum(const QString& sSatz)
{
    const QString d = mitPunkten(sSatz).left(8);
    for (const char* form : {"dd.MM.yy", "d.M.yy", "dd.MM.yyyy", "d.M.yyyy"})
        if (QDate::fromString(d, QLatin1String(form)).isValid())
            return true;
    return false;
}

QString TFmMorley_DXc::HoleDatum(const QString& sZeile)
{
    const QString d = mitPunkten(sZeile);
    // "05/03/24 10:15:00" is first turned into "05.03.24 10:15:00", then "05.03." + "20" + "24"
    // gives "05.03.2024".
    return d.left(6) + QStringLiteral("20") + d.mid(6, 2);
}

// The blank between date and time is the 9th character and stays: "05/03/24 10:15:00" gives "
// 10:15:00".
QString TFmMorley_DXc::HoleUhrzeit(const QString& sZeile) { return getrimmt(sZeile).mid(8); }

const ReportProfile& TFmMorley_DXc::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Morley DXc");
        p.testLaeuft = ReportProfile::TestLaeuft::Testflag;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = true;
        return p;
    }();
    return profil;
}

// sEreignis is left as it is, since melde puts FEUERALARM in place of a blank one.
void TFmMorley_DXc::Zuruecksetzen()
{
    bDatumDa = false;
    bElementDa = false;
    sDatum.clear();
    sUhrzeit.clear();
    sGruppenNr.clear();
    sMelderNr.clear();
    sMeldung.clear();
}

void TFmMorley_DXc::melde(const QDateTime& eingang)
{
    DetectorReport report;
    report.datum = sDatum;
    report.uhrzeit = sUhrzeit;
    // WerteDatenSatzAus sets sEreignis only after the report, so the first alarm relies on this
    // fallback.
    report.ereignis = getrimmt(sEreignis).isEmpty() ? kFeueralarm : sEreignis;
    report.melder = sMelderNr;
    report.gruppe = sGruppenNr;
    report.text = sMeldung;
    report.eingang = eingang;
    m_step.run(report, profil());
}

void TFmMorley_DXc::WerteDatenSatzAus(const QByteArray& strSatz)
{
    // Checked before the line is read, so that it cannot complete an event begun in the previous
    // run.
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    const QString line = OEM2Ansi(AusschneidenSteuerzeichen(strSatz));
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty() && FmBMALib)
        FmBMALib->SchreibeBMATrace(QStringLiteral("-> ") + line);

    if (CheckDatum(line)) {
        sDatum = HoleDatum(line);
        sUhrzeit = HoleUhrzeit(line);
        bDatumDa = true;
        // A date line only refreshes date and time.
        return;
    }
    if (!bDatumDa)
        return;

    if (line.contains(QLatin1String("Element:"))) {
        bElementDa = true;
        const QString u = line.mid(8);
        const qsizetype s = u.indexOf(QLatin1Char('/'));
        if (s >= 0) {
            // Digits are appended, which is why both numbers are cleared after a report. "Element:
            // 03/012 Flur" gives group "03", detector "012" and the text " Flur".
            for (const QChar c : u.left(s))
                if (istZiffer(c))
                    sGruppenNr += c;
            const QString danach = u.mid(s + 1);
            qsizetype textAb = 0;
            // Only the first three characters after the slash can belong to the detector number;
            // the text begins behind the last digit among them, or directly after the slash when
            // there is none.
            for (qsizetype i = 0; i < qMin<qsizetype>(3, danach.size()); ++i) {
                if (istZiffer(danach[i])) {
                    sMelderNr += danach[i];
                    textAb = i + 1;
                }
            }
            sMeldung = danach.mid(textAb);
            return;
        }
    }

    const bool feueralarm = line.contains(kFeueralarm);
    // Each further text line replaces the text, so the last one before the alarm counts. The alarm
    // line is left out, or it would overwrite the detector text.
    if (bElementDa && !feueralarm)
        sMeldung = getrimmt(line);
    if (feueralarm) {
        // melde reads the members, so they are cleared only afterwards. Date and time may stay:
        // with bDatumDa false they are not used until the next date line has replaced them.
        melde(eingang);
        sMelderNr.clear();
        sGruppenNr.clear();
        sMeldung.clear();
        bDatumDa = false;
        bElementDa = false;
        sEreignis = kFeueralarm;
    }
}
