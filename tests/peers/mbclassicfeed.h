// The event output of an MB-Classic panel on a pty: records
// "Ereignis: <n>; Melder: <1100 + point>; Linie: 1; Status: <state>; Zeit: <hh:mm:ss>"
// each ended by CR, and the panel's own keep-alive record (code 5329).
#pragma once

#include "peers/panelsim.h"

#include <QByteArray>
#include <QList>
#include <QTime>

namespace mbclassicfeed {

QByteArray record(int punkt, int status, int ereignis = 1, QTime at = QTime(10, 0, 0));
QByteArray keepAlive(int ereignis = 1, QTime at = QTime(10, 0, 0));

// A point triggered and back at rest: one complete test.
QByteArray test(int punkt, int ereignis = 1);

// A panel on a pty that prints records as a script tells it.
class Feed {
public:
    PanelSimulator pty;

    void ausloesen(int punkt);
    void ruhe(int punkt);
    void keepAlive();
    // The steps in order, one record each: a point and its state.
    void script(const QList<std::pair<int, int>>& steps, int pauseMs = 0);

private:
    int m_ereignis = 1;
};

}  // namespace mbclassicfeed
