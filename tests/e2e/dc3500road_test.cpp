// The dc3500 road end to end: login, the wizard's hand-over to the read
// window, the configuration read from a scripted panel, the maintenance with
// alarms, a dropped link and the panel's repeats after the reconnect, and
// the end with the panel file sent by FTP; the cloud, the push service and
// its token endpoint on the local HTTPS peer.
#include "ftpupload.h"
#include "roadworld.h"

#include "app/dbvalues.h"
#include "netpanels/dc3500read.h"
#include "netpanels/dc3500wartung.h"
#include "netpanels/gltlib.h"
#include "peers/dc3500peer.h"
#include "peers/fcmpeer.h"
#include "support/pushsettings.h"
#include "workflow/maintenancerecord.h"
#include "workflow/transfer.h"

#include <QAction>
#include <QFile>
#include <QTableView>

namespace {

using Event = Dc3500Peer::Event;

const QString kIssuer = QStringLiteral("push@brelinka-push-test.iam.gserviceaccount.test");
const QString kTokenEndpoint = QStringLiteral("https://oauth2.push.brelinka.test/token");
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/firebase.messaging");
const QByteArray kPanelDatei("dc3500 Programmierung\x00\x01\xff", 24);  // binary

Event alarm(int eventNo, int group, int detector)
{
    Event e;
    e.eventNo = eventNo;
    e.pseAddr = {1, group, detector};
    e.date = {2026, 3, 5, 9, 7, eventNo};
    e.customText = {QStringLiteral("Flur"), QStringLiteral("Raum %1").arg(detector)};
    return e;
}

class Dc3500RoadTest : public RoadWorld {
protected:
    void SetUp() override
    {
        if (const QString grund = ftpUpload.start(); !grund.isEmpty())
            GTEST_SKIP() << grund.toStdString();
        ASSERT_TRUE(panel3500.isListening());
        ASSERT_TRUE(FcmTestKey::primary().isValid());

        storePushSettings(QStringLiteral("brelinka-push-test"), kIssuer, FcmTestKey::primary().privateKeyPem,
                          kTokenEndpoint, kScope, kPushHost);
        // The internet check before the transfer reaches the HTTPS peer.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kInternetCheckHost),
                                   QStringLiteral("127.0.0.1:%1").arg(peer.port()));

        RoadWorld::SetUp();
        if (HasFatalFailure())
            return;
        peer.setHandler(fcm.handler([this](const HttpsPeer::Request& request) { return answer(request); }));
        appPush = true;
        dateiUpload = 1;  // FTP
        hersteller = 1;  // Detectomat
        anlagenTyp = 3;  // dc3500
        glt::stGLT_Port = QString::number(panel3500.port());

        panelDatei = base.filePath(QStringLiteral("zentrale.dpt"));
        QFile f(panelDatei);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPanelDatei);
        transfer::setDateiWahl([this](QWidget*, const QString&) { return panelDatei; });
    }
    void TearDown() override
    {
        transfer::setDateiWahl({});
        glt::stGLT_Port = QStringLiteral("55774");
        RoadWorld::TearDown();
    }

    int fcpStateQueries() const { return int(panel3500.commandNames().count(QStringLiteral("getFcpState"))); }
    QList<QSqlRecord> rows() const { return FrmWartung_dc3500GLT->detailRows(); }
    bool waitForRows(int n) const
    {
        return QTest::qWaitFor([&] { return int(rows().size()) >= n; }, kWaitMs);
    }

    FtpUpload ftpUpload;
    Dc3500Peer panel3500;
    FcmPeer fcm{{kPushTokenHost, QStringLiteral("/token"), kPushHost, FcmTestKey::primary().publicKeyPem, kIssuer,
                 kTokenEndpoint, kScope}};
    QString panelDatei;
};

}  // namespace

TEST_F(Dc3500RoadTest, AlarmsAcrossADropAreStoredOnceSentConfirmedPushedAndTheEndTransfersThePanelFile)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;

    panel3500.setDetectors(Dc3500Peer::sampleDetectors(40));
    panel3500.setSplitting(11, 9);
    int readWindows = 0;
    int maintenanceWindows = 0;
    onOtherWindow = [&](QDialog& dialog) {
        if (&dialog == FrmDectomat_GLT_Read) {
            ++readWindows;
            TFrmDectomat_GLT_Read& w = *FrmDectomat_GLT_Read;
            dialog.show();
            EXPECT_EQ(w.anlage.stAnlagenNr, QStringLiteral("A-100"));
            EXPECT_EQ(w.anlage.itHerstellerInd, 1);
            EXPECT_EQ(w.anlage.itAnlagenInd, 3);
            EXPECT_EQ(w.cxTextEdit2->text(), QString::number(panel3500.port()));
            w.cxTextEdit1->setText(QStringLiteral("127.0.0.1"));
            w.cxButton1->click();  // "Auslesen"
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return w.cxButton2->isEnabled() && panel3500.connectionCount() == 0; }, kWaitMs));
            EXPECT_EQ(w.virtDetectors.count(), 40);
            w.cxButton2->click();  // "Wartung starten"
            return true;
        }
        if (&dialog == FrmWartung_dc3500GLT) {
            ++maintenanceWindows;
            TFrmWartung_dc3500GLT& w = *FrmWartung_dc3500GLT;
            w.reconnectDelayMs = 200;
            dialog.show();
            // The window starts the maintenance by itself and asks the panel for its state.
            EXPECT_FALSE(w.dxBarButton1->isEnabled());
            EXPECT_TRUE(QTest::qWaitFor([&] { return fcpStateQueries() == 2; }, kWaitMs));
            panel3500.sendEvent(alarm(1, 3, 1));
            panel3500.sendEvent(alarm(2, 3, 2));
            EXPECT_TRUE(waitForRows(2));

            // The panel drops the link; "Wartung starten" connects again and the
            // panel repeats its two open alarms, then sends three more.
            panel3500.drop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.dxBarButton1->isEnabled(); }, kWaitMs));
            w.dxBarButton1->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return fcpStateQueries() == 3; }, kWaitMs));
            panel3500.sendEvent(alarm(3, 4, 1));
            panel3500.sendEvent(alarm(4, 4, 2));
            panel3500.sendEvent(alarm(5, 7, 9));
            EXPECT_TRUE(waitForRows(5));
            EXPECT_TRUE(QTest::qWaitFor([&] { return panel3500.allWritten(); }, kWaitMs));
            QTest::qWait(300);  // the repeats, if any were stored, would be here by now
            EXPECT_TRUE(w.memoLines().contains(QStringLiteral("Ereignis 1 ist in dieser Wartung schon gespeichert")));

            dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde kopiert "));
            w.dxBarButton4->trigger();  // "Wartung beenden"
            EXPECT_FALSE(w.isVisible());
            return true;
        }
        return ftpUpload.runWindow(dialog);
    };
    ASSERT_EQ(FmMain->FormShow(), 24);
    FmMain->buttonPruefungStarten()->click();

    EXPECT_EQ(readWindows, 1);
    EXPECT_EQ(maintenanceWindows, 1);
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(panel3500.connectionsSeen(), 3);  // the read, the maintenance, its reconnect

    // Every alarm once, confirmed, sent once under its message id.
    QSqlQuery q(FmSQLLib->database());
    ASSERT_TRUE(q.exec(QStringLiteral("Select Gruppe, Melder, MelderUhrzeit, MITID_Cloud, ClaudStatus from WartDetail "
                                      "order by SatzID")));
    QStringList stored;
    QList<int> mids;
    while (q.next()) {
        stored << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char(' ')
                + db::readDateTime(q.value(2)).toString(QStringLiteral("HH:mm:ss"));
        mids << q.value(3).toInt();
        EXPECT_EQ(q.value(4).toInt(), 1) << stored.last().toStdString();
    }
    EXPECT_EQ(stored, (QStringList{"3/1 09:07:01", "3/2 09:07:02", "4/1 09:07:03", "4/2 09:07:04", "7/9 09:07:05"}));
    ASSERT_EQ(mids.size(), 5);
    QStringList eventsSent;
    for (const QString& s : std::as_const(sent))
        if (s.startsWith(QLatin1String("3/")))
            eventsSent << s;
    QStringList expectedSent;
    for (int mid : std::as_const(mids)) {
        expectedSent << QStringLiteral("3/%1").arg(mid);
        EXPECT_EQ(acceptedEvents.value(mid), 1) << "Mi. ID " << mid;
    }
    EXPECT_EQ(eventsSent, expectedSent);

    // Every alarm pushed, through an access token the push service issued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fcm.messages.size() >= 10; }, kWaitMs));
    for (const FcmPeer::Message& m : std::as_const(fcm.messages))
        EXPECT_TRUE(m.accepted);
    for (const QString& raum : QStringList{"Raum 1", "Raum 2", "Raum 9"}) {
        const auto count = std::count_if(fcm.messages.cbegin(), fcm.messages.cend(),
                                         [&](const FcmPeer::Message& m) { return m.raw.contains(raum.toUtf8()); });
        EXPECT_EQ(count, raum == QLatin1String("Raum 9") ? 2 : 4) << raum.toStdString();
    }
    EXPECT_EQ(fcm.messages.size(), 10);

    // The panel file reached the system's folder on the FTP server.
    const QMap<QString, QByteArray> files = ftpUpload.serverFiles();
    ASSERT_EQ(files.size(), 1) << ftpUpload.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(files.firstKey().startsWith(QLatin1String("Anlagen/A-100/A-100_815_")))
        << files.firstKey().toStdString();
    EXPECT_TRUE(files.firstKey().endsWith(QLatin1String(".dpt")));
    EXPECT_EQ(files.first(), kPanelDatei);

    // The row: dc3500, ended, complete in the cloud.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where ArtDerAnlage = 3 and WartungStatus = 2 "
                                    "and CloudStatus = 1")),
              1);
}
