#include "netpanels/readexport.h"

#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/safename.h"
#include "workflow/logwindow.h"

#include <QDir>
#include <QSaveFile>

namespace ReadExport {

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

QString schreibeMelderCsv(QWidget* parent, const QString& name, const QStringList& lines)
{
    if (!platform::istSichererName(name)) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Der Dateiname \"") + name + QStringLiteral("\" ist nicht zulässig (")
                                  + platform::grundUnsicher(name)
                                  + QStringLiteral("). Es wurde keine Datei geschrieben."),
                              parent);
        return {};
    }
    const QString folder = platform::baseFolder() + QStringLiteral("/Export");
    const QString path = folder + QLatin1Char('/') + name;
    QSaveFile file(path);
    bool ok = QDir().mkpath(folder) && file.open(QIODevice::WriteOnly);
    if (ok) {
        QString text = QStringLiteral("Gruppe;Nummer;Meldetext;Typ\r\n");
        for (const QString& line : lines)
            text += line + QStringLiteral("\r\n");
        ok = file.write(platform::toAnsi(text)) >= 0 && file.commit();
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
        QStringLiteral("CSV Datei wurde in ") + QDir::toNativeSeparators(path) + QStringLiteral(" gespeichert"),
        parent);
    return path;
}

QString speichereMemo(QWidget* parent, const QString& prefix, const QString& memoText)
{
    if (memoText.isEmpty())
        return {};
    const LogWindow::SaveResult saved = LogWindow::writeLogFile(prefix, QString(), memoText.split(QLatin1Char('\n')));
    if (!saved.written) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Datei ") + QDir::toNativeSeparators(saved.path)
                                  + QStringLiteral(" konnte nicht gespeichert werden: ") + saved.error,
                              parent);
        return {};
    }
    platform::showMessage(
        platform::DialogKind::Plain,
        QStringLiteral("Datei wurde ") + QDir::toNativeSeparators(saved.path) + QStringLiteral(" gespeichert"),
        parent);
    return saved.path;
}

}  // namespace ReadExport
