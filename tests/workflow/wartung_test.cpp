/*
 * Runs the maintenance window through whole sessions against a database, a local HTTPS peer in the
 * cloud's place and a pty in the panel's place, and checks the stored rows, the messages sent and
 * what is on screen. The fixture points the program's global form pointers at its own members,
 * repeats the start-up wiring and lets a modal script act as the technician. A test's callback
 * therefore runs while NeueWartung or WartungWiederaufnahme is still blocked in its window. Clock,
 * messages and refused ids are fixture state shared by callbacks and peer, so tests that loop over
 * cases reset what they need before each run. A second fixture checks the grid's record model
 * alone, against an in-memory table.
 */
#include "workflow/wartung.h"

#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/rohdaten.h"
#include "workflow/recordmodel.h"
#include "workflow/sendewarten.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "peers/httpspeer.h"
#include "peers/panelsim.h"
#include "platform/basefolder.h"
#include "platform/http.h"
#include "platform/serialport.h"
#include "support/accessiblenames.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/fremdesperre.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using platform::DialogKind;
using Response = HttpsPeer::Response;

// The peer is created for this name and strAPILink is built from it; with two different names the
// requests would not be meant for the peer.
const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// Where the clock stands when a test begins. The odd seconds make shifts easy to recognise: three
// seconds on is 09:07:05, sixty seconds on is 09:08:02.
const QDateTime kStart(QDate(2026, 3, 5), QTime(9, 7, 2));
// The longest a qWaitFor may take. It returns as soon as its condition holds, so the full five
// seconds pass only when the condition never comes true.
constexpr int kWaitMs = 5000;

// One detector row for the store helpers: mid goes to MITID_Cloud and claud to ClaudStatus, where
// 0 means unconfirmed and 1 confirmed.
struct Detail {
    int mid;
    int claud;
};

// The maintenance window over a fresh database, with the cloud on a local
// peer and the panel on a pty. The peer answers every message under its id
// unless a test refuses the id; `onRequest` runs inside the blocking request.
class WartungTest : public ::testing::Test {
protected:
    // A fatal failure or a skip in here keeps the test body from running, but gtest calls TearDown
    // all the same, so TearDown has to cope with a half-finished set-up.
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        try {
            // The simulator throws when no pty can be had. That is a property of the machine and
            // not an error of the program, so the test is skipped instead of failed.
            panel = std::make_unique<PanelSimulator>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no pty: " << e.what();
        }
        ASSERT_TRUE(routeRequestsTo(peer));

        // These pointers are globals and have to be in place before the first call into a form. A
        // form added to the program needs its line here, its member below and its reset in
        // TearDown.
        FmSystemLib = &system;
        FmMandantlib = &mandant;
        FmTechnikerLib = &techniker;
        FmSchnittstellenLib = &schnittstellen;
        FmBMA_Log = &bmaLog;
        FmRohdaten = &rohdaten;
        FmJson_Log = &jsonLog;
        FmBMALib = &bmaLib;
        FmCloudAPI = &api;
        FmWartung = &wartung;

        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        api.SetzeParameter();
        // The technician's number is held twice. The row's TechnikerID follows the copy in
        // techniker: the test with long texts changes that copy alone and finds its first 40
        // characters in the column.
        api.strTechnikerNr = QStringLiteral("4711");
        techniker.strTechnikerNr = QStringLiteral("4711");
        system.strAppVersion = QStringLiteral("3.30");
        system.itArtDerWartung = 1;
        // The program opens the slave end as its serial port, while panel->send writes from the
        // other end of the pty.
        schnittstellen.strCom_ComName = panel->slavePath();

        // The wiring of the start-up code.
        api.receivers.logLine = [](const QString&) {};
        // Each of these four receivers hands an acknowledged message to the window, which notes it
        // in the row. Their effect shows in BeginGesendet, PauseGesendet, WiederAudGesendet and
        // EndeGesendet, which tests below find at 1 after a good answer.
        api.receivers.wartungStart = [this] { wartung.SchreibeWartungStart(); };
        api.receivers.wartungPause = [this] { wartung.SchreibeWartungPause(); };
        api.receivers.wartungWieder = [this] { wartung.SchreibeWartungWieder(); };
        api.receivers.wartungEnde = [this] { wartung.SchreibeWartungEnde(); };
        // Short pauses between tries: starting at 50 ms and capped at 200 ms, a repeated message
        // goes out well within kWaitMs once the peer answers again.
        api.melderSender->firstBackoffMs = 50;
        api.melderSender->maxBackoffMs = 200;
        // The lambda reads the member at each call, so a test can move the time in the middle of a
        // run, even from inside the peer's handler.
        wartung.clock = [this] { return clock; };
        wartung.empfaenger.flagsChanged = [this] { ++flagChanges; };
        // Index 10 is the panel code that maker 0, type 0 and printer 0 lead to, the values
        // neueWartung passes. The real recogniser is replaced by one that collects the raw lines;
        // tests that need events put their own in its place.
        bmaLib.recognisers[10] = [this](const QByteArray& line) { lines << line; };

        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
    }

    void TearDown() override
    {
        // The guard is for a port that was never created, as TearDown also follows a set-up that
        // was skipped. Closing comes first, while the globals still point at living forms.
        if (bmaLib.nrComm1)
            bmaLib.nrComm1->close();
        // Proxy and extra CA file are settings of the whole process and not of one client, so
        // without the reset the next test would begin with this test's route.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        // The forms are members and die with the fixture, so the globals must not go on pointing
        // at them.
        FmWartung = nullptr;
        FmCloudAPI = nullptr;
        FmBMALib = nullptr;
        FmJson_Log = nullptr;
        FmRohdaten = nullptr;
        FmBMA_Log = nullptr;
        FmSchnittstellenLib = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
        FmSystemLib = nullptr;
    }

    // The message travels as JSON text in the URL query, under setData or getData; the first one
    // that is not empty counts. Parsing is told not to throw, so broken text gives a discarded
    // value and a request without either key gives null. Neither is an object, which is why
    // callers test is_object before reading a field.
    static nlohmann::json messageOf(const HttpsPeer::Request& request)
    {
        for (const char* key : {"setData", "getData"}) {
            const QString text = request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            if (!text.isEmpty())
                return nlohmann::json::parse(text.toStdString(), nullptr, false);
        }
        return {};
    }

    // Decides the answer by message id. The checks go stall, HTTP error, refusal, acknowledgement,
    // so an id that stands in several sets gets the first of these. A message that is no object
    // counts as id 0.
    Response answer(const HttpsPeer::Request& request)
    {
        const nlohmann::json message = messageOf(request);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        // Recorded before onRequest runs, so a callback that looks at sentIds() already finds the
        // current request there. The sets are read after the callback, so it can still change the
        // answer to this very request.
        messages << message;
        if (onRequest)
            onRequest(mid);
        if (stalled.contains(mid))
            return Response::stall();
        if (httpFailure.contains(mid))
            return Response::httpError(500);
        const QByteArray id = QByteArray::number(mid);
        // A refusal arrives as a normal JSON answer that carries an error, unlike the bare HTTP
        // 500 above. For id 930 the body is {"error":true,"code":5,"infoStr":"Vertrag nicht
        // aktiv","MId":930}.
        if (refused.contains(mid))
            return Response::json(R"({"error":true,"code":5,"infoStr":"Vertrag nicht aktiv","MId":)" + id + "}");
        // The id is echoed because a confirmation counts only under the id that was sent; an event
        // answered under another id would stay unconfirmed.
        return Response::json(R"({"MId":)" + id + R"(,"infoStr":"OK","code":0})");
    }

    // One entry per request in the order of arrival. A message that was tried three times is
    // listed three times, so tests with retries turn the list into a set first.
    QList<int> sentIds() const
    {
        QList<int> ids;
        for (const nlohmann::json& m : messages)
            ids << (m.is_object() ? m.value("MId", 0) : 0);
        return ids;
    }

    // Starts a maintenance of an Esser IQ8C; `whileShown` runs while its window is shown.
    void neueWartung(const std::function<void()>& whileShown = {}, const QString& vertrag = QStringLiteral("V-100"),
                     const QString& anlage = QStringLiteral("A-7"),
                     const QString& projekt = QStringLiteral("Klinik Nord"))
    {
        // The script has to exist before the call, because NeueWartung does not return until its
        // window is left. Whatever the callback returns is taken as the dialog's result.
        ModalScript modal([&](QDialog& dialog) { return shownModal(dialog, whileShown); });
        starteNeueWartung(vertrag, anlage, projekt);
    }

    // The same under a modal script of the test's own.
    void starteNeueWartung(const QString& vertrag = QStringLiteral("V-100"),
                           const QString& anlage = QStringLiteral("A-7"),
                           const QString& projekt = QStringLiteral("Klinik Nord"))
    {
        // The three zeros end up in iHersteller, iAnlagenTyp and DruckerTyp and lead to panel code
        // 10. The two names go into the text columns sHersteller and sAnlageTyp.
        wartung.NeueWartung(vertrag, anlage, projekt, QStringLiteral("ESSER"), QStringLiteral("IQ8C/M"), 0, 0, 0);
    }

    // With bearbeiten the row is opened through BearbeiteWartung, which shows the same window but
    // sends no check and writes no log line. If the row cannot be resumed, the script is not
    // called and timesShown keeps its value.
    void wiederaufnahme(const QString& dsn, const std::function<void()>& whileShown = {}, bool bearbeiten = false)
    {
        ModalScript modal([&](QDialog& dialog) { return shownModal(dialog, whileShown); });
        if (bearbeiten)
            wartung.BearbeiteWartung(dsn);
        else
            wartung.WartungWiederaufnahme(dsn);
    }

    // Plays the technician for each modal window and returns what its exec would have returned.
    // Only the maintenance window and the wait window are expected here; tests that open others
    // bring a script of their own.
    int shownModal(QDialog& dialog, const std::function<void()>& whileShown)
    {
        // Pause and end wait for the queued events: by default until they are answered.
        if (auto* warten = qobject_cast<SendeWartenDialog*>(&dialog)) {
            // The text is kept even if onWait answers, so a test can tell from waitTexts whether
            // and how often the program had to wait.
            waitTexts << warten->text();
            return onWait ? onWait(*warten) : warten->exec();
        }
        if (&dialog != &wartung) {
            // Reported and rejected at once, so a window nobody planned for fails the test with
            // its title instead of blocking it.
            ADD_FAILURE() << "unexpected modal window " << dialog.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        // Counted before the callback runs. Tests expect 1 for a maintenance that ran and 0 for
        // one that could not be resumed.
        ++timesShown;
        if (whileShown)
            whileShown();
        return int(QDialog::Accepted);
    }

    // A stored maintenance with detector rows (message id, cloud status) in this order.
    QString storeWartung(int status, const QList<Detail>& rows, int iHersteller = 0, int iAnlagenTyp = 0,
                         int druckerTyp = 0)
    {
        // The row is written by plain SQL and not through the window, so a test can begin with any
        // status and any detector rows. V-9 and A-9 differ from the V-100 and A-7 of neueWartung,
        // so a message's param1 tells which maintenance it belongs to.
        const QString dsn = TFmToolsLib::HoleGuid();
        QSqlQuery insert(database.db());
        insert.prepare(QStringLiteral(
            "Insert into Wartung (DSN, VertragsNr, AnlagenNr, ProjektName, iHersteller, iAnlagenTyp, DruckerTyp, "
            "WartungStatus, CloudStatus, BeginWartung, BeginGesendet, EndeGesendet) "
            "values (:DSN, 'V-9', 'A-9', 'Halle', :H, :T, :D, :S, 0, '2026-03-04 08:00:00', 1, 0)"));
        insert.bindValue(QStringLiteral(":DSN"), dsn);
        insert.bindValue(QStringLiteral(":H"), iHersteller);
        insert.bindValue(QStringLiteral(":T"), iAnlagenTyp);
        insert.bindValue(QStringLiteral(":D"), druckerTyp);
        insert.bindValue(QStringLiteral(":S"), status);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so do
        // not compile in a function that returns one.
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        for (const Detail& d : rows)
            addDetail(dsn, d);
        return dsn;
    }

    // Returns the row's own DSN, the key SchreibeJsonSatz takes. Group, detector and text are the
    // same for each row stored here, so two rows with equal ids differ in nothing but this DSN.
    QString addDetail(const QString& wartungDsn, const Detail& d)
    {
        const QString dsn = TFmToolsLib::HoleGuid();
        QSqlQuery insert(database.db());
        insert.prepare(QStringLiteral("Insert into WartDetail (DSN, WartungDSN, MITID_Cloud, ClaudStatus, Gruppe, "
                                      "Melder, MelderText) values (:DSN, :W, :M, :C, '1', '2', 'alt')"));
        insert.bindValue(QStringLiteral(":DSN"), dsn);
        insert.bindValue(QStringLiteral(":W"), wartungDsn);
        insert.bindValue(QStringLiteral(":M"), d.mid);
        insert.bindValue(QStringLiteral(":C"), d.claud);
        EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        return dsn;
    }

    // An empty record stands for both a failed query and a missing row. The record is a copy and
    // outlives the query.
    QSqlRecord wartungRow(const QString& dsn) const
    {
        QSqlQuery select(database.db());
        select.prepare(QStringLiteral("Select * from Wartung where DSN = :DSN"));
        select.bindValue(QStringLiteral(":DSN"), dsn);
        if (!select.exec() || !select.next())
            return {};
        return select.record();
    }

    // Sorted by SatzID, the order in which the rows were stored. The window's grid sorts a resumed
    // maintenance by message id instead, so positions here and there need not agree.
    QList<QSqlRecord> details(const QString& dsn) const
    {
        QSqlQuery select(database.db());
        select.prepare(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
        select.bindValue(QStringLiteral(":DSN"), dsn);
        QList<QSqlRecord> rows;
        if (select.exec())
            while (select.next())
                rows << select.record();
        return rows;
    }

    // Comparing the whole list checks number and state together: {1} means exactly one row,
    // confirmed, and {1, 0} two rows with the second still open. A DSN without rows gives an empty
    // list.
    QList<int> cloudStatus(const QString& dsn) const
    {
        QList<int> result;
        for (const QSqlRecord& r : details(dsn))
            result << db::readInt(r.value(QStringLiteral("ClaudStatus")));
        return result;
    }

    QList<int> mitIds(const QString& dsn) const
    {
        QList<int> result;
        for (const QSqlRecord& r : details(dsn))
            result << db::readInt(r.value(QStringLiteral("MITID_Cloud")));
        return result;
    }

    // The lines kept for a crash.
    static QString gesichert()
    {
        // Opened anew at each call, so it shows what has reached the file at that moment. Without
        // a file the result is empty and a search in it simply finds nothing.
        QFile datei(TFmBMA_Log::gesichertPfad());
        return datei.open(QIODevice::ReadOnly) ? QString::fromUtf8(datei.readAll()) : QString();
    }

    static QString text(const QSqlRecord& r, const char* column)
    {
        // Reads through the program's own conversion, so a date is compared as its stored text,
        // for example 2026-03-05 00:00:00.
        return db::readText(r.value(QLatin1String(column)));
    }
    static int number(const QSqlRecord& r, const char* column) { return db::readInt(r.value(QLatin1String(column))); }

    static QStringList captionsOf(const QAbstractItemModel* model)
    {
        QStringList captions;
        for (int c = 0; c < model->columnCount(); ++c)
            captions << model->headerData(c, Qt::Horizontal).toString();
        return captions;
    }

    // What the report step of a recogniser does with one event: store, then queue it.
    void meldeEreignis(const QString& gruppe, const QString& melder, const QString& meldText)
    {
        // The id is drawn before anything else, so an event that is not stored uses up its number
        // all the same and leaves a gap in the ids that reach the cloud.
        const int mid = api.HoleMIDCounter();
        if (!bmaLib.bWartungStartJN)
            return;
        // The event is queued for sending from the callback, which gets the row's DSN and runs
        // once the row is stored. With a locked database that is long after this function has
        // returned, so the texts are captured by value. The inner lambda takes the row and id
        // along to the answer, where SchreibeJsonSatz confirms exactly this row.
        wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:10:00"), QString::number(mid),
                             QStringLiteral("Feuer"), melder, gruppe, meldText, [=, this](const QString& row) {
                                 if (bmaLib.bMelderSenden)
                                     api.MelderSenden(QStringLiteral("05.03.2026"), QStringLiteral("09:10:00"),
                                                      QStringLiteral("Feuer"), melder, gruppe, meldText, mid,
                                                      [this, row, mid] { wartung.SchreibeJsonSatz(row, mid); });
                             });
    }

    // Members are built from top to bottom and destroyed from bottom to top. Database, peer and
    // panel therefore exist before the forms and outlive them; keep them first when adding
    // members.
    AppDatabase database;
    HttpsPeer peer{{kHost}};
    std::unique_ptr<PanelSimulator> panel;
    TFmSystemLib system;
    TFmMandantlib mandant;
    TFmTechnikerLib techniker;
    TFmSchnittstellenLib schnittstellen;
    TFmBMA_Log bmaLog;
    TFmRohdaten rohdaten;
    TFmJson_Log jsonLog;
    TFmBMALib bmaLib;
    TFmCloudAPI api;
    TFmWartung wartung;

    QDateTime clock = kStart;
    QList<nlohmann::json> messages;
    // The three sets hold message ids. The window's own messages have fixed ones: 900 for the
    // check, 920 start, 930 pause, 940 resumption, 950 end. Events are numbered from the client's
    // counter, beginning with 1 in a fresh run.
    QSet<int> refused;
    QSet<int> httpFailure;
    QSet<int> stalled;
    std::function<void(int mid)> onRequest;
    // Decides the wait window's result when set; otherwise the real window runs until it closes.
    std::function<int(SendeWartenDialog&)> onWait;
    QStringList waitTexts;
    // Filled by the default recogniser only, so it stays empty in tests that install their own.
    QList<QByteArray> lines;
    int timesShown = 0;
    int flagChanges = 0;
};

// --- creating ---------------------------------------------------------------

TEST_F(WartungTest, NeueWartungStoresTheRunningRowSendsTheStartAndRunsTheWindow)
{
    // The time moves while the start request is still open. The test can thus tell the moment the
    // row was created from the moment the answer came.
    onRequest = [this](int mid) {
        if (mid == 920)
            clock = kStart.addSecs(3);  // the answer's time is stored
    };
    QStringList actionsWhileShown;
    QString statusWhileShown;
    bool portOpenWhileShown = false;
    // The callback neither pauses nor ends, so the maintenance still counts as running after the
    // window has returned, and the flags and grids can be checked below.
    neueWartung([&] {
        // A disabled command gets the suffix " (aus)", so a single list comparison covers
        // captions, order and state of the toolbar.
        for (QAction* a : wartung.toolBar->actions())
            actionsWhileShown << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (aus)"));
        statusWhileShown = wartung.statusText();
        portOpenWhileShown = bmaLib.nrComm1->isOpen();
    });

    ASSERT_EQ(timesShown, 1);
    const QString dsn = wartung.sSatzDSN;
    // A GUID with its braces: 32 digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(dsn.size(), 38);
    EXPECT_EQ(wartung.strTmpWartungsDSN, dsn);
    const QSqlRecord row = wartungRow(dsn);
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(text(row, "VertragsNr"), QStringLiteral("V-100"));
    EXPECT_EQ(text(row, "AnlagenNr"), QStringLiteral("A-7"));
    EXPECT_EQ(text(row, "ProjektName"), QStringLiteral("Klinik Nord"));
    EXPECT_EQ(text(row, "TechnikerID"), QStringLiteral("4711"));
    EXPECT_EQ(text(row, "sHersteller"), QStringLiteral("ESSER"));
    EXPECT_EQ(text(row, "sAnlageTyp"), QStringLiteral("IQ8C/M"));
    // The creation date is stored without its time, so the clock's 09:07:02 does not appear here.
    EXPECT_EQ(text(row, "AnlageDatum"), QStringLiteral("2026-03-05 00:00:00"));
    // kStart is 09:07:02 and the handler added three seconds, so 09:07:05 proves that the begin is
    // written when the answer arrives and not when the row is created.
    EXPECT_EQ(text(row, "BeginWartung"), QStringLiteral("2026-03-05 09:07:05"));
    // The column has to hold an empty text and not NULL. The text comparison that follows is about
    // the content, this one about NULL.
    EXPECT_FALSE(row.value(QStringLiteral("MandantDSN")).isNull());
    EXPECT_EQ(text(row, "MandantDSN"), QString());
    EXPECT_EQ(row.value(QStringLiteral("ArtDerAnlage")).toInt(), 1);  // a fire-alarm row
    for (const char* column : {"WartungStatus", "CloudStatus", "EndeGesendet", "PauseGesendet", "WiederAudGesendet",
                               "iHersteller", "iAnlagenTyp", "DruckerTyp"})
        EXPECT_EQ(number(row, column), 0) << column;
    EXPECT_EQ(number(row, "BeginGesendet"), 1);
    EXPECT_TRUE(text(row, "EndeWartung").isEmpty());

    ASSERT_EQ(sentIds(), QList<int>{920});
    const nlohmann::json& start = messages[0];
    EXPECT_EQ(start["MandId"], "Brelinka");
    EXPECT_EQ(start["OPC"], 2);
    // The technician's number goes out as a JSON number although the program keeps it as text.
    EXPECT_EQ(start["tId"], 4711);
    EXPECT_EQ(start["param1"], "V-100");
    EXPECT_EQ(start["param2"], "A-7");

    EXPECT_EQ(bmaLog.lines(),
              (QStringList{QStringLiteral("Test Melder beendet."), QString(), QStringLiteral("App Version 3.30")}));
    EXPECT_EQ(system.intGewBMZIndex, 10);
    EXPECT_TRUE(bmaLib.bWartungStartJN);
    EXPECT_FALSE(bmaLib.bMelderTest);
    EXPECT_TRUE(bmaLib.bMelderSenden);
    EXPECT_GT(flagChanges, 0);
    EXPECT_TRUE(portOpenWhileShown);
    EXPECT_EQ(statusWhileShown, QStringLiteral("Melder ausgelöst : 0"));
    EXPECT_EQ(actionsWhileShown,
              (QStringList{QStringLiteral("Wartung starten (aus)"), QStringLiteral("Wartung unterbrechen"),
                           QStringLiteral("Wartung beenden"), QStringLiteral("BMA Log"), QStringLiteral("Cloud Log"),
                           QStringLiteral("Löschen E- Funktion"), QStringLiteral("Firebase Log"),
                           QStringLiteral("MQTT Log"), QStringLiteral("Drucken /Export")}));

    // The grids show the running maintenance.
    const QAbstractItemModel* upper = wartung.gridWartung->model();
    EXPECT_EQ(captionsOf(upper),
              (QStringList{QStringLiteral("Objekt"), QStringLiteral("Vertrags Nr."), QStringLiteral("Anlagen Nr."),
                           QStringLiteral("Hersteller"), QStringLiteral("Anlagentyp"), QStringLiteral("Techniker ID"),
                           QStringLiteral("Status")}));
    // ASSERT, because the cells of row 0 are read next.
    ASSERT_EQ(upper->rowCount(), 1);
    EXPECT_EQ(upper->index(0, 0).data().toString(), QStringLiteral("Klinik Nord"));
    EXPECT_EQ(upper->index(0, 6).data().toString(), QStringLiteral("0"));
    EXPECT_EQ(captionsOf(wartung.gridDetail->model()),
              (QStringList{QStringLiteral("Cloudstatus"), QStringLiteral("Melder ID"), QStringLiteral("Datum"),
                           QStringLiteral("Uhrzeit"), QStringLiteral("Ereignis"), QStringLiteral("Gruppe"),
                           QStringLiteral("Melder"), QStringLiteral("MelderText"), QStringLiteral("Zusatz"),
                           QStringLiteral("TageDiff"), QStringLiteral("MinDiff")}));

    // No border icons.
    EXPECT_EQ(wartung.windowTitle(), QStringLiteral("Wartung"));
    EXPECT_FALSE(wartung.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(wartung.windowFlags() & Qt::WindowSystemMenuHint);
}

// An acknowledged start is compared with two ways of failing: an answer that carries an error
// code, and an HTTP error. Both must leave BeginWartung empty and BeginGesendet at 0, and the
// window must be shown once in each case.
TEST_F(WartungTest, AStartMessageThatIsNotAcknowledgedLeavesTheBeginEmptyAndTheMaintenanceRuns)
{
    const struct {
        const char* name;
        bool refuse;
        bool fail;
        int gesendet;
    } cases[] = {
        {"acknowledged", false, false, 1},
        {"answered with an error code", true, false, 0},
        {"HTTP error", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sets are assigned in each round, also with an empty set, so the failure of one case
        // does not carry over into the next.
        refused = c.refuse ? QSet<int>{920} : QSet<int>{};
        httpFailure = c.fail ? QSet<int>{920} : QSet<int>{};
        timesShown = 0;
        // The pause stops storing and closes the port, so the next round begins from a maintenance
        // that was properly left.
        neueWartung([this] { wartung.WartungUnterbrechen(); });
        EXPECT_EQ(timesShown, 1);
        const QSqlRecord row = wartungRow(wartung.sSatzDSN);
        EXPECT_EQ(number(row, "BeginGesendet"), c.gesendet);
        // Time and flag belong together: a begin is stored exactly when the start was
        // acknowledged.
        EXPECT_EQ(text(row, "BeginWartung").isEmpty(), c.gesendet == 0);
    }
}

TEST_F(WartungTest, ANewMaintenanceStartsWithAnEmptyLineBuffer)
{
    // An unfinished line is left in the receive buffer before the maintenance exists. If it were
    // kept, the first line would read "Rest einer alten ZeileFeuer 12/3".
    bmaLib.nrComm1AfterReceive("Rest einer alten Zeile");
    neueWartung([this] {
        panel->send("Feuer 12/3\r\n");
        // qWaitFor runs the event loop, without which the bytes from the pty would not be read.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }, kWaitMs));
        wartung.WartungUnterbrechen();
    });
    EXPECT_EQ(lines, QList<QByteArray>{"Feuer 12/3"});

    // A resumed maintenance keeps what the buffer holds.
    lines.clear();
    // A line ends at the carriage return, so the line feed after "Feuer 12/3" is still in the
    // buffer. With the line feed fed in here that makes two, then "Teil " and "zwei" join, and the
    // expected line is "\n\nTeil zwei".
    bmaLib.nrComm1AfterReceive("\nTeil ");
    wiederaufnahme(wartung.sSatzDSN, [this] {
        panel->send("zwei\r\n");
        EXPECT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }, kWaitMs));
        wartung.WartungUnterbrechen();
    });
    EXPECT_EQ(lines, QList<QByteArray>{"\n\nTeil zwei"});
}

TEST_F(WartungTest, WhatThePanelSentBeforeAPauseOrTheEndIsStoredInThatMaintenanceAndNotTheNext)
{
    // The stand-in recogniser stores every line as an event while storing is on.
    bmaLib.recognisers[10] = [this](const QByteArray& line) {
        // The line feed left over from one line stands at the head of the next, so the text is
        // trimmed, and a line that is blank after that is no event.
        if (!line.trimmed().isEmpty())
            meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QString::fromLatin1(line.trimmed()));
    };
    // The bytes are in the port's input queue, and the program has not read them yet.
    const auto sendeUngelesen = [this](const QByteArray& bytes) {
        // A second descriptor on the same slave device lets the test ask how much input is queued
        // without reading it. O_NOCTTY keeps the pty from becoming the process's controlling
        // terminal, and O_NONBLOCK keeps the open from waiting.
        const int fd = ::open(QFile::encodeName(panel->slavePath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        panel->send(bytes);
        int queued = 0;
        // Polls for at most 200 times 5 ms, one second in all, until the whole text has arrived in
        // the queue.
        for (int i = 0; i < 200 && queued < bytes.size(); ++i) {
            QThread::msleep(5);  // without the event loop: nobody reads meanwhile
            ::ioctl(fd, FIONREAD, &queued);
        }
        ::close(fd);
        EXPECT_EQ(queued, bytes.size());
    };
    const auto texte = [this](const QString& dsn) {
        QStringList result;
        for (const QSqlRecord& r : details(dsn))
            result << text(r, "MelderText");
        return result;
    };
    // Pause and end are tried with the same steps; the member pointer picks the way the window is
    // left.
    const struct {
        const char* name;
        void (TFmWartung::*verlassen)();
    } cases[] = {
        {"pause", &TFmWartung::WartungUnterbrechen},
        {"end", &TFmWartung::WartungBeenden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        neueWartung([&] {
            panel->send("A1\r\n");
            // A1 is waited for first, so the row is there and the input queue has been read before
            // the unread bytes are placed in it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return details(wartung.sSatzDSN).size() == 1; }, kWaitMs));
            // Two complete lines and one without an end. Leaving the window has to fetch A2 and A3
            // from the queue and store them; "A4 ohne Ende" never became a line and is in neither
            // maintenance.
            sendeUngelesen("A2\r\nA3\r\nA4 ohne Ende");
            (wartung.*c.verlassen)();
        });
        // Kept aside, because sSatzDSN names the next maintenance as soon as that one starts.
        const QString a = wartung.sSatzDSN;
        EXPECT_EQ(texte(a), (QStringList{"A1", "A2", "A3"}));
        EXPECT_FALSE(bmaLib.bWartungStartJN);

        neueWartung([&] {
            panel->send("B1\r\n");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !details(wartung.sSatzDSN).isEmpty(); }, kWaitMs));
            wartung.WartungUnterbrechen();
        });
        // Just B1: neither the lines already stored nor the unfinished A4 may appear in the new
        // maintenance.
        EXPECT_EQ(texte(wartung.sSatzDSN), QStringList{"B1"});
        EXPECT_EQ(texte(a).size(), 3);
    }
}

TEST_F(WartungTest, APortThatCannotBeOpenedIsShownAndTheWindowOffersTheStartAgain)
{
    // A path inside the test's own folder that nothing has created, so opening it fails. Its name
    // also has to turn up in the error shown.
    schnittstellen.strCom_ComName = QDir(database.base.path()).filePath(QStringLiteral("kein-port"));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("kein-port"));
    bool startEnabled = false;
    neueWartung([&] {
        // Read while the window is shown, since the start command is normally disabled there. The
        // row exists despite the missing port and takes status 1 from the pause.
        startEnabled = wartung.actWartungStarten->isEnabled();
        wartung.WartungUnterbrechen();
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(timesShown, 1);
    EXPECT_TRUE(startEnabled);
    EXPECT_EQ(number(wartungRow(wartung.sSatzDSN), "WartungStatus"), 1);
}

// --- detector events ----------------------------------------------------------

TEST_F(WartungTest, SchreibeSatzStoresTheEventAndRewritesTheStatusBar)
{
    QString status;
    neueWartung([&] {
        // Mind the order of arguments: after the event comes the detector and then the group. "3"
        // and "12" are therefore detector 3 in group 12, as the columns show below.
        wartung.SchreibeSatz(QStringLiteral("04.03.2026"), QStringLiteral("23:59:58"), QStringLiteral("17"),
                             QStringLiteral("Feuer"), QStringLiteral("3"), QStringLiteral("12"),
                             QStringLiteral("Flur Süd"));
        clock = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 15));
        // Texts that are not in the fixed forms take the computer's date and time.
        wartung.SchreibeSatz(QStringLiteral("2026-03-04"), QStringLiteral("9 Uhr"), QStringLiteral(" 18 "),
                             QStringLiteral("Angesteuert"), QStringLiteral("00"), QStringLiteral("SG4"), QString());
        status = wartung.statusText();
        wartung.WartungUnterbrechen();
    });
    EXPECT_EQ(status, QStringLiteral("Melder ausgelöst : 2"));
    const QList<QSqlRecord> rows = details(wartung.sSatzDSN);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(text(rows[0], "DSN").size(), 38);
    EXPECT_NE(text(rows[0], "DSN"), text(rows[1], "DSN"));
    EXPECT_EQ(text(rows[0], "MelderDatum"), QStringLiteral("2026-03-04 00:00:00"));
    // A time of day is stored as a date and time on the day 1899-12-30; the grid shows only the
    // part 23:59:58.
    EXPECT_EQ(text(rows[0], "MelderUhrzeit"), QStringLiteral("1899-12-30 23:59:58"));
    EXPECT_EQ(text(rows[0], "Ereignis"), QStringLiteral("Feuer"));
    EXPECT_EQ(text(rows[0], "Gruppe"), QStringLiteral("12"));
    EXPECT_EQ(text(rows[0], "Melder"), QStringLiteral("3"));
    EXPECT_EQ(text(rows[0], "MelderText"), QStringLiteral("Flur Süd"));
    EXPECT_EQ(number(rows[0], "MITID_Cloud"), 17);
    EXPECT_EQ(number(rows[0], "ClaudStatus"), 0);
    // The 0 has to be a stored value and not NULL.
    EXPECT_FALSE(rows[0].value(QStringLiteral("ClaudStatus")).isNull());
    EXPECT_EQ(text(rows[0], "MadantDSN"), QString());
    EXPECT_EQ(text(rows[1], "MelderDatum"), QStringLiteral("2026-03-05 00:00:00"));
    EXPECT_EQ(text(rows[1], "MelderUhrzeit"), QStringLiteral("1899-12-30 09:30:15"));
    EXPECT_EQ(number(rows[1], "MITID_Cloud"), 18);

    const QAbstractItemModel* grid = wartung.gridDetail->model();
    ASSERT_EQ(grid->rowCount(), 2);
    // The status column has no text to compare: the raw value is under UserRole and the mark under
    // DecorationRole.
    EXPECT_EQ(grid->index(0, 0).data(Qt::UserRole).toInt(), 0);
    EXPECT_FALSE(grid->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(grid->index(0, 1).data().toString(), QStringLiteral("17"));
    EXPECT_EQ(grid->index(0, 2).data().toString(), QStringLiteral("04.03.2026"));
    EXPECT_EQ(grid->index(0, 3).data().toString(), QStringLiteral("23:59:58"));
    EXPECT_EQ(grid->index(1, 5).data().toString(), QStringLiteral("SG4"));
}

TEST_F(WartungTest, LongTextsAreStoredCutToTheirDeclaredWidths)
{
    // Ten characters repeated ten times. The umlaut takes two bytes in UTF-8, so a cut that
    // counted bytes instead of characters would give another text than the expected one.
    const QString lang = QStringLiteral("Ä123456789").repeated(10);  // 100 characters
    techniker.strTechnikerNr = lang;
    {
        // NeueWartung is called directly here, because the helper fixes the maker and the type,
        // and these have to be long as well.
        ModalScript modal([&](QDialog& dialog) {
            return shownModal(dialog, [&] {
                wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:07:02"), QStringLiteral("1"),
                                     lang, lang, lang, lang);
                wartung.WartungUnterbrechen();
            });
        });
        wartung.NeueWartung(lang, lang, lang, lang, lang, 0, 0, 0);
    }
    const QSqlRecord row = wartungRow(wartung.sSatzDSN);
    // value(0) gives an empty record if there is no row, so a missing row shows up as failed
    // comparisons and not as a crash.
    const QSqlRecord detail = details(wartung.sSatzDSN).value(0);
    const struct {
        const QSqlRecord* record;
        const char* column;
        int width;
    } cases[] = {
        {&row, "ProjektName", 80}, {&row, "VertragsNr", 40},    {&row, "AnlagenNr", 40},   {&row, "TechnikerID", 40},
        {&row, "sHersteller", 40}, {&row, "sAnlageTyp", 40},    {&detail, "Ereignis", 40}, {&detail, "Gruppe", 40},
        {&detail, "Melder", 40},   {&detail, "MelderText", 40},
    };
    // left counts characters: width 40 keeps four of the ten repeats and width 80 keeps eight.
    for (const auto& c : cases)
        EXPECT_EQ(text(*c.record, c.column), lang.left(c.width)) << c.column;
    // The start message carries the numbers as they were entered.
    ASSERT_FALSE(messages.isEmpty());
    // The cut concerns the database alone: the VertragsNr column holds 40 characters, while param1
    // of the start message holds all 100.
    EXPECT_EQ(QString::fromStdString(messages[0]["param1"].get<std::string>()), lang);
}

TEST_F(WartungTest, AnEventFromThePortIsStoredBeforeItIsSentAndTheCommandsStayUsableMeanwhile)
{
    // The line's content is ignored; a received line stands for one event with fixed data, and
    // with the counter at 0 its id is 1.
    bmaLib.recognisers[10] = [this](const QByteArray&) {
        meldeEreignis(QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("Flur"));
    };
    // Starts at -1, so a request that never came cannot be mistaken for one that found no row.
    int storedWhenSent = -1;
    bool beendenEnabledDuringSend = false;
    // Runs in the middle of the event's request, which is the moment to see that the row exists
    // already and that the end command is not disabled by the sending.
    onRequest = [&](int mid) {
        if (mid != 1)
            return;
        storedWhenSent = int(details(wartung.sSatzDSN).size());
        beendenEnabledDuringSend = wartung.actWartungBeenden->isEnabled();
    };
    neueWartung([&] {
        panel->send("Feuer 12/3\r\n");
        // Waits for the confirmation and not just for the row, so that nothing is open when the
        // end command comes and the wait window is not needed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1}; }, kWaitMs));
        EXPECT_EQ(wartung.gridDetail->model()->index(0, 0).data(Qt::UserRole).toInt(), 1);
        wartung.WartungBeenden();
    });
    EXPECT_EQ(storedWhenSent, 1);
    EXPECT_TRUE(beendenEnabledDuringSend);
    EXPECT_TRUE(waitTexts.isEmpty());  // nothing left to wait for at the end
    EXPECT_EQ(sentIds(), (QList<int>{920, 1, 950}));
    EXPECT_EQ(number(wartungRow(wartung.sSatzDSN), "CloudStatus"), 1);
}

TEST_F(WartungTest, EndWaitsForTheQueuedEventsOrGoesOnAndLeavesThemUnconfirmed)
{
    // A stalled request is given up after 300 ms, so the note about the unreachable cloud appears
    // soon instead of after the normal timeout.
    platform::http::setTransferTimeout(300);
    // In the second case the ids that went out are {1} and not {1, 2}: events are sent one after
    // the other, and as the first was never answered, the second did not get its turn.
    const struct {
        const char* name;
        bool cloudComesBack;
        QList<int> claud;
        bool endSent;
        int cloudStatus;
        QSet<int> eventIds;
    } cases[] = {
        {"the cloud answers while the window waits", true, {1, 1}, true, 1, {1, 2}},
        {"the technician goes on", false, {0, 0}, false, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        waitTexts.clear();
        // Set again in each case because the first one clears it. Only the event ids stall; start
        // and end would be answered.
        stalled = {1, 2, 3, 4};
        onWait = [&](SendeWartenDialog& warten) {
            EXPECT_TRUE(warten.text().contains(QStringLiteral("noch 2 Meldungen"))) << warten.text().toStdString();
            if (!c.cloudComesBack)
                return int(QDialog::Rejected);
            // From here on the peer answers, so the next try of event 1 succeeds and event 2
            // follows while the wait window is open.
            stalled.clear();
            return warten.exec();  // closes by itself once the queue is empty
        };
        // Makes the two events 1 and 2 in each case, as the stalled ids and the expected sets
        // assume.
        api.intMIDCounter = 0;
        neueWartung([&] {
            meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("A"));
            meldeEreignis(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("B"));
            // Stored at once, whatever the cloud does.
            EXPECT_EQ(details(wartung.sSatzDSN).size(), 2);
            // The note appears once a try has failed, so from here on the cloud is known to be
            // unreachable. Both events are unconfirmed, though only one has been tried.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !wartung.cloudHinweis().isEmpty(); }, kWaitMs));
            EXPECT_EQ(wartung.cloudHinweis(), QStringLiteral("Cloud nicht erreichbar – 2 Meldungen unbestätigt"));
            wartung.WartungBeenden();
        });
        EXPECT_EQ(waitTexts.size(), 1);
        EXPECT_EQ(cloudStatus(wartung.sSatzDSN), c.claud);
        EXPECT_EQ(sentIds().contains(950), c.endSent);
        EXPECT_EQ(number(wartungRow(wartung.sSatzDSN), "CloudStatus"), c.cloudStatus);
        // After the technician went on, the queue has to be empty, or the old events would be sent
        // during the next maintenance.
        EXPECT_TRUE(api.melderSender->isIdle());
        // Each event went out under its one id, however often it was tried.
        const QList<int> sent = sentIds();
        // A set, because a retried event appears several times in the list. The ids of start and
        // end are taken out to leave the events.
        QSet<int> ids(sent.cbegin(), sent.cend());
        ids.subtract({920, 950});
        EXPECT_EQ(ids, c.eventIds);
    }
}

TEST_F(WartungTest, AnEventTheDatabaseRefusesIsNeitherSentNorShownAsStoredAndTheTechnicianIsToldOnce)
{
    // A write the database refuses (as it refuses one on a full disk).
    messages.clear();
    ScriptedDialogs dialogs;
    // One expectation for two refused events: the technician is told about the first, and the
    // second is only logged.
    dialogs.expect(DialogKind::Fehler, QStringLiteral("nicht gespeichert werden"));
    QStringList hinweise;
    neueWartung([&] {
        meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("vorher"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1}; }, kWaitMs));
        QSqlQuery sql(database.db());
        // The trigger makes each insert fail with an error that is not a lock. Such an event is
        // given up at once, whereas one that meets a lock is kept and tried again.
        ASSERT_TRUE(sql.exec(QStringLiteral("Create trigger voll before insert on WartDetail begin "
                                            "select raise(abort, 'database or disk is full'); end")))
            << sql.lastError().text().toStdString();
        meldeEreignis(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("verloren 1"));
        meldeEreignis(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("verloren 2"));
        hinweise << wartung.speicherHinweis();
        EXPECT_EQ(wartung.wartendeMeldungen(), 0);  // refused, not worth waiting for
        QTest::qWait(50);  // the dialog is shown from the event loop
        // With the trigger gone the next event is stored, and that success takes back the note in
        // the window.
        ASSERT_TRUE(sql.exec(QStringLiteral("Drop trigger voll")));
        meldeEreignis(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("nachher"));
        hinweise << wartung.speicherHinweis();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1, 1}; }, kWaitMs));
        wartung.WartungBeenden();
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(dialogs.shown().value(0).text.contains(QStringLiteral("database or disk is full")))
        << dialogs.shown().value(0).text.toStdString();
    EXPECT_EQ(hinweise, (QStringList{QStringLiteral("Meldungen werden NICHT gespeichert"), QString()}));
    EXPECT_EQ(wartung.statusText(), QStringLiteral("Melder ausgelöst : 2"));
    // Only the stored events reached the cloud; the lost ones are named in
    // the BMA log and in the file that outlasts a crash.
    EXPECT_EQ(sentIds(), (QList<int>{920, 1, 4, 950}));
    const QString log = bmaLog.lines().join(QLatin1Char('\n'));
    for (const QString& zeile : {QStringLiteral("NICHT gespeichert: Gruppe 2 Melder 1 Feuer verloren 1, Mi. ID 2"),
                                 QStringLiteral("NICHT gespeichert: Gruppe 2 Melder 2 Feuer verloren 2, Mi. ID 3"),
                                 QStringLiteral("Meldungen werden wieder gespeichert.")}) {
        EXPECT_TRUE(log.contains(zeile)) << zeile.toStdString();
        EXPECT_TRUE(gesichert().contains(zeile)) << zeile.toStdString();
    }
}

// An answer does not wait for a lock either: its confirmation is kept and
// stored once the file is free; one the database refuses leaves the row
// unconfirmed for the history's re-send. Neither shows a dialog.
TEST_F(WartungTest, AConfirmationThatCannotBeStoredWaitsOrIsLoggedWithoutADialog)
{
    // Stands for another program that holds the database file. The file is locked from sperren()
    // until freigeben().
    FremdeSperre sperre(database.sql.datenbankDatei());
    const struct {
        const char* name;
        bool gesperrt;
        QString logZeile;
        QList<int> danach;
    } cases[] = {
        {"locked", true, QStringLiteral("Bestätigung der Mi. ID 7 wartet auf das Speichern."), {1}},
        {"refused", false, QStringLiteral("Bestätigung der Mi. ID 7 nicht gespeichert: "), {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmaLog.clear();
        neueWartung([&] {
            const QString zeile = wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:10:00"),
                                                       QStringLiteral("7"), QStringLiteral("Feuer"),
                                                       QStringLiteral("1"), QStringLiteral("1"), QString());
            QSqlQuery sql(database.db());
            if (c.gesperrt) {
                sperre.sperren();
            } else {
                // Here it is the update that fails, as a confirmation changes a row that exists
                // already.
                ASSERT_TRUE(sql.exec(QStringLiteral("Create trigger nein before update on WartDetail begin "
                                                    "select raise(abort, 'refused'); end")));
            }
            QElapsedTimer dauer;
            dauer.start();
            wartung.SchreibeJsonSatz(zeile, 7);
            // A statement that meets a lock would wait for kBusyTimeoutMs, so staying below that
            // shows that the confirmation did not wait for the file.
            EXPECT_LT(dauer.elapsed(), TFmSQLLib::kBusyTimeoutMs);
            EXPECT_EQ(cloudStatus(wartung.sSatzDSN), QList<int>{0});
            EXPECT_EQ(wartung.speicherTimerLaeuft(), c.gesperrt);
            sperre.freigeben();
            if (!c.gesperrt) {
                // Without the trigger a second try would succeed. The row that stays at 0 thus
                // shows that a refused confirmation is given up, while the locked one is stored by
                // the tick below.
                ASSERT_TRUE(sql.exec(QStringLiteral("Drop trigger nein")));
            }
            // The tick is called directly, so the test does not depend on the timer's interval.
            wartung.SpeicherTimerTick();
            EXPECT_FALSE(wartung.speicherTimerLaeuft());
            wartung.WartungUnterbrechen();
        });
        EXPECT_EQ(cloudStatus(wartung.sSatzDSN), c.danach);
        EXPECT_EQ(wartung.gridDetail->model()->index(0, 0).data(Qt::UserRole).toInt(), c.danach.value(0));
        EXPECT_TRUE(bmaLog.lines().join(QLatin1Char('\n')).contains(c.logZeile));
    }
}

TEST_F(WartungTest, EventsDuringALockWaitInOrderWithoutHoldingUpTheIntakeAndAreSentOnlyOnceStored)
{
    FremdeSperre sperre(database.sql.datenbankDatei());
    // Every event request must find its row stored.
    QList<int> ohneZeile;
    onRequest = [&](int mid) {
        // Ids from 1 to 899 are taken as events; the window's own messages start at 900 and have
        // no row.
        if (mid > 0 && mid < 900 && !mitIds(wartung.sSatzDSN).contains(mid))
            ohneZeile << mid;
    };
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Warnung, QStringLiteral("können zurzeit nicht gespeichert werden"));
    neueWartung([&] {
        // An event that is stored and confirmed before the lock gives the counts a known base:
        // status bar 1, last id 1.
        meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("vorher"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1}; }, kWaitMs));

        sperre.sperren();
        QElapsedTimer intake;
        intake.start();
        // These three get the ids 2, 3 and 4. Each has to return at once, or the panel's next
        // lines would wait as well.
        for (int melder = 1; melder <= 3; ++melder)
            meldeEreignis(QStringLiteral("2"), QString::number(melder), QStringLiteral("gesperrt %1").arg(melder));
        // Not one busy wait per line, as a lock holds a statement for kBusyTimeoutMs.
        EXPECT_LT(intake.elapsed(), TFmSQLLib::kBusyTimeoutMs);
        EXPECT_EQ(wartung.wartendeMeldungen(), 3);
        EXPECT_EQ(wartung.speicherHinweis(),
                  QStringLiteral("Datenbank nicht beschreibbar – 3 Meldungen warten auf das Speichern"));
        // The status bar counts stored events only, so the three that wait are missing from it.
        EXPECT_EQ(wartung.statusText(), QStringLiteral("Melder ausgelöst : 1"));
        EXPECT_TRUE(wartung.speicherTimerLaeuft());
        wartung.SpeicherTimerTick();  // still locked: they go on waiting
        EXPECT_EQ(wartung.wartendeMeldungen(), 3);
        QTest::qWait(100);  // the cloud would have had time to get them
        EXPECT_EQ(sentIds(), (QList<int>{920, 1}));

        sperre.freigeben();
        // A later event queues behind the waiting ones, even with the file free.
        meldeEreignis(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("danach"));
        // The three waiting events and the new one. Had the new one been stored directly, the ids
        // would lie in the order 1, 5, 2, 3, 4.
        EXPECT_EQ(wartung.wartendeMeldungen(), 4);
        // The retry timer stores them in their order, then they are sent.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return cloudStatus(wartung.sSatzDSN) == QList<int>{1, 1, 1, 1, 1};
            },
            kWaitMs));
        EXPECT_FALSE(wartung.speicherTimerLaeuft());
        EXPECT_EQ(wartung.speicherHinweis(), QString());
        EXPECT_EQ(wartung.statusText(), QStringLiteral("Melder ausgelöst : 5"));
        wartung.WartungBeenden();
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(ohneZeile.isEmpty()) << "sent before stored: " << ::testing::PrintToString(ohneZeile);
    EXPECT_EQ(mitIds(wartung.sSatzDSN), (QList<int>{1, 2, 3, 4, 5}));
    QStringList texte;
    for (const QSqlRecord& r : details(wartung.sSatzDSN))
        texte << text(r, "MelderText");
    EXPECT_EQ(texte, (QStringList{"vorher", "gesperrt 1", "gesperrt 2", "gesperrt 3", "danach"}));
    EXPECT_EQ(sentIds(), (QList<int>{920, 1, 2, 3, 4, 5, 950}));
    EXPECT_EQ(number(wartungRow(wartung.sSatzDSN), "CloudStatus"), 1);
    // Each waiting event is named where a crash leaves it, in order, and so is its late store.
    const QString datei = gesichert();
    qsizetype von = 0;
    for (int melder = 1; melder <= 3; ++melder) {
        // The search starts where the previous entry was found, which makes the loop check the
        // order as well. The first arg replaces both places of %1: for detector 2 the text reads
        // "Melder 2 Feuer gesperrt 2, Mi. ID 3".
        const qsizetype bei = datei.indexOf(
            QStringLiteral("wartet auf das Speichern: Gruppe 2 Melder %1 Feuer gesperrt %1, Mi. ID %2")
                .arg(melder)
                .arg(melder + 1),
            von);
        EXPECT_GE(bei, von) << melder;
        // A failed search gives -1; qMax keeps the position, so the next search still starts at a
        // valid place.
        von = qMax(von, bei);
    }
    EXPECT_TRUE(datei.contains(QStringLiteral("database is locked")));
    EXPECT_TRUE(datei.contains(QStringLiteral("nachträglich gespeichert: Gruppe 3 Melder 1 Feuer danach, Mi. ID 5")));
    EXPECT_TRUE(datei.contains(QStringLiteral("Meldungen werden wieder gespeichert.")));
}

// Leaving the window while events wait: each is stored in its own
// maintenance once the file is free, none is confirmed or reported as
// complete before, and the technician is asked.
TEST_F(WartungTest, PauseEndAndANewMaintenanceWhileEventsWaitLoseNoneAndConfirmNoneFalsely)
{
    FremdeSperre sperre(database.sql.datenbankDatei());
    // The pause: the file comes free while the technician is asked, so the
    // event is stored and sent before the pause message.
    {
        int gefragt = 0;
        // A hand-written answerer, because the lock has to be released in the middle of the
        // dialogue. The first question is answered with yes while the file is still locked, so the
        // program asks again; the second time the file is freed before the answer, and the event
        // can be stored. That makes two questions.
        platform::setDialogAnswerer([&](const platform::DialogRequest& request) {
            if (request.kind == DialogKind::Bestaetigen
                && request.text.contains(QStringLiteral("1 Meldungen warten noch auf das Speichern"))) {
                if (++gefragt == 2)
                    sperre.freigeben();
                return platform::DialogButton::Ja;
            }
            EXPECT_TRUE(request.text.contains(QStringLiteral("können zurzeit nicht gespeichert werden")))
                << request.text.toStdString();
            return platform::DialogButton::Ok;
        });
        neueWartung([&] {
            sperre.sperren();
            meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("vor der Pause"));
            wartung.WartungUnterbrechen();
        });
        // The lambda above refers to the local counter, which ends with this block, so it has to
        // be replaced before then.
        installFailingDialogAnswerer();
        EXPECT_EQ(gefragt, 2);
        EXPECT_EQ(mitIds(wartung.sSatzDSN), QList<int>{1});
        EXPECT_TRUE(QTest::qWaitFor([&] { return sentIds().contains(930); }, kWaitMs));
        // The event comes before the pause message: it was stored when the file came free and sent
        // while the window was still being left.
        EXPECT_EQ(sentIds(), (QList<int>{920, 1, 930}));
    }

    // The end: the file stays locked and the technician goes on. Nothing is
    // sent for the event, the end message stays unsent, the end itself cannot
    // be stored; the event stays in memory.
    api.intMIDCounter = 0;
    messages.clear();
    QString ersteWartung;
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("können zurzeit nicht gespeichert werden"));
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("1 Meldungen warten noch auf das Speichern"),
                       platform::DialogButton::Nein);
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Das Ende der Wartung ist NICHT gespeichert"));
        neueWartung([&] {
            ersteWartung = wartung.sSatzDSN;
            sperre.sperren();
            meldeEreignis(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("vor dem Ende"));
            // Gives the event loop time to show the warning about waiting events, so that it comes
            // before the question the end command asks.
            QTest::qWait(50);
            wartung.WartungBeenden();
        });
        EXPECT_TRUE(dialogs.allAnswered());
        // Index 2 is the third dialog, the one about the end that could not be stored.
        const QString ende = dialogs.shown().value(2).text;
        for (const char* teil : {"database is locked", "nicht beendet", "Vorhandene Wartungen"})
            EXPECT_TRUE(ende.contains(QLatin1String(teil))) << teil << " in " << ende.toStdString();
    }
    EXPECT_EQ(wartung.wartendeMeldungen(), 1);
    // Only the start went out. An event that is not stored is not sent, and with it open the end
    // is not reported either.
    EXPECT_EQ(sentIds(), QList<int>{920});
    EXPECT_TRUE(gesichert().contains(QStringLiteral("1 Meldungen warten beim Verlassen der Wartung")));

    // A new maintenance: the waiting event goes into its own maintenance
    // first, unconfirmed and unsent (the history's re-send sends it); the
    // new maintenance's events follow as usual.
    sperre.freigeben();
    messages.clear();
    neueWartung(
        [&] {
            // Already 0 when the new window is shown, so the old event was stored before the new
            // maintenance took its first one.
            EXPECT_EQ(wartung.wartendeMeldungen(), 0);
            meldeEreignis(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("neu"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1}; }, kWaitMs));
            wartung.WartungBeenden();
        },
        QStringLiteral("V-200"), QStringLiteral("A-8"));
    EXPECT_EQ(mitIds(ersteWartung), QList<int>{1});
    // Stored late, but left unconfirmed: its request was never sent, and the new maintenance must
    // not confirm it.
    EXPECT_EQ(cloudStatus(ersteWartung), QList<int>{0});
    EXPECT_EQ(number(wartungRow(ersteWartung), "CloudStatus"), 0);
    // Id 2 is the new maintenance's event. Id 1, now stored in the first maintenance, is missing
    // here.
    EXPECT_EQ(sentIds(), (QList<int>{920, 2, 950}));
    EXPECT_EQ(number(wartungRow(wartung.sSatzDSN), "CloudStatus"), 1);
}

// The program's end while events wait: they are tried once more, and what
// is still not stored is named to the technician and in the kept list.
TEST_F(WartungTest, AtTheProgramsEndWaitingEventsAreTriedOnceMoreAndTheRestIsNamed)
{
    FremdeSperre sperre(database.sql.datenbankDatei());
    QString dsn;
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("können zurzeit nicht gespeichert werden"));
        // Answering no means going on without waiting, so both events stay in memory and the
        // maintenance is left without them.
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("2 Meldungen warten noch auf das Speichern"),
                       platform::DialogButton::Nein);
        dialogs.expect(DialogKind::Fehler, QStringLiteral("database is locked"));
        neueWartung([&] {
            dsn = wartung.sSatzDSN;
            sperre.sperren();
            meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("erster"));
            meldeEreignis(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("zweiter"));
            QTest::qWait(50);
            wartung.WartungBeenden();
        });
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // Both events have outlived the window, which is what the calls of VorProgrammEnde below start
    // from.
    ASSERT_EQ(wartung.wartendeMeldungen(), 2);
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Warnung, QStringLiteral("2 Meldungen konnten nicht gespeichert werden"));
        // The file is still locked, so this last try fails; the events are counted in a warning
        // and kept, as the next call needs them.
        wartung.VorProgrammEnde();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(wartung.wartendeMeldungen(), 2);
    EXPECT_TRUE(gesichert().contains(QStringLiteral("Programmende: 2 Meldungen NICHT gespeichert")));

    // Once the file is free the last try stores them, without a word.
    sperre.freigeben();
    wartung.VorProgrammEnde();
    EXPECT_EQ(wartung.wartendeMeldungen(), 0);
    EXPECT_EQ(mitIds(dsn), (QList<int>{1, 2}));
    // Stored but unconfirmed, since no request has been made for either of them.
    EXPECT_EQ(cloudStatus(dsn), (QList<int>{0, 0}));
}

// A WAL header damaged under the running program: the technician is told
// once, the note stays, and no event after it is reported as stored or sent.
TEST_F(WartungTest, AWalHeaderDamagedWhileRunningStopsStoringAndSendingWithOneMessage)
{
    ScriptedDialogs dialogs;
    // Two messages in all: the first when the damage is noticed, the second when the window is
    // left with two events that are not stored.
    dialogs.expect(DialogKind::Fehler, QStringLiteral("ist beschädigt"));
    dialogs.expect(DialogKind::Fehler, QStringLiteral("2 Meldungen sind NICHT gespeichert"));
    neueWartung([&] {
        meldeEreignis(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("vorher"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cloudStatus(wartung.sSatzDSN) == QList<int>{1}; }, kWaitMs));
        // SQLite keeps its write-ahead log beside the database under the same name with -wal
        // added. The event stored before makes sure the log has content.
        QFile wal(database.sql.datenbankDatei() + QStringLiteral("-wal"));
        ASSERT_GE(wal.size(), 32);
        // ReadWrite does not cut the file and begins at its start, so exactly the 32 bytes of the
        // header are overwritten and the rest of the log stays.
        ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
        wal.write(QByteArray(32, '\0'));
        wal.close();
        meldeEreignis(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("danach 1"));
        meldeEreignis(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("danach 2"));
        EXPECT_EQ(wartung.speicherHinweis(),
                  QStringLiteral("Datenbank beschädigt – Meldungen werden NICHT gespeichert (2 im Speicher)"));
        EXPECT_FALSE(wartung.speicherTimerLaeuft());  // it does not come back in this run
        EXPECT_EQ(wartung.statusText(), QStringLiteral("Melder ausgelöst : 1"));
        QTest::qWait(100);
        wartung.WartungBeenden();
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(dialogs.shown().value(0).text.contains(QStringLiteral("WAL")))
        << dialogs.shown().value(0).text.toStdString();
    // The end command was given but not reported, because two events of this maintenance are not
    // stored.
    EXPECT_EQ(sentIds(), (QList<int>{920, 1}));  // neither the events nor the end
    EXPECT_EQ(wartung.wartendeMeldungen(), 2);
    const QString datei = gesichert();
    EXPECT_TRUE(datei.contains(QStringLiteral("Datenbank beschädigt")));
    EXPECT_TRUE(datei.contains(QStringLiteral("wartet auf das Speichern: Gruppe 2 Melder 2 Feuer danach 2")));
}

// An answer confirms the one row whose request it answers, and only when it
// carries the id that was sent.
TEST_F(WartungTest, AnAcknowledgementConfirmsOnlyItsOwnRowUnderItsOwnId)
{
    // In the second case ids 5, 6 and 5 are stored with only the 6 confirmed; an answer for the
    // first row gives {1, 1, 0}, so the later 5 stays open. In the fourth the answer carries 6 for
    // the row with 5, and neither row changes, not even the one that has the 6.
    const struct {
        const char* name;
        QList<Detail> rows;
        int row;  // the row whose request was answered
        int mid;  // the id the answer carries
        QList<int> after;
    } cases[] = {
        {"single row", {{5, 0}}, 0, 5, {1}},
        {"ids repeated after 790: the answered row only", {{5, 0}, {6, 1}, {5, 0}}, 0, 5, {1, 1, 0}},
        {"the newer of two rows with the id", {{5, 0}, {5, 0}}, 1, 5, {0, 1}},
        {"another id than the row's", {{5, 0}, {6, 0}}, 0, 6, {0, 0}},
        {"already confirmed", {{5, 1}}, 0, 5, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString running = storeWartung(0, {});
        QStringList rows;
        for (const Detail& d : c.rows)
            rows << addDetail(running, d);
        // A second maintenance with the same ids. It has to stay at {0, 0}, which a search by
        // message id alone would not ensure.
        const QString other = storeWartung(0, {{5, 0}, {6, 0}});
        // Set by hand, as no window has been started that would name the running maintenance.
        wartung.sSatzDSN = running;
        wartung.SchreibeJsonSatz(rows[c.row], c.mid);
        EXPECT_EQ(cloudStatus(running), c.after);
        EXPECT_EQ(cloudStatus(other), (QList<int>{0, 0}));
    }
}

// --- resume -----------------------------------------------------------------

TEST_F(WartungTest, AResumedMaintenanceContinuesTheMessageIds)
{
    // In a fresh run the next id is two above that of the newest row: 41 leads to 43, and no rows
    // count as 0 and lead to 2. A run whose counter stands at 7 goes on with 8 whatever is stored.
    // After the wrap the newest row has 3, so 5 follows; the highest id, 790, plays no part.
    const struct {
        const char* name;
        QList<Detail> rows;
        int counterBefore;
        int nextId;
    } cases[] = {
        {"last id 41 in a fresh run", {{40, 1}, {41, 1}}, 0, 43},
        {"no rows in a fresh run", {}, 0, 2},
        {"run that has numbered already", {{41, 1}}, 7, 8},
        {"after the wrap: the newest row counts", {{789, 1}, {790, 1}, {2, 1}, {3, 1}}, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dsn = storeWartung(1, c.rows);
        // A counter of 0 stands for a program that has just been started.
        api.intMIDCounter = c.counterBefore;
        int next = 0;
        wiederaufnahme(dsn, [&] {
            next = api.HoleMIDCounter();
            wartung.WartungUnterbrechen();
        });
        EXPECT_EQ(next, c.nextId);
    }
}

TEST_F(WartungTest, ResumeChecksTheSystemAndRunsTheStoredMaintenanceAgain)
{
    // The ids are stored as 3, 1, 2 so that sorting by id shows. Printer 2 turns the same maker
    // and type into panel code 15 instead of 10.
    const QString dsn = storeWartung(1, {{3, 1}, {1, 0}, {2, 1}}, 0, 0, 2);  // Esser IQ8C on printer 2
    QList<int> gridIds;
    // These start with values the checks below reject, so a callback that never ran cannot pass
    // unnoticed.
    int statusWhileShown = -1;
    bool portOpen = false;
    bool startEnabled = true;
    wiederaufnahme(dsn, [&] {
        for (int r = 0; r < wartung.gridDetail->model()->rowCount(); ++r)
            gridIds << wartung.gridDetail->model()->index(r, 1).data().toInt();
        statusWhileShown = number(wartungRow(dsn), "WartungStatus");
        portOpen = bmaLib.nrComm1->isOpen();
        startEnabled = wartung.actWartungStarten->isEnabled();
    });
    EXPECT_EQ(wartung.sSatzDSN, dsn);
    EXPECT_EQ(wartung.strTmpWartungsDSN, dsn);
    // The check, then the resumption reported.
    ASSERT_EQ(sentIds(), (QList<int>{900, 940}));
    EXPECT_EQ(messages[1]["OPC"], 6);
    EXPECT_EQ(number(wartungRow(dsn), "WiederAudGesendet"), 1);
    EXPECT_EQ(messages[0]["param1"], "V-9");
    EXPECT_EQ(messages[0]["param2"], "A-9");
    EXPECT_EQ(bmaLog.lines(), QStringList{QStringLiteral("App VErsion 3.30")});
    EXPECT_EQ(system.intGewBMZIndex, 15);
    EXPECT_EQ(gridIds, (QList<int>{1, 2, 3}));  // ordered by message id
    EXPECT_EQ(statusWhileShown, 1);  // a resume leaves the status
    EXPECT_TRUE(portOpen);
    EXPECT_FALSE(startEnabled);
    EXPECT_TRUE(bmaLib.bWartungStartJN);
    EXPECT_TRUE(bmaLib.bMelderSenden);
    EXPECT_FALSE(bmaLib.bMelderTest);
    // All three stored rows count, the unconfirmed one among them.
    EXPECT_EQ(wartung.statusText(), QStringLiteral("Melder ausgelöst : 3"));

    // Editing a stored maintenance does the same without the check and the log line.
    messages.clear();
    bmaLog.clear();
    timesShown = 0;
    wiederaufnahme(dsn, {}, true);
    EXPECT_EQ(timesShown, 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(bmaLog.lines().isEmpty());
    EXPECT_EQ(wartung.sSatzDSN, dsn);
}

TEST_F(WartungTest, AfterAResumeAnOldUnconfirmedRowStaysOpenWhenItsIdComesAgain)
{
    const QString dsn = storeWartung(1, {{40, 1}, {41, 0}});
    // With the counter at 40 the next event gets 41, the same id as the old row that is still
    // open.
    api.intMIDCounter = 40;  // this run has numbered messages already
    wiederaufnahme(dsn, [&] {
        meldeEreignis(QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("neu"));
        wartung.WartungUnterbrechen();
    });
    EXPECT_EQ(sentIds(), (QList<int>{900, 940, 41, 930}));
    const QList<QSqlRecord> rows = details(dsn);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(number(rows[2], "MITID_Cloud"), 41);
    // The answer for 41 confirms the third row, whose request it was. The old row with 41 stays at
    // 0, since its own message was not acknowledged.
    EXPECT_EQ(cloudStatus(dsn), (QList<int>{1, 0, 1}));
}

TEST_F(WartungTest, ResumeOpensTheReceiverOfThePanelCode)
{
    // The hooks write down their calls instead of touching a port or timer, so both the choice of
    // receiver and the order can be compared.
    QStringList calls;
    wartung.empfaenger.openEspaPort = [&] { calls << QStringLiteral("espa auf"); };
    wartung.empfaenger.closeEspaPort = [&] { calls << QStringLiteral("espa zu"); };
    wartung.empfaenger.openConverterPort = [&] { calls << QStringLiteral("wandler auf"); };
    wartung.empfaenger.closeConverterPort = [&] { calls << QStringLiteral("wandler zu"); };
    wartung.empfaenger.startUsi4Timer = [&] { calls << QStringLiteral("usi4 an"); };
    wartung.empfaenger.stopUsi4Timer = [&] { calls << QStringLiteral("usi4 aus"); };
    // Maker and type choose the code, and the code chooses the receiver. Maker 1 with type 2 gives
    // 22 and the ESPA port, and the shared port stays closed; maker 4 with type 0 gives 50, which
    // needs the shared port and the USI4 timer.
    const struct {
        const char* name;
        int hersteller;
        int typ;
        int code;
        bool sharedPort;
        QStringList whileShown;  // calls up to the showing
        QStringList atEnd;  // calls of "Wartung beenden"
    } cases[] = {
        {"Detectomat 3500 ESPA", 1, 2, 22, false, {"espa auf"}, {"espa zu"}},
        {"Hekatron converter", 4, 1, 51, false, {"wandler auf"}, {"wandler zu"}},
        {"Hekatron USI4", 4, 0, 50, true, {"usi4 an"}, {"usi4 aus"}},
        {"Zettler expert", 6, 0, 70, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dsn = storeWartung(0, {}, c.hersteller, c.typ);
        calls.clear();
        QStringList shownCalls;
        bool sharedOpen = false;
        wiederaufnahme(dsn, [&] {
            // The calls made up to the showing are taken aside and the list is emptied, so what it
            // holds afterwards comes from the end command.
            shownCalls = calls;
            calls.clear();
            sharedOpen = bmaLib.nrComm1->isOpen();
            wartung.WartungBeenden();
        });
        EXPECT_EQ(system.intGewBMZIndex, c.code);
        EXPECT_EQ(shownCalls, c.whileShown);
        EXPECT_EQ(sharedOpen, c.sharedPort);
        EXPECT_EQ(calls, c.atEnd);
        EXPECT_FALSE(bmaLib.nrComm1->isOpen());
        EXPECT_TRUE(bmaLib.bMelderSenden);
    }
}

TEST_F(WartungTest, AnEndedMaintenanceIsNotResumed)
{
    // Status 2 marks an ended maintenance. The second attempt uses a DSN that no row has. Both are
    // turned away before the window, the check message and the recognisers come into play.
    const QString dsn = storeWartung(2, {{1, 1}});
    wiederaufnahme(dsn);
    wiederaufnahme(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(timesShown, 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(bmaLib.bWartungStartJN);
}

// --- pause and end ------------------------------------------------------------

TEST_F(WartungTest, PauseStoresStatusOneClosesEveryPortAndReportsThePause)
{
    // The Esser panel uses neither of these ports, yet each pause calls both hooks, so two rounds
    // give a count of 2.
    int espaClosed = 0;
    int converterClosed = 0;
    wartung.empfaenger.closeEspaPort = [&] { ++espaClosed; };
    wartung.empfaenger.closeConverterPort = [&] { ++converterClosed; };
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "pause refused" : "pause acknowledged");
        messages.clear();
        refused = refuse ? QSet<int>{930} : QSet<int>{};
        neueWartung([this] {
            clock = kStart.addSecs(60);
            wartung.WartungUnterbrechen();
        });
        const QSqlRecord row = wartungRow(wartung.sSatzDSN);
        EXPECT_EQ(number(row, "WartungStatus"), 1);
        EXPECT_EQ(number(row, "CloudStatus"), 0);
        // The time of the pause is 09:07:02 plus 60 seconds. It is stored in the refused round as
        // well, unlike the begin, which stays empty without an acknowledgement; only PauseGesendet
        // tells the two rounds apart.
        EXPECT_EQ(text(row, "PauseWartung"), QStringLiteral("2026-03-05 09:08:02"));
        EXPECT_EQ(number(row, "PauseGesendet"), refuse ? 0 : 1);
        ASSERT_EQ(sentIds(), (QList<int>{920, 930}));
        EXPECT_EQ(messages[1]["OPC"], 5);
        EXPECT_EQ(messages[1]["param2"], "A-7");
        EXPECT_FALSE(bmaLib.nrComm1->isOpen());
        EXPECT_FALSE(bmaLib.bWartungStartJN);
        EXPECT_EQ(wartung.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(espaClosed, 2);
    EXPECT_EQ(converterClosed, 2);
}

TEST_F(WartungTest, EndSendsTheEndMessageOnlyWhenTheCloudConfirmedEveryDetector)
{
    // The upload setting 1 calls the FTP hook and 2 the cloud hook; 0 and 3 call neither. The
    // transfer does not depend on the end message: in the third case the end is not sent, yet the
    // file goes to the cloud. Without any detector there is nothing unconfirmed, so the end is
    // sent.
    const struct {
        const char* name;
        QList<bool> confirmed;  // one detector event each
        bool refuseEnd;
        int upload;
        bool endSent;
        int endeGesendet;
        QString endeWartung;
        QStringList transfer;
    } cases[] = {
        {"no detector", {}, false, 0, true, 1, QStringLiteral("2026-03-05 10:00:00"), {}},
        {"all confirmed, FTP", {true, true}, false, 1, true, 1, QStringLiteral("2026-03-05 10:00:00"), {"ftp"}},
        {"one unconfirmed, cloud file",
         {true, false},
         false,
         2,
         false,
         0,
         QStringLiteral("2026-03-05 09:50:00"),
         {"cloud"}},
        {"end refused", {true}, true, 3, true, 0, QStringLiteral("2026-03-05 09:50:00"), {}},
    };
    QStringList transfer;
    wartung.onLadeDateiFtp = [&] { transfer << QStringLiteral("ftp"); };
    wartung.onLadeDateiCloud = [&] { transfer << QStringLiteral("cloud"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the clock at 10:00.
        clock = kStart;
        messages.clear();
        transfer.clear();
        refused = c.refuseEnd ? QSet<int>{950} : QSet<int>{};
        system.iDatenUpload = c.upload;
        // The end command comes at 09:50 and the answer at 10:00. EndeWartung shows 10:00 when the
        // end was acknowledged and 09:50 when it was refused or not sent.
        onRequest = [this](int mid) {
            if (mid == 950)
                clock = QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0));
        };
        neueWartung([&] {
            for (qsizetype i = 0; i < c.confirmed.size(); ++i) {
                // No callback is passed, so these events are not sent; the confirmation is written
                // directly for those that are to have one. The ids run from 1.
                const QString row = wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:08:00"),
                                                         QString::number(i + 1), QStringLiteral("Feuer"),
                                                         QStringLiteral("1"), QStringLiteral("1"), QString());
                if (c.confirmed[i])
                    wartung.SchreibeJsonSatz(row, int(i) + 1);
            }
            clock = QDateTime(QDate(2026, 3, 5), QTime(9, 50, 0));
            wartung.WartungBeenden();
        });
        const QSqlRecord row = wartungRow(wartung.sSatzDSN);
        EXPECT_EQ(sentIds().contains(950), c.endSent);
        EXPECT_EQ(number(row, "WartungStatus"), 2);
        EXPECT_EQ(number(row, "EndeGesendet"), c.endeGesendet);
        EXPECT_EQ(number(row, "CloudStatus"), c.endeGesendet);
        EXPECT_EQ(text(row, "EndeWartung"), c.endeWartung);
        EXPECT_EQ(transfer, c.transfer);
        EXPECT_FALSE(bmaLib.nrComm1->isOpen());
        EXPECT_FALSE(bmaLib.bWartungStartJN);
        if (c.endSent) {
            // The end is the last message of the run, so it stands at the end of the list.
            const nlohmann::json& end = messages.last();
            EXPECT_EQ(end["OPC"], 4);
            EXPECT_EQ(end["param1"], "V-100");
            EXPECT_EQ(end["param2"], "A-7");
            EXPECT_EQ(end["tId"], 4711);
        }
    }
}

TEST_F(WartungTest, EndingAResumedMaintenanceWritesTheResumedRow)
{
    // Leaves a first, paused maintenance behind, whose DSN and contract number the window has
    // held.
    neueWartung([this] { wartung.WartungUnterbrechen(); });
    const QString first = wartung.sSatzDSN;
    const QString resumed = storeWartung(1, {{1, 1}});
    wiederaufnahme(resumed, [this] { wartung.WartungBeenden(); });
    EXPECT_EQ(number(wartungRow(resumed), "WartungStatus"), 2);
    EXPECT_EQ(number(wartungRow(resumed), "CloudStatus"), 1);
    // The first row must keep its status 1; a window that still worked with the old DSN would have
    // ended this one.
    EXPECT_EQ(number(wartungRow(first), "WartungStatus"), 1);
    EXPECT_EQ(messages.last()["param1"], "V-9");
}

// --- window -----------------------------------------------------------------

TEST_F(WartungTest, TheWindowIsLeftOnlyThroughItsCommands)
{
    neueWartung([this] {
        // The usual ways of closing a dialog are tried in turn: reject, close, a close event and
        // Escape in the grid. None may leave the maintenance, so the result is still Rejected
        // until the end command sets Accepted.
        wartung.reject();
        EXPECT_FALSE(wartung.close());
        QCloseEvent event;
        QApplication::sendEvent(&wartung, &event);
        EXPECT_FALSE(event.isAccepted());
        QTest::keyClick(wartung.gridDetail, Qt::Key_Escape);
        EXPECT_EQ(wartung.result(), int(QDialog::Rejected));
        wartung.WartungBeenden();
        EXPECT_EQ(wartung.result(), int(QDialog::Accepted));
    });
}

// The window fits a 1366x768 laptop screen with a taskbar, shrinks to a smaller
// one, may be resized, and its detector grid grows with it.
TEST_F(WartungTest, TheWindowFitsTheScreenAndItsDetectorGridGrowsWithIt)
{
    const QMargins rahmen = angenommenerFensterRahmen();
    const QSize entworfen = wartung.size();
    // The frame is added to the designed size, as the title bar and borders need room on the
    // screen too. The height limit of 700 leaves 68 of the 768 pixels for a taskbar.
    EXPECT_LE(entworfen.grownBy(rahmen).width(), 1366);
    EXPECT_LE(entworfen.grownBy(rahmen).height(), 700);
    // Available areas: a laptop with a 40 px taskbar, one with a taller bar, a small screen.
    for (const QRect frei : {QRect(0, 0, 1366, 728), QRect(0, 0, 1366, 688), QRect(0, 30, 1024, 700)}) {
        SCOPED_TRACE(frei.height());
        const QSize groesse = passendeGroesse(entworfen, frei, rahmen);
        EXPECT_LE(groesse.grownBy(rahmen).width(), frei.width());
        EXPECT_LE(groesse.grownBy(rahmen).height(), frei.height());
        // Where the window fits with its frame, it has to keep its designed size and not be shrunk
        // without need.
        if (entworfen.grownBy(rahmen).width() <= frei.width() && entworfen.grownBy(rahmen).height() <= frei.height())
            EXPECT_EQ(groesse, entworfen);
    }

    wartung.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wartung));
    const QRect bildschirm = wartung.screen()->availableGeometry();
    EXPECT_LE(wartung.frameGeometry().width(), bildschirm.width());
    EXPECT_LE(wartung.frameGeometry().height(), bildschirm.height());
    // A window of fixed size would have equal minimum and maximum sizes.
    EXPECT_LT(wartung.minimumSize().width(), wartung.maximumSize().width());
    EXPECT_LT(wartung.minimumSize().height(), wartung.maximumSize().height());

    auto* statusBar = wartung.findChild<QStatusBar*>();
    ASSERT_NE(statusBar, nullptr);
    wartung.resize(700, 450);
    // Lets the layout take effect; before that the grid would still have its old size.
    QCoreApplication::processEvents();
    const QSize klein = wartung.gridDetail->size();
    wartung.resize(1000, 650);
    QCoreApplication::processEvents();
    // The window grows from 700 by 450 to 1000 by 650, and the detector grid has to take the whole
    // 300 and 200 pixels; the parts above and below it keep their height.
    EXPECT_EQ(wartung.gridDetail->width() - klein.width(), 300);
    EXPECT_EQ(wartung.gridDetail->height() - klein.height(), 200);
    EXPECT_EQ(statusBar->geometry().bottom(), wartung.rect().bottom());  // the status line stays in view
    wartung.hide();
}

TEST_F(WartungTest, GridsHaveNamesForAScreenReader)
{
    expectAccessibleNames({
        {wartung.gridWartung, QStringLiteral("Laufende Wartung")},
        {wartung.gridDetail, QStringLiteral("Ausgelöste Melder")},
    });
}

TEST_F(WartungTest, ServiceKeysAndLogButtons)
{
    QList<QDialog*> opened;
    int firebase = 0;
    wartung.onFirebaseLog = [&] { ++firebase; };
    QList<QStringList> edited;
    // Empty means that the editor was cancelled. The hook returns whatever stands here at the time
    // of the call, so the script can change the answer between two key presses.
    std::optional<TFmWartung::SatzAenderung> editorAnswer;
    wartung.onSatzBearbeiten = [&](const QString& dsn, const QString& gruppe, const QString& melder,
                                   const QString& melderText) {
        edited << QStringList{dsn, gruppe, melder, melderText};
        return editorAnswer;
    };
    QString rowDsn;
    {
        // A script of its own, because the log windows opened here would count as unexpected in
        // shownModal.
        ModalScript modal([&](QDialog& dialog) {
            if (&dialog != &wartung) {
                opened << &dialog;
                return int(QDialog::Accepted);
            }
            rowDsn = wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:08:00"), QStringLiteral("1"),
                                          QStringLiteral("Feuer"), QStringLiteral("3"), QStringLiteral("12"),
                                          QStringLiteral("alt"));
            wartung.SchreibeJsonSatz(rowDsn, 1);

            QTest::keyClick(wartung.gridDetail, Qt::Key_F2);
            QTest::keyClick(wartung.gridDetail, Qt::Key_F3);
            QTest::keyClick(wartung.gridDetail, Qt::Key_F5);
            // F6 is pressed three times, but the editor is called twice: without a selected row
            // there is nothing to edit.
            QTest::keyClick(wartung.gridDetail, Qt::Key_F6);  // no row selected
            wartung.gridDetail->selectRow(0);
            QTest::keyClick(wartung.gridDetail, Qt::Key_F6);  // cancelled
            editorAnswer = TFmWartung::SatzAenderung{QStringLiteral("13"), QStringLiteral("4"),
                                                     QStringLiteral("neu ").repeated(20)};
            // Pressed in the upper grid, F6 still edits the row selected in the detector grid.
            QTest::keyClick(wartung.gridWartung, Qt::Key_F6);

            wartung.actBMALog->trigger();
            wartung.actCloudLog->trigger();
            wartung.actFirebaseLog->trigger();
            wartung.actLoeschen->trigger();
            wartung.actMQTTLog->trigger();
            wartung.WartungUnterbrechen();
            return int(QDialog::Accepted);
        });
        starteNeueWartung();
    }
    // Compares addresses, so it matters which windows were opened and in which order, and that no
    // further one was.
    EXPECT_EQ(opened, (QList<QDialog*>{&rohdaten, &bmaLog, &jsonLog}));
    EXPECT_EQ(firebase, 1);
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(edited[0], (QStringList{rowDsn, QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("alt")}));
    const QSqlRecord row = details(wartung.sSatzDSN).value(0);
    EXPECT_EQ(text(row, "Gruppe"), QStringLiteral("13"));
    EXPECT_EQ(text(row, "Melder"), QStringLiteral("4"));
    // The editor returned "neu " twenty times, 80 characters; the column takes 40, which is ten
    // times. The grid shows the same cut text.
    EXPECT_EQ(text(row, "MelderText"), QStringLiteral("neu ").repeated(10));
    // Editing a row leaves its confirmation alone.
    EXPECT_EQ(number(row, "ClaudStatus"), 1);
    EXPECT_EQ(wartung.gridDetail->model()->index(0, 7).data().toString(), QStringLiteral("neu ").repeated(10));
}

TEST_F(WartungTest, DruckenExportShowsTheDetectorRowsUnderTheProjectName)
{
    // The report template is read from the base folder, so it is copied there from the resources;
    // the next test leaves this out on purpose.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/reports/Melder_Ausgeloest.fr3"),
                            QDir(platform::baseFolder()).filePath(QStringLiteral("Melder_Ausgeloest.fr3"))));
    const struct {
        const char* name;
        QString objekt;
        QString title;
    } cases[] = {
        {"named", QStringLiteral("Klinik Nord"), QStringLiteral("Melderliste für Objekt &quot;Klinik Nord&quot;")},
        {"no name", QString(), QStringLiteral("Melderliste für Objekt &lt;nicht angegeben&gt;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.strNameObjekt = c.objekt;
        const QString target = QDir(database.base.path()).filePath(QStringLiteral("bericht.html"));
        // Removed before each case, so an export that fails cannot be covered by the file of the
        // case before.
        QFile::remove(target);
        QStringList shown;
        {
            ModalScript modal([&](QDialog& dialog) {
                // The windows are nested: the print command opens the preview from within the
                // maintenance window, and the export action opens the file dialog from within the
                // preview. The list is therefore in this order.
                shown << dialog.metaObject()->className();
                if (&dialog == &wartung) {
                    wartung.SchreibeSatz(QStringLiteral("05.03.2026"), QStringLiteral("09:08:07"), QStringLiteral("1"),
                                         QStringLiteral("Feuer"), QStringLiteral("3"), QStringLiteral("12"),
                                         QStringLiteral("Flur"));
                    wartung.actDrucken->trigger();
                    wartung.WartungUnterbrechen();
                } else if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
                    chooser->selectFile(target);
                    return int(QDialog::Accepted);
                } else if (qobject_cast<QPrintPreviewDialog*>(&dialog)) {
                    // The export command is found by its caption, as the preview's own actions are
                    // in the same list.
                    for (QAction* action : dialog.findChildren<QAction*>())
                        if (action->text() == ReportTemplate::exportCaption(QStringLiteral("HTML")))
                            action->trigger();
                    return int(QDialog::Rejected);
                }
                return int(QDialog::Accepted);
            });
            starteNeueWartung();
        }
        EXPECT_EQ(shown,
                  (QStringList{QStringLiteral("TFmWartung"), QStringLiteral("QPrintPreviewDialog"),
                               QStringLiteral("QFileDialog")}));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Quotes and angle brackets have to be escaped, since the name is written into HTML. An
        // empty name is replaced by the placeholder text.
        EXPECT_TRUE(html.contains(c.title)) << html.toStdString();
        // The time 09:08:07 is printed without its seconds, and the group comes before the
        // detector.
        EXPECT_TRUE(
            html.contains(QStringLiteral("<td>05.03.2026</td><td>09:08</td><td>12</td><td>3</td><td>Flur</td>")));
    }
}

TEST_F(WartungTest, DruckenExportWithoutTheTemplateShowsTheError)
{
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("Melder_Ausgeloest.fr3"));
    neueWartung([this] {
        wartung.actDrucken->trigger();
        wartung.WartungUnterbrechen();
    });
    EXPECT_TRUE(dialogs.allAnswered());
}


// The grid's model keeps its rows compactly: every value read back from it
// must be the stored one (type, NULL, text), and every shown text the one the
// stored value gives, whichever way the rows entered.
class RecordModelTest : public ::testing::Test {
protected:
    // Uses a connection name of its own, so it does not touch the default connection. The
    // in-memory table lives as long as this connection is open.
    void SetUp() override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recordmodel"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "Create Table WartDetail (SatzID integer primary key, ClaudStatus int, MelderDatum datetime, "
            "MelderUhrzeit datetime, Ereignis varchar(40), Zahl real, Roh blob, Gross int)")));
        const QString lang = QStringLiteral("Ä").repeated(5000);
        // SatzID, ClaudStatus, MelderDatum, MelderUhrzeit, Ereignis, Zahl, Roh, Gross
        const QList<QVariantList> rows = {
            {1, 0, QStringLiteral("2026-03-04 00:00:00"), QStringLiteral("1899-12-30 23:59:58"),
             QStringLiteral("Feuer"), 1.5, QByteArray("\x01\x02", 2), qlonglong(1) << 50},
            {2, 1, QStringLiteral("2026-03-04T00:00:00.000"), QStringLiteral("1899-12-30 09:08:07.123"),
             QStringLiteral("Feuer"), QVariant(), QVariant(), qlonglong(-7)},
            {3, QVariant(), QStringLiteral("2026-03-04"), QStringLiteral("morgen"), QString(""), 0.0,
             QByteArray(), -(qlonglong(1) << 47)},
            {4, 7, QVariant(), QStringLiteral("2026-02-30 10:00:00"), lang, QVariant(), QVariant(),
             (qlonglong(1) << 47) - 1},
            {5, 1, QStringLiteral(" 2026-12-31 00:00:00 "), QStringLiteral("2026-03-05T09:30:15Z"),
             QStringLiteral("Gruppe 🔥 Süd"), -2.25, QByteArray("x"), QVariant()},
        };
        for (const QVariantList& row : rows) {
            query.prepare(QStringLiteral("Insert into WartDetail values (?, ?, ?, ?, ?, ?, ?, ?)"));
            for (int i = 0; i < row.size(); ++i)
                query.bindValue(i, row[i]);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
        // The expected values are read back from the table and not taken from the list above,
        // because the database and its driver decide in which type a value returns.
        expected = stored();
        ASSERT_EQ(expected.size(), rows.size());
    }
    void TearDown() override
    {
        db.close();
        // The member is a handle on the connection and has to be let go first, as removeDatabase
        // must not be called while one is still in use.
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("recordmodel"));
    }

    QSqlQuery select(const QString& where = {})
    {
        QSqlQuery query(db);
        // Such a query cannot go back, so a model that reads from it has to take each row in a
        // single pass.
        query.setForwardOnly(true);
        EXPECT_TRUE(query.exec(QStringLiteral("Select * from WartDetail %1 order by SatzID").arg(where)));
        return query;
    }
    QList<QSqlRecord> stored()
    {
        QList<QSqlRecord> records;
        QSqlQuery query = select();
        while (query.next())
            records << query.record();
        return records;
    }
    // Cloudstatus, Datum, Uhrzeit and Ereignis as every detector grid shows them, then others.
    static QList<RecordTableModel::Column> spalten()
    {
        // Takes columns 0, 2, 3 and 4 and leaves out the message id, for which this table has no
        // field. "Fehlt" names a field that does not exist, on purpose.
        const QList<RecordTableModel::Column> melder = RecordTableModel::melderSpalten();
        return {
            melder[0],
            melder[2],
            melder[3],
            melder[4],
            {QStringLiteral("Zahl"), QStringLiteral("Zahl")},
            {QStringLiteral("Gross"), QStringLiteral("Gross")},
            {QStringLiteral("Fehlt"), QStringLiteral("Fehlt")},
        };
    }
    static void expectSameValues(const QSqlRecord& got, const QSqlRecord& want)
    {
        // Fatal, since the loop reads both records by the same index.
        ASSERT_EQ(got.count(), want.count());
        for (int i = 0; i < want.count(); ++i) {
            SCOPED_TRACE(want.fieldName(i).toStdString());
            EXPECT_EQ(got.fieldName(i), want.fieldName(i));
            // Type and NULL are compared on their own, because QVariant counts an int and a long
            // long of equal value as equal.
            EXPECT_EQ(got.value(i).typeId(), want.value(i).typeId());
            EXPECT_EQ(got.value(i).isNull(), want.value(i).isNull());
            EXPECT_EQ(got.value(i), want.value(i));
        }
    }

    QSqlDatabase db;
    QList<QSqlRecord> expected;
};

TEST_F(RecordModelTest, RowsKeepTheirStoredValuesAndShowDatesTimesAndTextsAsStored)
{
    struct Entry {
        const char* name;
        std::function<void(RecordTableModel&)> load;
    };
    // Four ways in: from a query, from finished records, row by row, and by keys with a reader
    // that fetches the rows later.
    const QList<Entry> entries = {
        {"query", [this](RecordTableModel& m) {
             QSqlQuery query = select();
             m.setRecords(query);
         }},
        {"records", [this](RecordTableModel& m) { m.setRecords(expected); }},
        {"appended", [this](RecordTableModel& m) {
             for (const QSqlRecord& record : expected)
                 m.appendRecord(record);
         }},
        {"keys", [this](RecordTableModel& m) {
             // The rows in another order than the reader hands them out.
             m.setKeys(QStringLiteral("SatzID"), {5, 4, 3, 2, 1}, [this](const QList<qint64>&) { return select(); });
         }},
    };
    const QString lang = QStringLiteral("Ä").repeated(5000);
    // Shown texts of Cloudstatus (tool tip), Datum, Uhrzeit, Ereignis, Zahl, Gross, Fehlt by SatzID.
    const QList<QStringList> shown = {
        {QStringLiteral("nicht bestätigt"), QStringLiteral("04.03.2026"), QStringLiteral("23:59:58"),
         QStringLiteral("Feuer"), QStringLiteral("1.5"), QString::number(qlonglong(1) << 50), QString()},
        {QStringLiteral("bestätigt"), QStringLiteral("04.03.2026"), QStringLiteral("09:08:07"),
         QStringLiteral("Feuer"), QString(), QStringLiteral("-7"), QString()},
        {QStringLiteral("nicht bestätigt"), QStringLiteral("04.03.2026"), QStringLiteral("morgen"), QString(),
         QStringLiteral("0"), QString::number(-(qlonglong(1) << 47)), QString()},
        {QString(), QString(), QStringLiteral("2026-02-30 10:00:00"), lang, QString(),
         QString::number((qlonglong(1) << 47) - 1), QString()},
        {QStringLiteral("bestätigt"), QStringLiteral("31.12.2026"), QStringLiteral("09:30:15"),
         QStringLiteral("Gruppe 🔥 Süd"), QStringLiteral("-2.25"), QString(), QString()},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        RecordTableModel model(spalten(), nullptr);
        entry.load(model);
        ASSERT_EQ(model.rowCount(), 5);
        for (int row = 0; row < 5; ++row) {
            // For "keys" the model runs backwards: row 0 holds the record at index 4, which is
            // SatzID 5.
            const int satz = std::string(entry.name) == "keys" ? 4 - row : row;
            SCOPED_TRACE(satz + 1);
            expectSameValues(model.record(row), expected[satz]);
            EXPECT_EQ(model.value(row, QStringLiteral("Ereignis")), expected[satz].value(QStringLiteral("Ereignis")));
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                // The status column shows a mark and no text, so its tool tip is compared instead.
                const QString text = column == 0 ? index.data(Qt::ToolTipRole).toString() : index.data().toString();
                EXPECT_EQ(text, shown[satz][column]) << "column " << column;
                // Leaves out the last column, as "Fehlt" has no stored value to compare with.
                if (column < 6)
                    EXPECT_EQ(index.data(Qt::UserRole), expected[satz].value(spalten()[column].field));
            }
            // The record at index 3 has status 7 and is the only one without a mark; the NULL
            // status at index 2 does get one.
            EXPECT_EQ(model.index(row, 0).data(Qt::DecorationRole).isNull(), satz == 3) << "a mark for 0 and 1";
        }
    }
}

TEST_F(RecordModelTest, AChangedValueIsShownAndReadBack)
{
    RecordTableModel model(spalten(), nullptr);
    model.setRecords(expected);
    // Collects the first index of each change signal, which shows both that a cell was announced
    // and that nothing else was.
    QList<QModelIndex> changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&changed](const QModelIndex& from, const QModelIndex&) { changed << from; });

    model.setValue(2, QStringLiteral("ClaudStatus"), 1);
    model.setValue(2, QStringLiteral("MelderUhrzeit"), QStringLiteral("1899-12-30 07:06:05"));
    model.setValue(2, QStringLiteral("Ereignis"), QStringLiteral("Test Alarm"));
    model.setValue(2, QStringLiteral("Fehlt"), QStringLiteral("nichts"));  // no such field: nothing changes
    // There are five rows, so row 9 does not exist. Of the five calls only the first three may
    // raise a signal.
    model.setValue(9, QStringLiteral("Ereignis"), QStringLiteral("nichts"));

    EXPECT_EQ(changed, (QList<QModelIndex>{model.index(2, 0), model.index(2, 2), model.index(2, 3)}));
    EXPECT_EQ(model.index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("bestätigt"));
    EXPECT_EQ(model.index(2, 2).data().toString(), QStringLiteral("07:06:05"));
    EXPECT_EQ(model.index(2, 3).data().toString(), QStringLiteral("Test Alarm"));
    EXPECT_EQ(model.value(2, QStringLiteral("ClaudStatus")), QVariant(1));
    // The other rows, the shared text "Feuer" among them, stay as stored.
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("Feuer"));
    EXPECT_EQ(model.index(1, 3).data().toString(), QStringLiteral("Feuer"));
    // Row 2 is left out, as it is the one that was changed.
    for (const int row : {0, 1, 3, 4})
        expectSameValues(model.record(row), expected[row]);
    // A row outside the model gives an empty record.
    EXPECT_TRUE(model.record(9).isEmpty());
}

}  // namespace
