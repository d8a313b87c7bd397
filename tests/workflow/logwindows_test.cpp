/*
 * Drives the log windows from the written line to the saved text file, in a temporary folder and
 * with a pinned clock. The fixture puts its own windows and libraries behind the global pointers,
 * and several tests loop over one table that pairs a window with its writer and its saver. A line
 * gets its stamp when it is written, stays in memory until the window's maximum is passed and then
 * moves to a spill file; a save joins both parts in order. The memo is a view that is filled while
 * the window is shown. Scripted dialogs must be set up before the action that opens them.
 */
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/emalog.h"
#include "workflow/firebaselog.h"
#include "workflow/gltlog.h"
#include "workflow/jsonlog.h"
#include "workflow/logwindow.h"
#include "workflow/mqttlog.h"
#include "workflow/offlinejsonlog.h"
#include "workflow/rohdaten.h"
#include "workflow/updatelog.h"

#include "app/toolslib.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using platform::DialogKind;

// Day, month, hour, minute and second have one digit each, so a missing leading zero shows: the
// stamp must read "05.03.2026 09:07:02" and the time in a file name "090702".
const QDateTime kPinned(QDate(2026, 3, 5), QTime(9, 7, 2));

// The log windows with time-stamped lines (the three of the fire-alarm
// maintenance and the intrusion log), each with its writer, its saver and
// its texts.
struct LogCase {
    // Shown by SCOPED_TRACE, so that a failure inside a loop tells which window it belongs to.
    const char* name;
    QString caption;
    // Start of the saved file's name as well as of the spill file's: "BMALog" gives
    // "BMALog090702.txt" for a save and a name beginning with "BMALog-" for the spill.
    QString prefix;
    QString savedInfo;  // start of the "Log Speichern" confirmation
    // Returns a pointer to a member of the fixture; the caller doesn't own it.
    std::function<LogWindow*()> window;
    // Writes one line through the window's own writer, which puts the stamp in front. Tests that
    // need a line without a stamp call appendLine on the window instead.
    std::function<void(const QString&)> writeStamped;
    // True once a file is written; false both for an empty log and for a failed write.
    std::function<bool()> save;
};

// Owns one object for each global pointer it sets, plus two logs that need none. GoogleTest builds
// a new fixture for each test, so lines, folder and clock start afresh and no test depends on
// another's order.
class LogWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmToolsLib = &tools;
        tools.SetzePfade();
        FmBMA_Log = &bmaLog;
        FmRohdaten = &rohdaten;
        FmJson_Log = &jsonLog;
        FmBMALib = &bmaLib;
        // The lambda reads the member at each call, so a test moves the time by assigning clock,
        // without a second setClock.
        LogWindow::setClock([this] { return clock; });
    }
    // Runs before the members are destroyed. The clock function holds this and the globals point
    // into the fixture, so both have to be reset here or they would dangle after the test. An
    // empty function brings back the computer's clock.
    void TearDown() override
    {
        LogWindow::setClock({});
        FmBMALib = nullptr;
        FmJson_Log = nullptr;
        FmRohdaten = nullptr;
        FmBMA_Log = nullptr;
        FmToolsLib = nullptr;
    }

    // Lists plain files sorted by name, so comparing with a whole list also proves that no other
    // file is there. "JsonLog090702.txt" sorts before "JsonLog090702_2.txt" because '.' comes
    // before '_'.
    QStringList logFiles() const { return QDir(tools.strLogPfad).entryList(QDir::Files, QDir::Name); }
    QString logPath(const QString& name) const { return QDir(tools.strLogPfad).filePath(name); }
    // Gives "<missing>" for a file that can't be opened, so that it differs from an empty file in
    // a comparison.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The expected bytes of a saved log: a line feed follows each line, the last one too, so {"a",
    // "b"} becomes "a\nb\n".
    static QByteArray fileOf(const QStringList& lines) { return (lines.join(u'\n') + u'\n').toUtf8(); }

    // Collects warnings while it lives.
    struct Warnings {
        // A Qt message handler is a plain function pointer, so the lambda can't capture and has to
        // reach the list through a static function. That list outlives the object and is therefore
        // emptied first. Messages of other types are dropped while the object lives.
        Warnings()
        {
            collected().clear();
            previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
                if (type == QtWarningMsg)
                    collected() << msg;
            });
        }
        // Without this the handler would stay installed for the tests that follow.
        ~Warnings() { qInstallMessageHandler(previous); }
        static QStringList& collected()
        {
            static QStringList warnings;
            return warnings;
        }
        QtMessageHandler previous = nullptr;
    };

    // A regular file where the folder LOG should be.
    void blockLogFolder()
    {
        // With a file of that name in place the folder can neither be used nor created. A failing
        // ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(QDir(tools.strLogPfad).removeRecursively());
        QFile blocker(tools.strLogPfad);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // Built anew at each call from lambdas that hold this, so the list must not outlive the
    // fixture. The BMA row writes and saves through bmaLib while its lines land in bmaLog; the
    // other rows call their window directly. The raw-data window confirms with the same text as
    // the BMA window.
    QList<LogCase> cases()
    {
        return {
            {"BMA", QStringLiteral("BMA Log"), QStringLiteral("BMALog"),
             QStringLiteral("Die BMA Log Daten wurden in das Verzeichnis "), [this] { return &bmaLog; },
             [this](const QString& t) { bmaLib.SchreibeBMATrace(t); }, [this] { return bmaLib.SchreibeBMALog(); }},
            {"Rohdaten", QStringLiteral("Rohdaten"), QStringLiteral("RohdatenLog"),
             QStringLiteral("Die BMA Log Daten wurden in das Verzeichnis "), [this] { return &rohdaten; },
             [this](const QString& t) { rohdaten.SchreibeRohdatenTrace(t); },
             [this] { return rohdaten.SchreibeRohdatenLog(); }},
            {"JSON", QStringLiteral("JSON Log"), QStringLiteral("JsonLog"),
             QStringLiteral("Die JSON Log Daten wurden in das Verzeichnis "), [this] { return &jsonLog; },
             [this](const QString& t) { jsonLog.AddEntry(t); }, [this] { return jsonLog.WriteLog(); }},
            {"EMA", QStringLiteral("EMA Log"), QStringLiteral("EMALog"),
             QStringLiteral("Die EMA Log Daten wurden in das Verzeichnis "), [this] { return &emaLog; },
             [this](const QString& t) { emaLog.AddEntry(t); }, [this] { return emaLog.WriteLog(); }},
            {"GLT", QStringLiteral("Dectomat dc 3500 GLT Log"), QStringLiteral("GLTLog"),
             QStringLiteral("Die GLT Log Daten wurden in das Verzeichnis "), [this] { return &gltLog; },
             [this](const QString& t) { gltLog.AddEntry(t); }, [this] { return gltLog.WriteLog(); }},
        };
    }

    // Declared first, hence built before the windows and destroyed after them.
    TempBase base;
    TFmToolsLib tools;
    TFmBMA_Log bmaLog;
    TFmRohdaten rohdaten;
    TFmJson_Log jsonLog;
    TFrmEMA_Log emaLog;
    TFrmGLT_Log gltLog;
    TFmBMALib bmaLib;
    QDateTime clock = kPinned;
};

TEST_F(LogWindowsTest, WindowsHaveCaptionToolBarAndReadOnlyUnwrappedMemo)
{
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LogWindow* w = c.window();
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->logPrefix(), c.prefix);
        // The memo has to be reachable by its object name too, and both ways must lead to the same
        // widget.
        EXPECT_EQ(w->findChild<QPlainTextEdit*>(QStringLiteral("cxMemo1")), w->cxMemo1);
        EXPECT_TRUE(w->cxMemo1->isReadOnly());
        EXPECT_EQ(w->cxMemo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QStringList actions;
        for (QAction* a : w->toolBar->actions())
            actions << a->text();
        // The whole list is compared, so the order of the buttons and the absence of others are
        // checked as well.
        EXPECT_EQ(actions, (QStringList{QStringLiteral("Schließen"), QStringLiteral("Log Speichern")}));

        w->show();
        ASSERT_TRUE(w->isVisible());
        // The checks below go on using the window, so closing it must hide it and not delete it.
        w->actSchliessen->trigger();
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->cxMemo1->isUndoRedoEnabled()) << "an undo history keeps every line";
        EXPECT_EQ(w->maximumLines(), LogWindow::kDefaultMaximumLines);
    }
    // What the raw-data window asks for, whichever fonts the system has.
    const QFont font = rohdaten.cxMemo1->font();
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.styleHint(), QFont::Monospace);
}

TEST_F(LogWindowsTest, WritersAppendTimeStampedLinesInFixedForm)
{
    struct Stamp {
        QDateTime when;
        QString text;
        QString line;
    };
    // One moment with leading zeros, one with two digits in each field, and one just after
    // midnight on New Year's Day with an empty text. The empty text still keeps the separator and
    // its trailing blank: "01.01.2027 00:00:05 : ".
    const QList<Stamp> stamps = {
        {kPinned, QStringLiteral("Melder : 004"), QStringLiteral("05.03.2026 09:07:02 : Melder : 004")},
        {QDateTime(QDate(2026, 12, 20), QTime(14, 5, 12)), QStringLiteral("Prüfung"),
         QStringLiteral("20.12.2026 14:05:12 : Prüfung")},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0, 5)), QString(), QStringLiteral("01.01.2027 00:00:05 : ")},
    };
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LogWindow* w = c.window();
        for (const Stamp& s : stamps) {
            // Has to come before the write, because the stamp is taken while the line is written
            // and not when it is read or saved.
            clock = s.when;
            c.writeStamped(s.text);
        }
        QStringList expected;
        for (const Stamp& s : stamps)
            expected << s.line;
        EXPECT_EQ(w->lines(), expected);
        EXPECT_EQ(w->lineCount(), 3);
    }
}

TEST_F(LogWindowsTest, PlainLinesCountAndClearEmpties)
{
    EXPECT_TRUE(jsonLog.isEmpty());
    EXPECT_EQ(jsonLog.lineCount(), 0);
    EXPECT_TRUE(jsonLog.lines().isEmpty());

    // An empty text is a line of its own and counts; it isn't skipped.
    jsonLog.appendLine(QString());
    jsonLog.appendLine(QStringLiteral("Version 3.30"));
    jsonLog.appendLine(QStringLiteral("{\"MId\":900}"));
    jsonLog.appendLine(QString());
    jsonLog.appendLine(QStringLiteral("a\nb\r\nc\rd"));  // line breaks start lines, as in the memo
    EXPECT_EQ(jsonLog.lines(),
              (QStringList{QString(), QStringLiteral("Version 3.30"), QStringLiteral("{\"MId\":900}"), QString(),
                           QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // The four single calls give one line each and the text with breaks gives four, 8 in all.
    // "\r\n" counts as one break, so no empty line appears between b and c.
    EXPECT_EQ(jsonLog.lineCount(), 8);
    EXPECT_FALSE(jsonLog.isEmpty());

    jsonLog.clear();
    EXPECT_TRUE(jsonLog.isEmpty());
    // A cleared log behaves like one never written to: the save returns false and leaves no file.
    EXPECT_FALSE(jsonLog.WriteLog());
    EXPECT_TRUE(logFiles().isEmpty());
}

TEST(LogFileNameTest, PrefixTimeWithoutColonsAndTxt)
{
    struct Name {
        QString prefix;
        QTime time;
        QString file;
    };
    // Hour, minute and second take two digits each, so 00:00:05 becomes "000005". Nothing
    // separates the prefix from the time, which is why a prefix ending in digits runs into it:
    // "OffLog4711" at 12:00:00 gives "OffLog4711120000.txt".
    const QList<Name> names = {
        {QStringLiteral("BMALog"), QTime(0, 0, 5), QStringLiteral("BMALog000005.txt")},
        {QStringLiteral("BMALog"), QTime(14, 5, 12), QStringLiteral("BMALog140512.txt")},
        {QStringLiteral("RohdatenLog"), QTime(23, 59, 59), QStringLiteral("RohdatenLog235959.txt")},
        {QStringLiteral("JsonLog"), QTime(9, 30, 0), QStringLiteral("JsonLog093000.txt")},
        {QStringLiteral("OffLog4711"), QTime(12, 0, 0), QStringLiteral("OffLog4711120000.txt")},
    };
    for (const Name& n : names)
        EXPECT_EQ(LogWindow::logFileName(n.prefix, n.time), n.file) << n.prefix.toStdString();
}

TEST_F(LogWindowsTest, SaverWritesLinesAsUtf8IntoLog)
{
    clock = QDateTime(QDate(2026, 12, 20), QTime(14, 5, 12));
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LogWindow* w = c.window();
        w->appendLine(QStringLiteral("Melder : 004"));
        // The ü takes two bytes in UTF-8, so a file written in another encoding would fail the
        // comparison. "<STX>" is ordinary text here, not a control character.
        w->appendLine(QStringLiteral("Küche <STX>"));
        ASSERT_TRUE(c.save());
        const QString path = QDir(tools.strLogPfad).filePath(c.prefix + QStringLiteral("140512.txt"));
        EXPECT_EQ(contentOf(path), QStringLiteral("Melder : 004\nKüche <STX>\n").toUtf8());
    }
    // One file for each window: the prefixes differ, so saves within the same second don't
    // collide.
    EXPECT_EQ(logFiles().size(), cases().size());
}

TEST_F(LogWindowsTest, SaverCreatesMissingLogFolder)
{
    ASSERT_TRUE(QDir(tools.strLogPfad).removeRecursively());
    bmaLib.SchreibeBMATrace(QStringLiteral("Ereignis : Feuer"));
    // The save has to create the folder itself, since it was removed after the fixture was set up.
    EXPECT_TRUE(bmaLib.SchreibeBMALog());
    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("BMALog090702.txt")});
}

TEST_F(LogWindowsTest, SaveUnderTakenNameKeepsEarlierFiles)
{
    jsonLog.AddEntry(QStringLiteral("erste"));
    ASSERT_TRUE(jsonLog.WriteLog());
    jsonLog.AddEntry(QStringLiteral("zweite"));
    // Saving doesn't empty the window, so this second file holds both lines. Its name is taken
    // already, which leads to the suffix _2.
    ASSERT_TRUE(jsonLog.WriteLog());  // same second

    // Same time of day on a later day.
    clock = kPinned.addDays(1);
    jsonLog.clear();
    jsonLog.AddEntry(QStringLiteral("dritte"));
    ASSERT_TRUE(jsonLog.WriteLog());
    // lastSave gives the name really used, suffix included. File names hold the time but no date,
    // so 09:07:02 on the next day meets the two earlier files and gets _3.
    EXPECT_EQ(jsonLog.lastSave().path, logPath(QStringLiteral("JsonLog090702_3.txt")));

    // The static saver of the edit and re-send logs follows the same rule.
    ASSERT_TRUE(LogWindow::saveLines({QStringLiteral("Satz ID  : 17")}, QStringLiteral("JsonLog")));

    EXPECT_EQ(logFiles(),
              (QStringList{QStringLiteral("JsonLog090702.txt"), QStringLiteral("JsonLog090702_2.txt"),
                           QStringLiteral("JsonLog090702_3.txt"), QStringLiteral("JsonLog090702_4.txt")}));
    EXPECT_EQ(contentOf(logPath(QStringLiteral("JsonLog090702.txt"))), QByteArray("05.03.2026 09:07:02 : erste\n"));
    EXPECT_EQ(contentOf(logPath(QStringLiteral("JsonLog090702_2.txt"))),
              QByteArray("05.03.2026 09:07:02 : erste\n05.03.2026 09:07:02 : zweite\n"));
    EXPECT_EQ(contentOf(logPath(QStringLiteral("JsonLog090702_3.txt"))), QByteArray("06.03.2026 09:07:02 : dritte\n"));
    EXPECT_EQ(contentOf(logPath(QStringLiteral("JsonLog090702_4.txt"))), QByteArray("Satz ID  : 17\n"));
}

TEST_F(LogWindowsTest, RawDataSaverCreatesRohdatenFolderAndWritesIntoLog)
{
    const QString rohdatenFolder = base.filePath(QStringLiteral("Rohdaten"));
    // The empty check comes before the folder is made: a refused save must not leave the folder
    // Rohdaten behind.
    EXPECT_FALSE(rohdaten.SchreibeRohdatenLog());
    EXPECT_FALSE(QFileInfo::exists(rohdatenFolder)) << "an empty memo writes nothing";

    // The literal is split because a hex escape takes in every hex digit that follows; written in
    // one piece, the digits 0101 would become part of the escape.
    rohdaten.SchreibeRohdatenTrace(QStringLiteral("\x02"
                                                  "0101 FEUER"));
    ASSERT_TRUE(rohdaten.SchreibeRohdatenLog());
    EXPECT_TRUE(QFileInfo(rohdatenFolder).isDir());
    // The save creates this folder but puts its file into LOG, so the folder stays empty.
    EXPECT_TRUE(QDir(rohdatenFolder).isEmpty());
    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("RohdatenLog090702.txt")});
}

TEST_F(LogWindowsTest, LogSpeichernConfirmsWithLogFolderAlsoWhenEmpty)
{
    const QString folder = QDir::toNativeSeparators(tools.strLogPfad);
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LogWindow* w = c.window();
        const QString expected = c.savedInfo + folder + QStringLiteral(" gespeichert");

        {  // empty memo: no file, the confirmation all the same
            ScriptedDialogs dialogs;
            // The script gets just the start of the text here; the full wording is compared below.
            dialogs.expect(DialogKind::Informationen, c.savedInfo);
            w->LogSpeichern();
            // Ends the test if no dialog came, since the next line reads the first dialog shown.
            ASSERT_TRUE(dialogs.allAnswered());
            EXPECT_EQ(dialogs.shown().at(0).text, expected);
            EXPECT_TRUE(logFiles().isEmpty());
        }
        {  // through the tool bar, with lines
            c.writeStamped(QStringLiteral("Gruppe : 12"));
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Informationen, expected);
            w->actLogSpeichern->trigger();
            EXPECT_TRUE(dialogs.allAnswered());
            EXPECT_EQ(logFiles(), QStringList{c.prefix + QStringLiteral("090702.txt")});
        }
        // The next case expects LOG to be empty at its start, so this case's file has to go.
        QFile::remove(QDir(tools.strLogPfad).filePath(c.prefix + QStringLiteral("090702.txt")));
    }
}

TEST_F(LogWindowsTest, UnwritableLogFolderIsReportedWithPath)
{
    blockLogFolder();
    Warnings warnings;
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        c.writeStamped(QStringLiteral("Melder : 001"));
        EXPECT_FALSE(c.save());
        // After a failed save lastSave still names the file that was meant, which the failure text
        // needs.
        EXPECT_EQ(c.window()->lastSave().path, logPath(c.prefix + QStringLiteral("090702.txt")));
    }

    // "Log Speichern" shows the failure instead of the confirmation, also
    // for the push log, which confirms nothing.
    TFrmFirebaseLog firebaseLog;
    firebaseLog.SchreibeFirebaseLog(QStringLiteral("Token"));
    const QString folder = QDir::toNativeSeparators(tools.strLogPfad);
    struct Failure {
        LogWindow* window;
        QString text;
    };
    // Both texts name the target file and then the reason. The two values go into one arg call,
    // which replaces both markers at once, so a percent sign in the path can't be taken for a
    // marker.
    const QList<Failure> failures = {
        {&bmaLog,
         QStringLiteral("Die BMA Log Daten konnten nicht in die Datei %1 gespeichert werden: "
                        "Der Ordner %2 kann nicht angelegt werden")
             .arg(QDir::toNativeSeparators(logPath(QStringLiteral("BMALog090702.txt"))), folder)},
        {&firebaseLog,
         QStringLiteral("Die Log Daten konnten nicht in die Datei %1 gespeichert werden: "
                        "Der Ordner %2 kann nicht angelegt werden")
             .arg(QDir::toNativeSeparators(logPath(QStringLiteral("Firebase090702.txt"))), folder)},
    };
    for (const Failure& f : failures) {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("konnten nicht"));
        f.window->actLogSpeichern->trigger();
        ASSERT_TRUE(dialogs.allAnswered());
        EXPECT_EQ(dialogs.shown().at(0).text, f.text);
    }

    // The failed saves must leave the blocking file as it was, not replace it by a folder.
    EXPECT_TRUE(QFileInfo(tools.strLogPfad).isFile());
    // Each failed save warns once: five from the loop over the windows and two from the buttons, 7
    // in all. The loop starts with the BMA window, so the first warning names its file.
    ASSERT_EQ(Warnings::collected().size(), cases().size() + 2);
    EXPECT_TRUE(
        Warnings::collected().at(0).contains(QDir::toNativeSeparators(logPath(QStringLiteral("BMALog090702.txt")))))
        << Warnings::collected().at(0).toStdString();
}

TEST_F(LogWindowsTest, WindowOverItsMaximumSpillsOldLinesAndSavesEveryLine)
{
    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        LogWindow* w = c.window();
        // A small maximum makes 50 lines pass it many times over, so lines go to the spill file
        // repeatedly and not just once.
        w->setMaximumLines(8);
        QStringList expected;
        for (int i = 1; i <= 50; ++i) {
            c.writeStamped(QStringLiteral("Zeile %1").arg(i));
            expected << QStringLiteral("05.03.2026 09:07:02 : Zeile %1").arg(i);
            // Checked after each line, because the bound has to hold at any moment and not just at
            // the end.
            ASSERT_LE(w->keptLineCount(), 8) << i;
        }
        // Counts spilled and kept lines together, and lines() returns both in the order written.
        EXPECT_EQ(w->lineCount(), 50);
        EXPECT_EQ(w->lines(), expected);
        const QString spill = w->spillFilePath();
        EXPECT_EQ(QFileInfo(spill).absolutePath(), QFileInfo(tools.strLogPfad).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(spill).fileName().startsWith(c.prefix + QStringLiteral("-")));

        ASSERT_TRUE(c.save());
        // The saved file has to begin with the spilled lines and go on with those in memory,
        // without a gap or a repeated line at the seam.
        EXPECT_EQ(contentOf(logPath(c.prefix + QStringLiteral("090702.txt"))), fileOf(expected));
        // A later save holds every line again.
        for (int i = 51; i <= 60; ++i) {
            c.writeStamped(QStringLiteral("Zeile %1").arg(i));
            expected << QStringLiteral("05.03.2026 09:07:02 : Zeile %1").arg(i);
        }
        ASSERT_TRUE(c.save());
        EXPECT_EQ(contentOf(logPath(c.prefix + QStringLiteral("090702_2.txt"))), fileOf(expected));

        // Clearing also deletes the spill file and forgets its path, so a later save can't bring
        // old lines back.
        w->clear();
        EXPECT_EQ(w->lineCount(), 0);
        EXPECT_TRUE(w->spillFilePath().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(spill));
        EXPECT_FALSE(c.save());
    }
    // Two saves for each of the five windows make 10 files. A spill file left behind would raise
    // the number, as spills lie in the same folder.
    EXPECT_EQ(logFiles().size(), 2 * cases().size()) << logFiles().join(u' ').toStdString();

    // The re-send log names its file after the system, its spill after the window.
    TFrmOfflineJSONLog offline;
    offline.stAnlagenNum = QStringLiteral("4711");
    // The smallest window: of five lines one stays in memory and four are spilled.
    offline.setMaximumLines(1);
    QStringList expected;
    for (int i = 1; i <= 5; ++i) {
        offline.SchreibeDatensatz(QString::number(i));
        expected << QStringLiteral("05.03.2026 09:07:02 : %1").arg(i);
    }
    EXPECT_EQ(offline.keptLineCount(), 1);
    EXPECT_TRUE(QFileInfo(offline.spillFilePath()).fileName().startsWith(QStringLiteral("OfflineCloudLog-")));
    ASSERT_TRUE(offline.WriteLog());
    EXPECT_EQ(contentOf(logPath(QStringLiteral("OfflineCloudLog4711090702.txt"))), fileOf(expected));
}

TEST_F(LogWindowsTest, MemoShowsTheKeptLinesWhileTheWindowIsShown)
{
    // Splitting an empty text would give a list with one empty string, so an empty memo is turned
    // into an empty list here.
    auto memoLines = [this] {
        const QString text = bmaLog.cxMemo1->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    };
    bmaLog.setMaximumLines(8);
    QStringList expected;
    for (int i = 1; i <= 20; ++i) {
        bmaLog.appendLine(QStringLiteral("Zeile %1").arg(i));
        expected << QStringLiteral("Zeile %1").arg(i);
    }
    EXPECT_TRUE(memoLines().isEmpty()) << "a hidden window fills no memo";

    bmaLog.show();
    // How many lines stay in memory is left open as long as it is at most 8, so the expected part
    // is worked out from keptLineCount. With 8 kept, mid(12) gives "Zeile 13" to "Zeile 20".
    EXPECT_EQ(memoLines(), expected.mid(20 - bmaLog.keptLineCount()));
    QScrollBar* bar = bmaLog.cxMemo1->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the view starts at the newest line";

    // New lines reach the shown memo by the next turn of the event loop, or
    // at once after a full batch; the memo holds at most maximumLines().
    bmaLog.appendLine(QStringLiteral("Zeile 21"));
    expected << QStringLiteral("Zeile 21");
    QCoreApplication::processEvents();
    EXPECT_EQ(memoLines().last(), QStringLiteral("Zeile 21"));
    // Writes exactly one batch without running the event loop, so these lines can reach the memo
    // only by the direct way.
    for (int i = 22; i < 22 + LogWindow::kBatchLines; ++i) {
        bmaLog.appendLine(QStringLiteral("Zeile %1").arg(i));
        expected << QStringLiteral("Zeile %1").arg(i);
    }
    EXPECT_EQ(memoLines(), expected.mid(expected.size() - bmaLog.keptLineCount()));
    EXPECT_EQ(bmaLog.lines(), expected);

    bmaLog.actSchliessen->trigger();
    // Hiding empties the memo; the log itself keeps its lines, both in memory and in the spill
    // file.
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_EQ(bmaLog.lines(), expected);
}

TEST_F(LogWindowsTest, UnwritableSpillKeepsLinesInWindowUntilFolderIsBack)
{
    blockLogFolder();
    Warnings warnings;
    bmaLog.setMaximumLines(4);
    QStringList expected;
    // Writes the lines from and to inclusive and notes each in expected, so the list covers the
    // time before and after the folder is back.
    auto write = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            bmaLib.SchreibeBMATrace(QStringLiteral("Zeile %1").arg(i));
            expected << QStringLiteral("05.03.2026 09:07:02 : Zeile %1").arg(i);
        }
    };
    write(1, 12);
    // The maximum gives way when the spill can't be written: all 12 lines stay in memory although
    // 4 is the limit, because dropping them would lose log data.
    EXPECT_EQ(bmaLog.keptLineCount(), 12);
    EXPECT_TRUE(bmaLog.spillFilePath().isEmpty());
    EXPECT_EQ(bmaLog.lines(), expected);
    // One warning for the whole failure, however many further lines pass the limit.
    ASSERT_EQ(Warnings::collected().size(), 1) << Warnings::collected().join(u'|').toStdString();
    EXPECT_TRUE(Warnings::collected().at(0).contains(QDir::toNativeSeparators(tools.strLogPfad)));

    ASSERT_TRUE(QFile::remove(tools.strLogPfad));
    write(13, 30);
    EXPECT_LE(bmaLog.keptLineCount(), 4);
    EXPECT_FALSE(bmaLog.spillFilePath().isEmpty());
    EXPECT_EQ(bmaLog.lines(), expected);
    ASSERT_TRUE(bmaLib.SchreibeBMALog());
    EXPECT_EQ(contentOf(logPath(QStringLiteral("BMALog090702.txt"))), fileOf(expected));
    EXPECT_EQ(Warnings::collected().size(), 1);
}


// Every log window keeps a line of at most kMaximumLineLength characters,
// its stamp included; a longer one keeps its start and names its full length.
TEST_F(LogWindowsTest, EveryLogWindowCutsALongLineAndNamesItsFullLength)
{
    TFrmMQTT_Log mqtt;
    TFrmFirebaseLog firebase;
    TFrmOfflineJSONLog offline;
    TFrmUpdate_Log update;
    // 19 characters of date and time plus the separator " : ", 22 in all. The push log's stamp
    // ends in a bare colon and has 20, so more of its text fits.
    const QString stamp = QStringLiteral("05.03.2026 09:07:02 : ");
    struct Writer {
        const char* name;
        LogWindow* window;
        std::function<void(const QString&)> write;
        QString stamp;
    };
    const QList<Writer> writers = {
        {"BMA", &bmaLog, [this](const QString& t) { bmaLib.SchreibeBMATrace(t); }, stamp},
        {"Rohdaten", &rohdaten, [this](const QString& t) { rohdaten.SchreibeRohdatenTrace(t); }, stamp},
        {"JSON", &jsonLog, [this](const QString& t) { jsonLog.AddEntry(t); }, stamp},
        {"JSON plain", &jsonLog, [this](const QString& t) { jsonLog.appendLine(t); }, QString()},
        {"MQTT", &mqtt, [&mqtt](const QString& t) { mqtt.AddEntry(t); }, QString()},
        {"Firebase", &firebase, [&firebase](const QString& t) { firebase.SchreibeFirebaseLog(t); },
         QStringLiteral("05.03.2026 09:07:02:")},
        {"Offline JSON", &offline, [&offline](const QString& t) { offline.SchreibeDatensatz(t); }, stamp},
        {"Update", &update, [&update](const QString& t) { update.AddEntry(t); }, stamp},
    };
    const int maximum = LogWindow::kMaximumLineLength;
    // Numbers further down rest on this value: the 5000 characters that must be too long and the
    // "4097 Zeichen" of the last check.
    ASSERT_EQ(maximum, 4096);
    // Builds the expected short form: the first kept characters, then the full length before the
    // cut, stamp included.
    const auto cut = [](const QString& line, int kept) {
        return line.left(kept) + QStringLiteral(" \u2026 (%1 Zeichen)").arg(line.size());
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // With the stamp of 22 characters 4074 remain for the text, with the push log's 4076, and
        // without a stamp the full 4096.
        const int room = maximum - int(w.stamp.size());  // text characters that fit beside the stamp
        const QString fits = QStringLiteral("a").repeated(room);
        const QString over = QStringLiteral("b").repeated(room + 1);
        const QString huge = QStringLiteral("c").repeated(1 << 20);
        // A character outside the BMP across the limit is not split.
        const QString pair = QStringLiteral("d").repeated(room - 1) + QStringLiteral("🔥e");
        // One write with two breaks gives three lines, and just the first carries the stamp. The
        // middle one therefore has the full 4096 characters for its text.
        const QString lines = QStringLiteral("kurz\n") + QStringLiteral("f").repeated(5000) + QStringLiteral("\r\nende");
        struct Case {
            QString text;
            QStringList kept;
        };
        // The pair case is two characters over the limit: room - 1 letters, two UTF-16 units for
        // the symbol and one more letter. Position 4096 would fall between the two units, so the
        // line is cut at 4095 and the symbol is left out whole.
        const QList<Case> table = {
            {fits, {w.stamp + fits}},
            {over, {cut(w.stamp + over, maximum)}},
            {huge, {cut(w.stamp + huge, maximum)}},
            {pair, {cut(w.stamp + pair, maximum - 1)}},
            {lines, {w.stamp + QStringLiteral("kurz"), cut(QStringLiteral("f").repeated(5000), maximum),
                     QStringLiteral("ende")}},
        };
        QStringList expected;
        for (const Case& c : table) {
            w.write(c.text);
            expected << c.kept;
        }
        EXPECT_EQ(w.window->lines(), expected);
        // Checks the stated length without the helper: 1048576 characters and a stamp of 22 give
        // "(1048598 Zeichen)".
        EXPECT_TRUE(expected[2].endsWith(QStringLiteral(" \u2026 (%1 Zeichen)").arg((1 << 20) + w.stamp.size())));
        // The 20 extra characters are the longest note that occurs here: 4 before the number, 7
        // digits and 9 for " Zeichen)".
        for (const QString& line : w.window->lines())
            EXPECT_LE(line.size(), maximum + 20);
        // Two of the writers share jsonLog, so lines left over from the first would spoil the
        // comparison for the second.
        w.window->clear();
    }

    // Saved and shown as kept.
    bmaLog.appendLine(QStringLiteral("x").repeated(maximum + 1));
    const QString kept = QStringLiteral("x").repeated(maximum) + QStringLiteral(" \u2026 (4097 Zeichen)");
    ASSERT_TRUE(bmaLib.SchreibeBMALog());
    EXPECT_EQ(contentOf(logPath(QStringLiteral("BMALog090702.txt"))), fileOf({kept}));
    bmaLog.show();
    EXPECT_EQ(bmaLog.cxMemo1->toPlainText(), kept);
    bmaLog.hide();
}

TEST_F(LogWindowsTest, StampsOnTheComputersClockFollowTheSecond)
{
    LogWindow::setClock({});
    // The stamp of the second in which it was taken; tried until one try
    // falls within one second.
    const auto stampInOneSecond = [](const std::function<QString()>& take) {
        // A second may turn between reading the clock and taking the stamp, and then the two can't
        // be compared. Such a try is dropped and repeated, at most ten times.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const qint64 before = QDateTime::currentSecsSinceEpoch();
            const QString stamp = take();
            if (QDateTime::currentSecsSinceEpoch() == before)
                return std::make_pair(stamp, LogWindow::stampText(QDateTime::fromSecsSinceEpoch(before)));
        }
        // The two values differ, so running out of tries fails the comparison instead of passing
        // unnoticed.
        return std::make_pair(QStringLiteral("<never within a second>"), QString());
    };
    // Each try writes a further line, so the newest one is read back.
    const auto [line, lineWanted] = stampInOneSecond([this] {
        bmaLib.SchreibeBMATrace(QStringLiteral("Melder : 004"));
        return bmaLog.lines().constLast();
    });
    EXPECT_EQ(line, lineWanted + QStringLiteral(" : Melder : 004"));
    const auto [first, firstWanted] = stampInOneSecond([] { return LogWindow::currentStampText(); });
    EXPECT_EQ(first, firstWanted);
    EXPECT_EQ(LogWindow::stampText(LogWindow::now()).size(), 19);

    // The next second has its own stamp.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // Waits for the turn of the second, polling every 20 ms. A stamp text still held from the
    // second before would then fail against the clock.
    while (QDateTime::currentSecsSinceEpoch() == second)
        QThread::msleep(20);
    const auto [next, nextWanted] = stampInOneSecond([] { return LogWindow::currentStampText(); });
    EXPECT_EQ(next, nextWanted);
    EXPECT_NE(next, first);
    const auto [push, pushWanted] = stampInOneSecond([] { return TFrmFirebaseLog::firebaseLine(QStringLiteral("p")); });
    EXPECT_EQ(push, pushWanted + QStringLiteral(":p"));
}

}  // namespace

// Uses the fixture from outside the unnamed namespace, whose names stay visible to the end of the
// same source file.
TEST_F(LogWindowsTest, UpdateLogStampsSavesUnderItsPrefixAndShowsTheProgress)
{
    TFrmUpdate_Log log;
    log.AddEntry(QStringLiteral("Download gestartet"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("05.03.2026 09:07:02 : Download gestartet")});
    ASSERT_TRUE(log.WriteLog());
    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("UpdateLog090702.txt")});
    EXPECT_EQ(contentOf(logPath(QStringLiteral("UpdateLog090702.txt"))),
              fileOf({QStringLiteral("05.03.2026 09:07:02 : Download gestartet")}));

    log.SetzeFortschritt(512, 2048);
    // 512 of 2048 bytes is a quarter. Comparing value times four with the maximum holds for
    // whatever scale the bar uses.
    EXPECT_EQ(log.pbDownload->value() * 4, log.pbDownload->maximum());
    log.SetzeFortschritt(100, -1);  // no announced length: a bar without an end
    // In Qt a progress bar with minimum and maximum both at 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(log.pbDownload->maximum(), 0);
}
