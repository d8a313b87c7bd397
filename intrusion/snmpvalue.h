#pragma once

#include <QString>
#include <QVariant>

// One variable binding of an SNMP answer, as the client hands it on: the
// identifier in numeric dotted form, the agent's type and the value
// (Integer, Counter, Gauge, TimeTicks: qint64; OctetString: QByteArray;
// Oid, IpAddress: QString; the exception types and Null: no value).
struct SnmpValue {
    enum class Type {
        Integer,
        OctetString,
        Oid,
        Counter,
        Gauge,
        TimeTicks,
        IpAddress,
        Null,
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
};
