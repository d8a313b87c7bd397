/*
 * Drives the main window against a temporary application database and checks what reaches the
 * user: counters, visible elements, panel texts, accessible names, report files, log saving and
 * the start sequence. The fixture owns the database and the window and points the global FmMain at
 * that window while a test runs. Most tests write rows or set callbacks, call a window method or
 * press a key, then read back widgets or tables. Dialogs that the code opens are answered by
 * ScriptedDialogs, which has to exist before the call that opens them.
 */
#include "app/mainwindow.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/errors.h"
#include "support/scripteddialogs.h"
#include "support/appdatabase.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using platform::DialogButton;
using platform::DialogKind;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { FmMain = &main; }
    void TearDown() override { FmMain = nullptr; }

    // Inserts one row with a fresh DSN. The ASSERT inside ends only this helper, not the calling
    // test, which goes on with the failure recorded.
    void addWartung(const QVariant& wartungStatus, const QVariant& cloudStatus, const QVariant& artDerAnlage = 1)
    {
        QSqlQuery q(sql.database());
        q.prepare(QStringLiteral("Insert into Wartung (DSN, WartungStatus, CloudStatus, ArtDerAnlage) "
                                 "values (:dsn, :w, :c, :a)"));
        q.bindValue(QStringLiteral(":dsn"), TFmToolsLib::HoleGuid());
        q.bindValue(QStringLiteral(":w"), wartungStatus);
        q.bindValue(QStringLiteral(":c"), cloudStatus);
        q.bindValue(QStringLiteral(":a"), artDerAnlage);
        ASSERT_TRUE(q.exec());
    }

    int scalar(const QString& sql_)
    {
        QSqlQuery q(sql.database());
        EXPECT_TRUE(q.exec(sql_));
        // Gives -1 when no row comes back, a value no count can have. A NULL in the first column
        // reads as 0.
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Declaration order matters: base and sql refer into app, so app comes first. The window comes
    // last and is therefore destroyed while the database still exists.
    AppDatabase app;
    TempBase& base = app.base;
    TFmSQLLib& sql = app.sql;
    TFmMain main;
};

// A null variant that still has a type; bound to a query it is stored as SQL NULL, not as 0.
const QVariant kNull = QVariant(QMetaType(QMetaType::Int));

}  // namespace

TEST_F(MainWindowTest, CountersFollowStatusColumns)
{
    // Read once on the empty table, so the counters are known to show "0" and not an empty text
    // before any row exists.
    main.LeseAlleZaehler();
    EXPECT_EQ(main.counterText(0), QStringLiteral("0"));
    EXPECT_EQ(main.counterText(1), QStringLiteral("0"));
    EXPECT_EQ(main.counterText(2), QStringLiteral("0"));

    // WartungStatus, CloudStatus -> counted as paused / open / not in the cloud
    addWartung(1, 0);  // paused
    addWartung(1, 1);  // paused
    addWartung(0, 0);  // not finished
    addWartung(2, 0);  // ended, not in the cloud
    addWartung(2, 1);  // complete: nowhere
    addWartung(2, kNull);  // no cloud status: nowhere
    addWartung(kNull, 0);  // no status: nowhere
    main.LeseAlleZaehler();
    // The three counts do not overlap. The rows (1, 0) and (0, 0) have cloud status 0 as well, yet
    // only the ended row (2, 0) counts as missing in the cloud.
    EXPECT_EQ(main.HoleWartungPause(), 2);
    EXPECT_EQ(main.HoleWartungOffen(), 1);
    EXPECT_EQ(main.HoleCloudOffen(), 1);
    EXPECT_EQ(main.counterText(0), QStringLiteral("2"));
    EXPECT_EQ(main.counterText(1), QStringLiteral("1"));
    EXPECT_EQ(main.counterText(2), QStringLiteral("1"));
}

TEST_F(MainWindowTest, CountersAreReadAgainWhenTheInspectionChoiceReturns)
{
    // Stands in for the inspection choice and leaves one open row behind. The test never calls
    // LeseAlleZaehler itself, so the "1" can only come from the click handling.
    main.onPruefungStarten = [this] { addWartung(0, 0); };
    // click() has no effect on a disabled button, so the buttons are released first.
    main.SchalteButtonsFrei();
    main.buttonPruefungStarten()->click();
    EXPECT_EQ(main.counterText(1), QStringLiteral("1"));
}

TEST_F(MainWindowTest, ViewSwitchesCreateDefaultRowAndHideElements)
{
    main.SetzeAnsichten();
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Ansichten")), 1);
    // Each of the five switches set to 1 gives the sum 5. A single NULL would make the whole sum
    // NULL, which scalar reads as 0.
    EXPECT_EQ(scalar(QStringLiteral("Select StatusWartung + CloudStatus + WartungStarten + VorWartungen + Sync "
                                    "from Ansichten")),
              5);
    // isHidden is asked instead of isVisible because the window is not shown here, and a child of
    // an unshown window is never visible.
    EXPECT_FALSE(main.gruppeStatusWartung()->isHidden());
    EXPECT_FALSE(main.gruppeCloudstatus()->isHidden());
    EXPECT_FALSE(main.buttonEinstellungen()->isHidden());

    QSqlQuery q(sql.database());
    // The 2 in CloudStatus checks that a value other than 0 and 1 hides the group too. The
    // switches left at 1 must keep their buttons, and Sync decides about the settings button.
    ASSERT_TRUE(q.exec(QStringLiteral("Update Ansichten set StatusWartung = 0, CloudStatus = 2, Sync = 0")));
    main.SetzeAnsichten();
    EXPECT_TRUE(main.gruppeStatusWartung()->isHidden());
    EXPECT_TRUE(main.gruppeCloudstatus()->isHidden());
    EXPECT_FALSE(main.buttonPruefungStarten()->isHidden());
    EXPECT_FALSE(main.buttonVorhandeneWartungen()->isHidden());
    EXPECT_TRUE(main.buttonEinstellungen()->isHidden());
    EXPECT_FALSE(main.buttonProgrammVerlassen()->isHidden());
}

// The texts of the start sequence arrive once the window is up; every panel
// shows its text whole, inside the window, which widens when it must.
TEST_F(MainWindowTest, StatusPanelsFitTheirTexts)
{
    const struct {
        int panel;
        QString text;
    } cases[] = {
        {0, QStringLiteral("Version : 2.14.117.3")},
        {1, QStringLiteral("Techniker ID : 4711")},
        {3, QStringLiteral("Brelinka Cloud Produktion Nord-Ost (Ausweichsystem)")},
    };
    main.show();
    const int startWidth = main.width();
    for (const auto& c : cases)
        main.setStatusText(c.panel, c.text);
    // Layout changes are posted as events; without this pass the widths below would be those from
    // before the new texts.
    QCoreApplication::processEvents();

    EXPECT_GT(main.width(), startWidth);
    // Covers the panels without a new text as well, since a neighbour that grows must not squeeze
    // them or push them out. The first check compares the text width with the room in the label,
    // the second puts the label's right edge into window coordinates.
    for (int panel = 0; panel < 5; ++panel) {
        const QLabel* label = main.statusPanel(panel);
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_LE(label->mapTo(&main, QPoint(label->width(), 0)).x(), main.width());
    }
    EXPECT_EQ(main.statusText(1), QStringLiteral("Techniker ID : 4711"));
}

// Buttons that show only an icon and the counters, as a screen reader reads them.
TEST_F(MainWindowTest, IconButtonsAndCountersHaveAccessibleTexts)
{
    QSet<QString> names;
    for (QToolButton* button : main.findChildren<QToolButton*>()) {
        // A button with a text would get its accessible name from that text, so the checks below
        // only mean something for icon buttons.
        ASSERT_TRUE(button->text().isEmpty());
        const QString name = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        SCOPED_TRACE(button->toolTip().toStdString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(button->accessibleName().toStdString(), name.toStdString());
        EXPECT_EQ(button->toolTip().toStdString(), name.toStdString());
        names << name;
    }
    // The set drops duplicates, so two buttons sharing one name would leave four entries.
    EXPECT_EQ(names.size(), 5);  // information, release notes, three lists: each its own name
    EXPECT_EQ(main.listButton(2)->accessibleName().toStdString(), "Wartungen noch nicht in der Cloud anzeigen");

    addWartung(1, 0);
    addWartung(1, 0);
    addWartung(2, 0);
    main.LeseAlleZaehler();
    // Two paused rows, none open and one ended row outside the cloud give 2, 0 and 1. The number
    // has to be part of the accessible name, or the reader would announce a label without its
    // value.
    const char* const expected[3] = {"Wartungen mit Status Pause: 2", "Wartungen mit Status nicht beendet: 0",
                                     "Wartungen noch nicht in der Cloud: 1"};
    for (int which = 0; which < 3; ++which)
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(main.counterLabel(which))->text(QAccessible::Name).toStdString(),
            expected[which]);
}

// Rows without a kind become fire-alarm rows; an intrusion row keeps its kind.
TEST_F(MainWindowTest, CtrlF6SetsKindOneWhereNoneIsStored)
{
    main.show();
    QTest::keyClick(&main, Qt::Key_F6, Qt::ControlModifier);  // empty table: nothing to do
    addWartung(0, 0, 2);
    addWartung(2, 1, QVariant());
    addWartung(2, 0, QVariant());
    QTest::keyClick(&main, Qt::Key_F6);  // without Ctrl: nothing
    // The row of kind 2 and the two rows without a kind are untouched so far, so no row of kind 1
    // exists yet.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where ArtDerAnlage = 1")), 0);
    // Shift is held as well, so the shortcut has to work with a further modifier. Both rows
    // without a kind change, whatever their cloud status.
    QTest::keyClick(&main, Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where ArtDerAnlage = 1")), 2);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where ArtDerAnlage = 2")), 1);
}

TEST_F(MainWindowTest, ReportTemplatesAreByteCopiesAndAFailureHitsOnlyItsTemplate)
{
    QFile::remove(base.filePath(QStringLiteral("Melder_Ausgeloest.fr3")));
    {
        QFile stale(base.filePath(QStringLiteral("Melder_Ausgeloest.fr3")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // If the old file were written over without being cut, the tail of these 20000 bytes would
        // remain and the comparison at the end would fail.
        stale.write(QByteArray(20000, 'x'));  // longer than the template: must be replaced whole
    }
    // A folder in place of the history template cannot be written, even by root.
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("Historie_Ausgeloest.fr3")));

    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Plain, QStringLiteral("Fehler beim Extrahieren des Reports Historie_Ausgeloest : "));
    // The failing history export runs first, so the correct Melder file afterwards shows that the
    // error did not stop later exports.
    main.ExtractReports_Historie();
    main.ExtractReports_Melder();

    QFile resource(QStringLiteral(":/reports/Melder_Ausgeloest.fr3"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QFile written(base.filePath(QStringLiteral("Melder_Ausgeloest.fr3")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), resource.readAll());
}

TEST_F(MainWindowTest, ExitQuestionAndClosingSaveTheirOwnLogSets)
{
    QStringList saved;
    main.exitLogSavers = {[&] { saved << "cloud"; }, [&] { saved << "trace"; }, [&] { saved << "raw"; }};
    // Closing uses the same three savers plus two of its own, so the saved list tells by its
    // length and order which set ran.
    main.closeLogSavers = main.exitLogSavers;
    main.closeLogSavers << [&] { saved << "push"; } << [&] { saved << "ema"; };

    {
        // The answer Nein must leave the program running, so no saver may have been called when
        // this block ends.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie das Programm wirklich beenden?"),
                       DialogButton::Nein);
        main.ProgrammVerlassen();
    }
    EXPECT_TRUE(saved.isEmpty());
    main.show();
    main.close();
    EXPECT_EQ(saved, (QStringList{"cloud", "trace", "raw", "push", "ema"}));
}

TEST_F(MainWindowTest, StartSequenceStopsAtTheFailingStepWithItsMessage)
{
    QStringList ran;
    main.setStartSequence({
        {QStringLiteral("eins"), [&] { ran << "eins"; }},
        {QStringLiteral("zwei"), nullptr},
        {QStringLiteral("drei"), [&] { throw platform::Error(QStringLiteral("Datei /x/DB/ORVELT.db defekt")); }},
        {QStringLiteral("vier"), [&] { ran << "vier"; }},
    });
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("/x/DB/ORVELT.db"));
    EXPECT_EQ(main.FormShow(), 3);
    EXPECT_EQ(ran, QStringList{"eins"});
    EXPECT_FALSE(main.startSequenceDone());
    EXPECT_FALSE(main.buttonPruefungStarten()->isEnabled());
}

// Damaged pages that the start-up statements read before the idle file check:
// the step's table error is not what the technician is told, the damage is.
TEST_F(MainWindowTest, AStartStepThatMeetsADamagedFileShowsTheDamageOnce)
{
    QSqlQuery fill(sql.database());
    // One transaction around the 3000 inserts avoids a separate commit for each row.
    ASSERT_TRUE(fill.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(fill.exec(QStringLiteral("INSERT INTO TechLog (DSN, Aktion) VALUES ('{%1}', '%2')")
                                  .arg(i)
                                  .arg(QString(180, QLatin1Char('a' + i % 26)))));
    ASSERT_TRUE(fill.exec(QStringLiteral("COMMIT")));
    // Moves the rows from the write-ahead log into the main file. Otherwise SQLite could read
    // intact pages from the log and never meet the damage done to the file.
    ASSERT_TRUE(fill.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    fill.finish();
    sql.Disconnect();
    {
        QFile file(sql.datenbankDatei());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 seite = 4096;
        // The 3000 texts of 180 characters alone need about 540000 bytes, well over the 163840 of
        // 40 pages, so the place written to below lies far behind the start of the file.
        ASSERT_GT(file.size(), 40 * seite);
        file.seek(file.size() - 20 * seite);
        // Overwrites five pages, from the twentieth to the sixteenth before the end. The start of
        // the file with its header stays intact, which is why Connect still succeeds.
        file.write(QByteArray(5 * seite, '\x55'));
    }
    ASSERT_NO_THROW(sql.Connect());

    main.setStartSequence({
        {QStringLiteral("lesen"),
         [&] {
             QSqlQuery select(sql.database());
             // max(Aktion) needs the stored texts themselves, so the statement has to go through
             // the table and runs into the overwritten pages.
             if (!select.exec(QStringLiteral("SELECT count(*), max(Aktion) FROM TechLog")))
                 throw platform::Error(QStringLiteral("Fehler in der Tabelle TechLog: ")
                                       + select.lastError().text());
         }},
        {QStringLiteral("danach"), [] { ADD_FAILURE() << "the start went on"; }},
    });
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("ist beschädigt"));
    EXPECT_EQ(main.FormShow(), 1);
    // Lets the event loop run, so that a second message queued for later would show up in the
    // count below.
    QTest::qWait(50);
    EXPECT_TRUE(sql.istBeschaedigt());
    EXPECT_TRUE(dialogs.allAnswered());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown().constFirst().text.contains(QDir::toNativeSeparators(sql.datenbankDatei())));
    EXPECT_FALSE(main.startSequenceDone());
}

// Last: the confirmed exit marks the program as ending for this process.
TEST_F(MainWindowTest, ConfirmedExitSavesOnlyTheThreeLogs)
{
    QStringList saved;
    main.exitLogSavers = {[&] { saved << "cloud"; }, [&] { saved << "trace"; }, [&] { saved << "raw"; }};
    main.closeLogSavers = {[&] { saved << "close"; }};
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("beenden"), DialogButton::Ja);
    main.show();
    main.ProgrammVerlassen();
    // After the confirmed exit, closing the window must not run its own set: "close" would then
    // appear behind the three logs.
    main.close();
    EXPECT_EQ(saved, (QStringList{"cloud", "trace", "raw"}));
}
