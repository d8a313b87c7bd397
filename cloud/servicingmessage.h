#pragma once

#include "platform/http.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

#include <nlohmann/json.hpp>

// The servicing-API message and its answer, shared by the live and the
// re-send client: how values are encoded for the request address, how the
// message is written, and how an answer is read in document order.
namespace servicing {

// The value as the inside of a JSON string: quotes, backslashes and control
// characters escaped.
QString jsonEscaped(const QString& value);

// A text value ready for the address: JSON-escaped, then percent-encoded
// completely, so that nothing in it can change the request or the message.
QString encodedValue(const QString& value);

// The one rule for members that hold a number or a text (the message id, the
// technician): a value goes as a JSON number only when it is an integer as
// JSON writes it, without a leading zero ("0815" stays a text) and within
// 64 bits (so that the receiver reads it exactly); anything else goes as a text.
bool isBareNumber(const QString& value);

// The rule for a message in the address: a number bare, anything else as an
// encoded string, so it cannot add members to the message.
QString numberOrString(const QString& value);

// The rule for a message built as a JSON document.
nlohmann::ordered_json numberOrStringValue(const QString& value);

struct Param {
    QString text;  // encoded for the address; a bare one is still plain
    bool bare = false;  // written as a JSON number when it is one, else as an encoded string
};

// The four parameters of a status message (start, pause, resume, end):
// contract and system number, the date and time of `when`, all encoded.
QList<Param> statusParams(const QString& vertragsNr, const QString& anlagenNr, const QDateTime& when);

// The message as it stands in the address: members in the order of the
// envelope, every double quote written as "%22".
QString message(const QString& mid, const QString& mandId, int opc, const QString& techId, const QList<Param>& params);

// base + "api.php?api=servicingMg&" + queryKey + "=" + message.
QUrl address(const QString& base, const QString& queryKey, const QString& message);

// GET of the message; blocks until the answer has arrived.
platform::http::Result sendGet(const QString& base, const QString& queryKey, const QString& mid, const QString& mandId,
                               int opc, const QString& techId, const QList<Param>& params);

// The members of an answer that the clients read.
struct Answer {
    int intElement = 0;  // member whose value text is expected: 1 "code", 2 "infoStr", 3 "MId", 4.. extra
    bool bFehler = false;  // an "error" member has been seen
    QString strCode;
    QString strErrorCode;  // the code after an "error" member
    QString strInfoString;
    QString strMID;

    // Before a request: no error, error code "0", the texts empty.
    void reset();
};

// What a client sees of an answer besides the four members.
struct AnswerHooks {
    // Further members to read: name and the receiver of its value text.
    QList<QPair<QString, std::function<void(const QString& text)>>> extraMembers;
    // Every value text, before it is stored, and every element end.
    std::function<void(const QString& text)> characters;
    std::function<void(const QString& name)> endElement;
};

// Reads `body` into `answer` in document order (a value is its text exactly
// as the answer holds it, a string with its quotes). True when the root
// object "json" was read to its end; otherwise `error` says why.
bool readAnswer(const QByteArray& body, Answer& answer, const AnswerHooks& hooks = {}, QString* error = nullptr);

}  // namespace servicing
