/*
 * Splits a byte stream into JSON values with a state machine that survives between calls. feed()
 * looks at each byte once: outside a value it waits for an opening bracket, inside one it passes
 * the byte to take() and then updates the string state or the depth. begin() and finish() open and
 * close a value, and both go through clear(), so no state leaks into the next one.
 */
#include "netpanels/jsonstream.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A bracket may open a nested value only after these.
bool mayOpenAfter(char last) { return last == ':' || last == ',' || last == '['; }

}  // namespace

JsonStreamCutter::JsonStreamCutter(qsizetype maxValueBytes) : m_maxValueBytes(maxValueBytes < 1 ? 1 : maxValueBytes) { }

void JsonStreamCutter::clear()
{
    m_value.clear();
    m_size = 0;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_dropping = false;
}

// The clear() matters even at depth 0: when take() starts afresh inside a string, feed() may still
// set m_escaped afterwards.
void JsonStreamCutter::begin(char open)
{
    clear();
    m_open = open;
    m_close = open == '{' ? '}' : ']';
    m_depth = 1;
    m_last = open;
    m_value.append(open);
    m_size = 1;
}

void JsonStreamCutter::finish(Piece::Kind kind, QList<Piece>& out)
{
    if (!m_dropping)
        out.append({kind, m_value, m_size});
    clear();
}

void JsonStreamCutter::take(char c, QList<Piece>& out)
{
    ++m_size;
    if (m_dropping) {
        if (m_size > 2 * m_maxValueBytes)
            clear();  // no end in reach: start afresh at the next bracket
        return;
    }
    if (m_value.size() < m_maxValueBytes) {
        m_value.append(c);
        return;
    }
    // With a bound of 4, the fifth byte of {"a":1} reports Overlong with size 5; the closing
    // bracket then reaches finish(), which adds no second piece.
    out.append({Piece::Overlong, {}, m_size});
    m_value.clear();
    m_value.squeeze();
    m_dropping = true;
}

QList<JsonStreamCutter::Piece> JsonStreamCutter::feed(QByteArrayView block)
{
    QList<Piece> out;
    for (const char c : block) {
        if (m_depth == 0) {
            if (c == '{' || c == '[')
                begin(c);
            continue;
        }
        if (m_inString) {
            take(c, out);
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false, m_last = '"';
            continue;
        }
        if ((c == '{' || c == '[') && !mayOpenAfter(m_last)) {
            finish(Piece::Cut, out);
            begin(c);
            continue;
        }
        take(c, out);
        if (m_depth == 0)
            continue;  // take() started afresh
        if (c == '"') {
            m_inString = true;
        } else if (c == m_open) {
            // Only the value's own bracket kind counts: in {"a":[1]} the depth stays 1 until the
            // closing brace.
            ++m_depth;
        } else if (c == m_close && --m_depth == 0) {
            finish(Piece::Complete, out);
            continue;
        }
        if (!isBlank(c))
            m_last = c;
    }
    return out;
}
