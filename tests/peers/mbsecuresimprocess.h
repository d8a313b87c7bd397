#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>

// mbsecuresim as a child process of a test: start() waits for the agent's
// address and community, command() sends one line and returns its answer.
// Waits process the caller's events, so a window under test keeps running.
class MbSecureSimProcess {
public:
    MbSecureSimProcess();
    ~MbSecureSimProcess();  // stop()

    static QString program();

    // False with the reason in error() when the agent does not come up.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The answer line ("ok ..." or "Fehler: ..."); nullopt when none came in
    // time or the process ended first.
    std::optional<QString> command(const QString& text,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends "ende" and waits for the end; terminated or killed when it does
    // not end in time. True when it ended by itself with exit code 0.
    bool stop();
    // Closes its input (the end of input) and waits for the end, as stop().
    bool closeInput();

    bool isRunning() const;
    QString address() const;  // "127.0.0.1:<port>"
    QString community() const;
    QString error() const;
    QString output() const;  // everything it printed so far, then its errors

private:
    bool waitForEnd(std::chrono::milliseconds timeout);
    std::optional<QString> nextLine(std::chrono::milliseconds timeout);

    QProcess m_process;
    QByteArray m_output;  // standard output, read as lines
    QByteArray m_errors;
    qsizetype m_read = 0;  // how much of m_output has been taken as lines
    QString m_address;
    QString m_community;
    QString m_error;
};
