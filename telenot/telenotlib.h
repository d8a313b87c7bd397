#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

// The Telenot complex 400 module: the point address tables, the bus types of
// the status bytes, the decoders of status bytes into decoded status lines,
// and the text functions of the FT1.2 link. Everything runs on the GUI thread;
// nothing raises an error.
namespace telenot {

// One status byte: the addresses of its eight points in bit order.
struct TRecStatusByte {
    int itStatusbyte = 0;
    QString stByte1, stByte2, stByte3, stByte4, stByte5, stByte6, stByte7, stByte8;
    const QString& feld(int k) const;  // stByte<k>, k = 1 … 8
};

// A point's hexadecimal address and its decimal point number.
struct TRecHexDezTabelle {
    int iIndex = 0;
    QString sHexZahl;
    QString sDezZahl;
};

struct TRecBusTypAktiv {
    QString stName;
    bool bAktive = false;
};

constexpr int kStatusBytes = 131;
constexpr int kBusTypen = 20;

// Entry n is status byte n (entry 0 a placeholder of "0000").
extern QList<TRecStatusByte> RecStatusByte;
extern QList<TRecHexDezTabelle> RecHexDezTabelle;
// Entry n − 1 is bus type n.
extern std::array<TRecBusTypAktiv, kBusTypen> RecBusTypenAktiv;

// The status-byte lists of the 20 bus types, in the order of their numbers.
extern const std::array<int, 5> arMaster_Eingaenge;
extern const std::array<int, 8> arMaster_MeldeBus1;
extern const std::array<int, 8> arMaster_MeldeBus2;
extern const std::array<int, 1> arMaster_Comlock;
extern const std::array<int, 8> arBedientteile;
extern const std::array<int, 16> arComlock1_7;
extern const std::array<int, 5> arComslave1_Eingaenge;
extern const std::array<int, 8> arComslave1_MeldeBus1;
extern const std::array<int, 8> arComslave1_MeldeBus2;
extern const std::array<int, 1> arComslave1_Comlock;
extern const std::array<int, 5> arComslave2_Eingaenge;
extern const std::array<int, 8> arComslave2_MeldeBus1;
extern const std::array<int, 8> arComslave2_MeldeBus2;
extern const std::array<int, 1> arComslave2_Comlock;
extern const std::array<int, 5> arComslave3_Eingaenge;
extern const std::array<int, 8> arComslave3_MeldeBus1;
extern const std::array<int, 8> arComslave3_MeldeBus2;
extern const std::array<int, 1> arComslave3_Comlock;
extern const std::array<int, 3> arMobilteile;
extern const std::array<int, 16> arComlock8_15;

// Building.
void StatusByteTabelleInit();
void StatusByte_Neu(int itByte, const QString& st1Byte, const QString& st2Byte, const QString& st3Byte,
                    const QString& st4Byte, const QString& st5Byte, const QString& st6Byte, const QString& st7Byte,
                    const QString& st8Byte);
void ResetHexDezTabelle();
void HexDezTabelleInit();
void NeuerEintrag(int n, const QString& stDezWert, const QString& stHexWert);
void InitRecBusTypenAktiv();
void SetRecBusTypenAktiv(int itTyp);
void ClearAll();

// Look-ups: the first match in position order; "-1", −1 or empty text for none.
QString GetHexZahlFromHexTabelle(const QString& stDezwert);
QString GetDezZahlFromHexTabelle(const QString& stHexwert);
int FindeWertInStatusByte(const QString& Suchwert);
int SucheWertInArray(std::span<const int> arr, int wert);
int GetIndexBusTyp(int itByte);
QString GetBusTyp(int itByte);  // also marks the bus type in RecBusTypenAktiv

// A point's address as four upper-case hexadecimal digits ("002F").
QString adresse(int punkt);

// The decoders: byte itPosition (1 … n) of the block text stHexWert as the
// decoded status line of its status byte, "s,a1,b1,…,a8,b8,b1…b8,". The four
// Comlock members decode the whole text and ignore itPosition. A position
// outside 1 … n of the member gives empty text.
QString GetMasterEingaenge(int itPosition, const QString& stHexWert);
QString GetMasterMB1(int itPosition, const QString& stHexWert);
QString GetMasterMB2(int itPosition, const QString& stHexWert);
QString GetMasterComlock(int itPosition, const QString& stHexWert);
QString GetBedienteil(int itPosition, const QString& stHexWert);
QString GetComlock1_7(int itPosition, const QString& stHexWert);
QString GetComSlave1Eingaenge(int itPosition, const QString& stHexWert);
QString GetComSlave1MB1(int itPosition, const QString& stHexWert);
QString GetComSlave1MB2(int itPosition, const QString& stHexWert);
QString GetComSlave1Comlock(int itPosition, const QString& stHexWert);
QString GetComSlave2Eingaenge(int itPosition, const QString& stHexWert);
QString GetComSlave2MB1(int itPosition, const QString& stHexWert);
QString GetComSlave2MB2(int itPosition, const QString& stHexWert);
QString GetComSlave2Comlock(int itPosition, const QString& stHexWert);
QString GetComSlave3Eingaenge(int itPosition, const QString& stHexWert);
QString GetComSlave3MB1(int itPosition, const QString& stHexWert);
QString GetComSlave3MB2(int itPosition, const QString& stHexWert);
QString GetComSlave3Comlock(int itPosition, const QString& stHexWert);
QString GetGetMobilTeile(int itPosition, const QString& stHexWert);
QString GetComlock8_15(int itPosition, const QString& stHexWert);

using Decoder = QString (*)(int, const QString&);

// Reading a decoded status line: mode 1 the status byte, 2 the address of
// point itBit, 3 its state, 4 the eight addresses run together; empty text
// for another mode, a point outside 1 … 8 or a line of fewer than 17 fields.
QString GetMP_Zustand(int itBit, int itResultwert, const QString& stValues);
// The same on a line already split.
QString GetMP_Zustand(int itBit, int itResultwert, const QStringList& felder);
QStringList ParseStringValues(const QString& Input);

QString GetHexToBin(const QString& aHex);
QString GetBitsDirection(const QString& stByteString);

// Block header fields.
QString GetBereich(const QString& sSatz);
QString GetAdresse(const QString& sSatz);
QString GetZusatzAdresse(const QString& sSatz);
QString GetErweiterungAdresse(const QString& sSatz);
QString GetNameAdresserweiterung(const QString& stWert);
int HexToInt(const QString& stHexNum);
QString ZeileMitLeerZeichen(const QString& stZeile);

// Link texts.
QString TransferDataToHex(const QByteArray& sSatz);
// The panel's idle telegram, compared as text (upper case).
bool CheckPollen(const QString& sSatz);
inline constexpr char kLeerlaufTelegramm[] = "6802026840024216";
inline constexpr char kQuittung[] = "6802026800020216";

// Whether Delphi's StrToInt reads the text as a number (an optional sign, then digits).
bool istDezimal(const QString& text);

QString ExtractNumbers(const QString& Input);
QString GetClearTyp(const QString& stText);

}  // namespace telenot
