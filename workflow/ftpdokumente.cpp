/*
 * Moves files between local folders and an FTP server through libcurl, with one client class and
 * two windows on top of it. leseFtpKonto supplies the account; anmelden must succeed before a
 * folder is listed or made or a file is transferred, and these operations run through
 * Impl::vorbereiten and then Impl::ausfuehren on one curl handle. TFmUpload sends its outbox as
 * soon as it is shown and deletes what was sent; TFmFtpDokumente moves single files and browses
 * folders. Transfers block, but the progress callback keeps the windows painting. Protocol lines
 * and percentages reach the windows through callbacks set in their constructors.
 */
#include "workflow/ftpdokumente.h"

#include "app/dbvalues.h"
#include "app/operatorsettings.h"
#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/safename.h"
#include "platform/secrets.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

Q_LOGGING_CATEGORY(lcFtp, "brelinka.ftp")

namespace {

// Written by fuelleLokal and fuelleRemote and read back by the windows to tell folders from files,
// so the text with its two blanks must be the same in both uses.
const QString kDirPrefix = QStringLiteral("<DIR>  ");
constexpr int kMaxLogLines = 255;

// curl_global_init belongs before the first handle and is meant to run once per program, so
// call_once guards it for the clients of both windows.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "/Anlagen/A 7" as the path of an ftp URL from the server's root.
QByteArray urlPfad(const QString& pfad)
{
    // The encoded slash %2F makes the path start at the server's root instead of the log-on
    // folder. "/Anlagen/A 7" becomes "/%2FAnlagen/A%207"; an empty path gives "/%2F".
    QByteArray result = "/%2F";
    const QStringList teile = pfad.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < teile.size(); ++i) {
        if (i > 0)
            result += '/';
        // Encoded piece by piece, so the slashes between folders stay separators while a blank, #
        // or ? inside a name does not break the URL.
        result += QUrl::toPercentEncoding(teile[i]);
    }
    return result;
}

// One line of a Unix-style listing: type and rights, links, owner, group,
// size, month, day, time or year, name.
bool leseZeile(const QString& zeile, FtpClient::Eintrag& eintrag)
{
    // "drwxr-xr-x 2 ftp ftp 4096 Jan 5 12:30 A 7" gives the folder "A 7" with size 4096. The name
    // is the rest of the line after one blank, so blanks inside it survive. Lines of another form,
    // such as "total 12", do not match.
    static const QRegularExpression muster(
        QStringLiteral(R"(^([dl\-])\S*\s+\d+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\d+\s+[\d:]+\s(.+)$)"));
    const QRegularExpressionMatch match = muster.match(zeile);
    if (!match.hasMatch())
        return false;
    eintrag.verzeichnis = match.captured(1) == QLatin1String("d");
    eintrag.groesse = match.captured(2).toLongLong();
    eintrag.name = match.captured(3);
    // A link is listed as "akt -> alt", and only "akt" is its name on the server. It counts as a
    // file, since its type letter is not d.
    if (match.captured(1) == QLatin1String("l"))
        eintrag.name = eintrag.name.section(QStringLiteral(" -> "), 0, 0);
    return true;
}

}  // namespace

FtpKonto leseFtpKonto()
{
    FtpKonto konto;
    try {
        // Takes the row with the lowest SatzID. When the query fails or finds no row, the server
        // name stays empty and anmelden refuses it.
        QSqlQuery select = db::prepared(
            QStringLiteral("Select ftpServer, Benutzer, Kennword from Anlagen_BMA_Setting order by SatzID limit 1"));
        db::run(select);
        if (select.next()) {
            konto.ftpServer = db::readText(select.value(0)).trimmed();
            konto.Benutzer = db::readText(select.value(1)).trimmed();
            // Not trimmed, unlike the other two: blanks can belong to a password.
            konto.Kennword = platform::revealSecret(db::readText(select.value(2)));
        }
    } catch (const platform::Error& error) {
        qCWarning(lcFtp) << "the FTP account cannot be read:" << error.message();
    }
    return konto;
}

// ---------------------------------------------------------------------------
// FtpClient

struct FtpClient::Impl {
    CURL* curl = nullptr;
    FtpKonto konto;
    QByteArray host;
    // libcurl reads this buffer in place (CURL_BLOB_NOCOPY), so it must stay unchanged from
    // vorbereiten until the operation has ended.
    QByteArray caBlob;
    FtpClient* owner = nullptr;
    QByteArray received;
    // quelle and ziel point to a local object of hochladen or herunterladen and are null outside
    // of them.
    QFile* quelle = nullptr;
    QSaveFile* ziel = nullptr;
    long tlsStufe = CURLUSESSL_ALL;  // the log-on settles it for the session
    // Lets anmelden tell a refused TLS from other failures without reading the error text.
    CURLcode letzterCode = CURLE_OK;

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // The protocol lines, and of libcurl's own notes only the one that names the TLS in use.
        const QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
        if (type == CURLINFO_TEXT ? !text.startsWith(QLatin1String("SSL connection using"))
                                  : type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
            return 0;
        // One call can carry several lines; they are checked by zeigbar one at a time, so a hidden
        // line does not take its neighbours with it.
        for (QString zeile : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            zeile = zeile.trimmed();
            if (zeile.isEmpty() || !FtpClient::zeigbar(zeile, impl->konto.Kennword))
                continue;
            if (impl->owner->protokoll)
                impl->owner->protokoll(zeile);
        }
        return 0;
    }

    static size_t sammle(char* data, size_t size, size_t count, void* self)
    {
        static_cast<Impl*>(self)->received.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }

    static size_t schreibe(char* data, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        const qint64 n = static_cast<qint64>(size * count);
        // A count other than the one offered makes libcurl stop with a write error, so a failed
        // write ends the download.
        return impl->ziel && impl->ziel->write(data, n) == n ? size * count : 0;
    }

    static size_t lies(char* buffer, size_t size, size_t count, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // To libcurl 0 bytes mean the end of the file. A read error or a missing source must
        // therefore abort, or a cut-off upload would look complete.
        const qint64 n = impl->quelle ? impl->quelle->read(buffer, static_cast<qint64>(size * count)) : -1;
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }

    static int fortschritt(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        auto* impl = static_cast<Impl*>(self);
        // An upload sets ultotal, a download dltotal; while neither is known no percentage is
        // reported. 512 of 2048 bytes give 25.
        const curl_off_t total = ultotal > 0 ? ultotal : dltotal;
        const curl_off_t now = ultotal > 0 ? ulnow : dlnow;
        if (impl->owner->fortschritt && total > 0)
            impl->owner->fortschritt(static_cast<int>(std::clamp<curl_off_t>(now * 100 / total, 0, 100)));
        // curl_easy_perform blocks the calling thread, so the windows are repainted from here.
        // User input is held back, so that a click cannot start a second operation on the busy
        // handle.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return 0;
    }

    // Resets the handle to the account's settings for one operation on `pfad`.
    void vorbereiten(const QByteArray& pfad)
    {
        // The reset clears leftovers such as UPLOAD, NOBODY or QUOTE from the operation before,
        // but keeps the open connection, so the log-on can be reused. Options special to one
        // operation must therefore be set after vorbereiten.
        curl_easy_reset(curl);
        const QByteArray url = "ftp://" + host + pfad;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // libcurl copies string options, so these temporaries may end with the statement.
        curl_easy_setopt(curl, CURLOPT_USERNAME, konto.Benutzer.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, konto.Kennword.toUtf8().constData());
        // An empty proxy also overrides proxy settings from the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // CURLUSESSL_ALL demands TLS for commands and data alike and fails without it; the level
        // comes from anmelden.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, tlsStufe);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // With no certificates collected, libcurl keeps its own default.
        if (!caBlob.isEmpty()) {
            curl_blob blob{caBlob.data(), static_cast<size_t>(caBlob.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
        // Less than 1 byte per second for 60 seconds counts as stalled and ends the transfer. No
        // limit is set on the total time, so a large file may take as long as it needs.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // Without VERBOSE libcurl does not call the debug function, and without NOPROGRESS at 0 it
        // does not call the progress function.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::debug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::fortschritt);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Collects the answer in memory, as liste needs it; herunterladen replaces this function
        // by schreibe afterwards.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::sammle);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        received.clear();
    }

    bool ausfuehren(QString& fehler)
    {
        const CURLcode code = curl_easy_perform(curl);
        letzterCode = code;
        if (code == CURLE_OK)
            return true;
        long antwort = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &antwort);
        fehler = QString::fromUtf8(curl_easy_strerror(code));
        // A reply code of 400 or more is a refusal by the server and is appended, for example "
        // (550)"; a lower code would not explain the failure.
        if (antwort >= 400)
            fehler += QStringLiteral(" (%1)").arg(antwort);
        return false;
    }
};

FtpClient::FtpClient() : d(std::make_unique<Impl>())
{
    initCurl();
    d->owner = this;
    d->curl = curl_easy_init();
}

FtpClient::~FtpClient()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

// Hides log-on commands and lines holding the password. The search is case-sensitive, so a reply
// such as "230 User logged in" stays visible.
bool FtpClient::zeigbar(const QString& zeile, const QString& kennwort)
{
    if (zeile.contains(QLatin1String("PASS")) || zeile.contains(QLatin1String("USER")))
        return false;
    // A text always contains the empty string, so without the first test an empty password would
    // hide the whole protocol.
    return kennwort.isEmpty() || !zeile.contains(kennwort);
}

// The log-on is proved by listing `pfad`, so a folder that cannot be listed counts as a failed
// log-on as well.
bool FtpClient::anmelden(const FtpKonto& konto, const QString& pfad)
{
    m_angemeldet = false;
    m_fehler.clear();
    if (!d->curl) {
        m_fehler = QStringLiteral("Der FTP-Client ist nicht verfügbar.");
        return false;
    }
    QString host = konto.ftpServer.trimmed();
    host.remove(QRegularExpression(QStringLiteral("^ftps?://"), QRegularExpression::CaseInsensitiveOption));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    // These characters would shift the borders between user, host and path in the URL, so such an
    // entry is refused rather than cut.
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@'))
        || host.contains(QRegularExpression(QStringLiteral("[\\x00-\\x20]")))) {
        m_fehler = QStringLiteral("Ungültiger FTP-Server \"%1\"").arg(konto.ftpServer);
        return false;
    }
    d->konto = konto;
    d->host = host.toUtf8();
    d->caBlob.clear();
    for (const QSslCertificate& certificate : platform::http::sslConfiguration().caCertificates())
        d->caBlob += certificate.toPem();
    QList<Eintrag> eintraege;
    // Set ahead of the result because liste refuses to run while logged out; the real outcome
    // replaces it at the end.
    m_angemeldet = true;
    d->tlsStufe = CURLUSESSL_ALL;
    bool ok = liste(pfad, eintraege);
    // Only a server that refuses TLS outright is used without it, and only
    // when the operator allows it; a certificate that fails never falls back.
    if (!ok && d->letzterCode == CURLE_USE_SSL_FAILED) {
        if (OperatorSettings::flag(QString::fromLatin1(OperatorSettings::kFtpAllowPlain))) {
            // The lower level stays in tlsStufe, so later operations of this session use it too;
            // the next anmelden starts with TLS again.
            d->tlsStufe = CURLUSESSL_NONE;
            ok = liste(pfad, eintraege);
        } else {
            m_fehler = QStringLiteral("Der FTP-Server %1 bietet kein TLS an; ohne TLS wird nichts übertragen "
                                      "(Brelinka.ini: %2)")
                           .arg(host, QString::fromLatin1(OperatorSettings::kFtpAllowPlain));
        }
    }
    m_angemeldet = ok;
    return ok;
}

bool FtpClient::ohneTls() const { return m_angemeldet && d->tlsStufe == CURLUSESSL_NONE; }

// Leaves a warning for an upload or download without TLS; in a session with TLS it does nothing.
void FtpClient::meldeOhneTls(const char* richtung, const QString& pfad) const
{
    if (ohneTls())
        qCWarning(lcFtp).noquote() << QStringLiteral("FTP ohne TLS (%1): %2 %3 auf %4")
                                          .arg(QString::fromLatin1(OperatorSettings::kFtpAllowPlain),
                                               QString::fromLatin1(richtung), pfad, QString::fromUtf8(d->host));
}

void FtpClient::abmelden()
{
    m_angemeldet = false;
    if (d->curl) {
        // Dropping the handle closes its connection. A new one is made at once so that anmelden
        // can be called again; its settings come back with vorbereiten.
        curl_easy_cleanup(d->curl);
        d->curl = curl_easy_init();
    }
}

bool FtpClient::liste(const QString& pfad, QList<Eintrag>& eintraege)
{
    // Cleared first, so a failed listing leaves no old entries with the caller.
    eintraege.clear();
    if (!m_angemeldet) {
        m_fehler = QStringLiteral("Nicht angemeldet");
        return false;
    }
    // The closing slash tells libcurl to list the folder; without it the path would be fetched as
    // a file.
    d->vorbereiten(urlPfad(pfad) + '/');
    if (!d->ausfuehren(m_fehler))
        return false;
    for (const QString& zeile : QString::fromUtf8(d->received).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        Eintrag eintrag;
        // Unreadable lines are skipped without an error. As ".." is dropped too, the remote lists
        // offer no entry for the parent folder.
        if (leseZeile(zeile.trimmed(), eintrag) && eintrag.name != QLatin1String(".")
            && eintrag.name != QLatin1String(".."))
            eintraege << eintrag;
    }
    return true;
}

bool FtpClient::verzeichnisAnlegen(const QString& pfad)
{
    if (!m_angemeldet) {
        m_fehler = QStringLiteral("Nicht angemeldet");
        return false;
    }
    // QUOTE commands run after the log-on and before the transfer, so the URL only has to be
    // valid: the root is used, and NOBODY suppresses its listing.
    d->vorbereiten(urlPfad(QString()) + '/');
    // A command takes the plain path, not the percent-encoded form of a URL. Servers normally
    // refuse to make a folder that exists, which gives false here.
    curl_slist* befehle = curl_slist_append(nullptr, ("MKD " + pfad.toUtf8()).constData());
    curl_easy_setopt(d->curl, CURLOPT_QUOTE, befehle);
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    const bool ok = d->ausfuehren(m_fehler);
    // The handle holds a pointer to the list, not a copy, so it is taken out before the list is
    // freed.
    curl_easy_setopt(d->curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(befehle);
    return ok;
}

bool FtpClient::hochladen(const QString& lokal, const QString& pfad)
{
    if (!m_angemeldet) {
        m_fehler = QStringLiteral("Nicht angemeldet");
        return false;
    }
    // Opened before the server is contacted, so an unreadable file changes nothing there.
    QFile quelle(lokal);
    if (!quelle.open(QIODevice::ReadOnly)) {
        m_fehler = quelle.errorString();
        return false;
    }
    meldeOhneTls("Upload", pfad);
    d->vorbereiten(urlPfad(pfad));
    d->quelle = &quelle;
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->curl, CURLOPT_READFUNCTION, &Impl::lies);
    curl_easy_setopt(d->curl, CURLOPT_READDATA, d.get());
    // The size gives the progress callback its total.
    curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(quelle.size()));
    // Makes folders missing in the remote path, so the upload does not depend on
    // verzeichnisAnlegen having worked. RETRY tries to enter the folder again even if making it
    // failed, for example because another client was faster.
    curl_easy_setopt(d->curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    const bool ok = d->ausfuehren(m_fehler);
    // The local QFile ends with this method, so the pointer must not outlive it.
    d->quelle = nullptr;
    return ok;
}

bool FtpClient::herunterladen(const QString& pfad, const QString& lokal)
{
    if (!m_angemeldet) {
        m_fehler = QStringLiteral("Nicht angemeldet");
        return false;
    }
    // QSaveFile leaves an existing local file untouched until commit, so a broken download does
    // not destroy it.
    QSaveFile ziel(lokal);
    if (!ziel.open(QIODevice::WriteOnly)) {
        m_fehler = ziel.errorString();
        return false;
    }
    meldeOhneTls("Download", pfad);
    d->vorbereiten(urlPfad(pfad));
    d->ziel = &ziel;
    // Must follow vorbereiten, which sets sammle; WRITEDATA already points to the Impl.
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, &Impl::schreibe);
    const bool ok = d->ausfuehren(m_fehler);
    d->ziel = nullptr;
    if (!ok) {
        ziel.cancelWriting();
        return false;
    }
    if (!ziel.commit()) {
        m_fehler = ziel.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Shared parts of the windows

void UpdateNotes(QListWidget* liste, const QString& zeile)
{
    // Applies the log-on filter once more, for lines that did not come through Impl::debug.
    if (!liste || zeile.contains(QLatin1String("PASS")) || zeile.contains(QLatin1String("USER")))
        return;
    liste->addItem(zeile);
    // takeItem hands the item to the caller, so it must be deleted here. The oldest lines go first
    // until 255 are left.
    while (liste->count() > kMaxLogLines)
        delete liste->takeItem(0);
    if (liste->count() > 3)
        liste->scrollToItem(liste->item(liste->count() - 1));
}

namespace {

// Fills `liste` with the entries of a local folder (with "." and ".." when
// `mitPunkten`), folders as "<DIR>  " + name, and their sizes in `groessen`.
void fuelleLokal(QListWidget* liste, QStringList& groessen, const QString& ordner, bool mitPunkten)
{
    liste->clear();
    groessen.clear();
    QDir::Filters filter = QDir::AllEntries | QDir::Hidden | QDir::System;
    if (!mitPunkten)
        filter |= QDir::NoDotAndDotDot;
    const QFileInfoList eintraege = QDir(ordner).entryInfoList(filter, QDir::Name);
    for (const QFileInfo& info : eintraege) {
        liste->addItem(info.isDir() ? kDirPrefix + info.fileName() : info.fileName());
        // The size gets the same index as its list row, because DateienHochladen looks it up by
        // row. A folder counts as 0.
        groessen << QString::number(info.isDir() ? 0 : info.size());
    }
}

// Pairs rows and sizes as fuelleLokal does, but a folder keeps the size the server reported.
void fuelleRemote(QListWidget* liste, QStringList& groessen, const QList<FtpClient::Eintrag>& eintraege)
{
    liste->clear();
    groessen.clear();
    for (const FtpClient::Eintrag& eintrag : eintraege) {
        liste->addItem(eintrag.verzeichnis ? kDirPrefix + eintrag.name : eintrag.name);
        groessen << QString::number(eintrag.groesse);
    }
}

QListWidget* mitTitel(QVBoxLayout* layout, const QString& titel, const QString& objectName, QWidget* parent)
{
    layout->addWidget(new QLabel(titel, parent));
    auto* liste = new QListWidget(parent);
    liste->setObjectName(objectName);
    layout->addWidget(liste);
    return liste;
}

}  // namespace

TFormFtpprogress::TFormFtpprogress(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Progress"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    ProgressBar1 = new QProgressBar(this);
    // Matches the 0 to 100 that Impl::fortschritt reports.
    ProgressBar1->setRange(0, 100);
    btnAbbruch = new QPushButton(QStringLiteral("Abbruch"), this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(btnAbbruch, 0, Qt::AlignRight);
}

// ---------------------------------------------------------------------------
// TFmUpload

TFmUpload::TFmUpload(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dateien hochladen"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    auto* listen = new QHBoxLayout;
    auto* links = new QVBoxLayout;
    auto* rechts = new QVBoxLayout;
    lst_Lokal = mitTitel(links, QStringLiteral("Vorhandene Dateien"), QStringLiteral("lst_Lokal"), this);
    lst_FTP = mitTitel(rechts, QStringLiteral("FTP Dateien"), QStringLiteral("lst_FTP"), this);
    listen->addLayout(links);
    listen->addLayout(rechts);
    layout->addLayout(listen, 2);
    auto* logTeil = new QVBoxLayout;
    lst_Log = mitTitel(logTeil, QStringLiteral("LOG"), QStringLiteral("lst_Log"), this);
    layout->addLayout(logTeil, 1);
    auto* knoepfe = new QHBoxLayout;
    btnHochladen = new QPushButton(QStringLiteral("Datein hochladen"), this);
    btnSchliessen = new QPushButton(QStringLiteral("Schließen"), this);
    knoepfe->addWidget(btnHochladen);
    knoepfe->addStretch();
    knoepfe->addWidget(btnSchliessen);
    layout->addLayout(knoepfe);
    FormFtpprogress = new TFormFtpprogress(this);

    connect(btnHochladen, &QPushButton::clicked, this, &TFmUpload::DateienHochladen);
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    // Set before the first log-on, which already reports protocol lines.
    m_ftp.protokoll = [this](const QString& zeile) { log(zeile); };
    m_ftp.fortschritt = [this](int prozent) { FormFtpprogress->ProgressBar1->setValue(prozent); };
}

TFmUpload::~TFmUpload() = default;

void TFmUpload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_fertig = false;
    // The window paints before the transfer starts.
    QTimer::singleShot(0, this, [this] {
        // FormShow runs the whole upload, so m_fertig turns true only after the outbox has been
        // worked through.
        FormShow();
        m_fertig = true;
    });
}

void TFmUpload::done(int result)
{
    // accept and reject both go through done, so the session is ended in this one place.
    if (State == 2)
        Logout();
    QDialog::done(result);
}

// The part before the first "_" names the remote folder: "4711_Plan_2.pdf" gives "4711". Without
// "_", or with it in front, the result is empty and the file goes straight into the base folder.
QString TFmUpload::HoleVerzeichnissAusDatei(const QString& datei)
{
    const qsizetype pos = datei.indexOf(QLatin1Char('_'));
    return pos < 0 ? QString() : datei.left(pos);
}

void TFmUpload::FormShow()
{
    // State 1 means logged out and 2 logged in. Login acts only in state 1, so it has to be set
    // first.
    State = 1;
    LocFileSizes.clear();
    RemFileSizes.clear();
    m_lokal = QDir(platform::baseFolder()).filePath(QStringLiteral("Upload"));
    QDir().mkpath(m_lokal);
    UpdateLocal();
    Login();
    // Runs even after a failed log-on: LadeDateiHoch then logs the files as not sent, and they
    // stay in the outbox.
    DateienHochladen();
}

void TFmUpload::UpdateLocal() { fuelleLokal(lst_Lokal, LocFileSizes, m_lokal, true); }

void TFmUpload::UpdateRemote()
{
    QList<FtpClient::Eintrag> eintraege;
    if (!m_ftp.liste(m_remotePfad, eintraege)) {
        log(m_ftp.fehler());
        // A failed listing is treated as a lost session, so LadeDateiHoch refuses further files
        // until the next log-on.
        m_ftp.abmelden();
        State = 1;
        bOnLineStatus = false;
        return;
    }
    fuelleRemote(lst_FTP, RemFileSizes, eintraege);
}

void TFmUpload::Login()
{
    bOnLineStatus = false;
    if (State != 1)
        return;
    m_remotePfad = QStringLiteral("/Anlagen");
    if (!m_ftp.anmelden(leseFtpKonto(), m_remotePfad)) {
        log(m_ftp.fehler());
        return;
    }
    State = 2;
    bOnLineStatus = true;
    UpdateRemote();
}

void TFmUpload::Logout()
{
    if (State == 2)
        m_ftp.abmelden();
    State = 1;
    bOnLineStatus = false;
}

// Unlike Logout, this resets the client whatever State says.
void TFmUpload::Disconnect()
{
    m_ftp.abmelden();
    State = 1;
    bOnLineStatus = false;
}

bool TFmUpload::IstVerzeichnisDa(const QString& verzeichnis)
{
    // Tries to make the folder instead of looking for it. False can therefore also mean that it
    // exists already, and LadeDateiHoch goes on whatever comes back.
    if (!m_ftp.verzeichnisAnlegen(m_remotePfad + QLatin1Char('/') + verzeichnis)) {
        log(m_ftp.fehler());
        return false;
    }
    QList<FtpClient::Eintrag> eintraege;
    if (!m_ftp.liste(m_remotePfad, eintraege))
        log(m_ftp.fehler());
    return true;
}

bool TFmUpload::sende(const QString& lokal, const QString& entfernt, const QString& label)
{
    // The label "Upload " with its trailing blank selects a separate window title; another label
    // serves as the title too.
    FormFtpprogress->setWindowTitle(label == QLatin1String("Upload ") ? QStringLiteral("Upload in Arbeit") : label);
    FormFtpprogress->Label1->setText(label);
    FormFtpprogress->ProgressBar1->setValue(0);
    // Shown before the blocking call; the progress callback then keeps it painted.
    FormFtpprogress->show();
    const bool ok = m_ftp.hochladen(lokal, entfernt);
    FormFtpprogress->hide();
    if (!ok)
        log(m_ftp.fehler());
    return ok;
}

bool TFmUpload::LadeDateiHoch(const QString& datei, qint64 groesse)
{
    const QString verzeichnis = HoleVerzeichnissAusDatei(datei);
    // Both become parts of a path, so they are checked before the server is touched. The folder
    // needs its own check, because a harmless-looking whole name can have a bad front part:
    // ".._Plan.pdf" would give the folder "..".
    for (const QString& teil : {datei, verzeichnis}) {
        if (!teil.isEmpty() && !platform::istSichererName(teil)) {
            log(QStringLiteral("Datei %1 wird nicht gesendet: %2").arg(datei, platform::grundUnsicher(teil)));
            return false;
        }
    }
    if (State != 2) {
        log(QStringLiteral("Datei %1 wird nicht gesendet: nicht angemeldet").arg(datei));
        return false;
    }
    if (!verzeichnis.isEmpty())
        IstVerzeichnisDa(verzeichnis);
    CurrentFileSize = groesse;
    // "4711_Plan.pdf" goes to "/Anlagen/4711/4711_Plan.pdf": the file keeps its full name inside
    // the folder.
    const QString entfernt = verzeichnis.isEmpty()
        ? m_remotePfad + QLatin1Char('/') + datei
        : m_remotePfad + QLatin1Char('/') + verzeichnis + QLatin1Char('/') + datei;
    return sende(QDir(m_lokal).filePath(datei), entfernt, QStringLiteral("Upload "));
}

void TFmUpload::DateienHochladen()
{
    btnHochladen->setEnabled(false);
    // The count can be fixed here, and rows and LocFileSizes stay aligned, because the list is not
    // refilled until the loop has ended.
    const int anzahl = lst_Lokal->count();
    RecDatenGesendet.clear();
    // The list gets at least as many entries as there are rows, so the row number is a valid index
    // below.
    for (int i = 0; i < qMax(256, anzahl); ++i)
        RecDatenGesendet << RecDaten{i, false, {}};
    intAktUpDatei = 0;

    for (int i = 0; i < anzahl; ++i) {
        const QString datei = lst_Lokal->item(i)->text();
        // Folders start with the prefix "<DIR>" and are skipped, "." and ".." included.
        if (datei.startsWith(QLatin1Char('<')))
            continue;
        intAktUpDatei = i;
        if (LadeDateiHoch(datei, LocFileSizes.value(i).toLongLong())) {
            RecDatenGesendet[intAktUpDatei].bGesendet = true;
            RecDatenGesendet[intAktUpDatei].datei = datei;
        }
    }

    // Only what reached the server leaves the outbox.
    for (const RecDaten& eintrag : std::as_const(RecDatenGesendet)) {
        // A file that cannot be deleted stays in the outbox and is sent again the next time.
        if (eintrag.bGesendet && !QFile::remove(QDir(m_lokal).filePath(eintrag.datei)))
            log(QStringLiteral("Datei %1 kann nicht gelöscht werden").arg(eintrag.datei));
    }
    UpdateLocal();
    if (State == 2)
        UpdateRemote();
    btnHochladen->setEnabled(true);
}

// Sends the selected file straight into the base folder, without the folder taken from its name,
// and keeps the local copy.
void TFmUpload::Upload()
{
    QListWidgetItem* item = lst_Lokal->currentItem();
    if (!item || item->text().startsWith(QLatin1Char('<')))
        return;
    const QString datei = item->text();
    if (!platform::istSichererName(datei)) {
        log(platform::grundUnsicher(datei));
        return;
    }
    if (sende(QDir(m_lokal).filePath(datei), m_remotePfad + QLatin1Char('/') + datei,
              QStringLiteral("Upload Progress")))
        UpdateRemote();
}

// ---------------------------------------------------------------------------
// TFmFtpDokumente

TFmFtpDokumente::TFmFtpDokumente(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dokumente FTP"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    auto* listen = new QHBoxLayout;
    auto* links = new QVBoxLayout;
    auto* rechts = new QVBoxLayout;
    lst_Lokal = mitTitel(links, QStringLiteral("Vorhandene Dateien"), QStringLiteral("lst_Lokal"), this);
    lst_FTP = mitTitel(rechts, QStringLiteral("FTP Dateien"), QStringLiteral("lst_FTP"), this);
    listen->addLayout(links);
    listen->addLayout(rechts);
    layout->addLayout(listen, 2);
    lst_Log = mitTitel(layout, QStringLiteral("LOG"), QStringLiteral("lst_Log"), this);
    auto* knoepfe = new QHBoxLayout;
    // Captions and methods in the order of the buttons; one more button of this kind needs just
    // another line here.
    const std::pair<QString, void (TFmFtpDokumente::*)()> aktionen[] = {
        {QStringLiteral("Upload"), &TFmFtpDokumente::UploadDatei},
        {QStringLiteral("Download"), &TFmFtpDokumente::DownloadDatei},
        {QStringLiteral("Hauptordner"), &TFmFtpDokumente::Hauptordner},
        {QStringLiteral("Datei öffnen"), &TFmFtpDokumente::DateiOeffnen},
    };
    for (const auto& [text, aktion] : aktionen) {
        auto* knopf = new QPushButton(text, this);
        connect(knopf, &QPushButton::clicked, this, aktion);
        knoepfe->addWidget(knopf);
    }
    knoepfe->addStretch();
    auto* schliessen = new QPushButton(QStringLiteral("Schließen"), this);
    connect(schliessen, &QPushButton::clicked, this, &QDialog::accept);
    knoepfe->addWidget(schliessen);
    layout->addLayout(knoepfe);
    FormFtpprogress = new TFormFtpprogress(this);

    // A click on a file does nothing, because OeffneVerzeichnis accepts only entries with the
    // folder prefix.
    connect(lst_FTP, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OeffneVerzeichnis(item->text()); });
    m_ftp.protokoll = [this](const QString& zeile) { log(zeile); };
    m_ftp.fortschritt = [this](int prozent) { FormFtpprogress->ProgressBar1->setValue(prozent); };
}

TFmFtpDokumente::~TFmFtpDokumente() = default;

void TFmFtpDokumente::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Deferred so that the window can paint before the blocking log-on starts.
    QTimer::singleShot(0, this, &TFmFtpDokumente::FormShow);
}

void TFmFtpDokumente::done(int result)
{
    // Called without a check, since abmelden also copes with a session that was never opened.
    m_ftp.abmelden();
    QDialog::done(result);
}

void TFmFtpDokumente::FormShow()
{
    m_lokal = QDir(platform::baseFolder()).filePath(QStringLiteral("Dokumentation"));
    QDir().mkpath(m_lokal);
    // Filled before the log-on, so the local files can be opened even when the server cannot be
    // reached.
    UpdateLocal();
    m_remotePfad = QStringLiteral("/Doku");
    if (!m_ftp.anmelden(leseFtpKonto(), m_remotePfad)) {
        log(m_ftp.fehler());
        return;
    }
    UpdateRemote();
}

// Leaves out "." and "..", unlike the outbox window.
void TFmFtpDokumente::UpdateLocal() { fuelleLokal(lst_Lokal, LocFileSizes, m_lokal, false); }

void TFmFtpDokumente::UpdateRemote()
{
    QList<FtpClient::Eintrag> eintraege;
    if (!m_ftp.liste(m_remotePfad, eintraege)) {
        // The old entries stay in view and the session is not ended, unlike in TFmUpload.
        log(m_ftp.fehler());
        return;
    }
    fuelleRemote(lst_FTP, RemFileSizes, eintraege);
}

// The file chosen in `liste` for a transfer, or empty with the reason logged.
QString TFmFtpDokumente::gewaehlteDatei(QListWidget* liste, const QString& keineDatei, const QString& verzeichnis)
{
    QListWidgetItem* item = liste->currentItem();
    if (!item) {
        log(keineDatei);
        return {};
    }
    if (item->text().startsWith(kDirPrefix)) {
        log(verzeichnis);
        return {};
    }
    const QString datei = item->text();
    // Matters above all for a download: the name then comes from the server and becomes part of a
    // local path.
    if (!platform::istSichererName(datei)) {
        log(platform::grundUnsicher(datei));
        return {};
    }
    return datei;
}

// Runs one transfer with the progress window shown under `titel`.
bool TFmFtpDokumente::mitFortschritt(const QString& titel, const std::function<bool()>& uebertragung)
{
    FormFtpprogress->setWindowTitle(titel);
    FormFtpprogress->Label1->setText(titel);
    FormFtpprogress->ProgressBar1->setValue(0);
    FormFtpprogress->show();
    const bool ok = uebertragung();
    FormFtpprogress->hide();
    if (!ok)
        log(m_ftp.fehler());
    return ok;
}

void TFmFtpDokumente::UploadDatei()
{
    const QString datei = gewaehlteDatei(lst_Lokal, QStringLiteral("Keine Datei ausgewählt."),
                                         QStringLiteral("Verzeichnisse können nicht hoch geladen werden"));
    if (datei.isEmpty())
        return;
    mitFortschritt(QStringLiteral("Upload in Arbeit"), [&] {
        return m_ftp.hochladen(QDir(m_lokal).filePath(datei), m_remotePfad + QLatin1Char('/') + datei);
    });
    // Refreshed after a failure too, because a broken upload can leave a partial file on the
    // server.
    UpdateRemote();
}

void TFmFtpDokumente::DownloadDatei()
{
    const QString datei = gewaehlteDatei(lst_FTP, QStringLiteral("Keine Dateien vorhanden"),
                                         QStringLiteral("Verzeichnis kann nict herrunter geladen werden"));
    if (datei.isEmpty())
        return;
    // A failure may mean that the remote list is out of date, so it is read again; a success
    // changes only the local side.
    if (!mitFortschritt(QStringLiteral("Download in Arbeit"), [&] {
            return m_ftp.herunterladen(m_remotePfad + QLatin1Char('/') + datei, QDir(m_lokal).filePath(datei));
        }))
        UpdateRemote();
    UpdateLocal();
}

void TFmFtpDokumente::OeffneVerzeichnis(const QString& eintrag)
{
    if (!eintrag.startsWith(kDirPrefix))
        return;
    const QString name = eintrag.mid(kDirPrefix.size());
    if (!platform::istSichererName(name)) {
        log(platform::grundUnsicher(name));
        return;
    }
    // From "/Doku" a click on "<DIR>  Plan" leads to "/Doku/Plan"; Hauptordner is the way back.
    m_remotePfad += QLatin1Char('/') + name;
    UpdateRemote();
}

void TFmFtpDokumente::Hauptordner()
{
    m_remotePfad = QStringLiteral("/Doku");
    UpdateRemote();
}

void TFmFtpDokumente::DateiOeffnen()
{
    QListWidgetItem* item = lst_Lokal->currentItem();
    if (!item || item->text().startsWith(kDirPrefix))
        return;
    // Opens the file with the program the system has assigned to its type.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(m_lokal).filePath(item->text())));
}
