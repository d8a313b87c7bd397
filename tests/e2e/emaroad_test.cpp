// The intrusion road end to end: login, "Prüfung starten" → "EMA Prüfung",
// the system choice and the cloud's check, then per system type its first
// window and its walk test, in one program run. MB Classic: the setup and
// the walk test on the panel's record feed on a pty; Telenot Complex 400:
// the point list and the walk test on a scripted FT1.2 primary on a pty; MB
// Secure: the read window and the walk test against the agent (snmpd). The cloud (check,
// point lists, events) is the local HTTPS peer through the stored proxy
// row, the technician's app a second client on a real broker.
#include "roadworld.h"

#include "intrusion/appbroker.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "firepanels/serialsetup.h"
#include "intrusion/emaanlagenwahl.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbclassicsetup.h"
#include "intrusion/mbclassicwartung.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/mbsecureread.h"
#include "intrusion/mbsecurewartung.h"
#include "peers/ft12primary.h"
#include "peers/mbclassicfeed.h"
#include "peers/mbsecurepanel.h"
#include "peers/punktelistepeer.h"
#include "peers/snmppeer.h"
#include "peers/telenotframes.h"
#include "support/eventwait.h"
#include "telenot/complexcloud.h"
#include "telenot/complexwartung.h"
#include "workflow/maintenancerecord.h"
#include "workflow/mqttsend.h"
#include "workflow/statuszeile.h"

#include <functional>
#include <tuple>

namespace {

using punktelistepeer::Punkt;

const QByteArray kBestaetigt = R"({"MId":901,"code":0,"infoStr":"Lager Nord"})";
const QByteArray kAbgelehnt = R"({"error":true,"code":13,"infoStr":"Anlage unbekannt","MId":901})";

class EmaRoadTest : public RoadWorld {
protected:
    // One system type of the road: its place in the choice, its points in
    // the cloud, what its windows show, and how they are run.
    struct Leg {
        const char* name;
        int hersteller;  // index in the choice's maker list
        int typ;  // index in its type list
        QList<Punkt> punkte;  // the cloud's point list of the system
        // Starts the leg's panel: empty when it runs, else why the leg cannot.
        QString (EmaRoadTest::*panelStarten)();
        // The messages of its windows after the check's, in order.
        QList<std::tuple<DialogKind, QString, DialogButton>> dialoge;
        // Runs one of its windows; false when the window is none of them.
        bool (EmaRoadTest::*fenster)(QDialog&);
    };

    // The system types of the road, in the order one run takes them (MB
    // Secure last: without snmpd the road ends there).
    QList<Leg> legs() const
    {
        return {
            {"MB Classic",
             TFrmEMA_Anlagenwahl::kHoneywell,
             0,
             {{1, 5, QStringLiteral("Tür Lager"), QStringLiteral("EMG"), QString()},
              {1, 7, QStringLiteral("Fenster Büro"), QStringLiteral("EMG"), QString()},
              {2, 9, QStringLiteral("Glasbruch"), QStringLiteral("GBM"), QString()}},
             &EmaRoadTest::mbClassicPanel,
             {},
             &EmaRoadTest::runMbClassic},
            {"Complex 400",
             TFrmEMA_Anlagenwahl::kTelenot,
             0,
             {{1, 128, QStringLiteral("Tür Lager"), QStringLiteral("MK:Magnetkontakt"), QString()},
              {2, 1001, QStringLiteral("BWM Flur"), QStringLiteral("BWM"), QString()}},
             &EmaRoadTest::telenotPanel,
             {},
             &EmaRoadTest::runTelenot},
            {"MB Secure",
             TFrmEMA_Anlagenwahl::kHoneywell,
             1,
             {{1, 1, QStringLiteral("Eingang Haupttür"), QStringLiteral("EMG"), QString()}},
             &EmaRoadTest::mbSecurePanel,
             {{DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
               DialogButton::Ja},
              {DialogKind::Informationen, QStringLiteral("Daten wurden in die Cloud geladen."), DialogButton::Ok},
              {DialogKind::Plain, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), DialogButton::Ok}},
             &EmaRoadTest::runMbSecure},
        };
    }

    void SetUp() override
    {
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto not installed";
        RoadWorld::SetUp();
        if (HasFatalFailure())
            return;
        peer.setHandler([this](const HttpsPeer::Request& request) { return emaCloud(request); });
    }

    // The login grants the intrusion road; the check and the point list of
    // the current leg; everything else as on every road.
    Response emaCloud(const HttpsPeer::Request& request)
    {
        const QString appInfos = request.query.queryItemValue(QStringLiteral("appInfos"));
        if (appInfos == QLatin1String("login")) {
            const QByteArray claims = R"({"usrHash":"h1","success":1,"useAppPriv":"1","showFiles":"0","tid":"815",)"
                                      R"("priv":{"modul":{"ema_1":1,"ema_2":0}}})";
            return Response::json(TFmTokenLib::signCompact(R"({"alg":"HS256","typ":"JWT"})", claims, kKey).toLatin1());
        }
        if (appInfos == QLatin1String("getAllSig")) {
            ++listRequests;
            return Response::json(punktelistepeer::signedToken(punktelistepeer::payload(punkte), kKey));
        }
        if (request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).contains(QLatin1String("\"MId\":901"))) {
            ++checks;
            return Response::json(pruefAntworten.isEmpty() ? kBestaetigt : pruefAntworten.takeFirst());
        }
        return answer(request);
    }

    static TFrmEMA_Anlagenwahl& choice() { return *FrmEMA_Anlagenwahl; }

    // The choice: numbers, maker and type, "Eingaben prüfen", the timer's tick.
    void pruefe(const Leg& leg)
    {
        choice().cxButtonEdit1->setText(QStringLiteral("E-%1").arg(leg.typ + 1));
        choice().cxButtonEdit2->setText(QStringLiteral("V-500"));
        choice().cbHersteller->setCurrentIndex(leg.hersteller);
        choice().cbAnlagenTyp->setCurrentIndex(leg.typ);
        ASSERT_EQ(choice().cbAnlagenTyp->currentText(), QLatin1String(leg.name));
        choice().cxButton1->click();  // answered inside the request
        choice().CheckCloudTimerTimer();
    }

    // The app's status message of a completed first test of (gruppe, bereich).
    static QString completed(int gruppe, int bereich)
    {
        return QStringLiteral(R"({"status":[{"gruppe":%1,"bereich":%2,"status":0,"count":1,"checked":0}]})")
            .arg(gruppe)
            .arg(bereich);
    }
    static QString triggered(int gruppe, int bereich)
    {
        return QStringLiteral(R"({"status":[{"gruppe":%1,"bereich":%2,"status":1,"checked":0}]})")
            .arg(gruppe)
            .arg(bereich);
    }

    static int rowOf(const VirtMelderTable& table, int punkt, int bereich)
    {
        for (int row = 0; row < table.count(); ++row)
            if (table.at(row).Meldepunkt == punkt && table.at(row).Bereich == bereich)
                return row;
        return -1;
    }

    // The MB-Classic port of the technician's last run: a pty is offered
    // only as the port the file names (the list shows the serial devices).
    QString mbClassicPanel()
    {
        FrmSerialSetupClass->strCom_ComName = feed.pty.linkPath();
        FrmSerialSetupClass->intCom_PortNr = 0;
        FrmSerialSetupClass->intCom_Baudrate = 9600;
        return FrmSerialSetupClass->WriteIniDatei() ? QString() : QStringLiteral("comport.ini not written");
    }
    QString telenotPanel()
    {
        FrmSerialSetupClass->strCom_ComName = telenotPty.linkPath();
        FrmSerialSetupClass->intCom_PortNr = 0;
        FrmSerialSetupClass->intCom_Baudrate = 19200;
        return FrmSerialSetupClass->WriteIniDatei() ? QString() : QStringLiteral("comport.ini not written");
    }
    QString mbSecurePanel()
    {
        if (!SnmpPeer::available())
            return QStringLiteral("snmpd or perl not installed");
        agent.setCells(mbsecurepanel::cells(panel));
        return agent.start() ? QString() : agent.error();
    }

    // MB Classic: the setup takes the feed's pty and the list, the walk test
    // one complete test of point 5 in area 1.
    bool runMbClassic(QDialog& dialog)
    {
        if (&dialog == FrmMB_Classic_ReadAusCloud) {
            ++windows["MB Classic setup"];
            TFrmMB_Classic_ReadAusCloud& setup = *FrmMB_Classic_ReadAusCloud;
            dialog.show();
            EXPECT_EQ(setup.nrDeviceBox1->currentText(), feed.pty.linkPath());
            setup.nrDeviceBox1->setCurrentIndex(setup.nrDeviceBox1->findText(feed.pty.linkPath()));
            setup.nrDeviceBox1Change();
            setup.dxBarButton1Click();  // "Download Meldepunkte"
            EXPECT_TRUE(setup.cxButton2->isVisible());
            setup.cxButton2->click();  // "Wartung starten"
            return true;
        }
        if (&dialog != FrmMB_Classic_Wartung)
            return false;
        ++windows["MB Classic walk test"];
        EXPECT_EQ(FrmMB_Classic_Wartung->virtMelder.count(), 3) << "the list of this system only, once";
        oneCompletedTest(*FrmMB_Classic_Wartung, 5, 1, [this](bool ausgeloest) {
            ausgeloest ? feed.ausloesen(5) : feed.ruhe(5);
        });
        return true;
    }

    // Telenot: the point list offers the pty and "Weiter"; in the walk test
    // point 128 of area 1 is marked, at rest, triggered (its bit 0: the
    // panel's polarity) and at rest again; its first trigger is the test.
    bool runTelenot(QDialog& dialog)
    {
        if (&dialog == FrmTelenot_Complex_ReadAusCloud) {
            ++windows["Telenot list"];
            TFrmTelenot_Complex_ReadAusCloud& list = *FrmTelenot_Complex_ReadAusCloud;
            dialog.show();
            EXPECT_EQ(list.statusText(), QStringLiteral("Download beendet"));
            EXPECT_EQ(list.nrDeviceBox1->currentText(), telenotPty.linkPath());
            list.cxButton1->click();  // "Weiter": the walk test
            return true;
        }
        if (&dialog != FrmTelenot_Complex_Wartung)
            return false;
        ++windows["Telenot walk test"];
        TFrmTelenot_Complex_Wartung& walk = *FrmTelenot_Complex_Wartung;
        walk.show();
        EXPECT_EQ(walk.virtMelder.count(), 2) << "the list of this system only, once";
        EXPECT_TRUE(appLink.waitFor(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}"), kWaitMs));
        const int row = walk.rowOf(128, 1);
        EXPECT_GE(row, 0);
        if (row < 0)
            return true;
        walk.setCurrentRow(row);
        walk.cxGrid1DBTableView1DblClick();
        Ft12Primary primary(telenotPty, 1000, 3);
        EXPECT_GT(primary.sende(telenotframes::zustand({})), 0);
        EXPECT_GT(primary.sende(telenotframes::zustand({0x80})), 0);
        EXPECT_TRUE(appLink.waitFor(
            QStringLiteral(R"({"status":[{"gruppe":128,"bereich":1,"status":1,"count":1,"checked":0}]})"), kWaitMs));
        EXPECT_GT(primary.sende(telenotframes::zustand({})), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return walk.virtMelder.at(row).MP_Cloud_Geprueft == 1; }, kWaitMs));
        keys << FrmEMA_DB_Class->stWartungDSN;
        walk.dxBarButton10->trigger();  // "Wartung beenden"
        return true;
    }

    // MB Secure: the read window reads the agent and starts the walk test,
    // which runs one complete test of group 1 in partition 1.
    bool runMbSecure(QDialog& dialog)
    {
        if (&dialog == FrmMB_Secure_ReadAusAnlage) {
            ++windows["MB Secure read"];
            TFrmMB_Secure_ReadAusAnlage& reader = *FrmMB_Secure_ReadAusAnlage;
            dialog.show();
            reader.cxTextEdit1->setText(agent.address());
            reader.cxTextEdit2->setText(agent.community());
            reader.cxButton1->click();  // "Auslesen"
            EXPECT_TRUE(waitFor([&] { return !reader.readRunning(); }, 60000));
            EXPECT_EQ(reader.virtMelder.count(), panel.groups.size());
            EXPECT_TRUE(reader.cxButton2->isVisible());
            reader.cxButton2->click();  // "Wartung starten": registers, then the walk test
            EXPECT_TRUE(waitFor([&] { return !reader.isVisible(); }, 60000));
            return true;
        }
        if (&dialog != FrmMB_Secure_Wartung)
            return false;
        ++windows["MB Secure walk test"];
        oneCompletedTest(*FrmMB_Secure_Wartung, 1, 1, [this](bool ausgeloest) {
            for (const SnmpPeer::Cell& cell : mbsecurepanel::stateCells(
                     *panel.group(1), ausgeloest ? mbsecurepanel::State::Triggered : mbsecurepanel::State::AtRest))
                agent.setCell(cell.oid, cell.type, cell.value);
        });
        return true;
    }

    // In the shown walk test: marks the point by double-click, triggers it
    // and brings it back to rest through `setze`; the app sees both, the
    // cloud confirms the stored event; then "Wartung beenden".
    template <class Walk>
    void oneCompletedTest(Walk& walk, int punkt, int bereich, const std::function<void(bool)>& setze)
    {
        walk.show();
        EXPECT_TRUE(appLink.waitFor(QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}"), kWaitMs));
        const int row = rowOf(walk.virtMelder, punkt, bereich);
        ASSERT_GE(row, 0);
        walk.setCurrentRow(row);
        walk.cxGrid1DBTableView1DblClick();
        setze(true);
        EXPECT_TRUE(appLink.waitFor(triggered(punkt, bereich), kWaitMs));
        setze(false);
        EXPECT_TRUE(appLink.waitFor(completed(punkt, bereich), kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return walk.virtMelder.at(row).MP_Cloud_Geprueft == 1; }, kWaitMs));
        keys << FrmEMA_DB_Class->stWartungDSN;
        walk.dxBarButton10Click();  // "Wartung beenden"
    }

    AppOnBroker appLink;
    mbclassicfeed::Feed feed;
    PanelSimulator telenotPty;
    SnmpPeer agent;
    mbsecurepanel::Panel panel = mbsecurepanel::sample();
    QList<QByteArray> pruefAntworten;
    QList<Punkt> punkte;
    int checks = 0;
    int listRequests = 0;
    QMap<QString, int> windows;  // the windows of the system types, by how often each opened
    QStringList keys;  // the maintenances the walk tests ran, in order
};

}  // namespace

TEST_F(EmaRoadTest, EachSystemTypeRunsOneCompletedTestThatIsStoredSentConfirmedAndPublished)
{
    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ASSERT_EQ(FmMain->FormShow(), 24);
    EXPECT_EQ(FmSystemLib->itEMA_1_JN, 1) << "the tenant's right from the login";
    ASSERT_EQ(appLink.start(QStringLiteral("brelinka-emaroad")), QString());

    const Leg* leg = nullptr;
    bool refuseFirst = true;
    int choices = 0;
    onWahlDerWartung = [] {
        FrmWahlDerWartung->show();
        EXPECT_TRUE(FrmWahlDerWartung->cxButton2->isEnabled());
        FrmWahlDerWartung->cxButton2->click();  // "EMA Prüfung"
    };
    onOtherWindow = [&](QDialog& dialog) {
        if (&dialog != FrmEMA_Anlagenwahl)
            return (this->*leg->fenster)(dialog);
        ++choices;
        dialog.show();
        EXPECT_EQ(FmSystemLib->itArtDerWartung, 2);
        if (refuseFirst) {
            // Refused; a later answer of another kind with code 0 opens nothing.
            refuseFirst = false;
            pruefAntworten << kAbgelehnt;
            pruefe(*leg);
            EXPECT_EQ(choice().RzGlyphStatus1->text(), QStringLiteral("Anlage unbekannt"));
            FmCloudAPI->Wartung_Start_Senden(QStringLiteral("V-500"), QStringLiteral("E-1"),
                                             QStringLiteral("Brelinka"), QStringLiteral("920"),
                                             FmSystemLib->strTechnikerNr);
            EXPECT_EQ(choice().intEingabeErroCode, 0);
            choice().CheckCloudTimerTimer();
            EXPECT_TRUE(windows.isEmpty());
            EXPECT_TRUE(choice().isVisible());
            EXPECT_TRUE(choice().cxButton1->isEnabled());
            EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 0) << "no record for a refused system";
        }
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Anlage Lager Nord Daten wurden geprüft, Status OK"));
        for (const auto& [kind, text, button] : leg->dialoge)
            dialogs.expect(kind, text, button);
        pruefe(*leg);
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_FALSE(choice().isVisible());
        return true;
    };

    const QList<Leg> road = legs();
    for (const Leg& l : road) {
        SCOPED_TRACE(l.name);
        if (const QString grund = (this->*l.panelStarten)(); !grund.isEmpty()) {
            if (grund.contains(QLatin1String("not installed")))
                GTEST_SKIP() << grund.toStdString() << ": the " << l.name << " leg does not run";
            FAIL() << grund.toStdString();
        }
        leg = &l;
        punkte = l.punkte;
        const int listenVorher = listRequests;
        FmMain->buttonPruefungStarten()->click();
        EXPECT_GE(listRequests, listenVorher + 1);
    }

    EXPECT_EQ(choices, 3);
    EXPECT_EQ(checks, 4) << "one refused, three confirmed";
    EXPECT_EQ(windows, (QMap<QString, int>{{"MB Classic setup", 1},
                                           {"MB Classic walk test", 1},
                                           {"Telenot list", 1},
                                           {"Telenot walk test", 1},
                                           {"MB Secure read", 1},
                                           {"MB Secure walk test", 1}}));

    // One event per walk test, stored, sent once under its id and confirmed.
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), 3) << "each walk test its own maintenance";
    EXPECT_EQ(events(), 3);
    EXPECT_EQ(confirmed(), 3);
    EXPECT_EQ(acceptedEvents.size(), 3);
    for (auto it = acceptedEvents.cbegin(); it != acceptedEvents.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "Mi. ID " << it.key();

    // Every maintenance of the road: an intrusion row, ended, complete, and
    // the history offers no status message for it.
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 3);
    for (const QString& key : std::as_const(keys)) {
        const QSqlRecord w = FrmEMA_DB_Class->record.read(key);
        EXPECT_EQ(db::readInt(w.value("ArtDerAnlage")), 2) << key.toStdString();
        EXPECT_EQ(db::readInt(w.value("WartungStatus")), 2) << key.toStdString();
        EXPECT_EQ(db::readInt(w.value("CloudStatus")), 1) << key.toStdString();
        EXPECT_FALSE(MaintenanceRecord::sendsStatusMessages(w)) << key.toStdString();
    }
}
