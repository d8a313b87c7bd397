/*
 * Collects raw lines in a log window with a fixed-pitch memo and saves them on request; stamping
 * and file writing are left to the LogWindow base.
 */
#include "workflow/rohdaten.h"

#include "platform/basefolder.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QtDebug>

TFmRohdaten* FmRohdaten = nullptr;

TFmRohdaten::TFmRohdaten(QWidget* parent)
    : LogWindow(QStringLiteral("Rohdaten"), QStringLiteral("RohdatenLog"), QStringLiteral("BMA"), parent)
{
    // The system's fixed font, and a fixed-pitch request for a system without one.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    cxMemo1->setFont(font);
}

void TFmRohdaten::SchreibeRohdatenTrace(const QString& sTraceWert) { appendStamped(sTraceWert); }

bool TFmRohdaten::SchreibeRohdatenLog()
{
    // An empty log creates neither the folder nor a file.
    if (isEmpty())
        return false;
    const QString rohdaten = QDir(platform::baseFolder()).filePath(QStringLiteral("Rohdaten"));
    // A failure here is only logged; saveLog still runs and its result alone is returned.
    if (!QDir().mkpath(rohdaten))
        qWarning().noquote() << "Folder cannot be created:" << QDir::toNativeSeparators(rohdaten);
    return saveLog(logPrefix());
}
