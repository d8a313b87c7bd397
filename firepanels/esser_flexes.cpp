/*
 * Recognises events in a panel's printed lines with a small state machine and hands each on as a
 * DetectorReport. In WerteAus a keyword line sets iSatz to 1, the group line sets it to 2, and the
 * line after that completes the event and returns it to 0. bSteuGrpJN selects the control group
 * path, and bTestAlarm marks alarms whose text is taken from the group line. Lines are decoded
 * first and turned back into bytes for the date and time helpers of TFmEsser_IQ8C_M.
 */
#include "firepanels/esser_flexes.h"

#include "firepanels/charpos.h"
#include "firepanels/esser_iq8c_m.h"
#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmEsser_FlexS* FmEsser_FlexS = nullptr;

namespace {

struct Stichwort {
    const char* wort;
    const char* meldung;
    enum Art { Steuergruppe, TestAlarm, Feuer } art;
};

// Applied in this order; a later keyword overwrites an earlier one's values.
const Stichwort kStichworte[] = {
    {"A N G E S T E U E R T", "Angesteuert", Stichwort::Steuergruppe},
    {"Techn. - A L A R M", "Techn. Alarm", Stichwort::TestAlarm},
    {"T E C H - A L A R M", "Techn. Alarm", Stichwort::TestAlarm},
    {"T E S T - A L A R M", "Test Alarm", Stichwort::TestAlarm},
    {"F E U E R", "Feuer", Stichwort::Feuer},
};

// Characters von to bis (1-based, inclusive) of s; what lies outside is left out.
QString zeichen(const QString& s, qsizetype von, qsizetype bis)
{
    // For "Gruppe: 12" and 9 to 12, bis is cut to 10 and the result is "12".
    von = std::max<qsizetype>(von, 1);
    bis = std::min(bis, s.size());
    return bis < von ? QString() : s.mid(von - 1, bis - von + 1);
}

// 1-based position of teil in s, 0 when absent.
qsizetype position(const QString& s, const QString& teil) { return s.indexOf(teil) + 1; }

// The 8-bit line for the helpers shared with the IQ8C recogniser; the
// decoded text maps one character to one byte.
QByteArray alsBytes(const QString& s) { return platform::toAnsi(s); }
QString alsText(const QByteArray& b) { return platform::fromAnsi(b); }

}  // namespace

TFmEsser_FlexS::TFmEsser_FlexS(QObject* parent) : QObject(parent) { }

QByteArray TFmEsser_FlexS::AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen)
{
    // Has to run on the raw bytes, before OEM2Ansi: 0x9D lies above ASCII and would otherwise be
    // decoded into a text character.
    return charpos::ohne(strSteuerzeichen, "\x18\x0A\x9D\x08\x1B");
}

QString TFmEsser_FlexS::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

const ReportProfile& TFmEsser_FlexS::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("Esser FlexES");
        p.testLaeuft = ReportProfile::TestLaeuft::TestflagOhneTestmelder;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = true;
        return p;
    }();
    return profil;
}

void TFmEsser_FlexS::trace(const QString& text)
{
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(text);
}

void TFmEsser_FlexS::Zuruecksetzen()
{
    strDatum.clear();
    strUhrzeit.clear();
    strEreignis.clear();
    strGruppenNr.clear();
    strMelderNr.clear();
    strMeldung.clear();
    strTestMeldung.clear();
    iSatz = 0;
    bEreigDa = bGruppeDa = bMeldungDa = bTestAlarm = bSteuGrpJN = false;
}

void TFmEsser_FlexS::WerteAus(const QByteArray& strAuswertung)
{
    if (TFmBMALib::istNeuerLauf(m_lauf))
        Zuruecksetzen();
    const QString line = OEM2Ansi(AusschneidenSteuerzeichen(strAuswertung));
    const QByteArray bytes = alsBytes(line);
    const QDateTime eingang = ReportStep::now();
    if (!line.isEmpty())
        trace(QStringLiteral("-> ") + line);

    for (const Stichwort& s : kStichworte) {
        if (!line.contains(QLatin1String(s.wort)))
            continue;
        strEreignis = QLatin1String(s.meldung);
        bEreigDa = true;
        // A keyword in the middle of an event sets the state back to 1, so the unfinished event is
        // replaced and not reported.
        iSatz = 1;
        if (s.art == Stichwort::Steuergruppe) {
            bSteuGrpJN = true;
            bTestAlarm = false;
            // Both helpers count columns from the end of the line, so the date has to be the last
            // thing on it.
            strUhrzeit = alsText(TFmEsser_IQ8C_M::HoleUhrzeit(bytes));
            strDatum = alsText(TFmEsser_IQ8C_M::HoleDatum(bytes));
            trace(QStringLiteral("SG Text : ") + line);
            trace(QStringLiteral("SG Uhrzeit :") + strUhrzeit);
            trace(QStringLiteral("SG Datum :") + strDatum);
            continue;
        }
        strTestMeldung.clear();
        bSteuGrpJN = false;
        bTestAlarm = s.art == Stichwort::TestAlarm;
        strUhrzeit = alsText(TFmEsser_IQ8C_M::HoleUhrzeit(bytes));
        // The helper returns a window such as " 08:05:00" with its blank; trimmed it has 8
        // characters and is stored that way. Other lengths than 7 and 8 stay as delivered.
        const QString t = strUhrzeit.trimmed();
        if (t.size() == 7)
            strUhrzeit = QLatin1Char('0') + t;
        else if (t.size() == 8)
            strUhrzeit = t;
        // The day and month trimmed; the year as the IQ8C recogniser gives it
        // (a day after today was printed last year).
        const QByteArray tagMonat = alsBytes(line.right(7).trimmed());
        strDatum = alsText(TFmEsser_IQ8C_M::HoleDatum(tagMonat)).trimmed();
    }

    const qsizetype steuerung = position(line, QStringLiteral("Steuerung:"));
    const qsizetype gruppe = position(line, QStringLiteral("Gruppe:"));
    const qsizetype melder = position(line, QStringLiteral("Melder:"));
    if (steuerung > 0 && bSteuGrpJN) {
        trace(QStringLiteral("SG -> ") + line);
        iSatz = 2;
        strMelderNr = QStringLiteral("00");
        // In "Steuerung: 0007" the position is 1, and characters 12 to 15 give "SG0007".
        strGruppenNr = QStringLiteral("SG") + zeichen(line, steuerung + 11, steuerung + 14);
        bGruppeDa = true;
        trace(QStringLiteral("SG Gruppe ") + strGruppenNr);
        // iSatz is already 2, so without this return the group line itself would be taken as the
        // message.
        return;
    }
    if (gruppe > 0 && melder > 0 && iSatz == 1) {
        // In "Gruppe: 0012 Melder: 03" gruppe is 1 and melder 14, so characters 9 to 12 and 22 to
        // 23 are taken. What follows the detector number is kept only for test and technical
        // alarms.
        strGruppenNr = zeichen(line, gruppe + 8, gruppe + 11);
        strMelderNr = zeichen(line, melder + 8, melder + 9);
        bGruppeDa = true;
        iSatz = 2;
        strTestMeldung = bTestAlarm ? line.mid(melder + 9) : QString();
        return;
    }
    // A group without a detector field is reported as detector 00.
    if (gruppe > 0 && !bSteuGrpJN && iSatz == 1) {
        strGruppenNr = zeichen(line, gruppe + 8, gruppe + 11);
        strMelderNr = QStringLiteral("00");
        bGruppeDa = true;
        iSatz = 2;
        strTestMeldung = bTestAlarm ? line.mid(9) : QString();
        return;
    }

    if (iSatz == 2 && bSteuGrpJN) {
        strMeldung = line.trimmed();
        // The 0 also keeps the next block from handling the same line again.
        iSatz = 0;
        bMeldungDa = true;
        trace(QStringLiteral("SG Meldung ") + strMeldung);
    }
    if (iSatz == 2) {
        // Text kept from the group line wins over this line, yet the report waits for this line to
        // arrive. An empty line counts as well and, with nothing kept, gives an empty text.
        const QString test = strTestMeldung.trimmed();
        strMeldung = test.isEmpty() ? line.trimmed() : test;
        bMeldungDa = true;
        iSatz = 0;
    }
    if (bEreigDa && bGruppeDa && bMeldungDa) {
        DetectorReport report;
        report.datum = strDatum;
        report.uhrzeit = strUhrzeit;
        report.ereignis = strEreignis;
        report.melder = strMelderNr;
        report.gruppe = strGruppenNr;
        report.text = strMeldung;
        report.eingang = eingang;
        m_step.run(report, profil());
        // Date and time stay until the next keyword line overwrites them; iSatz is already 0 here.
        strGruppenNr.clear();
        strMelderNr.clear();
        strMeldung.clear();
        strEreignis.clear();
        bEreigDa = bGruppeDa = bMeldungDa = bTestAlarm = bSteuGrpJN = false;
    }
}
