/*
 * Checks the way of the panel's data from raw SNMP cells to the walk-test state. Cells go column
 * by column into a table that joins them by row index, and the joined partitions and groups then
 * fill the model, which answers lookups and turns poll readings into triggered and completed
 * tests. Further tests cover that state logic for ordinary and tamper groups, and a cache of marks
 * that is replayed in order into two detector tables. Columns must be read with the index column
 * first, as the other cells attach to its rows. No agent is needed: a local walk over a vector of
 * cells stands in for the SNMP session.
 */
#include "intrusion/mbsecuremodel.h"

#include "intrusion/mbsecuremib.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

const QString kBase = QStringLiteral("1.3.6.1.4.1.48689.1.");

SnmpValue integer(const QString& oid, qint64 value)
{
    return {kBase + oid, SnmpValue::Type::Integer, value};
}

SnmpValue octets(const QString& oid, const QByteArray& value)
{
    return {kBase + oid, SnmpValue::Type::OctetString, value};
}

// The agent's cells in walk order; a walk hands on the cells from its
// column on until the handler refuses one (the first cell behind it). The
// name column has no cell of group 9, the partition column none of group 7.
std::vector<SnmpValue> agentCells()
{
    return {
        integer("2.1.1.1", 1), integer("2.1.1.2", 2), integer("2.1.1.x", 3), integer("2.1.1.4", 4),
        octets("2.1.2.1", "EG"), octets("2.1.2.2", "OG"), octets("2.1.2.x", "?"), octets("2.1.2.4", "Keller"),
        integer("2.1.3.1", 0),
        integer("3.1.1.7", 7), integer("3.1.1.8", 8), integer("3.1.1.9", 9), integer("3.1.1.x", 0), integer("3.1.1.12", 12),
        octets("3.1.2.7", "Büro"), octets("3.1.2.8", "Flur"), octets("3.1.2.x", "kaputt"), octets("3.1.2.12", "Lager"),
        integer("3.1.3.7", 4), integer("3.1.3.8", 6), integer("3.1.3.9", 12), integer("3.1.3.x", 2), octets("3.1.3.12", "x"),
        octets("3.1.4.8", "zwei"), integer("3.1.4.9", 1), integer("3.1.4.x", 1), integer("3.1.4.12", 9),
        integer("3.1.5.7", 0),
    };
}

template <typename Handler>
int walk(const std::vector<SnmpValue>& cells, const char* column, Handler handler)
{
    int taken = 0;
    for (const SnmpValue& cell : cells) {
        // Skips cells only until the first one is taken; after that a foreign cell must reach the
        // handler, or its refusal would go untested. The added dot keeps column 3.1.1 from
        // matching a cell such as 3.1.12.7.
        if (!cell.oid.startsWith(QLatin1String(column) + QLatin1Char('.')) && taken == 0)
            continue;
        if (!handler(cell))
            break;
        ++taken;
    }
    return taken;
}

// The table's callback holds this object's address, so a Read must stay where it was made and not
// be copied. The log is declared before the table, so it exists before the first line can arrive
// and outlives the table.
struct Read {
    QStringList log;
    MbSecureColumns table{[this](const QString& line) { log.append(line); }};

    // Each index column goes before the columns that belong to it, since a cell whose row is not
    // known is only logged. Partitions go before groups, so that a group's partition number can be
    // given its name. The summary comes last, when all columns are in.
    void run(const std::vector<SnmpValue>& cells)
    {
        walk(cells, mbsecuremib::kPartitionIndexColumn, [&](const SnmpValue& c) { return table.partitionIndexCell(c); });
        walk(cells, mbsecuremib::kPartitionNameColumn, [&](const SnmpValue& c) { return table.partitionNameCell(c); });
        walk(cells, mbsecuremib::kGroupIndexColumn, [&](const SnmpValue& c) { return table.groupIndexCell(c); });
        walk(cells, mbsecuremib::kGroupNameColumn, [&](const SnmpValue& c) { return table.groupNameCell(c); });
        walk(cells, mbsecuremib::kGroupPartitionColumn, [&](const SnmpValue& c) { return table.groupPartitionCell(c); });
        walk(cells, mbsecuremib::kGroupTypeColumn, [&](const SnmpValue& c) { return table.groupTypeCell(c); });
        table.logSummary();
    }
};

TEST(MbSecureRead, ColumnsAreJoinedByRowIndexAndFillTheModel)
{
    Read read;
    read.run(agentCells());

    const QList<TRecPartions> partitions = read.table.partitions();
    // Four index cells give three partitions, because row x is dropped; row 4 moves up to position
    // 2 but keeps its own index and name.
    ASSERT_EQ(partitions.size(), 3);
    const std::pair<int, const char*> expectedPartitions[] = {{1, "EG"}, {2, "OG"}, {4, "Keller"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(partitions[i].iIndex, expectedPartitions[i].first);
        EXPECT_EQ(partitions[i].sName, QString::fromUtf8(expectedPartitions[i].second));
    }
    EXPECT_EQ(partitions[2].sOID, kBase + QStringLiteral("2.1.1.4"));

    struct Group {
        int index;
        const char* name;
        int partition;
        const char* partitionName;
        int type;
        const char* typeText;
    };
    // Missing or unreadable cells leave defaults instead of dropping the group: partition -1,
    // empty name, type 0. Group 12 shows both sides: its type "x" becomes 0 and so "RSG", while
    // its partition number 9 is kept although no such partition exists, only without a name.
    const Group expected[] = {
        {7, "Büro", -1, "", 4, "EMG"},  // no partition cell
        {8, "Flur", -1, "", 6, "SMG"},  // partition value not a number
        {9, "", 1, "EG", 12, "12"},  // no name cell; type outside the table after a tamper group
        {12, "Lager", 9, "", 0, "RSG"},  // partition without a row; type not a number
    };
    const QList<TRecDetectorGroups> groups = read.table.groups();
    ASSERT_EQ(groups.size(), std::size(expected));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Group& e = expected[i];
        EXPECT_EQ(groups[i].sDecetorOId, kBase + QStringLiteral("3.1.1.") + QString::number(e.index));
        EXPECT_EQ(groups[i].iDetector_index, e.index);
        EXPECT_EQ(groups[i].sDetector_Name, QString::fromUtf8(e.name));
        EXPECT_EQ(groups[i].iPartition_Index, e.partition) << e.index;
        EXPECT_EQ(groups[i].sPartition_Name, QString::fromUtf8(e.partitionName)) << e.index;
        EXPECT_EQ(groups[i].iTyp, e.type) << e.index;
        EXPECT_EQ(groups[i].sTyp, QString::fromUtf8(e.typeText)) << e.index;
    }

    // The z count is not the same in each step. The partition index step leaves row x out, so row
    // 4 is z = 3; the group partition and type steps count it, so group 12 is z = 4 among the
    // cells 8, 9, x, 12 and z = 5 among the types. The "z : " lines count the finished groups.
    for (const char* line : {"OID 1.3.6.1.4.1.48689.1.2.1.1.x", "z = 1 Index 1", "z = 3 Index 4", "z = 3 Bez Keller",
                             "z = 4 OID 1.3.6.1.4.1.48689.1.3.1.1.x idx -1", " z = 1 Name Büro", "z = 2 Panel IDX 1 Name EG",
                             "z = 4 Panel IDX 9 Name ", "z = 3 Typ 12 Bez 12", "z = 5 Typ 0 Bez RSG",
                             "z : 1 Typ : 4 - EMG index : 7 Name : Büro", "z : 4 Typ : 0 - RSG index : 12 Name : Lager",
                             "Meldergruppe 7 ohne Bereich", "Meldergruppe 8 ohne Bereich", "Meldergruppe 9 ohne Bezeichnung"})
        EXPECT_TRUE(read.log.contains(QString::fromUtf8(line))) << line;
    // The name of a cell without a row lands on no group.
    EXPECT_TRUE(read.log.filter(QStringLiteral("z : ")).filter(QStringLiteral("kaputt")).isEmpty());
    // Group 12 has a name and a partition number, so neither complaint applies, even though
    // partition 9 has no row.
    EXPECT_EQ(read.log.filter(QStringLiteral("Meldergruppe 12 ohne")).size(), 0);
    // Bad cells are told, not silently taken.
    EXPECT_TRUE(read.log.filter(QStringLiteral("3.1.4.8")).size() == 1);
    // Exactly one line each: a bad cell is told once, not again by a later step.
    EXPECT_TRUE(read.log.filter(QStringLiteral("3.1.3.12")).size() == 1);
    EXPECT_TRUE(read.log.filter(QStringLiteral("keine Zeile zu 1.3.6.1.4.1.48689.1.3.1.2.x")).size() == 1);

    TFrmMB_Secure_Class model;
    // The old partition and tamper entry must be gone after the fill; if it only added, the counts
    // below would be 4 and 3 instead of 3 and 2.
    model.AddPartion(QStringLiteral("alt"), QStringLiteral("alt"), 77);
    model.AddSabotage_MP({}, QStringLiteral("alt"), {}, {}, {}, 0, 77, 6, -1, -1);
    fillMbSecureModel(model, partitions, groups);
    EXPECT_EQ(model.GetPartition_Count(), 3);
    ASSERT_EQ(model.recDetectorGroups.size(), 4);
    for (const TRecDetectorGroups& group : model.recDetectorGroups) {
        // Filled groups start with status result 1 and the idle state -1; the tamper entries
        // checked further down start with -1 in both.
        EXPECT_EQ(group.iStatusResult, 1);
        EXPECT_EQ(group.iState, -1);
    }
    // The group carries the identifier of its partition's index cell, found through the number:
    // group 9 is in partition 1, hence 2.1.1.1.
    EXPECT_EQ(model.recDetectorGroups[2].sPartionOID, kBase + QStringLiteral("2.1.1.1"));
    // Only group 8 has the tamper type 6, and it gets one entry per cell, release before fault.
    ASSERT_EQ(model.recSabotage.size(), 2);
    EXPECT_EQ(model.recSabotage[0].sDecetorOId, QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.8"));
    EXPECT_EQ(model.recSabotage[1].sDecetorOId, QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.8"));
    for (const TRecSabotage& entry : model.recSabotage) {
        EXPECT_EQ(entry.iDetector_index, 8);
        EXPECT_EQ(entry.sDetector_Name, QStringLiteral("Flur"));
        EXPECT_EQ(entry.iStatusResult, -1);
        EXPECT_EQ(entry.iState, -1);
    }
}

// Every cell has its row, however many there are: 250 partitions and more
// than 2000 groups.
TEST(MbSecureRead, NoFixedSlotsAndAFailedPartitionStep)
{
    std::vector<SnmpValue> cells;
    for (int i = 1; i <= 250; ++i)
        cells.push_back(integer(QStringLiteral("2.1.1.%1").arg(i), i));
    for (int i = 1; i <= 250; ++i)
        cells.push_back(octets(QStringLiteral("2.1.2.%1").arg(i), QByteArray::number(i)));
    for (int i = 1; i <= 2003; ++i)
        cells.push_back(integer(QStringLiteral("3.1.1.%1").arg(i), i));
    for (int i = 1; i <= 2003; ++i)
        cells.push_back(integer(QStringLiteral("3.1.4.%1").arg(i), i % 250 + 1));
    // Gives the group partition walk a foreign cell to refuse at its end. There are no group name
    // or type cells here, so those two walks hand over nothing.
    cells.push_back(integer(QStringLiteral("3.1.5.1"), 0));

    Read read;
    read.run(cells);
    ASSERT_EQ(read.table.partitions().size(), 250);
    EXPECT_EQ(read.table.partitions().last().iIndex, 250);
    EXPECT_EQ(read.table.partitions().last().sName, QStringLiteral("250"));
    const QList<TRecDetectorGroups> groups = read.table.groups();
    ASSERT_EQ(groups.size(), 2003);
    // Position 248 holds group 249, whose partition is 249 % 250 + 1 = 250, the last one. Group
    // 2003 lands in 3 + 1 = 4.
    EXPECT_EQ(groups[248].iPartition_Index, 250);
    EXPECT_EQ(groups[248].sPartition_Name, QStringLiteral("250"));
    EXPECT_EQ(groups[2002].iDetector_index, 2003);
    EXPECT_EQ(groups[2002].iPartition_Index, 2003 % 250 + 1);

    Read failed;
    walk(cells, mbsecuremib::kPartitionIndexColumn, [&](const SnmpValue& c) { return failed.table.partitionIndexCell(c); });
    // A failed partition step discards the rows already taken, so no half-read list remains.
    // Groups are still read and keep their partition number (group 1: 1 % 250 + 1 = 2), but there
    // is no name to give them.
    failed.table.partitionsFailed();
    walk(cells, mbsecuremib::kGroupIndexColumn, [&](const SnmpValue& c) { return failed.table.groupIndexCell(c); });
    walk(cells, mbsecuremib::kGroupPartitionColumn, [&](const SnmpValue& c) { return failed.table.groupPartitionCell(c); });
    EXPECT_TRUE(failed.table.partitions().isEmpty());
    EXPECT_EQ(failed.table.groups().first().iPartition_Index, 2);
    EXPECT_EQ(failed.table.groups().first().sPartition_Name, QString());
}

// Partitions 1 "EG", 2 "OG", 1 "Keller", 3 "EG"; group 7 in partitions 1
// and 2 (the second a tamper group), group 8 in partition 1.
TFrmMB_Secure_Class lookupModel()
{
    TFrmMB_Secure_Class model;
    model.AddPartion(QStringLiteral("p1"), QStringLiteral("EG"), 1);
    model.AddPartion(QStringLiteral("p2"), QStringLiteral("OG"), 2);
    model.AddPartion(QStringLiteral("p1b"), QStringLiteral("Keller"), 1);
    model.AddPartion(QStringLiteral("p3"), QStringLiteral("EG"), 3);
    // The first three numbers are the partition, the group index and the type. Index 7 is used
    // again in partition 2 on purpose, so that a lookup by group index alone cannot pass for one
    // that uses both.
    model.AddDetectorGroup(QStringLiteral("p1"), QStringLiteral("g7"), QStringLiteral("EG"), QStringLiteral("Büro"),
                           QStringLiteral("EMG"), 1, 7, 4, 1, 1);
    model.AddDetectorGroup(QStringLiteral("p2"), QStringLiteral("g7b"), QStringLiteral("OG"), QStringLiteral("Fenster"),
                           QStringLiteral("SMG"), 2, 7, 6, 1, -1);
    // A tamper group lives in two lists: the group itself and one entry per cell.
    // fillMbSecureModel makes both on its own; a model built by hand has to add them.
    for (const QString& cell : mbsecuremib::tamperCells(7))
        model.AddSabotage_MP(QStringLiteral("p2"), cell, QStringLiteral("OG"), QStringLiteral("Fenster"), QStringLiteral("SMG"), 2,
                             7, 6, -1, 1);
    model.AddDetectorGroup(QStringLiteral("p1"), QStringLiteral("g8"), QStringLiteral("EG"), QStringLiteral("Flur"),
                           QStringLiteral("BMG"), 1, 8, 3, 1, -1);
    return model;
}

TEST(MbSecureModel, Lookups)
{
    const TFrmMB_Secure_Class model = lookupModel();
    EXPECT_EQ(model.GetPartition_Count(), 4);
    EXPECT_EQ(TFrmMB_Secure_Class().GetPartition_Count(), 0);
    // This argument is a position counted from 0, not a partition index: position 2 is "Keller",
    // whose index is 1, and position 4 is one past the end. GetBereichsName below takes the
    // partition index instead.
    EXPECT_EQ(model.ReadPartitionName(2), QStringLiteral("Keller"));
    EXPECT_EQ(model.ReadPartitionName(4), QString());
    EXPECT_EQ(model.ReadPartitionIndex(QStringLiteral("EG")), 1);  // the first with that name
    EXPECT_EQ(model.ReadPartitionIndex(QStringLiteral("eg")), -1);
    EXPECT_EQ(model.GetBereichsName(1), QStringLiteral("Keller"));  // the last with that index
    EXPECT_EQ(model.GetBereichsName(5), QString());

    struct Case {
        int point;
        int partition;
        const char* name;
        const char* typeName;
        int type;
        const char* oid;
    };
    // Point and partition must both match. Swapping them, as in the last row, finds nothing, and a
    // miss gives empty text or type -1.
    const Case cases[] = {
        {7, 1, "Büro", "EMG", 4, "g7"},
        {7, 2, "Fenster", "SMG", 6, "g7b"},
        {8, 1, "Flur", "BMG", 3, "g8"},
        {8, 2, "", "", -1, ""},
        {1, 7, "", "", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.ReadMeldepunktName(c.point, c.partition), QString::fromUtf8(c.name)) << c.point << '/' << c.partition;
        EXPECT_EQ(model.ReadMeldepunktTypName(c.point, c.partition), QString::fromUtf8(c.typeName)) << c.point;
        EXPECT_EQ(model.ReadMeldepunktTyp(c.point, c.partition), c.type) << c.point << '/' << c.partition;
        EXPECT_EQ(model.ReadMeldepunktOID(c.point, c.partition), QString::fromUtf8(c.oid)) << c.point;
    }

    TFrmMB_Secure_Class emptied = lookupModel();
    emptied.ResetDetectorGroups();
    emptied.ResetRecPartions();
    emptied.ResetRecSabotage();
    EXPECT_TRUE(emptied.recDetectorGroups.isEmpty() && emptied.recPartions.isEmpty() && emptied.recSabotage.isEmpty());
}

TEST(MbSecureModel, StatesOfGroupsAndTamperCells)
{
    TFrmMB_Secure_Class model = lookupModel();
    // Every add stores the idle state, whatever the caller passed.
    for (const TRecDetectorGroups& entry : model.recDetectorGroups + model.recSabotage)
        EXPECT_EQ(entry.iState, -1);
    // An unknown group reads the same as an idle one, so -1 does not prove that the group exists.
    EXPECT_EQ(model.ReadStatus(99), -1);

    // Only the first of the two entries with index 7 is set, directly and not through WriteStatus,
    // to show which one ReadStatus looks at.
    model.recDetectorGroups[0].iState = 1;
    EXPECT_EQ(model.ReadStatus(7), 1);  // from the first entry with that index
    model.WriteStatus(7, -1);
    EXPECT_EQ(model.recDetectorGroups[0].iState, -1);
    EXPECT_EQ(model.recDetectorGroups[1].iState, -1);
    model.WriteStatus(7, 1);
    EXPECT_EQ(model.recDetectorGroups[1].iState, 1);  // every entry with that index
    EXPECT_EQ(model.recDetectorGroups[2].iState, -1);
    EXPECT_EQ(model.recSabotage[0].iState, -1);  // tamper entries are keyed apart
    model.WriteStatus(99, 1);
    // Puts group 7 back to idle, so that the tamper checks that follow start with nothing
    // triggered.
    model.WriteStatus(7, -1);

    const QStringList cells = mbsecuremib::tamperCells(7);
    model.WriteMelder_Sabotage_Status(cells[0], 1);
    EXPECT_EQ(model.ReadMelder_Sabotage_Status(cells[0]), 1);
    EXPECT_EQ(model.ReadMelder_Sabotage_Status(cells[1]), -1);
    // Group 8 has no tamper entry, so the write finds no place and the read gives -1; no entry is
    // made for it.
    const QString other = mbsecuremib::stateCell(mbsecuremib::StateColumn::Release, 8);
    model.WriteMelder_Sabotage_Status(other, 1);
    EXPECT_EQ(model.ReadMelder_Sabotage_Status(other), -1);
    // An empty cell name matches no entry: the states stay 1 and -1 as they were.
    model.WriteMelder_Sabotage_Status({}, 1);
    EXPECT_EQ(model.recSabotage[0].iState, 1);
    EXPECT_EQ(model.recSabotage[1].iState, -1);
}

TEST(MbSecureModel, ReadingsMoveTheWalkTestState)
{
    EXPECT_EQ(mbSecureTransition(-1, 1), MbSecureTransition::Triggered);
    EXPECT_EQ(mbSecureTransition(1, 0), MbSecureTransition::Completed);
    // Only idle followed by 1 and triggered followed by 0 count. Repeated readings, other numbers
    // and a stored 0, which is neither idle (-1) nor triggered (1), change nothing.
    for (const auto& [stored, reading] : {std::pair{-1, 0}, {-1, -1}, {1, 1}, {-1, 2}, {1, 2}, {0, 1}})
        EXPECT_EQ(mbSecureTransition(stored, reading), MbSecureTransition::None) << stored << ' ' << reading;

    using T = MbSecureTransition;
    struct Step {
        const char* cell;  // nullptr: ordinary poll of group 8
        int reading;
        T transition;
        int groupState;
    };
    const QStringList tamper = mbsecuremib::tamperCells(7);
    const QByteArray release = tamper[0].toLatin1(), fault = tamper[1].toLatin1();
    const std::vector<Step> steps = {
        {nullptr, 0, T::None, -1},  // a group at rest from the start
        {nullptr, 1, T::Triggered, 1},
        {nullptr, 1, T::None, 1},  // triggered once
        {nullptr, 0, T::Completed, -1},
        {nullptr, 1, T::Triggered, 1},
        {nullptr, 0, T::Completed, -1},  // a second test
        {nullptr, 3, T::None, -1},
    };
    TFrmMB_Secure_Class model = lookupModel();
    for (const Step& step : steps) {
        // An empty cell name addresses the group's own state. A completed test puts it back to -1,
        // which is why the same group can be triggered and counted a second time; the final 3
        // leaves it untouched.
        EXPECT_EQ(model.applyReading(8, {}, step.reading), step.transition) << step.reading;
        EXPECT_EQ(model.ReadStatus(8), step.groupState);
    }

    // The tamper group's release cell goes to 1 and back while its fault
    // cell stays at rest: one test, the fault entry untouched.
    struct TamperStep {
        // Points to one of the two byte arrays above, which therefore have to outlive the table.
        const QByteArray* cell;
        int reading;
        T transition;
        int releaseState;
        int faultState;
        std::optional<int> gridReading;
    };
    const TamperStep tamperSteps[] = {
        {&release, 1, T::Triggered, 1, -1, std::nullopt},  // the fault cell is not read yet
        {&fault, 0, T::None, 1, -1, std::nullopt},  // the cells disagree
        {&release, 1, T::None, 1, -1, std::nullopt},
        {&release, 0, T::Completed, -1, -1, 0},
        {&fault, 1, T::Triggered, -1, 1, std::nullopt},
        {&release, 1, T::Triggered, 1, 1, 1},
        {&fault, 0, T::Completed, 1, -1, std::nullopt},
    };
    // Each step builds on the state left by the one before, so the rows cannot be reordered. The
    // release cell's 0 in the fourth step meets the fault cell's 0 from the second, so the group
    // reads 0; when both cells have given 1, in the sixth step, it reads 1. While they differ
    // there is no common reading, though each cell still triggers and completes by itself.
    for (const TamperStep& step : tamperSteps) {
        const QString cell = QString::fromLatin1(*step.cell);
        EXPECT_EQ(model.applyReading(7, cell, step.reading), step.transition) << step.cell->constData() << ' ' << step.reading;
        EXPECT_EQ(model.ReadMelder_Sabotage_Status(tamper[0]), step.releaseState);
        EXPECT_EQ(model.ReadMelder_Sabotage_Status(tamper[1]), step.faultState);
        EXPECT_EQ(model.agreedTamperReading(7), step.gridReading) << step.cell->constData() << ' ' << step.reading;
    }
    EXPECT_EQ(model.agreedTamperReading(8), std::nullopt);  // no tamper group
}

TEST(MbSecureCheckCache, AppliesEntriesInOrder)
{
    // One detector table of each window: (point, partition) → mark, -1 empty.
    struct Row {
        int point;
        int partition;
        int mark = -1;
    };
    std::vector<Row> walkTest = {{7, 1}, {8, 1}, {7, 2}, {9, 1}};
    // A copy, so each window has its own marks and a write that reached only one of them would
    // show.
    std::vector<Row> readWindow = walkTest;
    QStringList calls;
    // The callback keeps references to the rows and to the call list, so both must outlive it.
    // Each call is noted before the row is searched, which lets point 42 count although no row has
    // it. The text puts the partition first: "walk 1/7=1" is point 7 in partition 1.
    const auto target = [&calls](std::vector<Row>& rows, const char* name) {
        return [&rows, &calls, name](qint32 point, qint32 partition, qint32 state) {
            calls.append(QStringLiteral("%1 %2/%3=%4").arg(QLatin1String(name)).arg(partition).arg(point).arg(state));
            for (Row& row : rows) {
                if (row.point == point && row.partition == partition) {
                    row.mark = state;
                    return;
                }
            }
        };
    };

    TFrmMB_Secure_Off_Daten cache;
    EXPECT_EQ(cache.GetCloudStates_Count(), 0);
    cache.WriteEntry(7, 1, 1);
    cache.WriteEntry(7, 2, 1);
    cache.WriteEntry(8, 1, 1);
    // Both entries for point 8 are kept and applied in turn, first 1 and then 0; nothing is merged
    // on writing, so the count below is 5.
    cache.WriteEntry(8, 1, 0);  // the later entry wins
    cache.WriteEntry(42, 1, 1);  // no such point on the panel
    EXPECT_EQ(cache.GetCloudStates_Count(), 5);
    EXPECT_EQ(cache.RecCloudStates[0].itMeldepunkt, 7);
    EXPECT_EQ(cache.RecCloudStates[1].itBereich, 2);
    cache.WriteDataInTable(target(walkTest, "walk"), target(readWindow, "read"));

    // Each entry goes to both windows before the next one is applied, walk test first. Five
    // entries for two windows make the ten calls.
    EXPECT_EQ(calls.mid(0, 4), QStringList({QStringLiteral("walk 1/7=1"), QStringLiteral("read 1/7=1"),
                                            QStringLiteral("walk 2/7=1"), QStringLiteral("read 2/7=1")}));
    EXPECT_EQ(calls.size(), 10);
    for (const std::vector<Row>* rows : {&walkTest, &readWindow}) {
        EXPECT_EQ((*rows)[0].mark, 1);
        EXPECT_EQ((*rows)[1].mark, 0);
        EXPECT_EQ((*rows)[2].mark, 1);
        EXPECT_EQ((*rows)[3].mark, -1);  // no entry: the mark stays empty
    }

    calls.clear();
    // An empty target is skipped and the other window still gets its five calls. That they come
    // again also shows that applying the entries does not use them up; only the reset below
    // empties the cache.
    cache.WriteDataInTable({}, target(readWindow, "read"));
    EXPECT_EQ(calls.size(), 5);
    cache.ResetRecCloudStates();
    EXPECT_EQ(cache.GetCloudStates_Count(), 0);
}

}  // namespace
