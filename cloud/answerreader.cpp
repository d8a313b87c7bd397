/*
 * Checks a JSON text byte by byte and reports its parts through the reader's callbacks while it
 * walks, building no tree. AnswerReader::read hands the text to a Walker, whose element() calls
 * itself for members and items and leaves single values to string(), number() and literal(). These
 * share one position that moves forward only, and the first failure ends the walk by passing false
 * up through every caller. Since events go out before the rest of the text has been checked, a
 * receiver must not treat them as final until read has returned true.
 */
#include "cloud/answerreader.h"

namespace {

// Recursive descent over the bytes; reports elements as it goes.
class Walker {
public:
    // Keeps references, not copies: the text and the reader must outlive the walker, as they do
    // inside read.
    Walker(const QByteArray& text, AnswerReader& reader) : m_text(text), m_reader(reader) { }

    // Trailing text is noticed only after the root element has been reported in full, so even the
    // end of "json" may have been delivered when this returns false. An empty text still reports
    // the start of "json" and then fails at character 1.
    bool run()
    {
        skipBlanks();
        if (!element(QStringLiteral("json")))
            return false;
        skipBlanks();
        if (m_pos != m_text.size())
            return fail(QStringLiteral("Text nach dem Ende der Antwort"));
        return true;
    }

    QString error;

private:
    // Returns false so that callers can write "return fail(...)". Only the first reason is kept,
    // with the byte position counted from 1: a fault at m_pos 0 reads "Zeichen 1".
    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why + QStringLiteral(" (Zeichen %1)").arg(m_pos + 1);
        return false;
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size()
               && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    // Yields a zero byte at the end of the text. No rule of the grammar accepts that byte, so
    // callers need no bounds check of their own.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The four hex digits of a "\u" escape whose backslash is at `at`; -1 when there are none.
    int escapedUnit(qsizetype at) const
    {
        // The backslash, the u and four digits take six bytes, and all must lie inside the text.
        // string() also calls this for a possible second half, where anything at all may stand.
        if (at + 6 > m_text.size() || m_text[at] != '\\' || m_text[at + 1] != 'u')
            return -1;
        int unit = 0;
        for (qsizetype i = at + 2; i < at + 6; ++i) {
            const int digit = hexValue(m_text[i]);
            if (digit < 0)
                return -1;
            // For the digits 00e9 the value runs 0, 0, 14, then 14 * 16 + 9 = 233.
            unit = unit * 16 + digit;
        }
        return unit;
    }

    // The length of the well-formed UTF-8 sequence at m_pos (its lead byte is
    // 0x80 or above): no overlong form, no surrogate, nothing above U+10FFFF.
    // 0 when it is not one.
    int utf8Length() const
    {
        // Beyond the end this gives 0, which lies below every allowed range, so a sequence cut off
        // by the end of the text fails without a separate test.
        const auto byte = [this](qsizetype i) -> unsigned {
            return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0u;
        };
        const auto follows = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
            const unsigned b = byte(m_pos + i);
            return b >= low && b <= high;
        };
        const unsigned lead = byte(m_pos);
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
        // characters.
        if (lead >= 0xC2 && lead <= 0xDF)
            return follows(1) ? 2 : 0;
        // The narrower range of the second byte does the work in the special cases: after 0xE0 it
        // rules out overlong forms, after 0xED the surrogates from U+D800, after 0xF0 overlong
        // forms again, and after 0xF4 everything above U+10FFFF.
        if (lead == 0xE0)
            return follows(1, 0xA0) && follows(2) ? 3 : 0;
        if (lead == 0xED)
            return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
        if (lead >= 0xE1 && lead <= 0xEF)
            return follows(1) && follows(2) ? 3 : 0;
        if (lead == 0xF0)
            return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return follows(1) && follows(2) && follows(3) ? 4 : 0;
        if (lead == 0xF4)
            return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
        return 0;
    }

    // A string at m_pos; `raw` gets it with its quotes, `decoded` its content.
    bool string(QByteArray* raw, QString* decoded)
    {
        const qsizetype start = m_pos;
        if (peek() != '"')
            return fail(QStringLiteral("Zeichenkette erwartet"));
        ++m_pos;
        QByteArray content;
        // Besides the closing quote, the loop ends at the end of the text or at a backslash that
        // is its last byte. The test for the quote below turns both into "nicht beendet".
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            const char c = m_text[m_pos];
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20)
                return fail(QStringLiteral("Steuerzeichen in einer Zeichenkette"));
            if (u >= 0x80) {
                const int length = utf8Length();
                if (length == 0)
                    return fail(QStringLiteral("ungültiges UTF-8"));
                // The whole sequence is copied at once, so its continuation bytes are never looked
                // at as characters of their own.
                content += m_text.mid(m_pos, length);
                m_pos += length;
                continue;
            }
            if (c == '\\') {
                if (m_pos + 1 >= m_text.size())
                    break;
                const char e = m_text[m_pos + 1];
                static const QByteArray simple = "\"\\/bfnrt";
                if (e == 'u') {
                    const int unit = escapedUnit(m_pos);
                    if (unit < 0)
                        return fail(QStringLiteral("fehlerhafte Unicode-Angabe"));
                    // A surrogate counts only as the first half of a pair.
                    QString character{QChar(char16_t(unit))};
                    if (QChar::isSurrogate(char16_t(unit))) {
                        const int low = escapedUnit(m_pos + 6);
                        if (!QChar::isHighSurrogate(char16_t(unit)) || low < 0 || !QChar::isLowSurrogate(char16_t(low)))
                            return fail(QStringLiteral("Ersatzzeichen ohne sein Gegenstück"));
                        character += QChar(char16_t(low));
                        m_pos += 6;
                    }
                    content += character.toUtf8();
                    m_pos += 6;
                    continue;
                }
                if (!simple.contains(e))
                    return fail(QStringLiteral("unbekannte Escape-Folge"));
                // Must stay in the same order as `simple`: the n of "\n" is found at index 5
                // there, and index 5 here is the line feed.
                static const char* const decodedSimple = "\"\\/\b\f\n\r\t";
                content += decodedSimple[simple.indexOf(e)];
                m_pos += 2;
                continue;
            }
            content += c;
            ++m_pos;
        }
        if (peek() != '"')
            return fail(QStringLiteral("Zeichenkette nicht beendet"));
        ++m_pos;
        // Either pointer may be null: element() asks for the decoded text of a key, but for the
        // raw text of a value.
        if (raw)
            *raw = m_text.mid(start, m_pos - start);
        if (decoded)
            *decoded = QString::fromUtf8(content);
        return true;
    }

    // A number as JSON writes it: an optional minus, an integer part without
    // a leading zero, then an optional fraction and exponent, each with digits.
    bool number(QByteArray* raw)
    {
        const qsizetype start = m_pos;
        if (peek() == '-')
            ++m_pos;
        // After a leading 0 no further digit may follow, so "0", "-0" and "0.5" pass while "01"
        // fails.
        if (peek() == '0') {
            ++m_pos;
            if (isDigit(peek()))
                return fail(QStringLiteral("Zahl mit führender Null"));
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++m_pos;
        } else {
            return fail(QStringLiteral("Ziffer erwartet"));
        }
        if (peek() == '.') {
            ++m_pos;
            if (!isDigit(peek()))
                return fail(QStringLiteral("Ziffer nach dem Dezimalpunkt erwartet"));
            while (isDigit(peek()))
                ++m_pos;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!isDigit(peek()))
                return fail(QStringLiteral("Ziffer im Exponenten erwartet"));
            while (isDigit(peek()))
                ++m_pos;
        }
        // Without this test "12abc" would be reported as 12 before the fault came up.
        if (!endsHere())
            return fail(QStringLiteral("unbekannter Wert"));
        *raw = m_text.mid(start, m_pos - start);
        return true;
    }

    bool literal(QByteArray* raw)
    {
        for (const char* word : {"true", "false", "null"}) {
            const QByteArray text(word);
            // mid() returns fewer bytes near the end of the text, so a cut-off word such as "tru"
            // simply does not match. "nullx" matches null but then fails at endsHere.
            if (m_text.mid(m_pos, text.size()) == text) {
                m_pos += text.size();
                if (!endsHere())
                    break;
                *raw = text;
                return true;
            }
        }
        return fail(QStringLiteral("unbekannter Wert"));
    }

    // Whether a number or word ends at m_pos ("0x1F" is no 0 followed by junk:
    // nothing of it is reported).
    bool endsHere() const
    {
        if (m_pos >= m_text.size())
            return true;
        const char c = m_text[m_pos];
        return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Anything that starts neither with a minus nor with a digit goes to literal(), so a stray
    // character or the end of the text is reported there as an unknown value.
    bool scalar(QByteArray* raw)
    {
        const char c = peek();
        if (c == '-' || isDigit(c))
            return number(raw);
        return literal(raw);
    }

    // One value, reported as the element `name`.
    bool element(const QString& name)
    {
        // Bounds the recursion and with it the stack use. The root counts as 1 and a scalar takes
        // a level too, so 63 nested arrays around a number pass and 64 do not. Failing returns
        // leave the counter raised, which is harmless because the walk is over then.
        if (++m_depth > 64)
            return fail(QStringLiteral("zu tief verschachtelt"));
        // Sent before the value has been looked at: after a fault a receiver may hold a start
        // without its end.
        if (m_reader.startElement)
            m_reader.startElement(name);
        skipBlanks();
        bool ok = true;
        const char c = peek();
        if (c == '{') {
            ++m_pos;
            skipBlanks();
            if (peek() == '}') {
                ++m_pos;
            } else {
                for (;;) {
                    skipBlanks();
                    QString key;
                    // A key is required here, also after a comma, so "{"a":1,}" fails at the
                    // closing brace. Repeated keys are not compared; each is reported as its own
                    // element.
                    if (!string(nullptr, &key))
                        return false;
                    skipBlanks();
                    if (peek() != ':')
                        return fail(QStringLiteral("':' erwartet"));
                    ++m_pos;
                    if (!element(key))
                        return false;
                    skipBlanks();
                    if (peek() == ',') {
                        ++m_pos;
                        continue;
                    }
                    if (peek() == '}') {
                        ++m_pos;
                        break;
                    }
                    return fail(QStringLiteral("',' oder '}' erwartet"));
                }
            }
        } else if (c == '[') {
            ++m_pos;
            skipBlanks();
            if (peek() == ']') {
                ++m_pos;
            } else {
                for (;;) {
                    // An item after a comma is mandatory: in "[1,]" the bracket reaches literal()
                    // and fails.
                    if (!element(QString()))
                        return false;
                    skipBlanks();
                    if (peek() == ',') {
                        ++m_pos;
                        continue;
                    }
                    if (peek() == ']') {
                        ++m_pos;
                        break;
                    }
                    return fail(QStringLiteral("',' oder ']' erwartet"));
                }
            }
        } else {
            QByteArray raw;
            ok = c == '"' ? string(&raw, nullptr) : scalar(&raw);
            if (!ok)
                return false;
            if (m_reader.characters)
                m_reader.characters(raw);
        }
        skipBlanks();
        if (m_reader.endElement)
            m_reader.endElement(name);
        --m_depth;
        return ok;
    }

    const QByteArray& m_text;
    AnswerReader& m_reader;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

}  // namespace

bool AnswerReader::read(const QByteArray& text)
{
    // The walker collects its own error and hands it over at the end, so callbacks see an empty
    // `error` while the walk is running.
    error.clear();
    Walker walker(text, *this);
    const bool ok = walker.run();
    error = walker.error;
    return ok;
}
