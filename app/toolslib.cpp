#include "app/toolslib.h"

#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/waits.h"

#include <QDir>
#include <QUuid>

TFmToolsLib* FmToolsLib = nullptr;

TFmToolsLib::TFmToolsLib(QObject* parent) : QObject(parent) {}

void TFmToolsLib::Init() { SetzePfade(); }

void TFmToolsLib::SetzePfade()
{
    const QDir base(platform::baseFolder());
    strAppPfad = base.absolutePath() + QLatin1Char('/');
    strSQLPfad = base.filePath(QStringLiteral("DB"));
    strDatenPfad = base.filePath(QStringLiteral("Daten"));
    strLogPfad = base.filePath(QStringLiteral("LOG"));
    strExPortPfad = base.filePath(QStringLiteral("Export"));
    strReportPfad = base.filePath(QStringLiteral("Report"));
    for (const QString& folder : {strSQLPfad, strDatenPfad, strLogPfad, strExPortPfad, strReportPfad}) {
        if (!QDir().mkpath(folder))
            throw platform::Error(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.")
                                      .arg(QDir::toNativeSeparators(folder)));
    }
}

QString TFmToolsLib::HoleGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString TFmToolsLib::HoleKey() { return HoleGuid(); }

void TFmToolsLib::Delay(int milliseconds) { platform::Delay(milliseconds); }
