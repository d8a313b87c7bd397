#pragma once

#include "intrusion/snmpvalue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// Where an SNMP agent is reached: a host name or address with an optional
// ":port" (UDP 161 without one); an IPv6 address with a port in brackets.
struct SnmpAddress {
    QString host;
    quint16 port = 161;

    // Empty when the text is no usable address.
    static std::optional<SnmpAddress> parse(const QString& text);
    QString toString() const;  // "host:port", "[v6]:port"
    bool operator==(const SnmpAddress&) const = default;
};

struct SnmpResult {
    enum class Kind {
        Ok,  // answered with error status 0
        AgentError,  // answered with an error status (the cells are there all the same)
        Timeout,  // no answer within the request's time-out
        SendFailed,  // the request could not be sent (or the session not opened)
        BadRequest,  // an identifier that is not numeric, or no target set
        Cancelled,  // the target changed while it was outstanding
    };

    Kind kind = Kind::Ok;
    QString errorText;  // technical text for the log; empty for Ok
    long errorStatus = 0;
    long errorIndex = 0;
    QList<SnmpValue> varBinds;

    bool answered() const { return kind == Kind::Ok || kind == Kind::AgentError; }
    static QString kindName(Kind kind);
};

// An SNMP v2c manager on the Qt event loop: Get and GetBulk requests to one
// agent, several outstanding at once, each with its own time-out. The
// session's socket is watched by a QSocketNotifier, retransmissions and
// time-outs run from a QTimer; nothing blocks and no thread is started.
// Results reach the request's call-back from the event loop, never from
// inside get()/getBulk(). The community is never logged.
class SnmpClient : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const SnmpResult&)>;
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit SnmpClient(QObject* parent = nullptr);
    ~SnmpClient() override;

    // Sets the agent and the read community; outstanding requests end as
    // Cancelled. False (with a log line) when the address is not usable.
    bool setTarget(const QString& address, const QString& community);
    std::optional<SnmpAddress> target() const;

    void setDefaultTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds defaultTimeout() const;

    // Identifiers are numeric, with or without the leading dot; answers
    // carry them without it. Both return the request's id (> 0); 0 when it
    // could not be sent, the call-back then gets the error all the same.
    int get(const QStringList& oids, Callback callback, std::optional<std::chrono::milliseconds> timeout = {});
    // Non-repeaters 1: the first identifier is answered with its next cell,
    // each further one with up to `maxRepetitions` following cells.
    int getBulk(const QStringList& oids, int maxRepetitions, Callback callback,
                std::optional<std::chrono::milliseconds> timeout = {});

    int outstanding() const;

private:
    struct Pending;

    int send(int pduType, const QStringList& oids, int maxRepetitions, Callback callback,
             std::optional<std::chrono::milliseconds> timeout);
    bool openSession();
    void closeSession();
    void readSocket();
    void onTimer();
    void rearm();
    void finish(int requestId, SnmpResult result);
    void deliverLater(Callback callback, SnmpResult result);
    void deliverQueued();
    static int libraryCallback(int operation, struct snmp_session* session, int requestId, struct snmp_pdu* pdu,
                               void* magic);

    std::optional<SnmpAddress> m_target;
    QByteArray m_community;
    std::chrono::milliseconds m_defaultTimeout = kDefaultTimeout;
    void* m_session = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
    std::map<int, std::unique_ptr<Pending>> m_pending;
    QList<std::pair<Callback, SnmpResult>> m_ready;
    bool m_deliveryQueued = false;
};
