#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// One variable binding of an SNMP answer: the identifier in numeric dotted
// form without a leading dot, the agent's type and the value:
//   Integer, Counter, Gauge, TimeTicks: qint64; Counter64: quint64;
//   OctetString, Opaque, Other: the raw bytes (QByteArray);
//   Oid (numeric, no leading dot), IpAddress (dotted quad): QString;
//   Null and the exception types: no value.
struct SnmpValue {
    enum class Type {
        Integer,
        OctetString,
        Null,
        Oid,
        IpAddress,
        Counter,
        Gauge,
        TimeTicks,
        Opaque,
        Counter64,
        NoSuchObject,
        NoSuchInstance,
        EndOfMibView,
        Other
    };

    QString oid;
    Type type = Type::Null;
    QVariant value;

    // noSuchObject, noSuchInstance or endOfMibView: the agent gave no value.
    bool isException() const
    {
        return type == Type::NoSuchObject || type == Type::NoSuchInstance || type == Type::EndOfMibView;
    }
    // The value when it is a whole number: the integer types (a Counter64
    // beyond qint64 is none) and an octet string whose text is one.
    std::optional<qint64> toInteger() const;
    // The value as text: an octet string as UTF-8 when its bytes are valid
    // UTF-8, otherwise Latin-1; Opaque and Other bytes in hex; numbers in
    // decimal; empty for Null and the exceptions.
    QString text() const;
    static QString typeName(Type type);
};
