/*
 * Sets up the fire-panel log window and keeps a lasting second copy of chosen lines:
 * appendGesichert adds a line to the window's log and then to a file whose path gesichertPfad
 * builds from the log folder.
 */
#include "workflow/bmalog.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

TFmBMA_Log* FmBMA_Log = nullptr;

Q_LOGGING_CATEGORY(lcBmaLog, "brelinka.bmalog")

TFmBMA_Log::TFmBMA_Log(QWidget* parent)
    : LogWindow(QStringLiteral("BMA Log"), QStringLiteral("BMALog"), QStringLiteral("BMA"), parent)
{ }

QString TFmBMA_Log::gesichertPfad()
{
    const QString ordner = logFolder();
    return ordner.isEmpty() ? QString() : QDir(ordner).filePath(QLatin1String(kGesichertDatei));
}

void TFmBMA_Log::appendGesichert(const QString& line)
{
    appendLine(line);
    // With no log folder the path is empty; the line then stays in the window's log and a warning
    // is written.
    const QString pfad = gesichertPfad();
    QFile datei(pfad);
    // Written through at once: a killed program leaves the line in the file.
    const bool geschrieben = !pfad.isEmpty() && QDir().mkpath(QFileInfo(pfad).absolutePath())
        && datei.open(QIODevice::WriteOnly | QIODevice::Append) && datei.write((line + QLatin1Char('\n')).toUtf8()) >= 0
        && datei.flush();
    if (!geschrieben)
        qCWarning(lcBmaLog).noquote() << "cannot append to" << pfad << datei.errorString();
}
