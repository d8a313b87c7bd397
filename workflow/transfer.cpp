/*
 * Copies a panel file chosen by the user into a folder under the base folder and passes on to an
 * upload window, for FTP or for the cloud. Both ways share the chooser, the copy step and the
 * internet check, but in a different order. LadeDateiFtp first checks the connection and access
 * data, then gives the copy a new name. LadeDateiCloud copies first and records the file on the
 * maintenance row even when offline. The replacement chooser and the last filter live on between
 * calls.
 */
#include "workflow/transfer.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/safename.h"
#include "workflow/dateiupload.h"
#include "workflow/ftpdokumente.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcTransfer, "brelinka.transfer")

namespace transfer {

namespace {

// Holds the function that replaces the file dialog; while it is empty, waehleDatei opens the real
// one. Being a local static, it is built on first use.
DateiWahl& dateiWahl()
{
    static DateiWahl wahl;
    return wahl;
}

QString& letzterFilter()
{
    static QString filter;
    return filter;
}

}  // namespace

// The time 14:07:09 becomes 140709, so the stamp has no colons, which Windows does not allow in
// file names.
QString zeitStempel(const QDateTime& zeit) { return zeit.toString(QStringLiteral("ddMMyyyy HHmmss")); }

// Manufacturers 0 to 3 have their own filter; for example 2 gives the *.mdb one, while -1 returns
// `bisher` unchanged.
QString dateiFilter(int iHersteller, const QString& bisher)
{
    switch (iHersteller) {
    case 0: return QStringLiteral("Esser (*.etb)");
    case 1: return QStringLiteral("Dectomat (*.dpt)");
    case 2: return QStringLiteral("Notifier (*.mdb)");
    case 3: return QStringLiteral("NSC (*.nsc)");
    default: return bisher;
    }
}

// Returns the path whether or not the folder could be created; a missing folder shows up when the
// copy into it fails.
QString ordner(const QString& name)
{
    const QString pfad = QDir(platform::baseFolder()).filePath(name);
    QDir().mkpath(pfad);
    return pfad;
}

QString waehleDatei(QWidget* parent, const QString& filter, const QString& caption)
{
    if (dateiWahl())
        return dateiWahl()(parent, filter);
    QFileDialog chooser(parent, caption, platform::baseFolder(), filter);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled choice gives an empty path, on which both upload functions stop.
    if (platform::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return {};
    return chooser.selectedFiles().first();
}

void setDateiWahl(DateiWahl wahl) { dateiWahl() = std::move(wahl); }

}  // namespace transfer

namespace {

// The file choice with the manufacturer's filter (the last one for any other).
QString waehlePanelDatei(int iHersteller)
{
    // A reference to the stored filter, so the assignment also remembers it: after a row with
    // manufacturer 0, a row with -1 is offered *.etb again.
    QString& filter = transfer::letzterFilter();
    filter = transfer::dateiFilter(iHersteller, filter);
    return transfer::waehleDatei(nullptr, filter, QString::fromUtf8(transfer::kPanelDateiTitel));
}

// Reads the connection flag only after the 500 ms delay that follows the check. Without
// FmSystemLib the answer is offline.
bool internetDa()
{
    if (!FmSystemLib)
        return false;
    FmSystemLib->CheckInternet();
    TFmSystemLib::Delay(500);
    return FmSystemLib->intConnectJN == 1;
}

QString technikerNr() { return FmTechnikerLib ? FmTechnikerLib->strTechnikerNr.trimmed() : QString(); }

// Copies `quelle` to `ziel`, replacing a file of that name; the system's
// error text when it fails.
QString kopiere(const QString& quelle, const QString& ziel)
{
    // When the chosen file already is the target, removing the target would delete the source, so
    // this counts as done.
    if (QFileInfo(quelle).absoluteFilePath() == QFileInfo(ziel).absoluteFilePath())
        return {};
    QFile vorhanden(ziel);
    // QFile::copy never overwrites, so an existing target has to go first.
    if (vorhanden.exists() && !vorhanden.remove())
        return vorhanden.errorString();
    QFile datei(quelle);
    if (!datei.copy(ziel))
        return datei.errorString();
    return {};
}

QString endung(const QString& pfad)
{
    // Takes only the part after the last dot: "a.b.etb" gives ".etb", and a name without a dot
    // gives an empty string.
    const QString suffix = QFileInfo(pfad).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// Database errors are logged and shown but not passed on, so the caller continues after a failed
// update.
void speichereDatei(const QString& dsn, const QString& name, int status)
{
    try {
        QSqlQuery update = db::prepared(
            QStringLiteral("Update Wartung set sDateiName = :name, DateiStatus = :status where DSN = :DSN"));
        update.bindValue(QStringLiteral(":name"), name);
        update.bindValue(QStringLiteral(":status"), status);
        update.bindValue(QStringLiteral(":DSN"), dsn);
        db::run(update);
    } catch (const platform::Error& error) {
        qCWarning(lcTransfer) << "the panel file cannot be stored on the maintenance:" << error.message();
        platform::showMessage(platform::DialogKind::Fehler, error.message());
    }
}

}  // namespace

WartungsZeile wartungsZeile(const QSqlRecord& wartung, bool bFtpJN)
{
    WartungsZeile zeile;
    zeile.DSN = db::readText(wartung.value(QStringLiteral("DSN")));
    zeile.AnlagenNr = db::readText(wartung.value(QStringLiteral("AnlagenNr")));
    zeile.VertragsNr = db::readText(wartung.value(QStringLiteral("VertragsNr")));
    bool ok = false;
    const int hersteller = wartung.value(QStringLiteral("iHersteller")).toInt(&ok);
    // A NULL may convert to 0, which is a real manufacturer; it becomes -1 instead, as does a
    // value that is no number.
    zeile.iHersteller = ok && !wartung.isNull(QStringLiteral("iHersteller")) ? hersteller : -1;
    zeile.bFtpJN = bFtpJN;
    return zeile;
}

void LadeDateiFtp(const WartungsZeile& zeile)
{
    if (!internetDa()) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Sie benötigen eine Verbindung zum Internet Dateien hochzuladen, "
                                             "Vorgang kann nicht durchgeführt werden"));
        return;
    }
    if (!zeile.bFtpJN) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Keine Zugangsdaten hinterlegt,  Vorgang kann nicht durchgeführt werden"));
        return;
    }
    const QString upload = transfer::ordner(QStringLiteral("Upload"));
    // Taken before the chooser opens, so the name carries the time the upload was started, not
    // when the file was picked.
    const QString stempel = transfer::zeitStempel(QDateTime::currentDateTime()).trimmed();
    const QString datei = waehlePanelDatei(zeile.iHersteller);
    if (datei.isEmpty())
        return;

    // Plant "ab12", technician "7" and a chosen "x.etb" give "AB12_7_", then the stamp, then
    // ".etb".
    const QString name = zeile.AnlagenNr.trimmed().toUpper() + QLatin1Char('_') + technikerNr() + QLatin1Char('_')
        + stempel + endung(datei);
    // The plant number comes from the database and may hold characters unfit for a file name, so
    // the name is checked before it becomes part of a path. An empty reason means it is accepted.
    const QString grund = platform::grundUnsicher(name);
    if (!grund.isEmpty()) {
        qCWarning(lcTransfer) << "panel file not copied:" << grund;
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Datei kann nicht in den Ausgang kopiert werden: ") + grund);
        return;
    }
    const QString ziel = QDir(upload).filePath(name);
    const QString fehler = kopiere(datei, ziel);
    if (fehler.isEmpty())
        platform::showMessage(platform::DialogKind::Plain, QStringLiteral("Datei wurde kopiert ") + ziel);
    else
        platform::showMessage(platform::DialogKind::Plain, QStringLiteral("Error executing copyFile %1").arg(fehler));

    TFmUpload fenster;
    platform::execModal(fenster);
}

void LadeDateiCloud(const WartungsZeile& zeile)
{
    const QString cloudUpload = transfer::ordner(QStringLiteral("CloudUpload"));
    const QString datei = waehlePanelDatei(zeile.iHersteller);
    if (datei.isEmpty())
        return;
    // The copy keeps the chosen file's own name, so a later file of the same name replaces it in
    // CloudUpload.
    const QString name = QFileInfo(datei).fileName();
    const QString kopie = QDir(cloudUpload).filePath(name);
    const QString fehler = kopiere(datei, kopie);
    if (!fehler.isEmpty())
        platform::showMessage(platform::DialogKind::Plain, QStringLiteral("Error executing copyFile %1").arg(fehler));

    if (!internetDa()) {
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Sie benötigen eine Verbindung zum Internet um die Datei hochzuladen."));
        // Offline, the name is stored with status 0 and no upload dialog is created; with a
        // connection the status is 1, written before the dialog starts.
        speichereDatei(zeile.DSN, name, 0);
        return;
    }
    speichereDatei(zeile.DSN, name, 1);
    TFmDatei_UpLoad dialog;
    dialog.cxTextEdit1->setText(zeile.AnlagenNr);
    dialog.cxTextEdit2->setText(zeile.VertragsNr);
    dialog.cxTextEdit4->clear();
    dialog.cxTextEdit5->clear();
    // The dialog gets the path of the copy, not of the file the user picked.
    dialog.cxButtonEdit1->setText(kopie);
    dialog.cxTextEdit3->setText(TFmSystemLib::GetFileName_OhneExtension(name));
    dialog.WartungsEnde();
}
