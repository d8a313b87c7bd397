/*
 * Drives the window that reads the detector list from a dc3500 panel: connect, ask for the state,
 * fetch the configuration once the panel is ready, fill the grid, then export it, register it in
 * the cloud or start the maintenance. The fixture wires the window to fresh modules through their
 * global pointers and to a scripted panel; auslesen() presses the button and readDone() waits for
 * the finished read. Progress and errors are checked through memo and status bar, dialogs through
 * ScriptedDialogs or ModalScript, which must be in place before the action that opens one.
 */
#include "netpanels/dc3500read.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/meldertocloud.h"
#include "netpanels/dc3500link.h"
#include "netpanels/gltlib.h"
#include "peers/dc3500peer.h"
#include "peers/httpspeer.h"
#include "platform/codepage.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/modalscript.h"
#include "support/eventwait.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"
#include "workflow/gltlog.h"
#include "workflow/rohdaten.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using Detector = Dc3500Peer::Detector;
using Daten = TFmWartungsStartNeu::Anlagendaten;
using platform::DialogButton;
using platform::DialogKind;

const QString kCloudHost = QStringLiteral("api.tenant.brelinka.test");

// The system handed over by the wizard. The values are assigned by position: 0815 is the system
// number and 4711 the contract, which come back in the export name 4711_0815_17.csv with the
// technician 17 at the end.
Daten daten()
{
    return {QStringLiteral("0815"),
            QStringLiteral("4711"),
            QStringLiteral("Rathaus"),
            QStringLiteral("Detectomat"),
            1,
            QStringLiteral("dc3500 GLT"),
            3};
}

// Parsing with exceptions off turns text that is no JSON into a discarded value, which is no
// object and so gives -1.
int midOf(const HttpsPeer::Request& request)
{
    const nlohmann::json message = nlohmann::json::parse(
        request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString(), nullptr, false);
    return message.is_object() && message["MId"].is_number_integer() ? message["MId"].get<int>() : -1;
}

nlohmann::json messageOf(const HttpsPeer::Request& request)
{
    return nlohmann::json::parse(
        request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded).toStdString(), nullptr, false);
}

// The read window with its logs, a scripted panel and the cloud's peer.
class Dc3500ReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.isListening());
        // The window reaches the modules through these globals, so they are set before it is used
        // for the first time.
        FrmGLT_Log = &gltLog;
        FmRohdaten = &rohdaten;
        FmSystemLib = &system;
        FmCloudAPI = &api;
        api.strTechnikerNr = QStringLiteral("17");
        system.strCloudAPI_Link = QStringLiteral("https://") + kCloudHost;
        system.strTechnikerNr = QStringLiteral("17");
        window.melderToCloud = &registrierung;
        // No pause between uploads, since a test sends 350 of them.
        window.uploadPauseMs = 0;
        window.Uebernehme(daten());
        // The address is a global that outlives the fixture; cleared here, it can only hold what
        // the test's own read has set.
        glt::stIP_Adresse.clear();
    }
    void TearDown() override
    {
        // Proxy and CA file are process-wide settings and would reach into the next test.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        // Runs before the members are destroyed, so no global points to a module that is gone.
        FmCloudAPI = nullptr;
        FmSystemLib = nullptr;
        FmRohdaten = nullptr;
        FrmGLT_Log = nullptr;
    }

    // Empty lines are skipped, so an empty memo gives an empty list and isEmpty() can be used to
    // wait for output.
    QStringList memo() const { return window.cxMemo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString status() const { return window.statusBar->currentMessage(); }

    // Points the window at the scripted panel and presses "Auslesen".
    void auslesen()
    {
        window.cxTextEdit1->setText(panel.host());
        window.cxTextEdit2->setText(QString::number(panel.port()));
        window.cxButton1->click();
    }
    bool readDone()
    {
        // The button alone is not enough: it stays enabled after an earlier read. The panel must
        // have no open connection either, since the window hangs up when it has the configuration.
        return waitFor([&] { return window.cxButton2->isEnabled() && panel.connectionCount() == 0; });
    }

    // Members are destroyed in reverse order: the window goes first, then the panel and the
    // modules, and the folder last.
    TempBase base;
    TFrmGLT_Log gltLog;
    TFmRohdaten rohdaten;
    TFmSystemLib system;
    TFmCloudAPI api;
    TFrmMelderToCloud registrierung{TFrmMelderToCloud::Variant::Dc3500};
    Dc3500Peer panel;
    TFrmDectomat_GLT_Read window;
};

// Several hundred detectors, split into small TCP pieces, are read
// completely, listed by group, exported and registered in row order.
TEST_F(Dc3500ReadTest, ReadsExportsAndRegistersSeveralHundredDetectors)
{
    QList<Detector> detectors = Dc3500Peer::sampleDetectors(350);
    std::reverse(detectors.begin(), detectors.end());  // the grid sorts by group
    // Index 5 of the reversed list is entry 344 before reversing (350 - 1 - 5), whose text is
    // "Lager 345"; the CSV check below looks for it.
    detectors[5].type = QStringLiteral("sym_unbekannt");
    panel.setDetectors(detectors);
    panel.setSplitting(7, 13);
    auslesen();
    ASSERT_TRUE(readDone()) << memo().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(panel.commandNames(), (QStringList{QStringLiteral("getFcpState"), QStringLiteral("getConfig")}));
    EXPECT_EQ(glt::stIP_Adresse, panel.host());
    const QStringList lines = memo();
    const QStringList expected{QStringLiteral("Verbunden, prüfe Dectomat dc 3500+ Anlagen Zustand"),
                               QStringLiteral("-> prüfe Zustand von dc3500"),
                               QStringLiteral("→ fcpState erhalten"),
                               QStringLiteral("→ mit Anlage verbunden"),
                               QStringLiteral("-> Sende Anfrage an dc3500 GLT"),
                               QStringLiteral("→ Config erhalten"),
                               QStringLiteral("350 Melder gelesen, 0 übersprungen")};
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_TRUE(gltLog.lines().join(QLatin1Char('\n')).contains(QStringLiteral("350 Melder gelesen")));

    ASSERT_EQ(window.virtDetectors.count(), 350);
    // The expected order is built independently: the same odd type is put at 344, the list is
    // reversed as it was sent, and a stable sort by zone keeps that sequence inside each group.
    QList<Detector> sorted = Dc3500Peer::sampleDetectors(350);
    sorted[350 - 1 - 5].type = QStringLiteral("sym_unbekannt");
    std::reverse(sorted.begin(), sorted.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Detector& a, const Detector& b) { return a.zone < b.zone; });
    for (int i = 0; i < 350; ++i) {
        const GetConfigLib::DetectorRow& r = window.virtDetectors.rows()[i];
        // ASSERT instead of EXPECT, so a shift by one row stops at the first mismatch instead of
        // failing hundreds of times.
        ASSERT_EQ(r.Zone, sorted[i].zone) << i;
        ASSERT_EQ(r.Detector, sorted[i].number) << i;
        ASSERT_EQ(r.Bezeichnung, sorted[i].text) << i;
        ASSERT_EQ(r.Meldertyp, sorted[i].type) << i;
        ASSERT_EQ(r.Serialnummer, sorted[i].serial) << i;
        ASSERT_EQ(r.Herstellerdatum, GetConfigLib::GetHerstellerDate(sorted[i].serial)) << i;
    }
    EXPECT_EQ(window.cxGrid1->model()->rowCount(), 350);

    // The CSV file.
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Plain, QStringLiteral("CSV Datei wurde in "));
        window.dxBarButton2->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    const QString path = base.filePath(QStringLiteral("Export/4711_0815_17.csv"));
    EXPECT_EQ(window.lastExportPath(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is in the ANSI code page with CR LF line ends. Splitting gives 352 parts: the
    // heading, 350 rows and the empty rest after the last line end.
    const QStringList csv = platform::fromAnsi(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(csv.size(), 352);
    EXPECT_EQ(csv[0], QStringLiteral("Gruppe;Nummer;Meldetext;Typ"));
    EXPECT_TRUE(csv[351].isEmpty());
    glt::InitMelderTypenMap();
    for (int i = 0; i < 350; ++i)
        ASSERT_EQ(csv[i + 1],
                  QStringLiteral("%1;%2;%3;%4")
                      .arg(sorted[i].zone)
                      .arg(sorted[i].number)
                      .arg(sorted[i].text, glt::GetMelderTyp(sorted[i].type)))
            << i;
    EXPECT_TRUE(csv.contains(QStringLiteral("11;25;Lager 345;n/a"))) << "unknown symbol";

    // The registration: one request per row in order, the second refused.
    HttpsPeer cloud{{kCloudHost}};
    ASSERT_TRUE(cloud.isListening());
    ASSERT_TRUE(routeRequestsTo(cloud));
    // The reply echoes the id, and only message 2 gets code 3: {"MId":2,"code":3,"infoStr":"Melder
    // 2"}. The marker %1 stands twice in the text and both are filled by the first arg().
    cloud.setHandler([](const HttpsPeer::Request& request) {
        const int mid = midOf(request);
        const int code = mid == 2 ? 3 : 0;
        return HttpsPeer::Response::json(
            QStringLiteral(R"({"MId":%1,"code":%2,"infoStr":"Melder %1"})").arg(mid).arg(code).toUtf8());
    });
    {
        // Answering no must leave no trace: no upload running, no wait cursor, and after 50 ms of
        // event loop still no request.
        ScriptedDialogs nein;
        nein.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                    DialogButton::Nein);
        window.dxBarButton1->trigger();
        EXPECT_TRUE(nein.allAnswered());
        EXPECT_FALSE(window.uploadRunning());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QTest::qWait(50);
        EXPECT_TRUE(cloud.requests().isEmpty());
    }
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"),
                   DialogButton::Ja);
    dialogs.expect(DialogKind::Warnung, QString());
    window.dxBarButton1->trigger();
    // The upload goes on in the event loop after the trigger has returned; the closing warning is
    // the last expected dialog and so marks its end.
    EXPECT_TRUE(window.uploadRunning());
    ASSERT_TRUE(waitFor([&] { return dialogs.allAnswered(); }, 60000)) << cloud.requests().size();
    ASSERT_EQ(cloud.requests().size(), 350);
    for (int i = 0; i < 350; ++i) {
        const nlohmann::json m = messageOf(cloud.requests()[i]);
        // Ids count from 1, so row i is message i + 1; group and number travel as strings.
        ASSERT_EQ(m["MId"], i + 1);
        ASSERT_EQ(m["param1"], "4711");
        ASSERT_EQ(m["param2"], "0815");
        ASSERT_EQ(m["param3"], std::to_string(sorted[i].zone)) << i;
        ASSERT_EQ(m["param4"], std::to_string(sorted[i].number)) << i;
        ASSERT_EQ(m["param6"], sorted[i].type.toStdString()) << i;
        ASSERT_EQ(m["param7"], sorted[i].text.toStdString()) << i;
    }
    EXPECT_EQ(registrierung.strProjektName, QStringLiteral("Rathaus"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QStringList sent = memo();
    EXPECT_EQ(sent.value(0), QStringLiteral("Nr. 1 von 350 Sende ID 1 ") + sorted[0].text);
    EXPECT_EQ(sent.value(1), QStringLiteral("ANTWORT ID 1 Melder in die Cloud senden \"Melder 1\" (Code 0)"));
    EXPECT_EQ(sent.value(3), QStringLiteral("ANTWORT ID 2 Melder in die Cloud senden \"Melder 2\" (Code 3)"));
    EXPECT_EQ(sent.size(), 700);
    EXPECT_TRUE(dialogs.shown().last().text.contains(QStringLiteral("1"))) << "names what was refused";
}

// Entries without a type and detectors without a valid date: every one is
// accounted for in the memo, the dated ones are shown.
TEST_F(Dc3500ReadTest, ConfigurationWithSkippedEntriesAndUnknownDates)
{
    QList<Detector> detectors = Dc3500Peer::sampleDetectors(5);
    // The entry at index 2 is skipped and named "Eintrag 3", since the memo counts from one. The
    // two after it move up, so indexes 3 and 4 become rows 2 and 3.
    detectors[2].withType = false;
    detectors[3].serial = QStringLiteral("310221000777");
    detectors[4].serial.clear();
    panel.setDetectors(detectors);
    auslesen();
    ASSERT_TRUE(readDone());
    ASSERT_EQ(window.virtDetectors.count(), 4);
    EXPECT_EQ(window.virtDetectors.rows()[2].Herstellerdatum, QStringLiteral("nicht bekannt"));
    EXPECT_EQ(window.virtDetectors.rows()[3].Herstellerdatum, QStringLiteral("nicht bekannt"));
    EXPECT_EQ(window.virtDetectors.rows()[3].Serialnummer, QStringLiteral("nicht vorhanden"));
    const QStringList lines = memo();
    EXPECT_TRUE(lines.contains(QStringLiteral("Melder Eintrag 3 übersprungen: kein detectorType")));
    EXPECT_TRUE(lines.contains(QStringLiteral("4 Melder gelesen, 1 übersprungen")));
}

// Not ready: the link stays open, pings are answered and every other message
// is logged; a later "ready" true fetches the configuration.
TEST_F(Dc3500ReadTest, WaitsForReadinessAndLogsEveryMessageType)
{
    panel.setReady(false);
    panel.setDetectors(Dc3500Peer::sampleDetectors(3));
    auslesen();
    ASSERT_TRUE(waitFor([&] { return memo().join(QLatin1Char('\n')).contains(QStringLiteral("NICHT BEREIT")); }));
    EXPECT_FALSE(window.bConnectMitAnlage);
    EXPECT_TRUE(window.SendSocket->isConnected());
    EXPECT_TRUE(memo().last().startsWith(QStringLiteral("→ ANLAGE IST NICHT BEREIT, Bitte Anlagenzustand prüfen {")));

    // Pairs a message type with the beginning of its memo line; the beginning is enough because an
    // unknown type is followed by the raw message.
    const struct {
        const char* type;
        const char* line;
    } cases[] = {
        {"date", "→ Datum / Uhrzeit erhalten"},         {"fcpreset", "→ Reset Event erhalten"},
        {"ledstates", "→ LED State erhalten"},          {"clearevent", "→ Clear Event erhalten"},
        {"buzzerstate", "→ Buzzer State erhalten"},     {"cmdresponsefinished", "→ cmdResponseFinished erhalten"},
        {"irgendwas", "→ Unbekannter Typ irgendwas {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        window.cxMemo1->clear();
        panel.sendPlain(QString::fromLatin1(c.type));
        ASSERT_TRUE(waitFor([&] { return !memo().isEmpty(); }));
        EXPECT_TRUE(memo().first().startsWith(QString::fromUtf8(c.line))) << memo().first().toStdString();
    }
    window.cxMemo1->clear();
    panel.sendEvent({});
    ASSERT_TRUE(waitFor([&] { return memo().contains(QStringLiteral("→ Event erhalten")); }));
    panel.ping(3, 4);
    ASSERT_TRUE(waitFor([&] { return panel.pongs().size() == 1; }));
    EXPECT_TRUE(memo().contains(QStringLiteral("→ Ping empfangen")));
    // The peer records the pong among the commands, and no getConfig is there: nothing was fetched
    // while the panel was not ready.
    EXPECT_EQ(panel.commandNames(), (QStringList{QStringLiteral("getFcpState"), QStringLiteral("pong")}));

    // "True" is not ready; true is.
    panel.sendRaw(R"({"type" : "fcpstate", "ready" : "True"})");
    // The string "True" sent before is no boolean and must not start the read; this real boolean
    // does.
    panel.sendRaw(R"({"type" : "fcpstate", "ready" : true})");
    ASSERT_TRUE(readDone());
    EXPECT_TRUE(window.bConnectMitAnlage);
    EXPECT_EQ(window.virtDetectors.count(), 3);
    EXPECT_EQ(panel.commandNames().last(), QStringLiteral("getConfig"));
}

// "Connection Timeout" reconnects from a timer: the window keeps working
// meanwhile. Another error is only logged.
TEST_F(Dc3500ReadTest, ConnectionTimeoutReconnectsByTimer)
{
    // A panel that is not ready keeps the link open after the state reply, so the errors arrive on
    // a live connection.
    panel.setReady(false);
    auslesen();
    ASSERT_TRUE(waitFor([&] { return panel.commandNames().size() == 1; }));
    panel.sendError(QStringLiteral("Anderer Fehler"));
    ASSERT_TRUE(waitFor([&] { return memo().join(QLatin1Char('\n')).contains(QStringLiteral("Anderer Fehler")); }));
    EXPECT_FALSE(window.SendSocket->reconnectPending());
    // An error whose text is a number is reported as an invalid value and starts no reconnect.
    panel.sendRaw(R"({"type" : "error", "msg" : 5})");
    ASSERT_TRUE(waitFor([&] { return memo().last().startsWith(QStringLiteral("Ungültiger Wert: ")); }));
    EXPECT_FALSE(window.SendSocket->reconnectPending());
    EXPECT_TRUE(window.SendSocket->isConnected());

    QElapsedTimer clock;
    panel.sendError(QStringLiteral("Connection Timeout"));
    ASSERT_TRUE(waitFor([&] { return memo().contains(QStringLiteral("Neustart nach Error")); }));
    // Started only after the memo shows the restart, so the measured time is a little shorter than
    // the pause and the lower bound of two seconds is on the strict side.
    clock.start();
    EXPECT_TRUE(window.SendSocket->reconnectPending());
    EXPECT_TRUE(memo().join(QLatin1Char('\n')).contains(QStringLiteral("Error --> {")));
    // The window answers while it waits.
    QTest::keyClick(&window, Qt::Key_F2);
    // F2 puts the preset port into the field, which proves that input is handled during the pause;
    // the peer's port is then written back.
    EXPECT_EQ(window.cxTextEdit2->text(), QStringLiteral("55774"));
    window.cxTextEdit2->setText(QString::number(panel.port()));
    // Below two seconds the pause cannot be over yet, so the checks above ran during it, with a
    // single connection seen.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(panel.connectionsSeen(), 1);

    panel.setReady(true);
    ASSERT_TRUE(waitFor([&] { return panel.connectionsSeen() == 2; }, 6000));
    EXPECT_GE(clock.elapsed(), 2000);
    ASSERT_TRUE(readDone());
    EXPECT_EQ(panel.commandNames(),
              (QStringList{QStringLiteral("getFcpState"), QStringLiteral("getFcpState"), QStringLiteral("getConfig")}));
}

// A refused connection and a bad value: memo and status bar, no dialog (the
// test main fails on any), and the values after the bad one still count.
TEST_F(Dc3500ReadTest, SocketErrorsAndBadValuesShowNoDialog)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    window.cxTextEdit1->setText(QStringLiteral("127.0.0.1"));
    window.cxTextEdit2->setText(QString::number(closedPort));
    window.cxButton1->click();
    ASSERT_TRUE(waitFor([&] { return !status().isEmpty() && !memo().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] {
        return !window.SendSocket->isConnected() && status().contains(QStringLiteral("refused"), Qt::CaseInsensitive);
    })) << status().toStdString();
    EXPECT_FALSE(window.cxButton2->isEnabled());

    panel.setReady(false);
    panel.setDetectors(Dc3500Peer::sampleDetectors(2));
    auslesen();
    ASSERT_TRUE(waitFor([&] { return panel.commandNames().size() == 1; }));
    window.statusBar->clearMessage();
    const int before = int(memo().size());
    // The list opened with a bracket is closed by a brace, so this is no JSON; the good state
    // right behind it must still start the read.
    panel.sendRaw(R"({"type" : "config", "config" : {"detectors" : [}} )");
    panel.sendRaw(R"({"type" : "fcpstate", "ready" : true})");
    ASSERT_TRUE(readDone());
    const QStringList after = memo().mid(before);
    EXPECT_TRUE(after.join(QLatin1Char('\n')).contains(QStringLiteral("ungültiger Wert")))
        << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window.virtDetectors.count(), 2);

    // A configuration without a detector list keeps the link open.
    window.cxMemo1->clear();
    panel.setReady(false);
    auslesen();
    // Three commands by now: state and configuration of the read that succeeded, then the new
    // state query.
    ASSERT_TRUE(waitFor([&] { return panel.commandNames().size() == 3; }));
    panel.sendRaw(R"({"type" : "config", "config" : {"zones" : []}})");
    ASSERT_TRUE(waitFor([&] { return memo().join(QLatin1Char('\n')).contains(QStringLiteral("Fehler beim Lesen")); }));
    EXPECT_TRUE(window.SendSocket->isConnected());
    EXPECT_TRUE(window.cxButton2->isEnabled()) << "stays as it was";
    EXPECT_FALSE(status().isEmpty());
}

// The CSV name is checked; an empty grid and an unsafe name write nothing.
TEST_F(Dc3500ReadTest, ExportRefusesAnEmptyGridAndAnUnsafeName)
{
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, QStringLiteral("Keine Daten zum exportieren vorhanden."));
        window.dxBarButton2->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // Group 2 is added before group 1, and one text holds a semicolon and quotes, so the file
    // below shows sorting and quoting.
    window.virtDetectors.AddDetectors({2, 1, QStringLiteral("010325"), QStringLiteral("Tür; \"Süd\""),
                                       QStringLiteral("01.03.2025"), QStringLiteral("sym_bma_ot")});
    window.virtDetectors.AddDetectors({1, 9, QStringLiteral("010325"), QStringLiteral(" Flur "),
                                       QStringLiteral("01.03.2025"), QStringLiteral("sym_bma_wmd")});
    // A step up the tree, a colon, a control character and a backslash. The literal is split after
    // \x01 because a hex escape takes in all hex digits that follow, and 11 would become part of
    // it.
    for (const char* contract : {"../4711", "47:11",
                                 "47\x01"
                                 "11",
                                 "47\\11"}) {
        SCOPED_TRACE(contract);
        Daten d = daten();
        d.stVertragsNr = QString::fromLatin1(contract);
        // Taking over new data keeps the grid, so each refusal is due to the name and not to
        // missing rows.
        window.Uebernehme(d);
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("ist nicht zulässig"));
        window.dxBarButton2->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(window.lastExportPath().isEmpty());
    }
    // The name is checked before the folder is created, so not even an empty Export folder is
    // left.
    EXPECT_FALSE(QDir(base.filePath(QStringLiteral("Export"))).exists());
    EXPECT_EQ(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

    window.Uebernehme(daten());
    // Blanks around the technician number are trimmed: the name still ends in _17.
    api.strTechnikerNr = QStringLiteral(" 17 ");
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Plain, QStringLiteral("4711_0815_17.csv gespeichert"));
    window.dxBarButton2->trigger();
    QFile file(base.filePath(QStringLiteral("Export/4711_0815_17.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Group 1 comes first, the blanks around Flur are gone, and the text with a semicolon is put
    // in quotes with its own quotes doubled.
    EXPECT_EQ(bytes,
              platform::toAnsi(QStringLiteral("Gruppe;Nummer;Meldetext;Typ\r\n1;9;Flur;PL 3300 T\r\n"
                                              "2;1;\"Tür; \"\"Süd\"\"\";PL 3300O T\r\n")))
        << bytes.toStdString();
}

// "Log Datei speichern" writes the memo's lines; an empty memo writes nothing.
TEST_F(Dc3500ReadTest, SavesTheMemoAsLog)
{
    // No dialog is scripted here, so an empty memo has to end without a message.
    window.dxBarButton3->trigger();
    EXPECT_TRUE(window.lastLogPath().isEmpty());
    window.memo(QStringLiteral("erste Zeile"));
    window.memo(QStringLiteral("zweite Zeile ü"));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde "));
    window.dxBarButton3->trigger();
    ASSERT_FALSE(window.lastLogPath().isEmpty());
    EXPECT_TRUE(QFileInfo(window.lastLogPath()).fileName().startsWith(QStringLiteral("GLTLog")));
    QFile file(window.lastLogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The log is read as UTF-8, unlike the CSV file, and either line end is accepted.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("erste Zeile"), QStringLiteral("zweite Zeile ü")}));
}

// Rows can be deleted without a question and edited; a changed group moves
// the row to its place.
TEST_F(Dc3500ReadTest, GridRowsCanBeEditedAndDeleted)
{
    for (int zone : {1, 2, 3})
        window.virtDetectors.AddDetectors({zone, zone, QStringLiteral("010325"), QStringLiteral("M%1").arg(zone),
                                           QStringLiteral("01.03.2025"), QStringLiteral("sym_bma_ot")});
    // Row 1 is M2; once it is gone, M3 moves up to index 1.
    window.cxGrid1->selectRow(1);
    window.LoescheAuswahl();
    ASSERT_EQ(window.virtDetectors.count(), 2);
    EXPECT_EQ(window.virtDetectors.rows()[1].Bezeichnung, QStringLiteral("M3"));
    auto* model = window.cxGrid1->model();
    // Column 0 is the group. Set to 0 it sorts before group 1, so M3 is found at row 0 afterwards
    // and the next edits refer to it.
    EXPECT_TRUE(model->setData(model->index(1, 0), QStringLiteral("0")));
    EXPECT_EQ(window.virtDetectors.rows()[0].Bezeichnung, QStringLiteral("M3"));
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("x")));
    // Longer texts are accepted but cut: 50 characters go in, 40 are kept.
    EXPECT_TRUE(model->setData(model->index(0, 3), QString(50, QLatin1Char('t'))));
    EXPECT_EQ(window.virtDetectors.rows()[0].Bezeichnung.size(), 40);
    EXPECT_FALSE(model->insertRows(0, 1));
}

// From the wizard's hand-over: the window opens empty, F2 fills the
// operator's preset, a read enables "Wartung starten", which hands the
// system's data on and closes the window.
TEST_F(Dc3500ReadTest, FromTheWizardToTheMaintenance)
{
    window.cxTextEdit1->setText(QStringLiteral("alt"));
    window.Uebernehme({});
    panel.setDetectors(Dc3500Peer::sampleDetectors(4));
    std::optional<Daten> uebergeben;
    QString adresse;
    // The address is copied inside the callback, to prove that it is already set when the
    // maintenance is started.
    window.onWartungStarten = [&](const Daten& d) {
        uebergeben = d;
        adresse = glt::stIP_Adresse;
    };
    int shown = 0;
    {
        ModalScript modal([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &window);
            ++shown;
            EXPECT_TRUE(window.cxTextEdit1->text().isEmpty());
            EXPECT_EQ(window.cxTextEdit2->text(), QStringLiteral("55774"));
            EXPECT_FALSE(window.cxButton2->isEnabled());
            QTest::keyClick(&window, Qt::Key_F2);
            EXPECT_TRUE(window.cxTextEdit1->text().isEmpty()) << "no preset by default";
            // The preset is read at the key press, so a value stored while the window is open
            // takes effect at once.
            OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kDc3500DefaultHost), panel.host());
            QTest::keyClick(&window, Qt::Key_F2);
            EXPECT_EQ(window.cxTextEdit1->text(), panel.host());
            window.cxTextEdit2->setText(QString::number(panel.port()));
            window.cxButton1->click();
            EXPECT_TRUE(readDone());
            window.cxButton2->click();
            return window.result();
        });
        window.Zeige(daten());
    }
    // Shows that the script really ran; without this count a window that was never shown would
    // leave its checks silently undone.
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(uebergeben);
    const Daten d = daten();
    EXPECT_EQ(uebergeben->stAnlagenNr, d.stAnlagenNr);
    EXPECT_EQ(uebergeben->stVertragsNr, d.stVertragsNr);
    EXPECT_EQ(uebergeben->stProjekBez, d.stProjekBez);
    EXPECT_EQ(uebergeben->stHersteller, d.stHersteller);
    EXPECT_EQ(uebergeben->itHerstellerInd, 1);
    EXPECT_EQ(uebergeben->stAnlagenTyp, d.stAnlagenTyp);
    EXPECT_EQ(uebergeben->itAnlagenInd, 3);
    EXPECT_EQ(adresse, panel.host());
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
    EXPECT_FALSE(window.SendSocket->isConnected());
}

// The start-up code opens this window for the wizard's dc3500 hand-over.
TEST(Dc3500ReadStartup, TheWizardsHandOverShowsTheReadWindow)
{
    TempBase base;
    const auto modules = startup::createModules();
    ASSERT_TRUE(FrmDectomat_GLT_Read);
    ASSERT_TRUE(FmWartungsStartNeu->module.dc3500Lesen);
    EXPECT_EQ(FrmDectomat_GLT_Read->windowTitle(), QStringLiteral("Dectomat 3500 GLT Daten aus der Anlage lesen"));
    int shown = 0;
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, FrmDectomat_GLT_Read);
        EXPECT_EQ(FrmDectomat_GLT_Read->anlage.stVertragsNr, QStringLiteral("4711"));
        EXPECT_EQ(FrmDectomat_GLT_Read->anlage.itAnlagenInd, 3);
        ++shown;
        // Closes the window without a read; the test is only about who opens it and with which
        // data.
        return int(QDialog::Rejected);
    });
    FmWartungsStartNeu->module.dc3500Lesen(daten());
    EXPECT_EQ(shown, 1);
}

}  // namespace
