#include "intrusion/mbsecuremodel.h"

#include "intrusion/mbsecuremib.h"

#include <QLoggingCategory>

#include <cstdint>

#include <utility>

Q_LOGGING_CATEGORY(lcMbSecureModel, "brelinka.mbsecure.model")

TFrmMB_Secure_Class* FrmMB_Secure_Class = nullptr;

MbSecureTransition mbSecureTransition(int storedState, int reading)
{
    if (storedState == -1 && reading == 1)
        return MbSecureTransition::Triggered;
    if (storedState == 1 && reading == 0)
        return MbSecureTransition::Completed;
    return MbSecureTransition::None;
}

void TFrmMB_Secure_Class::ResetDetectorGroups()
{
    recDetectorGroups.clear();
}

void TFrmMB_Secure_Class::ResetRecPartions()
{
    recPartions.clear();
}

void TFrmMB_Secure_Class::ResetRecSabotage()
{
    recSabotage.clear();
}

void TFrmMB_Secure_Class::AddPartion(const QString& sPart_OID, const QString& sPart_Name, qint32 iPart_Idx)
{
    recPartions.append({sPart_OID, iPart_Idx, sPart_Name});
}

namespace {

TRecDetectorGroups groupEntry(const QString& partOid, const QString& detectOid, const QString& partName,
                              const QString& detectName, const QString& typeText, qint32 partIndex, qint32 detectIndex,
                              qint32 type, qint32 stateResult)
{
    TRecDetectorGroups entry;
    entry.sPartionOID = partOid;
    entry.sDecetorOId = detectOid;
    entry.iPartition_Index = partIndex;
    entry.sPartition_Name = partName;
    entry.iDetector_index = detectIndex;
    entry.sDetector_Name = detectName;
    entry.iTyp = type;
    entry.sTyp = typeText;
    entry.iStatusResult = stateResult;
    entry.iState = -1;  // every walk test starts idle, whatever the caller passes
    return entry;
}

}  // namespace

void TFrmMB_Secure_Class::AddDetectorGroup(const QString& sPart_OID, const QString& sDetect_OID, const QString& sPart_Bez,
                                           const QString& sDetect_Bez, const QString& sTyp_Bez, qint32 iPart_Index,
                                           qint32 iDetect_Index, qint32 iType, qint32 iStateResult, qint32)
{
    recDetectorGroups.append(
        groupEntry(sPart_OID, sDetect_OID, sPart_Bez, sDetect_Bez, sTyp_Bez, iPart_Index, iDetect_Index, iType, iStateResult));
}

void TFrmMB_Secure_Class::AddSabotage_MP(const QString& sPart_OID, const QString& sDetect_OID, const QString& sPart_Bez,
                                         const QString& sDetect_Bez, const QString& sTyp_Bez, qint32 iPart_Index,
                                         qint32 iDetect_Index, qint32 iType, qint32 iStateResult, qint32)
{
    recSabotage.append(
        groupEntry(sPart_OID, sDetect_OID, sPart_Bez, sDetect_Bez, sTyp_Bez, iPart_Index, iDetect_Index, iType, iStateResult));
}

int TFrmMB_Secure_Class::GetPartition_Count() const
{
    return static_cast<int>(recPartions.size());
}

QString TFrmMB_Secure_Class::ReadPartitionName(int iCombo_idx) const
{
    if (iCombo_idx < 0 || iCombo_idx >= recPartions.size())
        return QString();
    return recPartions[iCombo_idx].sName;
}

qint32 TFrmMB_Secure_Class::ReadPartitionIndex(const QString& sName) const
{
    for (const TRecPartions& partition : recPartions) {
        if (partition.sName == sName)
            return partition.iIndex;
    }
    return -1;
}

QString TFrmMB_Secure_Class::GetBereichsName(qint32 itPartitionID) const
{
    QString name;
    for (const TRecPartions& partition : recPartions) {
        if (partition.iIndex == itPartitionID)
            name = partition.sName;
    }
    return name;
}

const TRecDetectorGroups* TFrmMB_Secure_Class::findGroup(qint32 point, qint32 partition) const
{
    for (const TRecDetectorGroups& group : recDetectorGroups) {
        if (group.iDetector_index == point && group.iPartition_Index == partition)
            return &group;
    }
    return nullptr;
}

TRecSabotage* TFrmMB_Secure_Class::findSabotage(const QString& oid)
{
    for (TRecSabotage& entry : recSabotage) {
        if (entry.sDecetorOId == oid)
            return &entry;
    }
    return nullptr;
}

QString TFrmMB_Secure_Class::ReadMeldepunktName(qint32 intPoint, qint32 intBereich) const
{
    const TRecDetectorGroups* group = findGroup(intPoint, intBereich);
    return group ? group->sDetector_Name : QString();
}

QString TFrmMB_Secure_Class::ReadMeldepunktTypName(qint32 intPoint, qint32 intBereich) const
{
    const TRecDetectorGroups* group = findGroup(intPoint, intBereich);
    return group ? group->sTyp : QString();
}

qint32 TFrmMB_Secure_Class::ReadMeldepunktTyp(qint32 intPoint, qint32 intBereich) const
{
    const TRecDetectorGroups* group = findGroup(intPoint, intBereich);
    return group ? group->iTyp : -1;
}

QString TFrmMB_Secure_Class::ReadMeldepunktOID(qint32 intPoint, qint32 intBereich) const
{
    const TRecDetectorGroups* group = findGroup(intPoint, intBereich);
    return group ? group->sDecetorOId : QString();
}

qint32 TFrmMB_Secure_Class::ReadStatus(qint32 Dev_Index) const
{
    for (const TRecDetectorGroups& group : recDetectorGroups) {
        if (group.iDetector_index == Dev_Index)
            return group.iState;
    }
    return -1;
}

void TFrmMB_Secure_Class::WriteStatus(qint32 Dev_Index, qint32 iDev_State)
{
    for (TRecDetectorGroups& group : recDetectorGroups) {
        if (group.iDetector_index == Dev_Index)
            group.iState = iDev_State;
    }
}

qint32 TFrmMB_Secure_Class::ReadMelder_Sabotage_Status(const QString& Melder_OID) const
{
    for (const TRecSabotage& entry : recSabotage) {
        if (entry.sDecetorOId == Melder_OID)
            return entry.iState;
    }
    return -1;
}

void TFrmMB_Secure_Class::WriteMelder_Sabotage_Status(const QString& Melder_OID, qint32 intState)
{
    if (TRecSabotage* entry = findSabotage(Melder_OID))
        entry->iState = intState;
}

MbSecureTransition TFrmMB_Secure_Class::applyReading(qint32 groupIndex, const QString& tamperCell, int reading)
{
    const bool tamper = !tamperCell.isEmpty();
    if (tamper) {
        if (TRecSabotage* entry = findSabotage(tamperCell))
            entry->iLastReading = reading;
    }
    const qint32 stored = tamper ? ReadMelder_Sabotage_Status(tamperCell) : ReadStatus(groupIndex);
    const MbSecureTransition transition = mbSecureTransition(stored, reading);
    if (transition == MbSecureTransition::None)
        return transition;
    const qint32 state = transition == MbSecureTransition::Triggered ? 1 : -1;
    WriteStatus(groupIndex, state);
    WriteMelder_Sabotage_Status(tamperCell, state);
    return transition;
}

std::optional<int> TFrmMB_Secure_Class::agreedTamperReading(qint32 groupIndex) const
{
    std::optional<int> agreed;
    for (const TRecSabotage& entry : recSabotage) {
        if (entry.iDetector_index != groupIndex)
            continue;
        if (entry.iLastReading == -1 || (agreed && *agreed != entry.iLastReading))
            return std::nullopt;
        agreed = entry.iLastReading;
    }
    return agreed;
}

MbSecureSlots::MbSecureSlots(Log log)
    : m_log(std::move(log))
    , m_partitions(kMbSecurePartitionSlots)
    , m_groups(kMbSecureGroupSlots)
{
}

void MbSecureSlots::say(const QString& line) const
{
    if (m_log)
        m_log(line);
}

void MbSecureSlots::warn(const QString& line) const
{
    qCWarning(lcMbSecureModel).noquote() << line;
    say(line);
}

bool MbSecureSlots::slotFree(int counter, int capacity, const QString& column, const SnmpValue& cell) const
{
    if (counter <= capacity)
        return true;
    const QString line = QStringLiteral("mehr als ") + QString::number(capacity) + QStringLiteral(" Einträge in ") + column
                         + QStringLiteral(", übergangen: ") + cell.oid;
    warn(line);
    return false;
}

bool MbSecureSlots::partitionIndexCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kPartitionIndexColumn);
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, column);
    if (!row)
        return false;
    say(QStringLiteral("OID ") + cell.oid);
    if (*row == -1)
        return true;
    if (slotFree(m_partitionIndexCounter, kMbSecurePartitionSlots, column, cell)) {
        TRecPartions& slot = m_partitions[m_partitionIndexCounter - 1];
        slot.sOID = cell.oid;
        slot.iIndex = *row;
        say(QStringLiteral("z = ") + QString::number(m_partitionIndexCounter) + QStringLiteral(" Index ") + QString::number(*row));
    }
    ++m_partitionIndexCounter;
    return true;
}

bool MbSecureSlots::partitionNameCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kPartitionNameColumn);
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, column);
    if (!row)
        return false;
    if (*row == -1)
        return true;
    if (slotFree(m_partitionNameCounter, kMbSecurePartitionSlots, column, cell)) {
        const QString name = cell.text();
        m_partitions[m_partitionNameCounter - 1].sName = name;
        say(QStringLiteral("z = ") + QString::number(m_partitionNameCounter) + QStringLiteral(" Bez ") + name);
    }
    ++m_partitionNameCounter;
    return true;
}

void MbSecureSlots::partitionsFailed()
{
    for (TRecPartions& slot : m_partitions)
        slot = TRecPartions();
}

bool MbSecureSlots::groupIndexCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kGroupIndexColumn);
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, column);
    if (!row)
        return false;
    if (slotFree(m_groupIndexCounter, kMbSecureGroupSlots, column, cell)) {
        TRecDetectorGroups& slot = m_groups[m_groupIndexCounter - 1];
        slot.sDecetorOId = cell.oid;
        slot.iDetector_index = *row;
        say(QStringLiteral("z = ") + QString::number(m_groupIndexCounter) + QStringLiteral(" OID ") + cell.oid
            + QStringLiteral(" idx ") + QString::number(*row));
    }
    ++m_groupIndexCounter;
    return true;
}

bool MbSecureSlots::groupNameCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kGroupNameColumn);
    if (!mbsecuremib::rowIndex(cell.oid, column))
        return false;
    if (slotFree(m_groupNameCounter, kMbSecureGroupSlots, column, cell)) {
        const QString name = cell.text();
        m_groups[m_groupNameCounter - 1].sDetector_Name = name;
        say(QStringLiteral(" z = ") + QString::number(m_groupNameCounter) + QStringLiteral(" Name ") + name);
    }
    ++m_groupNameCounter;
    return true;
}

bool MbSecureSlots::groupPartitionCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kGroupPartitionColumn);
    if (!mbsecuremib::rowIndex(cell.oid, column) || m_groupPartitionCounter > mbsecuremib::kGroupPartitionWalkLimit)
        return false;
    if (slotFree(m_groupPartitionCounter, kMbSecureGroupSlots, column, cell)) {
        const std::optional<qint64> value = cell.toInteger();
        if (value && *value >= INT32_MIN && *value <= INT32_MAX) {
            const qint32 partition = static_cast<qint32>(*value);
            QString name;
            for (const TRecPartions& slot : m_partitions) {
                if (slot.iIndex != -1 && slot.iIndex == partition) {
                    name = slot.sName;
                    break;
                }
            }
            TRecDetectorGroups& slot = m_groups[m_groupPartitionCounter - 1];
            slot.iPartition_Index = partition;
            slot.sPartition_Name = name;
            say(QStringLiteral("z = ") + QString::number(m_groupPartitionCounter) + QStringLiteral(" Panel IDX ")
                + QString::number(partition) + QStringLiteral(" Name ") + name);
        } else {
            const QString line = QStringLiteral("Bereich von ") + cell.oid + QStringLiteral(" ist keine Zahl");
            warn(line);
        }
    }
    ++m_groupPartitionCounter;
    return true;
}

bool MbSecureSlots::groupTypeCell(const SnmpValue& cell)
{
    const QString column = QLatin1String(mbsecuremib::kGroupTypeColumn);
    if (!mbsecuremib::rowIndex(cell.oid, column))
        return false;
    if (slotFree(m_groupTypeCounter, kMbSecureGroupSlots, column, cell)) {
        const std::optional<qint64> value = cell.toInteger();
        qint32 type = 0;
        if (value && *value >= INT32_MIN && *value <= INT32_MAX) {
            type = static_cast<qint32>(*value);
        } else {
            const QString line = QStringLiteral("Typ von ") + cell.oid + QStringLiteral(" ist keine Zahl, gilt als 0");
            warn(line);
        }
        TRecDetectorGroups& slot = m_groups[m_groupTypeCounter - 1];
        slot.iTyp = type;
        slot.sTyp = mbsecuremib::typeText(type);
        say(QStringLiteral("z = ") + QString::number(m_groupTypeCounter) + QStringLiteral(" Typ ") + QString::number(type)
            + QStringLiteral(" Bez ") + slot.sTyp);
    }
    ++m_groupTypeCounter;
    return true;
}

QList<TRecPartions> MbSecureSlots::partitions() const
{
    QList<TRecPartions> filled;
    for (const TRecPartions& slot : m_partitions) {
        if (slot.iIndex != -1)
            filled.append(slot);
    }
    return filled;
}

QList<TRecDetectorGroups> MbSecureSlots::groups() const
{
    QList<TRecDetectorGroups> filled;
    for (const TRecDetectorGroups& slot : m_groups) {
        if (slot.iDetector_index != -1)
            filled.append(slot);
    }
    return filled;
}

void MbSecureSlots::logSummary() const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const TRecDetectorGroups& slot = m_groups[i];
        if (slot.iDetector_index == -1)
            continue;
        say(QStringLiteral("z : ") + QString::number(i + 1) + QStringLiteral(" Typ : ") + QString::number(slot.iTyp)
            + QStringLiteral(" - ") + slot.sTyp + QStringLiteral(" index : ") + QString::number(slot.iDetector_index)
            + QStringLiteral(" Name : ") + slot.sDetector_Name);
    }
}

void fillMbSecureModel(TFrmMB_Secure_Class& model, const QList<TRecPartions>& partitions,
                       const QList<TRecDetectorGroups>& groups)
{
    model.ResetDetectorGroups();
    model.ResetRecPartions();
    model.ResetRecSabotage();
    for (const TRecPartions& partition : partitions)
        model.AddPartion(partition.sOID, partition.sName, partition.iIndex);
    for (const TRecDetectorGroups& group : groups) {
        QString partitionOid;
        for (const TRecPartions& partition : partitions) {
            if (partition.iIndex == group.iPartition_Index) {
                partitionOid = partition.sOID;
                break;
            }
        }
        model.AddDetectorGroup(partitionOid, group.sDecetorOId, group.sPartition_Name, group.sDetector_Name, group.sTyp,
                               group.iPartition_Index, group.iDetector_index, group.iTyp, 1, -1);
        if (group.iTyp != mbsecuremib::kTamperType)
            continue;
        for (const QString& cell : mbsecuremib::tamperCells(group.iDetector_index))
            model.AddSabotage_MP(partitionOid, cell, group.sPartition_Name, group.sDetector_Name, group.sTyp,
                                 group.iPartition_Index, group.iDetector_index, group.iTyp, -1, -1);
    }
}

void TFrmMB_Secure_Off_Daten::ResetRecCloudStates()
{
    RecCloudStates.clear();
}

void TFrmMB_Secure_Off_Daten::WriteEntry(qint32 itSignal_Nr, qint32 itSignal_Group, qint32 itStatus)
{
    RecCloudStates.append({itSignal_Group, itSignal_Nr, itStatus});
}

int TFrmMB_Secure_Off_Daten::GetCloudStates_Count() const
{
    return static_cast<int>(RecCloudStates.size());
}

void TFrmMB_Secure_Off_Daten::WriteDataInTable(const Target& walkTest, const Target& readWindow) const
{
    for (const TRecCloudStates& entry : RecCloudStates) {
        if (walkTest)
            walkTest(entry.itMeldepunkt, entry.itBereich, entry.itPruefStatus);
        if (readWindow)
            readWindow(entry.itMeldepunkt, entry.itBereich, entry.itPruefStatus);
    }
}
