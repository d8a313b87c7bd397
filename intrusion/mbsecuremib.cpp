/*
 * Maps group types and indexes of the panel's SNMP agent to the cells to poll, and judges the
 * answers. A poll takes its cell from pollCell() or tamperCells() and gives the answer to
 * readStateCell() with the same identifier, so that a reply for another cell is noticed. The
 * functions keep no state and send nothing themselves.
 */
#include "intrusion/mbsecuremib.h"

#include <QStringList>

#include <array>
#include <climits>

namespace mbsecuremib {

namespace {

// The position is the type number. Types 2 and 3 share "BMG", so the text cannot be turned back
// into a type.
constexpr std::array<const char*, 10> kAbbreviations = {"RSG", "STOE", "BMG", "BMG", "EMG", "UMG", "SMG", "TMG", "ZMG", "STG"};

// Why an answer is none for the requested cell: an exception value or
// another cell.
std::optional<QString> answerProblem(const QString& requestedOid, const SnmpValue& answer)
{
    // Tested before the identifier, so an exception value reads as no answer even if it names
    // another cell.
    if (answer.isException())
        return QStringLiteral("keine Antwort für ") + requestedOid + QStringLiteral(": ")
               + SnmpValue::typeName(answer.type);
    if (answer.oid != requestedOid)
        return QStringLiteral("Antwort für ") + requestedOid + QStringLiteral(" kam von ") + answer.oid;
    return std::nullopt;
}

}  // namespace

std::optional<QString> typeAbbreviation(int type)
{
    if (type < 0 || type >= static_cast<int>(kAbbreviations.size()))
        return std::nullopt;
    return QString::fromLatin1(kAbbreviations[static_cast<std::size_t>(type)]);
}

QString typeText(int type)
{
    return typeAbbreviation(type).value_or(QString::number(type));
}

std::optional<StateColumn> polledColumn(int type)
{
    if (!typeAbbreviation(type))
        return std::nullopt;
    // Group 17 of type 1 is thus polled at the fault cell ending in 12.17, one of type 4 at the
    // release cell ending in 13.17.
    return type == kFaultType || type == kTamperType ? StateColumn::Fault : StateColumn::Release;
}

QString stateCell(StateColumn column, int groupIndex)
{
    return QLatin1String(column == StateColumn::Fault ? kFaultCell : kReleaseCell) + QString::number(groupIndex);
}

QString pollCell(int type, int groupIndex)
{
    const std::optional<StateColumn> column = polledColumn(type);
    return column ? stateCell(*column, groupIndex) : QString();
}

QStringList tamperCells(int groupIndex)
{
    return {stateCell(StateColumn::Release, groupIndex), stateCell(StateColumn::Fault, groupIndex)};
}

std::optional<int> rowIndex(const QString& cellOid, const QString& column)
{
    // The dot keeps columns apart: without it a cell under 3.1.12 would pass as one of column
    // 3.1.1.
    const QString prefix = column + QLatin1Char('.');
    if (!cellOid.startsWith(prefix) || cellOid.size() == prefix.size())
        return std::nullopt;
    bool ok = false;
    const int index = cellOid.mid(prefix.size()).toInt(&ok);
    // An index of several parts such as "3.1" is no number and gives -1, as does a negative one.
    return ok && index >= 0 ? index : -1;
}

CellReading readStateCell(const QString& requestedOid, const SnmpValue& answer)
{
    CellReading result;
    if (std::optional<QString> problem = answerProblem(requestedOid, answer)) {
        result.kind = answer.isException() ? CellReading::Kind::NoAnswer : CellReading::Kind::Invalid;
        result.problem = *problem;
        return result;
    }
    const std::optional<qint64> number = answer.toInteger();
    if (!number) {
        // The kind stays at its default, Invalid, and the reading at -1.
        result.problem = QStringLiteral("Wert von ") + requestedOid + QStringLiteral(" ist keine Zahl (")
                         + SnmpValue::typeName(answer.type) + QStringLiteral(")");
        return result;
    }
    // Tested before the cast to int, which could not hold 2147483648.
    if (*number < INT_MIN || *number > INT_MAX) {
        result.problem = QStringLiteral("Wert von ") + requestedOid + QStringLiteral(" ist zu groß: ") + QString::number(*number);
        return result;
    }
    result.kind = CellReading::Kind::Reading;
    result.reading = static_cast<int>(*number);
    return result;
}

std::optional<QString> probeProblem(const SnmpValue& answer)
{
    return answerProblem(QLatin1String(kPanelName), answer);
}

}  // namespace mbsecuremib

QString TFmMBSecureMib::GetPanelName_OID() const
{
    return QString::fromLatin1(mbsecuremib::kPanelName);
}
