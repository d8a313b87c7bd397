#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` passed; returns
// done(). Unlike QTest::qWaitFor it does not sleep between rounds, so a run
// of a thousand requests takes seconds.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return done();
}
