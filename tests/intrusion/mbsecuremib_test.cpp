/*
 * Checks the fixed mapping between the panel's SNMP cells and the program's group numbers, types
 * and readings, without an agent or a network. Local case tables drive much of it, so a new case
 * is usually one more row. Outbound, a group's type and index become the cell to poll; inbound, an
 * answer is held against the cell that was asked for and becomes either a reading or a problem
 * text. The tests share no state, only the two helpers that build answers.
 */
#include "intrusion/mbsecuremib.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

namespace {

using mbsecuremib::CellReading;
using mbsecuremib::StateColumn;

// Takes the full identifier, because readStateCell also checks that the answer belongs to the cell
// asked for.
SnmpValue integer(const QString& oid, qint64 value)
{
    return {oid, SnmpValue::Type::Integer, value};
}

SnmpValue octets(const QString& oid, const QByteArray& value)
{
    return {oid, SnmpValue::Type::OctetString, value};
}

TEST(MbSecureMib, ObjectIdentifiers)
{
    struct Case {
        const char* constant;
        const char* expected;
    };
    const Case cases[] = {
        {mbsecuremib::kSubtree, "1.3.6.1.4.1.48689.1"},
        {mbsecuremib::kPanelName, "1.3.6.1.4.1.48689.1.1.2.0"},
        {mbsecuremib::kPartitionIndexColumn, "1.3.6.1.4.1.48689.1.2.1.1"},
        {mbsecuremib::kPartitionNameColumn, "1.3.6.1.4.1.48689.1.2.1.2"},
        {mbsecuremib::kGroupIndexColumn, "1.3.6.1.4.1.48689.1.3.1.1"},
        {mbsecuremib::kGroupNameColumn, "1.3.6.1.4.1.48689.1.3.1.2"},
        {mbsecuremib::kGroupTypeColumn, "1.3.6.1.4.1.48689.1.3.1.3"},
        {mbsecuremib::kGroupPartitionColumn, "1.3.6.1.4.1.48689.1.3.1.4"},
        {mbsecuremib::kFaultCell, "1.3.6.1.4.1.48689.1.3.1.12."},
        {mbsecuremib::kReleaseCell, "1.3.6.1.4.1.48689.1.3.1.13."},
    };
    // The fault and release constants end in a dot and the columns do not: stateCell's result for
    // group 7 is the release prefix plus "7", while a caller that builds a cell from a column has
    // to add the dot itself.
    for (const Case& c : cases)
        EXPECT_STREQ(c.constant, c.expected);
    EXPECT_EQ(TFmMBSecureMib().GetPanelName_OID(), QStringLiteral("1.3.6.1.4.1.48689.1.1.2.0"));

    EXPECT_EQ(mbsecuremib::stateCell(StateColumn::Release, 7), QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.7"));
    EXPECT_EQ(mbsecuremib::stateCell(StateColumn::Fault, 7), QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.7"));
    EXPECT_EQ(mbsecuremib::stateCell(StateColumn::Release, 1204), QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.1204"));
    // The order counts: release cell first, fault cell second. The model's tests address the two
    // by position.
    EXPECT_EQ(mbsecuremib::tamperCells(9),
              QStringList({QStringLiteral("1.3.6.1.4.1.48689.1.3.1.13.9"), QStringLiteral("1.3.6.1.4.1.48689.1.3.1.12.9")}));
}

TEST(MbSecureMib, GroupTypes)
{
    struct Case {
        int type;
        const char* abbreviation;  // nullptr: none
        const char* text;
        const char* pollCellOfGroup7;  // empty: not polled
    };
    // Types 1 and 6 are polled on the fault column (12), the other types of the table on the
    // release column (13). So group 7 as type 6 gives a cell ending in 12.7, as type 5 one ending
    // in 13.7.
    const Case cases[] = {
        {0, "RSG", "RSG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {1, "STOE", "STOE", "1.3.6.1.4.1.48689.1.3.1.12.7"},
        {2, "BMG", "BMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {3, "BMG", "BMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {4, "EMG", "EMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {5, "UMG", "UMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {6, "SMG", "SMG", "1.3.6.1.4.1.48689.1.3.1.12.7"},
        {7, "TMG", "TMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {8, "ZMG", "ZMG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        {9, "STG", "STG", "1.3.6.1.4.1.48689.1.3.1.13.7"},
        // Outside the table: the own number, never a neighbour's abbreviation.
        {10, nullptr, "10", ""},
        {12, nullptr, "12", ""},
        {-1, nullptr, "-1", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QString> abbreviation = mbsecuremib::typeAbbreviation(c.type);
        if (c.abbreviation) {
            EXPECT_EQ(abbreviation, QString::fromLatin1(c.abbreviation)) << c.type;
        } else {
            // A type outside 0 to 9 has no abbreviation, yet typeText still shows its number, and
            // pollCell gives an empty string that tells the caller there is nothing to poll.
            EXPECT_FALSE(abbreviation) << c.type;
        }
        EXPECT_EQ(mbsecuremib::typeText(c.type), QString::fromLatin1(c.text)) << c.type;
        EXPECT_EQ(mbsecuremib::pollCell(c.type, 7), QString::fromLatin1(c.pollCellOfGroup7)) << c.type;
    }
}

TEST(MbSecureMib, RowIndexOfACell)
{
    const QString groups = QLatin1String(mbsecuremib::kGroupIndexColumn);
    struct Case {
        const char* oid;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"1.3.6.1.4.1.48689.1.3.1.1.7", 7},
        {"1.3.6.1.4.1.48689.1.3.1.1.1204", 1204},
        {"1.3.6.1.4.1.48689.1.3.1.1.x", -1},
        {"1.3.6.1.4.1.48689.1.3.1.1.3.2", -1},  // more than one sub-identifier
        {"1.3.6.1.4.1.48689.1.3.1.1.-4", -1},
        {"1.3.6.1.4.1.48689.1.3.1.1", std::nullopt},  // the column itself
        {"1.3.6.1.4.1.48689.1.3.1.12.7", std::nullopt},  // the next column sharing the digits
        {"1.3.6.1.4.1.48689.1.3.1.2.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mbsecuremib::rowIndex(QString::fromLatin1(c.oid), groups), c.expected) << c.oid;
}

TEST(MbSecureMib, StateCellAnswers)
{
    const QString cell = mbsecuremib::stateCell(StateColumn::Release, 7);
    struct Case {
        const char* what;
        SnmpValue answer;
        CellReading::Kind kind;
        int reading;
    };
    // The value decides, not only its SNMP type: text " 1 " reads as 1, text "ein" is invalid.
    // Numbers must fit an int, so 1 << 40 is refused, as is 1 << 63, which is one above the
    // largest qint64. A 2 is still a valid reading here; what it means for the walk test is
    // decided by the model.
    const Case cases[] = {
        {"integer 1", integer(cell, 1), CellReading::Kind::Reading, 1},
        {"integer 0", integer(cell, 0), CellReading::Kind::Reading, 0},
        {"gauge", {cell, SnmpValue::Type::Gauge, qint64(1)}, CellReading::Kind::Reading, 1},
        // The other forms the client delivers.
        {"counter64", {cell, SnmpValue::Type::Counter64, quint64(1)}, CellReading::Kind::Reading, 1},
        {"counter64 beyond qint64", {cell, SnmpValue::Type::Counter64, quint64(1) << 63}, CellReading::Kind::Invalid,
         -1},
        {"time ticks", {cell, SnmpValue::Type::TimeTicks, qint64(0)}, CellReading::Kind::Reading, 0},
        {"opaque", {cell, SnmpValue::Type::Opaque, QByteArray("1")}, CellReading::Kind::Invalid, -1},
        {"address", {cell, SnmpValue::Type::IpAddress, QStringLiteral("127.0.0.1")}, CellReading::Kind::Invalid, -1},
        {"number as text", octets(cell, " 1 "), CellReading::Kind::Reading, 1},
        {"other number", integer(cell, 2), CellReading::Kind::Reading, 2},
        {"text", octets(cell, "ein"), CellReading::Kind::Invalid, -1},
        {"identifier value", {cell, SnmpValue::Type::Oid, QStringLiteral("1")}, CellReading::Kind::Invalid, -1},
        {"null", {cell, SnmpValue::Type::Null, {}}, CellReading::Kind::Invalid, -1},
        {"too large", integer(cell, qint64(1) << 40), CellReading::Kind::Invalid, -1},
        {"another cell", integer(mbsecuremib::stateCell(StateColumn::Release, 8), 1), CellReading::Kind::Invalid, -1},
        {"noSuchObject", {cell, SnmpValue::Type::NoSuchObject, {}}, CellReading::Kind::NoAnswer, -1},
        {"noSuchInstance", {cell, SnmpValue::Type::NoSuchInstance, {}}, CellReading::Kind::NoAnswer, -1},
        {"endOfMibView", {cell, SnmpValue::Type::EndOfMibView, {}}, CellReading::Kind::NoAnswer, -1},
    };
    for (const Case& c : cases) {
        const CellReading result = mbsecuremib::readStateCell(cell, c.answer);
        EXPECT_EQ(result.kind, c.kind) << c.what;
        EXPECT_EQ(result.reading, c.reading) << c.what;
        // Every answer that gives no reading says why, naming the cell.
        EXPECT_EQ(result.problem.isEmpty(), c.kind == CellReading::Kind::Reading) << c.what;
        if (c.kind != CellReading::Kind::Reading) {
            EXPECT_TRUE(result.problem.contains(cell)) << c.what;
        }
    }
}

TEST(MbSecureMib, PanelNameProbe)
{
    const QString name = QLatin1String(mbsecuremib::kPanelName);
    EXPECT_FALSE(mbsecuremib::probeProblem(octets(name, "MB-Secure Zentrale")));
    // An empty name still proves that the panel answered, so it is no problem; only exception
    // values and a foreign cell are.
    EXPECT_FALSE(mbsecuremib::probeProblem(octets(name, "")));
    EXPECT_TRUE(mbsecuremib::probeProblem({name, SnmpValue::Type::NoSuchObject, {}}));
    EXPECT_TRUE(mbsecuremib::probeProblem({name, SnmpValue::Type::EndOfMibView, {}}));
    EXPECT_TRUE(mbsecuremib::probeProblem(octets(QStringLiteral("1.3.6.1.4.1.48689.1.1.3.0"), "x")));

    // Octets are decoded as UTF-8 for display, numbers are written in decimal, and an exception
    // value gives empty text.
    EXPECT_EQ(octets(name, "Zentrale Süd").text(), QStringLiteral("Zentrale Süd"));
    EXPECT_EQ(integer(name, 42).text(), QStringLiteral("42"));
    EXPECT_EQ(SnmpValue({name, SnmpValue::Type::NoSuchInstance, {}}).text(), QString());
}

}  // namespace
