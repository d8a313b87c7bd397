/*
 * Sorts printer lines into record types and collects an event until its closing line. In
 * CheckDataRecord a date line starts afresh, a keyword line names the event, a "Gruppe" line gives
 * group and detector, other lines become text, and a dash line triggers SendEvent and clears the
 * state. Everything is handed on through members, so the result depends on the order of the lines.
 * Keyword lines are recognised by the table that SetKeyWords fills, and the flag m_f1 selects
 * small differences in cutting numbers and text.
 */
#include "firepanels/nsc_solution_f1.h"

#include "platform/codepage.h"
#include "workflow/bmalib.h"

TFmNSC_Solution_F2_NeuFirmeware* FmNSC_Solution_F2_NeuFirmeware = nullptr;
TFmNSC_Solution_F1* FmNSC_Solution_F1 = nullptr;

namespace {

bool istSteuerOderBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

QByteArray getrimmt(const QByteArray& s)
{
    qsizetype von = 0;
    qsizetype bis = s.size();
    while (von < bis && istSteuerOderBlank(s[von]))
        ++von;
    while (bis > von && istSteuerOderBlank(s[bis - 1]))
        --bis;
    return s.sliced(von, bis - von);
}

QByteArray ziffern(const QByteArray& s)
{
    QByteArray z;
    for (const char c : s)
        if (c >= '0' && c <= '9')
            z += c;
    return z;
}

QByteArray datumsText(const QByteArray& row)
{
    QByteArray s = row;
    // "05-03-2024  10:15:00" gives "05.03.2024"; a shorter date is freed of the blanks behind it
    // by the trimming.
    return getrimmt(s.replace('-', '.').left(10));
}

// Characters 13 to 20, so two characters are skipped after a ten-character date.
QByteArray zeitText(const QByteArray& row) { return getrimmt(row.mid(12, 8)); }

QString alsText(const QByteArray& bytes) { return platform::fromAnsi(bytes); }

}  // namespace

void LadeNSCSchluesselwoerter()
{
    if (FmNSC_Solution_F2_NeuFirmeware)
        FmNSC_Solution_F2_NeuFirmeware->SetKeyWords();
    if (FmNSC_Solution_F1)
        FmNSC_Solution_F1->SetKeyWords();
}

TFmNSC_Satzerkennung::TFmNSC_Satzerkennung(bool f1, QObject* parent) : QObject(parent), m_f1(f1) { }

void TFmNSC_Satzerkennung::SetKeyWords()
{
    // Emptied first, so that unused entries have no word and CheckKeyWord passes over them.
    RecKeywords.fill(TRecKeyword{});
    // The last value becomes the record type in CheckDataRecord: 1 and 2 both start an event, and
    // 2 also gives its group the prefix "SG".
    RecKeywords[0] = {1, "Alarm", 1};
    RecKeywords[1] = {2, "Testalarm", 1};
    RecKeywords[2] = {3, "Aktiviert", 2};
}

QByteArray TFmNSC_Satzerkennung::RemoveControlChar(const QByteArray& s)
{
    QByteArray r = s;
    for (const char c : {'\x18', '\x0A', '\x9D', '\x1B'})
        r.replace(QByteArray(1, c), QByteArray());
    return r;
}

QString TFmNSC_Satzerkennung::OEM2Ansi(const QByteArray& Value) { return platform::fromOem(Value); }

int TFmNSC_Satzerkennung::CheckKeyWord(const QByteArray& row) const
{
    const QString zeile = alsText(row).toUpper();
    // The whole line has to equal the word, ignoring case, so "Testalarm" is not taken for
    // "Alarm". The -1 for no match ends up as a text row.
    for (const TRecKeyword& k : RecKeywords)
        if (!k.sWord.isEmpty() && alsText(k.sWord).toUpper() == zeile)
            return k.iAktion;
    return -1;
}

bool TFmNSC_Satzerkennung::CheckDate(const QByteArray& row)
{
    return ReportStep::leseDatum(alsText(datumsText(row))).has_value();
}

bool TFmNSC_Satzerkennung::CheckTime(const QByteArray& row)
{
    return ReportStep::leseUhrzeit(alsText(zeitText(row))).has_value();
}

QByteArray TFmNSC_Satzerkennung::GetDateFromString(const QByteArray& row)
{
    return CheckDate(row) ? datumsText(row) : QByteArray();
}

QByteArray TFmNSC_Satzerkennung::GetTimeFromString(const QByteArray& row)
{
    return CheckTime(row) ? zeitText(row) : QByteArray();
}

QByteArray TFmNSC_Satzerkennung::GetGroup(const QByteArray& row)
{
    const QByteArray rest = row.mid(6);
    const qsizetype strich = rest.indexOf('/');
    // "Gruppe 12/3" gives "12". Without a slash the group is empty, and CheckDataRecord then sends
    // nothing.
    return strich < 0 ? QByteArray() : ziffern(rest.left(strich));
}

QByteArray TFmNSC_Satzerkennung::GetDetector(const QByteArray& row) const
{
    const qsizetype strich = row.indexOf('/');
    if (strich < 0)
        return {};
    QByteArray nr = row.mid(strich + 1);
    // The cut keeps digits further right out of the number. For "Gruppe 12/3.1 [Flur]" the dot
    // ends it with m_f1 set, giving "3"; otherwise the bracket does, giving "31". With m_f1 set
    // but no dot, the bracket is used as well.
    qsizetype ende = m_f1 ? nr.indexOf('.') : -1;
    if (ende < 0)
        ende = nr.indexOf('[');
    if (ende >= 0)
        nr.truncate(ende);
    return ziffern(nr);
}

void TFmNSC_Satzerkennung::trace(const QString& line)
{
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(line);
}

QByteArray TFmNSC_Satzerkennung::nrNachKlammer(const QByteArray& row, const QByteArray& pfeil)
{
    trace(alsText(row));
    const qsizetype klammer = row.indexOf(']');
    if (klammer < 0)
        return {};
    QByteArray nr = row.mid(klammer + 1);
    // Dots are dropped and the digits move together: "] 1.04 <-" gives " 104 ", with the blanks
    // kept.
    nr.replace(".", "");
    nr.replace(pfeil, "");
    trace(alsText(nr));
    return nr;
}

QByteArray TFmNSC_Satzerkennung::GetInputNr(const QByteArray& row) { return nrNachKlammer(row, "<-"); }

QByteArray TFmNSC_Satzerkennung::GetOutputNr(const QByteArray& row) { return nrNachKlammer(row, "->"); }

// Runs at a date line and after a closing line. iSatzArt is left out because it is worked out anew
// for each line.
void TFmNSC_Satzerkennung::ResetVars()
{
    bEventYN = false;
    bSGGroupYN = false;
    strDetectorDate.clear();
    strDetectorTime.clear();
    strEvent.clear();
    strGroup.clear();
    strDetector.clear();
    strMessageRow_1.clear();
    strMessageRow_2.clear();
}

const ReportProfile& TFmNSC_Satzerkennung::profil()
{
    static const ReportProfile profil = [] {
        ReportProfile p;
        p.name = QStringLiteral("NSC Solution F1/F2");
        p.testLaeuft = ReportProfile::TestLaeuft::TestflagOhneTestmelder;
        p.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
        p.gueltigkeit = ReportProfile::Gueltigkeit::GruppeUndMelder;
        p.fehlerText = QStringLiteral("Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
        p.fallback = true;
        p.kurzeZeitErgaenzen = true;
        return p;
    }();
    return profil;
}

void TFmNSC_Satzerkennung::SendEvent()
{
    DetectorReport report;
    report.eingang = ReportStep::now();
    // A row containing "%" is not used as text at all, not even in part.
    const QByteArray zeile1 = strMessageRow_1.contains('%') ? QByteArray() : strMessageRow_1;
    const QByteArray zeile2 = strMessageRow_2.contains('%') ? QByteArray() : strMessageRow_2;
    // The second row goes in front, with nothing between: "Flur" followed by "EG" becomes
    // "EGFlur".
    QByteArray text = getrimmt(zeile2) + getrimmt(zeile1);
    if (text.isEmpty())
        text = "Kein Text vorhanden";
    if (bSGGroupYN)
        strGroup = "SG" + strGroup;
    if (m_f1) {
        text.replace("[", "");
        text.replace("]", "");
    }
    report.datum = alsText(strDetectorDate);
    report.uhrzeit = alsText(strDetectorTime);
    report.ereignis = OEM2Ansi(strEvent);
    report.melder = alsText(strDetector);
    report.gruppe = alsText(strGroup);
    report.text = OEM2Ansi(text);
    m_step.run(report, profil());
}

void TFmNSC_Satzerkennung::CheckDataRecord(const QByteArray& strAuswertung)
{
    const QByteArray row = RemoveControlChar(getrimmt(strAuswertung));
    // Checked again after the removal, because a line of nothing but 0x9D survives the first
    // trimming. Blank lines must not take up a text row.
    if (getrimmt(row).isEmpty())
        return;

    iSatzArt = CheckKeyWord(row);
    // Later tests override earlier ones: dashes win over "Gruppe", that over a date, and a date
    // over a keyword.
    if (CheckDate(row))
        iSatzArt = 0;
    if (row.contains("Gruppe"))
        iSatzArt = 3;
    if (row.contains("- - - -"))
        iSatzArt = 99;

    switch (iSatzArt) {
    case 0:
        // Must come before the new date is stored. An event still waiting for its closing line is
        // dropped here.
        ResetVars();
        strDetectorDate = GetDateFromString(row);
        // Only the date decides the record type, so the time may come back empty.
        strDetectorTime = GetTimeFromString(row);
        break;
    case 1:
    case 2:
        strEvent = row;
        bEventYN = true;
        bSGGroupYN = iSatzArt == 2;
        break;
    // Taken even before the event line, as group and detector are needed only at the closing line.
    case 3:
        strGroup = GetGroup(row);
        strDetector = GetDetector(row);
        break;
    case 99:
        // Leaves without a reset, so a dash line between the date and the event does not lose what
        // was collected.
        if (!bEventYN)
            break;
        // An arrow in the closing line replaces the detector of the group line with the input or
        // output number; the group still comes from the "Gruppe" line.
        if (row.contains("<-"))
            strDetector = GetInputNr(row);
        if (row.contains("->"))
            strDetector = GetOutputNr(row);
        // An event lacking either number is discarded without a report, since the reset follows in
        // both cases.
        if (!getrimmt(strGroup).isEmpty() && !getrimmt(strDetector).isEmpty())
            SendEvent();
        ResetVars();
        break;
    default:
        if (!bEventYN)
            break;
        // The first text row is kept, while each further one overwrites the second, so of three
        // rows the first and the last remain.
        if (strMessageRow_1.isEmpty())
            strMessageRow_1 = row;
        else
            strMessageRow_2 = row;
        break;
    }
}
