#pragma once

#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "app/operatorsettings.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "firepanels/reportstep.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "program/startup.h"
#include "support/peerroute.h"
#include "support/tempbase.h"

#include <QNetworkProxy>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

// The program's modules over a fresh folder, every request routed to a local
// HTTPS cloud that records the detector events it receives and answers each
// with code 0, or not at all while `stallEvents` holds. The event sender
// retries quickly.
class ModuleCloud {
public:
    explicit ModuleCloud(const QStringList& hostNames) : cloud(hostNames) {}

    ::testing::AssertionResult startModules()
    {
        if (!cloud.isListening())
            return ::testing::AssertionFailure() << "the HTTPS peer does not listen";
        if (!routeRequestsTo(cloud))
            return ::testing::AssertionFailure() << "the peer's CA was not accepted";
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), cloud.caFile());
        platform::http::setTransferTimeout(2000);
        cloud.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
        modules = startup::createModules();
        FmToolsLib->SetzePfade();
        FmSQLLib->Connect();
        FmSQLLib->CheckTabellen();
        FmSQLLib->CheckFelder();
        FmCloudAPI->melderSender->firstBackoffMs = 50;
        FmCloudAPI->melderSender->maxBackoffMs = 200;
        return ::testing::AssertionSuccess();
    }

    // Technician 4711 of the tenant on `host`, signed in for a system, and
    // allowed to push; the pushes go into `pushes`.
    void signIn(const QString& host, const QString& vertragsNr, const QString& anlagenNr)
    {
        FmMandantlib->strAPILink = QStringLiteral("https://") + host;
        FmMandantlib->strMandantID = QStringLiteral("Brelinka");
        FmCloudAPI->SetzeParameter();
        FmCloudAPI->strTechnikerNr = QStringLiteral("4711");
        FmCloudAPI->strVertragsNr = vertragsNr;
        FmCloudAPI->strAnlagenNr = anlagenNr;
        FmTechnikerLib->strTechnikerNr = QStringLiteral("4711");
        FmTokenLib->boolPushJN = true;
        ReportStep::onPush = [this](const PushEvent& push, std::function<void()> done) {
            pushes << push;
            done();
        };
    }

    void stopModules()
    {
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        platform::http::setTransferTimeout(30000);
    }

    HttpsPeer::Response answer(const HttpsPeer::Request& request)
    {
        const QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        if (message.is_object() && message.value("OPC", 0) == 3) {
            events << message;
            if (stallEvents)
                return HttpsPeer::Response::stall();
        }
        return HttpsPeer::Response::json(QStringLiteral(R"({"MId":%1,"infoStr":"ok","code":0})").arg(mid).toUtf8());
    }

    TempBase base;
    HttpsPeer cloud;
    std::shared_ptr<startup::Modules> modules;
    QList<nlohmann::json> events;  // the detector events the cloud received
    QList<PushEvent> pushes;
    bool stallEvents = false;
};
