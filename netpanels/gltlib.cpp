/*
 * Translates between the panel's JSON and the program's types. Received bytes become text and are
 * classified by readPanelMessage; the getters and ParseEventData then parse that same text anew,
 * each for the keys it needs. Commands go the other way, built with ordered keys and serialised by
 * wire. Wrong kinds and missing keys are reported through fail as FormatError, which
 * readPanelMessage and GetCmdId catch themselves and the other readers pass on to their caller.
 * The detector-type table and the two connection strings are changeable globals without a lock.
 */
#include "netpanels/gltlib.h"

#include "platform/codepage.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <limits>

namespace glt {

// Holds the same number as kGltPort but is not derived from it, so a change has to be made in both
// places.
QString stGLT_Port = QStringLiteral("55774");
QString stIP_Adresse;

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Deeper values are refused before parsing, so that nothing downstream
// recurses without bound.
constexpr int kMaxDepth = 64;

// Counts brackets without checking the syntax, which is left to the parser: 64 open levels pass,
// the 65th refuses the value. Strings are tracked so that brackets inside a panel text do not
// count.
bool tooDeep(const QByteArray& utf8)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : utf8) {
        // The character after a backslash is passed over, so \" does not end the string, while in
        // \\" the second backslash is used up and the quote does end it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            // A surplus closer can take the count below zero without consequence, because the
            // parser stops with an error at that character.
            --depth;
        }
    }
    return false;
}

// The text travels through what() as UTF-8, which FormatError::text() decodes again, so the
// umlauts in the messages survive. Being noreturn, it lets the readers below end on a failure
// without returning a value.
[[noreturn]] void fail(const QString& text) { throw FormatError(text.toStdString()); }

QString keyName(const char* key) { return QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"'); }

// Returns a reference into the object, so the parsed value must outlive its use.
const json& member(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        fail(QStringLiteral("Schlüssel %1 fehlt").arg(keyName(key)));
    return *it;
}

int intOf(const json& value, const char* key)
{
    if (value.is_number_integer()) {
        // An unsigned value above INT64_MAX is capped before the cast; otherwise
        // 18446744073709551615 would turn into -1 and pass the range test below. A number written
        // as 5.0 is a float for the parser and is refused.
        const auto n = value.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                                                                       std::uint64_t(INT64_MAX)))
                                                  : value.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
    }
    fail(QStringLiteral("Schlüssel %1 ist keine ganze Zahl").arg(keyName(key)));
}

bool boolOf(const json& value, const char* key)
{
    if (!value.is_boolean())
        fail(QStringLiteral("Schlüssel %1 ist kein Wahrheitswert").arg(keyName(key)));
    return value.get<bool>();
}

QString stringOf(const json& value, const char* key)
{
    if (!value.is_string())
        fail(QStringLiteral("Schlüssel %1 ist kein Text").arg(keyName(key)));
    return QString::fromStdString(value.get<std::string>());
}

// One element of the wrong kind fails the whole list; no shortened list is returned, since a
// missing element would shift the positions of an address or a date.
QList<int> intsOf(const json& value, const char* key)
{
    if (!value.is_array())
        fail(QStringLiteral("Schlüssel %1 ist keine Liste").arg(keyName(key)));
    QList<int> out;
    for (const json& element : value)
        out.append(intOf(element, key));
    return out;
}

QStringList stringsOf(const json& value, const char* key)
{
    if (!value.is_array())
        fail(QStringLiteral("Schlüssel %1 ist keine Liste").arg(keyName(key)));
    QStringList out;
    for (const json& element : value)
        out.append(stringOf(element, key));
    return out;
}

// The value of `key` as text when the raw text names it (`"key" :`); empty
// when it does not or the value is no JSON; throws when the key is named but
// not a member of the top-level object.
QString keyText(const QString& text, const json& parsed, QLatin1String test, const char* key)
{
    if (!text.contains(test) || parsed.is_discarded())
        return {};
    if (!parsed.is_object())
        fail(QStringLiteral("Schlüssel %1 in einem Wert, der kein Objekt ist").arg(keyName(key)));
    // The raw text can name a key that sits only in a nested object: {"a" : {"type" : "x"}} passes
    // the test above and then throws here.
    return valueText(member(parsed, key));
}

// These are compared literally, with exactly one space before the colon: "type" : "ping" is
// recognised, while "type":"ping" counts as a value without a type.
constexpr QLatin1String kTypeTest("\"type\" :");
constexpr QLatin1String kHeadTest("\"eventHead\" :");

// A command with its keys in order, and a further flag after them when named.
ordered_json command(const char* cmd, int packageNumber, int cmdId,
                     std::pair<const char*, bool> further = {nullptr, false})
{
    // ordered_json writes the keys in the order they are assigned here; plain json would sort them
    // by name.
    ordered_json j;
    j["type"] = "cmd";
    j["version"] = 1;
    j["cmd"] = cmd;
    j["cmdId"] = cmdId;
    j["packageNumber"] = packageNumber;
    if (further.first)
        j[further.first] = further.second;
    return j;
}

QByteArray wire(const ordered_json& j) { return QByteArray::fromStdString(j.dump(-1, ' ', true)); }

// The parts of an address or date-array text: split at "," without blank parts.
QStringList parts(const QString& text)
{
    QStringList out;
    // Dropping blank parts absorbs the ", " that listText leaves at the end. It also closes gaps:
    // "1,,3" gives two parts, with 3 at index 1.
    for (const QString& part : text.split(u','))
        if (!part.trimmed().isEmpty())
            out.append(part.trimmed());
    return out;
}

// Takes the text with or without its label: both "PseAddr : 1, 3, 17, " and "1,3,17" give the
// parts 1, 3 and 17.
QStringList addressParts(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    return parts(colon < 0 ? text : text.mid(colon + 1));
}

std::optional<std::array<int, 6>> sixParts(const QString& text)
{
    const QStringList p = parts(text);
    if (p.size() < 6)
        return std::nullopt;
    std::array<int, 6> out{};
    // A part that is no number becomes 0 and ranges are not checked, so six parts do not yet mean
    // a real date.
    for (int i = 0; i < 6; ++i)
        out[i] = p.at(i).toInt();
    return out;
}

std::array<TRecDetectorTypen, 10> filledTable()
{
    static const char* const rows[7][2] = {
        {"sym_bma_ot", "PL 3300O T"},   {"sym_bma_oti", "PL 3300O TI"}, {"sym_bma_wmd", "PL 3300 T"},
        {"sym_bma_nam", "PL 3300 PBD"}, {"sym_ema_sa", "AOM 3301 LS"},  {"sym_bma_rmo", "PL 3300 O"},
        {"sym_ema_str", "undefiniert"},
    };
    std::array<TRecDetectorTypen, 10> table;
    // All ten rows get an index and empty texts first, then the first seven are overwritten; rows
    // 8 to 10 stay inactive.
    for (int i = 0; i < 10; ++i)
        table[i] = {i + 1, false, {}, {}};
    for (int i = 0; i < 7; ++i)
        table[i] = {i + 1, true, QString::fromLatin1(rows[i][0]), QString::fromLatin1(rows[i][1])};
    return table;
}

}  // namespace

// Already filled at program start, so GetMelderTyp does not depend on an earlier
// InitMelderTypenMap, which just restores this content.
std::array<TRecDetectorTypen, 10> RecDetectorTypen = filledTable();

// Does not throw on bad JSON: malformed and too deeply nested values both come back as discarded,
// which is neither an object nor a null, so callers test is_object() or is_discarded().
nlohmann::json parseValue(const QString& text)
{
    // Each received byte is one character here and is encoded on its own, so a two-byte UTF-8
    // letter from the panel stays two characters after parsing until FixEncoding joins them.
    const QByteArray utf8 = text.toUtf8();
    if (tooDeep(utf8))
        return json(json::value_t::discarded);
    return json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
}

QString valueText(const nlohmann::json& value)
{
    switch (value.type()) {
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case json::value_t::null:
    case json::value_t::discarded:
        return {};
    default:
        // Objects, arrays and floats come back as their JSON text. The replace handler keeps dump
        // from throwing on bytes that are no valid UTF-8.
        return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

PanelMessage readPanelMessage(const QByteArray& raw)
{
    PanelMessage m;
    m.raw = raw;
    m.text = platform::fromAnsi(raw);
    const json parsed = parseValue(m.text);
    if (parsed.is_discarded()) {
        m.error = QStringLiteral("kein gültiger JSON-Wert");
        return m;
    }
    try {
        m.typeText = keyText(m.text, parsed, kTypeTest, "type");
        m.type = JsonTypeFromString(m.typeText);
        m.head = GetEventTypeFromString(keyText(m.text, parsed, kHeadTest, "eventHead"));
    } catch (const FormatError& e) {
        // Both are reset together because the type may already have been read when the head
        // throws; a caller that switches on type then does not act on half a message. typeText
        // keeps what was read, for example "event".
        m.type = jtUnknown;
        m.head = EH_NOEVENT;
        m.error = e.text();
    }
    return m;
}

bool ContainsTypeKey(const QString& text) { return text.contains(kTypeTest); }
bool ContainsEventHead(const QString& text) { return text.contains(kHeadTest); }

QString GetTyp(const QString& text)
{
    return ContainsTypeKey(text) ? keyText(text, parseValue(text), kTypeTest, "type") : QString();
}

QString GetEventHead(const QString& text)
{
    return ContainsEventHead(text) ? keyText(text, parseValue(text), kHeadTest, "eventHead") : QString();
}

TJsonType JsonTypeFromString(const QString& text)
{
    // The text is lowercased before the lookup, so the keys must be written in lower case; an
    // entry with a capital letter would not be found.
    static const QHash<QString, TJsonType> tdJsonTypeMap = {
        {QStringLiteral("ping"), jtPing},
        {QStringLiteral("config"), jtConfig},
        {QStringLiteral("cmdresponsefinished"), jtFinish},
        {QStringLiteral("error"), jtError},
        {QStringLiteral("fcpstate"), jtfcpState},
        {QStringLiteral("date"), jtdate},
        {QStringLiteral("fcpreset"), jtfcpReset},
        {QStringLiteral("ledstates"), jtLedStates},
        {QStringLiteral("clearevent"), jtClearEvent},
        {QStringLiteral("buzzerstate"), jtBuzzerState},
        {QStringLiteral("event"), jtevent},
    };
    return tdJsonTypeMap.value(text.toLower(), jtUnknown);
}

TEventType GetEventTypeFromString(const QString& text)
{
    // The panel's codes are not the enum's values: "8" is EH_REVISION, which is 7, and "20" is
    // EH_FIRST_ALARM, which is 11. A code must therefore come through this table and not be cast.
    // A code without an entry, such as "7", gives EH_NOEVENT, whereas "0" gives EH_NONE.
    static const QHash<QString, TEventType> tdEventTypeMap = {
        {QStringLiteral("0"), EH_NONE},
        {QStringLiteral("1"), EH_ALARM},
        {QStringLiteral("2"), EH_FAULT},
        {QStringLiteral("3"), EH_INFO},
        {QStringLiteral("4"), EH_SWITCH_OFF},
        {QStringLiteral("5"), EH_SWITCH_ON_ALARM},
        {QStringLiteral("6"), EH_ACTIVATION},
        {QStringLiteral("8"), EH_REVISION},
        {QStringLiteral("9"), EH_ALARM_IN_REVISION},
        {QStringLiteral("10"), EH_FAULT_IN_REVISION},
        {QStringLiteral("11"), EH_INFO_IN_REVISION},
        {QStringLiteral("20"), EH_FIRST_ALARM},
        {QStringLiteral("30"), EH_SYSTEM_FAULT},
        {QStringLiteral("46"), EH_EMCY},
    };
    if (text.isEmpty())
        return EH_NOEVENT;
    return tdEventTypeMap.value(text.toLower(), EH_NOEVENT);
}

int GetCmdId(const QString& text)
{
    const json parsed = parseValue(text);
    if (!parsed.is_object())
        return -1;
    const auto it = parsed.find("cmdId");
    if (it == parsed.end())
        return -1;
    // Unlike the getters that follow, this one turns a value of the wrong kind into -1 as well, so
    // it can be called without a handler for FormatError.
    try {
        return intOf(*it, "cmdId");
    } catch (const FormatError&) {
        return -1;
    }
}

int GetVersion(const QString& text)
{
    const json parsed = parseValue(text);
    // Two failures leave by different ways: a value that is no object returns -1, but an object
    // without the key, or with a wrong kind, throws. The getters down to GetSuccessText share this
    // pattern with their own fallback.
    return parsed.is_object() ? intOf(member(parsed, "version"), "version") : -1;
}

int GetPackageNumber(const QString& text)
{
    const json parsed = parseValue(text);
    return parsed.is_object() ? intOf(member(parsed, "packageNumber"), "packageNumber") : -1;
}

QString GetFcpState(const QString& text)
{
    const json parsed = parseValue(text);
    return parsed.is_object() ? valueText(member(parsed, "ready")) : QString();
}

QString GetErrorString(const QString& text)
{
    const json parsed = parseValue(text);
    return parsed.is_object() ? stringOf(member(parsed, "msg"), "msg") : QString();
}

bool GetSuccessWert(const QString& text)
{
    const json parsed = parseValue(text);
    return parsed.is_object() && boolOf(member(parsed, "success"), "success");
}

QString GetSuccessText(const QString& text)
{
    const json parsed = parseValue(text);
    return parsed.is_object() ? stringOf(member(parsed, "successText"), "successText") : QString();
}

// Either the whole record is read or FormatError is thrown at the first field of the wrong kind; a
// half-filled record does not reach the caller.
TRecEventData ParseEventData(const QString& text)
{
    const json o = parseValue(text);
    if (!o.is_object())
        fail(QStringLiteral("das Ereignis ist kein JSON-Objekt"));
    TRecEventData r;
    // Runs the reader only when the key is there, so an absent key leaves the default. A key that
    // is present with null is not absent: it reaches the type check and throws.
    const auto read = [&o](const char* key, auto&& into) {
        const auto it = o.find(key);
        if (it != o.end())
            into(*it, key);
    };
    read("clearOnReset", [&](const json& v, const char* k) { r.ClearOnReset = boolOf(v, k); });
    read("eventNo", [&](const json& v, const char* k) { r.EventNo = intOf(v, k); });
    read("eventDetailText", [&](const json& v, const char* k) { r.EventDetailText = stringOf(v, k); });
    read("pseType", [&](const json& v, const char* k) { r.PseType = intsOf(v, k); });
    read("triggerPseAddr", [&](const json& v, const char* k) { r.TriggerPseAddr = intsOf(v, k); });
    read("supplementDescriptions", [&](const json& v, const char* k) {
        if (!v.is_object())
            fail(QStringLiteral("Schlüssel %1 ist kein Objekt").arg(keyName(k)));
        if (const auto s = v.find("signaller"); s != v.end())
            r.Signaller = boolOf(*s, "signaller");
        if (const auto f = v.find("firecontrol"); f != v.end())
            r.Firecontrol = boolOf(*f, "firecontrol");
    });
    // Holds the panel's own number, for example 20 for a first alarm, not a TEventType value;
    // comparing it with EH_FIRST_ALARM, which is 11, would miss.
    read("eventHead", [&](const json& v, const char* k) { r.EventHead = intOf(v, k); });
    read("supplementDescText", [&](const json& v, const char* k) { r.SupplementDescText = stringsOf(v, k); });
    read("version", [&](const json& v, const char* k) { r.Version = intOf(v, k); });
    read("dateText", [&](const json& v, const char* k) { r.DateText = stringOf(v, k); });
    read("pseAddr", [&](const json& v, const char* k) { r.PseAddr = intsOf(v, k); });
    read("packageNumber", [&](const json& v, const char* k) { r.PackageNumber = intOf(v, k); });
    // Only this text and customText are re-decoded; the other texts of the record keep one
    // character per byte.
    read("pseTypeText", [&](const json& v, const char* k) { r.PseTypeText = FixEncoding(stringOf(v, k)); });
    read("triggerPseType", [&](const json& v, const char* k) { r.TriggerPseType = intOf(v, k); });
    read("type", [&](const json& v, const char* k) { r.EventType = stringOf(v, k); });
    read("eventDetail", [&](const json& v, const char* k) { r.EventDetail = intOf(v, k); });
    read("value", [&](const json& v, const char* k) { r.Value = intOf(v, k); });
    read("date", [&](const json& v, const char* k) { r.DateArray = intsOf(v, k); });
    read("customText", [&](const json& v, const char* k) {
        for (const QString& t : stringsOf(v, k))
            r.CustomText.append(FixEncoding(t));
    });
    read("triggerPseText", [&](const json& v, const char* k) { r.TriggerPseText = stringOf(v, k); });
    read("eventHeadText", [&](const json& v, const char* k) { r.EventHeadText = stringOf(v, k); });
    return r;
}

QByteArray GenerateFcpState(int packageNumber, int cmdId) { return wire(command("getFcpState", packageNumber, cmdId)); }
QByteArray GenerategetConfig(int packageNumber, int cmdId) { return wire(command("getConfig", packageNumber, cmdId)); }

QByteArray GenerateSystemMaintenanceOn(int packageNumber, int cmdId)
{
    // With package number 5 and id 9999 the result is
    // {"type":"cmd","version":1,"cmd":"systemMaintenance","cmdId":9999,"packageNumber":5,"activate":true}.
    return wire(command("systemMaintenance", packageNumber, cmdId, {"activate", true}));
}

QByteArray GenerateSystemMaintenanceOff(int packageNumber, int cmdId)
{
    return wire(command("systemMaintenance", packageNumber, cmdId, {"activate", false}));
}

QByteArray GenerateSoundersOff(int packageNumber, int cmdId)
{
    return wire(command("soundersOnOff", packageNumber, cmdId, {"on", false}));
}

QByteArray GeneratePongJson(int packageNumber, int cmdId)
{
    // Built apart from command() because a pong carries its own type and no "cmd" key.
    ordered_json j;
    j["type"] = "pong";
    j["version"] = 1;
    j["cmdId"] = cmdId;
    j["packageNumber"] = packageNumber;
    j["vacieErrors"] = 3;
    return wire(j);
}

// Turns the characters back into the bytes they came from and reads those as UTF-8: "Ã¼" is C3 BC
// and becomes "ü". A text that already holds "ü" gives the lone byte FC, which is no UTF-8, and is
// returned as it was.
QString FixEncoding(const QString& text)
{
    const QByteArray bytes = platform::toAnsi(text);
    // A character outside the code page does not survive the round trip; without this test it
    // would be lost in the conversion.
    if (platform::fromAnsi(bytes) != text)
        return text;
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy proxy, and the conversion runs when it is assigned to a QString. The
    // type must stay spelled out, or hasError() would be asked before anything was decoded.
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? text : decoded;
}

void InitMelderTypenMap() { RecDetectorTypen = filledTable(); }

QString GetMelderTyp(const QString& symbol)
{
    // The first match wins, ignoring case: "SYM_BMA_RMO" gives "PL 3300 O". Rows with an empty
    // search text are passed over so that an empty symbol does not match one of them.
    for (const TRecDetectorTypen& row : RecDetectorTypen)
        if (!row.stSuchfeld.isEmpty() && row.stSuchfeld.compare(symbol, Qt::CaseInsensitive) == 0)
            return row.stBezeichnung;
    return QStringLiteral("n/a");
}

QString listText(const QList<int>& elements)
{
    QString out;
    for (const int e : elements)
        out += QString::number(e) + QStringLiteral(", ");
    return out;
}

QString pseAddrText(const QList<int>& pseAddr) { return QStringLiteral("PseAddr : ") + listText(pseAddr); }

// Needs three parts greater than zero: "1, 3, 17" is true, "1, 0, 17" is false because only two
// count. Parts that are no number are ignored.
bool IstBusGrpMelderDa(const QString& text)
{
    int positive = 0;
    for (const QString& part : addressParts(text)) {
        bool ok = false;
        if (part.toInt(&ok) > 0 && ok && ++positive >= 3)
            return true;
    }
    return false;
}

// Reads the second part, and GetMelderNrFromPseAddr the third: "PseAddr : 1, 3, 17, " gives group
// 3 and detector 17. A missing or unreadable part gives 0 in both, the value IstBusGrpMelderDa
// does not count.
int GetGruppeFromPseAddr(const QString& text)
{
    const QStringList p = addressParts(text);
    return p.size() > 1 ? p.at(1).toInt() : 0;
}

int GetMelderNrFromPseAddr(const QString& text)
{
    const QStringList p = addressParts(text);
    return p.size() > 2 ? p.at(2).toInt() : 0;
}

// "2024, 3, 7, 9, 5, 0" gives "7.3.2024" here and "9:5:0" in the time function below: no leading
// zeros, and no check that the date exists.
QString GetDatumFromeDateArray(const QString& text)
{
    const auto p = sixParts(text);
    return p ? QStringLiteral("%1.%2.%3").arg((*p)[2]).arg((*p)[1]).arg((*p)[0]) : QString();
}

QString GetUhrzeitFromeDateArray(const QString& text)
{
    const auto p = sixParts(text);
    return p ? QStringLiteral("%1:%2:%3").arg((*p)[3]).arg((*p)[4]).arg((*p)[5]) : QString();
}

// The pattern checks the form and QDate the calendar, so "7.3.2024" and "07.03.2024" pass while
// "31.02.2024" fails. QDate wants year, month, day, hence the reversed captures.
bool IstDatum(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() && QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()).isValid();
}

// Unlike the two text functions above, this rejects an impossible date or time, such as month 13
// or second 60. Elements after the sixth are ignored, and the result is in local time.
std::optional<QDateTime> eventDateTime(const QList<int>& dateArray)
{
    if (dateArray.size() < 6)
        return std::nullopt;
    const QDate date(dateArray[0], dateArray[1], dateArray[2]);
    const QTime time(dateArray[3], dateArray[4], dateArray[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

}  // namespace glt
