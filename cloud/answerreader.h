#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Reads a JSON text in document order and reports it as elements: the root
// object is the element "json", every member an element named after its
// key, and every scalar value its text exactly as the document holds it (a
// string with its quotes and escapes). Array items are elements without a name.
class AnswerReader {
public:
    std::function<void(const QString& name)> startElement;
    std::function<void(const QByteArray& text)> characters;
    std::function<void(const QString& name)> endElement;

    // False, with `error` set, when the text is not one JSON value as
    // RFC 8259 writes it (numbers without leading zeros and with digits after
    // the point, surrogates only in pairs, strings in well-formed UTF-8);
    // the events up to the fault have been reported.
    bool read(const QByteArray& text);
    QString error;
};
