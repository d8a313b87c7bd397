/*
 * Drives the window that reads detector groups from an alarm panel over SNMP, against a simulated
 * agent and an HTTPS peer that plays the cloud. The fixture empties the shared model and the walk
 * test's table, installs the cloud handler, and `open` then runs a test's script while the window
 * is shown. A script normally reads first, because the rows, the CSV export, the registration and
 * the walk test build on what the read left behind. Further tests run the column walk and the
 * identifier comparison without the window, so that their end conditions can be checked exactly.
 */
#include "mbsecurewalk.h"

#include "cloud/meldertocloud.h"
#include "intrusion/mbsecureread.h"
#include "platform/basefolder.h"
#include "platform/secrets.h"
#include "workflow/jsonlog.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace mbsecurewalk;
using platform::DialogButton;
using platform::DialogKind;

TFrmMB_Secure_ReadAusAnlage& reader() { return *FrmMB_Secure_ReadAusAnlage; }

// Waits for `done` while handling each event as it comes: a chain of
// requests goes on at the agent's pace, not at a polling pace.
bool waitFor(const std::function<bool()>& done, int ms)
{
    // `WaitForMoreEvents` blocks until something arrives. The timer wakes the loop about every 20
    // ms, so the deadline is still checked when the agent stays silent.
    QTimer tick;
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so a state already reached returns true without
    // handling an event, and one reached by the last event still counts after the time is up.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString cellOf(const char* column, int index) { return QLatin1String(column) + u'.' + QString::number(index); }

// The sample panel with partitions up to 250 and two groups in the high ones.
mbsecurepanel::Panel widePanel()
{
    mbsecurepanel::Panel panel = mbsecurepanel::sample();
    // The sample brings partitions 1 and 2, so the loop adds 248 and the panel ends at 250.
    for (int i = 3; i <= 250; ++i)
        panel.partitions.append({i, QStringLiteral("Bereich %1").arg(i)});
    // The fields are index, name, type and partition. The index is far from the row position,
    // which shows up code that mixes the two. The second name holds a semicolon and quotes so that
    // the export has to escape it.
    panel.groups.append({300, QStringLiteral("Tor Halle 250"), 4, 250});
    panel.groups.append({301, QStringLiteral("Fenster; Halle \"Süd\""), 3, 200});
    return panel;
}

// The read window opened as the intrusion choice opens it, against the agent
// serving `panel` and the cloud on the HTTPS peer.
class MbSecureReadTest : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        // A skip or fatal failure inside the base `SetUp` ends only that function. Without this
        // check the lines below would go on with a world that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Nothing read yet: the read fills the model and the walk test's table.
        FrmMB_Secure_Class->ResetDetectorGroups();
        FrmMB_Secure_Class->ResetRecPartions();
        FrmMB_Secure_Class->ResetRecSabotage();
        walk().virtMelder.Clear();

        // The numbers set from here on come back in the checks: V-300, E-12 and 4711 form the
        // export's file name, and the first two are also `param1` and `param2` of each
        // registration.
        FmSystemLib->strCloudAPI_Link = QStringLiteral("https://") + kHost;
        FmSystemLib->strTechnikerNr = QStringLiteral("4711");
        FrmMelderToCloud->SetGlobalPara();
        FrmMelderToCloud->strVertragsNr = QStringLiteral("V-300");
        FrmMelderToCloud->strAnlagenNr = QStringLiteral("E-12");
        // Tests that need a request to time out lower this value themselves before they read.
        reader().SNMPMB->setDefaultTimeout(std::chrono::milliseconds(2000));
        peer.setHandler([this](const HttpsPeer::Request& request) {
            const QString text = request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
            // Parsing with exceptions off turns broken JSON into a discarded value. That is no
            // object, so the next condition stops before `value` could throw, and the request goes
            // to the base class's `answer`.
            const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
            if (!message.is_object() || message.value("OPC", 0) != 10)
                return answer(request);
            // Kept in order of arrival, because the tests compare entry i with row i of the
            // window.
            registrations << message;
            const int mid = message.value("MId", 0);
            const QString code = message.value("param4", std::string()) == refusedGroup ? QStringLiteral("3")
                                                                                         : QStringLiteral("0");
            // The first `arg` fills the id, the second fills the text and the code together. With
            // MId 8 and group 300 refused, the body is {"MId":8,"infoStr":"Melder 300","code":3}.
            // The code is a bare number, not a string.
            return Response::json(QStringLiteral(R"({"MId":%1,"infoStr":"Melder %2","code":%3})")
                                      .arg(mid)
                                      .arg(QString::fromStdString(message.value("param4", std::string())), code)
                                      .toUtf8());
        });
    }

    // Shows the read window; `script` runs in it, `walkScript` in the walk test when it opens.
    void open(const std::function<void()>& script)
    {
        // Decides for each modal window what happens in place of its plain `exec`. The waiting
        // dialog really runs, the app simulator's window is answered with 0 unseen, and the walk
        // test and the read window are shown while their scripts run. Another window fails the
        // test but still gets an answer, so the run does not hang on it.
        ModalScript modal([&](QDialog& dialog) {
            if (qobject_cast<SendeWartenDialog*>(&dialog))
                return dialog.exec();
            if (&dialog == FrmMQTTSend)
                return 0;
            if (&dialog == &walk()) {
                walkOpened = true;
                dialog.show();
                if (walkScript)
                    walkScript();
                // The script may have ended the walk itself, so the window is closed only if it is
                // still open. A script that returns early on a failed assertion therefore leaves
                // no window behind.
                if (dialog.isVisible())
                    dialog.close();
                return dialog.result();
            }
            if (&dialog != &reader()) {
                ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
                return 0;
            }
            dialog.show();
            script();
            if (dialog.isVisible())
                dialog.close();
            return dialog.result();
        });
        // `modal` and the script it refers to live on this stack frame, so they stay valid for as
        // long as this call runs the window.
        reader().Zeige();
    }

    // "Auslesen" with the agent's address and community.
    bool read()
    {
        reader().cxTextEdit1->setText(agent.address());
        reader().cxTextEdit2->setText(agent.community());
        reader().cxButton1->click();
        // True means that the read has ended within a minute, not that it was complete;
        // `fehlendeSpalten` tells that. The click must mark the read as running before it returns,
        // otherwise the wait would end at once.
        return waitFor([] { return !reader().readRunning(); }, 60000);
    }

    // The window, the walk test's table and the model list the groups of
    // `shown` in order, those named without the value their column lacks.
    void expectGroups(const mbsecurepanel::Panel& shown, const QSet<int>& withoutName, const QSet<int>& withoutPartition)
    {
        const QList<MbSecureMelderSatz>& rows = reader().virtMelder.rows();
        // A fatal assertion leaves only this helper, not the calling test. The equal size is what
        // makes the access to `shown.groups[i]` below valid.
        ASSERT_EQ(rows.size(), shown.groups.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const mbsecurepanel::Group& g = shown.groups[i];
            const MbSecureMelderSatz& r = rows[i];
            const bool partition = !withoutPartition.contains(g.index);
            QString partitionName;
            // Finds the name by partition index, not by list position. It stays empty when the
            // group's partition cell was not served, which is what the row must show as well.
            for (const mbsecurepanel::Partition& p : shown.partitions)
                if (partition && p.index == g.partition)
                    partitionName = p.name;
            EXPECT_EQ(r.Detector_index, g.index);
            EXPECT_EQ(r.Detector_OID, cellOf(mbsecuremib::kGroupIndexColumn, g.index));
            EXPECT_EQ(r.Detector_Bez, withoutName.contains(g.index) ? QString() : g.name) << g.index;
            // A missing partition has to read as -1, so that it can't be confused with a real
            // partition number.
            EXPECT_EQ(r.Partition_index, partition ? g.partition : -1) << g.index;
            EXPECT_EQ(r.Partition_Bez, partitionName) << g.index;
            EXPECT_EQ(r.Detector_Type, g.type) << g.index;
            EXPECT_EQ(r.Detector_Type_Bez, mbsecuremib::typeText(g.type)) << g.index;

            // The walk test's table (the app simulator's) and the model hold the same groups.
            ASSERT_LT(i, walk().virtMelder.count());
            const VirtMelderSatz& w = walk().virtMelder.at(int(i));
            EXPECT_EQ(w.Meldepunkt, g.index);
            EXPECT_EQ(w.Bereich, r.Partition_index);
            EXPECT_EQ(w.Name, r.Detector_Bez);
            EXPECT_EQ(w.iType, g.type);
            EXPECT_EQ(w.OID, r.Detector_OID);
            // The model is asked with the partition as it was read, so a group without one is
            // looked up under -1.
            EXPECT_EQ(FrmMB_Secure_Class->ReadMeldepunktName(g.index, r.Partition_index), r.Detector_Bez);
        }
        // The loop only proves that the table holds at least the window's rows. This check catches
        // rows left over from an earlier read.
        EXPECT_EQ(walk().virtMelder.count(), rows.size());
        EXPECT_EQ(&walk().virtMelder, &FrmMQTTSend->virtMelder) << "one table for the walk test and the app simulator";
        EXPECT_EQ(FrmMB_Secure_Class->recDetectorGroups.size(), rows.size());
    }

    // The name is put together from the values that `SetUp` assigns, so a change there has to be
    // made here too.
    QString exportFile() const { return platform::baseFolder() + QStringLiteral("/Export/V-300_E-12_4711.csv"); }

    // No line the window or the program logged holds the community.
    void expectNoCommunity()
    {
        const QString community = agent.community();
        EXPECT_FALSE(reader().memoLines().join(u'\n').contains(community));
        EXPECT_FALSE(FrmEMA_Log->lines().join(u'\n').contains(community));
        EXPECT_FALSE(FmJson_Log->lines().join(u'\n').contains(community));
    }

    // Grows over the whole test. A test that registers twice must clear it in between to count one
    // run.
    QList<nlohmann::json> registrations;
    // Compared as text with `param4`, the group number. "-" matches no number, so by default
    // nothing is refused.
    std::string refusedGroup = "-";
    // May stay empty; the walk test window is then just shown and closed again.
    std::function<void()> walkScript;
    bool walkOpened = false;
};

class MbSecureWideReadTest : public MbSecureReadTest {
protected:
    // GoogleTest constructs the fixture before it calls `SetUp`, so the wide panel is in place
    // before the base class sets anything up.
    MbSecureWideReadTest() { panel = widePanel(); }
};

// The whole road through the window's own controls: read the groups as the
// agent holds them (a sparse name and partition column, 250 partitions),
// export them, register them, and start the walk test, which stores, sends
// and confirms a completed test.
TEST_F(MbSecureWideReadTest, ReadExportRegisterAndWalkTest)
{
    // With one cell gone, the column's next answer belongs to a later group. The read must
    // therefore join the columns by group index; joining by position would shift the names behind
    // group 8 and the partitions behind group 12.
    agent.removeCell(cellOf(mbsecuremib::kGroupNameColumn, 8));
    agent.removeCell(cellOf(mbsecuremib::kGroupPartitionColumn, 12));
    // The sample's seven groups and the two added ones make nine. One refusal leaves the 8
    // accepted that the notices below name.
    refusedGroup = "300";
    const QSet<int> withoutName{8};
    const QSet<int> withoutPartition{12};

    // Listed in the order of the steps: the export's notice, the first registration's question and
    // result, the same pair again when the walk test is started, and last a notice with today's
    // date.
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Plain, QStringLiteral("CSV Datei wurde in ") + QDir::toNativeSeparators(exportFile()));
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                   DialogButton::Ja);
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Von 9 Meldepunkten hat die Cloud 8 angenommen, 1 abgelehnt."));
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                   DialogButton::Ja);
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Von 9 Meldepunkten hat die Cloud 8 angenommen, 1 abgelehnt."));
    dialogs.expect(DialogKind::Plain, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    walkScript = [&] {
        mark(1);
        ASSERT_TRUE(testGroup(1));
        // The cloud's confirmation is awaited before the walk is ended, because the closing checks
        // count a stored row whose `ClaudStatus` is 1.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(1).MP_Cloud_Geprueft == 1; }, kWaitMs));
        walk().dxBarButton10Click();  // "Wartung beenden"
    };

    open([&] {
        EXPECT_FALSE(reader().dxBarButton1->isEnabled());
        EXPECT_FALSE(reader().dxBarButton2->isEnabled());
        EXPECT_FALSE(reader().cxButton2->isVisible());
        ASSERT_TRUE(read());
        EXPECT_TRUE(reader().fehlendeSpalten().isEmpty()) << reader().fehlendeSpalten().join(u',').toStdString();

        ASSERT_EQ(reader().virtPanel.count(), 250);
        for (int i = 0; i < 250; ++i) {
            EXPECT_EQ(reader().virtPanel.rows()[i].Panel_Index, panel.partitions[i].index);
            EXPECT_EQ(reader().virtPanel.rows()[i].Panel_Bez, panel.partitions[i].name);
        }
        EXPECT_EQ(FrmMB_Secure_Class->GetPartition_Count(), 250);
        expectGroups(panel, withoutName, withoutPartition);
        EXPECT_EQ(FrmMB_Secure_Class->recSabotage.size(), 2) << "the tamper group's two cells";
        EXPECT_TRUE(reader().memoLines().contains(QStringLiteral("Meldergruppe 8 ohne Bezeichnung")));
        EXPECT_TRUE(reader().dxBarButton1->isEnabled());
        EXPECT_TRUE(reader().dxBarButton2->isEnabled());
        EXPECT_TRUE(reader().cxButton2->isVisible());

        // Export: one line per listed group, in order.
        reader().dxBarButton2->trigger();
        QFile file(exportFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList expected{QStringLiteral("Gruppe;Nummer;Meldetext;Typ")};
        for (const MbSecureMelderSatz& r : reader().virtMelder.rows()) {
            QString name = r.Detector_Bez;
            // A name with the separator in it is put in quotes and its own quotes are doubled:
            // Fenster; Halle "Süd" becomes "Fenster; Halle ""Süd""".
            if (name.contains(u';'))
                name = u'"' + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
            // Name and type go in with one `arg` call, so a percent sign in a name is not taken
            // for a place marker. Group 12, which has no partition, starts its line with -1.
            expected << QStringLiteral("%1;%2;%3;%4").arg(r.Partition_index).arg(r.Detector_index).arg(name, r.Detector_Type_Bez);
        }
        // The file ends its lines with CR LF, and skipping empty parts drops the piece behind the
        // last one.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), expected);
        EXPECT_TRUE(expected.contains(QStringLiteral("200;301;\"Fenster; Halle \"\"Süd\"\"\";BMG")));

        // Registration: one request per group in row order, each answer with its code in the memo.
        reader().dxBarButton1->trigger();
        // The export notice, the question and the result make three. The result comes after the
        // last answer, so the third dialog marks the end of the request chain.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown().size() == 3; }, kWaitMs)) << "the closing notice";
        EXPECT_FALSE(reader().uploadRunning());
        ASSERT_EQ(registrations.size(), panel.groups.size());
        const QStringList memo = reader().memoLines();
        for (qsizetype i = 0; i < registrations.size(); ++i) {
            const mbsecurepanel::Group& g = panel.groups[i];
            const MbSecureMelderSatz& r = reader().virtMelder.rows()[i];
            // The ids count from 1 in row order and are independent of the group number: group 300
            // is the eighth row and is sent with id 8.
            EXPECT_EQ(registrations[i].value("MId", 0), i + 1);
            EXPECT_EQ(registrations[i].value("param1", std::string()), "V-300");
            EXPECT_EQ(registrations[i].value("param2", std::string()), "E-12");
            EXPECT_EQ(registrations[i].value("param3", std::string()), std::to_string(r.Partition_index));
            EXPECT_EQ(registrations[i].value("param4", std::string()), std::to_string(g.index));
            const QString code = g.index == 300 ? QStringLiteral("3") : QStringLiteral("0");
            EXPECT_TRUE(memo.contains(QStringLiteral("Nr. %1 von 9 Sende ID %1 %2").arg(i + 1).arg(r.Detector_Bez)))
                << i;
            const QStringList answers = memo.filter(QStringLiteral("ANTWORT ID %1 Melder in die Cloud senden ").arg(i + 1));
            ASSERT_EQ(answers.size(), 1) << i;
            EXPECT_TRUE(answers[0].contains(QStringLiteral("Melder %1").arg(g.index))) << answers[0].toStdString();
            EXPECT_TRUE(answers[0].endsWith(QStringLiteral("(Code %1)").arg(code))) << answers[0].toStdString();
        }
        // Entry 5 is the sixth row, group 8, whose name cell was removed. The cloud gets a
        // substitute text, while the row in the window keeps its empty name.
        EXPECT_EQ(registrations[5].value("param7", std::string()), "Meldertext fehlt") << "the group without a name";
        expectNoCommunity();

        // "Wartung starten": registers again, then the walk test over a new run key.
        registrations.clear();
        reader().cxButton2->click();
        // The window goes away by itself here, so `open` finds it hidden and does not close it
        // again.
        ASSERT_TRUE(QTest::qWaitFor([] { return !reader().isVisible(); }, 60000));
        // Nine only because the list was emptied before the click; otherwise both runs would add
        // up to 18.
        EXPECT_EQ(registrations.size(), panel.groups.size());
        // The line lacks the "ID" of the first registration's lines, so it can't be one left over
        // from there.
        EXPECT_TRUE(reader().memoLines().contains(QStringLiteral("Nr. 1 von 9 Sende 1 Eingang Haupttür")));
    });

    EXPECT_TRUE(walkOpened);
    EXPECT_TRUE(dialogs.allAnswered());
    // One group was tested, so one event is expected. The handler puts the registrations in their
    // own list and returns before `answer`, which keeps them out of this count.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["param6"], "1");
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
}

// A walk whose column is the last the agent serves ends on the agent's
// end-of-view answer and loses nothing.
TEST_F(MbSecureReadTest, AWalkThatRunsOffTheServedSubtreeEndsThere)
{
    QList<SnmpPeer::Cell> cells;
    for (const SnmpPeer::Cell& cell : mbsecurepanel::cells(panel))
        if (!cell.oid.startsWith(QLatin1String(mbsecuremib::kFaultCell))
            && !cell.oid.startsWith(QLatin1String(mbsecuremib::kReleaseCell)))
            cells << cell;
    // Without the fault and release cells the group partition column is the last one served, so
    // its walk has no following column to run into.
    agent.setCells(cells);
    open([&] {
        ASSERT_TRUE(read());
        EXPECT_TRUE(reader().fehlendeSpalten().isEmpty());
        // Neither an aborted query nor a value that is no number may be noted: the end-of-view
        // answer has to end the walk without counting as an error or as a cell.
        EXPECT_TRUE(reader().memoLines().filter(QStringLiteral("Abfrage von")).isEmpty());
        EXPECT_TRUE(reader().memoLines().filter(QStringLiteral("keine Zahl")).isEmpty());
        EXPECT_EQ(reader().virtPanel.count(), 2);
        expectGroups(panel, {}, {});
    });
}

// How a column walk ends: at its column's end, at the end of what the agent
// serves, at its request limit, and on a request without an answer.
TEST(MbSecureColumnWalkTest, EndsAsTheAgentAnswers)
{
    // This test does not use the fixture, so it has to check for the tools itself before it starts
    // its own agent.
    if (!SnmpPeer::available())
        GTEST_SKIP() << "snmpd or perl not installed";
    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    SnmpPeer agent;
    QList<SnmpPeer::Cell> cells = mbsecurepanel::cells(panel);
    // Nothing behind the group partition column.
    cells.removeIf([](const SnmpPeer::Cell& c) {
        return c.oid.startsWith(QLatin1String(mbsecuremib::kFaultCell))
               || c.oid.startsWith(QLatin1String(mbsecuremib::kReleaseCell));
    });
    // Leaves the request for group 5's name unanswered. It is the fifth cell of the column, so
    // four names arrive first.
    cells.append({cellOf(mbsecuremib::kGroupNameColumn, 5), QStringLiteral("stall"), QStringLiteral("1.5")});
    agent.setCells(cells);
    ASSERT_TRUE(agent.start()) << agent.error().toStdString();
    SnmpClient client;
    ASSERT_TRUE(client.setTarget(agent.address(), agent.community()));
    client.setDefaultTimeout(std::chrono::milliseconds(500));

    using End = MbSecureColumnWalk::End;
    struct Case {
        const char* column;
        int limit;
        End end;
        int cells;  // inside the column, handed on
        int requests;
    };
    // One request fetches one cell, and noticing the end costs one more. Seven groups thus take 8
    // requests, whether the eighth lands in the next column or at the end of the view. A limit of
    // 3 stops after 3 cells without a further request, and the stalled name column gives 4 cells
    // and a fifth, failed request.
    const Case cases[] = {
        {mbsecuremib::kGroupIndexColumn, 100, End::LeftColumn, 7, 8},
        {mbsecuremib::kGroupPartitionColumn, 100, End::EndOfMib, 7, 8},
        {mbsecuremib::kGroupTypeColumn, 3, End::Limit, 3, 3},
        {mbsecuremib::kGroupNameColumn, 100, End::Failed, 4, 5},
    };
    for (const Case& c : cases) {
        QStringList seen;
        // Empty until the closing callback has run, which is how the wait below knows that the
        // walk is over.
        std::optional<MbSecureColumnWalk::Outcome> outcome;
        MbSecureColumnWalk::run(
            client, QLatin1String(c.column), c.limit,
            [&](const SnmpValue& cell) {
                seen << cell.oid;
                return true;
            },
            [&](const MbSecureColumnWalk::Outcome& o) { outcome = o; });
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, kWaitMs)) << c.column;
        EXPECT_EQ(outcome->end, c.end) << c.column;
        EXPECT_EQ(outcome->requests, c.requests) << c.column;
        ASSERT_EQ(seen.size(), c.cells) << c.column;
        for (qsizetype i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], cellOf(c.column, panel.groups[i].index)) << c.column;
        if (c.end == End::Failed)
            EXPECT_EQ(outcome->error, QStringLiteral("keine Antwort"));
    }
}

TEST(MbSecureColumnWalkTest, IdentifierOrder)
{
    // The first differing number decides and later ones don't count: in the last case 2 against 3
    // settles it, although a larger number follows. The comparison is strict, so a repeated name
    // is not greater; a walk that accepted it could ask for the same cell forever.
    const struct {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"1.3.6.1.4.1.48689.1.3.1.1.10", "1.3.6.1.4.1.48689.1.3.1.1.9", true},  // by number, not by text
        {"1.3.6.1.4.1.48689.1.3.1.1.1", "1.3.6.1.4.1.48689.1.3.1.1", true},  // below the requested name
        {"1.3.6.1.4.1.48689.1.3.1.1", "1.3.6.1.4.1.48689.1.3.1.1", false},  // the same name
        {"1.3.6.1.4.1.48689.1.3.1.1", "1.3.6.1.4.1.48689.1.3.1.1.4", false},
        {"1.3.6.1.4.1.48689.1.2.1.2.1", "1.3.6.1.4.1.48689.1.3.1.1.4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mbSecureOidGreater(QLatin1String(c.a), QLatin1String(c.b)), c.greater) << c.a << " " << c.b;
}

// A column whose walk times out: the read says which column is missing, and
// the registration and the export ask first. Deleted rows stay out of the file.
TEST_F(MbSecureReadTest, AColumnThatTimedOutIsReportedAndTheExportAsksFirst)
{
    agent.setCell(cellOf(mbsecuremib::kGroupTypeColumn, 5), QStringLiteral("stall"), QStringLiteral("1.5"));
    // Shorter than the 2000 ms from `SetUp`, so that the stalled cell counts as unanswered.
    reader().SNMPMB->setDefaultTimeout(std::chrono::milliseconds(700));

    // The sequence follows the script: the warning after the read, the registration agreed to and
    // then declined because of the gap, the export declined once and accepted once, and the notice
    // for the saved log.
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Die Anlage wurde nicht vollständig gelesen. Es fehlt: Meldergruppe Typ"));
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                   DialogButton::Ja);
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie trotzdem die Melderpunkte in die Cloud laden?"),
                   DialogButton::Nein);
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("es fehlt: Meldergruppe Typ"), DialogButton::Nein);
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie trotzdem die CSV Datei erstellen?"), DialogButton::Ja);
    dialogs.expect(DialogKind::Plain, QStringLiteral("CSV Datei wurde in "));
    dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde ") + QDir::toNativeSeparators(platform::baseFolder()));
    open([&] {
        ASSERT_TRUE(read());
        ASSERT_EQ(reader().fehlendeSpalten().size(), 1);
        ASSERT_EQ(reader().virtMelder.count(), 7);
        // The types before the stalled cell are read, those behind it are missing.
        EXPECT_EQ(reader().virtMelder.rows()[3].Detector_Type, mbsecuremib::kTamperType);
        // The index column was read in full, so the row exists. Its unread type is -1 with an
        // empty text, which keeps it apart from a type that was read.
        EXPECT_EQ(reader().virtMelder.rows()[4].Detector_Type, -1);
        EXPECT_EQ(reader().virtMelder.rows()[4].Detector_Type_Bez, QString());

        reader().dxBarButton1->trigger();
        EXPECT_FALSE(reader().uploadRunning());
        reader().dxBarButton2->trigger();
        EXPECT_FALSE(QFile::exists(exportFile()));
        reader().virtMelder.removeRow(0);
        reader().dxBarButton2->trigger();
        QFile file(exportFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Seven rows less the deleted one leave six, plus the heading. The first data line is now
        // group 2.
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[1], QStringLiteral("1;2;Überfalltaster Kasse;UMG"));
        expectNoCommunity();

        // "EMA Log Speichern": the read log as it stands, with the missing column.
        reader().dxBarButton7->trigger();
        const QStringList saved = QDir(platform::baseFolder() + QStringLiteral("/Log"))
                                      .entryList({QStringLiteral("SNMPLog*.txt")}, QDir::Files);
        ASSERT_EQ(saved.size(), 1);
        QFile log(platform::baseFolder() + QStringLiteral("/Log/") + saved[0]);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // Empty memo lines are filtered out with the pattern "." because the split drops them on
        // the file's side as well.
        EXPECT_EQ(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                  reader().memoLines().filter(QRegularExpression(QStringLiteral("."))));
        EXPECT_TRUE(text.contains(QStringLiteral("Abfrage von Meldergruppe Typ abgebrochen: keine Antwort")));
        EXPECT_FALSE(text.contains(agent.community()));
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(registrations.isEmpty());
}

// A column with more cells than its walk may ask for is read up to the
// limit and reported as incomplete.
TEST_F(MbSecureReadTest, AWalkEndedByItsRequestLimitIsReportedAsIncomplete)
{
    mbsecurepanel::Panel big = panel;
    // Together with the sample's two, this makes one partition more than the walk may request.
    // With the limit of 500, number 501 is never asked for and "Bereich 500" is the last one
    // listed.
    for (int i = 3; i <= mbsecuremib::kPartitionWalkLimit + 1; ++i)
        big.partitions.append({i, QStringLiteral("Bereich %1").arg(i)});
    agent.setCells(mbsecurepanel::cells(big));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Es fehlt: Bereich Index (nach 500 Abfragen beendet), "
                                                       "Bereich Bezeichnung (nach 500 Abfragen beendet)."));
    open([&] {
        ASSERT_TRUE(read());
        EXPECT_EQ(reader().virtPanel.count(), mbsecuremib::kPartitionWalkLimit);
        EXPECT_EQ(reader().virtPanel.rows().last().Panel_Bez, QStringLiteral("Bereich 500"));
        expectGroups(panel, {}, {});
    });
    EXPECT_TRUE(dialogs.allAnswered());
}

// F3 fills the edits from the operator settings; the community stays masked.
TEST_F(MbSecureReadTest, DeveloperKeyFillsTheTestPanelsAddressAndMaskedCommunity)
{
    OperatorSettings::setValue(QLatin1String(TFrmMB_Secure_ReadAusAnlage::kDevAddressKey), agent.address());
    // Stored in protected form, so F3 has to turn it back into plain text before the agent can
    // accept it.
    OperatorSettings::setValue(QLatin1String(TFrmMB_Secure_ReadAusAnlage::kDevCommunityKey),
                               platform::protectSecret(agent.community()));
    open([&] {
        EXPECT_FALSE(reader().FormKeyDown(Qt::Key_F5));
        // Sends a real key event through the window, so the path from the event to the handler is
        // covered and not just the handler called above.
        QTest::keyClick(&reader(), Qt::Key_F3);
        EXPECT_EQ(reader().cxTextEdit1->text(), agent.address());
        EXPECT_EQ(reader().cxTextEdit2->text(), agent.community());
        EXPECT_EQ(reader().cxTextEdit2->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(reader().revealButton->isVisible());
        reader().cxButton1->click();
        ASSERT_TRUE(waitFor([] { return !reader().readRunning(); }, kWaitMs));
        EXPECT_EQ(reader().virtMelder.count(), 7);
    });
    // Reads the raw file, because a value fetched through the settings class would not show how it
    // is stored.
    QFile settings(OperatorSettings::filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(settings.readAll()).contains(agent.community())) << "stored protected";
}

// What the window refuses, each with its message and without reading or
// writing anything.
TEST_F(MbSecureReadTest, RefusalsLeaveEverythingAsItWas)
{
    struct Case {
        const char* what;
        QString address;
        QString community;
        QString message;
    };
    const QList<Case> cases{
        {"no address", {}, QStringLiteral("x"), QStringLiteral("Die IP Adresse der EMA Anlage muss bekannt sein")},
        {"no community", agent.address(), {}, QStringLiteral("Das Community Kennort für der EMA Anlage muss bekannt sein")},
        {"wrong community", agent.address(), QStringLiteral("falsch"),
         QStringLiteral("Verbindung zur EMA MB Secure konnte nicht hergestellt werden")},
    };
    // An SNMP agent gives no answer to a wrong community, so that case lasts until the timeout. A
    // short one keeps the test quick.
    reader().SNMPMB->setDefaultTimeout(std::chrono::milliseconds(500));
    open([&] {
        // A good read comes first, so that there are seven rows which a refused read could wrongly
        // clear.
        ASSERT_TRUE(read());
        ASSERT_EQ(reader().virtMelder.count(), 7);
        for (const Case& c : cases) {
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Warnung, c.message);
            reader().cxTextEdit1->setText(c.address);
            reader().cxTextEdit2->setText(c.community);
            reader().cxButton1->click();
            // The two cases with an empty field are refused up front, while the wrong community is
            // noticed only after a request has gone unanswered.
            ASSERT_TRUE(waitFor([] { return !reader().readRunning(); }, kWaitMs)) << c.what;
            EXPECT_TRUE(dialogs.allAnswered()) << c.what;
            EXPECT_EQ(reader().virtMelder.count(), 7) << c.what;
            EXPECT_EQ(FrmMB_Secure_Class->recDetectorGroups.size(), 7) << c.what;
            EXPECT_TRUE(reader().cxButton1->isEnabled()) << c.what;
        }

        // An export name that is no safe file name is refused, nothing is written.
        FrmMelderToCloud->strVertragsNr = QStringLiteral("../V-300");
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("Es wurde keine Datei geschrieben."));
        reader().dxBarButton2->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(QDir(platform::baseFolder() + QStringLiteral("/Export")).entryList(QDir::Files).isEmpty());
    });
}

}  // namespace
