// The log form, the block check and the telegram decoding of
// TFrmCuravox_Zarn_Utils.
#include "nursecall/zarnutils.h"

#include "firepanels/espa.h"
#include "platform/codepage.h"

#include <optional>

TFrmCuravox_Zarn_Utils* FrmCuravox_Zarn_Utils = nullptr;

namespace {

const char* logName(char16_t c)
{
    switch (c) {
    case 0x00: return "NUL";
    case 0x01: return "<SOH>";
    case 0x02: return "<STX>";
    case 0x03: return "<ETX>";
    case 0x04: return "<EOT>";
    case 0x05: return "<ENQ>";
    case 0x06: return "<ACK>";
    case 0x0A: return "<LF>";
    case 0x0B: return "<VT>";
    case 0x10: return "<DLE>";
    case 0x14: return "<DC4>";
    case 0x15: return "<NAK>";
    case 0x17: return "<ETB>";
    case 0x1B: return "<ESC>";
    case 0x1E: return "<RS>";
    case 0x1F: return "<US>";
    default: return nullptr;
    }
}

const QChar kSOH(espa::SOH);
const QChar kSTX(espa::STX);
const QChar kETX(espa::ETX);
const QChar kRS(espa::RS);
const QChar kUS(espa::US);

// The value of field `id`: the second part of the first record that splits
// at US into at least two parts, the first being the id; only in a telegram
// with STX and ETX.
QString feld(const QString& telegramm, QStringView id)
{
    if (!telegramm.contains(kSTX) || !telegramm.contains(kETX))
        return {};
    for (const QString& satz : TFrmCuravox_Zarn_Utils::GetPayload(telegramm).split(kRS)) {
        const QStringList teile = satz.split(kUS);
        if (teile.size() >= 2 && teile[0] == id)
            return teile[1];
    }
    return {};
}

// The text after the second US up to the ETX after it; nothing without either.
std::optional<QString> schluesselwort(const QString& telegramm)
{
    const qsizetype erstes = telegramm.indexOf(kUS);
    const qsizetype zweites = erstes < 0 ? -1 : telegramm.indexOf(kUS, erstes + 1);
    if (zweites < 0)
        return std::nullopt;
    const qsizetype ende = telegramm.indexOf(kETX, zweites + 1);
    if (ende < 0)
        return std::nullopt;
    return telegramm.mid(zweites + 1, ende - zweites - 1);
}


}  // namespace

TFrmCuravox_Zarn_Utils::TFrmCuravox_Zarn_Utils(QObject* parent) : QObject(parent)
{
    InitRufarten();
    initModulTypen();
    InitModulArten();
}

TFrmCuravox_Zarn_Utils::~TFrmCuravox_Zarn_Utils()
{
    if (FrmCuravox_Zarn_Utils == this)
        FrmCuravox_Zarn_Utils = nullptr;
}

QString TFrmCuravox_Zarn_Utils::StrConvert(const QString& text)
{
    QString ergebnis;
    ergebnis.reserve(text.size() + 16);
    for (const QChar ch : text) {
        if (const char* name = logName(ch.unicode()))
            ergebnis += QLatin1String(name);
        else
            ergebnis += ch;
    }
    return ergebnis;
}

QString TFrmCuravox_Zarn_Utils::GetCheckSum(const QString& telegramm)
{
    return platform::fromAnsi(QByteArray(1, espa::bcc(platform::toAnsi(telegramm))));
}

bool TFrmCuravox_Zarn_Utils::GanzeZahl(const QString& text, int* zahl)
{
    qsizetype i = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
    if (i >= text.size())
        return false;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            return false;
    bool ok = false;
    const int wert = text.toInt(&ok);
    if (ok && zahl)
        *zahl = wert;
    return ok;
}

QString TFrmCuravox_Zarn_Utils::GetHeader(const QString& telegramm)
{
    const qsizetype soh = telegramm.indexOf(kSOH);
    const qsizetype stx = telegramm.indexOf(kSTX);
    if (soh < 0 || stx < 0 || soh > stx)
        return {};
    return telegramm.mid(soh + 1, stx - soh - 1);
}

QString TFrmCuravox_Zarn_Utils::GetPayload(const QString& telegramm)
{
    const qsizetype stx = telegramm.indexOf(kSTX);
    const qsizetype etx = telegramm.indexOf(kETX);
    if (stx < 0 || etx < 0 || etx < stx)
        return {};
    return telegramm.mid(stx + 1, etx - stx - 1);
}

QString TFrmCuravox_Zarn_Utils::GetFieldValue(const QString& payload, const QString& id)
{
    for (const QString& satz : payload.split(kRS)) {
        const QStringList teile = satz.split(kUS);
        if (teile.size() == 2 && teile[0] == id)
            return teile[1];
    }
    return {};
}

QStringList TFrmCuravox_Zarn_Utils::GetTextParts(const QString& payload) { return GetText(payload).split(u';'); }

QString TFrmCuravox_Zarn_Utils::GetCallAddress(const QString& telegramm) { return feld(telegramm, u"1"); }
QString TFrmCuravox_Zarn_Utils::GetDisplayMessage(const QString& telegramm) { return feld(telegramm, u"2"); }
QString TFrmCuravox_Zarn_Utils::GetBeepCode(const QString& telegramm) { return feld(telegramm, u"3"); }

bool TFrmCuravox_Zarn_Utils::CheckKeywordStart(const QString& text)
{
    return text.trimmed().toUpper() == QLatin1String("START");
}

bool TFrmCuravox_Zarn_Utils::CheckKeywordStop(const QString& text)
{
    return text.trimmed().toUpper() == QLatin1String("STOP");
}

bool TFrmCuravox_Zarn_Utils::IsStartCommand(const QString& telegramm)
{
    const auto wort = schluesselwort(telegramm);
    return wort && wort->compare(QLatin1String("start"), Qt::CaseInsensitive) == 0;
}

bool TFrmCuravox_Zarn_Utils::IsStopCommand(const QString& telegramm)
{
    const auto wort = schluesselwort(telegramm);
    return wort && wort->compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0;
}

void TFrmCuravox_Zarn_Utils::resetRecords(const QString& telegramm)
{
    initModulTypen();
    const QString kopf = GetHeader(telegramm);
    if (kopf == u"13") {
        recStationen.clear();
    } else if (kopf == u"12") {
        recZimmer.clear();
        recModuleImZimmer.clear();
        m_zimmerSerien.clear();
        m_modulSerien.clear();
    }
}

void TFrmCuravox_Zarn_Utils::WerteDatenSatzAus(const QString& telegramm)
{
    int kopf = 0;
    if (!GanzeZahl(GetHeader(telegramm), &kopf)) {
        log(QStringLiteral("Fehlerhafter Header ") + telegramm);
        return;
    }
    switch (kopf) {
    case 11: WerteWartungsmeldungAus(telegramm); break;
    case 12: WerteZimmerAus(telegramm); break;
    case 13: WerteStationenAus(telegramm); break;
    default: break;
    }
}

void TFrmCuravox_Zarn_Utils::WerteStationenAus(const QString& telegramm)
{
    const QString adresse = GetCallAddress(telegramm);
    const QString anzeige = GetDisplayMessage(telegramm);
    if (CheckKeywordStart(anzeige) || CheckKeywordStop(anzeige))
        return;
    int nr = 0;
    if (!GanzeZahl(adresse, &nr))
        return;
    AddStation(nr, anzeige);
    trace(QStringLiteral("Station ") + anzeige);
}

void TFrmCuravox_Zarn_Utils::WerteZimmerAus(const QString& telegramm)
{
    const QString anzeige = GetDisplayMessage(telegramm);
    if (CheckKeywordStart(anzeige) || CheckKeywordStop(anzeige))
        return;
    int station = 0;
    if (!GanzeZahl(GetCallAddress(telegramm), &station))
        return;
    ParseDisplayMessage(NormalizeDisplayMessage(anzeige), station);
}

QString TFrmCuravox_Zarn_Utils::NormalizeDisplayMessage(const QString& text)
{
    QString t = text.trimmed();
    if (!t.isEmpty() && !t.endsWith(u';'))
        t += QLatin1String(";;");
    return t;
}

void TFrmCuravox_Zarn_Utils::ParseDisplayMessage(const QString& text, int stationsNr)
{
    if (text.isEmpty())
        return;
    log(QStringLiteral("Display Message : ") + text);
    QString t = text;
    for (const QChar trenner : {kRS, kUS}) {
        const qsizetype i = t.indexOf(trenner);
        if (i >= 0)
            t.remove(0, i + 1);
    }
    const qsizetype etx = t.indexOf(kETX);
    if (etx >= 0)
        t.truncate(etx);

    const QStringList felder = t.split(u';');
    if (felder.size() < 3)
        return;
    const QString zimmerSerie = felder[0];
    const QString zimmerName = felder[2];
    if (!CheckZimmer(zimmerSerie)) {
        const QString typ = GetPrefix(zimmerSerie);
        AddZimmer(stationsNr, GetStationsBez(stationsNr), zimmerSerie, zimmerName, typ, GetModulTypName(typ));
        trace(QStringLiteral("Zimmer ") + zimmerName + QStringLiteral(", ") + zimmerSerie + QStringLiteral(", ") + typ
              + QStringLiteral(" -> hinzugefügt"));
    }
    for (qsizetype i = 0; i + 2 < felder.size(); i += 3) {
        const QString serie = felder[i];
        const QString ortText = felder[i + 1];
        const QString name = felder[i + 2].isEmpty() ? zimmerName : felder[i + 2];
        if (serie.isEmpty() || CheckModulEintrag(serie))
            continue;
        int ort = 0;
        if (!GanzeZahl(ortText, &ort))
            ort = 0;
        const QString typ = GetPrefix(serie);
        AddModuleImZimmer(name, zimmerSerie, serie, typ, GetModulTypName(typ), ort);
        log(QStringLiteral("ESPA Modul hinzugefügt: ") + serie + QStringLiteral(" Ort: ") + ortText);
    }
}

TWartungsmeldung TFrmCuravox_Zarn_Utils::ZerlegeWartungsmeldung(const QString& telegramm) const
{
    TWartungsmeldung m;
    m.telegramm = telegramm;
    if (!GanzeZahl(GetBeepCode(telegramm), &m.iRufart))
        m.iRufart = 0;
    m.bRufartOK = CheckRufArtOK(m.iRufart);
    const QStringList teile = GetTextParts(GetPayload(telegramm));
    m.sName = teile.value(0);
    m.sZimmerSerienNr = teile.value(1);
    m.sModulSerienNr = teile.value(2);
    m.sText = teile.value(3);
    m.sDatum = teile.value(4);
    m.sUhrzeit = teile.value(5);
    m.sAnsage = m.sName + u' ' + m.sText;
    return m;
}

void TFrmCuravox_Zarn_Utils::WerteWartungsmeldungAus(const QString& telegramm)
{
    const TWartungsmeldung m = ZerlegeWartungsmeldung(telegramm);
    log(telegramm);
    if (m.bRufartOK)
        SetzeTasterState(m.sModulSerienNr, m.iRufart);
    if (empfaenger.wartungsmeldung)
        empfaenger.wartungsmeldung(m);
}

void TFrmCuravox_Zarn_Utils::AddStation(int nr, const QString& name)
{
    recStationen.append({int(recStationen.size()), nr, name});
    if (empfaenger.station)
        empfaenger.station(recStationen.last());
}

void TFrmCuravox_Zarn_Utils::AddZimmer(int stationsNr, const QString& stationsName, const QString& serie,
                                       const QString& name, const QString& typNr, const QString& typName)
{
    recZimmer.append({stationsNr, stationsName, serie, name, typNr, typName, false, false});
    m_zimmerSerien.insert(serie);
    if (empfaenger.zimmer)
        empfaenger.zimmer(recZimmer.last());
}

void TFrmCuravox_Zarn_Utils::AddModuleImZimmer(const QString& name, const QString& zimmerSerie,
                                               const QString& modulSerie, const QString& typNr,
                                               const QString& typName, int ort)
{
    recModuleImZimmer.append({name, zimmerSerie, modulSerie, typNr, typName,
                              ort == 1 ? QStringLiteral("Bad") : QStringLiteral("Zimmer"), ort, false});
    m_modulSerien.insert(modulSerie);
    if (empfaenger.modul)
        empfaenger.modul(recModuleImZimmer.last());
}

QString TFrmCuravox_Zarn_Utils::GetStationsBez(int nr) const
{
    for (const TRecStationen& s : recStationen)
        if (s.StationsNr == nr)
            return s.AnzeigeName;
    return {};
}

int TFrmCuravox_Zarn_Utils::GetZimmerStationID(const QString& serie) const
{
    for (const TRecZimmer& z : recZimmer)
        if (z.SerienNummer == serie)
            return z.StationsID;
    return 0;
}

QString TFrmCuravox_Zarn_Utils::GetPrefix(const QString& serie)
{
    const qsizetype strich = serie.indexOf(u'-');
    return strich < 0 ? serie : serie.left(strich);
}

namespace {

// Field `feld` of entry `i`, or `sonst` outside the list.
template <typename Eintrag, typename Wert>
Wert an(const QList<Eintrag>& liste, int i, Wert Eintrag::*feld, Wert sonst = {})
{
    return i >= 0 && i < liste.size() ? liste[i].*feld : sonst;
}

}  // namespace

int TFrmCuravox_Zarn_Utils::GetZimmerStationsID(int i) const { return an(recZimmer, i, &TRecZimmer::StationsID); }
QString TFrmCuravox_Zarn_Utils::GetZimmerStationsBez(int i) const { return an(recZimmer, i, &TRecZimmer::StationsBez); }
QString TFrmCuravox_Zarn_Utils::GetZimmerSerienNummer(int i) const { return an(recZimmer, i, &TRecZimmer::SerienNummer); }
QString TFrmCuravox_Zarn_Utils::GetZimmerAnzeigeName(int i) const { return an(recZimmer, i, &TRecZimmer::AnzeigeName); }
QString TFrmCuravox_Zarn_Utils::GetZimmerTypName(int i) const { return an(recZimmer, i, &TRecZimmer::TypName); }

QString TFrmCuravox_Zarn_Utils::GetZimmerModulZimmerSerienNr(int i) const
{
    return an(recModuleImZimmer, i, &TRecModuleImZimmer::ZimmerSerienNr);
}
QString TFrmCuravox_Zarn_Utils::GetZimmerModulModulSerienNr(int i) const
{
    return an(recModuleImZimmer, i, &TRecModuleImZimmer::ModulSerienNr);
}
QString TFrmCuravox_Zarn_Utils::GetZimmerModulTypID(int i) const
{
    return an(recModuleImZimmer, i, &TRecModuleImZimmer::TypID, QStringLiteral("0"));
}
QString TFrmCuravox_Zarn_Utils::GetZimmerModulTypName(int i) const
{
    return an(recModuleImZimmer, i, &TRecModuleImZimmer::TypName);
}
QString TFrmCuravox_Zarn_Utils::GetModulStandort(int i) const
{
    return an(recModuleImZimmer, i, &TRecModuleImZimmer::sOrtDesModuls);
}
QString TFrmCuravox_Zarn_Utils::GetModulOrtAlsStr(int i) const
{
    return i >= 0 && i < recModuleImZimmer.size() ? QString::number(recModuleImZimmer[i].iOrtDesModuls) : QString();
}
