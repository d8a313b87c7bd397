#pragma once

#include "intrusion/snmpvalue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A detector group of the panel, or one of a tamper group's two entries
// (then sDecetorOId is the polled state cell that keys it).
struct TRecDetectorGroups {
    QString sPartionOID;
    QString sDecetorOId;
    qint32 iPartition_Index = -1;
    QString sPartition_Name;
    qint32 iDetector_index = -1;
    QString sDetector_Name;
    qint32 iTyp = -1;
    QString sTyp;
    qint32 iStatusResult = 0;
    qint32 iState = -1;  // -1 idle, 1 triggered
    qint32 iLastReading = -1;  // last reading of the keyed cell, -1 none yet (tamper entries)
};
using TRecSabotage = TRecDetectorGroups;

struct TRecPartions {
    QString sOID;
    qint32 iIndex = -1;
    QString sName;
};

// What one reading does to a stored state.
enum class MbSecureTransition { None, Triggered, Completed };
MbSecureTransition mbSecureTransition(int storedState, int reading);

// The panel model: partitions, detector groups and tamper entries of the last
// read, with the walk-test state of every group and tamper cell.
class TFrmMB_Secure_Class {
public:
    QList<TRecDetectorGroups> recDetectorGroups;
    QList<TRecPartions> recPartions;
    QList<TRecSabotage> recSabotage;

    void ResetDetectorGroups();
    void ResetRecPartions();
    void ResetRecSabotage();

    void AddPartion(const QString& sPart_OID, const QString& sPart_Name, qint32 iPart_Idx);
    void AddDetectorGroup(const QString& sPart_OID, const QString& sDetect_OID, const QString& sPart_Bez,
                          const QString& sDetect_Bez, const QString& sTyp_Bez, qint32 iPart_Index, qint32 iDetect_Index,
                          qint32 iType, qint32 iStateResult, qint32 iDect_State);
    void AddSabotage_MP(const QString& sPart_OID, const QString& sDetect_OID, const QString& sPart_Bez,
                        const QString& sDetect_Bez, const QString& sTyp_Bez, qint32 iPart_Index, qint32 iDetect_Index,
                        qint32 iType, qint32 iStateResult, qint32 iDect_State);

    int GetPartition_Count() const;
    QString ReadPartitionName(int iCombo_idx) const;
    qint32 ReadPartitionIndex(const QString& sName) const;
    QString GetBereichsName(qint32 itPartitionID) const;
    QString ReadMeldepunktName(qint32 intPoint, qint32 intBereich) const;
    QString ReadMeldepunktTypName(qint32 intPoint, qint32 intBereich) const;
    qint32 ReadMeldepunktTyp(qint32 intPoint, qint32 intBereich) const;
    QString ReadMeldepunktOID(qint32 intPoint, qint32 intBereich) const;
    qint32 ReadStatus(qint32 Dev_Index) const;
    void WriteStatus(qint32 Dev_Index, qint32 iDev_State);
    qint32 ReadMelder_Sabotage_Status(const QString& Melder_OID) const;
    void WriteMelder_Sabotage_Status(const QString& Melder_OID, qint32 intState);

    // One reading of a group's polled cell: the stored state (of the group,
    // or of the tamper entry keyed by tamperCell) moves as the transition
    // says and is written to the group and the tamper entry together.
    MbSecureTransition applyReading(qint32 groupIndex, const QString& tamperCell, int reading);
    // The reading a tamper group's grid row shows: the common last reading
    // of its two cells, nullopt while they disagree or one is unread.
    std::optional<int> agreedTamperReading(qint32 groupIndex) const;

private:
    const TRecDetectorGroups* findGroup(qint32 point, qint32 partition) const;
    TRecSabotage* findSabotage(const QString& oid);
};

// The model of the panel last read, shared by the read window and the walk test.
extern TFrmMB_Secure_Class* FrmMB_Secure_Class;

// The tables one read builds from its column walks, joined by row index:
// the index walks give the rows in the agent's order, and each cell of the
// other columns goes to the row its own index names, so a column that lacks
// cells leaves those rows without the value and moves nothing. Each cell
// handler takes the next cell of its walk and returns false for a cell
// outside the column, which ends the walk. log receives the read log's lines.
class MbSecureColumns {
public:
    using Log = std::function<void(const QString&)>;
    explicit MbSecureColumns(Log log);

    bool partitionIndexCell(const SnmpValue& cell);
    bool partitionNameCell(const SnmpValue& cell);
    // A request of a partition walk failed: no partition for this read.
    void partitionsFailed();
    bool groupIndexCell(const SnmpValue& cell);
    bool groupNameCell(const SnmpValue& cell);
    // Takes the partition's name from partitions(): read both partition
    // walks first.
    bool groupPartitionCell(const SnmpValue& cell);
    bool groupTypeCell(const SnmpValue& cell);

    // The partitions in the order of their index column.
    QList<TRecPartions> partitions() const;
    // The groups in the order of their index column; a value its column
    // did not give stays as TRecDetectorGroups has it (-1, empty).
    QList<TRecDetectorGroups> groups() const;
    // One summary line per group, then one line per group that a column
    // gave no value.
    void logSummary() const;

private:
    struct GroupRow {
        TRecDetectorGroups group;
        bool name = false;
        bool partition = false;
        bool type = false;
    };

    void say(const QString& line) const;
    // A cell that is dropped or read as a default: told in the read log and the program log.
    void warn(const QString& line) const;
    // The row a cell of column belongs to; nullopt outside the column, -1
    // for a cell that names no row (told).
    std::optional<int> rowOf(const SnmpValue& cell, const char* column, const QHash<int, qsizetype>& rows) const;

    Log m_log;
    QList<TRecPartions> m_partitions;
    QHash<int, qsizetype> m_partitionRows;  // row index -> position in m_partitions
    QList<GroupRow> m_groups;
    QHash<int, qsizetype> m_groupRows;
    int m_partitionIndexCounter = 1;
    int m_partitionNameCounter = 1;
    int m_groupIndexCounter = 1;
    int m_groupNameCounter = 1;
    int m_groupPartitionCounter = 1;
    int m_groupTypeCounter = 1;
};

// Empties the model and fills it from one read: the partitions, then each
// group and, right after a tamper group, its release and its fault entry.
void fillMbSecureModel(TFrmMB_Secure_Class& model, const QList<TRecPartions>& partitions,
                       const QList<TRecDetectorGroups>& groups);

struct TRecCloudStates {
    qint32 itBereich = 0;
    qint32 itMeldepunkt = 0;
    qint32 itPruefStatus = 0;
};

// The check cache: per detector point of the cloud's list whether the cloud
// holds a test of it.
class TFrmMB_Secure_Off_Daten {
public:
    using Target = std::function<void(qint32 iSignal_Nr, qint32 iSignal_Grp, qint32 iCloudMPState)>;

    QList<TRecCloudStates> RecCloudStates;

    void ResetRecCloudStates();
    void WriteEntry(qint32 itSignal_Nr, qint32 itSignal_Group, qint32 itStatus);
    int GetCloudStates_Count() const;
    // Each entry in order, first to the walk test's SchreibeEintrag, then
    // to the read window's; an empty target is skipped.
    void WriteDataInTable(const Target& walkTest, const Target& readWindow) const;
};

extern TFrmMB_Secure_Off_Daten* FrmMB_Secure_Off_Daten;
