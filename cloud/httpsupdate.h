#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;
struct archive_entry;

// The self-update and the download of the runtime libraries over HTTPS.
//
// The channel's version file names the offered version; a newer one is
// fetched as a 7z archive, unpacked into a staging folder and only then
// swapped in: the program file becomes "<name>.old" and the new one takes
// its place. A failed or partial download or unpack leaves the old program
// where it was. Archive entries that would leave their folder (absolute
// paths, "..", unsafe names) and links of any kind fail the whole unpack;
// entries of the user's data are skipped; nothing is moved into or through
// a link in the program folder.
class TFrmHttpsUpdate : public QObject {
    Q_OBJECT
public:
    explicit TFrmHttpsUpdate(QObject* parent = nullptr);

    // Channel address: base address + "/update" + folder, ending with "/";
    // empty until the login chooses a channel.
    QString strHttpsLink;

    // The own and the offered version and their numbers.
    QString strAppVersion;
    QString strUpdVersion;
    int iAppHauptVersion = 0;
    int iAppNebenVersion = 0;
    int iUpdHauptVersion = 0;
    int iUpdNebenVersion = 0;
    // The local file and the address of the current download.
    QString strLokaleDatei;
    QString strHttpsDatei;

    // Settings: the update server's https base address (without a trailing
    // "/"; anything else leaves it empty) and the channel table, tenant server
    // address to channel folder. Read from the operator's settings by
    // LadeEinstellungen (constructor); tests may set them directly.
    QString strBasisAdresse;
    QList<QPair<QString, QString>> kanaele;
    // The program file and the folder for the downloaded files. Defaults:
    // the running program and the base folder.
    QString strProgrammDatei;
    QString strDownloadOrdner;

    // Where the lines, the window and the progress go (the update log
    // window); without them the lines only go to the program's log.
    struct Anzeige {
        std::function<void(const QString& text)> addEntry;
        std::function<void()> zeigen;
        std::function<void()> schliessen;
        std::function<void(qint64 received, qint64 total)> fortschritt;
    };
    Anzeige anzeige;
    // Asks whether to update (own, offered version); default: FmUpdateCheck.
    std::function<bool(const QString& lokal, const QString& angeboten)> frage;
    // Ends the own process after a successful update (default: at once, with
    // exit code 0 and without saving logs).
    std::function<void()> eigenesEnde;
    // The free bytes of the file system that holds a folder; default:
    // QStorageInfo's figure.
    std::function<qint64(const QString& ordner)> freierPlatz;
    // The renames of the program swap; default: QFile::rename.
    std::function<bool(const QString& von, const QString& nach)> umbenennen;
    // The user whose processes KillTask ends; default: the own one.
    std::optional<uint> prozessBenutzer;
    // Cap of the unpacked size of one archive; default kMaxEntpackt.
    qint64 maxEntpackt = kMaxEntpackt;

    // Setting keys in the operator's settings.
    static constexpr auto kBasisAdresseKey = "Update/BaseAddress";
    static constexpr auto kKanalKeyPrefix = "Update/Channel_";  // + folder without "/": tenant server address
    // The channel folders of the table, in its order.
    static QStringList kanalOrdner();
    void LadeEinstellungen();

    // Chooses the channel of the cloud server's update link: trimmed,
    // compared exactly; without a match strHttpsLink keeps its value.
    void GetHttpsLink(const QString& sLink);
    void SetHttpsLink(const QString& sOrdner);

    // Version check at the start; asks and updates when a newer version is
    // offered. Fails silently.
    void CheckUpdate();
    // Fetches the version file; true when it gave a first line.
    bool LadeVersionText();
    bool CheckOnlineVersion() const;
    // The rule on the two texts (below).
    static bool CheckOnlineVersion(const QString& lokal, const QString& angeboten);
    // The rule: never when the offered major number is 0 or below the own
    // one; always when above; with equal major numbers when the offered minor
    // number is greater.
    static bool istNeuer(int lokalHaupt, int lokalNeben, int angebotenHaupt, int angebotenNeben);
    // The offered version of a version file: its first line, trimmed
    // (a version is short: at most 255 bytes of it are read); empty when the
    // file has none.
    static QString leseVersion(QIODevice& datei);
    static int hauptVersion(const QString& version);
    static int nebenVersion(const QString& version);
    // 1: own version, 2: offered version, anything else empty.
    QString GetVersion(int iAppArt) const;

    // Downloads, unpacks and swaps in the new program. Returns true when the
    // new program is in place (the program has then been ended, unless
    // eigenesEnde returns).
    bool StarteUpdate();
    // Downloads and unpacks a library archive beside the program.
    bool StarteDownload_SQlite();
    bool StarteDownload_SSL();

    // Ends every process of the user (prozessBenutzer) that runs the program
    // file `sDatei` (also under its ".old" name after a swap), the own one last. Returns
    // the number of other processes ended.
    int KillTask(const QString& sDatei);
    void UpdateNotes(const QString& text);

    // The kinds of archive entries and what the unpacker does with one.
    enum class EintragsArt { Datei, Ordner, Verweis, Hardlink, Andere };
    struct Entscheid {
        enum class Art { Entpacken, Benutzerdaten, Abgewiesen };
        Art art = Art::Abgewiesen;
        QStringList teile;  // the path's parts below the folder, "." parts dropped
        QString grund;  // for Abgewiesen: the update-log text naming the entry
    };
    // Entpacken: a file or folder whose every part is a safe name
    // (platform/safename) and no short-name alias ("DATEN~1"). Benutzerdaten:
    // such an entry whose first part names the user's data. Abgewiesen:
    // anything else, every link among it.
    static Entscheid pruefeEintrag(const QString& name, EintragsArt art);
    static Entscheid pruefeEintrag(archive_entry* entry);
    // Whether the first part of a path below the program folder names the
    // user's data (folders and files of kBenutzerdaten, in any case).
    static bool istBenutzerdaten(const QString& ersterTeil);
    static const QStringList kBenutzerdaten;

    // Unpacks a 7z archive into `zielOrdner` (created when missing). Refuses
    // the whole archive when an entry is refused or the unpacked total passes
    // `grenze` bytes; false with `fehler` set on any failure, and then the
    // folder is removed. Skipped entries of the user's data each give one
    // line to `notiz`.
    static bool entpacke(const QString& archiv, const QString& zielOrdner, qint64 grenze, QString* fehler,
                         const std::function<void(const QString&)>& notiz = {});

    // Cap of the unpacked size of one archive, and the space left free on
    // the program folder's file system after unpacking.
    static constexpr qint64 kMaxEntpackt = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 kPlatzReserve = qint64(256) * 1024 * 1024;
    // The unpacked size allowed for an archive: the cap, or the free space
    // less the reserve when that is smaller.
    qint64 entpackGrenze(const QString& ordner) const;

private:
    QString programmOrdner() const;
    QString downloadOrdner() const;
    bool lade(const QString& adresse, const QString& lokaleDatei);
    bool bibliothekLaden(const QString& archivName);
    // Fetches the archive, unpacks it into a staging folder and moves it into place.
    bool ladeUndSetzeEin(const QString& adresse, const QString& archivName, bool mitProgramm);
    bool einsetzen(const QString& stagingOrdner, bool programmTauschen, QString* fehler);
    void beenden();
};

extern TFrmHttpsUpdate* FrmHttpsUpdate;
