/*
 * Builds event records as text and writes them to the pty. The free functions take number and time
 * from the caller, so equal arguments give equal bytes; Feed stamps the current time and takes
 * numbers from one counter shared by its methods.
 */
#include "peers/mbclassicfeed.h"

namespace mbclassicfeed {

namespace {

QByteArray satz(const QByteArray& code, int status, int ereignis, QTime at)
{
    return "Ereignis: " + QByteArray::number(ereignis) + "; Melder: " + code + "; Linie: 1; Status: "
        + QByteArray::number(status) + "; Zeit: " + at.toString(QStringLiteral("HH:mm:ss")).toLatin1() + '\r';
}

}  // namespace

QByteArray record(int punkt, int status, int ereignis, QTime at)
{
    // Point 5 is sent as code 1105.
    return satz(QByteArray::number(1100 + punkt), status, ereignis, at);
}

QByteArray keepAlive(int ereignis, QTime at) { return satz("5329", 0, ereignis, at); }

// Uses two event numbers: test(5, 7) gives 7 and 8.
QByteArray test(int punkt, int ereignis) { return record(punkt, 1, ereignis) + record(punkt, 0, ereignis + 1); }

void Feed::ausloesen(int punkt) { pty.send(record(punkt, 1, m_ereignis++, QTime::currentTime())); }
void Feed::ruhe(int punkt) { pty.send(record(punkt, 0, m_ereignis++, QTime::currentTime())); }
// Qualified, because the method hides the free function of that name.
void Feed::keepAlive() { pty.send(mbclassicfeed::keepAlive(m_ereignis++, QTime::currentTime())); }

void Feed::script(const QList<std::pair<int, int>>& steps, int pauseMs)
{
    QByteArray bytes;
    for (const auto& [punkt, status] : steps)
        bytes += record(punkt, status, m_ereignis++, QTime::currentTime());
    pty.send(bytes, pauseMs);
}

}  // namespace mbclassicfeed
