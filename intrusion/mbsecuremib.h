#pragma once

#include "intrusion/snmpvalue.h"

#include <QString>

#include <optional>

// The objects of the MB-Secure agent's enterprise subtree that are read, in
// numeric dotted form; no MIB file is loaded and no names are resolved.
namespace mbsecuremib {

inline constexpr char kSubtree[] = "1.3.6.1.4.1.48689.1";
inline constexpr char kPanelName[] = "1.3.6.1.4.1.48689.1.1.2.0";
inline constexpr char kPartitionIndexColumn[] = "1.3.6.1.4.1.48689.1.2.1.1";
inline constexpr char kPartitionNameColumn[] = "1.3.6.1.4.1.48689.1.2.1.2";
inline constexpr char kGroupIndexColumn[] = "1.3.6.1.4.1.48689.1.3.1.1";
inline constexpr char kGroupNameColumn[] = "1.3.6.1.4.1.48689.1.3.1.2";
inline constexpr char kGroupTypeColumn[] = "1.3.6.1.4.1.48689.1.3.1.3";
inline constexpr char kGroupPartitionColumn[] = "1.3.6.1.4.1.48689.1.3.1.4";
// State columns, with the trailing dot the group index follows.
inline constexpr char kFaultCell[] = "1.3.6.1.4.1.48689.1.3.1.12.";
inline constexpr char kReleaseCell[] = "1.3.6.1.4.1.48689.1.3.1.13.";

// Request limits of the column walks.
inline constexpr int kPartitionWalkLimit = 500;
inline constexpr int kGroupWalkLimit = 2000;
inline constexpr int kGroupPartitionWalkLimit = 1000;

inline constexpr int kTamperType = 6;
inline constexpr int kFaultType = 1;

// The abbreviation of a group type ("RSG" ... "STG"); a value outside 0 to 9
// has none.
std::optional<QString> typeAbbreviation(int type);
// The type text shown, stored and sent: the abbreviation, or for a value
// outside the table its own number.
QString typeText(int type);

enum class StateColumn { Release, Fault };
// The state column polled for a group of that type; none outside 0 to 9.
// A tamper group is polled in both, release first (see pollCells).
std::optional<StateColumn> polledColumn(int type);
// The cell of a state column for one group ("…13." + decimal index).
QString stateCell(StateColumn column, int groupIndex);
// The cell polled for a group of that type, empty outside 0 to 9.
QString pollCell(int type, int groupIndex);
// A tamper group's two polled cells: release, then fault.
QStringList tamperCells(int groupIndex);

// The row index of a cell of column: the decimal text after the column and
// its dot; nullopt when the cell lies outside the column, -1 when the index
// is not a whole number.
std::optional<int> rowIndex(const QString& cellOid, const QString& column);

// The answer to one state-cell poll.
struct CellReading {
    enum class Kind {
        Reading,  // a whole number from the requested cell
        NoAnswer,  // an exception value: the agent has no such cell
        Invalid  // another cell, a wrong type or no whole number
    };
    Kind kind = Kind::Invalid;
    int reading = -1;
    QString problem;  // the log line for NoAnswer and Invalid
};
CellReading readStateCell(const QString& requestedOid, const SnmpValue& answer);

// Why an answer to the panel-name probe does not count as answered (an
// exception value or another cell); nullopt when it does.
std::optional<QString> probeProblem(const SnmpValue& answer);

}  // namespace mbsecuremib

// The module that hands out the identifier of the connection probe.
class TFmMBSecureMib {
public:
    QString GetPanelName_OID() const;
};
