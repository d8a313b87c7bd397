/*
 * Settles one base folder per run: a path fixed by setBaseFolder wins, otherwise the first call
 * probes the program folder and falls back to the per-user one.
 */
#include "platform/basefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace platform {
namespace {

QString& fixedFolder()
{
    static QString path;
    return path;
}

bool canWriteIn(const QString& folder)
{
    // Creates a real file to find out; QTemporaryFile deletes it when the probe goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".brelinka-probe-XXXXXX")));
    return probe.open();
}

QString computeBaseFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty() && canWriteIn(programFolder))
        return QDir::cleanPath(programFolder);
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(userFolder);
    return QDir::cleanPath(userFolder);
}

}  // namespace

QString baseFolder()
{
    if (!fixedFolder().isEmpty())
        return fixedFolder();
    // Evaluated once, so lifting a fixed path later does not probe again.
    static const QString computed = computeBaseFolder();
    return computed;
}

void setBaseFolder(const QString& path) { fixedFolder() = path.isEmpty() ? QString() : QDir::cleanPath(path); }

}  // namespace platform
