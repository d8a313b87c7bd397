/*
 * Works through a queue of jobs strictly one after another: pump() takes the head and either
 * starts its GET or calls its run function, and the next job starts only once that one has ended.
 * m_running and the pause timer both hold pump() back, so a surplus schedule() does no harm. An
 * answer or a finished run removes the head, while a failed GET leaves it in place and starts the
 * pause timer, which leads back to pump().
 */
#include "cloud/eventsender.h"

#include "platform/http.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcSender, "brelinka.cloud.sender")
}

EventSender::EventSender(QObject* parent) : QObject(parent)
{
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &EventSender::retryNow);
}

EventSender::~EventSender()
{
    if (m_call)
        m_call->abort();
}

void EventSender::log(const QString& line)
{
    if (logLine)
        logLine(line);
    else
        qCInfo(lcSender).noquote() << line;
}

void EventSender::enqueue(Job job)
{
    m_queue.enqueue(std::move(job));
    emit stateChanged();
    schedule();
}

int EventSender::pendingRequests() const
{
    return int(std::count_if(m_queue.cbegin(), m_queue.cend(), [](const Job& job) { return !job.run; }));
}

void EventSender::clear()
{
    ++m_generation;
    if (m_call)
        m_call->abort();
    m_call.clear();
    m_waitTimer.stop();
    m_running = false;
    const bool hadJobs = !m_queue.isEmpty();
    m_queue.clear();
    if (hadJobs)
        emit stateChanged();
}

void EventSender::retryNow()
{
    m_waitTimer.stop();
    schedule();
}

// Every step runs from the event loop, never inside the call that caused it,
// so a job that ends at once does not recurse.
void EventSender::schedule() { QMetaObject::invokeMethod(this, &EventSender::pump, Qt::QueuedConnection); }

void EventSender::pump()
{
    if (m_running || m_waitTimer.isActive() || m_queue.isEmpty())
        return;
    m_running = true;
    const quint64 generation = m_generation;
    const Job& job = m_queue.head();

    if (job.run) {
        QPointer<EventSender> self(this);
        // The job may call back after clear() or after this object is gone; the QPointer and the
        // generation number turn such a call into nothing.
        job.run([self, generation] {
            if (self && self->m_generation == generation && self->m_running)
                self->finishHead();
        });
        return;
    }

    m_call = platform::http::getAsync(job.address, [this, generation](const platform::http::Result& result) {
        if (generation != m_generation)
            return;
        m_call.clear();
        if (!result.ok) {
            failed(result.error);
            return;
        }
        m_reachable = true;
        m_backoffMs = 0;
        // The job leaves the queue before its answer is read, so that
        // whatever the reader does sees the queue as it now is.
        Job done = m_queue.dequeue();
        m_running = false;
        emit stateChanged();
        if (done.answered)
            done.answered(result.body);
        schedule();
    });
}

void EventSender::finishHead()
{
    m_queue.dequeue();
    m_running = false;
    emit stateChanged();
    schedule();
}

void EventSender::failed(const QString& reason)
{
    m_running = false;
    m_reachable = false;
    // With the default limits the pauses run 2000, 4000, 8000, 16000, 32000 and then 60000 ms,
    // because 64000 is capped. An answer sets the value to 0, so the next failure starts from the
    // short pause again.
    m_backoffMs = m_backoffMs == 0 ? firstBackoffMs : std::min(2 * m_backoffMs, maxBackoffMs);
    // The seconds are rounded up: a pause of 1500 ms is logged as 2 s.
    log(QStringLiteral("Keine Antwort der Cloud: %1 (%2); neuer Versuch in %3 s, %4 Meldungen offen")
            .arg(reason, m_queue.head().label)
            .arg((m_backoffMs + 999) / 1000)
            .arg(pendingRequests()));
    m_waitTimer.start(m_backoffMs);
    emit stateChanged();
}
