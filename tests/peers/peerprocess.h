#pragma once

#include <QByteArray>
#include <QProcess>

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
