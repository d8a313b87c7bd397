#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The self-update and the download of the runtime libraries over HTTPS.
//
// The channel's version file names the offered version; a newer one is
// fetched as a 7z archive, unpacked into a staging folder and only then
// swapped in: the program file becomes "<name>.old" and the new one takes
// its place. A failed or partial download or unpack leaves the old program
// where it was. Archive entries that would leave their folder (absolute
// paths, "..", links pointing out) fail the whole unpack.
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
    // The rule on its own: never when the offered major number is 0 or below
    // the own one; always when above; with equal major numbers when the
    // offered minor number is greater.
    static bool CheckOnlineVersion(const QString& lokal, const QString& angeboten);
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

    // Ends every process of this user that runs the program file `sDatei`
    // (also under its ".old" name after a swap), the own one last. Returns
    // the number of other processes ended.
    int KillTask(const QString& sDatei);
    void UpdateNotes(const QString& text);

    // Unpacks a 7z archive into `zielOrdner` (created when missing). Refuses
    // the whole archive when an entry leaves the folder; false with `fehler`
    // set on any failure, and then nothing of it is left in the folder.
    static bool entpacke(const QString& archiv, const QString& zielOrdner, QString* fehler);

    // Limit of the unpacked size of one archive.
    static constexpr qint64 kMaxEntpackt = qint64(2) * 1024 * 1024 * 1024;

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
