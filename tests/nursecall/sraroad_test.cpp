// The nurse-call road end to end: login, "Prüfung starten", "SRA Prüfung",
// the configuration read from the scripted panel on a pty, the room-by-room
// maintenance with the app on a real broker (TLS), a broker restart in the
// middle, and the end from the close box.
#include "e2e/roadworld.h"

#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "nursecall/curavoxlesen.h"
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxwartung.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnmqtt.h"
#include "nursecall/zarnutils.h"
#include "peers/curavoxpanel.h"
#include "peers/mosquittopeer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

// The fixture holds the program between two scripted partners: an app client on a real broker and
// a panel on the serial line. The app is subscribed before the program connects, so it can see the
// program's first message. The panel object comes only later, from the dialog script.
class SraRoadTest : public RoadWorld {
protected:
    void SetUp() override
    {
        // The availability check comes before the base set-up, so a machine without the broker
        // skips the test without building the road.
        if (!MosquittoPeer::available())
            GTEST_SKIP() << "mosquitto not installed";
        RoadWorld::SetUp();
        // A failed ASSERT inside the base set-up only returns from that function, so the failure
        // has to be asked for here.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
        ASSERT_EQ(broker.caFile(), peer.caFile()) << "one test CA for every TLS peer";
        app = verbindeApp();
        ASSERT_TRUE(app);
        // The panel polls the program every 40 ms and delivers what it has queued.
        treiber.setInterval(40);
        // The tick does nothing while there is no panel. imTakt keeps a tick from starting inside
        // another one, which could happen if poll() or liefere() lets the event loop run.
        QObject::connect(&treiber, &QTimer::timeout, [this] {
            if (imTakt || !curavox)
                return;
            imTakt = true;
            curavox->poll();
            if (!curavox->ausstehend().isEmpty())
                curavox->liefere();
            imTakt = false;
        });
    }
    // The timer stops first so that no tick runs during the teardown. Both pointers may still be
    // null here after an early return from SetUp, and reset() accepts that.
    void TearDown() override
    {
        treiber.stop();
        curavox.reset();
        app.reset();
        RoadWorld::TearDown();
    }

    // Gives a client that is already subscribed, or null if either step fails. The filter "#" also
    // brings back the app's own commands, which is why the readers below keep only topics ending
    // in "/app".
    std::unique_ptr<MqttAppClient> verbindeApp()
    {
        auto c = std::make_unique<MqttAppClient>();
        if (!c->connectTo(QStringLiteral("127.0.0.1"), broker.port(), broker.caFile(), broker.user(), broker.password())
            || !c->subscribe(QStringLiteral("#")))
            return nullptr;
        return c;
    }
    // What the program published to the app, in order.
    QList<nlohmann::json> anApp(const MqttAppClient& c) const
    {
        // The parser is told not to throw: a payload that is not JSON becomes a discarded value,
        // which is_object() in nachricht() later turns down.
        QList<nlohmann::json> liste;
        for (const MqttAppClient::Message& m : c.messages())
            if (m.topic.endsWith(QLatin1String("/app")))
                liste << nlohmann::json::parse(m.payload.toStdString(), nullptr, false);
        return liste;
    }
    // The raw text is needed because nlohmann::json sorts the members of an object, so the order
    // in which they were sent is lost after parsing.
    QStringList texteAnApp(const MqttAppClient& c) const
    {
        QStringList liste;
        for (const MqttAppClient::Message& m : c.messages())
            if (m.topic.endsWith(QLatin1String("/app")))
                liste << QString::fromUtf8(m.payload);
        return liste;
    }
    // Each pass looks through the client's whole list again, so a message that came before the
    // call satisfies the wait as well. To wait for a repeated message, use a new client or compare
    // counts.
    bool warteAufApp(const MqttAppClient& c, const std::function<bool(const nlohmann::json&)>& passt)
    {
        return QTest::qWaitFor(
            [&] {
                for (const nlohmann::json& j : anApp(c))
                    if (passt(j))
                        return true;
                return false;
            },
            kWaitMs);
    }
    // Builds the test for one kind of message. An empty zimmer matches every room, and a missing
    // number counts as 0. The arguments are captured by copy, so the returned function can outlive
    // them.
    static std::function<bool(const nlohmann::json&)> nachricht(int id, int art, const std::string& zimmer = {})
    {
        return [=](const nlohmann::json& j) {
            return j.is_object() && j.value("messageid", 0) == id && j.value("messageart", 0) == art
                && (zimmer.empty() || j.value("zimmerid", "") == zimmer);
        };
    }
    // The topic is read at the time of the call, so the program must have set it and subscribed to
    // it before a command can arrive.
    void befehl(const QByteArray& text) { app->publish(FrmCuravo_Zarn_MQTTUtils->strTopic, text); }

    TFrmCuravox_Zarn_Data& data() { return *FrmCuravox_Zarn_Data; }
    // The row index is used unchecked, so the serial number must be in the table. Callers look the
    // row up afresh instead of keeping the reference.
    const TVirtZimmer& zimmer(const QString& serie) { return data().virtZimmer.rows()[data().zimmerZeile(serie)]; }
    // Both conditions must hold together: the room is tested and is no longer the marked one.
    bool zimmerGeprueft(const QString& serie)
    {
        return QTest::qWaitFor([&] { return zimmer(serie).Geprueft == 1 && zimmer(serie).Mark == 0; }, kWaitMs);
    }
    // Every button of every module of the room pressed at the panel; the
    // modules without buttons get the app's visual check.
    void pruefeZimmer(const QString& serie)
    {
        // The loop runs over a copy, so rows may change in the table while commands and calls go
        // out.
        for (const TVirtModul& m : QList<TVirtModul>(data().virtModule.rows())) {
            if (m.ZimmerSerienNr != serie || m.Geprueft == 1)
                continue;
            // These modules are finished by the app's command alone and must not reach the button
            // look-up below.
            if (m.Sichtpruefung == QLatin1String("JA")) {
                befehl(
                    QStringLiteral(R"({"cmd":{"setsichtpruefung":{"modulid":"%1","status":"i.O.","notiz":"gesehen"}}})")
                        .arg(m.Seriennr)
                        .toUtf8());
                continue;
            }
            // A button is pressed only if its field holds 3. With Ruf and Arzt at 3 and the other
            // fields different, the panel gets call types 7 and 12, in that order. The five values
            // are copied into the list before the first press.
            const TVirtTaster& b = data().virtTaster.rows()[data().tasterZeile(m.Seriennr)];
            for (const auto& [stand, rufart] :
                 QList<std::pair<int, int>>{{b.Ruf, 7}, {b.ANW, 14}, {b.Arzt, 12}, {b.vital, 20}, {b.ANW2, 15}})
                if (stand == 3)
                    curavox->ruf(serie.toLatin1(), m.Seriennr.toLatin1(), rufart);
        }
    }
    // Finds a request received at any time since the panel was created, so it cannot prove a
    // second request of the same text.
    bool angefordert(const QString& anforderung)
    {
        return QTest::qWaitFor([&] { return curavox->anforderungen.contains(anforderung); }, kWaitMs);
    }

    // Declared before the client, so it is destroyed after it.
    MosquittoPeer broker;
    std::unique_ptr<MqttAppClient> app;
    std::unique_ptr<CuravoxPanel> curavox;
    QTimer treiber;
    bool imTakt = false;
};

}  // namespace

// The windows are nested: the click near the end of the test opens the first, and each handler
// triggers the button that opens the next. The handler is therefore entered again from within
// itself, and the checks after the click run only when every window has closed.
TEST_F(SraRoadTest, ConfigurationReadRoomByRoomWithTheAppAcrossABrokerRestartAndTheCloseBox)
{
    ScriptedDialogs dialogs;
    int lesefenster = 0;
    int wartungsfenster = 0;
    std::unique_ptr<MqttAppClient> app2;
    // The first two rooms belong to the first station of the room list, the third to the second
    // station.
    const QString r1 = QStringLiteral("050-101"), r2 = QStringLiteral("053-102"), r3 = QStringLiteral("050-201");

    ModalScript modal([&](QDialog& dialog) {
        if (&dialog == FrmWahlDerWartung) {
            // The settings must be in place before the click below, because the windows behind it
            // open the serial port and connect to the broker. The port number is known only once
            // the broker runs.
            TFmSystemLib& s = *FmSystemLib;
            s.strMQTT_Host = QStringLiteral("localhost");
            s.intMQTT_Port = broker.port();
            s.strMQTT_User = broker.user();
            s.strMQTT_Password = broker.password();
            FmSchnittstellenLib->strCom_ComName = panel.linkPath();
            FmSchnittstellenLib->intCom_Baudrate = 9600;
            curavox = std::make_unique<CuravoxPanel>(panel, CuravoxPanel::beispiel());
            curavox->verspaeteteVerwerfen = true;
            EXPECT_TRUE(FrmWahlDerWartung->cxButton3->isEnabled());
            FrmWahlDerWartung->cxButton3->click();  // "SRA Prüfung"
            return dialog.result();
        }
        if (&dialog == FrmCuravox_LeseDatenAusSRA) {
            ++lesefenster;
            TFrmCuravox_LeseDatenAusSRA& w = *FrmCuravox_LeseDatenAusSRA;
            dialog.show();
            // The button that starts the maintenance stays hidden until the configuration is read,
            // so its appearance serves below as the sign of completion.
            EXPECT_FALSE(w.dxBarLargeButton5->isVisible());
            EXPECT_TRUE(FrmCuravox_Serutils->nrSeriell->isOpen());
            // The panel starts polling only now, with the port open.
            treiber.start();
            // The answer is registered before the trigger, since the message appears while the
            // reading is under way.
            dialogs.expect(DialogKind::Informationen, QStringLiteral("Die Systemdaten wurden ausgelesen."));
            w.dxBarLargeButton1->trigger();  // "Anforderung Systemkonfiguration"
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.dxBarLargeButton5->isVisible(); }, kWaitMs));
            EXPECT_EQ(data().virtZimmer.count(), 3);
            const QStringList trace = w.traceZeilen();
            EXPECT_TRUE(trace.contains(QStringLiteral("Starte Abfrage der Systemkonfiguration")));
            EXPECT_TRUE(trace.contains(QStringLiteral("Daten wurden eingelesen !")));
            EXPECT_EQ(trace.filter(QStringLiteral("Zimmer ")).size(), 3);
            w.dxBarLargeButton5->trigger();  // "Wartung starten"
            return dialog.result();
        }
        if (&dialog == FrmCuravox_Wartung) {
            ++wartungsfenster;
            TFrmCuravox_Wartung& w = *FrmCuravox_Wartung;
            TFrmCuravo_Zarn_MQTTUtils& mqtt = *FrmCuravo_Zarn_MQTTUtils;
            dialog.show();
            EXPECT_TRUE(w.dxBarLargeButton2->isVisible());
            EXPECT_FALSE(w.dxBarLargeButton2->isEnabled()) << "no report for the nurse call";
            EXPECT_FALSE(w.dxBarLargeButton4->isVisible());
            QTest::keyClick(&w, Qt::Key_F3);
            EXPECT_TRUE(w.dxBarLargeButton4->isVisible());
            EXPECT_TRUE(w.dxBarLargeButton5->isVisible());
            QTest::keyClick(&w, Qt::Key_F3);
            EXPECT_FALSE(w.dxBarLargeButton5->isVisible());
            EXPECT_TRUE(warteAufApp(*app, nachricht(101, 1)));
            EXPECT_EQ(mqtt.strTopic, QStringLiteral("meier").prepend(mqtt.sMQTT_CloudServer.toLower()));
            // A command published before the program has subscribed could be lost, so the log line
            // is awaited first.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return FrmCuravox_MQTTLog->lines().join(QString()).contains(QStringLiteral("Subscribed to <")); },
                kWaitMs));

            // Room 1 from the window: test mode at the panel, every button, done.
            w.cxGrid1DBTableView1DblClick(data().zimmerZeile(r1));
            EXPECT_TRUE(angefordert(QStringLiteral("80 050-101")));
            EXPECT_TRUE(warteAufApp(*app, [](const nlohmann::json& j) {
                return nachricht(101, 4, "050-101")(j) && j.value("aktiviert", false);
            }));
            // Buttons are pressed only after the panel has received the "80" request that puts the
            // room into test mode.
            pruefeZimmer(r1);
            EXPECT_TRUE(zimmerGeprueft(r1));
            EXPECT_TRUE(angefordert(QStringLiteral("81 050-101")));
            EXPECT_TRUE(warteAufApp(*app, nachricht(102, 4, "050-101")));

            // Room 2 from the app, its module without buttons by the app's visual check.
            befehl(R"({"cmd":{"setzimmer":{"zimmerid":"053-102","aktiviert":true}}})");
            EXPECT_TRUE(angefordert(QStringLiteral("80 053-102")));
            EXPECT_EQ(zimmer(r2).Mark, 1);
            pruefeZimmer(r2);
            EXPECT_TRUE(zimmerGeprueft(r2));
            EXPECT_TRUE(angefordert(QStringLiteral("81 053-102")));

            // The broker restarts: the program reconnects and sends the room list with its true states.
            mqtt.tiWiederholen.stop();
            broker.stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !mqtt.bConnectJN; }, kWaitMs));
            mqtt.PublishApp(QStringLiteral("{}"));  // logged and skipped
            EXPECT_TRUE(FrmCuravox_MQTTLog->lines().join(QString()).contains(QStringLiteral("Nicht gesendet")));
            EXPECT_TRUE(broker.start()) << broker.error().toStdString();
            // The new client subscribes before the retry timer starts again, otherwise it could
            // miss the room list sent on reconnecting. Its own message list also keeps the earlier
            // list out of the wait.
            app = verbindeApp();
            EXPECT_TRUE(app);
            mqtt.tiWiederholen.start(100);
            EXPECT_TRUE(warteAufApp(*app, nachricht(101, 1)));
            for (const nlohmann::json& j : anApp(*app))
                if (nachricht(101, 1)(j)) {
                    const nlohmann::json& raeume = j["stationen"][0]["zimmer"];
                    EXPECT_EQ(raeume[0]["geprueft"], true);
                    EXPECT_EQ(raeume[1]["geprueft"], true);
                    EXPECT_EQ(j["stationen"][1]["zimmer"][0]["geprueft"], false);
                }
            // One line per connection: the second shows that commands from the app are heard
            // again.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return FrmCuravox_MQTTLog->lines().filter(QStringLiteral("Subscribed to <")).size() >= 2; },
                kWaitMs));

            // Room 3 from the app, then room 1 marked again, and the close box.
            befehl(R"({"cmd":{"setzimmer":{"zimmerid":"050-201","aktiviert":true}}})");
            EXPECT_TRUE(angefordert(QStringLiteral("80 050-201")));
            pruefeZimmer(r3);
            EXPECT_TRUE(zimmerGeprueft(r3));
            EXPECT_TRUE(angefordert(QStringLiteral("81 050-201")));
            // The order of the members as the app sees them.
            EXPECT_TRUE(texteAnApp(*app).contains(
                QStringLiteral(R"({"messageid":102,"messageart":4,"zimmerid":"050-201","aktiviert":false})")));
            // The text stops before the date, whose value changes from run to run.
            EXPECT_FALSE(
                texteAnApp(*app)
                    .filter(QStringLiteral(
                        R"({"messageid":805,"messageart":7,"modulid":"016-2011","taster":"12","tts":"Ruf Taste 12","date":)"))
                    .isEmpty());

            // Room 1 has already left test mode once, so only a higher count can show that closing
            // the window sends the request again.
            const int vorher = int(curavox->anforderungen.count(QStringLiteral("81 050-101")));
            w.cxGrid1DBTableView1DblClick(data().zimmerZeile(r1));
            EXPECT_TRUE(QTest::qWaitFor([&] { return curavox->anforderungen.count(QStringLiteral("80 050-101")) == 2; },
                                        kWaitMs));
            dialog.close();  // the close box
            // Nothing waits after close(): the panel must have received the request by the time
            // the call returns.
            EXPECT_EQ(curavox->anforderungen.count(QStringLiteral("81 050-101")), vorher + 1)
                << "out of test mode at the panel";
            EXPECT_EQ(zimmer(r1).Mark, 0);
            EXPECT_FALSE(FrmCuravox_Helper->bWartungStart);
            return dialog.result();
        }
        return runModal(dialog);
    });

    ASSERT_EQ(FmMain->FormShow(), 24);
    FmMain->buttonPruefungStarten()->click();
    treiber.stop();

    EXPECT_EQ(lesefenster, 1);
    EXPECT_EQ(wartungsfenster, 1);
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_FALSE(FrmCuravox_Serutils->nrSeriell->isOpen()) << "the read window closed the port";
    // Room 1 keeps its result although its second round was broken off by the close box.
    for (const QString& r : {r1, r2, r3})
        EXPECT_EQ(zimmer(r).Geprueft, 1) << r.toStdString();

    // The results are in the protocol file; no maintenance row was written.
    const QStringList dateien =
        QDir(base.filePath(QStringLiteral("Daten"))).entryList({QStringLiteral("SRA_Protokoll_meier_*")}, QDir::Files);
    ASSERT_EQ(dateien.size(), 1);
    QFile f(base.filePath(QStringLiteral("Daten/")) + dateien[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One entry per room: the unfinished second round of room 1 adds none.
    EXPECT_EQ(f.readAll().count("\"art\":\"zimmer\""), 3);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung")), 0);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from WartDetail")), 0);

    // Both logs were saved when the read window closed; the password is in none.
    const QStringList logs =
        QDir(base.filePath(QStringLiteral("LOG"))).entryList({QStringLiteral("SRA_Zarn_*")}, QDir::Files);
    EXPECT_EQ(logs.filter(QStringLiteral("SRA_Zarn_ESPA_")).size(), 1);
    EXPECT_EQ(logs.filter(QStringLiteral("SRA_Zarn_MQTT_")).size(), 1);
    for (const QString& name : logs) {
        QFile log(base.filePath(QStringLiteral("LOG/")) + name);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_FALSE(log.readAll().contains(broker.password().toUtf8())) << name.toStdString();
    }
}
