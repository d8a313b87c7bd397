#pragma once

#include <QList>
#include <QString>

#include <span>

// The in-memory model of one CLSS system: its buildings, nodes and points
// as read from the gateway's configuration, the system matrix built from
// the points, the event being evaluated, the event-code rules and the
// detector look-ups. The program keeps one model (`CLSSAnlage`); a read
// window empties it with clear() before it reads the next system.
namespace ClssLib {

// Accepted event codes and their texts.
inline constexpr int arAlarmTypenID[4] = {16, 22, 162, 0};
inline constexpr const char* arAlarmTypenText[4] = {"Feuer", "Test Alarm", "Tech Alarm", "System"};
inline constexpr auto kUnbekannt = "unbekannt";

struct TRecBuildings {
    int itBuildingId = -1;  // buildingId
    QString stName;  // name
    friend bool operator==(const TRecBuildings&, const TRecBuildings&) = default;
};

struct TRecNodes {
    int itBuildingId = -1;  // buildingId of the enclosing building
    int itNodesid = -1;  // id
    QString stPanelType;  // panelType
    QString stNodeAddress;  // nodeAddress
    friend bool operator==(const TRecNodes&, const TRecNodes&) = default;
};

// One configuration point; a number the point lacks is -1, a text the empty text.
struct TRecPoint {
    QString stBuildingName;  // buildingName
    int itBuildingId = -1;  // buildingId
    int itNodeNumber = -1;  // nodeNumber
    int itLoopNumber = -1;  // loopNumber
    int itDeviceNumber = -1;  // deviceNumber
    QString stDeviceLabel;  // deviceLabel
    QString stdeviceType;  // deviceType
    QString stPanelType;  // panelType
    QString sttxtAddress;  // textAddress
    int itDeviceTypeCode = -1;  // deviceTypeCode (1: control group)
    int itChannelNumber = -1;  // channelNumber
    int itPointId = -1;  // pointId
    int itPanelId = -1;  // panelId
    int itZoneAddress = -1;  // zoneAddress: the group number
    int itPointZoneAddress = -1;  // pointZoneAddress: the detector number in the group
    int itPointType = -1;  // pointType
    QString stZoneLabel;  // zoneLabel: the group text
    QString stDeviceSubType;  // deviceSubType
    QString stEquipmentDeviceType;  // equipmentDeviceType
    QString stSerialNumber;  // serialNumber
    friend bool operator==(const TRecPoint&, const TRecPoint&) = default;
};

inline constexpr int kSteuerGruppeCode = 1;  // deviceTypeCode of a control group

struct TRecDevicePoints : TRecPoint {
    int itSelbstTextJN = 0;  // always 0
    friend bool operator==(const TRecDevicePoints&, const TRecDevicePoints&) = default;
};

// One entry of the system matrix, made from one point.
struct TRecAnlagenMatrix {
    bool bSteuerGruppe = false;
    int itGruppeNr = -1;
    int itMelderNr = -1;
    QString stMelderText;
    QString stGruppenText;  // control groups only
    QString stAnlagenTyp;
    QString stDeviceAdresse;
    int itNodesNumber = -1;
    QString stDeviceBez;
    int itDeviceTyp = -1;
    QString stSerienNr;
    int itSelbstTextJN = 0;  // 1: the device type names a self-test device
    friend bool operator==(const TRecAnlagenMatrix&, const TRecAnlagenMatrix&) = default;
};

// The event being evaluated by the maintenance window; all texts as received.
struct TRecEventDatenSatz {
    QString stCreatedTime;
    QString stReTransmittorId;
    QString stCreatorTypeId;
    QString stMessageType;
    QString stSourceTransmitterId;
    QString stBody_NodeAddress;
    QString stBody_PointLabelPayload;
    QString stBody_NodeType;
    QString stBody_PointAddress;
    QString stBody_PointZoneAddress;  // detector number
    QString stBody_DeviceZoneType;
    QString stBody_PointType;
    QString stBody_EventZone;  // group number
    QString stBody_EventCode;
    QString stBody_EventTroubleStatus;
    QString stBody_EventID;
    QString stBody_PanelTimeStamp;
    QString stBody_EventStatus;
    int idCloud_Gruppe = 0;
    int idCloud_Melder = 0;
    QString stCloud_Datum;
    QString stCloud_Uhrzeit;
    QString stCloud_Ereignis;
    QString stCloud_Meldertext;
    QString stCloud_MelderTyp;
    int itCloud_SelbstTestJN = 0;
};

// Every text value of a configuration point passes through here; it is
// returned unchanged.
QString CheckString(const QString& text);
// "Self Test", "SelfTest" or "Self-Test" in any letter case.
bool ContainsSelfTest(const QString& text);
// "CONTROL OUTPUT" in the trimmed, upper-cased text.
bool ContainsControlOutput(const QString& text);
// Index of the first of werte[0..hoechsterIndex] equal to wert, else -1.
int SucheWertInArray(std::span<const int> werte, int hoechsterIndex, int wert);
bool CheckEreignisOk(int code);
QString GetEreignisText(int code);

// The matrix entry of one point.
TRecAnlagenMatrix matrixEintrag(const TRecPoint& punkt);

class TClssAnlage {
public:
    QString ownershipCode;
    QString systemGuid;  // subscribed by the maintenance window
    QList<TRecBuildings> recBuildings;
    QList<TRecNodes> recNodes;
    TRecPoint recPoint;  // the point being read
    QList<TRecDevicePoints> recDevicePoints;
    QList<TRecAnlagenMatrix> recAnlagenMatrix;  // in reading order; look-ups find the first match
    TRecEventDatenSatz RecEventDatenSatz;

    // Empties everything, so nothing of a system read before stays.
    void clear();

    void NewBuiddingEntry(int buildingId, const QString& name);
    void NewNodesEntry(int buildingId, int nodeId, const QString& panelType, const QString& nodeAddress);
    // Appends the point to recDevicePoints and its entry to the matrix;
    // returns the matrix entry.
    const TRecAnlagenMatrix& NewPointEntry(const TRecPoint& punkt);

    // The detector text of group and detector (texts holding integers):
    // the first entry with both numbers and the given control-group flag,
    // else the first with both numbers, else "unbekannt" (also when a
    // number is no integer).
    QString GetMelderBezeichnung(const QString& gruppe, const QString& melder, bool steuerGruppe) const;
    // True only for the event code "0" and a matrix entry of both numbers
    // that is no control group.
    bool CheckSelbstTestMelder(const QString& gruppe, const QString& melder, const QString& eventCode) const;
};

// The program's one CLSS system, shared by the read and maintenance windows.
extern TClssAnlage CLSSAnlage;

}  // namespace ClssLib
