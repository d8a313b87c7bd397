/*
 * Holds the panel data of one read and the walk-test state of its groups in plain lists.
 * MbSecureColumns takes the cells of the column walks, joins them by row index and hands out
 * partitions and groups; fillMbSecureModel copies these into the model and adds the tamper
 * entries. From then on applyReading turns a polled value into a state change through
 * mbSecureTransition. The index walk of a table must come before its other columns, since rowOf
 * drops cells whose row is not known yet. A separate cache passes stored check results on to
 * callbacks.
 */
#include "intrusion/mbsecuremodel.h"

#include "intrusion/mbsecuremib.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>

#include <utility>

TFrmMB_Secure_Off_Daten* FrmMB_Secure_Off_Daten = nullptr;

Q_LOGGING_CATEGORY(lcMbSecureModel, "brelinka.mbsecure.model")

TFrmMB_Secure_Class* FrmMB_Secure_Class = nullptr;

// A completed test is a change from idle to 1 and back to 0. Starting at -1, the readings 0, 1, 1,
// 0 give None, Triggered, None, Completed, provided the caller stores 1 after Triggered and -1
// after Completed, as applyReading does. Readings other than 0 and 1 change nothing.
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
    // The braces follow the member order of TRecPartions, where the index stands between OID and
    // name, so the values are not in parameter order.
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
    // The last parameter has no name because groupEntry sets the state itself. iLastReading keeps
    // its default of -1, meaning nothing read yet.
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
    // An index below 0 or past the end, such as the -1 of a combo box without a selection, gives
    // an empty name instead of an access outside the list.
    if (iCombo_idx < 0 || iCombo_idx >= recPartions.size())
        return QString();
    return recPartions[iCombo_idx].sName;
}

qint32 TFrmMB_Secure_Class::ReadPartitionIndex(const QString& sName) const
{
    // With equal names the first partition wins; -1 stands for an unknown name.
    for (const TRecPartions& partition : recPartions) {
        if (partition.sName == sName)
            return partition.iIndex;
    }
    return -1;
}

QString TFrmMB_Secure_Class::GetBereichsName(qint32 itPartitionID) const
{
    QString name;
    // The loop runs on after a match, so with a repeated index the last name counts. Lists built
    // by MbSecureColumns hold an index once, because partitionIndexCell skips repeats.
    for (const TRecPartions& partition : recPartions) {
        if (partition.iIndex == itPartitionID)
            name = partition.sName;
    }
    return name;
}

const TRecDetectorGroups* TFrmMB_Secure_Class::findGroup(qint32 point, qint32 partition) const
{
    // Point and partition must both match. The pointer leads into recDetectorGroups and holds
    // until that list is changed, so the Read methods copy the value out at once and turn null
    // into an empty text or -1.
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
    // Looks at the detector index alone, unlike findGroup. The first group with it answers, and -1
    // means idle as well as not found.
    for (const TRecDetectorGroups& group : recDetectorGroups) {
        if (group.iDetector_index == Dev_Index)
            return group.iState;
    }
    return -1;
}

void TFrmMB_Secure_Class::WriteStatus(qint32 Dev_Index, qint32 iDev_State)
{
    // Writes to each group with this index, so entries that share it agree and ReadStatus, which
    // stops at the first, reports the state of them all.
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
    // An unknown key is ignored. The pointer leads to the list entry itself, so no copy has to be
    // written back.
    if (TRecSabotage* entry = findSabotage(Melder_OID))
        entry->iState = intState;
}

MbSecureTransition TFrmMB_Secure_Class::applyReading(qint32 groupIndex, const QString& tamperCell, int reading)
{
    const bool tamper = !tamperCell.isEmpty();
    if (tamper) {
        // The reading is kept before the transition is worked out, because agreedTamperReading
        // also needs readings that change no state, such as a first 0.
        if (TRecSabotage* entry = findSabotage(tamperCell))
            entry->iLastReading = reading;
    }
    // A tamper cell is judged by its own stored state and not by that of the group, since two
    // cells share one group.
    const qint32 stored = tamper ? ReadMelder_Sabotage_Status(tamperCell) : ReadStatus(groupIndex);
    const MbSecureTransition transition = mbSecureTransition(stored, reading);
    if (transition == MbSecureTransition::None)
        return transition;
    const qint32 state = transition == MbSecureTransition::Triggered ? 1 : -1;
    // When one cell of a tamper group goes to 1, the group goes to 1 with it, while the other cell
    // keeps its own -1 and can still trigger by itself.
    WriteStatus(groupIndex, state);
    WriteMelder_Sabotage_Status(tamperCell, state);
    return transition;
}

std::optional<int> TFrmMB_Secure_Class::agreedTamperReading(qint32 groupIndex) const
{
    // Readings 0 and 0 give 0, readings 0 and 1 give nullopt, and a cell still at -1 gives nullopt
    // whatever the other one says. Without a tamper entry for the index nothing is set, and the
    // result is nullopt too.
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

MbSecureColumns::MbSecureColumns(Log log) : m_log(std::move(log)) { }

void MbSecureColumns::say(const QString& line) const
{
    // Calling an empty std::function throws, so the check lets a caller go without a read log.
    if (m_log)
        m_log(line);
}

void MbSecureColumns::warn(const QString& line) const
{
    qCWarning(lcMbSecureModel).noquote() << line;
    say(line);
}

std::optional<int> MbSecureColumns::rowOf(const SnmpValue& cell, const char* column,
                                          const QHash<int, qsizetype>& rows) const
{
    // The handlers depend on the two kinds of "no row": nullopt makes them return false and end
    // the walk, -1 lets the walk go on without this cell. If the index walk gave rows 1, 2 and 4,
    // a name cell for row 3 is reported and dropped, and the cell for row 4 still reaches its own
    // row.
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, QLatin1String(column));
    if (!row)
        return std::nullopt;
    if (*row == -1 || !rows.contains(*row)) {
        warn(QStringLiteral("keine Zeile zu ") + cell.oid + QStringLiteral(", übergangen"));
        return -1;
    }
    return row;
}

bool MbSecureColumns::partitionIndexCell(const SnmpValue& cell)
{
    // Asks rowIndex directly instead of rowOf, as this column creates the rows that the others
    // look up.
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, QLatin1String(mbsecuremib::kPartitionIndexColumn));
    if (!row)
        return false;
    say(QStringLiteral("OID ") + cell.oid);
    // A cell without a usable index, or with one already known, adds no row, but true keeps the
    // walk going.
    if (*row == -1 || m_partitionRows.contains(*row))
        return true;
    // The size before the append is the position of the new entry: index 7 arriving first is
    // stored as 7 -> 0. After the append it would point one too far.
    m_partitionRows.insert(*row, m_partitions.size());
    m_partitions.append({cell.oid, *row, QString()});
    say(QStringLiteral("z = ") + QString::number(m_partitionIndexCounter) + QStringLiteral(" Index ") + QString::number(*row));
    ++m_partitionIndexCounter;
    return true;
}

bool MbSecureColumns::partitionNameCell(const SnmpValue& cell)
{
    const std::optional<int> row = rowOf(cell, mbsecuremib::kPartitionNameColumn, m_partitionRows);
    if (!row)
        return false;
    if (*row == -1)
        return true;
    const QString name = cell.text();
    // rowOf has made sure that the row is in the hash. For a missing key value() would return 0
    // and the name would land in the first partition.
    m_partitions[m_partitionRows.value(*row)].sName = name;
    say(QStringLiteral("z = ") + QString::number(m_partitionNameCounter) + QStringLiteral(" Bez ") + name);
    ++m_partitionNameCounter;
    return true;
}

void MbSecureColumns::partitionsFailed()
{
    // Both containers are emptied together, since the hash holds positions in the list. Groups
    // read afterwards keep their partition number but find no name for it.
    m_partitions.clear();
    m_partitionRows.clear();
}

bool MbSecureColumns::groupIndexCell(const SnmpValue& cell)
{
    const std::optional<int> row = mbsecuremib::rowIndex(cell.oid, QLatin1String(mbsecuremib::kGroupIndexColumn));
    if (!row)
        return false;
    // Logged and counted before the check below, so a repeated cell shows up in the log with its
    // own number although it adds no row.
    say(QStringLiteral("z = ") + QString::number(m_groupIndexCounter) + QStringLiteral(" OID ") + cell.oid
        + QStringLiteral(" idx ") + QString::number(*row));
    ++m_groupIndexCounter;
    if (*row == -1 || m_groupRows.contains(*row))
        return true;
    GroupRow entry;
    entry.group.sDecetorOId = cell.oid;
    entry.group.iDetector_index = *row;
    m_groupRows.insert(*row, m_groups.size());
    m_groups.append(entry);
    return true;
}

bool MbSecureColumns::groupNameCell(const SnmpValue& cell)
{
    const std::optional<int> row = rowOf(cell, mbsecuremib::kGroupNameColumn, m_groupRows);
    if (!row)
        return false;
    const QString name = cell.text();
    say(QStringLiteral(" z = ") + QString::number(m_groupNameCounter) + QStringLiteral(" Name ") + name);
    ++m_groupNameCounter;
    if (*row != -1) {
        GroupRow& entry = m_groups[m_groupRows.value(*row)];
        entry.group.sDetector_Name = name;
        // Set for an empty text too: logSummary reports a cell that did not come, not a name that
        // is blank.
        entry.name = true;
    }
    return true;
}

bool MbSecureColumns::groupPartitionCell(const SnmpValue& cell)
{
    const std::optional<int> row = rowOf(cell, mbsecuremib::kGroupPartitionColumn, m_groupRows);
    if (!row)
        return false;
    // Counted before the checks, so a dropped cell uses up a number as well and the log keeps pace
    // with the walk.
    const int counter = m_groupPartitionCounter++;
    if (*row == -1)
        return true;
    const std::optional<qint64> value = cell.toInteger();
    // The range is checked on the 64-bit value, because 2147483648 would not survive the cast to
    // qint32. The row keeps partition at false, so logSummary lists it again.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        warn(QStringLiteral("Bereich von ") + cell.oid + QStringLiteral(" ist keine Zahl"));
        return true;
    }
    const qint32 partition = static_cast<qint32>(*value);
    // An index that no partition has is kept with an empty name and still counts as given.
    const auto found = std::find_if(m_partitions.cbegin(), m_partitions.cend(),
                                    [&](const TRecPartions& p) { return p.iIndex == partition; });
    const QString name = found != m_partitions.cend() ? found->sName : QString();
    GroupRow& entry = m_groups[m_groupRows.value(*row)];
    entry.group.iPartition_Index = partition;
    entry.group.sPartition_Name = name;
    entry.partition = true;
    say(QStringLiteral("z = ") + QString::number(counter) + QStringLiteral(" Panel IDX ") + QString::number(partition)
        + QStringLiteral(" Name ") + name);
    return true;
}

bool MbSecureColumns::groupTypeCell(const SnmpValue& cell)
{
    const std::optional<int> row = rowOf(cell, mbsecuremib::kGroupTypeColumn, m_groupRows);
    if (!row)
        return false;
    const int counter = m_groupTypeCounter++;
    if (*row == -1)
        return true;
    const std::optional<qint64> value = cell.toInteger();
    // Unlike an unreadable partition, an unreadable type is replaced by 0 and counts as given, so
    // logSummary does not list it as missing.
    qint32 type = 0;
    if (value && *value >= INT32_MIN && *value <= INT32_MAX)
        type = static_cast<qint32>(*value);
    else
        warn(QStringLiteral("Typ von ") + cell.oid + QStringLiteral(" ist keine Zahl, gilt als 0"));
    GroupRow& entry = m_groups[m_groupRows.value(*row)];
    entry.group.iTyp = type;
    entry.group.sTyp = mbsecuremib::typeText(type);
    entry.type = true;
    say(QStringLiteral("z = ") + QString::number(counter) + QStringLiteral(" Typ ") + QString::number(type)
        + QStringLiteral(" Bez ") + entry.group.sTyp);
    return true;
}

QList<TRecPartions> MbSecureColumns::partitions() const
{
    return m_partitions;
}

QList<TRecDetectorGroups> MbSecureColumns::groups() const
{
    QList<TRecDetectorGroups> groups;
    groups.reserve(m_groups.size());
    for (const GroupRow& entry : m_groups)
        groups.append(entry.group);
    return groups;
}

void MbSecureColumns::logSummary() const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const TRecDetectorGroups& g = m_groups[i].group;
        say(QStringLiteral("z : ") + QString::number(i + 1) + QStringLiteral(" Typ : ") + QString::number(g.iTyp)
            + QStringLiteral(" - ") + g.sTyp + QStringLiteral(" index : ") + QString::number(g.iDetector_index)
            + QStringLiteral(" Name : ") + g.sDetector_Name);
    }
    // A second pass, so that the warnings stand together below the summary lines.
    for (const GroupRow& entry : m_groups) {
        QStringList missing;
        if (!entry.name)
            missing << QStringLiteral("Bezeichnung");
        if (!entry.partition)
            missing << QStringLiteral("Bereich");
        if (!entry.type)
            missing << QStringLiteral("Typ");
        if (!missing.isEmpty())
            warn(QStringLiteral("Meldergruppe ") + QString::number(entry.group.iDetector_index) + QStringLiteral(" ohne ")
                 + missing.join(QStringLiteral(", ")));
    }
}

void fillMbSecureModel(TFrmMB_Secure_Class& model, const QList<TRecPartions>& partitions,
                       const QList<TRecDetectorGroups>& groups)
{
    // The Add methods append, so without the resets the rows of the previous read would stay in
    // front of the new ones.
    model.ResetDetectorGroups();
    model.ResetRecPartions();
    model.ResetRecSabotage();
    for (const TRecPartions& partition : partitions)
        model.AddPartion(partition.sOID, partition.sName, partition.iIndex);
    for (const TRecDetectorGroups& group : groups) {
        // A group knows its partition by index alone. The OID is looked up here and stays empty if
        // no partition matches, for instance after partitionsFailed.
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
        // The entries share the detector index of their group and differ in the cell, so
        // agreedTamperReading finds them by index and applyReading finds one of them by cell.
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
    // TRecCloudStates holds the partition before the point, the reverse of the parameters, so the
    // first two values change places.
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
