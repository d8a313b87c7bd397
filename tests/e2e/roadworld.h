// The world of the end-to-end road tests: the program's modules against the
// local HTTPS cloud, a simulated panel on a pty, and the windows of the road
// run as a technician would.
#pragma once

#include "app/cloudsetting.h"
#include "app/mainwindow.h"
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "program/startup.h"
#include "cloud/cloudapi.h"
#include "cloud/login.h"
#include "cloud/tokenlib.h"
#include "peers/httpspeer.h"
#include "peers/panelsim.h"
#include "peers/printouts.h"
#include "platform/http.h"
#include "platform/serialport.h"
#include "support/clssfixture.h"
#include "support/modalscript.h"
#include "support/proxyroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/sendewarten.h"
#include "workflow/wartung.h"
#include "workflow/wartungshistorie.h"
#include "workflow/wartungsstartneu.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using platform::DialogButton;
using platform::DialogKind;
using Response = HttpsPeer::Response;

inline const QByteArray kKey = "Road4711Key99";
inline const QString kHost = QStringLiteral("apitenant.brelinka.test");  // derived from "tenant.brelinka.test"
// The push service's token endpoint and send host, for the tests that push.
inline const QString kPushTokenHost = QStringLiteral("oauth2.push.brelinka.test");
inline const QString kPushHost = QStringLiteral("fcm.push.brelinka.test");
constexpr int kWaitMs = 10000;

// One detector event as an Esser IQ8C printer prints it, stamped now.
inline QByteArray esserFeuer(int gruppe, int melder, const QByteArray& text)
{
    return printouts::esserIq8c(gruppe, melder, text, QDateTime::currentDateTime());
}

class RoadWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), peer.caFile());
        platform::http::setTransferTimeout(2000);
        peer.setHandler([this](const HttpsPeer::Request& request) { return answer(request); });
        modules = startup::createModules();
        // The start sequence applies it: every request goes through the peer.
        ASSERT_TRUE(storeProxyRow(peer.port()));
    }
    void TearDown() override
    {
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        platform::http::setTransferTimeout(30000);
    }

    // The cloud: login, check, status messages and events by message id.
    Response answer(const HttpsPeer::Request& request)
    {
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("login")) {
            const QByteArray claims = QByteArray(R"({"usrHash":"h1","success":1,"useAppPriv":")")
                + (appPush ? "1" : "0") + R"(","showFiles":"0","tid":"815"})";
            return Response::json(TFmTokenLib::signCompact(R"({"alg":"HS256","typ":"JWT"})", claims, kKey).toLatin1());
        }
        QString text = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        if (text.isEmpty())
            text = request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        const int mid = message.is_object() ? message.value("MId", 0) : 0;
        const int opc = message.is_object() ? message.value("OPC", 0) : 0;
        sent << QStringLiteral("%1/%2").arg(opc).arg(mid);
        if (opc == 3 && stallEvents)
            return Response::stall();
        if (opc == 3)
            ++acceptedEvents[mid];
        if (opc == 3 && refusedIds.contains(mid))
            return Response::json(
                QStringLiteral(R"({"error":true,"code":13,"infoStr":"Beim abspeichern","MId":%1})").arg(mid).toUtf8());
        const char* info = mid == 900 ? "Testobjekt Nord" : "ok";
        return Response::json(
            QStringLiteral(R"({"MId":%1,"infoStr":"%2","code":0})").arg(mid).arg(QLatin1String(info)).toUtf8());
    }

    int scalar(const QString& sql)
    {
        QSqlQuery q(FmSQLLib->database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    int events() { return scalar(QStringLiteral("Select count(*) from WartDetail")); }
    int confirmed() { return scalar(QStringLiteral("Select count(*) from WartDetail where ClaudStatus = 1")); }

    // Runs the windows of the road as a technician would.
    int runModal(QDialog& dialog)
    {
        if (&dialog == FmCloudDetailSetting) {
            FmCloudDetailSetting->editBezeichnung()->setText(QStringLiteral("Nord"));
            FmCloudDetailSetting->editApiLink()->setText(QStringLiteral("tenant.brelinka.test"));
            FmCloudDetailSetting->listeDateiuebertragung()->setCurrentIndex(dateiUpload);
            FmCloudDetailSetting->buttonAnwenden()->click();
        } else if (&dialog == FmLogin) {
            dialog.show();
            FmLogin->editBenutzer()->setText(QStringLiteral("meier"));
            FmLogin->editKennwort()->setText(QStringLiteral("geheim"));
            FmLogin->buttonLogin()->click();
            FmLogin->Timer1Timer();
        } else if (&dialog == FrmWahlDerWartung) {
            if (onWahlDerWartung)
                onWahlDerWartung();
            else
                FrmWahlDerWartung->cxButton1Click();  // "BMA Prüfung"
        } else if (&dialog == FmWartungsStartNeu) {
            runWizard();
        } else if (&dialog == FmWartung) {
            dialog.show();
            if (onWartung)
                onWartung();
        } else if (auto* warten = qobject_cast<SendeWartenDialog*>(&dialog)) {
            waitTexts << warten->text();
            return onWait ? onWait(*warten) : warten->exec();
        } else if (&dialog == FmWartungshistorie) {
            dialog.show();
            if (onHistorie)
                onHistorie();
            dialog.done(QDialog::Accepted);
        } else if (!onOtherWindow || !onOtherWindow(dialog)) {
            ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
        }
        return dialog.result();
    }

    void runWizard()
    {
        TFmWartungsStartNeu& w = *FmWartungsStartNeu;
        w.show();
        w.cxButtonEdit1->setText(QStringLiteral("A-100"));
        w.cxButtonEdit2->setText(QStringLiteral("V-200"));
        w.cxButton1Click();  // "Eingaben prüfen": answered inside the request
        w.CheckCloudTimerTimer();
        ASSERT_TRUE(w.bEingabeGeprueft);
        w.WeiterClick();
        w.nrDeviceBox1Change(portPath.isEmpty() ? panel.slavePath() : portPath);
        w.cbHersteller->setCurrentIndex(w.cbHersteller->findData(hersteller));
        w.cbAnlagenTyp->setCurrentIndex(w.cbAnlagenTyp->findData(anlagenTyp));
        if (druckerTyp == 2)
            w.cbDruckerTyp->setCurrentIndex(1);
        w.cxButton3Click();  // interface test, or the hand-over to a read window that closes the wizard
        if (!w.isVisible())
            return;
        panel.send(testEvent.isEmpty() ? esserFeuer(1, 2, "Testmelder Flur") : testEvent);
        ASSERT_TRUE(QTest::qWaitFor([&w] { return w.btnStart->isEnabled(); }, kWaitMs));
        w.StartClick();
    }

    TempBase base;
    // Also the CLSS gateway's HTTPS service.
    HttpsPeer peer{{kHost, kPushTokenHost, kPushHost, clssfixture::kGateway}};
    PanelSimulator panel;
    std::shared_ptr<startup::Modules> modules;
    QStringList sent;  // "OPC/MId" of every servicing request
    QList<int> refusedIds;
    bool stallEvents = false;
    QMap<int, int> acceptedEvents;  // accepting answers by message id
    // The panel the technician chooses in the wizard: an Esser IQ8C printer
    // unless a test says otherwise, and the event its interface test prints.
    int hersteller = 0;
    int anlagenTyp = 0;
    int druckerTyp = 1;
    QByteArray testEvent;
    QString portPath;  // the port the technician picks; the pty's own path when empty
    std::function<void()> onWahlDerWartung;  // the inspection choice; empty: "BMA Prüfung"
    std::function<void()> onWartung;
    std::function<void()> onHistorie;
    std::function<int(SendeWartenDialog&)> onWait;
    // Any other window the road opens; true when it ran it.
    std::function<bool(QDialog&)> onOtherWindow;
    bool appPush = false;  // the login allows pushes to the app
    int dateiUpload = 0;  // the cloud server's file transfer: 0 none, 1 FTP, 2 cloud
    QStringList waitTexts;
};

// The dialogs of the interface test: the question before it and its success.
inline void expectInterfaceTest(ScriptedDialogs& dialogs)
{
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Dieser Verbindungstest ist nötig"), DialogButton::Ja);
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Der Test war erfolgreich"));
}
