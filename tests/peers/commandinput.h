#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <functional>
#include <iostream>
#include <unistd.h>

// The command input of a simulator program: reads lines from standard input
// as they come (the event loop keeps running), hands each non-empty trimmed
// line to `run` and prints the answer as one line. The end of input, or
// `finished` turning true, quits the application.
class CommandInput {
public:
    CommandInput(std::function<QString(const QString&)> run, std::function<bool()> finished)
        : m_run(std::move(run)), m_finished(std::move(finished)), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, qApp, [this] { readSome(); });
    }

    static void say(const QString& line) { std::cout << line.toStdString() << std::endl; }

private:
    void readSome()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n > 0)
            m_pending.append(buffer, n);
        else
            m_pending.append('\n');  // the end of input ends a last unfinished line
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0 && !m_finished(); end = m_pending.indexOf('\n')) {
            const QString line = QString::fromLocal8Bit(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                say(m_run(line));
        }
        if (n <= 0 || m_finished()) {
            m_input.setEnabled(false);
            QCoreApplication::quit();
        }
    }

    std::function<QString(const QString&)> m_run;
    std::function<bool()> m_finished;
    QByteArray m_pending;
    QSocketNotifier m_input;
};
