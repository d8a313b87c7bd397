// The world of the MB-Classic tests: the program's modules, the cloud on a
// local HTTPS peer that answers the point list and the events, the panel's
// event output on a pty and, where a test asks for it, the app on a real broker.
#pragma once

#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttmodul.h"
#include "cloud/tokenlib.h"
#include "firepanels/serialsetup.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbclassicclass.h"
#include "intrusion/mbclassicsetup.h"
#include "intrusion/mbclassicwartung.h"
#include "peers/httpspeer.h"
#include "peers/mbclassicfeed.h"
#include "peers/punktelistepeer.h"
#include "platform/http.h"
#include "program/startup.h"
#include "settings/schnittstellesetup.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/sendewarten.h"

#include <QComboBox>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace mbclassicwalk {

using Response = HttpsPeer::Response;
using punktelistepeer::Punkt;
constexpr int kWaitMs = 15000;
inline const QString kHost = QStringLiteral("api.tenant.brelinka.test");
inline const QByteArray kKey = "Brelinka-Test";

// The system's points as the cloud lists them: two areas, point 7 in both.
inline QList<Punkt> samplePoints()
{
    return {{1, 5, QStringLiteral("Tür Lager"), QStringLiteral("EMG"), QString()},
            {1, 7, QStringLiteral("Fenster Büro"), QStringLiteral("EMG"), QStringLiteral("2026-10-01 09:00:00")},
            {2, 7, QStringLiteral("BWM Flur"), QStringLiteral("BWM"), QString()},
            {2, 9, QStringLiteral("Glasbruch"), QStringLiteral("GBM"), QString()}};
}

// The choice of the MB-Classic system "K-7" of contract "V-400" (the app
// link off), the tenant on https://kHost, and the record's header from it.
inline void chooseSampleSystem()
{
    FmMandantlib->strAPILink = QStringLiteral("https://") + kHost;
    FmMandantlib->strMandantID = QStringLiteral("Brelinka");
    FmCloudAPI->SetzeParameter();
    FmCloudAPI->strTechnikerNr = QStringLiteral("4711");
    FmCloudAPI->strVertragsNr = QStringLiteral("V-400");
    FmCloudAPI->strAnlagenNr = QStringLiteral("K-7");
    FmTokenLib->strUserHash = QStringLiteral("hash-erika");
    FmSystemLib->itArtDerWartung = 2;
    FmSystemLib->iEMA_Hersteller = 1;
    FmSystemLib->iEMA_Typ = 1;
    FmSystemLib->bMQTTJN = false;

    TFrmEMA_DB_Class& ema = *FrmEMA_DB_Class;
    ema.stMandantDSN = QStringLiteral("{M-1}");
    ema.stVertragNum = QStringLiteral("V-400");
    ema.stAnlagenNum = QStringLiteral("K-7");
    ema.stObjekt = QStringLiteral("Markt Süd");
    ema.stTechnikerID = QStringLiteral("4711");
    ema.stTechName = QStringLiteral("Erika Muster");
    ema.stHersteller = QStringLiteral("Honeywell");
    ema.itHersteller = 1;
    ema.stAnlagenTyp = QStringLiteral("MB Classic");
    ema.itAnlagenTyp = 1;
    FrmMB_Classic_ReadAusCloud->strMobilAnlageNr = QStringLiteral("K-7");
}

// Runs the start step that prepares the cloud's point lists.
inline void runListStep()
{
    for (const TFmMain::StartStep& step : startup::startSequence())
        if (step.name == QLatin1String("EMA-Cloudlisten vorbereiten") && step.run)
            step.run();
}

// The program's start as far as the walk test needs it, for the sample system.
inline std::shared_ptr<startup::Modules> startProgram()
{
    auto modules = startup::createModules();
    FmToolsLib->SetzePfade();
    FmSQLLib->Connect();
    FmSQLLib->CheckTabellen();
    FmSQLLib->CheckFelder();
    runListStep();
    chooseSampleSystem();
    FmCloudAPI->melderSender->firstBackoffMs = 50;
    FmCloudAPI->melderSender->maxBackoffMs = 200;
    return modules;
}

class World : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), peer.caFile());
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
        platform::http::setTransferTimeout(2000);
        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
        startModules();
    }

    void TearDown() override
    {
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        platform::http::setTransferTimeout(30000);
    }

    void startModules() { modules = startProgram(); }

    static TFrmMB_Classic_Wartung& walk() { return *FrmMB_Classic_Wartung; }
    static TFrmMB_Classic_ReadAusCloud& setup() { return *FrmMB_Classic_ReadAusCloud; }

    Response answer(const HttpsPeer::Request& request)
    {
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("getAllSig")) {
            listRequests << request.query.queryItemValue(QStringLiteral("token"));
            QByteArray token = punktelistepeer::signedToken(punktelistepeer::payload(points), kKey);
            if (tamperList)
                token.replace(token.indexOf('.') + 2, 1, token.at(token.indexOf('.') + 2) == 'a' ? "b" : "a");
            return Response::json(token);
        }
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        const int opc = message.is_object() ? message.value("OPC", 0) : 0;
        if (opc == 3)
            events << message;
        if (opc == 3 && stallEvents)
            return Response::stall();
        return Response::json(QStringLiteral(R"({"MId":%1,"infoStr":"ok","code":0})").arg(mid).toUtf8());
    }

    // The list as the system choice loads it, and the pty as the port the
    // setup chose before (comport.ini).
    void loadListAndPort()
    {
        ASSERT_TRUE(setup().GetMelderListeFromCloud(QStringLiteral("K-7")));
        choosePortInFile(feed.pty.linkPath(), 9600);
    }
    static void choosePortInFile(const QString& port, int baud)
    {
        FrmSerialSetupClass->strCom_ComName = port;
        FrmSerialSetupClass->intCom_PortNr = 0;
        FrmSerialSetupClass->intCom_Baudrate = baud;
        ASSERT_TRUE(FrmSerialSetupClass->WriteIniDatei());
    }

    // Opens the setup as the choice does, takes the file's port, and starts
    // the walk test; `whileShown` runs in the walk-test window.
    void run(const std::function<void()>& whileShown)
    {
        ScriptedDialogs dialogs;
        for (const auto& [kind, text] : expectedDialogs)
            dialogs.expect(kind, text);
        FrmEMA_DB_Class->AddWartung();
        ModalScript modal([&](QDialog& dialog) {
            if (const std::optional<int> result = nebenfenster(dialog))
                return *result;
            if (&dialog == &setup()) {
                dialog.show();
                if (inSetup)
                    inSetup();
                else
                    setup().cxButton2Click();
                return dialog.result();
            }
            if (&dialog != &walk()) {
                ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
                return 0;
            }
            dialog.show();
            whileShown();
            if (dialog.isVisible())
                dialog.close();
            return dialog.result();
        });
        setup().Zeige();
        EXPECT_TRUE(dialogs.allAnswered());
    }

    // The wait for the event queue runs, the port settings take portDialog's
    // values; nothing for any other window.
    std::optional<int> nebenfenster(QDialog& dialog)
    {
        if (qobject_cast<SendeWartenDialog*>(&dialog))
            return dialog.exec();
        auto* einstellung = qobject_cast<PortSettingsDialog*>(&dialog);
        if (!einstellung)
            return std::nullopt;
        if (!portDialog) {
            ADD_FAILURE() << "unexpected port settings";
            return int(QDialog::Rejected);
        }
        portDialog(*einstellung);
        return int(QDialog::Accepted);
    }

    int rowOf(int punkt, int bereich) const
    {
        for (int row = 0; row < walk().virtMelder.count(); ++row)
            if (walk().virtMelder.at(row).Meldepunkt == punkt && walk().virtMelder.at(row).Bereich == bereich)
                return row;
        ADD_FAILURE() << "no row of point " << punkt << " in area " << bereich;
        return -1;
    }
    const VirtMelderSatz& row(int punkt, int bereich) const { return walk().virtMelder.at(rowOf(punkt, bereich)); }
    void mark(int punkt, int bereich)
    {
        walk().setCurrentRow(rowOf(punkt, bereich));
        walk().cxGrid1DBTableView1DblClick();
    }
    // One complete test on the line; waits for the window to count it.
    bool testPoint(int punkt, int bereich)
    {
        const int before = row(punkt, bereich).Anzahl;
        feed.ausloesen(punkt);
        feed.ruhe(punkt);
        return QTest::qWaitFor([&] { return row(punkt, bereich).Anzahl == before + 1; }, kWaitMs);
    }
    bool emaLogHas(const QString& part) const
    {
        for (const QString& line : FrmEMA_Log->lines())
            if (line.contains(part))
                return true;
        return false;
    }
    int scalar(const QString& sql)
    {
        QSqlQuery q(FmSQLLib->database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    TempBase base;
    HttpsPeer peer{{kHost}};
    mbclassicfeed::Feed feed;
    std::shared_ptr<startup::Modules> modules;
    QList<Punkt> points = samplePoints();
    QStringList listRequests;  // the tokens of the point-list requests
    bool tamperList = false;
    QList<nlohmann::json> events;  // the detector events the cloud received
    bool stallEvents = false;
    QList<std::pair<platform::DialogKind, QString>> expectedDialogs;
    std::function<void(PortSettingsDialog&)> portDialog;  // sets the dialog's values, then OK
    std::function<void()> inSetup;  // the setup's controls; empty: "Wartung starten" at once
};

}  // namespace mbclassicwalk
