#include "cloud/httpsupdate.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "cloud/updatecheck.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/http.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

TFrmHttpsUpdate* FrmHttpsUpdate = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "brelinka.update")

const QString kVersionsDatei = QStringLiteral("bmaversion.txt");
const QString kProgrammArchiv = QStringLiteral("brelinka.7z");
const QString kSqliteArchiv = QStringLiteral("sqlite_x64.7z");
const QString kSslArchiv = QStringLiteral("ssl_64.7z");

// The whole number of a text; 0 when it is none.
int ganzeZahl(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The parts of a relative path inside an archive's folder, or empty when
// the path is absolute, climbs out with "..", names a drive or holds a
// control character. "." parts and doubled separators are dropped.
QStringList innerePfadteile(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return {};
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    QStringList parts;
    for (const QString& part : path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
        if (part.contains(QLatin1Char(':')))
            return {};  // a drive or a stream name
        if (part != u".")
            parts << part;
    }
    return parts;
}

// Whether a link in folder `linkParts` (parts of the link's own folder)
// pointing at `target` stays inside the archive's folder.
bool linkBleibtInnen(const QStringList& linkFolder, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('\\')))
        return false;
    QStringList stack = linkFolder;
    for (const QString& part : target.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        if (part.contains(QLatin1Char(':')))
            return false;
        stack << part;
    }
    return true;
}

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString archivFehler(archive* a, const QString& fallback)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : fallback;
}

QString entryName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// Moves every entry of `from` into `to`, replacing files of the same name.
bool verschiebeInhalt(const QString& from, const QString& to, const QString& ausser, QString* fehler)
{
    const QDir source(from);
    for (const QFileInfo& info :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.fileName() == ausser)
            continue;
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target) || !verschiebeInhalt(info.filePath(), target, {}, fehler))
                return false;
            continue;
        }
        const QFileInfo existing(target);
        if ((existing.exists() || existing.isSymLink()) && !QFile::remove(target)) {
            *fehler = QStringLiteral("Datei kann nicht ersetzt werden: ") + info.fileName();
            return false;
        }
        if (!QFile::rename(info.filePath(), target)) {
            *fehler = QStringLiteral("Datei kann nicht verschoben werden: ") + info.fileName();
            return false;
        }
    }
    return true;
}

}  // namespace

TFrmHttpsUpdate::TFrmHttpsUpdate(QObject* parent) : QObject(parent) { LadeEinstellungen(); }

QStringList TFrmHttpsUpdate::kanalOrdner()
{
    return {QStringLiteral("zovrik"), QStringLiteral("kelbo"),        QStringLiteral("morvane"),
            QStringLiteral("tranex"), QStringLiteral("tranexpirdal"), QStringLiteral("wendrik")};
}

void TFrmHttpsUpdate::LadeEinstellungen()
{
    strBasisAdresse.clear();
    QString basis = OperatorSettings::value(QString::fromLatin1(kBasisAdresseKey)).toString().trimmed();
    while (basis.endsWith(QLatin1Char('/')))
        basis.chop(1);
    const QUrl url(basis, QUrl::StrictMode);
    if (!basis.isEmpty()) {
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
            strBasisAdresse = basis;
        else
            qCWarning(lcUpdate) << kBasisAdresseKey << "is no https address; no update server";
    }
    kanaele.clear();
    for (const QString& ordner : kanalOrdner()) {
        const QString adresse =
            OperatorSettings::value(QString::fromLatin1(kKanalKeyPrefix) + ordner).toString().trimmed();
        if (!adresse.isEmpty())
            kanaele.append({adresse, QLatin1Char('/') + ordner + QLatin1Char('/')});
    }
}

void TFrmHttpsUpdate::GetHttpsLink(const QString& sLink)
{
    const QString link = sLink.trimmed();
    for (const auto& [adresse, ordner] : std::as_const(kanaele)) {
        if (!link.isEmpty() && adresse == link) {
            SetHttpsLink(ordner);
            return;
        }
    }
}

void TFrmHttpsUpdate::SetHttpsLink(const QString& sOrdner)
{
    strHttpsLink = strBasisAdresse + QStringLiteral("/update") + sOrdner;
}

int TFrmHttpsUpdate::hauptVersion(const QString& version)
{
    const qsizetype punkt = version.indexOf(QLatin1Char('.'));
    return punkt < 0 ? 0 : ganzeZahl(version.left(punkt));
}

int TFrmHttpsUpdate::nebenVersion(const QString& version)
{
    const qsizetype punkt = version.indexOf(QLatin1Char('.'));
    return ganzeZahl(punkt < 0 ? version : version.mid(punkt + 1));
}

bool TFrmHttpsUpdate::CheckOnlineVersion(const QString& lokal, const QString& angeboten)
{
    const int angebotenHaupt = hauptVersion(angeboten);
    const int lokalHaupt = hauptVersion(lokal);
    if (angebotenHaupt == 0 || angebotenHaupt < lokalHaupt)
        return false;
    if (angebotenHaupt > lokalHaupt)
        return true;
    return nebenVersion(angeboten) > nebenVersion(lokal);
}

bool TFrmHttpsUpdate::CheckOnlineVersion() const
{
    if (iUpdHauptVersion == 0 || iUpdHauptVersion < iAppHauptVersion)
        return false;
    if (iUpdHauptVersion > iAppHauptVersion)
        return true;
    return iUpdNebenVersion > iAppNebenVersion;
}

QString TFrmHttpsUpdate::GetVersion(int iAppArt) const
{
    switch (iAppArt) {
    case 1: return strAppVersion;
    case 2: return strUpdVersion;
    default: return {};
    }
}

QString TFrmHttpsUpdate::programmOrdner() const
{
    const QString datei = strProgrammDatei.isEmpty() ? QCoreApplication::applicationFilePath() : strProgrammDatei;
    return QFileInfo(datei).absolutePath();
}

QString TFrmHttpsUpdate::downloadOrdner() const
{
    return strDownloadOrdner.isEmpty() ? platform::baseFolder() : strDownloadOrdner;
}

void TFrmHttpsUpdate::UpdateNotes(const QString& text)
{
    qCInfo(lcUpdate).noquote() << text;
    if (anzeige.addEntry)
        anzeige.addEntry(text);
}

bool TFrmHttpsUpdate::lade(const QString& adresse, const QString& lokaleDatei)
{
    strHttpsDatei = adresse;
    strLokaleDatei = lokaleDatei;
    UpdateNotes(QStringLiteral("Ü b e r t r a g u n g  g e s t a r t e t"));
    const platform::http::Result result = platform::http::download(QUrl(adresse), lokaleDatei,
                                                                   [this](qint64 received, qint64 total) {
                                                                       if (anzeige.fortschritt)
                                                                           anzeige.fortschritt(received, total);
                                                                   });
    for (const auto& [name, value] : result.headers)
        UpdateNotes(QStringLiteral("Header: ") + QString::fromLatin1(name) + u':' + QString::fromLatin1(value));
    if (!result.ok) {
        UpdateNotes(QStringLiteral("E R R O R : ") + result.error);
        return false;
    }
    UpdateNotes(QStringLiteral("Ü b e r t r a g u n g  b e e n d e t"));
    return true;
}

bool TFrmHttpsUpdate::LadeVersionText()
{
    const QString datei = QDir(downloadOrdner()).filePath(kVersionsDatei);
    QFile::remove(datei);
    strUpdVersion.clear();
    iUpdHauptVersion = 0;
    iUpdNebenVersion = 0;
    if (!lade(strHttpsLink + kVersionsDatei, datei))
        return false;
    QFile file(datei);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first line counts; a version is short.
    const QString ersteZeile = QString::fromUtf8(file.readLine(256)).trimmed();
    if (ersteZeile.isEmpty())
        return false;
    strUpdVersion = ersteZeile;
    iUpdHauptVersion = hauptVersion(strUpdVersion);
    iUpdNebenVersion = nebenVersion(strUpdVersion);
    return true;
}

void TFrmHttpsUpdate::CheckUpdate()
{
    if (FmSystemLib)
        strAppVersion = FmSystemLib->strAppVersion;
    iAppHauptVersion = hauptVersion(strAppVersion);
    iAppNebenVersion = nebenVersion(strAppVersion);
    if (!LadeVersionText() || !CheckOnlineVersion())
        return;
    bool update = false;
    if (frage)
        update = frage(strAppVersion, strUpdVersion);
    else if (FmUpdateCheck) {
        FmUpdateCheck->Zeige(strAppVersion, strUpdVersion);
        update = FmUpdateCheck->bUpdateDurchFuehrenJN;
    }
    if (update)
        StarteUpdate();
}

bool TFrmHttpsUpdate::entpacke(const QString& archiv, const QString& zielOrdner, QString* fehler)
{
    QString dummy;
    QString& error = fehler ? *fehler : dummy;
    const auto fail = [&](const QString& text) {
        error = text;
        QDir(zielOrdner).removeRecursively();
        return false;
    };
    if (!QDir().mkpath(zielOrdner))
        return fail(QStringLiteral("Zielordner kann nicht angelegt werden"));
    // Entries get the folder's full name, without links in it: nothing may be
    // written through a link (an inner link could point out from a folder
    // that is itself a link).
    const QString ziel = QFileInfo(zielOrdner).canonicalFilePath();
    if (ziel.isEmpty())
        return fail(QStringLiteral("Zielordner kann nicht angelegt werden"));

    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(QStringLiteral("Entpacker nicht verfügbar"));
    archive_read_support_format_7zip(reader.get());
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archiv).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(archivFehler(reader.get(), QStringLiteral("Archiv kann nicht geöffnet werden")));

    qint64 gesamt = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return fail(archivFehler(reader.get(), QStringLiteral("Archiv ist beschädigt")));
        const QString name = entryName(entry);
        const QStringList teile = innerePfadteile(name);
        if (teile.isEmpty())
            return fail(QStringLiteral("Eintrag außerhalb des Zielordners abgewiesen: ") + name);
        const QStringList ordnerTeile = teile.mid(0, teile.size() - 1);
        const mode_t typ = archive_entry_filetype(entry);
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const QStringList linkTeile = innerePfadteile(QString::fromUtf8(hardlink));
            if (linkTeile.isEmpty())
                return fail(QStringLiteral("Verweis aus dem Zielordner abgewiesen: ") + name);
            archive_entry_set_hardlink_utf8(entry, (ziel + u'/' + linkTeile.join(u'/')).toUtf8().constData());
        } else if (typ == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkBleibtInnen(ordnerTeile, QString::fromUtf8(target)))
                return fail(QStringLiteral("Verweis aus dem Zielordner abgewiesen: ") + name);
        } else if (typ != AE_IFREG && typ != AE_IFDIR) {
            return fail(QStringLiteral("Eintrag dieser Art abgewiesen: ") + name);
        }
        archive_entry_set_pathname_utf8(entry, (ziel + u'/' + teile.join(u'/')).toUtf8().constData());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail(archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
        if (typ == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(reader.get(), &buffer, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d < ARCHIVE_WARN)
                    return fail(archivFehler(reader.get(), QStringLiteral("Archiv ist beschädigt")));
                gesamt += qint64(size);
                if (gesamt > kMaxEntpackt)
                    return fail(QStringLiteral("Archiv ist zu groß"));
                if (archive_write_data_block(writer.get(), buffer, size, offset) < ARCHIVE_WARN)
                    return fail(
                        archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail(archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(archivFehler(writer.get(), QStringLiteral("Dateien können nicht abgeschlossen werden")));
    return true;
}

bool TFrmHttpsUpdate::einsetzen(const QString& stagingOrdner, bool programmTauschen, QString* fehler)
{
    const QString ordner = programmOrdner();
    if (!programmTauschen)
        return verschiebeInhalt(stagingOrdner, ordner, {}, fehler);

    const QString programm = strProgrammDatei.isEmpty() ? QCoreApplication::applicationFilePath()
                                                        : QFileInfo(strProgrammDatei).absoluteFilePath();
    const QString name = QFileInfo(programm).fileName();
    const QString neu = QDir(stagingOrdner).filePath(name);
    const QFileInfo neuInfo(neu);
    if (!neuInfo.isFile() || neuInfo.isSymLink()) {
        *fehler = QStringLiteral("Das Archiv enthält keine Programmdatei ") + name;
        return false;
    }
    // The other files first: until the program file is swapped, the old
    // program stays in place.
    if (!verschiebeInhalt(stagingOrdner, ordner, name, fehler))
        return false;
    const QString alt = QDir(ordner).filePath(QFileInfo(programm).completeBaseName() + QStringLiteral(".old"));
    if (QFileInfo::exists(alt) && !QFile::remove(alt)) {
        *fehler = QStringLiteral("Alte Programmdatei kann nicht gelöscht werden");
        return false;
    }
    const bool hatteProgramm = QFileInfo::exists(programm);
    if (hatteProgramm && !QFile::rename(programm, alt)) {
        *fehler = QStringLiteral("Programmdatei kann nicht umbenannt werden");
        return false;
    }
    if (!QFile::rename(neu, programm)) {
        if (hatteProgramm)
            QFile::rename(alt, programm);
        *fehler = QStringLiteral("Neue Programmdatei kann nicht eingesetzt werden");
        return false;
    }
    QFile::setPermissions(programm, QFile::permissions(programm) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return true;
}

bool TFrmHttpsUpdate::StarteUpdate() { return ladeUndSetzeEin(strHttpsLink + kProgrammArchiv, kProgrammArchiv, true); }

bool TFrmHttpsUpdate::bibliothekLaden(const QString& archivName)
{
    return ladeUndSetzeEin(strBasisAdresse + QStringLiteral("/update/installer/") + archivName, archivName, false);
}

bool TFrmHttpsUpdate::ladeUndSetzeEin(const QString& adresse, const QString& archivName, bool mitProgramm)
{
    const QString archiv = QDir(downloadOrdner()).filePath(archivName);
    QFile::remove(archiv);
    if (anzeige.zeigen)
        anzeige.zeigen();
    const auto schliessen = [this](bool ergebnis) {
        if (anzeige.schliessen)
            anzeige.schliessen();
        return ergebnis;
    };
    if (!lade(adresse, archiv) || !QFileInfo::exists(archiv))
        return schliessen(false);

    // Unpacked beside the program, so that the swap is a rename.
    QTemporaryDir staging(QDir(programmOrdner()).filePath(QStringLiteral(".brelinka-update-XXXXXX")));
    QString fehler;
    if (!staging.isValid()) {
        UpdateNotes(QStringLiteral("F E H L E R : Der Programmordner ist nicht beschreibbar"));
        return schliessen(false);
    }
    if (!entpacke(archiv, staging.path(), &fehler) || !einsetzen(staging.path(), mitProgramm, &fehler)) {
        UpdateNotes(QStringLiteral("F E H L E R : ") + fehler);
        return schliessen(false);
    }
    platform::showMessage(platform::DialogKind::Warnung,
                          QStringLiteral("Das Programm wird jetzt beendet, bitte starten sie es neu."));
    beenden();
    UpdateNotes(QStringLiteral("Extract Complete."));
    return schliessen(true);
}

bool TFrmHttpsUpdate::StarteDownload_SQlite() { return bibliothekLaden(kSqliteArchiv); }

bool TFrmHttpsUpdate::StarteDownload_SSL() { return bibliothekLaden(kSslArchiv); }

void TFrmHttpsUpdate::beenden()
{
    KillTask(strProgrammDatei.isEmpty() ? QCoreApplication::applicationFilePath() : strProgrammDatei);
}

int TFrmHttpsUpdate::KillTask(const QString& sDatei)
{
#ifdef Q_OS_LINUX
    // The program file under its name and, after a swap, under its ".old"
    // name: a running process keeps the file it was started from.
    const QFileInfo programm(sDatei);
    QStringList namen;
    for (const QString& pfad :
         {programm.absoluteFilePath(),
          QDir(programm.absolutePath()).filePath(programm.completeBaseName() + QStringLiteral(".old"))}) {
        namen << pfad;
        const QString kanonisch = QFileInfo(pfad).canonicalFilePath();
        if (!kanonisch.isEmpty())
            namen << kanonisch;
    }
    const uid_t benutzer = ::getuid();
    const pid_t eigener = ::getpid();
    bool selbst = false;
    int beendet = 0;
    const QStringList prozesse = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& eintrag : prozesse) {
        bool zahl = false;
        const qint64 pid = eintrag.toLongLong(&zahl);
        if (!zahl || pid <= 0)
            continue;
        const QString ordner = QStringLiteral("/proc/") + eintrag;
        if (QFileInfo(ordner).ownerId() != benutzer)
            continue;
        char ziel[4096];
        const ssize_t laenge = ::readlink(QFile::encodeName(ordner + QStringLiteral("/exe")).constData(), ziel,
                                          sizeof ziel - 1);
        if (laenge <= 0)
            continue;
        QString exe = QFile::decodeName(QByteArray(ziel, int(laenge)));
        if (exe.endsWith(u" (deleted)"))
            exe.chop(10);
        if (!namen.contains(exe))
            continue;
        if (pid == eigener) {
            selbst = true;
            continue;
        }
        if (::kill(pid_t(pid), SIGTERM) == 0) {
            ++beendet;
            qCInfo(lcUpdate) << "ended process" << pid;
        }
    }
    if (selbst) {
        if (eigenesEnde)
            eigenesEnde();
        else
            std::_Exit(0);
    }
    return beendet;
#else
    Q_UNUSED(sDatei)
    qCWarning(lcUpdate) << "ending the running copies is not available on this platform";
    return 0;
#endif
}
