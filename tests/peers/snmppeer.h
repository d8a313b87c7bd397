#pragma once

#include <QList>
#include <QString>

#include <memory>

// A real snmpd for the tests, run as the current user on a free UDP port of
// 127.0.0.1: v2c, one read community for 127.0.0.1 only, its view limited to
// the enterprise subtree 1.3.6.1.4.1.48689.1, which a pass_persist script
// (snmpcells.pl) serves from a cell file the test sets. GetNext and GetBulk
// walk the cells in identifier order.
class SnmpPeer {
public:
    static constexpr const char* kSubtree = ".1.3.6.1.4.1.48689.1";

    struct Cell {
        QString oid;  // numeric, with or without the leading dot
        QString type;  // integer, string, gauge, counter, timeticks, objectid, ipaddress
        QString value;
    };

    // Whether snmpd and perl are installed.
    static bool available();

    explicit SnmpPeer(const QString& community = QStringLiteral("brelinka-snmp-test"));
    ~SnmpPeer();

    // Starts the agent and waits until its port is bound; false with the
    // reason in error() when it cannot.
    bool start();
    void stop();
    bool isRunning() const;

    // Replaces all cells, or sets (adds) one; takes effect at the next request.
    void setCells(const QList<Cell>& cells);
    void setCell(const QString& oid, const QString& type, const QString& value);
    void removeCell(const QString& oid);
    QList<Cell> cells() const;

    // The agent stops answering (the process is stopped) and goes on again.
    void silence();
    void resume();

    quint16 port() const;
    QString address() const;  // "127.0.0.1:<port>"
    QString community() const;
    QString error() const;
    QString output() const;  // what snmpd logged so far

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
