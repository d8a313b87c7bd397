#include "telenotwalk.h"

#include "app/dbvalues.h"
#include "intrusion/appbroker.h"
#include "settings/systemmeldung.h"
#include "workflow/mqttlog.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

namespace {

using namespace telenotwalk;
using platform::DialogKind;

const QString kKeineDaten = QStringLiteral("Keine Daten zum speichern vorhanden");

class TelenotListTest : public World { };

// A list is taken whole or not at all, and only a verified one with points
// is "Download beendet"; it fills every table once, and showing the window
// does not fetch it again.
TEST_F(TelenotListTest, TheListLoadsOnceIntoEveryTableAndOnlyAVerifiedOneEndsWell)
{
    tamperList = true;
    EXPECT_FALSE(ladeWieDieWahl().isEmpty());
    EXPECT_EQ(cloud().statusText(), QStringLiteral("Download Fehlerhaft"));
    EXPECT_TRUE(cloud().cxButton1->isHidden());
    EXPECT_TRUE(FmJson_Log->lines().join(u'\n').contains(QStringLiteral("Signatur der Punkteliste ungültig")));
    tamperList = false;

    // A point number that is no integer: nothing of the list is taken.
    rohePunkteliste = R"({"success":1,"data":{"0":{"signal_group":"1","signal_nr":"128","signal_desc":"A",)"
                      R"("signal_type":"MK","time_last_trigger":""},"1":{"signal_group":"1","signal_nr":"12x",)"
                      R"("signal_desc":"B","signal_type":"MK","time_last_trigger":""}}})";
    EXPECT_FALSE(ladeWieDieWahl().isEmpty());
    EXPECT_EQ(cloud().statusText(), QStringLiteral("Download Fehlerhaft"));
    EXPECT_TRUE(cloud().virtMeldepunkte.isEmpty());
    EXPECT_EQ(walk().virtMelder.count(), 0);
    EXPECT_TRUE(FrmTelenot_Complex_Matrix->RecAnlagenMatrix.isEmpty());
    EXPECT_TRUE(FmJson_Log->lines().join(u'\n').contains(QStringLiteral("Fehler beim JSON Parsen")));

    // An empty verified list is no download that ended well either.
    rohePunkteliste = R"({"success":1,"data":{}})";
    EXPECT_EQ(ladeWieDieWahl(), QString());
    EXPECT_EQ(cloud().statusText(), QStringLiteral("Download Fehlerhaft"));
    EXPECT_TRUE(cloud().cxButton1->isHidden());
    rohePunkteliste.clear();

    // Loaded twice, as two walk tests of one run do: each table holds the list once.
    for (int mal = 0; mal < 2; ++mal)
        ASSERT_EQ(ladeWieDieWahl(), QString());
    EXPECT_EQ(cloud().statusText(), QStringLiteral("Download beendet"));
    EXPECT_FALSE(cloud().cxButton1->isHidden());
    EXPECT_EQ(punktelistepeer::claimsText(listRequests.constLast()), R"({"usrHash":"hash-erika","groundNr":"K-7"})");
    ASSERT_EQ(cloud().virtMeldepunkte.size(), 3);
    EXPECT_EQ(cloud().virtMeldepunkte[1].Typ, QStringLiteral("MK")) << "the type up to its colon";
    EXPECT_EQ(cloud().virtMeldepunkte[1].MP_Cloud_Geprueft, 1);
    EXPECT_EQ(cloud().virtMeldepunkte[2].MP_Cloud_Geprueft, 0) << "a last trigger of \"0\"";
    EXPECT_EQ(cloud().cxGrid1->model()->rowCount(), 3);
    ASSERT_EQ(walk().virtMelder.count(), 3);
    EXPECT_EQ(FrmMQTTSend->virtMelder.count(), 3);
    EXPECT_EQ(FrmTelenot_Complex_Matrix->RecAnlagenMatrix.size(), 3);
    EXPECT_EQ(FrmTelenot_Complex_Matrix->GetBereiche_Count(), 2);
    const TelenotMelderSatz& a = satz(128, 1);
    EXPECT_EQ(a.AdrInHex, QStringLiteral("0080"));
    EXPECT_EQ(a.stBustyp, QStringLiteral("Master Meldebus 2"));
    EXPECT_EQ(a.Status, -1);
    EXPECT_EQ(satz(1001, 2).AdrInHex, QStringLiteral("0101"));
    EXPECT_EQ(satz(129, 1).sTyp, QStringLiteral("MK"));
    EXPECT_TRUE(FrmTelenot_Complex_Matrix->GetBusTypStatus(3));
    EXPECT_TRUE(FrmTelenot_Complex_Matrix->GetBusTypStatus(6));
    EXPECT_FALSE(FrmTelenot_Complex_Matrix->GetBusTypStatus(7)) << "no Comslave";

    // Showing and activating the window fetch nothing again.
    const qsizetype anfragen = listRequests.size();
    inCloud = [&] {
        cloud().FormActivate();
        EXPECT_EQ(cloud().statusText(), QStringLiteral("Download beendet"));
        cloud().reject();
    };
    walkTest([] { ADD_FAILURE() << "no walk test"; });
    EXPECT_EQ(listRequests.size(), anfragen);
    EXPECT_EQ(walk().virtMelder.count(), 3);
}

// The port chosen and configured is stored as it is used, and "Weiter"
// starts the walk test on it; without a port there is no start.
TEST_F(TelenotListTest, ThePortAndRateInUseAreStoredAndWeiterStartsOnThem)
{
    ASSERT_EQ(ladeWieDieWahl(), QString());
    expectedDialogs << std::pair{DialogKind::Informationen, QStringLiteral("Wählen Sie bitte eine COM Port aus.")};
    inCloud = [&] {
        EXPECT_EQ(cloud().portLabel(), QStringLiteral("nicht gewählt"));
        EXPECT_TRUE(cloud().portLabelOrange());
        cloud().cxButton1->click();
        EXPECT_TRUE(cloud().isVisible()) << "no walk test";
        cloud().reject();
    };
    walkTest([] { ADD_FAILURE() << "no walk test"; });

    portInDatei(9600);
    portDialog = [](PortSettingsDialog& d) {
        d.setWerte(19200, QSerialPort::Data7, QSerialPort::SpaceParity, QSerialPort::TwoStop);
    };
    expectedDialogs = {{DialogKind::Fehler, kKeineDaten}};
    inCloud = [&] {
        EXPECT_EQ(cloud().portLabel(), feed.pty.linkPath() + QStringLiteral(",9600, 8, n, 1"));
        cloud().nrDeviceBox1->setCurrentIndex(cloud().nrDeviceBox1->findText(feed.pty.linkPath()));
        cloud().nrDeviceBox1Change();
        cloud().Konfigurieren->click();
        EXPECT_EQ(cloud().portLabel(), feed.pty.linkPath() + QStringLiteral(", 19200, 7, s, 2"));
        EXPECT_FALSE(cloud().portLabelOrange());
        cloud().cxButton1->click();
    };
    walkTest([&] {
        EXPECT_EQ(walk().panelText(3), QStringLiteral("Verbunden ") + feed.pty.linkPath() + QStringLiteral(", 19200, 7, s, 2"));
        EXPECT_EQ(feed.pty.lineSettings().baudRate, 19200);
        EXPECT_EQ(feed.pty.lineSettings().stopBits, 2);
        EXPECT_TRUE(zustand({})) << "heard and acknowledged";
        walk().dxBarButton10->trigger();
    });
    TFrmSerialSetupClass ini;
    ini.ReadIniDatei();
    EXPECT_EQ(ini.strCom_ComName, feed.pty.linkPath());
    EXPECT_EQ(ini.intCom_Baudrate, 19200);
    EXPECT_EQ(ini.intCom_DatenBits, 7);
    EXPECT_EQ(ini.strCom_Parity, QStringLiteral("s"));
    EXPECT_EQ(ini.strCom_StopBit, QStringLiteral("2"));

    // Stop bits "1,5" read back leave the chooser's as they are.
    ini.strCom_StopBit = QStringLiteral("1,5");
    ASSERT_TRUE(ini.WriteIniDatei());
    cloud().nrComSetup.stopBits = QSerialPort::OneStop;
    cloud().LeseComPortSetting();
    EXPECT_EQ(cloud().nrComSetup.stopBits, QSerialPort::OneStop);
    EXPECT_EQ(cloud().nrComSetup.parity, QSerialPort::SpaceParity);
}

class TelenotWalkTest : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        if (HasFatalFailure())
            return;
        portInDatei();
        ASSERT_EQ(ladeWieDieWahl(), QString());
    }
};

// Rest, trigger, rest in the panel's polarity: a marked point counts every
// trigger, its first one is stored, sent and confirmed once; a point marked
// after the first telegram counts its first trigger; unmarked points change
// nothing.
TEST_F(TelenotWalkTest, MarkedPointsCountTheirTriggersAndTheFirstIsStoredSentAndConfirmed)
{
    QString key;
    walkTest([&] {
        markiere(128, 1);
        EXPECT_EQ(satz(128, 1).PuefenJN, 1);
        EXPECT_TRUE(walk().dxBarButton6->isVisible());
        ASSERT_TRUE(zustand({}));
        EXPECT_EQ(satz(128, 1).Status, 0);
        EXPECT_EQ(satz(128, 1).Ueberprueft, 0) << "a report at rest is no test";
        EXPECT_EQ(satz(129, 1).Status, -1) << "not marked: untouched";
        EXPECT_EQ(FrmTelenot_Complex_Matrix->GetMP_Status(QStringLiteral("0081")), 0);

        // The grid shows area 2 only: the confirmation still reaches point 128.
        walk().dxBarCombo1->setCurrentIndex(walk().dxBarCombo1->findText(QStringLiteral("2 Bereich")));
        EXPECT_EQ(walk().shownRows(), QList<int>{zeile(1001, 2)});

        ASSERT_TRUE(zustand({0x80}));  // bit 0: triggered
        EXPECT_EQ(satz(128, 1).Status, 1);
        EXPECT_EQ(satz(128, 1).Anzahl, 1);
        EXPECT_EQ(satz(128, 1).Ueberprueft, 1);
        EXPECT_EQ(satz(128, 1).Datum, QDate::currentDate());
        key = FrmEMA_DB_Class->stWartungDSN;
        EXPECT_EQ(FrmEMA_DB_Class->record.eventCount(key), 1) << "stored before it was sent";
        ASSERT_TRUE(QTest::qWaitFor([&] { return satz(128, 1).MP_Cloud_Geprueft == 1; }, kWaitMs));
        EXPECT_EQ(walk().panelText(0), QStringLiteral(" An die Cloud gesendet 1"));
        EXPECT_EQ(walk().panelText(1), QStringLiteral(" Antworten von der Cloud 1"));
        EXPECT_EQ(walk().panelText(2), QStringLiteral(" Noch zu senden 0"));
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0]["param5"], "1");
        EXPECT_EQ(events[0]["param6"], "128");
        EXPECT_EQ(events[0]["param7"], "Ausgeloest");
        EXPECT_TRUE(walk().memoLines().contains(QStringLiteral("Ist in Filter MP 0080 Tür Lager")));
        // An answer under an id that was not sent changes nothing.
        walk().SchreibeCloudStatus(987654);
        EXPECT_EQ(walk().intAntwort, 1);

        // Rest and a second trigger: counted, not sent again, under a new id.
        ASSERT_TRUE(zustand({}));
        EXPECT_EQ(satz(128, 1).Status, 0);
        const int mid = walk().virtCloudMelder.constFirst().MITID;
        ASSERT_TRUE(zustand({0x80}));
        EXPECT_EQ(satz(128, 1).Anzahl, 2);
        EXPECT_EQ(walk().intGesendet, 1);
        EXPECT_GT(FmCloudAPI->HoleMIDCounter(), mid + 1) << "the trigger drew an id";

        // Marked after the first telegram: it takes its state from the matrix.
        walk().dxBarCombo1->setCurrentIndex(0);
        markiere(129, 1);
        EXPECT_EQ(satz(129, 1).Status, 0);
        ASSERT_TRUE(zustand({0x80, 0x81}));
        EXPECT_EQ(satz(129, 1).Anzahl, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 2; }, kWaitMs));
        EXPECT_EQ(events.size(), 2);

        // Not marked: no row, no event.
        ASSERT_TRUE(zustand({0x80, 0x81, 0x101}));
        EXPECT_EQ(satz(1001, 2).Status, -1);
        // Unmarking the point takes it out of the test.
        markiere(129, 1);
        EXPECT_EQ(satz(129, 1).PuefenJN, 0);
        ASSERT_TRUE(zustand({0x80}));
        EXPECT_EQ(satz(129, 1).Status, 1) << "its last state while marked";

        // The app simulator stores and sends nothing.
        EXPECT_TRUE(walk().FormKeyDown(Qt::Key_F5));
        EXPECT_EQ(simulatorGezeigt, 1);
        EXPECT_TRUE(walk().FormKeyDown(Qt::Key_F9));
        EXPECT_TRUE(walk().cxMemo1->isVisible());
        QTest::qWait(100);
        EXPECT_EQ(events.size(), 2);
        EXPECT_EQ(FrmEMA_DB_Class->GetCount_Meldepunkte(), 2);
        walk().dxBarButton10->trigger();
    });
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 1);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")), 2);
    const QSqlRecord w = FrmEMA_DB_Class->record.read(key);
    EXPECT_EQ(db::readInt(w.value("WartungStatus")), 2);
    EXPECT_EQ(db::readInt(w.value("CloudStatus")), 1) << "every event confirmed";
    EXPECT_FALSE(walk().link->nrComComplex->isOpen());
}

// The app's filter replaces the marks, also while the grid shows one area;
// a point it marks counts its next trigger. Closing the window otherwise than
// with "Wartung beenden" leaves the maintenance open.
TEST_F(TelenotWalkTest, TheAppsFilterReplacesTheMarks)
{
    walkTest([&] {
        markiere(128, 1);
        ASSERT_TRUE(zustand({}));
        walk().dxBarCombo1->setCurrentIndex(1);
        walk().dxBarButton6Click();
        EXPECT_EQ(walk().shownRows(), QList<int>{zeile(128, 1)}) << "marked rows only";
        FrmMQTTModul->walkTests[3].ClearFilter();
        EXPECT_EQ(walk().dxBarCombo1->currentIndex(), 0);
        EXPECT_EQ(walk().shownRows().size(), 3);
        EXPECT_EQ(satz(128, 1).PuefenJN, 0);
        EXPECT_TRUE(walk().virtFilter.isEmpty());
        FrmMQTTModul->walkTests[3].WriteMeldePunkt(2, 1001);
        EXPECT_EQ(satz(1001, 2).PuefenJN, 1);
        EXPECT_EQ(satz(1001, 2).Status, 0);
        ASSERT_EQ(walk().virtFilter.size(), 1);
        EXPECT_EQ(walk().virtFilter[0].Bezeichnung, QStringLiteral("BWM Flur"));
        EXPECT_EQ(walk().virtFilter[0].Hexadresse, QStringLiteral("0101"));
        ASSERT_TRUE(zustand({0x80, 0x101}));
        EXPECT_EQ(satz(1001, 2).Anzahl, 1);
        EXPECT_EQ(satz(128, 1).Status, 0) << "no longer marked";
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        walk().close();
    });
    EXPECT_EQ(events.size(), 1);
    EXPECT_FALSE(walk().link->nrComComplex->isOpen());
    EXPECT_EQ(db::readInt(FrmEMA_DB_Class->record.read(FrmEMA_DB_Class->stWartungDSN).value("WartungStatus")), 0);
}

// No frame for 30 s shows the notice and clears the app's ping; the next
// frame (an idle telegram) restores both, and the end names the silence.
TEST_F(TelenotWalkTest, ThirtySecondsWithoutAFrameShowTheNoticeAndTheNextFrameClearsIt)
{
    QDateTime jetzt = QDateTime::currentDateTime();
    walk().clock = [&] { return jetzt; };
    expectedDialogs << std::pair{DialogKind::Warnung, QStringLiteral("Die Zentrale hat nichts gesendet: von")}
                    << std::pair{DialogKind::Fehler, kKeineDaten};
    walkTest([&] {
        EXPECT_TRUE(walk().tiVerbindung->isActive());
        EXPECT_TRUE(FrmMQTTModul->bAllesOK);
        jetzt = jetzt.addSecs(29);
        walk().CheckVerbindung();
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        jetzt = jetzt.addSecs(1);
        walk().CheckVerbindung();
        EXPECT_TRUE(FrmSystemMeldung->isVisible());
        EXPECT_FALSE(FrmMQTTModul->bAllesOK);
        EXPECT_TRUE(emaLogHas(QStringLiteral("Keine Daten von der Zentrale seit")));

        ASSERT_EQ(primary.sende(telenotframes::leerlauf()), 1);
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        EXPECT_TRUE(FrmMQTTModul->bAllesOK);
        ASSERT_EQ(walk().stillePhasen().size(), 1);
        EXPECT_EQ(walk().stillePhasen()[0].second, jetzt);
        walk().CheckVerbindung();
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        walk().dxBarButton10->trigger();
    });
    EXPECT_FALSE(walk().tiVerbindung->isActive());
}

// A pulled pty is told as MB-Classic tells it, the port reopens by itself,
// and "Wartung beenden" says from when to when the link was lost.
TEST_F(TelenotWalkTest, APulledPortIsToldHeardAgainAndNamedAtTheEnd)
{
    expectedDialogs << std::pair{DialogKind::Warnung, QStringLiteral("Die Verbindung zur Einbruchmeldeanlage ist seit")}
                    << std::pair{DialogKind::Informationen, QStringLiteral("wieder da")}
                    << std::pair{DialogKind::Warnung,
                                 QStringLiteral("Die Verbindung zur Einbruchmeldeanlage war unterbrochen: von")};
    walkTest([&] {
        markiere(128, 1);
        ASSERT_TRUE(zustand({}));
        feed.pty.unplug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !walk().verbindungHinweis().isEmpty(); }, kWaitMs));
        EXPECT_TRUE(walk().verbindungHinweis().startsWith(QStringLiteral("Verbindung zur EMA unterbrochen seit ")));
        EXPECT_TRUE(walk().panelText(3).startsWith(QStringLiteral("NICHT Verbunden ")));
        EXPECT_TRUE(FrmSystemMeldung->isVisible());
        EXPECT_FALSE(FrmMQTTModul->bAllesOK);
        EXPECT_TRUE(emaLogHas(QStringLiteral("Verbindung zur EMA unterbrochen: ")));

        feed.pty.replug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().verbindungHinweis().isEmpty(); }, kWaitMs));
        EXPECT_FALSE(FrmSystemMeldung->isVisible());
        EXPECT_TRUE(FrmMQTTModul->bAllesOK);
        EXPECT_TRUE(walk().panelText(3).startsWith(QStringLiteral("Verbunden ")));
        ASSERT_TRUE(zustand({0x80})) << "heard again";
        EXPECT_EQ(satz(128, 1).Anzahl, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        walk().dxBarButton10->trigger();
    });
    ASSERT_EQ(walk().verbindungsAusfaelle().size(), 1);
    EXPECT_TRUE(walk().verbindungsAusfaelle()[0].second.isValid());
}

// A second walk test in the same run starts clean: no mark, no filter, no
// sent address, no state from the first.
TEST_F(TelenotWalkTest, ASecondWalkTestInTheSameRunStartsClean)
{
    walkTest([&] {
        markiere(128, 1);
        ASSERT_TRUE(zustand({}));
        ASSERT_TRUE(zustand({0x80}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        walk().dxBarButton10->trigger();
    });
    const QString ersterLauf = FrmEMA_DB_Class->stWartungDSN;

    ASSERT_EQ(ladeWieDieWahl(), QString());
    walkTest([&] {
        EXPECT_EQ(satz(128, 1).PuefenJN, 0);
        EXPECT_EQ(satz(128, 1).Anzahl, 0);
        EXPECT_TRUE(walk().virtFilter.isEmpty());
        EXPECT_TRUE(walk().virtCloudMelder.isEmpty());
        EXPECT_EQ(walk().panelText(0), QStringLiteral(" An die Cloud gesendet 0"));
        ASSERT_TRUE(zustand({0x80}));
        EXPECT_EQ(satz(128, 1).Status, -1) << "the first run's filter decides nothing";
        markiere(128, 1);
        EXPECT_EQ(satz(128, 1).Status, 1);
        ASSERT_TRUE(zustand({}));
        ASSERT_TRUE(zustand({0x80}));
        EXPECT_EQ(satz(128, 1).Anzahl, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        walk().dxBarButton10->trigger();
    });
    EXPECT_NE(FrmEMA_DB_Class->stWartungDSN, ersterLauf);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 2);
    EXPECT_EQ(events.size(), 2) << "the point is sent again in the new walk test";
}

// A trigger that cannot be stored is neither sent nor counted; the next one is.
TEST_F(TelenotWalkTest, ATriggerThatCannotBeStoredIsNotSent)
{
    expectedDialogs << std::pair{DialogKind::Fehler, QStringLiteral("disk is full")};
    walkTest([&] {
        markiere(128, 1);
        ASSERT_TRUE(zustand({}));
        QSqlQuery(FmSQLLib->database())
            .exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                                 "select raise(abort, 'database or disk is full'); end"));
        ASSERT_TRUE(zustand({0x80}));
        EXPECT_EQ(walk().speicherHinweis(), QStringLiteral("Meldungen werden NICHT gespeichert"));
        EXPECT_EQ(satz(128, 1).Anzahl, 0);
        EXPECT_EQ(satz(128, 1).Ueberprueft, 0);
        EXPECT_EQ(walk().intGesendet, 0);
        QSqlQuery(FmSQLLib->database()).exec(QStringLiteral("Drop trigger voll"));
        ASSERT_TRUE(zustand({}));
        ASSERT_TRUE(zustand({0x80}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 1; }, kWaitMs));
        EXPECT_TRUE(walk().speicherHinweis().isEmpty());
        walk().dxBarButton10->trigger();
    });
    EXPECT_EQ(events.size(), 1);
}

// The app on a real broker: the walk test's own controls, the list from the
// HTTPS cloud, the telegrams from the scripted primary.
class TelenotAppTest : public TelenotWalkTest {
protected:
    void SetUp() override
    {
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto not installed";
        TelenotWalkTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(appLink.start(QStringLiteral("brelinka-telenot")), QString());
    }
    bool imApp(const QString& text) { return appLink.waitFor(text, kWaitMs); }

    AppOnBroker appLink;
};

TEST_F(TelenotAppTest, TheAppSeesEveryChangeOfAMarkedPointWithItsStateAsItIsAndSetsTheFilter)
{
    walkTest([&] {
        ASSERT_TRUE(imApp(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}")));
        markiere(128, 1);
        ASSERT_TRUE(imApp(QStringLiteral(R"({"filter":{"gruppen":[{"gruppe":128,"bereich":1}]}})")));

        ASSERT_TRUE(zustand({}));
        ASSERT_TRUE(imApp(QStringLiteral(R"({"status":[{"gruppe":128,"bereich":1,"status":0,"checked":0}]})")));
        ASSERT_TRUE(zustand({0x80}));
        ASSERT_TRUE(imApp(QStringLiteral(R"({"status":[{"gruppe":128,"bereich":1,"status":1,"count":1,"checked":0}]})")));
        ASSERT_TRUE(zustand({}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return appLink.messages().size() == 5; }, kWaitMs));
        EXPECT_EQ(appLink.messages().constLast(), QStringLiteral(R"({"status":[{"gruppe":128,"bereich":1,"status":0,"checked":0}]})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return satz(128, 1).MP_Cloud_Geprueft == 1; }, kWaitMs));

        // The app's filter replaces the marks (once the program listens to the app).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return FrmMQTT_Log->lines().join(u'\n').contains(QStringLiteral("Subscribed to")); }, kWaitMs));
        appLink.app.publish(FmSystemLib->strMQTT_Publish, R"({"filter":{"gruppen":[{"gruppe":1001,"bereich":2}]}})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return satz(1001, 2).PuefenJN == 1; }, kWaitMs));
        EXPECT_EQ(satz(128, 1).PuefenJN, 0);
        ASSERT_TRUE(zustand({0x101}));
        ASSERT_TRUE(imApp(QStringLiteral(R"({"status":[{"gruppe":1001,"bereich":2,"status":1,"count":1,"checked":0}]})")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walk().intAntwort == 2; }, kWaitMs));

        // Removing the last mark announces the empty filter.
        markiere(1001, 2);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return appLink.messages().count(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}")) == 2; }, kWaitMs));
        walk().dxBarButton10->trigger();
    });
    EXPECT_EQ(events.size(), 2);
}

}  // namespace
