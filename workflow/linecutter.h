#pragma once

#include <QByteArray>
#include <QList>

// Cuts received bytes into lines ended by CR. The CR is not part of the line;
// the byte after it (normally LF) starts the next line. A partial line is
// kept until more bytes arrive. A line that grows past maxLength without a CR
// is cut there and reported once as overlong; the rest of it, up to its CR,
// is discarded, so the buffer never holds more than maxLength bytes.
class LineCutter {
public:
    static constexpr qsizetype kDefaultMaxLength = 4096;

    struct Line {
        QByteArray bytes;
        bool overlong = false;  // the first maxLength bytes of a line without a CR in reach

        friend bool operator==(const Line&, const Line&) = default;
    };

    explicit LineCutter(qsizetype maxLength = kDefaultMaxLength) : m_maxLength(maxLength) { }

    QList<Line> feed(const QByteArray& block);
    void clear()
    {
        m_packet.clear();
        m_discarding = false;
    }
    const QByteArray& pending() const { return m_packet; }
    qsizetype maxLength() const { return m_maxLength; }

private:
    QByteArray m_packet;  // DataPacket
    bool m_discarding = false;  // inside an overlong line, until its CR
    qsizetype m_maxLength;
};
