// MB-Classic with child processes: the tools mbclassicsim and cloudpeer as
// panel and cloud of a walk test, and a walk test of the program's modules
// that is killed while the cloud does not answer.
#include "mbclassicwalk.h"

#include "app/dbvalues.h"
#include "platform/basefolder.h"
#include "support/childprogram.h"

#include <QProcess>
#include <QTemporaryFile>

#include <signal.h>

namespace {

using namespace mbclassicwalk;
// Upper bound for one awaited line. The wait returns as soon as the line is there, so the length
// costs time only when something fails.
constexpr int kReadyMs = 30000;

// A child's output, line by line.
class Child {
public:
    // A failed ASSERT leaves the test in the middle, and the child must not outlive it. The
    // members are destroyed in reverse order, out and err before process, so the process has to be
    // stopped while both buffers still exist.
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start(const QString& program, const QStringList& arguments)
    {
        startChildProcess(process, program, arguments, out, err);
    }
    // The rest of the first line that starts with `prefix`, once it came.
    std::optional<QString> line(const QString& prefix, int timeoutMs = kReadyMs)
    {
        std::optional<QString> found;
        // qWaitFor runs the event loop between polls, which lets new output arrive. Its own result
        // is not used: the wait also ends when the child exits, so only `found` tells a match from
        // a timeout or an early exit.
        QTest::qWaitFor(
            [&] {
                // Each poll searches the whole output from the start, so a line printed before
                // this call is found too.
                for (const QString& l : QString::fromUtf8(out).split(u'\n'))
                    if (l.startsWith(prefix) && out.contains('\n')) {
                        found = l.mid(prefix.size()).trimmed();
                        return true;
                    }
                // An ended child prints nothing more; stopping here reports its failure at once
                // instead of after the full timeout.
                return process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    // Takes what has arrived so far and does not wait. Without a match the list is empty, so
    // callers use value(0) or size().
    QStringList lines(const QString& prefix) const
    {
        QStringList found;
        for (const QString& l : QString::fromUtf8(out).split(u'\n'))
            if (l.startsWith(prefix))
                found << l.mid(prefix.size()).trimmed();
        return found;
    }
    void say(const QByteArray& command) { process.write(command + '\n'); }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// The trigger goes from the simulated panel over the pty into the walk-test window, and from there
// through the proxy to cloudpeer, whose answer marks the point as confirmed.
TEST(MbClassicTools, APointIsWalkTestedThroughMbclassicsimAndCloudpeer)
{
    TempBase base;
    QTemporaryFile liste;
    ASSERT_TRUE(liste.open());
    liste.write(R"([{"id":1,"signal_group":"3","signal_nr":"14","signal_desc":"Tür Kasse","signal_type":"EMG","time_last_trigger":""}])");
    // Closing flushes the list to disk before cloudpeer opens it by name. The file itself stays
    // until `liste` goes out of scope.
    liste.close();

    Child cloud;
    // Port 0 lets the system pick a free port, so the real number has to be read from the
    // "listening on" line.
    cloud.start(QStringLiteral(BRELINKA_CLOUDPEER),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--key"), QString::fromLatin1(kKey),
                 QStringLiteral("--punkte"), liste.fileName()});
    const std::optional<QString> port = cloud.line(QStringLiteral("listening on "));
    ASSERT_TRUE(port) << cloud.err.toStdString();
    // lines() does not wait, so this relies on the CA line being printed before "listening on".
    const QString ca = cloud.lines(QStringLiteral("CA ")).value(0);
    Child panel;
    panel.start(QStringLiteral(BRELINKA_MBCLASSICSIM), {});
    const std::optional<QString> pty = panel.line(QStringLiteral("Schnittstelle: "));
    ASSERT_TRUE(pty && !pty->isEmpty()) << panel.err.toStdString();

    // The same kKey went to cloudpeer with --key; the point list is accepted only if both ends
    // share it.
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port->toUShort()));
    ASSERT_TRUE(platform::http::setExtraCaFile(ca));
    {
        // The inner block releases the modules before the panel is told to end and the proxy is
        // reset.
        const std::shared_ptr<startup::Modules> modules = startProgram();
        TFrmMB_Classic_ReadAusCloud& setup = *FrmMB_Classic_ReadAusCloud;
        TFrmMB_Classic_Wartung& walk = *FrmMB_Classic_Wartung;
        ASSERT_TRUE(setup.GetMelderListeFromCloud(QStringLiteral("K-7")));
        ASSERT_EQ(walk.virtMelder.count(), 1);
        // The pty name has to be in the settings, and the record started, before the walk-test
        // window opens below.
        FrmSerialSetupClass->strCom_ComName = *pty;
        ASSERT_TRUE(FrmSerialSetupClass->WriteIniDatei());
        FrmEMA_DB_Class->AddWartung();
        // setup.Zeige() leads here once per modal window: first the setup window, whose button
        // click opens the walk test, then the walk test itself.
        ModalScript modal([&](QDialog& dialog) {
            if (&dialog == &setup) {
                setup.cxButton2Click();
                return 0;
            }
            if (qobject_cast<SendeWartenDialog*>(&dialog))
                return dialog.exec();
            EXPECT_EQ(&dialog, &walk);
            dialog.show();
            walk.setCurrentRow(0);
            walk.cxGrid1DBTableView1DblClick();
            panel.say("ausloesen 14");
            panel.say("ruhe 14");
            // The first wait covers the serial side, the second the cloud's answer, so a failure
            // shows which half broke.
            EXPECT_TRUE(QTest::qWaitFor([&] { return walk.virtMelder.at(0).Anzahl == 1; }, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return walk.virtMelder.at(0).MP_Cloud_Geprueft == 1; }, kWaitMs))
                << "confirmed by cloudpeer";
            // The area is the signal_group "3" of the list entry; its signal_nr "14" is the number
            // sent to the panel.
            EXPECT_EQ(walk.virtMelder.at(0).Bereich, 3);
            walk.dxBarButton10Click();
            return dialog.result();
        });
        setup.Zeige();
    }
    panel.say("ende");
    EXPECT_TRUE(panel.process.waitForFinished(5000));
    EXPECT_TRUE(cloud.lines(QStringLiteral("GET /api.php")).join(u'\n').contains(QStringLiteral("getAllSig")));
    // Proxy and CA file apply to the whole process; left set, later tests would talk to a
    // cloudpeer that is gone.
    platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    platform::http::setExtraCaFile({});
}

// Killed in the middle: every event the walk test stored is in the file.
TEST(MbClassicKill, AKillKeepsEveryStoredEvent)
{
    TempBase base;
    HttpsPeer peer{{kHost}};
    ASSERT_TRUE(peer.isListening());
    // Only the point list is answered. The events' requests hang, so a STORED line cannot depend
    // on a confirmation.
    peer.setHandler([](const HttpsPeer::Request& request) {
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("getAllSig"))
            return HttpsPeer::Response::json(punktelistepeer::signedToken(punktelistepeer::payload(samplePoints()), kKey));
        return HttpsPeer::Response::stall();  // no event is confirmed
    });
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
    mbclassicfeed::Feed feed;

    Child child;
    child.start(QStringLiteral(MBCLASSIC_CHILD), {base.path(), QString::number(peer.port()), peer.caFile(),
                                                  feed.pty.linkPath(), QStringLiteral("5,1;9,2")});
    // READY comes after the points are marked; records fed earlier could arrive before the walk
    // test is set up for them.
    const std::optional<QString> key = child.line(QStringLiteral("READY "));
    ASSERT_TRUE(key) << child.err.toStdString();
    // An event is stored once a trigger is followed by its rest state. These five records hold two
    // such pairs, 5 and 9, and an open trigger for 5, hence two STORED lines.
    feed.ausloesen(5);
    feed.ruhe(5);
    feed.ausloesen(9);
    feed.ruhe(9);
    feed.ausloesen(5);  // triggered again at the kill
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.lines(QStringLiteral("STORED ")).size() == 2; }, kWaitMs))
        << child.err.toStdString();
    // SIGKILL cannot be caught, so no destructor or closing commit runs in the child; the file
    // holds just what was committed before.
    ASSERT_EQ(::kill(pid_t(child.process.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.process.waitForFinished(5000));

    const QStringList stored = child.lines(QStringLiteral("STORED "));
    // -1 stands for a query that failed, which 0 rows would hide.
    int rows = -1;
    QStringList points;
    const QString integrity =
        readDatabaseFile(base.filePath(QStringLiteral("DB/ORVELT.db")), [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("Select Melder from WartDetail where WartungDSN = :key order by Melder"));
            q.bindValue(QStringLiteral(":key"), *key);
            if (q.exec()) {
                rows = 0;
                while (q.next()) {
                    ++rows;
                    points << q.value(0).toString();
                }
            }
        });
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(points, (QStringList{QStringLiteral("5"), QStringLiteral("9")}));
    EXPECT_EQ(stored.size(), 2);
}

}  // namespace
