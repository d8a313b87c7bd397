/*
 * Builds the servicing API's request as a JSON text inside a URL and reads the JSON answer back
 * into an Answer. sendGet chains message, address and the HTTP call; readAnswer runs the body
 * through AnswerReader, whose callbacks share intElement to know which member the current text
 * belongs to. An Answer needs reset before it is reused, because readAnswer only adds to what it
 * finds there.
 */
#include "cloud/servicingmessage.h"

#include "app/systemlib.h"
#include "cloud/answerreader.h"

#include <QRegularExpression>

namespace servicing {
namespace {

// The double quote in percent-encoded form; braces, colons and commas are written plainly.
const QString kQuote = QStringLiteral("%22");

}  // namespace

// Lets the JSON library write the whole string literal and cuts off its two quotes: a"b becomes
// a\"b, an empty value stays empty.
QString jsonEscaped(const QString& value)
{
    const std::string dumped = nlohmann::json(value.toStdString()).dump();
    return QString::fromStdString(dumped.substr(1, dumped.size() - 2));
}

// The JSON escape comes first, so the backslashes it adds go through the URL encoding too.
QString encodedValue(const QString& value) { return TFmSystemLib::CheckUTF(jsonEscaped(value)); }

// Decides whether a value can lose its quotes without changing. "42" can; "007" would lose its
// zeros, and 9223372036854775808 fits the pattern but not 64 bits, so both stay texts.
bool isBareNumber(const QString& value)
{
    // "-0" would be read back as 0, so it stays a text as well.
    static const QRegularExpression number(QStringLiteral("^(0|-?[1-9][0-9]*)$"));
    if (!number.match(value).hasMatch())
        return false;
    bool fits = false;
    value.toLongLong(&fits);
    return fits;
}

QString numberOrString(const QString& value)
{
    if (isBareNumber(value))
        return value;
    return kQuote + encodedValue(value) + kQuote;
}

// Makes the same choice as numberOrString, but for a JSON object instead of URL text, so neither
// encoding nor escaping is done here.
nlohmann::ordered_json numberOrStringValue(const QString& value)
{
    if (isBareNumber(value))
        return value.toLongLong();
    return value.toStdString();
}

QList<Param> statusParams(const QString& vertragsNr, const QString& anlagenNr, const QDateTime& when)
{
    // The order is the meaning: message names parameters by position, so these become param1 to
    // param4.
    return {{encodedValue(vertragsNr)},
            {encodedValue(anlagenNr)},
            {encodedValue(when.toString(QStringLiteral("dd.MM.yyyy")))},
            {encodedValue(when.toString(QStringLiteral("HH:mm:ss")))}};
}

QString message(const QString& mid, const QString& mandId, int opc, const QString& techId, const QList<Param>& params)
{
    // A numeric mandId keeps its quotes, unlike mid and techId: mid " 42 " is trimmed and gives
    // %22MId%22:42.
    QString text = QStringLiteral("{%22MId%22:") + numberOrString(mid.trimmed()) + QStringLiteral(",%22MandId%22:")
        + kQuote + encodedValue(mandId) + kQuote + QStringLiteral(",%22OPC%22:") + QString::number(opc)
        + QStringLiteral(",%22tId%22:") + numberOrString(techId.trimmed()) + QStringLiteral(",%22cParam%22:")
        + QString::number(params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        text += QStringLiteral(",%22param") + QString::number(i + 1) + QStringLiteral("%22:");
        // A parameter that is not bare is inserted as it stands, so its text must already have
        // gone through encodedValue. A bare one is passed raw, since numberOrString encodes it if
        // it turns out to be no number.
        text += params[i].bare ? numberOrString(params[i].text) : kQuote + params[i].text + kQuote;
    }
    text += QLatin1Char('}');
    return text;
}

QUrl address(const QString& base, const QString& queryKey, const QString& message)
{
    // The base must end with a slash, as none is added. Tolerant parsing keeps the %22 sequences
    // already in the message.
    return QUrl(base + QStringLiteral("api.php?api=servicingMg&") + queryKey + QLatin1Char('=') + message,
                QUrl::TolerantMode);
}

platform::http::Result sendGet(const QString& base, const QString& queryKey, const QString& mid, const QString& mandId,
                               int opc, const QString& techId, const QList<Param>& params)
{
    return platform::http::get(address(base, queryKey, message(mid, mandId, opc, techId, params)));
}

void Answer::reset()
{
    bFehler = false;
    intElement = 0;
    strErrorCode = QStringLiteral("0");
    strCode.clear();
    strInfoString.clear();
    strMID.clear();
}

bool readAnswer(const QByteArray& body, Answer& answer, const AnswerHooks& hooks, QString* error)
{
    // Only an object is an answer; the members of objects inside anything else
    // are not its members, so nothing of such a text is read.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    qsizetype first = 0;
    while (first < body.size() && blank(body[first]))
        ++first;
    // The size test comes first, so an empty or blank body is refused without reading past its
    // end.
    if (first == body.size() || body[first] != '{') {
        if (error)
            *error = QStringLiteral("kein JSON-Objekt");
        return false;
    }

    AnswerReader reader;
    int depth = 0;
    bool rootEnded = false;
    reader.startElement = [&](const QString& name) {
        ++depth;
        // The presence of the member counts, not its value. intElement is left alone, so the text
        // of "error" itself is not stored unless another member is current.
        if (name == QLatin1String("error")) {
            answer.bFehler = true;
        } else if (name == QLatin1String("code")) {
            answer.intElement = 1;
        } else if (name == QLatin1String("infoStr")) {
            answer.intElement = 2;
        } else if (name == QLatin1String("MId")) {
            answer.intElement = 3;
        } else {
            // Extra members are numbered from 4: the second one in the list gets 5, and the
            // default branch below subtracts 4 to find its receiver again.
            for (qsizetype i = 0; i < hooks.extraMembers.size(); ++i)
                if (name == hooks.extraMembers[i].first)
                    answer.intElement = 4 + int(i);
        }
    };
    reader.characters = [&](const QByteArray& raw) {
        const QString text = QString::fromUtf8(raw);
        if (hooks.characters)
            hooks.characters(text);
        switch (answer.intElement) {
        case 0: break;
        case 1:
            answer.strCode = text;
            // A code arriving after "error" has begun is kept in both fields, an earlier one in
            // strCode only.
            if (answer.bFehler)
                answer.strErrorCode = text;
            break;
        case 2: answer.strInfoString = text; break;
        case 3: answer.strMID = text; break;
        default:
            if (const auto& receiver = hooks.extraMembers.value(answer.intElement - 4).second)
                receiver(text);
            break;
        }
    };
    reader.endElement = [&](const QString& name) {
        // Text following a closed element thus belongs to no member until the next one starts.
        answer.intElement = 0;
        if (--depth == 0 && name == QLatin1String("json"))
            rootEnded = true;
        if (hooks.endElement)
            hooks.endElement(name);
    };
    const bool ok = reader.read(body);
    // The reader can succeed without the outermost "json" element having ended; that case gets its
    // own reason. On false, fields filled so far keep their values.
    if (error)
        *error = ok && !rootEnded ? QStringLiteral("kein JSON-Objekt") : reader.error;
    return ok && rootEnded;
}

}  // namespace servicing
