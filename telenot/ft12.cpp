/*
 * Reassembles checked FT1.2 frames from bytes that arrive in blocks of any size, and builds such
 * frames from user data. feed appends to one buffer and works at its front until it is empty or
 * holds a frame still incomplete. Rejected bytes leave through skip, which gathers them until
 * reportSkipped logs them, before the next good frame or when feed ends.
 */
#include "telenot/ft12.h"

namespace telenot {

namespace {

constexpr qsizetype kLogBytes = 32;  // how many skipped bytes a log line shows

QString hexOf(const QByteArray& bytes)
{
    QString text = QString::fromLatin1(bytes.left(kLogBytes).toHex(' ').toUpper());
    if (bytes.size() > kLogBytes)
        text += QStringLiteral(" …");
    return text;
}

}  // namespace

char Ft12Framer::checksum(const QByteArray& userData)
{
    unsigned sum = 0;
    for (const char c : userData)
        sum += static_cast<unsigned char>(c);
    return static_cast<char>(sum & 0xFF);
}

// User data 00 02 gives 68 02 02 68 00 02 02 16: the sum 00 + 02 is the checksum 02.
QByteArray Ft12Framer::variableFrame(const QByteArray& userData)
{
    const char length = static_cast<char>(userData.size());
    QByteArray frame;
    frame.reserve(userData.size() + 6);
    frame += kStart;
    frame += length;
    frame += length;
    frame += kStart;
    frame += userData;
    frame += checksum(userData);
    frame += kEnde;
    return frame;
}

void Ft12Framer::skip(qsizetype count, const QString& why)
{
    // A count of zero marks the start of a run, so later reasons of the same run are dropped.
    if (m_skipCount == 0)
        m_skipWhy = why;
    if (m_skipped.size() < kLogBytes + 1)
        m_skipped += m_buffer.left(kLogBytes + 1 - m_skipped.size());
    m_skipCount += count;
    m_buffer.remove(0, count);
}

void Ft12Framer::reportSkipped()
{
    if (m_skipCount == 0)
        return;
    if (m_handler.log)
        m_handler.log(QStringLiteral("FT1.2: ") + m_skipWhy + QStringLiteral(", %1 Bytes verworfen: ").arg(m_skipCount)
                      + hexOf(m_skipped));
    m_skipCount = 0;
    m_skipped.clear();
}

void Ft12Framer::feed(const QByteArray& bytes)
{
    // Appended before the guard: the outer loop rereads m_buffer and so picks up bytes from a
    // nested call.
    m_buffer += bytes;
    if (m_feeding)
        return;
    m_feeding = true;
    struct Reset {
        Ft12Framer& framer;
        ~Reset()
        {
            framer.reportSkipped();  // one line per receive event at most
            framer.m_feeding = false;
        }
    } reset{*this};
    for (;;) {
        if (m_buffer.isEmpty())
            break;
        if (m_buffer[0] != kStart) {
            const qsizetype start = m_buffer.indexOf(kStart);
            skip(start < 0 ? m_buffer.size() : start, QStringLiteral("kein Startzeichen"));
            continue;
        }
        if (m_buffer.size() < 4)
            break;
        const int length = static_cast<unsigned char>(m_buffer[1]);
        if (m_buffer[2] != m_buffer[1] || m_buffer[3] != kStart || length < 2) {
            // Only one byte goes, because the real start may lie inside the rejected bytes: 68 68
            // 02 02 68 fails at the first 68 and fits from the second.
            skip(1, QStringLiteral("Rahmenkopf fehlerhaft"));
            continue;
        }
        // Four header bytes, checksum and end byte surround the user data; length 2 makes 8 bytes,
        // with the checksum at index 6 and the end byte at 7.
        const qsizetype total = length + 6;
        if (m_buffer.size() < total)
            break;
        const QByteArray userData = m_buffer.mid(4, length);
        if (m_buffer[4 + length] != checksum(userData)) {
            skip(1, QStringLiteral("Prüfsumme falsch"));
            continue;
        }
        if (m_buffer[5 + length] != kEnde) {
            skip(1, QStringLiteral("Endezeichen fehlt"));
            continue;
        }
        reportSkipped();
        // The frame is copied and taken out before the handler runs, so a nested feed or clear
        // finds a consistent buffer.
        const QByteArray frame = m_buffer.left(total);
        m_buffer.remove(0, total);
        if (m_handler.frame)
            m_handler.frame(frame);
    }
}

}  // namespace telenot
