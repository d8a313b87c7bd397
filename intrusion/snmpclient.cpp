/*
 * Sends SNMP v2c requests to one agent through net-snmp's single-session calls and turns the
 * answers into SnmpResult objects on the Qt event loop. send() parses the identifiers, opens the
 * session on first use and files a Pending entry under the request id. The socket notifier and one
 * shared timer then drive the library, which reports back through libraryCallback(). finish()
 * matches the id, removes the entry and queues the result, and deliverQueued() runs the caller's
 * call-back later. A session opens only with a target set; changing the target closes it and
 * cancels what is pending.
 */
#include "intrusion/snmpclient.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <algorithm>
#include <mutex>

Q_LOGGING_CATEGORY(lcSnmp, "brelinka.snmp")

namespace {

using Clock = std::chrono::steady_clock;

// The library's own messages go to the debug log instead of stderr.
int forwardLibraryLog(int, int, void*, void* message)
{
    const auto* logMessage = static_cast<const snmp_log_message*>(message);
    if (logMessage && logMessage->msg)
        qCDebug(lcSnmp).noquote() << "net-snmp:" << QString::fromLocal8Bit(logMessage->msg).trimmed();
    return 0;
}

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The order matters: snmp_disable_log() switches off the handlers present at that moment,
        // so the call-back log is enabled after it, or it would be silenced too.
        snmp_disable_log();
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, forwardLibraryLog, nullptr);
        snmp_enable_calllog();
        // No configuration files, no persistent state, no MIB files: every
        // identifier is numeric.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_set_mib_directory("");
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
        // Comes last because init_snmp() acts on the options set above.
        init_snmp("brelinka");
    });
}

// Numeric identifier ("1.3.6..." with or without the leading dot).
bool parseOid(const QString& text, oid* out, size_t* length)
{
    QStringView view(text);
    if (view.startsWith(u'.'))
        view = view.mid(1);
    if (view.isEmpty())
        return false;
    size_t count = 0;
    for (const QStringView part : view.split(u'.')) {
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok);
        // toULongLong() accepts a leading plus and values beyond 32 bits, which an identifier may
        // not have; an empty part, as in "1..3", already leaves ok false. The count is tested
        // before the write, so `out` must have room for MAX_OID_LEN numbers.
        if (!ok || part.startsWith(u'+') || value > 0xFFFFFFFFull || count == MAX_OID_LEN)
            return false;
        out[count++] = static_cast<oid>(value);
    }
    // BER packs the first two numbers into one, so "1" alone is refused, while ".1.3" gives 1 and
    // 3 with a length of 2.
    if (count < 2)
        return false;
    *length = count;
    return true;
}

// Numeric dotted form, without the leading dot.
QString formatOid(const oid* name, size_t length)
{
    QString text;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += u'.';
        text += QString::number(name[i]);
    }
    return text;
}

// Copies by length, so embedded zeros survive, and the copy outlives the library's PDU.
QByteArray rawBytes(const netsnmp_variable_list* variable)
{
    return QByteArray(reinterpret_cast<const char*>(variable->val.string), static_cast<qsizetype>(variable->val_len));
}

SnmpValue toValue(const netsnmp_variable_list* variable)
{
    using Type = SnmpValue::Type;
    SnmpValue cell;
    cell.oid = formatOid(variable->name, variable->name_length);
    switch (variable->type) {
    case ASN_INTEGER:
        cell.type = Type::Integer;
        cell.value = qint64(*variable->val.integer);
        break;
    case ASN_OCTET_STR:
        cell.type = Type::OctetString;
        cell.value = rawBytes(variable);
        break;
    case ASN_NULL: cell.type = Type::Null; break;
    case ASN_OBJECT_ID:
        cell.type = Type::Oid;
        // val_len counts bytes: with 8-byte oid elements, 80 means 10 numbers.
        cell.value = formatOid(variable->val.objid, variable->val_len / sizeof(oid));
        break;
    case ASN_IPADDRESS:
        cell.type = Type::IpAddress;
        if (variable->val_len == 4) {
            const u_char* b = variable->val.string;
            cell.value = QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
        }
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        cell.type = variable->type == ASN_COUNTER ? Type::Counter
            : variable->type == ASN_GAUGE         ? Type::Gauge
                                                  : Type::TimeTicks;
        // An unsigned 32-bit number held in a long. Where long has 32 bits, 4294967295 is stored
        // as -1, and the step through quint32 restores it before widening.
        cell.value = qint64(static_cast<quint32>(*variable->val.integer));
        break;
    case ASN_OPAQUE:
        cell.type = Type::Opaque;
        cell.value = rawBytes(variable);
        break;
    case ASN_COUNTER64:
        cell.type = Type::Counter64;
        // The halves are u_long, which may have 64 bits, so the low one is masked before joining:
        // high 1 and low 5 give 4294967301.
        cell.value = quint64((static_cast<quint64>(variable->val.counter64->high) << 32)
                             | (variable->val.counter64->low & 0xFFFFFFFFu));
        break;
    case SNMP_NOSUCHOBJECT: cell.type = Type::NoSuchObject; break;
    case SNMP_NOSUCHINSTANCE: cell.type = Type::NoSuchInstance; break;
    case SNMP_ENDOFMIBVIEW: cell.type = Type::EndOfMibView; break;
    default:
        cell.type = Type::Other;
        cell.value = rawBytes(variable);
        break;
    }
    return cell;
}

SnmpResult failure(SnmpResult::Kind kind, const QString& text)
{
    SnmpResult result;
    result.kind = kind;
    result.errorText = text;
    return result;
}

}  // namespace

// Brackets and the number of colons tell three forms apart: "[::1]:1161" gives host ::1 and port
// 1161, "::1" the host alone, and "agent:1161" splits at its one colon. Nothing is resolved here,
// so a well-formed name that does not exist still parses.
std::optional<SnmpAddress> SnmpAddress::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    SnmpAddress address;
    QString portText;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        address.host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
            // Further down an empty portText means that no port was given, so a dangling colon
            // must be refused here or it would pass as port 161.
            if (portText.isEmpty())
                return std::nullopt;
        }
        if (QHostAddress(address.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else if (trimmed.count(u':') > 1) {
        // A bare IPv6 address: no port.
        address.host = trimmed;
        if (QHostAddress(address.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        const qsizetype colon = trimmed.indexOf(u':');
        address.host = colon < 0 ? trimmed : trimmed.left(colon);
        if (colon >= 0) {
            portText = trimmed.mid(colon + 1);
            if (portText.isEmpty())
                return std::nullopt;
        }
        // Host names: letters, digits, '-', '.', '_' only.
        if (address.host.isEmpty())
            return std::nullopt;
        for (const QChar c : address.host) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.' && c != u'_')
                return std::nullopt;
        }
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // toUInt() would take "+161"; the test of the first character refuses it. The range is
        // checked before the narrowing cast.
        if (!ok || port == 0 || port > 65535 || !portText.front().isDigit())
            return std::nullopt;
        address.port = static_cast<quint16>(port);
    }
    return address;
}

QString SnmpAddress::toString() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return shownHost + u':' + QString::number(port);
}

QString SnmpResult::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Ok: return QStringLiteral("ok");
    case Kind::AgentError: return QStringLiteral("agent error");
    case Kind::Timeout: return QStringLiteral("timeout");
    case Kind::SendFailed: return QStringLiteral("send failed");
    case Kind::BadRequest: return QStringLiteral("bad request");
    case Kind::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// One request in flight. Whoever removes the entry from m_pending decides the outcome, so the
// call-back is queued no more than once.
struct SnmpClient::Pending {
    Callback callback;
    Clock::time_point deadline;
    QString what;  // request type and first identifier, for the log
};

SnmpClient::SnmpClient(QObject* parent) : QObject(parent)
{
    initLibrary();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnmpClient::onTimer);
}

// Call-backs still pending or queued are dropped without being run. The session must be closed
// here because the library holds `this` as its call-back argument.
SnmpClient::~SnmpClient()
{
    m_pending.clear();
    m_ready.clear();
    closeSession();
}

// Opens nothing: the next send() makes the session with the community stored here. With a bad
// address the old session and requests are gone all the same, and m_target stays empty, so later
// requests are refused as BadRequest.
bool SnmpClient::setTarget(const QString& address, const QString& community)
{
    const auto parsed = SnmpAddress::parse(address);
    closeSession();
    for (auto& [id, pending] : m_pending)
        deliverLater(std::move(pending->callback),
                     failure(SnmpResult::Kind::Cancelled, QStringLiteral("target changed while outstanding")));
    m_pending.clear();
    m_target = parsed;
    m_community = community.toUtf8();
    if (!parsed) {
        qCWarning(lcSnmp).noquote() << "not a usable agent address:" << address.left(80);
        return false;
    }
    qCInfo(lcSnmp).noquote() << "agent" << parsed->toString();
    return true;
}

std::optional<SnmpAddress> SnmpClient::target() const { return m_target; }

void SnmpClient::setDefaultTimeout(std::chrono::milliseconds timeout) { m_defaultTimeout = timeout; }

std::chrono::milliseconds SnmpClient::defaultTimeout() const { return m_defaultTimeout; }

int SnmpClient::get(const QStringList& oids, Callback callback, std::optional<std::chrono::milliseconds> timeout)
{
    return send(SNMP_MSG_GET, oids, 0, std::move(callback), timeout);
}

int SnmpClient::getBulk(const QStringList& oids, int maxRepetitions, Callback callback,
                        std::optional<std::chrono::milliseconds> timeout)
{
    return send(SNMP_MSG_GETBULK, oids, std::max(0, maxRepetitions), std::move(callback), timeout);
}

int SnmpClient::outstanding() const { return static_cast<int>(m_pending.size()); }

// Common path of get() and getBulk(). A refusal returns 0 and queues the error, so the call-back
// does not run before this returns. The PDU is ours until snmp_sess_async_send() accepts it, so
// the failing exits after its creation free it.
int SnmpClient::send(int pduType, const QStringList& oids, int maxRepetitions, Callback callback,
                     std::optional<std::chrono::milliseconds> timeout)
{
    const QString what = (pduType == SNMP_MSG_GET ? QStringLiteral("get ") : QStringLiteral("getbulk "))
        + (oids.isEmpty() ? QString() : oids.front().left(160));
    auto refuse = [&](SnmpResult::Kind kind, const QString& text) {
        qCWarning(lcSnmp).noquote() << what << "not sent:" << text;
        deliverLater(std::move(callback), failure(kind, text));
        return 0;
    };
    if (!m_target)
        return refuse(SnmpResult::Kind::BadRequest, QStringLiteral("no agent address set"));
    if (oids.isEmpty())
        return refuse(SnmpResult::Kind::BadRequest, QStringLiteral("no object identifier"));
    netsnmp_pdu* pdu = snmp_pdu_create(pduType);
    if (pduType == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 1;
        pdu->max_repetitions = maxRepetitions;
    }
    for (const QString& text : oids) {
        oid name[MAX_OID_LEN];
        size_t length = 0;
        if (!parseOid(text, name, &length)) {
            snmp_free_pdu(pdu);
            return refuse(SnmpResult::Kind::BadRequest,
                          QStringLiteral("not a numeric object identifier: ") + text.left(160));
        }
        snmp_add_null_var(pdu, name, length);
    }
    if (!openSession()) {
        snmp_free_pdu(pdu);
        return refuse(SnmpResult::Kind::SendFailed, QStringLiteral("cannot open a session to ") + m_target->toString());
    }
    // A zero or negative time-out becomes 1 ms, which also keeps pdu->time at 1 or more.
    const auto wait = std::max(timeout.value_or(m_defaultTimeout), std::chrono::milliseconds(1));
    // The library drops the request itself a little after our own deadline.
    pdu->flags |= UCD_MSG_FLAG_PDU_TIMEOUT;
    // With the flag above, the library takes the time-out from pdu->time, in whole seconds,
    // instead of from the session. Rounding up keeps it from being shorter than `wait`: 1500 ms
    // gives (1500 + 999) / 1000 = 2, and 30000 ms gives 30.
    pdu->time = static_cast<long>((wait.count() + 999) / 1000);
    const int requestId = snmp_sess_async_send(m_session, pdu, &SnmpClient::libraryCallback, this);
    if (requestId == 0) {
        int libraryError = 0;
        int systemError = 0;
        char* text = nullptr;
        // The library allocates the text for the caller, hence the SNMP_FREE() once it has been
        // copied.
        snmp_sess_error(m_session, &libraryError, &systemError, &text);
        const QString reason = QString::fromLocal8Bit(text ? text : "unknown error");
        SNMP_FREE(text);
        snmp_free_pdu(pdu);
        return refuse(SnmpResult::Kind::SendFailed, reason);
    }
    auto pending = std::make_unique<Pending>();
    pending->callback = std::move(callback);
    pending->deadline = Clock::now() + wait;
    pending->what = what;
    m_pending[requestId] = std::move(pending);
    rearm();
    return requestId;
}

bool SnmpClient::openSession()
{
    if (m_session)
        return true;
    // The prefix picks the transport: host ::1 gives udp6:[::1]:161, host agent gives
    // udp:agent:161. The settings point into `peer`, so it must live until snmp_sess_open() has
    // copied them.
    const QByteArray peer = (m_target->host.contains(u':') ? QByteArrayLiteral("udp6:") : QByteArrayLiteral("udp:"))
        + m_target->toString().toUtf8();
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_2c;
    settings.peername = const_cast<char*>(peer.constData());
    settings.community = reinterpret_cast<u_char*>(m_community.data());
    settings.community_len = static_cast<size_t>(m_community.size());
    settings.timeout = static_cast<long>(std::chrono::microseconds(m_defaultTimeout).count());
    // A request goes out once; a lost datagram ends as Timeout.
    settings.retries = 0;
    m_session = snmp_sess_open(&settings);
    if (!m_session) {
        qCWarning(lcSnmp).noquote() << "cannot open a session to" << m_target->toString();
        return false;
    }
    netsnmp_transport* transport = snmp_sess_transport(m_session);
    if (!transport || transport->sock < 0) {
        closeSession();
        return false;
    }
    m_notifier = new QSocketNotifier(transport->sock, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SnmpClient::readSocket);
    return true;
}

void SnmpClient::closeSession()
{
    // Deleted at once: the socket number may be reused.
    delete m_notifier;
    m_notifier = nullptr;
    m_timer->stop();
    if (m_session) {
        void* session = m_session;
        m_session = nullptr;  // call-backs of the close are not requests of ours
        snmp_sess_close(session);
    }
}

// snmp_sess_read2() decodes the answer and calls libraryCallback() before it returns. As that only
// queues the result, a caller's call-back cannot close the session while the library is still
// using it.
void SnmpClient::readSocket()
{
    if (!m_session)
        return;
    netsnmp_transport* transport = snmp_sess_transport(m_session);
    if (!transport || transport->sock < 0)
        return;
    // A large set: the socket number may lie beyond FD_SETSIZE.
    netsnmp_large_fd_set readable;
    netsnmp_large_fd_set_init(&readable, transport->sock + 1);
    NETSNMP_LARGE_FD_SET(transport->sock, &readable);
    snmp_sess_read2(m_session, &readable);
    netsnmp_large_fd_set_cleanup(&readable);
    rearm();
}

// One timer serves two clocks: the library's time-outs, which arrive through libraryCallback(),
// and the deadlines in m_pending. If it fires early, nothing has expired and rearm() starts it
// again.
void SnmpClient::onTimer()
{
    if (m_session)
        snmp_sess_timeout(m_session);
    const auto now = Clock::now();
    // The ids are collected first because finish() erases from m_pending, which would invalidate
    // the iterator of the running loop.
    QList<int> expired;
    for (const auto& [id, pending] : m_pending) {
        if (pending->deadline <= now)
            expired.append(id);
    }
    // m_target is set whenever an entry is pending, since setTarget() empties the map when it
    // changes the target.
    for (const int id : expired)
        finish(id, failure(SnmpResult::Kind::Timeout, QStringLiteral("no answer from ") + m_target->toString()));
    rearm();
}

// Sets the timer to the nearest event. For a time-out of 1500 ms our deadline comes at 1.5 s and
// the library's at about 2 s; once ours has ended the request, the timer runs on so that the
// library can drop its copy.
void SnmpClient::rearm()
{
    std::optional<Clock::duration> next;
    for (const auto& [id, pending] : m_pending) {
        const auto left = pending->deadline - Clock::now();
        if (!next || left < *next)
            next = left;
    }
    if (m_session) {
        int fds = 0;
        netsnmp_large_fd_set readable;
        netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
        timeval left{};
        // 1 on entry means no limit of our own. It comes back as 0 when the library has a request
        // waiting, and `left` is then the time until its time-out. The descriptor set is
        // discarded, as the notifier watches the socket.
        int block = 1;
        snmp_sess_select_info2(m_session, &fds, &readable, &left, &block);
        netsnmp_large_fd_set_cleanup(&readable);
        if (!block) {
            const auto library = std::chrono::seconds(left.tv_sec) + std::chrono::microseconds(left.tv_usec);
            if (!next || library < *next)
                next = library;
        }
    }
    if (!next) {
        m_timer->stop();
        return;
    }
    // An overdue deadline is negative and becomes 0, which fires on the next pass of the event
    // loop. Rounding up, 0.3 ms to 1 ms, avoids waking just before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(*next, Clock::duration::zero()));
    m_timer->start(ms);
}

// The first of answer, library time-out and own deadline takes the entry; later ones find none and
// are ignored. An agent error counts as answered and is not logged here.
void SnmpClient::finish(int requestId, SnmpResult result)
{
    const auto found = m_pending.find(requestId);
    if (found == m_pending.end())
        return;  // already timed out by our own deadline
    std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);
    if (!result.answered())
        qCWarning(lcSnmp).noquote() << pending->what << SnmpResult::kindName(result.kind) + u':' << result.errorText;
    deliverLater(std::move(pending->callback), std::move(result));
}

// One posted call is enough for several results, because deliverQueued() drains the list.
void SnmpClient::deliverLater(Callback callback, SnmpResult result)
{
    m_ready.append({std::move(callback), std::move(result)});
    if (!m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &SnmpClient::deliverQueued, Qt::QueuedConnection);
    }
}

void SnmpClient::deliverQueued()
{
    // Cleared before the loop: a call-back may delete this object, or run an event loop of its own
    // in which new results need a fresh delivery.
    m_deliveryQueued = false;
    // A call-back may send, change the target or delete this client.
    QPointer<SnmpClient> self(this);
    while (self && !m_ready.isEmpty()) {
        // Moved into locals first, so both stay valid if the call-back deletes the client. Results
        // it adds are delivered by this same loop.
        auto [callback, result] = m_ready.takeFirst();
        if (callback)
            callback(result);
    }
}

// Called by the library from inside a read, a time-out or a close. `magic` is the client that
// send() passed along, and returning 1 tells the library that the request is done with. The PDU
// stays the library's, so the cells are copied out.
int SnmpClient::libraryCallback(int operation, snmp_session*, int requestId, snmp_pdu* pdu, void* magic)
{
    auto* client = static_cast<SnmpClient*>(magic);
    if (!client->m_session)
        return 1;
    SnmpResult result;
    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        // The entry stays in m_pending, and its own deadline ends it.
        if (!pdu)
            return 1;
        result.errorStatus = pdu->errstat;
        result.errorIndex = pdu->errindex;
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            result.kind = SnmpResult::Kind::AgentError;
            result.errorText = QStringLiteral("agent answered %1 (index %2)")
                                   .arg(QString::fromLatin1(snmp_errstring(static_cast<int>(pdu->errstat))))
                                   .arg(pdu->errindex);
        }
        for (const netsnmp_variable_list* variable = pdu->variables; variable; variable = variable->next_variable)
            result.varBinds.append(toValue(variable));
        break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        result = failure(SnmpResult::Kind::Timeout, QStringLiteral("no answer from ") + client->m_target->toString());
        break;
    default:
        result = failure(
            SnmpResult::Kind::SendFailed,
            QStringLiteral("request to %1 failed (operation %2)").arg(client->m_target->toString()).arg(operation));
        break;
    }
    client->finish(requestId, std::move(result));
    return 1;
}
