/*
 * Drives the settings windows as a user would and checks what ends up on screen, in the database
 * and in the push messages. Windows reach each other and the program's libraries through global
 * pointers, so a test first points these at its own objects and clears them before the objects
 * die. Modal windows go to a ModalScript, whose lambda plays the user and returns the dialog
 * result, while expected message boxes are listed beforehand in ScriptedDialogs. Stored values are
 * read back straight from the tables, often after a second dialog has been built to stand for a
 * restart.
 */
#include "settings/backuplist.h"
#include "settings/einstellungen.h"
#include "settings/schnittstellesetup.h"
#include "settings/technikersetup.h"

#include "app/cloudsetting.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/proxysetting.h"
#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/firebase_lib.h"
#include "cloud/tokenlib.h"
#include "peers/fcmpeer.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/pushsettings.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

using platform::DialogButton;
using platform::DialogKind;

namespace {

// Every row of a table, in SatzID order.
QList<QSqlRecord> zeilen(const QString& tabelle)
{
    // The check below is an EXPECT because ASSERT cannot be used in a function that returns a
    // value. A failed query therefore marks the test as failed and yields an empty list, so
    // callers check the size or use value(0) instead of indexing blindly. The table name goes in
    // by arg() since SQL placeholders cannot stand for identifiers.
    QList<QSqlRecord> result;
    QSqlQuery query(FmSQLLib->database());
    EXPECT_TRUE(query.exec(QStringLiteral("Select * from %1 order by SatzID").arg(tabelle)));
    while (query.next())
        result << query.record();
    return result;
}

// A failing statement ends only this helper, not the calling test: ASSERT returns from the
// function it stands in. The SQL text is added to the failure message.
void ausfuehren(const QString& sql)
{
    QSqlQuery query(FmSQLLib->database());
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
}

// ---- hub -------------------------------------------------------------------

class HubTest : public ::testing::Test {
protected:
    // The hub gets no dialogs handed to it, so every dialog and library its buttons may need is
    // put in its global pointer before a test clicks anything.
    void SetUp() override
    {
        FmTokenLib = &token;
        FmSystemLib = &system;
        FmTechnikerSetup = &techniker;
        FmSchnittstelleSetup = &schnittstelle;
        FmCloudSetting = &cloud;
        FrmProxySetting = &proxy;
        FmBackupList = &backup;
        FmEinstellungen = &hub;
    }
    // Runs before the members are destroyed, so no global pointer is left aimed at a dead object
    // when the next test starts.
    void TearDown() override
    {
        FmEinstellungen = nullptr;
        FmBackupList = nullptr;
        FrmProxySetting = nullptr;
        FmCloudSetting = nullptr;
        FmSchnittstelleSetup = nullptr;
        FmTechnikerSetup = nullptr;
        FmSystemLib = nullptr;
        FmTokenLib = nullptr;
    }

    // Declared first so that the database is there before the libraries and dialogs are
    // constructed and goes away after them, as members are destroyed in reverse order.
    AppDatabase app;
    TFmTokenLib token;
    TFmSystemLib system;
    TFmTechnikerSetup techniker;
    TFmSchnittstelleSetup schnittstelle;
    TFmCloudSetting cloud;
    TFrmProxySetting proxy;
    TFmBackupList backup;
    TFmEinstellungen hub;
};

// Clicks the buttons one after the other and compares the caption of the window that appears. Each
// window is rejected at once, so nothing is applied by the dialogs themselves.
TEST_F(HubTest, EachButtonOpensItsDialog)
{
    // Needed for the technician button: without the push right it shows a message instead of its
    // dialog, as the next test checks.
    token.boolPushJN = true;
    ausfuehren(QStringLiteral("Insert into ProxySetting (ProxyArt, Adresse, SSLProxy, Port, Benutzer, Kennwort) "
                              "values (2, '10.1.2.3', 3, 3128, '', '')"));
    hub.show();

    struct Case {
        QPushButton* button;
        QString modal;  // caption of the window it opens
    };
    const Case cases[] = {
        {hub.buttonTechniker(), QStringLiteral("Techniker Einstellungen")},
        {hub.buttonSchnittstelle(), QStringLiteral("FmSchnittstelleSetup")},
        {hub.buttonCloudeinstellungen(), QStringLiteral("Cloudeinstellungen")},
        {hub.buttonProxyeinstellungen(), QStringLiteral("Proxy Einstellungen")},
        {hub.buttonBackupliste(), QStringLiteral("Backupliste")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        EXPECT_TRUE(c.button->isEnabled());
        // A list rather than a single string, so that no window at all and a second unexpected
        // window both fail the comparison.
        QStringList geoeffnet;
        ModalScript modal([&](QDialog& dialog) {
            geoeffnet << dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        // The click returns only after the modal window has been answered, which is why the
        // captions can be compared on the next line.
        c.button->click();
        EXPECT_EQ(geoeffnet, QStringList{c.modal});
    }
    // The proxy dialog is followed by loading the stored row into the system state.
    EXPECT_EQ(system.iArtDesProxy, 2);
    EXPECT_EQ(system.sProxyAdresse, "10.1.2.3");
    EXPECT_EQ(system.iProxyPort, 3128);
}

TEST_F(HubTest, TechnikerWithoutPushRightShowsOnlyTheInformation)
{
    token.boolPushJN = false;
    hub.show();
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen,
                   QStringLiteral("Push Nachrichten sind nicht in der Brelinka freigeschaltet."));
    // No modal window may open (the test main fails any).
    hub.buttonTechniker()->click();
    EXPECT_TRUE(dialogs.allAnswered());
}

// The button is enabled only when a callback is registered. The callback is set while the hub is
// hidden, and the state is checked after it has been shown again.
TEST_F(HubTest, ClssButtonFollowsItsRegistration)
{
    hub.show();
    EXPECT_FALSE(hub.buttonClssEinstellungen()->isEnabled());
    // The caption ends in a space, and the comparison is exact.
    EXPECT_EQ(hub.buttonClssEinstellungen()->text(), "CLSS Einstellungen ");
    hub.hide();

    int aufrufe = 0;
    hub.onClssEinstellungen = [&] { ++aufrufe; };
    hub.show();
    ASSERT_TRUE(hub.buttonClssEinstellungen()->isEnabled());
    hub.buttonClssEinstellungen()->click();
    EXPECT_EQ(aufrufe, 1);
}

// ---- technician settings ---------------------------------------------------

class TechnikerSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmTokenLib = &token;
        FmTechnikerLib = &technikerLib;
        // The number has to be set before the check that creates the row. Tests below rely on this
        // being the only Techniker row: they update the table without a where clause and expect
        // one record.
        technikerLib.strTechnikerNr = QStringLiteral("4711");
        technikerLib.CheckTechnikerDaten();  // the Techniker row of the login, route 1
    }
    void TearDown() override
    {
        FmTechnikerSetup = nullptr;
        FmTechnikerLib = nullptr;
        FmTokenLib = nullptr;
    }

    // Shows a dialog over the same database, runs `script` while it is open
    // and closes it again.
    void zeige(TFmTechnikerSetup& dialog, const std::function<void(TFmTechnikerSetup&)>& script)
    {
        // The global follows the dialog of the current call, because a test may open several in
        // turn and the push trace finds its memo through this pointer.
        FmTechnikerSetup = &dialog;
        ModalScript modal([&](QDialog& d) {
            // The script needs a really visible window, for focus, key presses and isVisible(). It
            // is hidden again before the result is returned, and Rejected means that only what the
            // script applied itself is stored.
            d.show();
            script(dialog);
            d.hide();
            return int(QDialog::Rejected);
        });
        dialog.Zeige();
    }

    // Fixed order: StatusWartung, CloudStatus, WartungStarten, VorWartungen. So {false, true,
    // true, false} means that the first and the last are off.
    static QList<bool> schalter(const TFmTechnikerSetup& d)
    {
        return {d.swStatusWartung->isChecked(), d.swCloudStatus->isChecked(), d.swWartungStarten->isChecked(),
                d.swVorWartungen->isChecked()};
    }

    AppDatabase app;
    TFmTokenLib token;
    TFmTechnikerLib technikerLib;
};

TEST_F(TechnikerSetupTest, StoredValuesAreShownAgainAfterARestart)
{
    token.boolPushJN = true;
    // Makes sure the row found later was created by showing the dialog and did not exist before.
    ASSERT_TRUE(zeilen(QStringLiteral("Ansichten")).isEmpty());
    {
        TFmTechnikerSetup dialog;
        zeige(dialog, [&](TFmTechnikerSetup& d) {
            EXPECT_EQ(d.edTechnikerNr->text(), "4711");
            EXPECT_TRUE(d.swPush->isChecked());
            EXPECT_EQ(d.swPush->text(), "JA");
            EXPECT_EQ(schalter(d), (QList<bool>{true, true, true, true}));
            EXPECT_EQ(d.swCloudStatus->text(), "An");
            EXPECT_EQ(d.cbMessageart->currentText(), "Direkt");

            // Switches two of the four off, from {true, true, true, true} to {false, true, true,
            // false}. The mixed pattern would reveal switches stored in each other's columns, at
            // least between these two and the others.
            d.swStatusWartung->click();
            d.swVorWartungen->click();
            EXPECT_EQ(d.swVorWartungen->text(), "Aus");
            d.cbMessageart->setCurrentIndex(d.cbMessageart->findText(QStringLiteral("Klassisch")));
            d.btnAnwenden->click();
            EXPECT_TRUE(d.isVisible());  // "Anwenden" leaves it open
            // "Klassisch" is route 2, "Direkt" route 1. Applying updates the value in memory as
            // well as the row.
            EXPECT_EQ(technikerLib.intFirebaseMessageArt, 2);
            d.schreibeMemo(QStringLiteral("Sende an Android (ohne Token)"));
        });
        // Shown on an empty table, it created the row with every switch on.
        const QList<QSqlRecord> ansichten = zeilen(QStringLiteral("Ansichten"));
        ASSERT_EQ(ansichten.size(), 1);
        EXPECT_EQ(ansichten[0].value("Sync").toInt(), 1);
    }

    // Wipes the remembered route and withdraws the push right, so the "Klassisch" expected below
    // can only come from the database, while the push switch has to follow the token.
    technikerLib.intFirebaseMessageArt = 0;
    token.boolPushJN = false;
    TFmTechnikerSetup wieder;
    wieder.schreibeMemo(QStringLiteral("alt"));
    zeige(wieder, [&](TFmTechnikerSetup& d) {
        EXPECT_EQ(schalter(d), (QList<bool>{false, true, true, false}));
        EXPECT_EQ(d.cbMessageart->currentText(), "Klassisch");
        EXPECT_FALSE(d.swPush->isChecked());
        EXPECT_EQ(d.swPush->text(), "NEIN");
        EXPECT_TRUE(d.cxMemo1->toPlainText().isEmpty());  // emptied on show
    });

    // The second dialog was closed without applying, so the row must still hold what the first one
    // stored: 0, 1, 1, 0 in the order of the switches, with Sync untouched at 1.
    const QList<QSqlRecord> ansichten = zeilen(QStringLiteral("Ansichten"));
    ASSERT_EQ(ansichten.size(), 1);
    EXPECT_EQ(ansichten[0].value("StatusWartung").toInt(), 0);
    EXPECT_EQ(ansichten[0].value("CloudStatus").toInt(), 1);
    EXPECT_EQ(ansichten[0].value("WartungStarten").toInt(), 1);
    EXPECT_EQ(ansichten[0].value("VorWartungen").toInt(), 0);
    EXPECT_EQ(ansichten[0].value("Sync").toInt(), 1);
    const QList<QSqlRecord> techniker = zeilen(QStringLiteral("Techniker"));
    ASSERT_EQ(techniker.size(), 1);
    EXPECT_EQ(techniker[0].value("FireMessageArt").toInt(), 2);
}

// A stored route that the chooser does not offer must survive both showing and applying. Index -1
// is Qt's value for no selection, and applying in that state must not replace the stored number.
TEST_F(TechnikerSetupTest, AnotherRouteShowsNoChoiceAndStaysAsItIs)
{
    // One value above the two offered routes, one below them and a typed null, which binds as SQL
    // NULL.
    const QVariant werte[] = {QVariant(3), QVariant(-1), QVariant(QMetaType::fromType<int>())};
    for (const QVariant& wert : werte) {
        SCOPED_TRACE(wert.isNull() ? std::string("NULL") : wert.toString().toStdString());
        QSqlQuery query(app.db());
        query.prepare(QStringLiteral("Update Techniker set FireMessageArt = :art"));
        query.bindValue(QStringLiteral(":art"), wert);
        ASSERT_TRUE(query.exec());

        TFmTechnikerSetup dialog;
        zeige(dialog, [&](TFmTechnikerSetup& d) {
            EXPECT_EQ(d.cbMessageart->currentIndex(), -1);
            d.btnAnwenden->click();
        });
        const QVariant gespeichert = zeilen(QStringLiteral("Techniker")).value(0).value("FireMessageArt");
        // Null is compared separately because toInt() turns NULL into 0. Without this line, a NULL
        // overwritten with 0 would go unnoticed.
        EXPECT_EQ(gespeichert.isNull(), wert.isNull());
        EXPECT_EQ(gespeichert.toInt(), wert.toInt());
        // The value in memory follows the stored one; for NULL it is expected to be 0.
        EXPECT_EQ(technikerLib.intFirebaseMessageArt, wert.toInt());
    }
}

TEST_F(TechnikerSetupTest, AFailedStoreWritesNeitherRow)
{
    TFmTechnikerSetup dialog;
    // The table is renamed only once the dialog is open, so that loading still works and just the
    // store fails.
    zeige(dialog, [&](TFmTechnikerSetup& d) {
        // The push route cannot be stored: the view switches stay as they were too.
        ausfuehren(QStringLiteral("Alter table Techniker rename to TechnikerWeg"));
        d.swCloudStatus->click();
        d.cbMessageart->setCurrentIndex(1);
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Techniker"));
        d.btnAnwenden->click();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(d.isVisible());
    });
    // Showing the dialog created the row with CloudStatus 1, and the click turned the switch off.
    // A 1 here proves that the change was not written although only the other table was missing.
    // The route in memory stays at 1 for the same reason.
    EXPECT_EQ(zeilen(QStringLiteral("Ansichten")).value(0).value("CloudStatus").toInt(), 1);
    EXPECT_EQ(technikerLib.intFirebaseMessageArt, 1);
}

TEST_F(TechnikerSetupTest, EnterMovesToTheNextControlAndF4OpensThePushLog)
{
    TFmTechnikerSetup dialog;
    int pushLog = 0;
    zeige(dialog, [&](TFmTechnikerSetup& d) {
        // Key presses move the focus, and QApplication::focusWidget() reports it, only in the
        // active window, so the test waits for activation first.
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        d.edTechnikerNr->setFocus();
        // Return is the main key and Enter the one on the keypad; Qt tells them apart, so one of
        // each is tried.
        QTest::keyClick(d.edTechnikerNr, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.swPush);
        d.btnAnwenden->setFocus();
        QTest::keyClick(d.btnAnwenden, Qt::Key_Enter);  // moves on, does not store
        EXPECT_NE(QApplication::focusWidget(), d.btnAnwenden);

        // F4 without a registered callback must simply do nothing. Only the second press counts,
        // hence the final count of 1.
        QTest::keyClick(d.cbMessageart, Qt::Key_F4);  // nothing registered yet
        d.onPushLog = [&] { ++pushLog; };
        QTest::keyClick(d.cbMessageart, Qt::Key_F4);
    });
    EXPECT_EQ(pushLog, 1);
}

// ---- test push -------------------------------------------------------------

const QString kApiHost = QStringLiteral("api.tenant.brelinka.test");
// This host, the API host and the push host are all served by one HttpsPeer and told apart by the
// host name of the request.
const QString kTokenHost = QStringLiteral("oauth2.push.brelinka.test");
const QString kPushHost = QStringLiteral("fcm.push.brelinka.test");
const QString kIssuer = QStringLiteral("push@brelinka-push-test.iam.gserviceaccount.test");
// Host and path must agree with kTokenHost and the "/token" given to the FcmPeer below, as the
// program is configured with this address and the double answers there.
const QString kTokenEndpoint = QStringLiteral("https://oauth2.push.brelinka.test/token");
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/firebase.messaging");
const QString kAccessCode = QStringLiteral("1234ABCDEFGH5678");
const QString kDeviceToken = QStringLiteral("fcm-device:APA91b_hub-DEVICE-0123456789abcdef");

// The technician settings dialog against the push test double, wired as
// the start-up code wires it (the push trace into the dialog's memo).
class TestPushTest : public TechnikerSetupTest {
protected:
    // The base class comes first because the cloud user is set on its technikerLib. The assertions
    // stop the set-up early if the peer, its key or the routing is not usable.
    void SetUp() override
    {
        TechnikerSetupTest::SetUp();
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(FcmTestKey::primary().isValid());
        ASSERT_TRUE(routeRequestsTo(peer));
        // The inner lambda answers the device-token lookup at the API's /api.php with an Android
        // token and gives 404 for whatever else is passed to it.
        peer.setHandler(fcm.handler([this](const HttpsPeer::Request& request) {
            return request.host == kApiHost && request.path == QLatin1String("/api.php")
                ? FcmPeer::deviceTokenAnswer(kDeviceToken, QStringLiteral("android"))
                : HttpsPeer::Response::httpError(404);
        }));

        FmMandantlib = &mandant;
        FmCloudAPI = &api;
        FrmFirebase_Lib = &push;
        // Web link and cloud user together make up the topic name: "Wartung-Nord" and "Max" appear
        // in the push test as "wartung-nordmax" and "ios_wartung-nordmax". Both are in place
        // before SetzeParameter() is called.
        mandant.strAPILink = QStringLiteral("https://") + kApiHost;
        mandant.strWebLink = QStringLiteral("Wartung-Nord");
        technikerLib.strCloudUser = QStringLiteral("Max");
        api.SetzeParameter();

        storePushSettings(QStringLiteral("brelinka-push-test"), kIssuer, FcmTestKey::primary().privateKeyPem,
                          kTokenEndpoint, kScope, kPushHost);
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kPushAccessCode),
                                   platform::protectSecret(kAccessCode));
        // Has to follow the storing of the push settings and of the access code, since it loads
        // them from there.
        push.LadeEinstellungen();
        // A fixed clock makes the event comparable as text: it gives the date "05.03.2026" and the
        // time "09:07:03" in the message.
        push.setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)); });
        push.receivers.logLine = [](const QString&) {};
        // The global is looked up for each line rather than captured, so the trace reaches the
        // dialog that is open at that moment. Lines that arrive while there is none are dropped.
        push.receivers.setupMemoLine = [](const QString& line) {
            if (FmTechnikerSetup)
                FmTechnikerSetup->schreibeMemo(line);
        };
    }
    void TearDown() override
    {
        // Proxy and extra CA file belong to the whole process, not to this fixture, and would
        // otherwise carry over into later tests.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FrmFirebase_Lib = nullptr;
        FmCloudAPI = nullptr;
        FmMandantlib = nullptr;
        TechnikerSetupTest::TearDown();
    }

    // The device-token lookups the servicing API received, by technician number.
    QStringList lookups() const
    {
        QStringList result;
        for (const HttpsPeer::Request& request : peer.requests()) {
            // The peer also receives the token and push requests, which are no lookups.
            if (request.host != kApiHost)
                continue;
            const std::string getData =
                request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString();
            const nlohmann::ordered_json message = nlohmann::ordered_json::parse(getData, nullptr, false);
            // A missing OPC reads as 0 and fails here, so each request to the API host has to be a
            // lookup with operation 17.
            EXPECT_EQ(message.value("OPC", 0), 17);
            result << QString::fromStdString(message.value("tId", std::string()));
        }
        return result;
    }

    HttpsPeer peer{{kApiHost, kTokenHost, kPushHost}};
    // Gets the public half of the key whose private half is stored in the push settings, so both
    // sides of the double belong together.
    FcmPeer fcm{{kTokenHost, QStringLiteral("/token"), kPushHost, FcmTestKey::primary().publicKeyPem, kIssuer,
                 kTokenEndpoint, kScope}};
    TFmMandantlib mandant;
    TFmCloudAPI api;
    TFrmFirebase_Lib push;
};

// Runs the same button once per route. "Direkt" sends one message to the looked-up device token,
// "Klassisch" sends two, to the plain and the "ios_" topic.
TEST_F(TestPushTest, VerbindungPruefenSendsTheFixedTestEventByTheChosenRoute)
{
    struct Case {
        const char* route;
        QStringList ziele;  // "token" for the device, else the topics
    };
    const Case cases[] = {
        {"Direkt", {QStringLiteral("token")}},
        {"Klassisch", {QStringLiteral("wartung-nordmax"), QStringLiteral("ios_wartung-nordmax")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // Both rounds share the fixture. Clearing the messages, the requests and the remembered
        // device token makes sure that the checks see only what this round produced.
        fcm.messages.clear();
        peer.clearRequests();
        push.strDeviceToken.clear();
        TFmTechnikerSetup dialog;
        QString memo;
        zeige(dialog, [&](TFmTechnikerSetup& d) {
            d.cbMessageart->setCurrentIndex(d.cbMessageart->findText(QString::fromLatin1(c.route)));
            // The route is applied before the test push is sent, as the push is expected to take
            // the chosen route.
            d.btnAnwenden->click();
            // Differs from the login's 4711, so the lookup must use the number in the edit field.
            d.edTechnikerNr->setText(QStringLiteral("0815"));
            d.btnVerbindungPruefen->click();
            memo = d.cxMemo1->toPlainText();
        });

        EXPECT_EQ(lookups(), QStringList{QStringLiteral("0815")});
        EXPECT_EQ(push.strDeviceToken, kDeviceToken);
        // Has to be an ASSERT: the loop below indexes c.ziele by message, and a surplus message
        // would run past its end.
        ASSERT_EQ(fcm.messages.size(), c.ziele.size());
        for (qsizetype i = 0; i < fcm.messages.size(); ++i) {
            const nlohmann::ordered_json& message = fcm.messages[i].body["message"];
            EXPECT_TRUE(fcm.messages[i].accepted);
            // Takes the token if there is one, else the topic, else an empty string, so one
            // comparison serves both routes.
            EXPECT_EQ(QString::fromStdString(message.value("token", message.value("topic", std::string()))),
                      c.ziele[i] == u"token" ? kDeviceToken : c.ziele[i]);
            // The event travels as a JSON text inside the JSON message and therefore has to be
            // parsed a second time.
            const nlohmann::ordered_json daten = nlohmann::ordered_json::parse(
                message["data"]["body"].get<std::string>());
            const nlohmann::ordered_json erwartet = {{"MsgArt", 1},
                                                     {"TechnikerID", 0},
                                                     {"BMZDatum", "05.03.2026"},
                                                     {"BMZUhrzeit", "09:07:03"},
                                                     {"MeldArt", "Testmelder"},
                                                     {"MeldGrp", "12"},
                                                     {"MeldNr", "2"},
                                                     {"MeldText", "Kueche Technik"},
                                                     {"VertragsNr", "Test22"},
                                                     {"AnlagenNr", "Test22"},
                                                     {"Objekt", "Test"},
                                                     {"AnlagenArt", 0}};
            // Comparing the dumps of ordered objects also checks field order and value types:
            // TechnikerID must be the number 0, while MeldGrp must be the string "12".
            EXPECT_EQ(daten.dump(), erwartet.dump());
        }
        // The push trace reached the memo, without the device token.
        EXPECT_TRUE(memo.contains(QStringLiteral("Token vorhanden")));
        EXPECT_FALSE(memo.contains(kDeviceToken));
    }
}

TEST_F(TestPushTest, F3OnlyLooksUpTheDeviceToken)
{
    TFmTechnikerSetup dialog;
    zeige(dialog, [&](TFmTechnikerSetup& d) { QTest::keyClick(d.edTechnikerNr, Qt::Key_F3); });
    EXPECT_EQ(lookups(), QStringList{QStringLiteral("4711")});
    EXPECT_EQ(push.strDeviceToken, kDeviceToken);
    // 1 goes with the "android" that the peer's answer names.
    EXPECT_EQ(push.intOsType, 1);
    // A mere lookup must not even fetch an access token, let alone send a message.
    EXPECT_TRUE(fcm.tokenRequests.isEmpty());
    EXPECT_TRUE(fcm.messages.isEmpty());
}

// The system's proxy settings as environment variables naming one address,
// and the system configuration off, while it lives.
class SystemProxy {
public:
    explicit SystemProxy(const QByteArray& adresse)
    {
        // Both spellings are set because programs differ in which one they read. Each old value is
        // noted before it is overwritten.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
            merke(name);
            qputenv(name, adresse);
        }
        // These could exempt hosts from the proxy or name a different one, so they are removed for
        // the duration.
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
            merke(name);
            qunsetenv(name);
        }
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
    ~SystemProxy()
    {
        // The switch always ends up off, whatever was chosen meanwhile, whereas the environment
        // variables get back their individual earlier values.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        for (const auto& [name, wert] : m_vorher) {
            if (wert)
                qputenv(name, *wert);
            else
                qunsetenv(name);
        }
    }
    // A copy would restore the environment a second time, possibly in the middle of another test.
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

private:
    void merke(const char* name)
    {
        // An unset variable is kept as nullopt, apart from one that is set but empty, so that the
        // destructor knows whether to remove it or write it back. The name is stored as a bare
        // pointer, which works because the callers pass string literals.
        m_vorher.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
    }
    QList<QPair<const char*, std::optional<QByteArray>>> m_vorher;
};

// The system's proxy chosen in the hub carries the next push, before any
// restart; the program's other requests keep the proxy they had.
TEST_F(TestPushTest, SystemProxyChosenInTheHubCarriesTheNextPush)
{
    // The peer itself plays the system's proxy. Declared first, so the environment is restored
    // only after the other local objects are gone.
    SystemProxy umgebung("http://127.0.0.1:" + QByteArray::number(peer.port()));
    // Remembered to show below that choosing a proxy in the hub leaves the proxy of the program's
    // other requests alone.
    const QNetworkProxy programm = platform::http::proxy();
    TFmSystemLib system;
    TFrmProxySetting proxy;
    TFmEinstellungen hub;
    FmSystemLib = &system;
    FrmProxySetting = &proxy;
    // Declared after the objects, so it runs before they are destroyed. It also runs when an
    // ASSERT leaves the test early, which clearing lines at the end would not.
    const auto ende = qScopeGuard([] {
        FrmProxySetting = nullptr;
        FmSystemLib = nullptr;
    });
    {
        ModalScript modal([&](QDialog&) {
            proxy.cbProxyArt->setCurrentIndex(1);  // "Proxy Einstellungen einlesen"
            proxy.btnAnwenden->click();
            // Returns the result that the click on "Anwenden" has just set, so the hub sees the
            // dialog end as it would for a user.
            return proxy.result();
        });
        hub.buttonProxyeinstellungen()->click();
    }
    EXPECT_EQ(system.iArtDesProxy, 1);
    EXPECT_EQ(platform::http::proxy(), programm);

    TFmTechnikerSetup dialog;
    zeige(dialog, [&](TFmTechnikerSetup& d) {
        d.cbMessageart->setCurrentIndex(d.cbMessageart->findText(QStringLiteral("Direkt")));
        d.btnAnwenden->click();
        d.btnVerbindungPruefen->click();
    });
    EXPECT_EQ(fcm.tokenRequests.size(), 1);
    ASSERT_EQ(fcm.messages.size(), 1);
    EXPECT_TRUE(fcm.messages[0].accepted);
}

// ---- serial-port dialog ----------------------------------------------------

// One pty, whose path serves as a present port.
class Pty {
public:
    Pty()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        // If any step fails the path stays empty, which the fixture's SetUp turns into a failure.
        // The descriptor stays open as long as the object lives, since the path disappears once it
        // is closed.
        if (m_fd >= 0 && grantpt(m_fd) == 0 && unlockpt(m_fd) == 0)
            m_pfad = QString::fromLocal8Bit(ptsname(m_fd));
    }
    ~Pty()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two copies would close the same descriptor twice.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    QString pfad() const { return m_pfad; }

private:
    int m_fd = -1;
    QString m_pfad;
};

class SchnittstelleSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.pfad().isEmpty());
        neustart();
    }
    void TearDown() override
    {
        FmSchnittstelleSetup = nullptr;
        FmSchnittstellenLib = nullptr;
    }

    // As after a restart: the settings loaded from the table, a new dialog.
    void neustart()
    {
        // The order matters: the global is cleared before its dialog is deleted, the old dialog
        // goes before the library it was built over, and the new settings are loaded before the
        // new dialog is constructed.
        FmSchnittstelleSetup = nullptr;
        dialog.reset();
        lib = std::make_unique<TFmSchnittstellenLib>();
        FmSchnittstellenLib = lib.get();
        lib->LadeEinstellungen();
        dialog = std::make_unique<TFmSchnittstelleSetup>();
        FmSchnittstelleSetup = dialog.get();
    }

    // Shows the dialog, runs `script` while it is open and closes it. The
    // port settings window that "Konfigurieren" opens is answered by
    // `konfiguration`.
    void zeige(const std::function<void(TFmSchnittstelleSetup&)>& script)
    {
        ModalScript modal([&](QDialog& d) {
            // The port settings window opens while `script` is still running, so the same handler
            // is called again, nested, and has to tell the two windows apart by type.
            if (auto* port = dynamic_cast<PortSettingsDialog*>(&d)) {
                // Without an answer prepared, the window was not expected: the test fails, and
                // rejecting the window lets it run on instead of waiting for input.
                EXPECT_TRUE(bool(konfiguration));
                return konfiguration ? konfiguration(*port) : int(QDialog::Rejected);
            }
            d.show();
            script(*dialog);
            d.hide();
            return int(QDialog::Rejected);
        });
        dialog->Zeige();
    }

    // Types a port into the chooser.
    static void waehle(TFmSchnittstelleSetup& d, const QString& port)
    {
        // The path is typed because a pty need not be among the ports the chooser lists. Return
        // confirms the entry.
        d.cbPort->lineEdit()->clear();
        QTest::keyClicks(d.cbPort->lineEdit(), port);
        QTest::keyClick(d.cbPort->lineEdit(), Qt::Key_Return);
    }

    // "Konfigurieren", choosing parity and stop bits by their captions.
    void konfiguriere(TFmSchnittstelleSetup& d, const QString& parity, const QString& stopBits)
    {
        // The lambda refers to the parameters of this method, which works because the click
        // returns only after the window has closed. It is removed right afterwards so that a
        // later, unexpected window is noticed.
        konfiguration = [&](PortSettingsDialog& port) {
            port.cbParity->setCurrentIndex(port.cbParity->findText(parity));
            port.cbStopBits->setCurrentIndex(port.cbStopBits->findText(stopBits));
            port.btnOk->click();
            return port.result();
        };
        d.btnKonfigurieren->click();
        konfiguration = nullptr;
    }

    AppDatabase app;
    Pty pty;
    // Declared before the dialog, so that the dialog is destroyed first and the library it uses
    // outlives it.
    std::unique_ptr<TFmSchnittstellenLib> lib;
    std::unique_ptr<TFmSchnittstelleSetup> dialog;
    std::function<int(PortSettingsDialog&)> konfiguration;
};

TEST_F(SchnittstelleSetupTest, SpaceParityIsStoredAsSAndPresetAgain)
{
    const QString port = pty.pfad();
    zeige([&](TFmSchnittstelleSetup& d) {
        EXPECT_EQ(d.statusText(), "nicht gewählt");
        EXPECT_EQ(d.statusFarbe(), TFmSchnittstelleSetup::orange());

        waehle(d, port);
        // With nothing stored, a chosen port starts at 9600 baud, 8 data bits, parity n and 1 stop
        // bit.
        EXPECT_EQ(d.statusText(), port + ", 9600, 8,n, 1");
        EXPECT_EQ(d.statusFarbe(), TFmSchnittstelleSetup::gruen());
        // "Leerzeichen" is the caption for space parity; it shows as s in the status and is stored
        // as "s" in COM_Parity.
        konfiguriere(d, QStringLiteral("Leerzeichen"), QStringLiteral("2"));
        EXPECT_EQ(d.statusText(), port + ", 9600, 8,s, 2");

        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Die Einstellungen wurden gespeichert."));
        d.btnSpeichern->click();
        EXPECT_TRUE(dialogs.allAnswered());
    });
    const QList<QSqlRecord> gespeichert = zeilen(QStringLiteral("ComSetting"));
    ASSERT_EQ(gespeichert.size(), 1);
    EXPECT_EQ(gespeichert[0].value("COM_Name").toString(), port);
    EXPECT_EQ(gespeichert[0].value("COM_Parity").toString(), "s");
    EXPECT_EQ(gespeichert[0].value("COM_Stopbit").toInt(), 2);
    EXPECT_EQ(gespeichert[0].value("COM_Baudrate").toInt(), 9600);
    EXPECT_EQ(gespeichert[0].value("COM_Datenbit").toInt(), 8);
    EXPECT_EQ(gespeichert[0].value("COM_PortNr").toInt(), 0);  // a port known by its name

    neustart();
    zeige([&](TFmSchnittstelleSetup& d) {
        EXPECT_EQ(d.cbPort->currentText(), port);
        // The text after loading is spaced differently from the one after a choice: ",9600, 8, s,
        // 2" here, ", 9600, 8,s, 2" once the port settings window has been opened. Both are
        // compared exactly.
        EXPECT_EQ(d.statusText(), port + ",9600, 8, s, 2");
        EXPECT_EQ(d.statusFarbe(), TFmSchnittstelleSetup::gruen());
        QString parity;
        // Only reads the preset parity and then cancels, so the values must stay the same.
        konfiguration = [&](PortSettingsDialog& port) {
            parity = port.cbParity->currentText();
            return int(QDialog::Rejected);
        };
        d.btnKonfigurieren->click();
        EXPECT_EQ(parity, "Leerzeichen");
        EXPECT_EQ(d.statusText(), port + ", 9600, 8,s, 2");  // cancelled: unchanged
    });
}

TEST_F(SchnittstelleSetupTest, AStoredPortThatIsNotPresentShowsNotChosen)
{
    lib->SchreibeEinstellungen(QStringLiteral("/dev/kein-port-hier"), QStringLiteral("e"), QStringLiteral("1"), 0,
                               19200, 7);
    neustart();
    zeige([&](TFmSchnittstelleSetup& d) {
        EXPECT_EQ(d.statusText(), "nicht gewählt");
        EXPECT_EQ(d.statusFarbe(), TFmSchnittstelleSetup::orange());
        // The port is missing, yet the other stored values are loaded: 19200 baud, e as even
        // parity and 7 data bits. The status after refreshing then reuses them for the new port,
        // as "19200, 7,e, 1".
        EXPECT_EQ(d.komponente().baudRate, 19200);
        EXPECT_EQ(d.komponente().parity, QSerialPort::EvenParity);
        EXPECT_EQ(d.komponente().dataBits, QSerialPort::Data7);

        // Refreshing lists the present ports again and takes the first.
        EXPECT_EQ(d.btnAktualisieren->toolTip(), "Schnittstellen aktualisieren");
        d.btnAktualisieren->click();
        // Which ports exist depends on the machine, so the test asks the system itself and covers
        // the empty list as well.
        const QList<QSerialPortInfo> vorhanden = QSerialPortInfo::availablePorts();
        ASSERT_EQ(d.cbPort->count(), vorhanden.size());
        if (vorhanden.isEmpty()) {
            EXPECT_EQ(d.statusText(), "nicht gewählt");
        } else {
            EXPECT_EQ(d.cbPort->currentIndex(), 0);
            EXPECT_EQ(d.komponente().portName, vorhanden.first().portName());
            EXPECT_TRUE(d.statusText().startsWith(vorhanden.first().portName() + ", 19200, 7,e, 1"));
        }
    });
}

// Covers two refusals: no port chosen, where no row may appear, and 1.5 stop bits, where the
// existing row may not change.
TEST_F(SchnittstelleSetupTest, NothingIsStoredWithoutAPortOrWithOneAndAHalfStopBits)
{
    zeige([&](TFmSchnittstelleSetup& d) {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Wählen Sie bitte eine COM Port aus."));
        d.btnSpeichern->click();
        EXPECT_TRUE(dialogs.allAnswered());
    });
    EXPECT_TRUE(zeilen(QStringLiteral("ComSetting")).isEmpty());
    // The number is still -1 because nothing was stored; a port known by its name is stored with
    // 0.
    EXPECT_EQ(lib->intCom_PortNr, -1);

    // A stored port keeps its row when 1.5 stop bits are refused.
    lib->SchreibeEinstellungen(pty.pfad(), QStringLiteral("n"), QStringLiteral("1"), 0, 9600, 8);
    const QSqlRecord vorher = zeilen(QStringLiteral("ComSetting")).value(0);
    neustart();
    zeige([&](TFmSchnittstelleSetup& d) {
        konfiguriere(d, QStringLiteral("Gerade"), QStringLiteral("1,5"));
        EXPECT_EQ(d.statusText(), pty.pfad() + ", 9600, 8,e, 1,5");
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("1,5 Stoppbits können nicht gespeichert werden"));
        d.btnSpeichern->click();
        EXPECT_TRUE(dialogs.allAnswered());
    });
    const QList<QSqlRecord> nachher = zeilen(QStringLiteral("ComSetting"));
    ASSERT_EQ(nachher.size(), 1);
    // Compares the whole record, so a partly written change, such as the new parity alone, would
    // also fail.
    EXPECT_EQ(nachher[0], vorher);
    // The refusal must leave the loaded settings alone too, not just the row: the dialog shows e
    // and 1,5, the library keeps n and 1.
    EXPECT_EQ(lib->strCom_StopBit, "1");
    EXPECT_EQ(lib->strCom_Parity, "n");
}

// ---- backup list -----------------------------------------------------------

TEST(BackupListTest, ShowsBothTablesWhileOpen)
{
    // There is no fixture here, so the test creates the database itself, before the list, and
    // clears the global pointer at its end.
    AppDatabase app;
    ausfuehren(QStringLiteral("Insert into TechLog (DSN, SatzDSN, Zeitstempel, TechnikerNr, Aktion) values ('{A}', "
                              "'{W}', '2026-03-05 09:00:00', '4711', 'Löschen der Wartung mit der Anlagen Nr. A-1')"));
    ausfuehren(QStringLiteral("Insert into BackupProj (DSN, TechnikerID, VertragsNr, AnlagenNr, ProjektName, "
                              "sHersteller, Ereignis, Gruppe, Melder, MelderText, MITID_Cloud) values ('{W}', '4711', "
                              "'V-1', 'A-1', 'Rathaus', 'Esser', 'Alarm', '12', '3', 'Flur', 17)"));
    TFmBackupList list;
    FmBackupList = &list;

    // The visible columns, in the order the grid shows them.
    const auto sichtbar = [](const QTableView* grid) {
        QStringList captions;
        const QHeaderView* kopf = grid->horizontalHeader();
        for (int visual = 0; visual < kopf->count(); ++visual) {
            // The header is walked by visual position and translated to the model's column,
            // because columns can be shown in another order than the query returns them.
            const int column = kopf->logicalIndex(visual);
            if (!grid->isColumnHidden(column))
                captions << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
        return captions;
    };
    const auto wert = [](const QTableView* grid, const QString& caption) {
        const QAbstractItemModel* model = grid->model();
        // Looks only at the first row, which is enough for the single rows inserted above. An
        // unknown caption gives an empty string and so fails the comparison.
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == caption)
                return model->index(0, column).data().toString();
        return QString();
    };

    // Starts as true so that the check at the end also fails if the script never ran.
    bool offenNachSchliessen = true;
    ModalScript modal([&](QDialog& d) {
        d.show();
        EXPECT_EQ(sichtbar(list.gridAktionen()), (QStringList{"Zeitstempel", "Techniker Nr.", "Aktion"}));
        EXPECT_EQ(sichtbar(list.gridDetails()),
                  (QStringList{"TechnikerID",   "VertragsNr",  "AnlagenNr",     "Projekt",     "Hersteller",
                               "Anlagentyp",    "Datum",       "WartungStatus", "CloudStatus", "MelderDatum",
                               "MelderUhrzeit", "Ereignis",    "Gruppe",        "Melder",      "MelderText",
                               "Zusatz",        "ClaudStatus", "MITID_Cloud",   "TageDiff",    "MinDiff"}));
        EXPECT_EQ(list.modelAktionen()->rowCount(), 1);
        EXPECT_EQ(list.modelDetails()->rowCount(), 1);
        EXPECT_EQ(wert(list.gridAktionen(), QStringLiteral("Techniker Nr.")), "4711");
        EXPECT_EQ(wert(list.gridAktionen(), QStringLiteral("Aktion")), "Löschen der Wartung mit der Anlagen Nr. A-1");
        EXPECT_EQ(wert(list.gridDetails(), QStringLiteral("Projekt")), "Rathaus");
        EXPECT_EQ(wert(list.gridDetails(), QStringLiteral("MITID_Cloud")), "17");
        list.buttonSchliessen()->click();
        // Read inside the script, straight after the click, to show that the button itself closed
        // the window and not the end of the script.
        offenNachSchliessen = d.isVisible();
        return d.result();
    });
    list.Zeige();
    EXPECT_FALSE(offenNachSchliessen);
    // Closing closed both queries.
    EXPECT_EQ(list.modelAktionen()->rowCount(), 0);
    EXPECT_EQ(list.modelDetails()->rowCount(), 0);
    // A row count of 0 could also come from an empty result, so the query itself is checked for
    // being closed.
    EXPECT_FALSE(list.modelDetails()->query().isActive());
    FmBackupList = nullptr;
}

}  // namespace
