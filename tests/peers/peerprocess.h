#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Ends a peer's server process: asked to terminate, killed when it does not
// within five seconds. Returns what it still had to say.
inline QByteArray endPeerProcess(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    return process.readAll();
}

// A server program on the search path or in the sbin folders, which a
// normal user's search path often leaves out; empty when not installed.
inline QString findPeerProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return path;
}
