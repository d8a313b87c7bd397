// The update's archive entry checks. First, the input is one entry: its
// first byte chooses the kind, the rest is the name (UTF-8); an entry that
// is not refused is a file or folder whose parts are safe names and stay
// inside the folder, and it is the user's data exactly when its first part
// names it. Second, the input describes a 7z archive (entries of every kind
// with names, link targets and sizes from the input), written with
// libarchive and unpacked under a small cap: an archive with a link fails;
// on success the folder holds files and folders only, no user's data and
// nothing above the cap, and nothing beside it is touched; on failure the
// folder is gone.

#include "fuzzcheck.h"

#include "cloud/httpsupdate.h"
#include "platform/safename.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace {

using Entscheid = TFrmHttpsUpdate::Entscheid;
using Art = TFrmHttpsUpdate::EintragsArt;

constexpr qint64 kGrenze = 4096;

QTemporaryDir* arbeit = nullptr;

void pruefeEintrag(const QByteArray& input)
{
    if (input.isEmpty())
        return;
    const Art art = static_cast<Art>(static_cast<unsigned char>(input.at(0)) % 5);
    const QString name = QString::fromUtf8(input.mid(1));
    const Entscheid e = TFrmHttpsUpdate::pruefeEintrag(name, art);
    if (e.art == Entscheid::Art::Abgewiesen) {
        FUZZ_CHECK(e.teile.isEmpty());
        FUZZ_CHECK(e.grund.endsWith(name));
        return;
    }
    FUZZ_CHECK(art == Art::Datei || art == Art::Ordner);
    FUZZ_CHECK(!e.teile.isEmpty());
    for (const QString& teil : e.teile) {
        FUZZ_CHECK(platform::istSichererName(teil));
        FUZZ_CHECK(teil != u"." && teil != u"..");
    }
    const QString ordner = QStringLiteral("/ziel");
    FUZZ_CHECK(QDir::cleanPath(ordner + u'/' + e.teile.join(u'/')).startsWith(ordner + u'/'));
    FUZZ_CHECK((e.art == Entscheid::Art::Benutzerdaten) == TFrmHttpsUpdate::istBenutzerdaten(e.teile.first()));
}

// A text of the input as valid UTF-8 up to its first NUL (the writer takes
// nothing else).
std::string utf8(FuzzedDataProvider& input, std::size_t laenge)
{
    const std::string text = input.ConsumeRandomLengthString(laenge);
    return QString::fromUtf8(text.c_str()).toStdString();
}

// Writes the archive the input describes; true when it holds a symbolic link.
bool schreibeArchiv(FuzzedDataProvider& input, const QString& pfad)
{
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    // Stored: the compressor's set-up would cost most of the run.
    archive_write_set_format_option(a, "7zip", "compression", "store");
    FUZZ_CHECK(archive_write_open_filename(a, QFile::encodeName(pfad).constData()) == ARCHIVE_OK);
    bool verweis = false;
    const int anzahl = input.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < anzahl && input.remaining_bytes() > 0; ++i) {
        const int art = input.ConsumeIntegralInRange(0, 3);
        const std::string name = utf8(input, 48);
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.c_str());
        qint64 groesse = 0;
        std::string ziel;
        switch (art) {
        case 0:
            groesse = input.ConsumeIntegralInRange<qint64>(0, kGrenze + 64);
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, groesse);
            break;
        case 1: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case 2:
            ziel = utf8(input, 24);
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, ziel.c_str());
            break;
        default:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink_utf8(entry, utf8(input, 24).c_str());
            break;
        }
        archive_entry_set_perm(entry, 0755);
        if (archive_write_header(a, entry) >= ARCHIVE_WARN) {
            // A link without a target is kept as an empty file.
            verweis = verweis || (art == 2 && !ziel.empty());
            const std::string inhalt(std::size_t(groesse), 'x');
            if (groesse > 0)
                archive_write_data(a, inhalt.data(), inhalt.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return verweis;
}

void pruefeArchiv(FuzzedDataProvider& input)
{
    const QString archiv = arbeit->filePath(QStringLiteral("a.7z"));
    const QString ziel = arbeit->filePath(QStringLiteral("staging/inhalt"));
    const QString daneben = arbeit->filePath(QStringLiteral("staging/daneben"));
    const bool verweis = schreibeArchiv(input, archiv);
    QString fehler;
    const bool ok = TFrmHttpsUpdate::entpacke(archiv, ziel, kGrenze, &fehler);
    if (!ok) {
        FUZZ_CHECK(!fehler.isEmpty());
        FUZZ_CHECK(!QFileInfo::exists(ziel));
    } else {
        FUZZ_CHECK(!verweis);
        qint64 gesamt = 0;
        QDirIterator it(ziel, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            FUZZ_CHECK(!info.isSymLink());
            FUZZ_CHECK(info.isFile() || info.isDir());
            const QString erster = QDir(ziel).relativeFilePath(info.filePath()).section(u'/', 0, 0);
            FUZZ_CHECK(!TFrmHttpsUpdate::istBenutzerdaten(erster));
            if (info.isFile())
                gesamt += info.size();
        }
        FUZZ_CHECK(gesamt <= kGrenze);
    }
    QDir(ziel).removeRecursively();
    const QStringList staging = QDir(arbeit->filePath(QStringLiteral("staging")))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FUZZ_CHECK(staging == QStringList{QStringLiteral("daneben")});
    FUZZ_CHECK(QFileInfo(daneben).isFile() && QFileInfo(daneben).size() == 7);
    FUZZ_CHECK(QDir(arbeit->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               == (QStringList{QStringLiteral("a.7z"), QStringLiteral("staging")}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    arbeit = new QTemporaryDir;
    QDir().mkpath(arbeit->filePath(QStringLiteral("staging")));
    QFile daneben(arbeit->filePath(QStringLiteral("staging/daneben")));
    daneben.open(QIODevice::WriteOnly);
    daneben.write("daneben");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pruefeEintrag(fuzzBytes(data, size));
    FuzzedDataProvider input(data, size);
    pruefeArchiv(input);
    return 0;
}
