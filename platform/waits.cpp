/*
 * Pauses a caller inside a nested Qt event loop, so event handlers can run before the call
 * returns. Delay also watches the shared EndNotifier and stops early once requestProgramEnd has
 * set its flag and emitted the signal. SleepWithoutFreeze ignores that flag and sits out its time.
 */
#include "platform/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace platform {
namespace {

// Emits `ending` once the program has been asked to end, so waits can stop.
class EndNotifier : public QObject {
    Q_OBJECT
public:
    static EndNotifier& instance()
    {
        static EndNotifier notifier;
        return notifier;
    }
    bool ending = false;
signals:
    void endRequested();
};

void wait(qint64 milliseconds, bool stopWhenEnding)
{
    if (milliseconds <= 0)
        return;
    auto& notifier = EndNotifier::instance();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopWhenEnding && (notifier.ending || QCoreApplication::closingDown()))
            return;
        const qint64 remaining = milliseconds - clock.elapsed();
        if (remaining <= 0)
            return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (stopWhenEnding)
            QObject::connect(&notifier, &EndNotifier::endRequested, &loop, &QEventLoop::quit);
        // QTimer takes an int, so a longer wait runs in rounds: 3000000000 ms starts a timer of
        // 2147483647 ms, then one of about 852516353 ms.
        timer.start(static_cast<int>(qMin<qint64>(remaining, std::numeric_limits<int>::max())));
        loop.exec();
    }
}

}  // namespace

void Delay(int milliseconds) { wait(milliseconds, true); }

void SleepWithoutFreeze(qint64 milliseconds) { wait(milliseconds, false); }

void requestProgramEnd()
{
    auto& notifier = EndNotifier::instance();
    if (notifier.ending)
        return;
    // A woken wait loops back and tests this flag, so the signal alone would not end it.
    notifier.ending = true;
    emit notifier.endRequested();
}

bool programEnding() { return EndNotifier::instance().ending; }

}  // namespace platform

#include "waits.moc"
