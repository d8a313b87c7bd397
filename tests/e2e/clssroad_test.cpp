// The CLSS road end to end: login, the check that names the CLSS system, the
// wizard's hand-over to the read window, the configuration from the gateway
// with its export and registration, the maintenance on the gateway's stream
// (keep-alives, texts that are no event, a drop and the repeat after the
// reconnect), and the end with the panel file sent by FTP. The cloud and the
// gateway's HTTPS service are the local HTTPS peer, the stream the WebSocket
// peer behind it; the stored proxy row reaches both.
#include "ftpupload.h"
#include "roadworld.h"

#include "app/dbvalues.h"
#include "netpanels/clssread.h"
#include "netpanels/clsssetting.h"
#include "netpanels/clsswartung.h"
#include "peers/clssgatewaypeer.h"
#include "platform/secrets.h"
#include "support/clssfixture.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/transfer.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using Step = ClssGatewayPeer::Step;
using clssfixture::ereignis;
using clssfixture::kGateway;

// The end of the test searches requests, logs and files for this text. It stays plain ASCII so
// that toLatin1() in the gateway's check and toUtf8() in the searches give the same bytes.
const QString kToken = QStringLiteral("Q0xTUy1Sb2FkLVRva2VuLTk4NzY1NDMyMQ");
// The length is given because the content holds a NUL: 19 characters of text plus the bytes 00 and
// 7f make 21. Without it the array would end at the NUL, and the comparison after the upload would
// no longer cover binary content.
const QByteArray kPanelDatei("CLSS Programmierung\x00\x7f", 21);

class ClssRoadTest : public RoadWorld {
protected:
    void SetUp() override
    {
        // start() returns the reason why the FTP server cannot run, or an empty text. A skip here
        // still leads to TearDown(), which therefore also runs when RoadWorld::SetUp() was not
        // reached.
        if (const QString grund = ftpUpload.start(); !grund.isEmpty())
            GTEST_SKIP() << grund.toStdString();
        ASSERT_TRUE(gateway.isListening());
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), kGateway);
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kTokenKey), platform::protectSecret(kToken));
        // The internet check before the transfer reaches the HTTPS peer.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kInternetCheckHost),
                                   QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        RoadWorld::SetUp();
        // A failed ASSERT inside RoadWorld::SetUp() leaves only that function, so the failure has
        // to be checked here before the lines below build on its state.
        if (HasFatalFailure())
            return;
        peer.relayWebSockets(kGateway, gateway.port());
        peer.setHandler([this](const HttpsPeer::Request& request) { return gatewayOrCloud(request); });
        dateiUpload = 1;  // FTP
        hersteller = 7;  // Honeywell
        anlagenTyp = 0;  // CLSS

        // This file stands for the one the user would choose. QFile flushes and closes it when f
        // goes out of scope at the end of SetUp(), so all 21 bytes are on disk before the test
        // body starts.
        panelDatei = base.filePath(QStringLiteral("rathaus.clss"));
        QFile f(panelDatei);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPanelDatei);
        transfer::setDateiWahl([this](QWidget*, const QString&) { return panelDatei; });
    }
    void TearDown() override
    {
        // The file choice captures this fixture and has to be reset before the fixture is
        // destroyed. CLSSAnlage outlives the windows, so it is cleared as well, or the next test
        // would start with this one's system.
        transfer::setDateiWahl({});
        RoadWorld::TearDown();
        ClssLib::CLSSAnlage.clear();
    }

    // The gateway's configurations by system id; the check names `clssId`.
    Response gatewayOrCloud(const HttpsPeer::Request& request)
    {
        // A configuration is handed out only for the exact path, a known id and the right bearer
        // token. For example, /api/clss/anlage/RATHAUS-1 leaves RATHAUS-1 as the key into anlagen.
        // Everything else gets 404, so a read that succeeds has also shown that the token was
        // sent.
        if (request.host == kGateway) {
            const QString prefix = QStringLiteral("/api/clss/anlage/");
            const auto it = anlagen.find(request.path.mid(prefix.size()));
            if (!request.path.startsWith(prefix) || it == anlagen.end()
                || request.headers.value("authorization") != "Bearer " + kToken.toLatin1())
                return Response::httpError(404);
            return Response::json(*it);
        }
        Response response = answer(request);
        // The id is spliced into the cloud's answer right after the message id, so {"MId":900,...
        // becomes {"MId":900,"clssId":"RATHAUS-1",... The comma belongs to the pattern: an answer
        // with MId 9001 stays as it is.
        if (response.body.startsWith(R"({"MId":900,)"))
            response.body.replace(R"({"MId":900,)", QStringLiteral(R"({"MId":900,"clssId":"%1",)").arg(clssId).toUtf8());
        return response;
    }

    QList<QSqlRecord> rows() const { return FrmCLSS_Wartung->detailRows(); }
    bool waitForConfirmed(int n) const
    {
        return QTest::qWaitFor(
            [&] {
                // The sum of ClaudStatus serves as the number of confirmed rows, which holds only
                // while the column is 0 or 1. Waiting for the idle sender too means that no
                // message is still under way when the caller goes on.
                int confirmed = 0;
                for (const QSqlRecord& r : rows())
                    confirmed += db::readInt(r.value(QStringLiteral("ClaudStatus")));
                return confirmed >= n && FmCloudAPI->melderSender->isIdle();
            },
            kWaitMs);
    }

    // Every file below the program's folder that holds `text`.
    QStringList filesHolding(const QString& text) const
    {
        QStringList found;
        // Raw bytes are compared, so binary files are searched as well as text files. A file that
        // cannot be opened is passed over without a failure.
        QDirIterator it(base.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
                found << f.fileName();
        }
        return found;
    }

    FtpUpload ftpUpload;
    ClssGatewayPeer gateway{{kGateway}};
    QMap<QString, QByteArray> anlagen{{QStringLiteral("RATHAUS-1"), clssfixture::kAnlage},
                                      {QStringLiteral("SCHULE-2"), clssfixture::kAnlageSchule}};
    // gatewayOrCloud() reads this at each request, so the test can switch to the second system
    // between two runs without setting a new handler.
    QString clssId = QStringLiteral("RATHAUS-1");
    QString panelDatei;
};

}  // namespace

TEST_F(ClssRoadTest, TheStreamAcrossADropIsStoredOnceSentConfirmedAndTheEndTransfersThePanelFile)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;

    // The texts around the events try the filter for keep-alives: "Shipping" contains "ping" but
    // is neither a keep-alive nor an event, and ev-2 carries "Shipping room", so a plain search
    // for "ping" would lose a real event. ev-3 is expected to leave no row.
    gateway.enqueueScript({
        Step::sendText(QStringLiteral("ping")),
        Step::ping(),
        Step::sendText(ereignis("16", "207", "1", "ev-1")),
        Step::sendText(QStringLiteral("Shipping")),
        Step::sendText(ereignis("22", "207", "2", "ev-2", QStringLiteral("Shipping room"))),
        Step::sendText(ereignis("113", "207", "1", "ev-3")),
        Step::drop(),
    });
    // The second connection gets this script. It repeats ev-2, sends a keep-alive that is valid
    // JSON but no object, and brings ev-4 as the only new row; ev-5 is expected to leave none.
    // With ev-1 and ev-2 from the first script that makes three rows.
    gateway.enqueueScript({
        Step::sendText(ereignis("22", "207", "2", "ev-2", QStringLiteral("Shipping room"))),
        Step::sendText(QStringLiteral("[\"ping\"]")),
        Step::sendText(ereignis("0", "207", "1", "ev-4")),
        Step::sendText(ereignis("16", "9", "4", "ev-5", QStringLiteral("CONTROL OUTPUT"))),
    });

    int readWindows = 0;
    int maintenanceWindows = 0;
    // Windows are told apart by comparing the dialog's address with the program's global window
    // pointers. What matches neither goes to ftpUpload.runWindow() at the end, which plays the
    // transfer's windows.
    onOtherWindow = [&](QDialog& dialog) {
        if (&dialog == FrmCLSS_ReadAusAnlage) {
            ++readWindows;
            TFrmCLSS_ReadAusAnlage& w = *FrmCLSS_ReadAusAnlage;
            dialog.show();
            EXPECT_EQ(w.anlage.stAnlagenNr, QStringLiteral("A-100"));
            EXPECT_EQ(w.cxTextEdit2->text(), clssId);
            w.cxButton1->click();  // "Auslesen"
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.readRunning(); }, kWaitMs));
            // The second read belongs to the other system and closes without "Wartung starten", so
            // the number of maintenance windows stays at one.
            if (readWindows == 2) {
                // Another system: only its own texts.
                EXPECT_EQ(w.virtMelder.count(), 1);
                EXPECT_EQ(w.virtMelder.rows().value(0).DeviceLabel, QStringLiteral("Aula"));
                EXPECT_FALSE(w.cxMemo1->toPlainText().contains(QStringLiteral("Treppenhaus")));
                // A size of 1 shows that the second read replaced the global system data; had it
                // added to them, the first system's entries would still be counted.
                EXPECT_EQ(ClssLib::CLSSAnlage.recAnlagenMatrix.size(), 1);
                EXPECT_EQ(ClssLib::CLSSAnlage.systemGuid, QStringLiteral("guid-schule"));
                dialog.close();
                return true;
            }
            EXPECT_EQ(w.virtMelder.count(), 3);

            // Each answer is queued before the action that needs it, because the message may
            // already open inside trigger(). The upload reports its result later, so the test
            // waits until all answers are used before it starts the maintenance.
            dialogs.expect(DialogKind::Plain, QStringLiteral("CSV Datei wurde in "));
            w.dxBarButton2->trigger();  // "csv Datei erstellen"
            dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                           DialogButton::Ja);
            dialogs.expect(DialogKind::Informationen, QStringLiteral("Daten wurden in die Cloud geladen."));
            w.dxBarButton1->trigger();  // "Melder in die Cloud laden"
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.allAnswered(); }, kWaitMs));
            w.cxButton2->click();  // "Wartung starten"
            return true;
        }
        if (&dialog == FrmCLSS_Wartung) {
            ++maintenanceWindows;
            TFrmCLSS_Wartung& w = *FrmCLSS_Wartung;
            // This has to be set before show(), since the window starts the maintenance without a
            // click and would otherwise run with its normal waiting time.
            w.ersteWartezeitMs = 100;
            dialog.show();
            // The window starts the maintenance by itself, subscribes, and
            // after the drop subscribes again.
            EXPECT_FALSE(w.dxBarButton1->isEnabled());
            // One subscription is sent per connection, so the second one marks the point where the
            // reconnect is complete and the second script can run.
            EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.received().size() == 2; }, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }, kWaitMs));
            EXPECT_TRUE(waitForConfirmed(3));
            QTest::qWait(300);  // the repeat, had it been stored, would be here by now
            // The row count alone could not tell a recognised repeat from one that never arrived.
            // This line shows that ev-2 came a second time and was refused by its id.
            EXPECT_TRUE(w.memoLines().contains(QStringLiteral("Ereignis ev-2 ist in dieser Wartung schon gespeichert")));

            dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde kopiert "));
            w.dxBarButton2->trigger();  // "Wartung beenden"
            EXPECT_FALSE(w.isVisible());
            return true;
        }
        return ftpUpload.runWindow(dialog);
    };
    ASSERT_EQ(FmMain->FormShow(), 24);
    // The windows run nested inside this click, each through the modal script, so the whole road
    // is over when it returns and the counters can be checked at once.
    FmMain->buttonPruefungStarten()->click();

    EXPECT_EQ(readWindows, 1);
    EXPECT_EQ(maintenanceWindows, 1);
    EXPECT_TRUE(dialogs.allAnswered());
    // The channel is the guid from the configuration, not the id RATHAUS-1 that the check named.
    // Comparing the whole list also rules out any further text to the gateway, such as a reply to
    // the "ping" texts.
    EXPECT_EQ(gateway.received(),
              QStringList(2, QStringLiteral(R"({"action":"subscribe","channel":"guid-rathaus"})")));
    EXPECT_EQ(gateway.openConnections(), 0);

    // Every event once, confirmed, sent once under its message id.
    QSqlQuery q(FmSQLLib->database());
    ASSERT_TRUE(q.exec(QStringLiteral("Select Ereignis, Gruppe, Melder, MelderText, MITID_Cloud, ClaudStatus "
                                      "from WartDetail order by SatzID")));
    QStringList stored;
    QList<int> mids;
    while (q.next()) {
        stored << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString()}
                      .join(QLatin1Char('/'));
        mids << q.value(4).toInt();
        EXPECT_EQ(q.value(5).toInt(), 1) << stored.last().toStdString();
    }
    // Codes 16, 22 and 0 become Feuer, Test Alarm and System. Detector 2 is stored with a text
    // other than the "Shipping room" its event carried, and that text has a semicolon and quotes
    // to survive.
    EXPECT_EQ(stored, (QStringList{"Feuer/207/1/Treppenhaus OG", "Test Alarm/207/2/Küche; \"Süd\"",
                                   "System/207/1/Treppenhaus OG"}));
    // Both checks are needed: an event sent again under its old id would give a value of 2, while
    // one sent again under a new id would raise the size to 4.
    for (int mid : std::as_const(mids))
        EXPECT_EQ(acceptedEvents.value(mid), 1) << "Mi. ID " << mid;
    EXPECT_EQ(acceptedEvents.size(), 3);

    // The panel file reached the system's folder on the FTP server.
    const QMap<QString, QByteArray> files = ftpUpload.serverFiles();
    // This must be an ASSERT, because firstKey() and first() may not be called on an empty map.
    ASSERT_EQ(files.size(), 1) << ftpUpload.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(files.firstKey().startsWith(QLatin1String("Anlagen/A-100/"))) << files.firstKey().toStdString();
    EXPECT_EQ(files.first(), kPanelDatei);

    // The row: CLSS, ended, complete in the cloud.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where ArtDerAnlage = 4 and WartungStatus = 2 "
                                    "and CloudStatus = 1")),
              1);

    // A second system's read shows none of the first one's texts.
    clssId = QStringLiteral("SCHULE-2");
    FmMain->buttonPruefungStarten()->click();
    EXPECT_EQ(readWindows, 2);

    // The token went only into the gateway's configuration requests.
    int mitToken = 0;
    for (const HttpsPeer::Request& r : peer.requests()) {
        const bool konfiguration = r.host == kGateway && r.path.startsWith(QLatin1String("/api/clss/anlage/"));
        mitToken += konfiguration ? 1 : 0;
        if (!konfiguration)
            EXPECT_FALSE(r.headers.contains("authorization")) << r.host.toStdString() << r.path.toStdString();
        // The query is fully decoded first, so a token with percent-encoded characters would be
        // found too.
        QByteArray alles = r.query.toString(QUrl::FullyDecoded).toUtf8() + r.body;
        for (const QByteArray& value : r.headers)
            alles += value;
        if (!konfiguration)
            EXPECT_FALSE(alles.contains(kToken.toUtf8())) << r.path.toStdString();
    }
    // Two configuration requests are expected, one for each system read. The reconnect of the
    // maintenance does not load the configuration again.
    EXPECT_EQ(mitToken, 2);
    EXPECT_FALSE(gateway.received().join(QString()).contains(kToken));
    EXPECT_FALSE(gateway.paths().join(QString()).contains(kToken));
    EXPECT_FALSE(FrmEMA_Log->lines().join(QString()).contains(kToken));
    EXPECT_FALSE(FmJson_Log->lines().join(QString()).contains(kToken));
    EXPECT_FALSE(FmBMA_Log->lines().join(QString()).contains(kToken));
    // SetUp() stored the token through protectSecret(), so even a settings file in this folder
    // must not hold the plain text.
    EXPECT_EQ(filesHolding(kToken), QStringList());
}
