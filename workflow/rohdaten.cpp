#include "workflow/rohdaten.h"

#include "platform/basefolder.h"

#include <QDir>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QtDebug>

TFmRohdaten* FmRohdaten = nullptr;

TFmRohdaten::TFmRohdaten(QWidget* parent)
    : LogWindow(QStringLiteral("Rohdaten"), QStringLiteral("RohdatenLog"), QStringLiteral("BMA"), parent)
{
    cxMemo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void TFmRohdaten::SchreibeRohdatenTrace(const QString& sTraceWert) { appendStamped(sTraceWert); }

bool TFmRohdaten::SchreibeRohdatenLog()
{
    if (isEmpty())
        return false;
    const QString rohdaten = QDir(platform::baseFolder()).filePath(QStringLiteral("Rohdaten"));
    if (!QDir().mkpath(rohdaten))
        qWarning().noquote() << "Folder cannot be created:" << QDir::toNativeSeparators(rohdaten);
    return saveLog(logPrefix());
}
