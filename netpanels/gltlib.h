#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>

// The dc3500 building-management messages: what the panel sends (types,
// event heads, the event record, the keys read from each message), every
// command sent to it, the re-decoding of its texts, the detector-type table,
// and the address and date texts of an event.
//
// A received value is text with one character per byte (code page 1252), as
// it came; readPanelMessage() reads its type and head once. The getters take
// that text. A value whose key is there but of the wrong kind, or missing
// where the message needs it, throws glt::FormatError; callers handle it per
// value and go on with the next one.
namespace glt {

inline constexpr quint16 kGltPort = 55774;
extern QString stGLT_Port;  // "55774"; the maintenance window connects to it
extern QString stIP_Adresse;  // the panel of the last read

// The fixed command ids the windows pass to the builders.
inline constexpr int kFcpStateId = 14599;
inline constexpr int kConfigId = 9898;
inline constexpr int kMaintenanceId = 9999;
inline constexpr int kSoundersId = 14999;

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

enum TJsonType {
    jtUnknown = 0,
    jtPing = 1,
    jtConfig = 2,
    jtFinish = 3,
    jtError = 4,
    jtfcpState = 5,
    jtdate = 6,
    jtfcpReset = 7,
    jtLedStates = 8,
    jtClearEvent = 9,
    jtBuzzerState = 10,
    jtevent = 11,
};

enum TEventType {
    EH_NONE = 0,
    EH_ALARM = 1,
    EH_FAULT = 2,
    EH_INFO = 3,
    EH_SWITCH_OFF = 4,
    EH_SWITCH_ON_ALARM = 5,
    EH_ACTIVATION = 6,
    EH_REVISION = 7,
    EH_ALARM_IN_REVISION = 8,
    EH_FAULT_IN_REVISION = 9,
    EH_INFO_IN_REVISION = 10,
    EH_FIRST_ALARM = 11,
    EH_SYSTEM_FAULT = 12,
    EH_EMCY = 13,
    EH_NOEVENT = 14,
};

// One panel event; a field whose key is absent keeps the value given here.
struct TRecEventData {
    bool ClearOnReset = false;
    int EventNo = -1;
    QString EventDetailText;
    QList<int> PseType;
    QList<int> TriggerPseAddr;
    bool Signaller = false;
    bool Firecontrol = false;
    int EventHead = -1;
    QStringList SupplementDescText;
    int Version = 0;
    QString DateText;
    QList<int> PseAddr;  // second element group, third detector
    int PackageNumber = -1;
    QString PseTypeText;  // re-decoded
    int TriggerPseType = -1;
    QString EventType;
    int EventDetail = -1;
    int Value = -1;
    QList<int> DateArray;  // year, month, day, hour, minute, second
    QStringList CustomText;  // each re-decoded
    QString TriggerPseText;
    QString EventHeadText;
};

// A received value as the link hands it on.
struct PanelMessage {
    QByteArray raw;  // the bytes as received
    QString text;  // one character per byte
    QString typeText;
    TJsonType type = jtUnknown;
    TEventType head = EH_NOEVENT;
    QString error;  // why the value is bad; empty for a readable one
};

// Reads the type and head of one value; never throws (a bad value has
// jtUnknown, EH_NOEVENT and its error).
PanelMessage readPanelMessage(const QByteArray& raw);

// Reading a received message.
bool ContainsTypeKey(const QString& text);  // `"type" :` in the raw text
bool ContainsEventHead(const QString& text);  // `"eventHead" :`
QString GetTyp(const QString& text);
QString GetEventHead(const QString& text);
TJsonType JsonTypeFromString(const QString& text);
TEventType GetEventTypeFromString(const QString& text);
int GetCmdId(const QString& text);  // -1 when missing or unreadable
int GetVersion(const QString& text);  // -1 when not an object
int GetPackageNumber(const QString& text);  // -1 when not an object
QString GetFcpState(const QString& text);  // "ready" as text; empty when not an object
QString GetErrorString(const QString& text);  // "msg"
bool GetSuccessWert(const QString& text);  // "success"; false when not an object
QString GetSuccessText(const QString& text);  // "successText"
TRecEventData ParseEventData(const QString& text);

// The parsed object of a value (null when it is no valid JSON), and the text
// of one of its members, whatever its JSON kind (a number 9 gives "9").
nlohmann::json parseValue(const QString& text);
QString valueText(const nlohmann::json& value);

// Commands: compact JSON, keys in the panel's order, only ASCII on the wire.
QByteArray GenerateFcpState(int packageNumber, int cmdId);
QByteArray GenerategetConfig(int packageNumber, int cmdId);
QByteArray GenerateSystemMaintenanceOn(int packageNumber, int cmdId);
QByteArray GenerateSystemMaintenanceOff(int packageNumber, int cmdId);
QByteArray GenerateSoundersOff(int packageNumber, int cmdId);
QByteArray GeneratePongJson(int packageNumber, int cmdId);

// The panel's UTF-8 texts, read one character per byte, decoded again. A
// text whose bytes are no UTF-8 (or that has characters outside code page
// 1252) comes back unchanged.
QString FixEncoding(const QString& text);

// The detector-type table: rows 1 to 10 at 0 to 9.
struct TRecDetectorTypen {
    int itIndex = 0;
    bool bAkttiv = false;
    QString stSuchfeld;
    QString stBezeichnung;
};
extern std::array<TRecDetectorTypen, 10> RecDetectorTypen;
void InitMelderTypenMap();
QString GetMelderTyp(const QString& symbol);  // "n/a" when no row holds it

// Address and date texts of an event record.
QString listText(const QList<int>& elements);  // every element followed by ", "
QString pseAddrText(const QList<int>& pseAddr);  // "PseAddr : " + listText
bool IstBusGrpMelderDa(const QString& text);
int GetGruppeFromPseAddr(const QString& text);
int GetMelderNrFromPseAddr(const QString& text);
QString GetDatumFromeDateArray(const QString& text);  // d.M.yyyy; empty below six parts
QString GetUhrzeitFromeDateArray(const QString& text);  // H:m:s; empty below six parts
bool IstDatum(const QString& text);  // day.month.year, a real date
// The panel's date and time when the array holds six parts of a real date and time.
std::optional<QDateTime> eventDateTime(const QList<int>& dateArray);

}  // namespace glt
