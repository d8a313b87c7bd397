/*
 * Tests at the start whether the database and TLS libraries are available, in two independent
 * ways. PruefePfade looks for files in one folder, records four of them in flags and starts a
 * fetch for each incomplete group; PruefePakete asks Qt what it can load and turns gaps into a
 * message, which PruefeLaufzeit logs and shows. File groups, fetches and runtime probes can all be
 * replaced from outside before the call.
 */
#include "cloud/checkdlls.h"

#include "cloud/httpsupdate.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSslSocket>

TFrmCheckDLLs* FrmCheckDLLs = nullptr;

namespace {
Q_LOGGING_CATEGORY(lcCheckDlls, "brelinka.checkdlls")
}

// The order within each list matters: the flags and Check_ methods read positions 0 and 1.
TFrmCheckDLLs::TFrmCheckDLLs(QObject* parent)
    : QObject(parent), sqliteDateien{QStringLiteral("sqlite3.dll"), QStringLiteral("sqlite3.def")},
      sslDateien{QStringLiteral("ssleay32.dll"), QStringLiteral("libeay32.dll")}
{ }

// value() gives an empty string for an index past the end, which istDa counts as present. A group
// shortened to one file therefore starts no fetch for the second.
QString TFrmCheckDLLs::datei(const QStringList& gruppe, int index) const { return gruppe.value(index); }

bool TFrmCheckDLLs::istDa(const QString& datei) const
{
    if (datei.isEmpty())
        return true;  // a group without this file
    const QString ordner = strProgrammOrdner.isEmpty() ? QCoreApplication::applicationDirPath() : strProgrammOrdner;
    // isFile() is false for a folder of the same name, so only a real file counts.
    return QFileInfo(QDir(ordner).filePath(datei)).isFile();
}

bool TFrmCheckDLLs::Check_sqlite3dll() const { return istDa(datei(sqliteDateien, 0)); }
bool TFrmCheckDLLs::Check_sqlite3def() const { return istDa(datei(sqliteDateien, 1)); }
bool TFrmCheckDLLs::Check_ssleay32dll() const { return istDa(datei(sslDateien, 0)); }
bool TFrmCheckDLLs::Check_libeay32dll() const { return istDa(datei(sslDateien, 1)); }

// The flags show the state before any fetch and are not refreshed afterwards.
void TFrmCheckDLLs::PruefePfade()
{
    fSqlite3dllIstDa = Check_sqlite3dll();
    fSqlite3defIstDa = Check_sqlite3def();
    fSsleay32dllIstDa = Check_ssleay32dll();
    fLibeay32dllIstDa = Check_libeay32dll();
    // Further files of a configured group count with it.
    const auto gruppeDa = [this](const QStringList& gruppe) {
        // Starts at 2 because the flags already cover positions 0 and 1.
        for (qsizetype i = 2; i < gruppe.size(); ++i)
            if (!istDa(gruppe.at(i)))
                return false;
        return true;
    };

    if (!fSqlite3dllIstDa || !fSqlite3defIstDa || !gruppeDa(sqliteDateien)) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Fehlende Datei Sqlite3.dll wird herrunter geladen!"));
        // A set hook replaces the updater altogether. Without a hook and without an updater the
        // fetch counts as failed, which is only logged, so the TLS group is still dealt with.
        const bool geladen = ladeSqlite ? ladeSqlite() : FrmHttpsUpdate && FrmHttpsUpdate->StarteDownload_SQlite();
        if (!geladen)
            qCWarning(lcCheckDlls) << "the SQLite library files could not be fetched";
    }
    if (!fSsleay32dllIstDa || !fLibeay32dllIstDa || !gruppeDa(sslDateien)) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Fehlende Datei SSL Dateien werden  herrunter geladen!"));
        const bool geladen = ladeSsl ? ladeSsl() : FrmHttpsUpdate && FrmHttpsUpdate->StarteDownload_SSL();
        if (!geladen)
            qCWarning(lcCheckDlls) << "the TLS library files could not be fetched";
    }
}

QString TFrmCheckDLLs::PruefePakete() const
{
    const bool sqlite = laufzeit.sqliteTreiber ? laufzeit.sqliteTreiber()
                                               : QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    const bool tls = laufzeit.tls ? laufzeit.tls() : QSslSocket::supportsSsl();
    QStringList fehlt;
    if (!sqlite)
        fehlt << QStringLiteral("Der SQLite-Treiber der Datenbank fehlt. Bitte das Paket %1 installieren.")
                     .arg(QLatin1String(kSqlitePaket));
    if (!tls)
        fehlt << QStringLiteral("Die TLS-Unterstützung (OpenSSL) fehlt. Bitte das Paket %1 installieren.")
                     .arg(QLatin1String(kTlsPaket));
    // Must be tested before the closing line is added, or the result would never be empty. With
    // both packages missing the text has three lines.
    if (fehlt.isEmpty())
        return {};
    fehlt << QStringLiteral("Das Programm wird beendet.");
    return fehlt.join(QLatin1Char('\n'));
}

bool TFrmCheckDLLs::PruefeLaufzeit()
{
    const QString fehler = PruefePakete();
    if (fehler.isEmpty())
        return true;
    // noquote keeps the line breaks of the message; quoted output would show them as escapes.
    qCCritical(lcCheckDlls).noquote() << fehler;
    platform::showMessage(platform::DialogKind::Fehler, fehler);
    return false;
}
