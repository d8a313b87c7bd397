/*
 * Reads a cell's QVariant according to its type tag, as a whole number or as text, with
 * toInteger() going through text() for octet strings so that both decode them alike.
 */
#include "intrusion/snmpvalue.h"

#include <QByteArray>

#include <limits>

// A type without a case leaves ok false and so yields nullopt.
std::optional<qint64> SnmpValue::toInteger() const
{
    bool ok = false;
    qint64 number = 0;
    switch (type) {
    case Type::Integer:
    case Type::Counter:
    case Type::Gauge:
    case Type::TimeTicks: number = value.toLongLong(&ok); break;
    case Type::Counter64: {
        const qulonglong wide = value.toULongLong(&ok);
        // 9223372036854775807 still fits; one more clears ok, since the cast below would make it
        // negative.
        ok = ok && wide <= static_cast<qulonglong>(std::numeric_limits<qint64>::max());
        number = static_cast<qint64>(wide);
        break;
    }
    // " 42 " gives 42; "12 V" gives nothing, because text after the digits fails the conversion.
    case Type::OctetString: number = text().trimmed().toLongLong(&ok); break;
    default: break;
    }
    if (!ok)
        return std::nullopt;
    return number;
}

QString SnmpValue::text() const
{
    switch (type) {
    case Type::Null:
    case Type::NoSuchObject:
    case Type::NoSuchInstance:
    case Type::EndOfMibView: return QString();
    case Type::OctetString: {
        const QByteArray raw = value.toByteArray();
        // fromUtf8() puts a replacement character where it cannot decode: a lone byte FC therefore
        // leads to the Latin-1 reading, "ü".
        const QString utf8 = QString::fromUtf8(raw);
        // A replacement character the bytes do not spell out marks invalid UTF-8.
        if (utf8.contains(QChar::ReplacementCharacter) && !raw.contains("\xEF\xBF\xBD"))
            return QString::fromLatin1(raw);
        return utf8;
    }
    case Type::Opaque:
    // The bytes 0A FF become "0aff".
    case Type::Other: return QString::fromLatin1(value.toByteArray().toHex());
    default: return value.toString();
    }
}

QString SnmpValue::typeName(Type type)
{
    switch (type) {
    case Type::Integer: return QStringLiteral("INTEGER");
    case Type::OctetString: return QStringLiteral("OCTET STRING");
    case Type::Null: return QStringLiteral("NULL");
    case Type::Oid: return QStringLiteral("OBJECT IDENTIFIER");
    case Type::IpAddress: return QStringLiteral("IpAddress");
    case Type::Counter: return QStringLiteral("Counter32");
    case Type::Gauge: return QStringLiteral("Gauge32");
    case Type::TimeTicks: return QStringLiteral("TimeTicks");
    case Type::Opaque: return QStringLiteral("Opaque");
    case Type::Counter64: return QStringLiteral("Counter64");
    case Type::NoSuchObject: return QStringLiteral("noSuchObject");
    case Type::NoSuchInstance: return QStringLiteral("noSuchInstance");
    case Type::EndOfMibView: return QStringLiteral("endOfMibView");
    case Type::Other: break;
    }
    // Reached for Other and for a value outside the enum.
    return QStringLiteral("unknown type");
}
