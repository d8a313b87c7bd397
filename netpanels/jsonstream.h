#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts the building-management stream, JSON values written one after the
// other without separators or lengths, into its values by counting the
// brackets of each value's kind outside strings (a quote inside a string is
// escaped by an odd run of backslashes).
//
// - A value split across reads is kept and completed by the next feed().
// - Bytes between values are skipped one by one (a stray quote there opens
//   no string), so is a closing bracket outside any value.
// - An opening bracket where JSON cannot have one (after anything but ":",
//   "," or "[") ends the open value as Cut and starts the next value: one
//   value that never closes does not swallow the good values after it.
// - A value longer than maxValueBytes is reported once as Overlong when it
//   passes the bound; its bytes are dropped up to its end. When no end comes
//   within another maxValueBytes, the cutter starts afresh at the next
//   bracket, so the buffer never holds more than maxValueBytes.
class JsonStreamCutter {
public:
    static constexpr qsizetype kDefaultMaxValueBytes = 4 * 1024 * 1024;

    struct Piece {
        enum Kind { Complete, Cut, Overlong };
        Kind kind = Complete;
        QByteArray bytes;  // the value (a Cut one as far as it came); empty for Overlong
        qsizetype size = 0;  // bytes of the value, dropped ones included

        friend bool operator==(const Piece&, const Piece&) = default;
    };

    explicit JsonStreamCutter(qsizetype maxValueBytes = kDefaultMaxValueBytes);

    QList<Piece> feed(QByteArrayView block);
    void clear();  // forgets an open value (a new connection)
    const QByteArray& pending() const { return m_value; }  // the open value's bytes so far
    bool inValue() const { return m_depth > 0; }
    qsizetype maxValueBytes() const { return m_maxValueBytes; }

private:
    void begin(char open);
    void finish(Piece::Kind kind, QList<Piece>& out);
    void take(char c, QList<Piece>& out);

    qsizetype m_maxValueBytes;
    QByteArray m_value;
    qsizetype m_size = 0;
    int m_depth = 0;
    char m_open = 0;
    char m_close = 0;
    char m_last = 0;  // the last byte outside strings that is not white space
    bool m_inString = false;
    bool m_escaped = false;
    bool m_dropping = false;  // past the bound: reported, bytes no longer kept
};
