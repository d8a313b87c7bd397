/*
 * Splits a byte stream into CR-ended lines, carrying the partial line and the discard state over
 * between calls of feed.
 */
#include "workflow/linecutter.h"

#include <utility>

namespace {
constexpr char kCR = '\r';
}

QList<LineCutter::Line> LineCutter::feed(const QByteArray& block)
{
    QList<Line> lines;
    for (const char byte : block) {
        if (byte == kCR) {
            if (m_discarding)
                m_discarding = false;
            else
                lines.append({std::exchange(m_packet, QByteArray()), false});
            continue;
        }
        if (m_discarding)
            continue;
        // With maxLength 4, "ABCDE" and CR give "ABCD" as overlong when E arrives; that CR only
        // ends the discarding.
        if (m_packet.size() >= m_maxLength) {
            lines.append({std::exchange(m_packet, QByteArray()), true});
            m_discarding = true;
            continue;
        }
        m_packet.append(byte);
    }
    return lines;
}
