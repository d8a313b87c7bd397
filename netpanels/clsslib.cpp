/*
 * Keeps the one shared CLSS model and answers questions about it. NewPointEntry turns a
 * configuration point into a matrix entry through matrixEintrag; GetMelderBezeichnung and
 * CheckSelbstTestMelder later scan that matrix by group and detector number, which they take as
 * text and convert with ganzzahl. The points must be read in before a look-up can find one.
 */
#include "netpanels/clsslib.h"

#include <QRegularExpression>

#include <optional>

namespace ClssLib {

TClssAnlage CLSSAnlage;

namespace {

// Blanks around the number and leading zeros are accepted, so " 007 " gives 7. An empty text, "7a"
// or a number beyond int gives no value, which keeps it apart from a real 0.
std::optional<int> ganzzahl(const QString& text)
{
    bool ok = false;
    const int wert = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(wert) : std::nullopt;
}

}  // namespace

QString CheckString(const QString& text) { return text; }

bool ContainsSelfTest(const QString& text)
{
    static const QRegularExpression selbsttest(QStringLiteral("self( |-)?test"),
                                               QRegularExpression::CaseInsensitiveOption);
    return text.contains(selbsttest);
}

bool ContainsControlOutput(const QString& text)
{
    return text.trimmed().toUpper().contains(QLatin1String("CONTROL OUTPUT"));
}

int SucheWertInArray(std::span<const int> werte, int hoechsterIndex, int wert)
{
    // An hoechsterIndex beyond the span is cut to its last element; an empty span gives -1, so the
    // loop doesn't run.
    const int ende = qMin(hoechsterIndex, int(werte.size()) - 1);
    for (int i = 0; i <= ende; ++i)
        if (werte[i] == wert)
            return i;
    return -1;
}

bool CheckEreignisOk(int code) { return SucheWertInArray(arAlarmTypenID, 3, code) >= 0; }

QString GetEreignisText(int code)
{
    if (code == 113)
        return QStringLiteral("Ausgelöst");
    // The index found also selects the text, so both arrays must keep the same order: code 162
    // gives index 2 and "Tech Alarm".
    const int index = SucheWertInArray(arAlarmTypenID, 3, code);
    return QString::fromUtf8(index >= 0 ? arAlarmTypenText[index] : kUnbekannt);
}

TRecAnlagenMatrix matrixEintrag(const TRecPoint& punkt)
{
    TRecAnlagenMatrix eintrag;
    eintrag.itGruppeNr = punkt.itZoneAddress;
    eintrag.itMelderNr = punkt.itPointZoneAddress;
    eintrag.stAnlagenTyp = punkt.stPanelType;
    eintrag.stDeviceAdresse = punkt.sttxtAddress;
    eintrag.itNodesNumber = punkt.itNodeNumber;
    eintrag.stDeviceBez = punkt.stdeviceType;
    eintrag.itDeviceTyp = punkt.itDeviceTypeCode;
    eintrag.stSerienNr = punkt.stSerialNumber;
    eintrag.itSelbstTextJN = ContainsSelfTest(punkt.stdeviceType) ? 1 : 0;
    eintrag.bSteuerGruppe = punkt.itDeviceTypeCode == kSteuerGruppeCode;
    if (eintrag.bSteuerGruppe) {
        eintrag.stGruppenText = punkt.stZoneLabel;
        eintrag.stMelderText = punkt.stZoneLabel;
    } else {
        eintrag.stMelderText = punkt.stDeviceLabel;
    }
    // When the preferred label is empty, the device label is tried, then the zone label; the text
    // stays empty only if both are.
    if (eintrag.stMelderText.isEmpty())
        eintrag.stMelderText = punkt.stDeviceLabel.isEmpty() ? punkt.stZoneLabel : punkt.stDeviceLabel;
    return eintrag;
}

void TClssAnlage::clear() { *this = TClssAnlage(); }

void TClssAnlage::NewBuiddingEntry(int buildingId, const QString& name) { recBuildings.append({buildingId, name}); }

void TClssAnlage::NewNodesEntry(int buildingId, int nodeId, const QString& panelType, const QString& nodeAddress)
{
    recNodes.append({buildingId, nodeId, panelType, nodeAddress});
}

const TRecAnlagenMatrix& TClssAnlage::NewPointEntry(const TRecPoint& punkt)
{
    recPoint = punkt;
    TRecDevicePoints geraet;
    static_cast<TRecPoint&>(geraet) = punkt;
    recDevicePoints.append(geraet);
    recAnlagenMatrix.append(matrixEintrag(punkt));
    // The reference points into the list, so a later append or clear() can invalidate it.
    return recAnlagenMatrix.constLast();
}

QString TClssAnlage::GetMelderBezeichnung(const QString& gruppe, const QString& melder, bool steuerGruppe) const
{
    const auto g = ganzzahl(gruppe);
    const auto m = ganzzahl(melder);
    if (!g || !m)
        return QString::fromLatin1(kUnbekannt);
    // Remembers the first entry with both numbers but the other control-group flag, used only if
    // the whole list has no exact match.
    const TRecAnlagenMatrix* ersterTreffer = nullptr;
    for (const TRecAnlagenMatrix& e : recAnlagenMatrix) {
        if (e.itGruppeNr != *g || e.itMelderNr != *m)
            continue;
        if (e.bSteuerGruppe == steuerGruppe)
            return e.stMelderText;
        if (!ersterTreffer)
            ersterTreffer = &e;
    }
    return ersterTreffer ? ersterTreffer->stMelderText : QString::fromLatin1(kUnbekannt);
}

bool TClssAnlage::CheckSelbstTestMelder(const QString& gruppe, const QString& melder, const QString& eventCode) const
{
    const auto g = ganzzahl(gruppe);
    const auto m = ganzzahl(melder);
    // The code is compared as exact text, so "00" doesn't count as "0".
    if (eventCode != QLatin1String("0") || !g || !m)
        return false;
    for (const TRecAnlagenMatrix& e : recAnlagenMatrix)
        if (e.itGruppeNr == *g && e.itMelderNr == *m && !e.bSteuerGruppe)
            return true;
    return false;
}

}  // namespace ClssLib
