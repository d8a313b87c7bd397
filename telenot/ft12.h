#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace telenot {

// Cuts FT1.2 variable-length frames (68 L L 68, L octets of user data,
// checksum, 16) out of a received byte stream. The end of a frame is found by
// its declared length, never by a 16 inside it. A frame is handed on only
// when its start bytes, the repeated length, the checksum (the sum of the
// user data modulo 256) and the end byte all hold; bytes before a start byte
// and damaged frames are skipped with a log line, the search going on at the
// next start byte, so the buffer never holds more than one frame. Skipped
// bytes are reported in one line per receive event.
class Ft12Framer {
public:
    static constexpr char kStart = 0x68;
    static constexpr char kEnde = 0x16;
    static constexpr qsizetype kMaxFrame = 255 + 6;

    struct Handler {
        std::function<void(const QByteArray& frame)> frame;  // a whole checked frame
        std::function<void(const QString& line)> log;
    };

    explicit Ft12Framer(Handler handler) : m_handler(std::move(handler)) {}

    // Takes received bytes and hands on every frame they complete, in order.
    // A call from inside a handler only queues its bytes for the outer call.
    void feed(const QByteArray& bytes);
    // Forgets a frame begun (a port lost in mid-frame).
    void clear()
    {
        m_buffer.clear();
        reportSkipped();
    }
    const QByteArray& buffer() const { return m_buffer; }

    // The frame around the user data (at most 255 bytes).
    static QByteArray variableFrame(const QByteArray& userData);
    static char checksum(const QByteArray& userData);

private:
    void skip(qsizetype count, const QString& why);
    void reportSkipped();

    Handler m_handler;
    QByteArray m_buffer;
    bool m_feeding = false;
    // The bytes skipped since the last report: the first reason, how many, the first of them.
    QString m_skipWhy;
    qsizetype m_skipCount = 0;
    QByteArray m_skipped;
};

}  // namespace telenot
