/*
 * Turns a panel held as plain data into the cells an SNMP agent serves. cells() gives the full
 * table with each group at rest, and stateCells() gives just the cells that change for one group,
 * so a caller loads the first once and applies the second on top. Which cells carry a state is
 * decided by mbsecuremib from the group's type and index.
 */
#include "peers/mbsecurepanel.h"

#include "intrusion/mbsecuremib.h"

namespace mbsecurepanel {

namespace {

const QString kInteger = QStringLiteral("integer");
const QString kString = QStringLiteral("string");

QString row(const char* column, int index) { return QLatin1String(column) + u'.' + QString::number(index); }

SnmpPeer::Cell flag(const QString& oid, bool set) { return {oid, kInteger, set ? QStringLiteral("1") : QStringLiteral("0")}; }

}  // namespace

// The pointer leads into `groups`, so it holds only as long as the panel lives and that list is
// not changed.
const Group* Panel::group(int index) const
{
    for (const Group& g : groups) {
        if (g.index == index)
            return &g;
    }
    return nullptr;
}

Panel sample()
{
    // Group indexes have gaps, so an index is not a list position: group 7 is the fifth entry.
    return {QStringLiteral("MB-Secure Lager Nord"),
            {{1, QStringLiteral("Erdgeschoss")}, {2, QStringLiteral("Obergeschoss")}},
            {
                {1, QStringLiteral("Eingang Haupttür"), 4, 1},
                {2, QStringLiteral("Überfalltaster Kasse"), 5, 1},
                {3, QStringLiteral("Störung Netzteil"), 1, 1},
                {4, QStringLiteral("Deckelkontakt Verteiler"), mbsecuremib::kTamperType, 1},
                {7, QStringLiteral("Büro Bewegungsmelder"), 4, 2},
                {8, QStringLiteral("Wassermelder Technik"), 7, 2},
                {12, QStringLiteral("Rauchmelder Flur"), 2, 2},
            }};
}

QList<SnmpPeer::Cell> cells(const Panel& panel)
{
    using namespace mbsecuremib;
    QList<SnmpPeer::Cell> result{{QLatin1String(kPanelName), kString, panel.name}};
    for (const Partition& p : panel.partitions) {
        result.append({row(kPartitionIndexColumn, p.index), kInteger, QString::number(p.index)});
        result.append({row(kPartitionNameColumn, p.index), kString, p.name});
    }
    for (const Group& g : panel.groups) {
        result.append({row(kGroupIndexColumn, g.index), kInteger, QString::number(g.index)});
        result.append({row(kGroupNameColumn, g.index), kString, g.name});
        result.append({row(kGroupTypeColumn, g.index), kInteger, QString::number(g.type)});
        result.append({row(kGroupPartitionColumn, g.index), kInteger, QString::number(g.partition)});
        // Both state cells are added for every type, also for one that is not polled.
        result.append(stateCells(g, State::AtRest));
    }
    return result;
}

QList<SnmpPeer::Cell> stateCells(const Group& group, State state)
{
    using namespace mbsecuremib;
    const bool tamper = group.type == kTamperType;
    switch (state) {
    case State::AtRest:
        return {flag(stateCell(StateColumn::Fault, group.index), false),
                flag(stateCell(StateColumn::Release, group.index), false)};
    case State::Tampered: {
        QList<SnmpPeer::Cell> set;
        // Any other type leaves the list empty, which tells the caller that the group cannot show
        // this state.
        if (tamper) {
            for (const QString& cell : tamperCells(group.index))
                set.append(flag(cell, true));
        }
        return set;
    }
    case State::Triggered: {
        // One cell alone is returned, so the group's other state cell keeps its value. Group 4 of
        // the sample, a tamper group, gets the first of its tamperCells; group 1, of type 4, gets
        // what pollCell(4, 1) names.
        const QString cell = tamper ? tamperCells(group.index).at(0) : pollCell(group.type, group.index);
        if (cell.isEmpty())
            return {};
        return {flag(cell, true)};
    }
    }
    // Reached only with a value outside the enumerators, as each case returns.
    return {};
}

}  // namespace mbsecurepanel
