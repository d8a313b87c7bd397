#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The vocabulary of a Curavox nurse-call system and the picture the panel's
// telegrams give of it: call types, buttons, module types with their buttons,
// the per-module button status; the station, room and module lists decoded
// from the telegrams; the request selector of the serial link. Plain code on
// the user-interface thread, no window: what the maintenance makes of the
// results reaches it through the registrations in `empfaenger`.

struct TRecRufarten {
    int ID = 0;
    QString Bezeichnung;
};

struct TRecModuleTypen {
    int iIndex = 0;  // the row's position from 0
    int ModulTyp = 0;
    QString sModulTyp;  // the type number as three digits
    QString Matchcode;
    QString Bezeichnung;
    QString Kuerzel;
};

struct TModulArten {
    QString sModulArtID;  // the type number as three digits
    bool bHatTaster = false;
    bool bRufJN = false;
    bool bANWJN = false;
    bool bArztJN = false;
    bool bVitalJN = false;
    bool bANW2JN = false;
};

// Status of each button: -1 the module has none, 0 not pressed yet, 1 pressed.
struct TStatusTaster {
    QString ModulID;
    int iRufStatus = 0;
    int iANWStatus = 0;
    int iArztStatus = 0;
    int iVitalStatus = 0;
    int iANW2Status = 0;
};

struct TStatusZimmer {
    QString ZimmerID;
    QString ModulID;
    int status = 0;
};

struct TRecStationen {
    int index = 0;
    int StationsNr = 0;
    QString AnzeigeName;
};

struct TRecZimmer {
    int StationsID = 0;
    QString StationsBez;
    QString SerienNummer;
    QString AnzeigeName;
    QString TypID;
    QString TypName;
    bool Geprueft = false;
    bool Aktiviert = false;
};

struct TRecModuleImZimmer {
    QString AnzeigeName;
    QString ZimmerSerienNr;
    QString ModulSerienNr;
    QString TypID;
    QString TypName;
    QString sOrtDesModuls;  // "Bad" or "Zimmer"
    int iOrtDesModuls = 0;
    bool Geprueft = false;
};

// The room in test mode, as the maintenance records it; the first entry counts.
struct TAktMarkSatz {
    QString aktZimmerID;
    bool bMarkJN = false;
};

// A maintenance event (header 11) as decoded.
struct TWartungsmeldung {
    int iRufart = 0;  // the beep code; 0 when it is not a number
    bool bRufartOK = false;  // one of the 40 call types
    QString sName;  // field 1
    QString sZimmerSerienNr;  // field 2
    QString sModulSerienNr;  // field 3
    QString sText;  // field 4
    QString sDatum;  // field 5
    QString sUhrzeit;  // field 6
    QString sAnsage;  // field 1, a blank, field 4
    QString telegramm;  // as received
};

// What the maintenance (tables, read window, app messages) registers. Each
// may be empty.
struct CuravoxEmpfaenger {
    std::function<void(const QString& zeile)> trace;  // the read window's trace
    std::function<void(const QString& kopf)> startTelegramm;  // after the records of the header were cleared
    std::function<void(const TRecStationen&)> station;  // appended
    std::function<void(const TRecZimmer&)> zimmer;  // appended
    std::function<void(const TRecModuleImZimmer&)> modul;  // appended
    std::function<void(const TWartungsmeldung&)> wartungsmeldung;  // decoded and logged
    std::function<void(const QString& modulSerienNr, int rufart)> tasterGedrueckt;  // SetzeTasterState
    std::function<void()> konfigurationGelesen;  // the room list of a configuration read is complete
    std::function<void(const QString& grund)> konfigurationAbgebrochen;  // after its message
};

class TFrmCuravox_Zarn_Utils : public QObject {
    Q_OBJECT
public:
    explicit TFrmCuravox_Zarn_Utils(QObject* parent = nullptr);
    ~TFrmCuravox_Zarn_Utils() override;

    CuravoxEmpfaenger empfaenger;
    // The serial-link log; empty: nothing is logged (nor formatted).
    std::function<void(const QString& zeile)> logZeile;
    void log(const QString& zeile) const
    {
        if (logZeile)
            logZeile(zeile);
    }

    // Request selector of the serial link (which request, whether one is
    // pending); TFrmCuravox_Serutils::Anfordern sets it.
    int abfrageId = 0;
    bool isPaging = false;
    bool bAnforderungGesendet = false;
    QString sAktZimmerSerienNum;
    QString sIdentifiziereZimmer;
    // The room in test mode: always one entry after a reset.
    QList<TAktMarkSatz> arAktMarkSatz{TAktMarkSatz{}};
    void ResetAktMarkSatz() { arAktMarkSatz = {TAktMarkSatz{}}; }

    // Log form of a text: the control characters NUL (as "NUL"), SOH ... US
    // of the link's table as "<NAME>"; every other character copied.
    static QString StrConvert(const QString& text);
    // The block check of a telegram as one character.
    static QString GetCheckSum(const QString& telegramm);

    // --- Call types, buttons, module types.
    std::array<TRecRufarten, 40> RecRufarten;
    QList<TRecModuleTypen> recModuleTypen;
    QList<TModulArten> arModulArten;
    QList<TStatusTaster> arStatusTaster;
    QList<TStatusZimmer> arStatusZimmer;

    // Button ids (the call type a press produces) and positions 1 to 5.
    enum Taste { RUF = 7, ANW = 14, ARZT = 12, VITAL = 20, ANW2 = 15 };
    static int TastenPosition(int tastenId);  // 1 to 5; 0 for another id
    // The position of the button a press of this call type presses; 0 for none.
    static int RufartPosition(int rufart);

    void InitRufarten();
    void initModulTypen();
    void SetModulTypen(int typ, const QString& matchcode, const QString& bezeichnung, const QString& kuerzel);
    void InitModulArten();
    void AddModulArtEintrag(const QString& typ, bool hatTaster, bool ruf, bool anw, bool arzt, bool vital,
                            bool anw2);

    bool CheckRufArtOK(int rufart) const;
    static QString GetTasterText(int tastenId);

    bool CheckHatTaster(const QString& typ) const;
    bool CheckTasterAnzeigen(const QString& typ) const { return CheckHatTaster(typ); }
    bool GetHatTaster(const QString& typ) const;
    bool GetIsRufTaster(const QString& typ) const;
    bool GetIsAnwTaster(const QString& typ) const;
    bool GetIsArztTaster(const QString& typ) const;
    bool GetIsVitalTaster(const QString& typ) const;
    bool GetIsAnw2Taster(const QString& typ) const;
    bool GetModulTasterByID(const QString& typ, int tastenId) const;

    QString GetModulMatchcode(const QString& serie) const;
    QString GetModulKuerzel(const QString& serie) const;
    QString GetModulName(const QString& serie) const;
    QString GetModulTypName(const QString& typ) const;
    QString GetMatchCodeByID(const QString& typ) const;

    void AddStatusTaster(const QString& serie, int ruf, int anw, int arzt, int vital, int anw2);
    void SetStatusTaste(const QString& serie, int position, int status);
    bool GetStatusModulTaster(const QString& serie) const;
    void SetzeTasterState(const QString& serie, int rufart);
    void AddStatusZimmer(const QString& modulSerie, const QString& zimmerSerie);

    // --- Telegram decoding and the record lists.
    QList<TRecStationen> recStationen;
    QList<TRecZimmer> recZimmer;
    QList<TRecModuleImZimmer> recModuleImZimmer;

    void WerteDatenSatzAus(const QString& telegramm);
    static bool IsStartCommand(const QString& telegramm);
    static bool IsStopCommand(const QString& telegramm);
    void resetRecords(const QString& telegramm);
    void WerteStationenAus(const QString& telegramm);
    void WerteZimmerAus(const QString& telegramm);
    void WerteWartungsmeldungAus(const QString& telegramm);
    void ParseDisplayMessage(const QString& text, int stationsNr);
    static QString NormalizeDisplayMessage(const QString& text);
    // The event's fields; missing fields are empty.
    TWartungsmeldung ZerlegeWartungsmeldung(const QString& telegramm) const;

    static QString GetHeader(const QString& telegramm);
    static QString GetPayload(const QString& telegramm);
    static QString GetFieldValue(const QString& payload, const QString& id);
    static QString GetText(const QString& payload) { return GetFieldValue(payload, QStringLiteral("2")); }
    static QStringList GetTextParts(const QString& payload);
    static QString GetCallAddress(const QString& telegramm);
    static QString GetDisplayMessage(const QString& telegramm);
    static QString GetBeepCode(const QString& telegramm);
    static bool CheckKeywordStart(const QString& text);
    static bool CheckKeywordStop(const QString& text);
    // A decimal number, optionally signed, nothing else.
    static bool GanzeZahl(const QString& text, int* zahl = nullptr);

    void AddStation(int nr, const QString& name);
    void AddZimmer(int stationsNr, const QString& stationsName, const QString& serie, const QString& name,
                   const QString& typNr, const QString& typName);
    void AddModuleImZimmer(const QString& name, const QString& zimmerSerie, const QString& modulSerie,
                           const QString& typNr, const QString& typName, int ort);
    bool CheckZimmer(const QString& serie) const { return m_zimmerSerien.contains(serie); }
    bool CheckModulEintrag(const QString& serie) const { return m_modulSerien.contains(serie); }
    QString GetStationsBez(int nr) const;
    QString GetStationName(int nr) const { return GetStationsBez(nr); }
    int GetZimmerStationID(const QString& serie) const;
    static QString GetPrefix(const QString& serie);
    static QString GetSerienPrefixNumber(const QString& serie) { return GetPrefix(serie); }

    int GetZimmerCount() const { return int(recZimmer.size()) - 1; }
    int GetModuleImZimmerCount() const { return int(recModuleImZimmer.size()) - 1; }
    int GetZimmerStationsID(int i) const;
    QString GetZimmerStationsBez(int i) const;
    QString GetZimmerSerienNummer(int i) const;
    QString GetZimmerAnzeigeName(int i) const;
    QString GetZimmerTypName(int i) const;
    QString GetZimmerModulZimmerSerienNr(int i) const;
    QString GetZimmerModulModulSerienNr(int i) const;
    QString GetZimmerModulTypID(int i) const;
    QString GetZimmerModulTypName(int i) const;
    QString GetModulStandort(int i) const;
    QString GetModulOrtAlsStr(int i) const;

private:
    const TModulArten* modulArt(const QString& typ) const;
    bool flag(const QString& typ, bool TModulArten::*welches) const;
    const TRecModuleTypen* modulTypBySerie(const QString& serie) const;
    TStatusTaster* statusTaster(const QString& serie);
    const TStatusTaster* statusTaster(const QString& serie) const;
    void trace(const QString& zeile) const
    {
        if (empfaenger.trace)
            empfaenger.trace(zeile);
    }

    QSet<QString> m_zimmerSerien;
    QSet<QString> m_modulSerien;
};

extern TFrmCuravox_Zarn_Utils* FrmCuravox_Zarn_Utils;
