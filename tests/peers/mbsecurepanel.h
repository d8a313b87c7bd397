#pragma once

#include "peers/snmppeer.h"

#include <QList>
#include <QString>

// A small MB-Secure panel as data, and the agent cells that show it: the
// panel name, the partition table and the detector-group table with both
// state cells of every group, laid out where intrusion/mbsecuremib.h reads
// them. Tests fill SnmpPeer with cells(), change one group with stateCells(),
// and may edit the panel (add a group of another type) before taking cells().
namespace mbsecurepanel {

struct Partition {
    int index = 0;
    QString name;
};

struct Group {
    int index = 0;  // the row index in the agent's table, unique on a panel
    QString name;
    int type = 0;  // type code, see mbsecuremib::typeText
    int partition = 0;  // index of the partition it belongs to
};

struct Panel {
    QString name;
    QList<Partition> partitions;
    QList<Group> groups;

    // The group with that index; nullptr when the panel has none.
    const Group* group(int index) const;
};

// Two partitions and seven groups: intruder, panic, technical and fire
// groups (release cell polled), a fault group (type 1, fault cell polled)
// and a tamper group (type 6, both cells polled).
Panel sample();

// Every cell of the panel, each state cell at rest (0).
QList<SnmpPeer::Cell> cells(const Panel& panel);

enum class State {
    Triggered,  // the cell the walk test polls goes to 1; a tamper group's release cell
    AtRest,  // both state cells go to 0
    Tampered  // a tamper group's release and fault cells go to 1
};

// The state cells to set for a group to show that state, with their new
// values. Empty when the group cannot show it: Tampered for a group that is
// no tamper group, Triggered for a type that is not polled.
QList<SnmpPeer::Cell> stateCells(const Group& group, State state);

}  // namespace mbsecurepanel
