/*
 * Runs the program's start sequence against a temporary base folder and checks what a complete
 * start leaves behind and what is absent when it stops early. Each test creates the TempBase
 * first, then the modules, and only then uses the global forms such as FmMain and FmLogin. Message
 * boxes and modal dialogs are answered by handlers that must be in place before the call that
 * opens them. The proxy and the request to end the program reach beyond a single test, so the
 * order and the clean-up matter.
 */
#include "app/mainwindow.h"
#include "app/proxysetting.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "cloud/checkdlls.h"
#include "program/startup.h"
#include "cloud/login.h"
#include "platform/http.h"
#include "platform/waits.h"
#include "support/modalscript.h"
#include "support/proxyroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

using platform::DialogKind;

TEST(StartSequence, FirstStartPreparesEverythingAndShowsTheIdleWindow)
{
    TempBase base;
    // Held in a local so that the modules live until the end of the test; the Fm pointers used
    // below need them.
    const auto modules = startup::createModules();
    ASSERT_EQ(startup::startSequence().size(), 24);
    // No server entry is made; the login is taken as accepted.
    {
        // The dialog result is Rejected even for the login, yet the run reaches step 24, so
        // bLoginOK is what counts as acceptance.
        ModalScript modal([](QDialog& dialog) {
            if (&dialog == FmLogin)
                FmLogin->bLoginOK = true;
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(FmMain->FormShow(), 24);
    }
    EXPECT_TRUE(FmMain->startSequenceDone());

    for (const char* folder : {"DB", "Daten", "LOG", "Export", "Report", "Rohdaten", "CloudDateien"})
        EXPECT_TRUE(QFileInfo(base.filePath(QLatin1String(folder))).isDir()) << folder;
    for (const char* file : {"DB/ORVELT.db", "Historie_Ausgeloest.fr3", "Melder_Ausgeloest.fr3"})
        EXPECT_TRUE(QFileInfo::exists(base.filePath(QLatin1String(file)))) << file;

    for (int counter = 0; counter < 3; ++counter)
        EXPECT_EQ(FmMain->counterText(counter), QStringLiteral("0"));
    EXPECT_EQ(FmMain->statusText(0), QStringLiteral("Version : 3.30"));
    EXPECT_TRUE(FmMain->statusText(1).startsWith(QStringLiteral("Techniker ID : ")));
    EXPECT_TRUE(FmMain->buttonProgrammVerlassen()->isEnabled());

    // Read through the program's own connection: a first start leaves exactly one row in each of
    // the two tables.
    QSqlQuery q(FmSQLLib->database());
    ASSERT_TRUE(q.exec(QStringLiteral("Select count(*) from Techniker")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.exec(QStringLiteral("Select count(*) from Ansichten")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST(StartSequence, DatabaseThatCannotBeOpenedStopsTheStartNamingTheFile)
{
    TempBase base;
    // A folder where the database file belongs: SQLite cannot open it.
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("DB/ORVELT.db")));
    const auto modules = startup::createModules();

    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("ORVELT.db"));
    // A full run returns 24, this one 5. The report file that a full start writes is missing and
    // the exit button stays disabled, so the later steps did not run.
    EXPECT_EQ(FmMain->FormShow(), 5);
    EXPECT_FALSE(FmMain->startSequenceDone());
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("Melder_Ausgeloest.fr3"))));
    EXPECT_FALSE(FmMain->buttonProgrammVerlassen()->isEnabled());
}

TEST(StartSequence, TheLoginsProxyLabelStoresAndAppliesTheProxyAtOnce)
{
    TempBase base;
    const auto modules = startup::createModules();
    // The row must be stored before the step runs, because the step takes port 3128 from it. Only
    // this one step of the sequence is run, picked by its zero-based index.
    ASSERT_TRUE(storeProxyRow(3128));
    startup::startSequence()[5].run();  // "Proxy setzen"
    EXPECT_EQ(platform::http::proxy().port(), 3128);

    ASSERT_TRUE(FmLogin->labelProxy()->isEnabled());
    ModalScript modal([](QDialog& dialog) {
        EXPECT_EQ(&dialog, FrmProxySetting);
        FrmProxySetting->edPort->setValue(8118);
        FrmProxySetting->btnAnwenden->click();
        return FrmProxySetting->result();
    });
    // The proxy dialog opens and closes within this click, so the change from 3128 to 8118 can be
    // checked right after it.
    QTest::mouseClick(FmLogin->labelProxy(), Qt::LeftButton);
    EXPECT_EQ(platform::http::proxy().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(platform::http::proxy().port(), 8118);
    EXPECT_EQ(FmSystemLib->iProxyPort, 8118);
    // The proxy is set through platform::http and not on a module of this test, so it is reset for
    // the tests that follow.
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// Last in this file: the failed library check requests the end of the whole process.
TEST(StartSequence, MissingLibraryEndsTheProgramBeforeTheDatabase)
{
    TempBase base;
    const auto modules = startup::createModules();
    // Replaces the driver check with one that reports the SQLite driver as missing, whatever is
    // installed on the machine.
    FrmCheckDLLs->laufzeit.sqliteTreiber = [] { return false; };
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("Paket libqt6sql6-sqlite"));

    // Shown as the program shows it: the message, then the loop ends.
    QTimer guard;
    guard.setSingleShot(true);
    // If the program does not end by itself within 20 seconds, the loop returns 99 instead of 0
    // and the test fails rather than hangs.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    FmMain->show();
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(platform::programEnding());
    EXPECT_FALSE(FmMain->startSequenceDone());
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("DB/ORVELT.db"))));
    EXPECT_FALSE(FmMain->buttonProgrammVerlassen()->isEnabled());
}
