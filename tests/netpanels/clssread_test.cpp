/*
 * Drives the read window against a local HTTPS peer and follows one system from the typed id
 * through the request, the parsed model and the grid to the CSV export, the cloud upload and the
 * hand-over to the maintenance start. The parsed system lives in the global ClssLib::CLSSAnlage,
 * which outlasts a single test, and the services are reached through global pointers that the
 * fixture sets and resets. A read ends in the event loop, so the tests click first and then wait
 * until readRunning() is false.
 */
#include "netpanels/clssread.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/meldertocloud.h"
#include "netpanels/clsslib.h"
#include "netpanels/clsssetting.h"
#include "peers/httpspeer.h"
#include "platform/codepage.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "program/startup.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/eventwait.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <optional>
#include <nlohmann/json.hpp>

namespace {

using Daten = TFmWartungsStartNeu::Anlagendaten;
using platform::DialogButton;
using platform::DialogKind;

// Names under .test are reserved and have no public DNS entry, so requests to these hosts arrive
// only because SetUp routes them to the peer.
const QString kGateway = QStringLiteral("gateway.clss.test");
const QString kCloudHost = QStringLiteral("api.tenant.brelinka.test");
const QString kToken = QStringLiteral("Tk9xY2Q5ZmV0b2tlbkNMU1NnYXRld2F5MTIzNDU2Nzg");

// A gateway configuration: one building with a node, a detector, a
// self-test device, a control group and a point without texts.
const QByteArray kAnlageA = R"({
  "ownershipCode": "OWN-A", "systemGuid": "guid-a",
  "buildings": [{
    "buildingId": 1, "name": "Rathaus",
    "nodes": [{"id": 2, "panelType": "ESSER", "nodeAddress": "002"}],
    "points": [
      {"panelType": "ESSER", "textAddress": "2.1.1", "deviceType": "Optical Smoke", "deviceTypeCode": 7,
       "zoneAddress": 3, "pointZoneAddress": 1, "deviceLabel": "Flur EG", "zoneLabel": "Rathaus EG",
       "serialNumber": "SN-1", "nodeNumber": 2},
      {"panelType": "ESSER", "textAddress": "2.1.2", "deviceType": "Heat Self-Test", "deviceTypeCode": 8,
       "zoneAddress": 3, "pointZoneAddress": 2, "deviceLabel": "Küche", "serialNumber": "SN-2"},
      {"panelType": "ESSER", "textAddress": "2.9", "deviceType": "Control", "deviceTypeCode": 1,
       "zoneAddress": 9, "pointZoneAddress": 4, "deviceLabel": "Relais", "zoneLabel": "Lüftung Keller"},
      {"panelType": "ESSER", "textAddress": "2.1.3", "deviceType": "Manual Call", "deviceTypeCode": 5,
       "zoneAddress": 4, "pointZoneAddress": 1, "deviceLabel": 17}
    ]
  }]
})";

// None of its names or labels occurs in the first system, so a leftover text can be recognised.
// The point has no zone label, serial number or node number, and the node list is empty.
const QByteArray kAnlageB = R"({
  "ownershipCode": "OWN-B", "systemGuid": "guid-b",
  "buildings": [{"buildingId": 5, "name": "Schule", "nodes": [],
    "points": [{"panelType": "NOTIFIER", "textAddress": "1.1", "deviceType": "Ion", "deviceTypeCode": 3,
                "zoneAddress": 1, "pointZoneAddress": 1, "deviceLabel": "Aula"}]}]
})";

// The values are filled in by position: the system number comes first and the contract number
// second, the reverse of their order in the name of the export file.
Daten daten()
{
    return {QStringLiteral("4711"), QStringLiteral("0815"), QStringLiteral("Rathaus"), QStringLiteral("Honeywell"),
            7, QStringLiteral("CLSS"), 0};
}

// A cloud request carries its JSON in the query item getData. The last argument turns off
// exceptions, so a broken text gives a discarded value instead of a throw.
nlohmann::json messageOf(const HttpsPeer::Request& request)
{
    return nlohmann::json::parse(
        request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString(), nullptr, false);
}

// The read window against one HTTPS peer that plays the gateway and the cloud.
class ClssReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and keeps the test body from running, so no test goes on
        // without the peer.
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), kGateway);
        // The setting holds the protected form of the token; the plain one is expected again in
        // the Authorization header.
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kTokenKey), platform::protectSecret(kToken));
        // The globals point at members of this fixture, which is why TearDown has to set them back
        // to null before the members are gone.
        FmSystemLib = &system;
        FmCloudAPI = &api;
        api.strTechnikerNr = QStringLiteral("17");
        system.strCloudAPI_Link = QStringLiteral("https://") + kCloudHost;
        system.strTechnikerNr = QStringLiteral("17");
        registrierung.logLine = [this](const QString& line) { cloudLog << line; };
        window.setting = &setting;
        window.melderToCloud = &registrierung;
        // Without a pause the uploads follow one another at once and the waits stay short.
        window.uploadPauseMs = 0;
        window.Uebernehme(daten());
        // The host decides which part the peer plays. The cloud answers each request with code 0
        // and its own MId; the gateway looks up the path and answers 404 for an id that is not in
        // the map.
        peer.setHandler([this](const HttpsPeer::Request& r) {
            if (r.host == kCloudHost) {
                const int mid = messageOf(r)["MId"].get<int>();
                return HttpsPeer::Response::json(
                    QStringLiteral(R"({"MId":%1,"code":0,"infoStr":"Melder %1"})").arg(mid).toUtf8());
            }
            const auto it = anlagen.find(r.path);
            return it == anlagen.end() ? HttpsPeer::Response::httpError(404) : HttpsPeer::Response::json(*it);
        });
        anlagen[QStringLiteral("/api/clss/anlage/A-1")] = kAnlageA;
        // The key is the decoded path. A question mark sent unencoded would end the path early,
        // and this entry would not be found.
        anlagen[QStringLiteral("/api/clss/anlage/B 2/x?y")] = kAnlageB;
    }
    void TearDown() override
    {
        // The proxy and the extra CA file are settings of the whole process, so they are reset for
        // the tests that follow.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FmCloudAPI = nullptr;
        FmSystemLib = nullptr;
    }

    QString memo() const { return window.cxMemo1->toPlainText(); }

    // Types the id and reads; true when the read has ended.
    bool auslesen(const QString& id)
    {
        // The result says nothing about success: a failed read ends too, so the caller has to
        // check the buttons, the model or the dialogs.
        window.cxTextEdit2->setText(id);
        window.cxButton1->click();
        return waitFor([&] { return !window.readRunning(); });
    }

    // Members are destroyed in reverse order. The database comes first and so outlives the
    // windows; the read window comes last and so goes before the setting and registration objects
    // it points to.
    AppDatabase app;
    HttpsPeer peer{{kGateway, kCloudHost}};
    QMap<QString, QByteArray> anlagen;
    TFmSystemLib system;
    TFmCloudAPI api;
    TFrmCLSS_Setting setting;
    TFrmMelderToCloud registrierung{TFrmMelderToCloud::Variant::Clss};
    QStringList cloudLog;
    TFrmCLSS_ReadAusAnlage window;
};

TEST_F(ClssReadTest, ReadsListsExportsAndRegistersTheConfiguration)
{
    // FormShow takes the id of the last check from here into the input field.
    api.stCLSS_String = QStringLiteral("A-1");
    ASSERT_TRUE(window.FormShow());
    EXPECT_EQ(window.cxTextEdit2->text(), QStringLiteral("A-1"));
    EXPECT_EQ(window.cxLabel1->text(), QStringLiteral("https://gateway.clss.test/api/clss/anlage/"));
    // The hand-over stays locked until a read has succeeded.
    EXPECT_FALSE(window.cxButton2->isEnabled());

    window.cxButton1->click();
    // The click returns before the answer is handled, so the running state and the locked button
    // can be checked here without a race.
    EXPECT_TRUE(window.readRunning());
    EXPECT_FALSE(window.cxButton1->isEnabled()) << "one read at a time";
    ASSERT_TRUE(waitFor([&] { return !window.readRunning(); }));
    EXPECT_TRUE(window.cxButton2->isEnabled()) << memo().toStdString();

    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& get = peer.requests()[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.host, kGateway);
    EXPECT_EQ(get.path, QStringLiteral("/api/clss/anlage/A-1"));
    EXPECT_EQ(get.headers.value("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(get.headers.value("accept"), "application/json");

    // The model and the grid.
    EXPECT_EQ(ClssLib::CLSSAnlage.systemGuid, QStringLiteral("guid-a"));
    EXPECT_EQ(ClssLib::CLSSAnlage.ownershipCode, QStringLiteral("OWN-A"));
    ASSERT_EQ(ClssLib::CLSSAnlage.recNodes.size(), 1);
    ASSERT_EQ(ClssLib::CLSSAnlage.recAnlagenMatrix.size(), 4);
    EXPECT_EQ(ClssLib::CLSSAnlage.recAnlagenMatrix[1].itSelbstTextJN, 1);
    // Rows follow the order of the points in the JSON, so row 2 is the control group and row 3 the
    // point whose label is a number.
    const QList<ClssPointRow>& rows = window.virtMelder.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].SG, QStringLiteral("NEIN"));
    EXPECT_EQ(rows[0].DeviceLabel, QStringLiteral("Flur EG"));
    // The JSON does give this detector the zone label "Rathaus EG", but a row shows a zone label
    // only for a control group.
    EXPECT_TRUE(rows[0].ZoneLabel.isEmpty());
    EXPECT_EQ(rows[1].isSelbstest, 1);
    // Column 1 shows the self-test mark as a check box; row 1 is "Heat Self-Test".
    EXPECT_EQ(window.virtMelder.data(window.virtMelder.index(1, 1), Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(rows[2].SG, QStringLiteral("JA"));
    EXPECT_EQ(rows[2].DeviceLabel, QStringLiteral("Lüftung Keller"));
    EXPECT_EQ(rows[2].ZoneLabel, QStringLiteral("Lüftung Keller"));
    // The JSON has pointZoneAddress 4 here; a control group stands for its whole group, so its row
    // has detector number 0.
    EXPECT_EQ(rows[2].Melder, 0);
    // This point has no nodeNumber in the JSON, and the row then shows 1.
    EXPECT_EQ(rows[2].nodeNumber, QStringLiteral("1"));
    EXPECT_TRUE(rows[3].DeviceLabel.isEmpty()) << "a number where a text belongs reads as empty";
    EXPECT_TRUE(memo().contains(QStringLiteral("Anlagentyp ESSER\nDeviceAdr  2.9\n")));
    EXPECT_TRUE(memo().contains(QStringLiteral("Selbsttext 1\nSteuergruppe NEIN ")));
    EXPECT_TRUE(memo().contains(QStringLiteral("GrpText    Lüftung Keller\n")));

    // The export.
    {
        // The expected dialog has to be set up before the action, since the message appears while
        // the action runs.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Plain, QStringLiteral("CSV Datei wurde in "));
        window.dxBarButton2->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // The name is made of the contract number, the system number and the technician number: 0815,
    // 4711 and 17.
    EXPECT_EQ(window.lastExportPath(), app.base.filePath(QStringLiteral("Export/0815_4711_17.csv")));
    QFile csv(window.lastExportPath());
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The file is written in the ANSI code page; read as UTF-8, the umlauts in "Küche" and
    // "Lüftung" would not compare equal.
    const QString exported = platform::fromAnsi(csv.readAll());
    // Lines end with CR and LF. The point without a label is written as "nicht vorhanden", while
    // its grid row stays empty, and the control group keeps its number 0.
    EXPECT_EQ(exported, QStringLiteral("Gruppe;Nummer;Meldetext;Typ\r\n3;1;Flur EG;Optical Smoke\r\n"
                                       "3;2;Küche;Heat Self-Test\r\n9;0;Lüftung Keller;Control\r\n"
                                       "4;1;nicht vorhanden;Manual Call\r\n"));

    // The registration: one request per row in order.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                       DialogButton::Ja);
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Daten wurden in die Cloud geladen."));
        window.dxBarButton1->trigger();
        // The upload goes on after the action has returned. The closing message is the second
        // dialog, so its answer marks the end of the last request.
        ASSERT_TRUE(waitFor([&] { return dialogs.allAnswered(); }));
    }
    // One read from the gateway and four uploads.
    ASSERT_EQ(peer.requests().size(), 5);
    // The control group goes out as "SG9" with "00", while a detector sends its plain numbers,
    // without leading zeros.
    const QList<std::pair<std::string, std::string>> expected{{"3", "1"}, {"3", "2"}, {"SG9", "00"}, {"4", "1"}};
    for (int i = 0; i < 4; ++i) {
        // Request 0 was the gateway read, so row i belongs to request i + 1. The MId counts from 1
        // as well.
        const nlohmann::json m = messageOf(peer.requests()[i + 1]);
        EXPECT_EQ(peer.requests()[i + 1].host, kCloudHost);
        EXPECT_EQ(m["MId"], i + 1);
        EXPECT_EQ(m["param3"], expected[i].first) << i;
        EXPECT_EQ(m["param4"], expected[i].second) << i;
    }
    // The memo starts with the upload lines, so the listing of the read before it has been
    // cleared.
    EXPECT_TRUE(memo().startsWith(QStringLiteral("Nr. 1 von 4 Sende ID 1 Flur EG\n")));
    EXPECT_TRUE(memo().contains(QStringLiteral("(Code 0)")));
    // ID 2 belongs to the second row, the self-test device, so its log line has to end with the
    // mark 1.
    const QStringList zweiter = cloudLog.filter(QStringLiteral("Melder Anlegen -> ID 2, "));
    ASSERT_EQ(zweiter.size(), 1) << cloudLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(zweiter[0].endsWith(QStringLiteral(", 1"))) << "the self-test mark";
    // Null means that no wait cursor is left over from the upload.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The log file.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde "));
        window.dxBarButton3->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    QFile log(window.lastLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));

    // The token went only into the gateway's request.
    for (int i = 1; i < peer.requests().size(); ++i) {
        const HttpsPeer::Request& r = peer.requests()[i];
        EXPECT_FALSE(r.headers.contains("authorization")) << i;
        EXPECT_FALSE(QString::fromUtf8(r.query.toString(QUrl::FullyDecoded).toUtf8() + r.body).contains(kToken));
    }
    EXPECT_FALSE(memo().contains(kToken));
    EXPECT_FALSE(cloudLog.join(QLatin1Char('\n')).contains(kToken));
    EXPECT_FALSE(exported.contains(kToken));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(kToken));
}

// The id is one percent-encoded path segment, and a second system read
// after the first shows none of its texts.
TEST_F(ClssReadTest, SecondSystemWithAnEncodedIdReplacesTheFirst)
{
    ASSERT_TRUE(window.FormShow());
    ASSERT_TRUE(auslesen(QStringLiteral("A-1")));
    ASSERT_EQ(window.virtMelder.count(), 4);
    // The outer blanks are typing noise and get trimmed, while the blank inside the id belongs to
    // it and is sent.
    ASSERT_TRUE(auslesen(QStringLiteral(" B 2/x?y ")));
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_EQ(peer.requests()[1].path, QStringLiteral("/api/clss/anlage/B 2/x?y"));
    // An unencoded question mark would have turned "y" into a query.
    EXPECT_TRUE(peer.requests()[1].query.isEmpty());

    // The count drops from 4 to 1; a read that appended would show 5.
    ASSERT_EQ(window.virtMelder.count(), 1);
    EXPECT_EQ(window.virtMelder.rows()[0].DeviceLabel, QStringLiteral("Aula"));
    EXPECT_EQ(ClssLib::CLSSAnlage.systemGuid, QStringLiteral("guid-b"));
    ASSERT_EQ(ClssLib::CLSSAnlage.recAnlagenMatrix.size(), 1);
    ASSERT_EQ(ClssLib::CLSSAnlage.recBuildings.size(), 1);
    // Detector 3/1 existed only in the first system, so a hit here would come from stale matrix
    // entries.
    EXPECT_EQ(ClssLib::CLSSAnlage.GetMelderBezeichnung(QStringLiteral("3"), QStringLiteral("1"), false),
              QString::fromLatin1(ClssLib::kUnbekannt));
    for (const QString& alt : {QStringLiteral("Flur EG"), QStringLiteral("Lüftung Keller"), QStringLiteral("Rathaus")})
        EXPECT_FALSE(memo().contains(alt)) << alt.toStdString();
    EXPECT_EQ(ClssLib::CLSSAnlage.GetMelderBezeichnung(QStringLiteral("1"), QStringLiteral("1"), false),
              QStringLiteral("Aula"));
}

// Failures name the reason, never the address or the token; the window stays usable.
TEST_F(ClssReadTest, FailuresShowTheReasonOnly)
{
    // Valid JSON with a node but without "points". The node is stored before the missing list is
    // noticed, and the check after the loop relies on that.
    anlagen[QStringLiteral("/api/clss/anlage/kaputt")] = R"({"ownershipCode":"O","systemGuid":"g",
        "buildings":[{"buildingId":1,"name":"B","nodes":[{"id":1,"panelType":"P","nodeAddress":"1"}]}]})";
    // Also valid JSON, but the outermost value is an array.
    anlagen[QStringLiteral("/api/clss/anlage/liste")] = "[1,2]";
    const struct {
        QString id;
        QString reason;
    } cases[] = {
        {QStringLiteral("fehlt"), QStringLiteral("HTTP Status 404")},
        {QStringLiteral("liste"), QStringLiteral("kein JSON Objekt")},
        {QStringLiteral("kaputt"), QStringLiteral("\"points\"")},
    };
    ASSERT_TRUE(window.FormShow());
    for (const auto& c : cases) {
        // A new script for each case, so that the last dialog shown belongs to this id.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Fehler beim Abrufen der Daten: "));
        ASSERT_TRUE(auslesen(c.id));
        // Has to stop the test on failure, because last() on an empty list is not allowed.
        ASSERT_TRUE(dialogs.allAnswered()) << c.id.toStdString();
        const QString text = dialogs.shown().last().text;
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_FALSE(text.contains(kGateway)) << text.toStdString();
        EXPECT_FALSE(text.contains(kToken));
        EXPECT_FALSE(memo().contains(kGateway + QStringLiteral("/api")));
        // No read has succeeded in this test, so the hand-over stays locked while the next attempt
        // is possible.
        EXPECT_FALSE(window.cxButton2->isEnabled());
        EXPECT_TRUE(window.cxButton1->isEnabled());
    }
    EXPECT_EQ(ClssLib::CLSSAnlage.recNodes.size(), 1) << "entries made before the error stay";

    // An empty id sends nothing.
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Bitte geben sie eine CLSS Anlagen ID ein."));
    const qsizetype before = peer.requests().size();
    window.cxTextEdit2->setText(QStringLiteral("  "));
    window.cxButton1->click();
    EXPECT_TRUE(dialogs.allAnswered());
    // Lets the event loop run for a moment; a request sent by mistake would not have reached the
    // peer yet, and the count would prove nothing.
    QTest::qWait(20);
    EXPECT_EQ(peer.requests().size(), before);
}

// Without a gateway host the window warns and does not open; the wizard's
// check answer of another system leaves no id behind.
TEST_F(ClssReadTest, WithoutApiLinkTheWindowWarnsAndCloses)
{
    // Takes away the default host that SetUp stored. The test enters no other host, so none is
    // left to build a link from.
    OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), QString());
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("Kein API Link vorhanden, tragen Sie zunächst einen "
                                                       "API-Link in den CLSS-Einstellungen ein."));
    window.Zeige(daten());
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(peer.requests().isEmpty());
}

// "Wartung starten" hands the system data over and closes the window.
TEST_F(ClssReadTest, WartungStartenHandsOverTheSystem)
{
    ASSERT_TRUE(window.FormShow());
    ASSERT_TRUE(auslesen(QStringLiteral("A-1")));
    // The optional tells a missing call from a call with empty data.
    std::optional<Daten> handed;
    QString guid;
    window.onWartungStarten = [&](const Daten& d) {
        handed = d;
        // Read inside the callback, to show that the model is still filled at the moment of the
        // hand-over.
        guid = ClssLib::CLSSAnlage.systemGuid;
    };
    window.cxButton2->click();
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->stVertragsNr, QStringLiteral("0815"));
    EXPECT_EQ(handed->stAnlagenNr, QStringLiteral("4711"));
    EXPECT_EQ(handed->stProjekBez, QStringLiteral("Rathaus"));
    EXPECT_EQ(handed->itHerstellerInd, 7);
    EXPECT_EQ(guid, QStringLiteral("guid-a"));
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

// The start-up code opens this window for the wizard's CLSS hand-over, with
// the id of the last check.
TEST(ClssReadStartup, TheWizardsHandOverShowsTheReadWindow)
{
    AppDatabase app;
    OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), kGateway);
    // The result is kept to the end of the test, while the global windows set up by this call are
    // in use.
    const auto modules = startup::createModules();
    ASSERT_TRUE(FrmCLSS_ReadAusAnlage);
    ASSERT_TRUE(FmWartungsStartNeu->module.clssLesen);
    ASSERT_TRUE(FmCloudAPI);
    // Can only be set now, since the cloud object is there after createModules().
    FmCloudAPI->stCLSS_String = QStringLiteral("c-17");
    int shown = 0;
    // The script has to be in place before the hand-over opens the modal window. It makes its
    // checks while the window is open, and the value it returns is the dialog result.
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, FrmCLSS_ReadAusAnlage);
        EXPECT_EQ(FrmCLSS_ReadAusAnlage->windowTitle(), QStringLiteral("Daten aus der Anlage lesen"));
        EXPECT_EQ(FrmCLSS_ReadAusAnlage->anlage.stVertragsNr, QStringLiteral("0815"));
        EXPECT_EQ(FrmCLSS_ReadAusAnlage->anlage.itHerstellerInd, 7);
        EXPECT_EQ(FrmCLSS_ReadAusAnlage->cxTextEdit2->text(), QStringLiteral("c-17"));
        ++shown;
        return int(QDialog::Rejected);
    });
    FmWartungsStartNeu->module.clssLesen(daten());
    // Without this count the checks inside the script could be skipped unnoticed.
    EXPECT_EQ(shown, 1);
}

}  // namespace
