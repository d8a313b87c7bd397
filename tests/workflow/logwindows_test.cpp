#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/logwindow.h"
#include "workflow/rohdaten.h"

#include "app/toolslib.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using platform::DialogKind;

const QDateTime kPinned(QDate(2026, 3, 5), QTime(9, 7, 2));

// The three log windows of the fire-alarm maintenance, each with its writer
// of time-stamped lines, its saver and its texts.
struct LogCase {
    const char* name;
    QString caption;
    QString prefix;
    QString savedInfo;  // start of the "Log Speichern" confirmation
    std::function<LogWindow*()> window;
    std::function<void(const QString&)> writeStamped;
    std::function<bool()> save;
};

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
        LogWindow::setClock([this] { return clock; });
    }
    void TearDown() override
    {
        LogWindow::setClock({});
        FmBMALib = nullptr;
        FmJson_Log = nullptr;
        FmRohdaten = nullptr;
        FmBMA_Log = nullptr;
        FmToolsLib = nullptr;
    }

    QStringList logFiles() const { return QDir(tools.strLogPfad).entryList(QDir::Files, QDir::Name); }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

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
        };
    }

    TempBase base;
    TFmToolsLib tools;
    TFmBMA_Log bmaLog;
    TFmRohdaten rohdaten;
    TFmJson_Log jsonLog;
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
        EXPECT_EQ(w->findChild<QPlainTextEdit*>(QStringLiteral("cxMemo1")), w->cxMemo1);
        EXPECT_TRUE(w->cxMemo1->isReadOnly());
        EXPECT_EQ(w->cxMemo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QStringList actions;
        for (QAction* a : w->toolBar->actions())
            actions << a->text();
        EXPECT_EQ(actions, (QStringList{QStringLiteral("Schließen"), QStringLiteral("Log Speichern")}));

        w->show();
        ASSERT_TRUE(w->isVisible());
        w->actSchliessen->trigger();
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_TRUE(QFontInfo(rohdaten.cxMemo1->font()).fixedPitch());
}

TEST_F(LogWindowsTest, WritersAppendTimeStampedLinesInFixedForm)
{
    struct Stamp {
        QDateTime when;
        QString text;
        QString line;
    };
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

TEST_F(LogWindowsTest, PlainAndDirectLinesCountAndClearEmpties)
{
    EXPECT_TRUE(jsonLog.isEmpty());
    EXPECT_EQ(jsonLog.lineCount(), 0);
    EXPECT_TRUE(jsonLog.lines().isEmpty());

    jsonLog.appendLine(QStringLiteral("Version 3.30"));
    jsonLog.cxMemo1->appendPlainText(QStringLiteral("{\"MId\":900}"));  // writers that append directly
    jsonLog.appendLine(QString());
    EXPECT_EQ(jsonLog.lines(),
              (QStringList{QStringLiteral("Version 3.30"), QStringLiteral("{\"MId\":900}"), QString()}));
    EXPECT_FALSE(jsonLog.isEmpty());

    jsonLog.clear();
    EXPECT_TRUE(jsonLog.isEmpty());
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
        w->appendLine(QStringLiteral("Küche <STX>"));
        ASSERT_TRUE(c.save());
        const QString path = QDir(tools.strLogPfad).filePath(c.prefix + QStringLiteral("140512.txt"));
        EXPECT_EQ(contentOf(path), QStringLiteral("Melder : 004\nKüche <STX>\n").toUtf8());
    }
    EXPECT_EQ(logFiles().size(), 3);
}

TEST_F(LogWindowsTest, SaverCreatesMissingLogFolder)
{
    ASSERT_TRUE(QDir(tools.strLogPfad).removeRecursively());
    bmaLib.SchreibeBMATrace(QStringLiteral("Ereignis : Feuer"));
    EXPECT_TRUE(bmaLib.SchreibeBMALog());
    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("BMALog090702.txt")});
}

TEST_F(LogWindowsTest, SecondSaveInSameSecondReplacesFile)
{
    jsonLog.AddEntry(QStringLiteral("erste"));
    ASSERT_TRUE(jsonLog.WriteLog());
    jsonLog.AddEntry(QStringLiteral("zweite"));
    ASSERT_TRUE(jsonLog.WriteLog());

    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("JsonLog090702.txt")});
    EXPECT_EQ(contentOf(QDir(tools.strLogPfad).filePath(QStringLiteral("JsonLog090702.txt"))),
              QByteArray("05.03.2026 09:07:02 : erste\n05.03.2026 09:07:02 : zweite\n"));

    // Same time of day on a later day: the same name, replaced.
    clock = kPinned.addDays(1);
    jsonLog.clear();
    jsonLog.AddEntry(QStringLiteral("dritte"));
    ASSERT_TRUE(jsonLog.WriteLog());
    EXPECT_EQ(logFiles(), QStringList{QStringLiteral("JsonLog090702.txt")});
    EXPECT_EQ(contentOf(QDir(tools.strLogPfad).filePath(QStringLiteral("JsonLog090702.txt"))),
              QByteArray("06.03.2026 09:07:02 : dritte\n"));
}

TEST_F(LogWindowsTest, RawDataSaverCreatesRohdatenFolderAndWritesIntoLog)
{
    const QString rohdatenFolder = base.filePath(QStringLiteral("Rohdaten"));
    EXPECT_FALSE(rohdaten.SchreibeRohdatenLog());
    EXPECT_FALSE(QFileInfo::exists(rohdatenFolder)) << "an empty memo writes nothing";

    rohdaten.SchreibeRohdatenTrace(QStringLiteral("\x02" "0101 FEUER"));
    ASSERT_TRUE(rohdaten.SchreibeRohdatenLog());
    EXPECT_TRUE(QFileInfo(rohdatenFolder).isDir());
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

        {   // empty memo: no file, the confirmation all the same
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Informationen, c.savedInfo);
            w->LogSpeichern();
            ASSERT_TRUE(dialogs.allAnswered());
            EXPECT_EQ(dialogs.shown().at(0).text, expected);
            EXPECT_TRUE(logFiles().isEmpty());
        }
        {   // through the tool bar, with lines
            c.writeStamped(QStringLiteral("Gruppe : 12"));
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Informationen, expected);
            w->actLogSpeichern->trigger();
            EXPECT_TRUE(dialogs.allAnswered());
            EXPECT_EQ(logFiles(), QStringList{c.prefix + QStringLiteral("090702.txt")});
        }
        QFile::remove(QDir(tools.strLogPfad).filePath(c.prefix + QStringLiteral("090702.txt")));
    }
}

TEST_F(LogWindowsTest, UnwritableLogFolderReportsFalseAndWarnsWithPath)
{
    // A regular file where the folder LOG should be.
    ASSERT_TRUE(QDir(tools.strLogPfad).removeRecursively());
    {
        QFile blocker(tools.strLogPfad);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtWarningMsg)
                warnings << msg;
        });

    for (const LogCase& c : cases()) {
        SCOPED_TRACE(c.name);
        c.writeStamped(QStringLiteral("Melder : 001"));
        EXPECT_FALSE(c.save());
    }
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Die BMA Log Daten"));
        bmaLog.LogSpeichern();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    qInstallMessageHandler(previous);

    EXPECT_TRUE(QFileInfo(tools.strLogPfad).isFile());
    ASSERT_EQ(warnings.size(), 4);
    EXPECT_TRUE(warnings.at(0).contains(QDir::toNativeSeparators(
        QDir(tools.strLogPfad).filePath(QStringLiteral("BMALog090702.txt")))))
        << warnings.at(0).toStdString();
}

} // namespace
