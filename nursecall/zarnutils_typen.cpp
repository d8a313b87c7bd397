// Call types, buttons, module types and the button status of
// TFrmCuravox_Zarn_Utils.
#include "nursecall/zarnutils.h"

#include <algorithm>

namespace {

// The position fixes the number: InitRufarten gives entry i the ID i + 1, so "Ruf" at index 6
// becomes 7 and "Vitalruf" at index 19 becomes 20, matching the Taste ids. The empty fifth string
// holds number 5 open; removing it would shift each later call type by one.
const char* const kRufarten[40] = {
    "Stoerung", "Stoerung Z-Bus", "Stoerung Taste", "Abwurf", "", "Warten", "Ruf", "Diagnostikruf",
    "Bad/WC-Ruf", "Notruf", "Bad/WC-Notruf", "Arztruf", "Rearuf", "AW 1", "AW 2", "AT-WC", "Gespraech",
    "Ansprechen", "VitalWarten", "Vitalruf", "Ela", "Feuer", "Durchsage", "Tuerruf", "Tueroeffner",
    "Fern-Identifikation", "Dienst", "Zusammenschaltung", "Ruf/Notruf", "Extern", "Extern", "Extern", "Extern",
    "Extern", "Extern", "Extern", "Extern", "Extern", "Extern", "Extern",
};

struct ModulTyp {
    int typ;
    const char* bezeichnung;
    const char* kuerzel;
};

// The model code of a row is "CVX-" and its three digits.
const ModulTyp kModulTypen[] = {
    {1, "Ruf- Abstelltaster, RJ45, Micro", "RAT"},
    {2, "Ruf- Anwesenheitstaster", "RAW"},
    {3, "Ruf- Abstelltaster (WC-Bereich)", "RAT"},
    {4, "Ruftaster", "RT"},
    {5, "Arztruftaster", "ART"},
    {6, "Zug und Abstelltaster (WC-Bereich)", "ZAT"},
    {7, "Anwesenheitstaster grün", "AWT"},
    {8, "Anwesenheitstaster gelb", "AWT"},
    {9, "Anwesenheitstaster grün und gelb", "AWT"},
    {10, "Zugtaster", "ZT"},
    {11, "Abstelltaster, Micro, WC-Bereich", "AT"},
    {12, "2 RJ11-Buchsen für Monitorgeräte", "MON"},
    {13, "Ruftaster, RJ45-Buchse, Micro", "RT"},
    {14, "2 Eingänge, 2 Relaisausgänge", "IO"},
    {15, "Pneumatiktaster mit Schlauchanschluß", "PNT"},
    {16, "Ruftaster, Arztruftaster", "RAR"},
    {17, "Zug-/Abstelltaster", "ZAT"},
    {18, "Ruftaster mit AW-Reader", "RTR"},
    {19, "Zimmerleuchte rot,weiß,gelb,grün", "ZL"},
    {20, "Zimmerleuchte 4 Klemmen für FremdLampe", "ZL"},
    {21, "Ruftaster, RJ45-Buchse, Micro", "RT"},
    {22, "Ruf- Abstelltaster, Micro, (WC-Bereich)", "RAT"},
    {23, "Ruf- Abstelltaster, RJ45-Buchse", "RAT"},
    {24, "Ruftaster, Micro", "RT"},
    {25, "Interface zur Anschaltung alle NS von Zolt", "IF"},
    {26, "Ruftaster, Arztruftaster, AW grün und gelb", "RAR"},
    {27, "Displaymodul für den Zimmerbus", "DM"},
    {28, "Zimmerleuchte 3 Klemmen (Fremdleuchte Signal 3)", "ZL"},
    {29, "Ruftaster, 6 Ela-Kanäle, keine Sprache", "RTE"},
    {30, "Ruftaster, Anschluß für 1 Ela-Kanal, keine Sprache", "RTE"},
    {40, "Zimmerterminal mit 4 Tasten, Sprache", "ZT4"},
    {41, "Zimmerterminal für Dienstzimmer mit 4 Tasten, Sprache", "DZ4"},
    {42, "Zimmerterminal mit 4 Tasten,ohne Sprache", "ZT4"},
    {43, "Zimmerterminal für Dienstzimmer mit 4 Tasten,ohne Sprache", "DZ4"},
    {44, "Zimmerterminal mit 2 Tasten, Sprache", "ZT2"},
    {45, "Zimmerterminal für Dienstzimmer mit 2 Tasten, Sprache", "DZ2"},
    {46, "Zimmerterminal mit 2 Tasten,ohne Sprache", "ZT2"},
    {47, "Zimmerterminal für Dienstzimmer mit 2 Tasten,ohne Sprache", "DZ2"},
    {48, "Zimmerterminal ohne Tasten, Sprache", "ZT0"},
    {49, "Zimmerterminal ohne Tasten, ohne Sprache", "ZT0"},
    {50, "Zimmerelektronik mit integrierter Zimmerlampe", "ZE"},
    {52, "Zimmerelektronik mit 2X8-stelligem Display, Ruf- und Anw Taste", "ZED"},
    {53, "Zimmerelektronik mit Ruf- und Anwesenheitstaste", "ZE"},
    {60, "Flurdisplay einfach", "FD"},
    {61, "Doppelseitiges Flurdisplay", "FD2"},
    {70, "IO-Karte mit 8 potentialfreien Eingängen und 8 Relaisausgängen", "IO8"},
    {90, "StationsZentrale zur Kommunikation über Stationsbus", "SZ"},
    {95, "SystemSteuerZentrale zur Kommunikation über den Systembus", "SSZ"},
    {120, "Ruftaster mit RJ45", "RT"},
    {121, "Ruf-/Abstelltaster", "RAT"},
    {122, "Ruftaster", "RT"},
    {123, "Zugtaster WC-Bereich", "ZT"},
    {124, "Abstelltaster WC-Bereich", "AT"},
    {125, "Zimmerleuchte", "ZL"},
    {130, "Zimmerterminal 4 Betten", "ZT4"},
    {131, "Zimmerterminal Arzt, Dia", "ZTA"},
    {132, "Zimmer-Terminal / -modul mit Abstelltasten", "ZTM"},
    {133, "Dienstzimmer", "DZ"},
    {134, "Zimmermodul 1/2/4", "ZM"},
    {135, "EingangsModul", "EM"},
    {136, "AusgangsModul", "AM"},
    {137, "Zimmermodul als Funktionsmodul", "ZMF"},
    {138, "Zimmermodul als Technikmodul", "ZMT"},
};

// The button capabilities: hat Taster, Ruf, ANW, Arzt, ANW2 (no type has a
// vital button), and the types that have them.
struct ModulArtGruppe {
    bool hat, ruf, anw, arzt, anw2;
    std::initializer_list<int> typen;
};

// A type number may stand in one group only: modulArt stops at the first match, and the sort in
// InitModulArten does not fix the order of equal numbers. A type that stands in no group is
// treated like one without buttons.
const ModulArtGruppe kModulArten[] = {
    {true, true, true, false, false, {1, 2, 3, 22, 23, 27, 44, 47, 52, 53, 121, 130}},
    {true, true, false, false, false, {4, 5, 10, 12, 13, 15, 17, 21, 24, 29, 30, 31, 32, 33, 34, 102, 120, 122, 123, 133}},
    {true, false, true, false, false, {7, 11, 18}},
    {true, false, false, false, true, {8}},
    {true, false, true, false, true, {9}},
    {true, true, false, true, false, {16}},
    {true, true, true, true, true, {26, 40, 41, 42, 43, 45, 46, 48, 49}},
    {true, true, true, true, false, {131}},
    {false, false, false, false, false, {6, 14, 19, 20, 25, 28, 50, 51, 60, 62, 70, 124, 125, 134}},
};

// Pads with zeros to three digits: 7 gives "007", 121 stays "121". modulArt and GetMatchCodeByID
// compare this text exactly, so both sides must use the padded form.
QString dreiStellen(int typ) { return QStringLiteral("%1").arg(typ, 3, 10, QLatin1Char('0')); }

// Hands out a reference so that the caller can write the field. Every position other than 1 to 4
// ends at the ANW2 field, so the range must be checked beforehand, as SetStatusTaste does.
int& statusAn(TStatusTaster& s, int position)
{
    switch (position) {
    case 1: return s.iRufStatus;
    case 2: return s.iANWStatus;
    case 3: return s.iArztStatus;
    case 4: return s.iVitalStatus;
    default: return s.iANW2Status;
    }
}

}  // namespace

// The ids do not rise with the positions: ANW (14) is position 2, while ARZT (12) is position 3.
// Callers therefore have to map them and cannot compare ids for order.
int TFrmCuravox_Zarn_Utils::TastenPosition(int tastenId)
{
    switch (tastenId) {
    case RUF: return 1;
    case ANW: return 2;
    case ARZT: return 3;
    case VITAL: return 4;
    case ANW2: return 5;
    default: return 0;
    }
}

// Several call types count as a press of the call button: 7, 9, 10, 11 and 29 all give position 1.
// Any other number has to be a button id itself, so 12 gives 3 and 13 gives 0.
int TFrmCuravox_Zarn_Utils::RufartPosition(int rufart)
{
    switch (rufart) {
    case 7:
    case 9:
    case 10:
    case 11:
    case 29: return TastenPosition(RUF);
    default: return TastenPosition(rufart);
    }
}

// Has to run before CheckRufArtOK is of use; until then the IDs are all 0 and every call type is
// rejected.
void TFrmCuravox_Zarn_Utils::InitRufarten()
{
    for (int i = 0; i < 40; ++i)
        RecRufarten[i] = {i + 1, QString::fromUtf8(kRufarten[i])};
}

void TFrmCuravox_Zarn_Utils::initModulTypen()
{
    // Emptying the list first makes a repeated call harmless and lets iIndex start at 0 again,
    // because SetModulTypen takes it from the list's size.
    recModuleTypen.clear();
    for (const ModulTyp& t : kModulTypen)
        SetModulTypen(t.typ, QStringLiteral("CVX-") + dreiStellen(t.typ), QString::fromUtf8(t.bezeichnung),
                      QString::fromLatin1(t.kuerzel));
}

void TFrmCuravox_Zarn_Utils::SetModulTypen(int typ, const QString& matchcode, const QString& bezeichnung,
                                           const QString& kuerzel)
{
    // The size is read before the row is appended, so the first row gets index 0 and iIndex equals
    // the position in the list as long as rows are only appended.
    recModuleTypen.append({int(recModuleTypen.size()), typ, dreiStellen(typ), matchcode, bezeichnung, kuerzel});
}

// Turns the groups of kModulArten into one row per type. The table is written by capability, the
// list is wanted by number, so the pairs are collected and sorted first.
void TFrmCuravox_Zarn_Utils::InitModulArten()
{
    arModulArten.clear();
    // The pointers refer to the constant table, which outlives this list, so no group is copied.
    QList<std::pair<int, const ModulArtGruppe*>> zeilen;
    for (const ModulArtGruppe& g : kModulArten)
        for (int typ : g.typen)
            zeilen.append({typ, &g});
    // Mixes the groups into ascending order: 1, 2 and 3 from the first group are followed by 4 and
    // 5 from the second, then 6 from the last.
    std::sort(zeilen.begin(), zeilen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The fixed false is the vital flag, for which the groups have no column; it must stay between
    // the arguments for Arzt and ANW2.
    for (const auto& [typ, g] : zeilen)
        AddModulArtEintrag(dreiStellen(typ), g->hat, g->ruf, g->anw, g->arzt, false, g->anw2);
}

void TFrmCuravox_Zarn_Utils::AddModulArtEintrag(const QString& typ, bool hatTaster, bool ruf, bool anw, bool arzt,
                                                bool vital, bool anw2)
{
    // The values fill TModulArten by position. All six flags are bool, so a changed field order in
    // the struct would compile and silently swap buttons.
    arModulArten.append({typ, hatTaster, ruf, anw, arzt, vital, anw2});
}

// Accepts 1 to 40 once InitRufarten has run, including 5, whose name is empty. The test against 0
// keeps unfilled entries from matching a call type of 0.
bool TFrmCuravox_Zarn_Utils::CheckRufArtOK(int rufart) const
{
    for (const TRecRufarten& r : RecRufarten)
        if (r.ID == rufart && r.ID != 0)
            return true;
    return false;
}

QString TFrmCuravox_Zarn_Utils::GetTasterText(int tastenId)
{
    switch (tastenId) {
    case RUF: return QStringLiteral("RUF");
    case ANW: return QStringLiteral("ANW");
    case ARZT: return QStringLiteral("ARZT");
    case VITAL: return QStringLiteral("VITAL");
    case ANW2: return QStringLiteral("ANW2");
    default: return QStringLiteral("unbekannt");
    }
}

// Finds the row by exact text, so the type must come as three digits: "007" is found, "7" is not.
// The pointer goes into arModulArten and is valid only until that list changes.
const TModulArten* TFrmCuravox_Zarn_Utils::modulArt(const QString& typ) const
{
    for (const TModulArten& a : arModulArten)
        if (a.sModulArtID == typ)
            return &a;
    return nullptr;
}

// Reads the one flag named by the member pointer; an unknown type counts as not having it, so the
// callers need no null check.
bool TFrmCuravox_Zarn_Utils::flag(const QString& typ, bool TModulArten::*welches) const
{
    const TModulArten* a = modulArt(typ);
    return a && a->*welches;
}

bool TFrmCuravox_Zarn_Utils::CheckHatTaster(const QString& typ) const { return flag(typ, &TModulArten::bHatTaster); }
bool TFrmCuravox_Zarn_Utils::GetHatTaster(const QString& typ) const { return !CheckHatTaster(typ); }
bool TFrmCuravox_Zarn_Utils::GetIsRufTaster(const QString& typ) const { return flag(typ, &TModulArten::bRufJN); }
bool TFrmCuravox_Zarn_Utils::GetIsAnwTaster(const QString& typ) const { return flag(typ, &TModulArten::bANWJN); }
bool TFrmCuravox_Zarn_Utils::GetIsArztTaster(const QString& typ) const { return flag(typ, &TModulArten::bArztJN); }
bool TFrmCuravox_Zarn_Utils::GetIsVitalTaster(const QString& typ) const { return flag(typ, &TModulArten::bVitalJN); }
bool TFrmCuravox_Zarn_Utils::GetIsAnw2Taster(const QString& typ) const { return flag(typ, &TModulArten::bANW2JN); }

// Unlike the GetIs... queries, this one also demands bHatTaster before it looks at the single
// button. VITAL yields false for all rows made by InitModulArten.
bool TFrmCuravox_Zarn_Utils::GetModulTasterByID(const QString& typ, int tastenId) const
{
    const TModulArten* a = modulArt(typ);
    if (!a || !a->bHatTaster)
        return false;
    switch (tastenId) {
    case RUF: return a->bRufJN;
    case ARZT: return a->bArztJN;
    case ANW: return a->bANWJN;
    case ANW2: return a->bANW2JN;
    case VITAL: return a->bVitalJN;
    default: return false;
    }
}

// Looks the module type up by the number in the serial's prefix. A prefix that is no number
// becomes 0, which no row of kModulTypen uses, so the result is then nullptr. The pointer is valid
// until recModuleTypen changes.
const TRecModuleTypen* TFrmCuravox_Zarn_Utils::modulTypBySerie(const QString& serie) const
{
    int nummer = 0;
    if (!GanzeZahl(GetPrefix(serie), &nummer))
        nummer = 0;
    for (const TRecModuleTypen& t : recModuleTypen)
        if (t.ModulTyp == nummer)
            return &t;
    return nullptr;
}

QString TFrmCuravox_Zarn_Utils::GetModulMatchcode(const QString& serie) const
{
    const TRecModuleTypen* t = modulTypBySerie(serie);
    return t ? t->Matchcode : QStringLiteral("unbekannt");
}

// An unknown serial gives an empty string here, whereas GetModulMatchcode and GetModulName give
// "unbekannt".
QString TFrmCuravox_Zarn_Utils::GetModulKuerzel(const QString& serie) const
{
    const TRecModuleTypen* t = modulTypBySerie(serie);
    return t ? t->Kuerzel : QString();
}

QString TFrmCuravox_Zarn_Utils::GetModulName(const QString& serie) const
{
    const TRecModuleTypen* t = modulTypBySerie(serie);
    return t ? t->Bezeichnung : QStringLiteral("unbekannt");
}

// Takes the type number itself, not a serial, and compares it as a number, so leading zeros do not
// matter. An empty, non-numeric or unknown type gives an empty string.
QString TFrmCuravox_Zarn_Utils::GetModulTypName(const QString& typ) const
{
    int nummer = 0;
    if (typ.isEmpty() || !GanzeZahl(typ, &nummer))
        return {};
    for (const TRecModuleTypen& t : recModuleTypen)
        if (t.ModulTyp == nummer)
            return t.Bezeichnung;
    return {};
}

// Compares text, not numbers, so the type has to come in its three-digit form.
QString TFrmCuravox_Zarn_Utils::GetMatchCodeByID(const QString& typ) const
{
    for (const TRecModuleTypen& t : recModuleTypen)
        if (t.sModulTyp == typ)
            return t.Matchcode;
    return QStringLiteral("unbekannt");
}

// Appends without looking for an existing row. With a duplicate serial, statusTaster keeps finding
// the first row and the later one has no effect on the queries.
void TFrmCuravox_Zarn_Utils::AddStatusTaster(const QString& serie, int ruf, int anw, int arzt, int vital, int anw2)
{
    arStatusTaster.append({serie, ruf, anw, arzt, vital, anw2});
}

// The pointer goes into arStatusTaster; appending a row can move the entries, so it must not be
// kept across AddStatusTaster.
TStatusTaster* TFrmCuravox_Zarn_Utils::statusTaster(const QString& serie)
{
    for (TStatusTaster& s : arStatusTaster)
        if (s.ModulID == serie)
            return &s;
    return nullptr;
}

const TStatusTaster* TFrmCuravox_Zarn_Utils::statusTaster(const QString& serie) const
{
    // Casting const away is sound because the other overload only searches, and the result is
    // const again for the caller.
    return const_cast<TFrmCuravox_Zarn_Utils*>(this)->statusTaster(serie);
}

void TFrmCuravox_Zarn_Utils::SetStatusTaste(const QString& serie, int position, int status)
{
    // Needed because statusAn would take a position such as 0 or 6 for ANW2 and overwrite that
    // button's status.
    if (position < 1 || position > 5)
        return;
    TStatusTaster* s = statusTaster(serie);
    if (!s) {
        AddStatusTaster(serie, 0, 0, 0, 0, 0);
        // AddStatusTaster appends at the end, so last() is the new row; it can only be fetched
        // after the append.
        s = &arStatusTaster.last();
    }
    statusAn(*s, position) = status;
}

// True while at least one button still waits for its press. Both -1 and 1 count as settled: 1, -1,
// -1, 0, -1 gives true, and once the 0 has become 1 the answer is false. An unknown serial also
// gives false, so the result does not tell it from a finished module.
bool TFrmCuravox_Zarn_Utils::GetStatusModulTaster(const QString& serie) const
{
    const TStatusTaster* s = statusTaster(serie);
    if (!s)
        return false;
    return s->iRufStatus == 0 || s->iANWStatus == 0 || s->iArztStatus == 0 || s->iVitalStatus == 0
        || s->iANW2Status == 0;
}

// Call type 9 maps to position 1 and sets iRufStatus to 1; call type 13 maps to 0 and changes
// nothing. The receiver is told in both cases, and after the update, so it already sees the new
// status.
void TFrmCuravox_Zarn_Utils::SetzeTasterState(const QString& serie, int rufart)
{
    if (const int position = RufartPosition(rufart))
        SetStatusTaste(serie, position, 1);
    if (empfaenger.tasterGedrueckt)
        empfaenger.tasterGedrueckt(serie, rufart);
}

void TFrmCuravox_Zarn_Utils::AddStatusZimmer(const QString& modulSerie, const QString& zimmerSerie)
{
    // The struct begins with the room, the parameters with the module, hence the swapped order.
    // Both are strings, so a mix-up would go unnoticed by the compiler.
    arStatusZimmer.append({zimmerSerie, modulSerie, 0});
}
