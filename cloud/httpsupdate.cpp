/*
 * Finds out whether the update server offers a newer program version, then downloads a 7z archive,
 * unpacks it into a temporary folder beside the program and moves the result into place. The
 * settings give the https base address and the channels, from which strHttpsLink is built; that
 * link must be set before CheckUpdate or StarteUpdate. Archives run through ladeUndSetzeEin: lade
 * fetches, entpacke checks names and size, einsetzen swaps the files and KillTask ends the running
 * copies. A failed step returns false and the later ones are not started.
 */
#include "cloud/httpsupdate.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "cloud/updatecheck.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/safename.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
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
    // toInt accepts the text only as a whole: an empty text, "7b" or a number too large for int
    // leaves ok false and counts as 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A short-name alias of Windows ("DATEN~1"): it may name another entry.
bool istKurzname(const QString& part)
{
    static const QRegularExpression alias(QStringLiteral("~[0-9]"));
    return part.contains(alias);
}

// Deleters for the two libarchive handles of entpacke, whose many early returns would otherwise
// leak them. Read and write handles each have their own free function.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString archivFehler(archive* a, const QString& fallback)
{
    // libarchive returns null when it has recorded no error text; the caller's fallback is used
    // then.
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : fallback;
}

QString entryName(archive_entry* entry)
{
    // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are then read
    // in the local encoding. With neither, the empty name makes pruefeEintrag reject the entry.
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

bool istVerweis(const QString& pfad)
{
    const QFileInfo info(pfad);
    // Windows junctions redirect a folder like a link but are not reported by isSymLink, so they
    // are asked for separately.
    return info.isSymLink() || info.isJunction();
}

// The first entry of `from` (as parts below it) whose place in `to` is a
// link or lies behind one; empty when there is none. A folder is checked
// before its entries.
QStringList verweisImZiel(const QString& from, const QString& to, const QStringList& teile = {})
{
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QStringList pfad = teile + QStringList{info.fileName()};
        // With "lib/a.so" in `from` and `to`/lib being a link, the result is {"lib"}: the walk
        // stops at the folder and never looks through the link. A place that does not exist yet
        // counts as no link.
        if (istVerweis(to + u'/' + pfad.join(u'/')))
            return pfad;
        if (info.isDir() && !info.isSymLink()) {
            const QStringList innen = verweisImZiel(info.filePath(), to, pfad);
            if (!innen.isEmpty())
                return innen;
        }
    }
    return {};
}

// Moves every entry of `from` into the folder `teile` below `ordner`,
// replacing files of the same name (verweisImZiel has found no link).
bool verschiebeInhalt(const QString& from, const QString& ordner, const QString& ausser, QString* fehler,
                      const QStringList& teile = {})
{
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // `ausser` holds back one entry of the top level only; the recursion passes an empty name,
        // which matches nothing, so a file of that name in a subfolder is moved.
        if (info.fileName() == ausser)
            continue;
        const QStringList pfad = teile + QStringList{info.fileName()};
        const QString name = pfad.join(u'/');
        const QString target = ordner + u'/' + name;
        // Folders are created and merged entry by entry rather than renamed, so files that exist
        // only in the target folder stay there.
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target) || !verschiebeInhalt(info.filePath(), ordner, {}, fehler, pfad))
                return false;
            continue;
        }
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            *fehler = QStringLiteral("Datei kann nicht ersetzt werden: ") + name;
            return false;
        }
        if (!QFile::rename(info.filePath(), target)) {
            *fehler = QStringLiteral("Datei kann nicht verschoben werden: ") + name;
            return false;
        }
    }
    return true;
}

}  // namespace

TFrmHttpsUpdate::TFrmHttpsUpdate(QObject* parent) : QObject(parent) { LadeEinstellungen(); }

QStringList TFrmHttpsUpdate::kanalOrdner()
{
    // Each name serves twice: as the end of the settings key that holds the channel's address and
    // as the folder on the update server. Renaming one here changes both.
    return {QStringLiteral("zovrik"), QStringLiteral("kelbo"),        QStringLiteral("morvane"),
            QStringLiteral("tranex"), QStringLiteral("tranexpirdal"), QStringLiteral("wendrik")};
}

void TFrmHttpsUpdate::LadeEinstellungen()
{
    strBasisAdresse.clear();
    QString basis = OperatorSettings::value(QString::fromLatin1(kBasisAdresseKey)).toString().trimmed();
    // SetHttpsLink appends "/update", so a trailing slash would give a double one in the address.
    while (basis.endsWith(QLatin1Char('/')))
        basis.chop(1);
    const QUrl url(basis, QUrl::StrictMode);
    if (!basis.isEmpty()) {
        // Anything but a strict https address with a host leaves strBasisAdresse empty, which was
        // cleared above so that no earlier value survives a reload.
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty())
            strBasisAdresse = basis;
        else
            qCWarning(lcUpdate) << kBasisAdresseKey << "is no https address; no update server";
    }
    kanaele.clear();
    for (const QString& ordner : kanalOrdner()) {
        const QString adresse =
            OperatorSettings::value(QString::fromLatin1(kKanalKeyPrefix) + ordner).toString().trimmed();
        // Channels without a configured address are left out, so GetHttpsLink cannot match them.
        if (!adresse.isEmpty())
            kanaele.append({adresse, QLatin1Char('/') + ordner + QLatin1Char('/')});
    }
}

void TFrmHttpsUpdate::GetHttpsLink(const QString& sLink)
{
    const QString link = sLink.trimmed();
    // The first channel with exactly this address wins, in the order of kanalOrdner. With no match
    // strHttpsLink keeps its previous value.
    for (const auto& [adresse, ordner] : std::as_const(kanaele)) {
        if (!link.isEmpty() && adresse == link) {
            SetHttpsLink(ordner);
            return;
        }
    }
}

void TFrmHttpsUpdate::SetHttpsLink(const QString& sOrdner)
{
    // `sOrdner` must bring its own slashes at both ends, as the entries of `kanaele` do, because
    // file names are appended directly: "/kelbo/" gives base + "/update/kelbo/".
    strHttpsLink = strBasisAdresse + QStringLiteral("/update") + sOrdner;
}

int TFrmHttpsUpdate::hauptVersion(const QString& version)
{
    // "5.12" gives 5. A text without a dot has no main version and gives 0, which istNeuer never
    // accepts as an offer.
    const qsizetype punkt = version.indexOf(QLatin1Char('.'));
    return punkt < 0 ? 0 : ganzeZahl(version.left(punkt));
}

int TFrmHttpsUpdate::nebenVersion(const QString& version)
{
    // "5.12" gives 12, and "12" without a dot also gives 12. What follows the first dot must be
    // one whole number: for "5.12.3" the rest "12.3" is none and gives 0.
    const qsizetype punkt = version.indexOf(QLatin1Char('.'));
    return ganzeZahl(punkt < 0 ? version : version.mid(punkt + 1));
}

bool TFrmHttpsUpdate::istNeuer(int lokalHaupt, int lokalNeben, int angebotenHaupt, int angebotenNeben)
{
    // An offered main version of 0 stands for a missing or unreadable one and is never newer. The
    // parts are compared as numbers, not as a decimal fraction: from 5.9, an offer of 5.10 is
    // newer (10 > 9), 6.0 is newer through its main part, and 4.20 is not.
    if (angebotenHaupt == 0 || angebotenHaupt < lokalHaupt)
        return false;
    if (angebotenHaupt > lokalHaupt)
        return true;
    return angebotenNeben > lokalNeben;
}

bool TFrmHttpsUpdate::CheckOnlineVersion(const QString& lokal, const QString& angeboten)
{
    return istNeuer(hauptVersion(lokal), nebenVersion(lokal), hauptVersion(angeboten), nebenVersion(angeboten));
}

bool TFrmHttpsUpdate::CheckOnlineVersion() const
{
    return istNeuer(iAppHauptVersion, iAppNebenVersion, iUpdHauptVersion, iUpdNebenVersion);
}

// Reads the first line only, and at most 256 bytes of it, so a long answer such as an error page
// is not taken in whole.
QString TFrmHttpsUpdate::leseVersion(QIODevice& datei) { return QString::fromUtf8(datei.readLine(256)).trimmed(); }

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
    // An empty strProgrammDatei means the running program; einsetzen and beenden apply the same
    // rule, so folder, swap and ending refer to one file.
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
    // Headers are noted before the result is examined, so they show up for failed downloads as
    // well.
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
    // The old file and the old numbers go first: if the download fails, a version left over from
    // an earlier check cannot be taken for the server's answer.
    QFile::remove(datei);
    strUpdVersion.clear();
    iUpdHauptVersion = 0;
    iUpdNebenVersion = 0;
    if (!lade(strHttpsLink + kVersionsDatei, datei))
        return false;
    QFile file(datei);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString version = leseVersion(file);
    if (version.isEmpty())
        return false;
    strUpdVersion = version;
    iUpdHauptVersion = hauptVersion(strUpdVersion);
    iUpdNebenVersion = nebenVersion(strUpdVersion);
    return true;
}

void TFrmHttpsUpdate::CheckUpdate()
{
    // Without the system module strAppVersion keeps the value set before.
    if (FmSystemLib)
        strAppVersion = FmSystemLib->strAppVersion;
    iAppHauptVersion = hauptVersion(strAppVersion);
    iAppNebenVersion = nebenVersion(strAppVersion);
    if (!LadeVersionText() || !CheckOnlineVersion())
        return;
    bool update = false;
    // `frage` takes precedence over the dialog of FmUpdateCheck. With neither of them the answer
    // stays no, so nothing is installed unasked.
    if (frage)
        update = frage(strAppVersion, strUpdVersion);
    else if (FmUpdateCheck) {
        FmUpdateCheck->Zeige(strAppVersion, strUpdVersion);
        update = FmUpdateCheck->bUpdateDurchFuehrenJN;
    }
    if (update)
        StarteUpdate();
}

// Top-level names in the program folder that an archive must not overwrite. entpacke skips such
// entries, with everything below them, and carries on with the rest.
const QStringList TFrmHttpsUpdate::kBenutzerdaten = {
    QStringLiteral("DB"),           QStringLiteral("LOG"),         QStringLiteral("Daten"),
    QStringLiteral("Export"),       QStringLiteral("Report"),      QStringLiteral("Rohdaten"),
    QStringLiteral("CloudDateien"), QStringLiteral("CloudUpload"), QStringLiteral("Brelinka.ini"),
    QStringLiteral("brelinka.key"), QStringLiteral("comport.ini"), QStringLiteral("Report_Setting.json"),
};

bool TFrmHttpsUpdate::istBenutzerdaten(const QString& ersterTeil)
{
    // Case is ignored because "db" and "DB" are the same folder on file systems that do not
    // distinguish case.
    return kBenutzerdaten.contains(ersterTeil, Qt::CaseInsensitive);
}

TFrmHttpsUpdate::Entscheid TFrmHttpsUpdate::pruefeEintrag(const QString& name, EintragsArt art)
{
    Entscheid entscheid;
    // Clears the parts collected so far, so a rejected entry never carries a usable path.
    const auto abgewiesen = [&](const QString& text) {
        entscheid.art = Entscheid::Art::Abgewiesen;
        entscheid.teile.clear();
        entscheid.grund = text + name;
        return entscheid;
    };
    // Links are refused whatever their name, since a later entry could be written through one to a
    // place outside the target.
    if (art == EintragsArt::Verweis || art == EintragsArt::Hardlink)
        return abgewiesen(QStringLiteral("Verweis im Archiv abgewiesen: "));
    if (art != EintragsArt::Datei && art != EintragsArt::Ordner)
        return abgewiesen(QStringLiteral("Eintrag dieser Art abgewiesen: "));
    // An absolute name has to be caught before the split, which drops empty parts and would turn
    // "/etc/x" into the harmless-looking "etc/x".
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return abgewiesen(QStringLiteral("Eintrag außerhalb des Zielordners abgewiesen: "));
    // Both slashes separate on each platform; otherwise "DB\x" would be one file name on Linux and
    // miss the comparison with the user data names.
    static const QRegularExpression trenner(QStringLiteral("[/\\\\]"));
    for (const QString& teil : name.split(trenner, Qt::SkipEmptyParts)) {
        // Skipped so that "./DB/x" yields {"DB", "x"} and is still recognised as user data by its
        // first part.
        if (teil == u".")
            continue;
        // Refused even where the path would stay inside: "a/../b" is rejected, not resolved.
        if (teil == u"..")
            return abgewiesen(QStringLiteral("Eintrag außerhalb des Zielordners abgewiesen: "));
        // A short name has to be refused here, since "DATEN~1" could reach the folder "Daten"
        // without matching its entry in kBenutzerdaten.
        if (!platform::istSichererName(teil) || istKurzname(teil))
            return abgewiesen(QStringLiteral("Eintrag mit unsicherem Namen abgewiesen: "));
        entscheid.teile << teil;
    }
    if (entscheid.teile.isEmpty())
        return abgewiesen(QStringLiteral("Eintrag ohne Namen abgewiesen: "));
    entscheid.art = istBenutzerdaten(entscheid.teile.first()) ? Entscheid::Art::Benutzerdaten
                                                              : Entscheid::Art::Entpacken;
    return entscheid;
}

TFrmHttpsUpdate::Entscheid TFrmHttpsUpdate::pruefeEintrag(archive_entry* entry)
{
    EintragsArt art = EintragsArt::Andere;
    // The link target is asked for before the file type, because a hard link can carry the type of
    // a regular file and would pass as one.
    if (archive_entry_hardlink(entry))
        art = EintragsArt::Hardlink;
    else if (archive_entry_filetype(entry) == AE_IFLNK)
        art = EintragsArt::Verweis;
    else if (archive_entry_filetype(entry) == AE_IFREG)
        art = EintragsArt::Datei;
    else if (archive_entry_filetype(entry) == AE_IFDIR)
        art = EintragsArt::Ordner;
    return pruefeEintrag(entryName(entry), art);
}

qint64 TFrmHttpsUpdate::entpackGrenze(const QString& ordner) const
{
    const qint64 frei = freierPlatz ? freierPlatz(ordner) : QStorageInfo(ordner).bytesAvailable();
    // May be zero or negative when the free space does not exceed the reserve; entpacke refuses to
    // start then. With 3 GB free and a reserve of 1 GB, 2 GB would remain, unless maxEntpackt is
    // lower.
    return std::min(maxEntpackt, frei - kPlatzReserve);
}

bool TFrmHttpsUpdate::entpacke(const QString& archiv, const QString& zielOrdner, qint64 grenze, QString* fehler,
                               const std::function<void(const QString&)>& notiz)
{
    QString dummy;
    QString& error = fehler ? *fehler : dummy;
    // Deletes the whole target folder, so callers must pass one that holds nothing else. No
    // half-unpacked archive is left for einsetzen.
    const auto fail = [&](const QString& text) {
        error = text;
        QDir(zielOrdner).removeRecursively();
        return false;
    };
    if (!QDir().mkpath(zielOrdner))
        return fail(QStringLiteral("Zielordner kann nicht angelegt werden"));
    if (grenze <= 0)
        return fail(QStringLiteral("Zu wenig freier Platz im Programmordner"));
    // Entries get the folder's full name, without links in it.
    const QString ziel = QFileInfo(zielOrdner).canonicalFilePath();
    if (ziel.isEmpty())
        return fail(QStringLiteral("Zielordner kann nicht angelegt werden"));

    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(QStringLiteral("Entpacker nicht verfügbar"));
    archive_read_support_format_7zip(reader.get());
    // With ARCHIVE_EXTRACT_SECURE_SYMLINKS libarchive refuses paths that run through a link. That
    // is why the target was resolved to its canonical name: a link above it would otherwise make
    // every entry fail.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archiv).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(archivFehler(reader.get(), QStringLiteral("Archiv kann nicht geöffnet werden")));

    const QString zuGross = QStringLiteral("Archiv ist zu groß: mehr als %1 Bytes entpackt").arg(grenze);
    // Sums the unpacked bytes over the whole archive, not per file, and excludes skipped user
    // data.
    qint64 gesamt = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // libarchive's codes fall with severity, so this lets warnings pass and stops at failed
        // and fatal results.
        if (r < ARCHIVE_WARN)
            return fail(archivFehler(reader.get(), QStringLiteral("Archiv ist beschädigt")));
        // One rejected entry ends the whole unpacking; user data is only passed over. The next
        // header call skips the data left unread.
        const Entscheid entscheid = pruefeEintrag(entry);
        const QString name = entscheid.teile.join(u'/');
        if (entscheid.art == Entscheid::Art::Abgewiesen)
            return fail(entscheid.grund);
        if (entscheid.art == Entscheid::Art::Benutzerdaten) {
            if (notiz)
                notiz(QStringLiteral("Benutzerdaten bleiben unverändert, übersprungen: ") + name);
            continue;
        }
        const bool datei = archive_entry_filetype(entry) == AE_IFREG;
        // The path is built from the checked parts instead of the archive's own name, so what is
        // written is what pruefeEintrag examined.
        archive_entry_set_pathname_utf8(entry, (ziel + u'/' + name).toUtf8().constData());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail(archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
        if (datei) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(reader.get(), &buffer, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d < ARCHIVE_WARN)
                    return fail(archivFehler(reader.get(), QStringLiteral("Archiv ist beschädigt")));
                // Counts the bytes really delivered, before they are written. With a limit of
                // 1000, blocks of 600 and 400 pass, while 600 and 500 make 1100 and fail without
                // the second block reaching the disk.
                gesamt += qint64(size);
                if (gesamt > grenze)
                    return fail(zuGross);
                if (archive_write_data_block(writer.get(), buffer, size, offset) < ARCHIVE_WARN)
                    return fail(
                        archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail(archivFehler(writer.get(), QStringLiteral("Datei kann nicht geschrieben werden: ") + name));
    }
    // Closing does the work libarchive has put off, such as folder times, and can fail itself. It
    // has to happen before einsetzen moves the files.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(archivFehler(writer.get(), QStringLiteral("Dateien können nicht abgeschlossen werden")));
    return true;
}

bool TFrmHttpsUpdate::einsetzen(const QString& stagingOrdner, bool programmTauschen, QString* fehler)
{
    const QString ordner = programmOrdner();
    // Nothing is moved when one of the places is a link.
    const QStringList verweis = verweisImZiel(stagingOrdner, ordner);
    if (!verweis.isEmpty()) {
        *fehler = QStringLiteral("Ziel ist ein Verweis, nichts wird hineingeschrieben: ") + verweis.join(u'/');
        return false;
    }
    // Library archives need no program file and are merged into the folder as they are.
    if (!programmTauschen)
        return verschiebeInhalt(stagingOrdner, ordner, {}, fehler);

    const QString programm = strProgrammDatei.isEmpty() ? QCoreApplication::applicationFilePath()
                                                        : QFileInfo(strProgrammDatei).absoluteFilePath();
    const QString name = QFileInfo(programm).fileName();
    // The archive has to hold the program under the name of the installed file, at its top level.
    // This is checked before anything is moved.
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
    const auto rename = [this](const QString& von, const QString& nach) {
        return umbenennen ? umbenennen(von, nach) : QFile::rename(von, nach);
    };
    // For a program "brelinka.exe" or "brelinka" this is "brelinka.old". KillTask builds the same
    // name to find copies still running from the renamed file, so both must change together.
    const QString alt = QDir(ordner).filePath(QFileInfo(programm).completeBaseName() + QStringLiteral(".old"));
    // exists() follows links and is false for a dangling one, so isSymLink is asked too; either
    // would be in the way of the rename.
    if ((QFileInfo::exists(alt) || QFileInfo(alt).isSymLink()) && !QFile::remove(alt)) {
        *fehler = QStringLiteral("Alte Programmdatei kann nicht gelöscht werden");
        return false;
    }
    const bool hatteProgramm = QFileInfo::exists(programm);
    // The running program is renamed, not overwritten: its process goes on with the renamed file
    // while the name becomes free.
    if (hatteProgramm && !rename(programm, alt)) {
        *fehler = QStringLiteral("Programmdatei kann nicht umbenannt werden");
        return false;
    }
    if (!rename(neu, programm)) {
        // Puts the old program back under its name, so that a failed swap still leaves one to
        // start.
        if (hatteProgramm)
            rename(alt, programm);
        *fehler = QStringLiteral("Neue Programmdatei kann nicht eingesetzt werden");
        return false;
    }
    // The unpacked file may have come without an execute bit, and the new program could then not
    // be started.
    QFile::setPermissions(programm, QFile::permissions(programm) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return true;
}

bool TFrmHttpsUpdate::StarteUpdate() { return ladeUndSetzeEin(strHttpsLink + kProgrammArchiv, kProgrammArchiv, true); }

bool TFrmHttpsUpdate::bibliothekLaden(const QString& archivName)
{
    // Libraries are the same for every channel, so the address is built from the base and not from
    // strHttpsLink.
    return ladeUndSetzeEin(strBasisAdresse + QStringLiteral("/update/installer/") + archivName, archivName, false);
}

bool TFrmHttpsUpdate::ladeUndSetzeEin(const QString& adresse, const QString& archivName, bool mitProgramm)
{
    const QString archiv = QDir(downloadOrdner()).filePath(archivName);
    // Removes an archive of an earlier run, so that it cannot be unpacked in place of the new one.
    QFile::remove(archiv);
    if (anzeige.zeigen)
        anzeige.zeigen();
    // Each return after the window has been shown goes through here, so it is closed on failure
    // too.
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
    const auto notiz = [this](const QString& text) { UpdateNotes(text); };
    // einsetzen runs only after complete unpacking; a failure of either leaves its text in
    // `fehler`.
    if (!entpacke(archiv, staging.path(), entpackGrenze(programmOrdner()), &fehler, notiz)
        || !einsetzen(staging.path(), mitProgramm, &fehler)) {
        UpdateNotes(QStringLiteral("F E H L E R : ") + fehler);
        return schliessen(false);
    }
    // Shown before beenden, which may end this very process.
    platform::showMessage(platform::DialogKind::Warnung,
                          QStringLiteral("Das Programm wird jetzt beendet, bitte starten sie es neu."));
    // For the running program without an `eigenesEnde` handler, KillTask does not return on Linux;
    // the lines below run in the other cases.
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
    // Holds the plain and the canonical form of both paths, because /proc reports a program with
    // links resolved.
    QStringList namen;
    for (const QString& pfad :
         {programm.absoluteFilePath(),
          QDir(programm.absolutePath()).filePath(programm.completeBaseName() + QStringLiteral(".old"))}) {
        namen << pfad;
        const QString kanonisch = QFileInfo(pfad).canonicalFilePath();
        if (!kanonisch.isEmpty())
            namen << kanonisch;
    }
    // Only processes of this user are considered, or of the one given in prozessBenutzer.
    const uint benutzer = prozessBenutzer.value_or(uint(::getuid()));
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
        // readlink writes no terminating zero, so the text is cut by the returned length. Zero or
        // less means the process has gone or may not be read, and it is skipped.
        const ssize_t laenge = ::readlink(QFile::encodeName(ordner + QStringLiteral("/exe")).constData(), ziel,
                                          sizeof ziel - 1);
        if (laenge <= 0)
            continue;
        QString exe = QFile::decodeName(QByteArray(ziel, int(laenge)));
        // Linux appends this mark, 10 characters with its blank, when the file of a running
        // process has been deleted; without the cut the path would not match.
        if (exe.endsWith(u" (deleted)"))
            exe.chop(10);
        if (!namen.contains(exe))
            continue;
        // Noted for later: ending this process now would leave the copies further down the list
        // running.
        if (pid == eigener) {
            selbst = true;
            continue;
        }
        // SIGTERM lets the other copy finish by itself. The count covers signals delivered,
        // without waiting for the processes to end and without this one.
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
