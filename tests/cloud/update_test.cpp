/*
 * Runs the updater and the library check against a local HTTPS peer and a program folder in a
 * temporary base. Archives are built with libarchive, put into a map that the peer serves by path,
 * and then downloaded, unpacked and swapped in by TFrmHttpsUpdate. The program is a shell script
 * that prints its version, so a test learns which one is in place by running it. Hooks replace the
 * question, the window, renaming and free space. TFrmCheckDLLs is tested through the same updater,
 * reached by the global FrmHttpsUpdate. Counters and log add up and must be reset between rounds.
 */
#include "cloud/checkdlls.h"
#include "cloud/httpsupdate.h"
#include "cloud/updatecheck.h"

#include "app/operatorsettings.h"
#include "peers/httpspeer.h"
#include "peers/truncatingserver.h"
#include "peers/testcerts.h"
#include "platform/http.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include <unistd.h>

// GoogleTest finds this by the namespace of QString, the global one, so it cannot move into the
// anonymous namespace below.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using Response = HttpsPeer::Response;
using platform::DialogKind;

namespace {

// The peer, its handler and the updater's base address share this name; a request with another
// host gets a 404.
const QString kUpdateHost = QStringLiteral("update.brelinka.test");
const QString kKelbo = QStringLiteral("https://api.kelbo.brelinka.test");
// Shown after an update that unpacked files. A test that lets one succeed has to expect this
// dialog.
const QString kEndeText = QStringLiteral("Das Programm wird jetzt beendet, bitte starten sie es neu.");

std::string text(const QString& s) { return s.toStdString(); }

// One entry of a test archive.
struct Entry {
    enum class Kind { File, Dir, Symlink, Hardlink };
    // Not explicit on purpose of use: the braced pairs of name and content in the tests become
    // entries through it.
    Entry(QString entryName, QByteArray data = {}) : name(std::move(entryName)), content(std::move(data)) { }
    static Entry dir(const QString& name)
    {
        Entry entry(name);
        entry.kind = Kind::Dir;
        return entry;
    }
    static Entry link(const QString& name, const QString& target)
    {
        Entry entry(name);
        entry.kind = Kind::Symlink;
        entry.linkTarget = target;
        return entry;
    }
    // Builds on link and changes only the kind, so name and target are filled the same way.
    static Entry hardlink(const QString& name, const QString& target)
    {
        Entry entry = link(name, target);
        entry.kind = Kind::Hardlink;
        return entry;
    }

    QString name;
    QByteArray content;
    Kind kind = Kind::File;
    // Read by make7z for the two link kinds only.
    QString linkTarget;
};

// A 7z archive written with libarchive's writer, entries as given.
QByteArray make7z(const QList<Entry>& entries)
{
    // The archive is written to a folder that vanishes on return, so its bytes are read back
    // first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.7z"));
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    EXPECT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        // The name goes in unchecked. The tests need entries such as "../boese.sh" to reach the
        // updater exactly as written.
        archive_entry_set_pathname_utf8(entry, e.name.toUtf8().constData());
        switch (e.kind) {
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            // libarchive needs the size before the header is written and cuts off data beyond it.
            archive_entry_set_size(entry, e.content.size());
            break;
        case Entry::Kind::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink_utf8(entry, e.linkTarget.toUtf8().constData());
            break;
        case Entry::Kind::Hardlink:
            // libarchive has no file type for hardlinks: the entry is a regular file that also
            // carries a link target. No content is written for it.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink_utf8(entry, e.linkTarget.toUtf8().constData());
            break;
        }
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << text(e.name);
        if (e.kind == Entry::Kind::File && !e.content.isEmpty()) {
            EXPECT_EQ(archive_write_data(a, e.content.constData(), size_t(e.content.size())), e.content.size());
        }
        archive_entry_free(entry);
    }
    // The 7z writer puts the archive's index in place on closing, so the file is complete only
    // after this call.
    archive_write_close(a);
    archive_write_free(a);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Returns empty bytes for a missing file as well as for an empty one; a test that must tell them
// apart asks for existence.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folders on the way and replaces an existing file. The assertion inside leaves only
// this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << text(path);
    file.write(data);
    // Closed before the file is run: the content has to be on its way to disk, and Linux refuses
    // to execute a file that is still open for writing.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// The printed words identify a program: "alt 3.30" is the installed one, "neu 3.31" the offered
// one.
QByteArray script(const QByteArray& words) { return "#!/bin/sh\necho " + words + "\n"; }

// What the program file prints when started; empty when it does not start.
QByteArray runProgram(const QString& path)
{
    // A program that does not start, runs longer than five seconds or crashes gives the same empty
    // result. The line break of echo is trimmed, so the output can be compared directly.
    QProcess process;
    process.start(path, {});
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return process.readAllStandardOutput().trimmed();
}

// The updater in a test folder: the program file "prog/brelinka" (a shell
// script that prints its version), downloads into the base folder, the
// update server behind the peer under its own name.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        // Looks into the map at the time of the request, so a test may change the served files
        // between two downloads.
        peer.setHandler([this](const HttpsPeer::Request& request) {
            if (request.host != kUpdateHost || !files.contains(request.path))
                return Response::httpError(404, "fehlt");
            return Response{200, files.value(request.path), "application/octet-stream", Response::Mode::Answer, {}};
        });
        programFolder = base.filePath(QStringLiteral("prog"));
        program = QDir(programFolder).filePath(QStringLiteral("brelinka"));
        writeFile(program, script("alt 3.30"), true);

        updater.strBasisAdresse = QStringLiteral("https://") + kUpdateHost;
        // Each pair joins a server address with the folder of its channel; GetHttpsLink picks one
        // by the address.
        updater.kanaele = {{QStringLiteral("https://api.brelinka.test"), QStringLiteral("/zovrik/")},
                           {kKelbo, QStringLiteral("/kelbo/")}};
        updater.strProgrammDatei = program;
        // Downloads land in the base folder, one level above "prog", so they do not disturb the
        // listings of the program folder.
        updater.strDownloadOrdner = base.path();
        updater.strAppVersion = QStringLiteral("3.30");
        // The hooks stand in for the window. The tests count how often it opens and closes and
        // read the outcome from the last log line.
        updater.anzeige.addEntry = [this](const QString& line) { log << line; };
        updater.anzeige.zeigen = [this] { ++shown; };
        updater.anzeige.schliessen = [this] { ++closed; };
        updater.anzeige.fortschritt = [this](qint64 received, qint64 total) { progress.append({received, total}); };
        // Ending the own process would take the whole test run with it, so a call here becomes a
        // failure.
        updater.eigenesEnde = [] { ADD_FAILURE() << "the test process was to be ended"; };
    }

    void TearDown() override
    {
        // These settings are not the fixture's own and would otherwise send later requests to a
        // peer that is gone.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
    }

    // Fills the kelbo channel only, so a test also has to select it with GetHttpsLink(kKelbo).
    void serveUpdate(const QByteArray& version, const QByteArray& archive)
    {
        files.insert(QStringLiteral("/update/kelbo/bmaversion.txt"), version);
        files.insert(QStringLiteral("/update/kelbo/brelinka.7z"), archive);
    }

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const HttpsPeer::Request& request : peer.requests())
            paths << request.path;
        return paths;
    }

    // The old program is in place, runs, and nothing was swapped or left
    // over: the folder holds the program and `others` (sorted).
    void expectOldProgramUntouched(const QStringList& others = {}) const
    {
        EXPECT_EQ(runProgram(program), "alt 3.30");
        EXPECT_FALSE(QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("brelinka.old"))));
        // QDir sorts by name without regard to case, and the comparison depends on that order.
        // Names in `others` must therefore sort after "brelinka". The System filter also lists
        // links whose target does not exist.
        EXPECT_EQ(QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("brelinka")} + others);
        // Even a failed update opens and closes the window once. In a loop both counters have to
        // be set back before each round.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(closed, 1);
    }

    // A program folder with the old program only, and a fresh log.
    void resetProgramFolder()
    {
        QDir(programFolder).removeRecursively();
        writeFile(program, script("alt 3.30"), true);
        shown = closed = 0;
        log.clear();
    }

    QString programPath(const QString& name) const { return QDir(programFolder).filePath(name); }

    TempBase base;
    HttpsPeer peer{{kUpdateHost}};
    // Maps a request path to its content; a path that is absent is answered with 404.
    QMap<QString, QByteArray> files;
    QString programFolder;
    QString program;
    TFrmHttpsUpdate updater;
    QStringList log;
    // Pairs of received and total bytes, in the order they were reported.
    QList<QPair<qint64, qint64>> progress;
    int shown = 0;
    int closed = 0;
};

TEST(UpdateVersionTest, OfferedVersionIsNewerByMajorThenMinorNumber)
{
    // The parts are compared as whole numbers and not as decimals: 3.31 is newer than 3.30, but
    // 3.4 is not, since 4 is less than 30. Text without a point yields major 0, so an offered "4"
    // is not newer.
    struct Case {
        const char* lokal;
        const char* angeboten;
        bool newer;
    };
    const Case cases[] = {
        {"3.30", "3.31", true},
        {"3.30", "3.4", false},
        {"3.30", "4.0", true},
        {"3.30", "0.99", false},
        {"3.30", "4", false},
        {"3.30", "3.30", false},
        {"3.30", "2.99", false},
        {"3.30", "", false},
        {"abc", "1.0", true},
        {"3.30", "x.5", false},
        {"3.30", "3.x", false},
        // An offered major number 0 is never newer, also against an own 0.
        {"abc", "0.99", false},
        {"0.5", "0.6", false},
        {"0.5", "1.0", true},
        {"abc", "7", false},
    };
    for (const Case& c : cases) {
        const QString lokal = QString::fromLatin1(c.lokal);
        const QString angeboten = QString::fromLatin1(c.angeboten);
        EXPECT_EQ(TFrmHttpsUpdate::CheckOnlineVersion(lokal, angeboten), c.newer) << c.lokal << " -> " << c.angeboten;
        // The instance's rule on the stored numbers is the same.
        TFrmHttpsUpdate updater;
        // Fills the four stored numbers with the static parsers, so that both forms of the check
        // see the same input.
        updater.iAppHauptVersion = TFrmHttpsUpdate::hauptVersion(lokal);
        updater.iAppNebenVersion = TFrmHttpsUpdate::nebenVersion(lokal);
        updater.iUpdHauptVersion = TFrmHttpsUpdate::hauptVersion(angeboten);
        updater.iUpdNebenVersion = TFrmHttpsUpdate::nebenVersion(angeboten);
        EXPECT_EQ(updater.CheckOnlineVersion(), c.newer) << c.lokal << " -> " << c.angeboten;
    }
    EXPECT_EQ(TFrmHttpsUpdate::hauptVersion(QStringLiteral("3.30")), 3);
    EXPECT_EQ(TFrmHttpsUpdate::nebenVersion(QStringLiteral("3.30")), 30);
    // Without a point the whole text is taken as the minor number.
    EXPECT_EQ(TFrmHttpsUpdate::hauptVersion(QStringLiteral("4")), 0);
    EXPECT_EQ(TFrmHttpsUpdate::nebenVersion(QStringLiteral("4")), 4);
}

TEST(UpdateChannelTest, ServerAddressChoosesTheChannelExactlyAfterTrimming)
{
    TempBase base;
    // The settings are written before the updater is created, because its constructor already
    // loads them. The slash at the end of the address is removed on loading.
    OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kBasisAdresseKey),
                               QStringLiteral("https://update.brelinka.test/"));
    // The name after the prefix becomes the folder of the channel, as in /update/kelbo/.
    OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kKanalKeyPrefix) + QStringLiteral("kelbo"), kKelbo);
    OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kKanalKeyPrefix) + QStringLiteral("wendrik"),
                               QStringLiteral("https://api.wendrik.brelinka.test"));
    TFrmHttpsUpdate updater;
    EXPECT_EQ(updater.strBasisAdresse, QStringLiteral("https://update.brelinka.test"));
    EXPECT_TRUE(updater.strHttpsLink.isEmpty());

    const QString kelboLink = QStringLiteral("https://update.brelinka.test/update/kelbo/");
    struct Case {
        QString link;
        QString expected;  // strHttpsLink afterwards, from an empty one
    };
    // Blanks and tabs around the address are ignored, but case is not: the address with KELBO
    // finds no channel.
    const Case cases[] = {
        {kKelbo, kelboLink},
        {QStringLiteral("  ") + kKelbo + QStringLiteral(" \t"), kelboLink},
        {QStringLiteral("https://api.KELBO.brelinka.test"), QString()},
        {QStringLiteral("https://api.wendrik.brelinka.test"),
         QStringLiteral("https://update.brelinka.test/update/wendrik/")},
        {QString(), QString()},
        {QStringLiteral("https://api.unbekannt.brelinka.test"), QString()},
    };
    for (const Case& c : cases) {
        // Emptied first, because a search without a match leaves the link as it was and would show
        // the channel of the round before.
        updater.strHttpsLink.clear();
        updater.GetHttpsLink(c.link);
        EXPECT_EQ(updater.strHttpsLink, c.expected) << text(c.link);
    }
    // Without a match the former channel stays.
    updater.GetHttpsLink(kKelbo);
    updater.GetHttpsLink(QStringLiteral("https://api.unbekannt.brelinka.test"));
    EXPECT_EQ(updater.strHttpsLink, kelboLink);

    // Only an https base address is taken.
    OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kBasisAdresseKey),
                               QStringLiteral("http://update.brelinka.test"));
    // An address that is not accepted replaces the former one with an empty text, so the https
    // address loaded earlier does not live on.
    updater.LadeEinstellungen();
    EXPECT_TRUE(updater.strBasisAdresse.isEmpty());

    updater.strAppVersion = QStringLiteral("3.30");
    updater.strUpdVersion = QStringLiteral("3.31");
    // 1 gives the own version, 2 the offered one, and the neighbouring numbers 0 and 3 an empty
    // text.
    EXPECT_EQ(updater.GetVersion(1), QStringLiteral("3.30"));
    EXPECT_EQ(updater.GetVersion(2), QStringLiteral("3.31"));
    EXPECT_EQ(updater.GetVersion(0), QString());
    EXPECT_EQ(updater.GetVersion(3), QString());
}

TEST_F(UpdateTest, VersionCheckAsksOnlyForANewerVersionAndFailsSilently)
{
    struct Case {
        const char* name;
        bool channel;
        std::optional<QByteArray> versionFile;  // none: 404
        bool asked;
    };
    // Only the first line of the file counts: the text after 3.31 is ignored, and a 3.31 in the
    // second line is not found. Empty and missing files lead to no question and no error.
    const Case cases[] = {
        {"newer", true, QByteArray("3.31\r\nNeu: Update-Log\r\n"), true},
        {"older minor", true, QByteArray("3.4\n"), false},
        {"no point", true, QByteArray("4\n"), false},
        {"empty first line", true, QByteArray("\n3.31\n"), false},
        {"empty file", true, QByteArray(), false},
        {"missing", true, std::nullopt, false},
        {"no channel", false, QByteArray("3.31\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files, the requests and the channel are all set back, since the rounds share one
        // fixture.
        files.clear();
        peer.clearRequests();
        if (c.versionFile)
            files.insert(QStringLiteral("/update/kelbo/bmaversion.txt"), *c.versionFile);
        updater.strHttpsLink.clear();
        if (c.channel)
            updater.GetHttpsLink(kKelbo);
        // A stale local copy is never read.
        writeFile(base.filePath(QStringLiteral("bmaversion.txt")), "9.99\n");
        QStringList asked;
        // Declining keeps the archive from being fetched, so the list of requests below can be
        // exact.
        updater.frage = [&](const QString& lokal, const QString& angeboten) {
            asked << lokal << angeboten;
            return false;  // "Jetzt nicht"
        };

        updater.CheckUpdate();

        EXPECT_EQ(!asked.isEmpty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(asked, (QStringList{QStringLiteral("3.30"), QStringLiteral("3.31")}));
        }
        // Only the version file was asked for, and only with a channel.
        EXPECT_EQ(requestedPaths(),
                  c.channel ? QStringList{QStringLiteral("/update/kelbo/bmaversion.txt")} : QStringList{});
        // The planted 9.99 must be gone in each round. After a download the copy holds the served
        // bytes; without a channel or with a 404 nothing readable is left.
        EXPECT_EQ(readFile(base.filePath(QStringLiteral("bmaversion.txt"))),
                  c.channel ? c.versionFile.value_or(QByteArray()) : QByteArray());
        EXPECT_EQ(runProgram(program), "alt 3.30");
    }
    // The check for a version alone does not open the update window, not even after the question
    // was asked.
    EXPECT_EQ(shown, 0);
}

TEST_F(UpdateTest, AgreedUpdateIsFetchedWithProgressUnpackedSwappedAndTheNewProgramStarts)
{
    // One MiB left uninitialised, so the loop has to set each byte. The values change with the
    // position, 0, 131, 6 and so on, which makes lost or shifted blocks visible in the comparison
    // below.
    QByteArray padding(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < padding.size(); ++i)
        padding[i] = char((i * 131 + i / 977) & 0xff);
    serveUpdate("3.31\n",
                make7z({{QStringLiteral("brelinka"), script("neu 3.31")},
                        {QStringLiteral("liesmich.txt"), "Version 3.31"},
                        Entry::dir(QStringLiteral("plugins")),
                        {QStringLiteral("plugins/daten.bin"), padding}}));
    // A previous update's old program goes; a file of the same name is replaced.
    writeFile(QDir(programFolder).filePath(QStringLiteral("brelinka.old")), script("uralt"), true);
    // An ordinary file that is already there, to be overwritten by the one from the archive.
    writeFile(QDir(programFolder).filePath(QStringLiteral("liesmich.txt")), "Version 3.30");
    updater.GetHttpsLink(kKelbo);

    // The question dialog itself, answered with "Update".
    FmUpdateCheck = new TFmUpdateCheck;
    updater.frage = nullptr;
    QStringList labels;
    // Runs while the dialog is open and has to close it, or CheckUpdate would not return. A dialog
    // of another type is rejected at once and not dereferenced.
    ModalScript modal([&](QDialog& dialog) {
        auto* check = qobject_cast<TFmUpdateCheck*>(&dialog);
        EXPECT_NE(check, nullptr);
        if (!check)
            return int(QDialog::Rejected);
        labels << check->windowTitle() << check->lbHinweis->text() << check->lbAppVersion->text()
               << check->lbUpdVersion->text();
        check->btnUpdate->click();
        return check->result();
    });
    ScriptedDialogs dialogs;
    // Expected before the call because CheckUpdate shows this warning itself, at the end of the
    // successful update.
    dialogs.expect(DialogKind::Warnung, kEndeText);

    updater.CheckUpdate();

    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Neue Version"), QStringLiteral("Es ist eine neue Version verfügbar !"),
                           QStringLiteral("Version auf den PC 3.30"), QStringLiteral("Verfügbare Version 3.31")}));
    EXPECT_TRUE(FmUpdateCheck->bUpdateDurchFuehrenJN);
    delete FmUpdateCheck;
    // Later tests in the same process must not find a pointer to the deleted dialog.
    FmUpdateCheck = nullptr;

    EXPECT_EQ(
        requestedPaths(),
        (QStringList{QStringLiteral("/update/kelbo/bmaversion.txt"), QStringLiteral("/update/kelbo/brelinka.7z")}));
    // The swapped program starts; the old one is kept beside it.
    EXPECT_EQ(runProgram(program), "neu 3.31");
    // Holds the program that was just replaced; the still older "uralt" that stood there is gone.
    EXPECT_EQ(readFile(QDir(programFolder).filePath(QStringLiteral("brelinka.old"))), script("alt 3.30"));
    EXPECT_EQ(readFile(QDir(programFolder).filePath(QStringLiteral("liesmich.txt"))), "Version 3.31");
    EXPECT_EQ(readFile(QDir(programFolder).filePath(QStringLiteral("plugins/daten.bin"))), padding);
    // No staging folder is left.
    EXPECT_EQ(QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("brelinka"), QStringLiteral("brelinka.old"), QStringLiteral("liesmich.txt"),
                           QStringLiteral("plugins")}));

    // The last report must cover the whole archive: received equals total, and both equal the size
    // that was served.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().first, progress.last().second);
    EXPECT_EQ(progress.last().second, files.value(QStringLiteral("/update/kelbo/brelinka.7z")).size());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, 1);
    // Two transfers took place, one for the version file and one for the archive.
    EXPECT_EQ(log.count(QStringLiteral("Ü b e r t r a g u n g  g e s t a r t e t")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Ü b e r t r a g u n g  b e e n d e t")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Header: Content-Type:application/octet-stream"))) << text(log.join('\n'));
    EXPECT_EQ(log.last(), QStringLiteral("Extract Complete."));
}

TEST_F(UpdateTest, DeclinedUpdateFetchesNothing)
{
    serveUpdate("3.31\n", make7z({{QStringLiteral("brelinka"), script("neu 3.31")}}));
    updater.GetHttpsLink(kKelbo);
    TFmUpdateCheck dialog;
    FmUpdateCheck = &dialog;
    updater.frage = nullptr;
    // Set against the expected value, so the test can see inside the dialog that a choice from an
    // earlier use was cleared.
    dialog.bUpdateDurchFuehrenJN = true;  // Zeige starts from False
    bool wasReset = false;
    ModalScript modal([&](QDialog&) {
        wasReset = !dialog.bUpdateDurchFuehrenJN;
        dialog.btnJetztNicht->click();
        return dialog.result();
    });

    updater.CheckUpdate();
    // The dialog lives on the stack of this test, so the global pointer must not outlast it.
    FmUpdateCheck = nullptr;

    EXPECT_TRUE(wasReset);
    EXPECT_FALSE(dialog.bUpdateDurchFuehrenJN);
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/update/kelbo/bmaversion.txt")});
    EXPECT_EQ(runProgram(program), "alt 3.30");
    EXPECT_EQ(shown, 0);
}

TEST_F(UpdateTest, CraftedArchiveLeavesTheOldProgramUntouched)
{
    // Present in most cases so that the program itself is no reason to refuse. Were it swapped in
    // despite the bad entry, the program would print "boese" and not "alt 3.30".
    const Entry newProgram{QStringLiteral("brelinka"), script("boese")};
    struct Case {
        const char* name;
        QList<Entry> entries;
        const char* error;
    };
    const Case cases[] = {
        {"parent", {newProgram, {QStringLiteral("../boese.sh"), script("boese")}}, "abgewiesen: ../boese.sh"},
        {"nested parent",
         {newProgram, {QStringLiteral("plugins/../../boese.sh"), script("boese")}},
         "abgewiesen: plugins/../../boese.sh"},
        {"absolute", {newProgram, {QStringLiteral("/tmp/brelinka-boese.sh"), script("boese")}}, "abgewiesen"},
        {"backslash parent", {newProgram, {QStringLiteral("..\\boese.sh"), script("boese")}}, "abgewiesen"},
        // Every link is refused, also one that stays inside.
        {"link out",
         {Entry::link(QStringLiteral("weg"), QStringLiteral("../..")), newProgram},
         "Verweis im Archiv abgewiesen: weg"},
        {"chain of inner links",
         {newProgram,
          Entry::link(QStringLiteral("d"), QStringLiteral(".")),
          Entry::link(QStringLiteral("up"), QStringLiteral("d/..")),
          {QStringLiteral("up/boese.sh"), script("boese")}},
         "Verweis im Archiv abgewiesen: d"},
        {"link to an absolute folder",
         {newProgram, Entry::link(QStringLiteral("LOG"), QStringLiteral("/tmp"))},
         "Verweis im Archiv abgewiesen: LOG"},
        {"inner link",
         {newProgram,
          {QStringLiteral("liesmich.txt"), "x"},
          Entry::link(QStringLiteral("aktuell"), QStringLiteral("liesmich.txt"))},
         "Verweis im Archiv abgewiesen: aktuell"},
        {"program is a link",
         {Entry::link(QStringLiteral("brelinka"), QStringLiteral("liesmich.txt")),
          {QStringLiteral("liesmich.txt"), "x"}},
         "Verweis im Archiv abgewiesen: brelinka"},
        // Names another system reads otherwise.
        {"device name", {newProgram, {QStringLiteral("plugins/nul.txt"), "x"}}, "unsicherem Namen abgewiesen"},
        {"final dot", {newProgram, {QStringLiteral("brelinka."), "x"}}, "unsicherem Namen abgewiesen: brelinka."},
        {"stream", {newProgram, {QStringLiteral("brelinka:x"), "x"}}, "unsicherem Namen abgewiesen"},
        {"short name", {newProgram, {QStringLiteral("CLOUDD~1/x.json"), "x"}}, "unsicherem Namen abgewiesen"},
        {"no program", {{QStringLiteral("liesmich.txt"), "Version 3.31"}}, "keine Programmdatei brelinka"},
    };
    updater.GetHttpsLink(kKelbo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown = closed = 0;
        log.clear();
        serveUpdate("3.31\n", make7z(c.entries));

        // Starts the download directly, without the version check and its question.
        EXPECT_FALSE(updater.StarteUpdate());

        expectOldProgramUntouched();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("F E H L E R : "))) << text(log.last());
        // The cases give only the telling part of the message, mostly with the entry's name, so
        // the reason is checked and not just the failure.
        EXPECT_TRUE(log.last().contains(QString::fromUtf8(c.error))) << text(log.last());
        // The base folder is the parent of the program folder, so a "../boese.sh" that was
        // followed from there would land here.
        EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("boese.sh"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/brelinka-boese.sh")));
    }

    // A cut-off or garbled archive that arrived whole over the wire.
    const QByteArray whole = make7z({newProgram, {QStringLiteral("liesmich.txt"), QByteArray(64 * 1024, 'x')}});
    // The peer sends both texts completely, so the download succeeds and it is the unpacking that
    // must fail. That is why the log line starts with "F E H L E R" and not with the prefix of a
    // failed transfer.
    for (const QByteArray& broken : {whole.left(whole.size() / 2), QByteArray("kein Archiv")}) {
        shown = closed = 0;
        log.clear();
        serveUpdate("3.31\n", broken);
        EXPECT_FALSE(updater.StarteUpdate());
        expectOldProgramUntouched();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("F E H L E R : "))) << text(log.last());
    }
}

TEST(UpdateEntryTest, LinksAndUnsafeNamesAreRefusedAndTheUsersDataIsSkipped)
{
    using Art = TFrmHttpsUpdate::EintragsArt;
    using Result = TFrmHttpsUpdate::Entscheid::Art;
    struct Case {
        const char* name;
        Art art;
        Result result;
        // The cleaned parts of the path; empty for an entry that is refused.
        QStringList parts;
    };
    // Backslashes separate parts like slashes, while "." and empty parts drop out:
    // "./plugins//a.so" gives plugins and a.so. User data is recognised by the whole first part
    // without regard to case, so "db" is skipped but "DBX/y" is unpacked. A link named "DB" is
    // refused and not skipped, so its kind outweighs its name. A name that leaves no part, like
    // "./", is refused too.
    const Case cases[] = {
        {"brelinka", Art::Datei, Result::Entpacken, {QStringLiteral("brelinka")}},
        {"./plugins//a.so", Art::Datei, Result::Entpacken, {QStringLiteral("plugins"), QStringLiteral("a.so")}},
        {"plugins\\DB", Art::Ordner, Result::Entpacken, {QStringLiteral("plugins"), QStringLiteral("DB")}},
        {"DBX/y", Art::Datei, Result::Entpacken, {QStringLiteral("DBX"), QStringLiteral("y")}},
        {"Brelinka.ini.neu", Art::Datei, Result::Entpacken, {QStringLiteral("Brelinka.ini.neu")}},
        {"DB/ORVELT.db", Art::Datei, Result::Benutzerdaten, {QStringLiteral("DB"), QStringLiteral("ORVELT.db")}},
        {"db", Art::Ordner, Result::Benutzerdaten, {QStringLiteral("db")}},
        {"./Log/x.txt", Art::Datei, Result::Benutzerdaten, {QStringLiteral("Log"), QStringLiteral("x.txt")}},
        {"BRELINKA.INI", Art::Datei, Result::Benutzerdaten, {QStringLiteral("BRELINKA.INI")}},
        {"Report_Setting.JSON", Art::Datei, Result::Benutzerdaten, {QStringLiteral("Report_Setting.JSON")}},
        {"CloudUpload\\a", Art::Datei, Result::Benutzerdaten, {QStringLiteral("CloudUpload"), QStringLiteral("a")}},
        {"d", Art::Verweis, Result::Abgewiesen, {}},
        {"DB", Art::Verweis, Result::Abgewiesen, {}},
        {"h", Art::Hardlink, Result::Abgewiesen, {}},
        {"fifo", Art::Andere, Result::Abgewiesen, {}},
        {"../x", Art::Datei, Result::Abgewiesen, {}},
        {"a/../../x", Art::Datei, Result::Abgewiesen, {}},
        {"/etc/x", Art::Datei, Result::Abgewiesen, {}},
        {"\\x", Art::Datei, Result::Abgewiesen, {}},
        {"C:/x", Art::Datei, Result::Abgewiesen, {}},
        {"a/CON", Art::Datei, Result::Abgewiesen, {}},
        {"Com1.log", Art::Datei, Result::Abgewiesen, {}},
        {"DB./x", Art::Datei, Result::Abgewiesen, {}},
        {"LOG /x", Art::Datei, Result::Abgewiesen, {}},
        {"ROHDAT~1/x", Art::Datei, Result::Abgewiesen, {}},
        {"a\tb", Art::Datei, Result::Abgewiesen, {}},
        {"./", Art::Ordner, Result::Abgewiesen, {}},
        {"", Art::Datei, Result::Abgewiesen, {}},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const TFrmHttpsUpdate::Entscheid e = TFrmHttpsUpdate::pruefeEintrag(name, c.art);
        EXPECT_EQ(e.art, c.result) << c.name;
        EXPECT_EQ(e.teile, c.parts) << c.name;
        // A reason is given for refused entries and for no others, so an empty text can serve as
        // the sign of acceptance.
        EXPECT_EQ(e.grund.isEmpty(), c.result != Result::Abgewiesen) << c.name;
        if (c.result == Result::Abgewiesen) {
            // The message ends with the name as it stood in the archive, before any cleaning.
            EXPECT_TRUE(e.grund.endsWith(name)) << text(e.grund);
        }
    }

    // From a libarchive entry: a hardlink and a symbolic link, whatever their type says.
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    // The same entry is changed step by step. As a plain file it is accepted, which shows that the
    // name "h" is not what gets it refused later.
    archive_entry_set_pathname_utf8(entry.get(), "h");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    EXPECT_EQ(TFrmHttpsUpdate::pruefeEintrag(entry.get()).art, Result::Entpacken);
    archive_entry_set_hardlink_utf8(entry.get(), "brelinka");
    EXPECT_EQ(TFrmHttpsUpdate::pruefeEintrag(entry.get()).grund, QStringLiteral("Verweis im Archiv abgewiesen: h"));
    // The hardlink is taken off first, so the next refusal can come only from the symbolic link.
    archive_entry_set_hardlink_utf8(entry.get(), nullptr);
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_symlink_utf8(entry.get(), ".");
    EXPECT_EQ(TFrmHttpsUpdate::pruefeEintrag(entry.get()).grund, QStringLiteral("Verweis im Archiv abgewiesen: h"));
}

TEST_F(UpdateTest, HardlinkEntryOfA7zArchiveLinksNothing)
{
    // The 7z format keeps no hardlinks: the entry arrives as a file of its own.
    serveUpdate("3.31\n",
                make7z({{QStringLiteral("brelinka"), script("neu 3.31")},
                        Entry::hardlink(QStringLiteral("h"), QStringLiteral("brelinka"))}));
    updater.GetHttpsLink(kKelbo);
    ScriptedDialogs dialogs;
    // A successful update ends with this warning, and the dialog has to be scripted before the
    // call.
    dialogs.expect(DialogKind::Warnung, kEndeText);
    EXPECT_TRUE(updater.StarteUpdate());
    EXPECT_EQ(runProgram(program), "neu 3.31");
    const QFileInfo h(programPath(QStringLiteral("h")));
    EXPECT_TRUE(h.isFile() && !h.isSymLink());
    // Neither a link nor content came through the archive, so the file is empty and the program
    // keeps its own content.
    EXPECT_EQ(h.size(), 0);
    EXPECT_EQ(readFile(program), script("neu 3.31"));
}

TEST_F(UpdateTest, NothingIsMovedIntoOrThroughALinkInTheProgramFolder)
{
    // Lies outside the base folder, so a write through a planted link would show up in a place
    // that nothing else touches.
    QTemporaryDir outside;
    const QString outsideFile = QDir(outside.path()).filePath(QStringLiteral("fremd.txt"));
    const Entry newProgram{QStringLiteral("brelinka"), script("boese")};
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> links;  // planted in the program folder: name, target
        QList<Entry> entries;
        const char* refused;
    };
    // Here the archive holds plain files only; the danger comes from links that already stand in
    // the program folder. They are tried as a folder, as a chain, above a folder still to be
    // created, and as the file itself.
    const Case cases[] = {
        {"link to an absolute folder",
         {{QStringLiteral("LOGS"), outside.path()}},
         {newProgram, {QStringLiteral("LOGS/boese.sh"), script("boese")}},
         "LOGS"},
        {"chain d -> . and up -> d/..",
         {{QStringLiteral("d"), QStringLiteral(".")}, {QStringLiteral("up"), QStringLiteral("d/..")}},
         {newProgram, {QStringLiteral("up/boese.sh"), script("boese")}},
         "up"},
        {"link as a deeper folder",
         {{QStringLiteral("plugins"), QStringLiteral(".")}},
         {newProgram, {QStringLiteral("plugins/up/boese.sh"), script("boese")}},
         "plugins"},
        {"file that is a link",
         {{QStringLiteral("liesmich.txt"), outsideFile}},
         {newProgram, {QStringLiteral("liesmich.txt"), script("boese")}},
         "liesmich.txt"},
    };
    updater.GetHttpsLink(kKelbo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramFolder();
        // Written anew in each round, so a change in one case cannot hide in the next.
        writeFile(outsideFile, "fremd");
        QStringList planted;
        for (const auto& [name, target] : c.links) {
            // A relative target is stored as given and resolved from the folder of the link, so
            // "d" with target "." points to the program folder itself.
            ASSERT_TRUE(QFile::link(target, programPath(name)));
            planted << name;
        }
        // expectOldProgramUntouched compares with a sorted listing.
        planted.sort();
        serveUpdate("3.31\n", make7z(c.entries));

        EXPECT_FALSE(updater.StarteUpdate());

        expectOldProgramUntouched(planted);
        // The message names the part of the path that is a link and not the whole entry: "up" for
        // up/boese.sh.
        EXPECT_EQ(log.last(),
                  QStringLiteral("F E H L E R : Ziel ist ein Verweis, nichts wird hineingeschrieben: ")
                      + QString::fromUtf8(c.refused));
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("fremd.txt")});
        EXPECT_EQ(readFile(outsideFile), "fremd");
        EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("boese.sh"))));
        // QFile::remove deletes the link itself and not what it points to.
        for (const QString& name : planted)
            QFile::remove(programPath(name));
    }
}

TEST_F(UpdateTest, UpdateLeavesTheUsersDataAndNamesEachSkippedEntry)
{
    // The three files get a content of their own, so that an overwritten one can be told from one
    // that was left alone.
    writeFile(programPath(QStringLiteral("DB/ORVELT.db")), "Historie");
    writeFile(programPath(QStringLiteral("Brelinka.ini")), "[Einstellungen]");
    writeFile(programPath(QStringLiteral("LOG/alt.txt")), "alt");
    // The spelling differs on purpose in places, as with "db/neu.db" and "BRELINKA.INI". The list
    // covers names that exist in the folder as well as names that do not.
    const QStringList skipped = {
        QStringLiteral("DB/ORVELT.db"),   QStringLiteral("db/neu.db"),      QStringLiteral("BRELINKA.INI"),
        QStringLiteral("brelinka.key"),   QStringLiteral("Comport.ini"),    QStringLiteral("report_setting.json"),
        QStringLiteral("Daten"),          QStringLiteral("export/x.csv"),   QStringLiteral("Report/r.pdf"),
        QStringLiteral("ROHDATEN/r.txt"), QStringLiteral("CloudDateien/c"), QStringLiteral("cloudupload/u"),
        QStringLiteral("LOG/alt.txt"),
    };
    QList<Entry> entries{{QStringLiteral("brelinka"), script("neu 3.31")}};
    // "Daten" goes in as a folder without content; the others are files with the text "leer",
    // which must not turn up in the program folder.
    for (const QString& name : skipped)
        entries << (name == u"Daten" ? Entry::dir(name) : Entry(name, "leer"));
    // Counterparts that must be unpacked: a name that only begins like a protected one, and a
    // protected name that is not the first part.
    entries << Entry{QStringLiteral("DBX/y"), "y"} << Entry{QStringLiteral("plugins/DB/z"), "z"};
    serveUpdate("3.31\n", make7z(entries));
    updater.GetHttpsLink(kKelbo);
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, kEndeText);

    EXPECT_TRUE(updater.StarteUpdate());

    EXPECT_EQ(runProgram(program), "neu 3.31");
    EXPECT_EQ(readFile(programPath(QStringLiteral("DB/ORVELT.db"))), "Historie");
    EXPECT_EQ(readFile(programPath(QStringLiteral("Brelinka.ini"))), "[Einstellungen]");
    EXPECT_EQ(readFile(programPath(QStringLiteral("LOG/alt.txt"))), "alt");
    // Shows that "db/neu.db" was not added to DB; the listing of the whole folder below shows that
    // no separate "db" appeared either.
    EXPECT_EQ(QDir(programPath(QStringLiteral("DB"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ORVELT.db")});
    // Only the first part names the user's data.
    EXPECT_EQ(readFile(programPath(QStringLiteral("DBX/y"))), "y");
    EXPECT_EQ(readFile(programPath(QStringLiteral("plugins/DB/z"))), "z");
    QStringList folder = QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // QStringList::sort puts capitals before small letters, unlike the listing of QDir, and the
    // expected list follows that order.
    folder.sort();
    EXPECT_EQ(
        folder,
        (QStringList{QStringLiteral("Brelinka.ini"), QStringLiteral("DB"), QStringLiteral("DBX"), QStringLiteral("LOG"),
                     QStringLiteral("brelinka"), QStringLiteral("brelinka.old"), QStringLiteral("plugins")}));
    QStringList lines;
    for (const QString& line : std::as_const(log))
        if (line.startsWith(QStringLiteral("Benutzerdaten")))
            lines << line;
    // One line each (the archive keeps empty entries after the others).
    QStringList expected;
    for (const QString& name : skipped)
        expected << QStringLiteral("Benutzerdaten bleiben unverändert, übersprungen: ") + name;
    // Both lists are sorted because the archive does not keep the order of the entries, as the
    // note above says.
    lines.sort();
    expected.sort();
    EXPECT_EQ(lines, expected);
}

TEST_F(UpdateTest, UnpackStopsWhenTheTotalPassesTheCapOrTheFreeSpaceLessTheReserve)
{
    const QByteArray newProgram = script("neu 3.31");
    const QByteArray data(5000, 'd');
    // The script has 24 bytes and the data 5000, so 5024 bytes are unpacked in all.
    const qint64 total = newProgram.size() + data.size();
    const qint64 reserve = TFrmHttpsUpdate::kPlatzReserve;
    // 2 to the power of 50 bytes, far above the other limit, so only the limit under test decides.
    const qint64 plenty = qint64(1) << 50;
    // Pins the built-in cap of 2 GiB, and below it the reserve of 256 MiB, before the rounds
    // replace the cap.
    EXPECT_EQ(updater.maxEntpackt, qint64(2) * 1024 * 1024 * 1024);
    EXPECT_EQ(reserve, qint64(256) * 1024 * 1024);
    struct Case {
        const char* name;
        qint64 cap;
        qint64 free;
        const char* error;  // empty: the update goes through
    };
    // Exactly at a limit still passes and one byte less does not: 5024 bytes go through with a
    // limit of 5024 but not with 5023. Free space equal to the reserve leaves nothing to unpack
    // into, and -1 stands for an unknown amount; both are refused.
    const Case cases[] = {
        {"at the cap", total, plenty, ""},
        {"past the cap", total - 1, plenty, "Archiv ist zu groß: mehr als"},
        {"at the free space less the reserve", plenty, reserve + total, ""},
        {"past the free space less the reserve", plenty, reserve + total - 1, "Archiv ist zu groß: mehr als"},
        {"free space within the reserve", plenty, reserve, "Zu wenig freier Platz im Programmordner"},
        {"free space unknown", plenty, -1, "Zu wenig freier Platz im Programmordner"},
    };
    updater.GetHttpsLink(kKelbo);
    serveUpdate("3.31\n", make7z({{QStringLiteral("brelinka"), newProgram}, {QStringLiteral("daten.bin"), data}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramFolder();
        updater.maxEntpackt = c.cap;
        QStringList asked;
        // Records its calls, since the space must be asked for once per update and for the program
        // folder, where the files will end up.
        updater.freierPlatz = [&](const QString& folder) {
            asked << folder;
            return c.free;
        };
        ScriptedDialogs dialogs;
        // An empty error text marks the cases that succeed; only those may show the closing
        // dialog.
        const bool ok = *c.error == '\0';
        if (ok)
            dialogs.expect(DialogKind::Warnung, kEndeText);

        EXPECT_EQ(updater.StarteUpdate(), ok);

        EXPECT_EQ(asked, QStringList{programFolder});
        if (ok) {
            EXPECT_EQ(runProgram(program), "neu 3.31");
            EXPECT_EQ(readFile(programPath(QStringLiteral("daten.bin"))), data);
        } else {
            expectOldProgramUntouched();
            // The smaller of the two limits applies, and the message names it, as in "mehr als
            // 5023 Bytes entpackt". With no free space beyond the reserve the limit is zero or
            // negative, and the message carries no number.
            const qint64 limit = std::min(c.cap, c.free - reserve);
            EXPECT_EQ(log.last(),
                      QStringLiteral("F E H L E R : ") + QString::fromUtf8(c.error)
                          + (limit > 0 ? QStringLiteral(" %1 Bytes entpackt").arg(limit) : QString()));
        }
    }
}

TEST_F(UpdateTest, FailedSwapPutsTheOldProgramBack)
{
    serveUpdate("3.31\n", make7z({{QStringLiteral("brelinka"), script("neu 3.31")}}));
    updater.GetHttpsLink(kKelbo);
    QStringList renames;
    // Lets the test fail one chosen step and write down the order of all of them.
    updater.umbenennen = [&](const QString& from, const QString& to) {
        renames << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
        // The new program cannot take its place; the way back works.
        if (to == program && !from.endsWith(QStringLiteral(".old")))
            return false;
        return QFile::rename(from, to);
    };

    EXPECT_FALSE(updater.StarteUpdate());

    expectOldProgramUntouched();
    // Only the file names are recorded, so the middle step reads as if nothing moved: it takes the
    // unpacked program to its final place. The old program is moved away first, and after the
    // failure it comes back.
    EXPECT_EQ(renames,
              (QStringList{QStringLiteral("brelinka -> brelinka.old"), QStringLiteral("brelinka -> brelinka"),
                           QStringLiteral("brelinka.old -> brelinka")}));
    EXPECT_EQ(log.last(), QStringLiteral("F E H L E R : Neue Programmdatei kann nicht eingesetzt werden"));
}

TEST_F(UpdateTest, FailedOrTruncatedDownloadLeavesTheOldProgramUntouched)
{
    const QByteArray archive = make7z(
        {{QStringLiteral("brelinka"), script("neu 3.31")}, {QStringLiteral("daten.bin"), QByteArray(512 * 1024, 'd')}});
    // The server announces the whole archive and closes after a part of it.
    TruncatingServer truncating(archive, archive.size() / 3);
    ASSERT_TRUE(truncating.isListening());
    // This server listens on a port of localhost, so the way through the peer is switched off for
    // this part.
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    updater.strHttpsLink = QStringLiteral("https://localhost:%1/update/kelbo/").arg(truncating.serverPort());
    // Left over from an earlier download. It must not be unpacked in place of the failed one, so
    // afterwards neither it nor the partial file may exist.
    writeFile(base.filePath(QStringLiteral("brelinka.7z")), "altes Archiv");

    EXPECT_FALSE(updater.StarteUpdate());

    expectOldProgramUntouched();
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("brelinka.7z"))));
    // A failed transfer is logged with this prefix, a failed unpacking or swap with "F E H L E R".
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("E R R O R : "))) << text(log.last());

    // Not found, and a channel that is no https address: nothing is fetched.
    ASSERT_TRUE(routeRequestsTo(peer));
    // This test puts nothing into the map, so the https address gets a 404.
    for (const QString& link : {QStringLiteral("https://%1/update/kelbo/").arg(kUpdateHost),
                                QStringLiteral("http://%1/update/kelbo/").arg(kUpdateHost)}) {
        SCOPED_TRACE(text(link));
        shown = closed = 0;
        peer.clearRequests();
        updater.strHttpsLink = link;
        EXPECT_FALSE(updater.StarteUpdate());
        expectOldProgramUntouched();
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("E R R O R : "))) << text(log.last());
        // One request for the address that was not found and none for the http address; the bound
        // covers both rounds.
        EXPECT_LE(peer.requests().size(), 1);
    }
}

TEST_F(UpdateTest, KillTaskEndsOnlyTheUsersProcessesOfTheProgramFile)
{
    // Uses a copy of a real binary. A script would not do, because the kernel runs the shell then
    // and the process does not belong to the program file.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    // A copy started before the swap runs from "brelinka.old" afterwards.
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(sleep, program));
    QProcess beforeSwap;
    beforeSwap.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(beforeSwap.waitForStarted());
    // A rename leaves the running process alone, but the file it runs now has the name
    // brelinka.old. QFile::copy does not overwrite, so the place must be free before the next
    // copy.
    ASSERT_TRUE(QFile::rename(program, QDir(programFolder).filePath(QStringLiteral("brelinka.old"))));
    ASSERT_TRUE(QFile::copy(sleep, program));
    QProcess afterSwap;
    afterSwap.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(afterSwap.waitForStarted());
    // The same program under another file name stays.
    QProcess other;
    other.start(sleep, {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());

    // Another user's processes stay, whatever file they run.
    updater.prozessBenutzer = uint(::getuid()) + 1;
    EXPECT_EQ(updater.KillTask(program), 0);
    // Must run into its timeout: the process is still alive after 300 ms.
    EXPECT_FALSE(beforeSwap.waitForFinished(300));
    EXPECT_EQ(afterSwap.state(), QProcess::Running);
    // Without a value the updater goes back to its own choice of user, which covers the processes
    // started here.
    updater.prozessBenutzer.reset();

    // Counts the copy that now runs from brelinka.old as well as the one started from the new
    // file.
    EXPECT_EQ(updater.KillTask(program), 2);

    // Waiting also collects the ended children, so they are gone before the last call looks for
    // processes again.
    EXPECT_TRUE(beforeSwap.waitForFinished(5000));
    EXPECT_TRUE(afterSwap.waitForFinished(5000));
    EXPECT_FALSE(other.waitForFinished(300));
    EXPECT_EQ(other.state(), QProcess::Running);
    // It would sleep for 30 seconds, so it is ended here by hand.
    other.kill();
    other.waitForFinished();

    // Nothing runs it any more.
    EXPECT_EQ(updater.KillTask(program), 0);
}

// The library check with a configured list of files beside the program.
class LibraryCheckTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        check.strProgrammOrdner = programFolder;
        // The check reaches the updater through this global, so its downloads show up in the
        // fixture's log and requests.
        FrmHttpsUpdate = &updater;
        // The libraries lie in a folder of their own beside the channels, so no channel has to be
        // selected. The TLS archive is not put here, and asking for it gives a 404.
        files.insert(QStringLiteral("/update/installer/sqlite_x64.7z"),
                     make7z({{QStringLiteral("sqlite3.dll"), "dll"}, {QStringLiteral("sqlite3.def"), "def"}}));
    }
    void TearDown() override
    {
        // The updater is a member of the base fixture, so the global is cleared before that
        // fixture is taken down.
        FrmHttpsUpdate = nullptr;
        UpdateTest::TearDown();
    }
    // The content "alt" differs from the "dll" and "def" in the archive, which shows whether a
    // file was replaced.
    void placeFiles(const QStringList& names)
    {
        for (const QString& name : names)
            writeFile(QDir(programFolder).filePath(name), "alt");
    }

    TFrmCheckDLLs check;
};

TEST_F(LibraryCheckTest, AllFilesPresentShowsAndFetchesNothing)
{
    placeFiles({QStringLiteral("sqlite3.dll"), QStringLiteral("sqlite3.def"), QStringLiteral("ssleay32.dll"),
                QStringLiteral("libeay32.dll")});
    // The same files in the current folder or the base folder do not count; here they are where they belong.
    check.PruefePfade();
    EXPECT_TRUE(check.fSqlite3dllIstDa && check.fSqlite3defIstDa && check.fSsleay32dllIstDa && check.fLibeay32dllIstDa);
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(shown, 0);
}

TEST_F(LibraryCheckTest, MissingDefinitionFileFetchesTheSqliteArchive)
{
    // Three of the four files are placed; the .def file alone is enough to have the whole archive
    // fetched.
    placeFiles({QStringLiteral("sqlite3.dll"), QStringLiteral("ssleay32.dll"), QStringLiteral("libeay32.dll")});
    // Beside the base folder only: still missing beside the program.
    writeFile(base.filePath(QStringLiteral("sqlite3.def")), "anderswo");
    ScriptedDialogs dialogs;
    // The order counts: the notice comes before the download, the closing warning after the
    // unpacking.
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Fehlende Datei Sqlite3.dll wird herrunter geladen!"))
        .expect(DialogKind::Warnung, kEndeText);

    check.PruefePfade();

    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 2);
    // The flags hold what was found before the download, so the .def flag stays false although the
    // file is there afterwards.
    EXPECT_TRUE(check.fSqlite3dllIstDa);
    EXPECT_FALSE(check.fSqlite3defIstDa);
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/update/installer/sqlite_x64.7z")});
    // Unpacked beside the program; the program file itself is not moved.
    EXPECT_EQ(readFile(QDir(programFolder).filePath(QStringLiteral("sqlite3.def"))), "def");
    // The whole archive is unpacked, so the .dll that was already present is replaced as well.
    EXPECT_EQ(readFile(QDir(programFolder).filePath(QStringLiteral("sqlite3.dll"))), "dll");
    EXPECT_EQ(runProgram(program), "alt 3.30");
    EXPECT_FALSE(QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("brelinka.old"))));
    EXPECT_EQ(log.last(), QStringLiteral("Extract Complete."));
}

TEST_F(LibraryCheckTest, MissingTlsFileShowsOnlyTheTlsMessageAndAFailedFetchGoesOn)
{
    // Only one of the two TLS files is missing, and that already triggers the download.
    placeFiles({QStringLiteral("sqlite3.dll"), QStringLiteral("sqlite3.def"), QStringLiteral("ssleay32.dll")});
    ScriptedDialogs dialogs;
    // Two blanks before "herrunter", as the program says it.
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Fehlende Datei SSL Dateien werden  herrunter geladen!"));

    check.PruefePfade();  // the archive is not on the server: no end, no warning

    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_FALSE(check.fLibeay32dllIstDa);
    // The archive with the TLS files is the only thing asked for, as both SQLite files are
    // present.
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/update/installer/ssl_64.7z")});
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("E R R O R : ")));
    // The window is closed after a failed download too.
    EXPECT_EQ(closed, 1);
}

TEST_F(LibraryCheckTest, FilesOnlyInTheCurrentFolderOrOnTheSearchPathCountAsMissing)
{
    const QStringList all = {QStringLiteral("sqlite3.dll"), QStringLiteral("sqlite3.def"),
                             QStringLiteral("ssleay32.dll"), QStringLiteral("libeay32.dll")};
    const QString elsewhere = base.filePath(QStringLiteral("anderswo"));
    for (const QString& name : all)
        writeFile(QDir(elsewhere).filePath(name), "anderswo");
    // Current folder and environment belong to the whole process, so they are saved here and put
    // back at the end.
    const QString oldCurrent = QDir::currentPath();
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldLibraryPath = qgetenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    qputenv("PATH", QFile::encodeName(elsewhere) + ':' + oldPath);
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(elsewhere));
    int fetches = 0;
    // The comma expression counts the call and returns false. A fetch that reports failure causes
    // no closing warning, so the notices are the only dialogs to script.
    check.ladeSqlite = [&] { return ++fetches, false; };
    check.ladeSsl = [&] { return ++fetches, false; };

    // The given program folder, and by default the running program's one.
    for (const QString& folder : {programFolder, QString()}) {
        SCOPED_TRACE(text(folder));
        // A condition of the test: with the file beside the test program, the round with the empty
        // folder name would find it and prove nothing.
        ASSERT_FALSE(QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(all.first())));
        // An empty name makes the check use the folder of the running program.
        check.strProgrammOrdner = folder;
        fetches = 0;
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Fehlende Datei Sqlite3.dll wird herrunter geladen!"))
            .expect(DialogKind::Informationen, QStringLiteral("Fehlende Datei SSL Dateien werden  herrunter geladen!"));

        check.PruefePfade();

        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_FALSE(check.fSqlite3dllIstDa || check.fSqlite3defIstDa || check.fSsleay32dllIstDa
                     || check.fLibeay32dllIstDa);
        // The single checks must agree with the flags that PruefePfade has stored.
        EXPECT_FALSE(check.Check_sqlite3dll() || check.Check_sqlite3def() || check.Check_ssleay32dll()
                     || check.Check_libeay32dll());
        // One call for the SQLite pair and one for the TLS pair, not one for each missing file.
        EXPECT_EQ(fetches, 2);
    }
    // Beside the program they count.
    check.strProgrammOrdner = elsewhere;
    // No dialog is scripted any more, as nothing is missing now.
    check.PruefePfade();
    EXPECT_TRUE(check.fSqlite3dllIstDa && check.fSqlite3defIstDa && check.fSsleay32dllIstDa && check.fLibeay32dllIstDa);

    QDir::setCurrent(oldCurrent);
    qputenv("PATH", oldPath);
    // A variable that was not set before has to be removed again; setting it to an empty text
    // would not restore the same state.
    if (oldLibraryPath.isNull())
        qunsetenv("LD_LIBRARY_PATH");
    else
        qputenv("LD_LIBRARY_PATH", oldLibraryPath);
}

TEST(PackageCheckTest, MissingRuntimePartsNameTheirPackage)
{
    TFrmCheckDLLs check;
    // On this machine both load.
    EXPECT_EQ(check.PruefePakete(), QString());
    EXPECT_TRUE(check.PruefeLaufzeit());

    struct Case {
        bool sqlite;
        bool tls;
        QStringList named;
    };
    // One case for each missing part and one for both, to show that the message can name two
    // packages at once.
    const Case cases[] = {
        {false, true, {QStringLiteral("libqt6sql6-sqlite")}},
        {true, false, {QStringLiteral("libssl3")}},
        {false, false, {QStringLiteral("libqt6sql6-sqlite"), QStringLiteral("libssl3")}},
    };
    for (const Case& c : cases) {
        // The probes are replaced, so the missing parts need not really be missing. They refer to
        // the current case and are set anew in each round.
        check.laufzeit.sqliteTreiber = [&] { return c.sqlite; };
        check.laufzeit.tls = [&] { return c.tls; };
        const QString error = check.PruefePakete();
        for (const QString& package : c.named)
            EXPECT_TRUE(error.contains(QStringLiteral("Paket ") + package)) << text(error);
        // Also checks the reverse: a package whose part is present must not be named.
        EXPECT_EQ(error.contains(QStringLiteral("libssl3")), !c.tls) << text(error);
        EXPECT_EQ(error.contains(QStringLiteral("libqt6sql6-sqlite")), !c.sqlite) << text(error);
        ScriptedDialogs dialogs;
        // One dialog is expected per round, also when both parts are missing.
        dialogs.expect(DialogKind::Fehler, c.named.first());
        EXPECT_FALSE(check.PruefeLaufzeit());
        EXPECT_TRUE(dialogs.allAnswered());
    }
}

}  // namespace
