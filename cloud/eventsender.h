#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace platform::http {
class Call;
}

// Sends stored detector events to the servicing API, and the pushes that
// follow them, in order and one at a time, without blocking anybody: the
// intake and the windows go on while a request is on its way. A request that
// fails (no connection, time-out, HTTP error) is tried again after a pause
// that doubles from `firstBackoffMs` up to `maxBackoffMs`; the jobs behind it
// wait, so the order stays. A job of its own (a push) runs once, whatever
// becomes of it.
class EventSender : public QObject {
    Q_OBJECT
public:
    struct Job {
        QString label;  // names the job in the log ("Mi. ID 7")
        // A GET whose answer ends the job; `answered` gets the answer's body.
        QUrl address;
        std::function<void(const QByteArray& answer)> answered;
        // Instead of a request: runs once and calls `done` when it has ended.
        std::function<void(std::function<void()> done)> run;
    };

    explicit EventSender(QObject* parent = nullptr);
    ~EventSender() override;

    void enqueue(Job job);
    // Requests queued or on their way (jobs of their own not counted).
    int pendingRequests() const;
    bool isIdle() const { return m_queue.isEmpty(); }
    // False from a failed request until the next answer.
    bool isReachable() const { return m_reachable; }
    bool isWaiting() const { return m_waitTimer.isActive(); }
    // Drops every job; the request on its way is aborted and its answer never read.
    void clear();
    // Ends the pause after a failure at once (the pause timer's handler).
    void retryNow();

    int firstBackoffMs = 2000;
    int maxBackoffMs = 60000;
    int backoffMs() const { return m_backoffMs; }  // the current pause, 0 after an answer

    // The log of the requests and their failures.
    std::function<void(const QString& line)> logLine;

signals:
    // The number of pending requests, the reachability or the idleness changed.
    void stateChanged();

private:
    void schedule();
    void pump();
    void finishHead();
    void failed(const QString& reason);
    void log(const QString& line);

    QQueue<Job> m_queue;
    bool m_running = false;  // the head job is under way
    bool m_reachable = true;
    int m_backoffMs = 0;
    quint64 m_generation = 0;  // raised by clear(): late callbacks of dropped jobs are ignored
    QPointer<platform::http::Call> m_call;
    QTimer m_waitTimer;
};
