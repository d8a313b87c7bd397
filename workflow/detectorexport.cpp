/*
 * Writes a detector list as a semicolon-separated file into the Export folder and reports whether
 * the writing worked. exportDetectorList first settles what can stop it (no rows, a refused name,
 * the caller's hook) and only then creates anything on disk; csvFeld prepares the cells.
 */
#include "workflow/detectorexport.h"

#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/safename.h"

#include <QDir>
#include <QSaveFile>

namespace {

// Trims first, so line breaks at the ends vanish and only inner ones cause quoting. Inner quotes
// are doubled: Flur "Nord"; EG becomes "Flur ""Nord""; EG".
QString csvFeld(const QString& text)
{
    const QString t = text.trimmed();
    if (!t.contains(QLatin1Char(';')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n'))
        && !t.contains(QLatin1Char('\r')))
        return t;
    QString quoted = t;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString detectorExportName(const QString& vertragsNr, const QString& anlagenNr, const QString& technikerNr)
{
    return vertragsNr.trimmed() + QLatin1Char('_') + anlagenNr.trimmed() + QLatin1Char('_') + technikerNr.trimmed()
        + QStringLiteral(".csv");
}

QString exportDetectorList(QWidget* parent, const QString& name, const QList<DetectorExportRow>& rows,
                           ExportCodePage codePage, const std::function<bool()>& beforeWriting)
{
    if (rows.isEmpty()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Keine Daten zum exportieren vorhanden."), parent);
        return {};
    }
    if (!platform::istSichererName(name)) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Der Dateiname \"") + name + QStringLiteral("\" ist nicht zulässig (")
                                  + platform::grundUnsicher(name)
                                  + QStringLiteral("). Es wurde keine Datei geschrieben."),
                              parent);
        return {};
    }
    // The hook runs last, so it is not called for an export that is refused anyway. A stop by the
    // hook shows no message here.
    if (beforeWriting && !beforeWriting())
        return {};
    const QString folder = platform::baseFolder() + QStringLiteral("/Export");
    const QString path = folder + QLatin1Char('/') + name;
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed export
    // keeps an earlier file of that name.
    QSaveFile file(path);
    // Opened without Text mode, so the CR LF put in below reaches the file unchanged.
    bool ok = QDir().mkpath(folder) && file.open(QIODevice::WriteOnly);
    if (ok) {
        QString text = QStringLiteral("Gruppe;Nummer;Meldetext;Typ\r\n");
        for (const DetectorExportRow& r : rows)
            text += csvFeld(r.gruppe) + QLatin1Char(';') + csvFeld(r.nummer) + QLatin1Char(';') + csvFeld(r.text)
                + QLatin1Char(';') + csvFeld(r.typ) + QStringLiteral("\r\n");
        const QByteArray bytes = codePage == ExportCodePage::Ansi ? platform::toAnsi(text) : text.toUtf8();
        ok = file.write(bytes) >= 0 && file.commit();
    }
    if (!ok) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("CSV Datei ") + QDir::toNativeSeparators(path)
                                  + QStringLiteral(" konnte nicht geschrieben werden: ") + file.errorString(),
                              parent);
        return {};
    }
    platform::showMessage(
        platform::DialogKind::Plain,
        QStringLiteral("CSV Datei wurde in ") + QDir::toNativeSeparators(path) + QStringLiteral(" gespeichert"), parent);
    return path;
}
