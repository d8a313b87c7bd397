// The start sequence around the login: the operator's CA file, the login at
// step 11 and what the steps after it take from the login: the update check
// on the channel the login chose, the addresses of the information dialog and
// the MQTT topic.
#include "app/cloudsetting.h"
#include "app/mainwindow.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "program/startup.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/httpsupdate.h"
#include "cloud/cloudapi.h"
#include "cloud/login.h"
#include "cloud/tokenlib.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "platform/waits.h"
#include "settings/info.h"
#include "support/modalscript.h"
#include "support/proxyroute.h"
#include "support/tempbase.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QByteArray kKey = "Start4711Test";
const QString kVersionPath = QStringLiteral("/update/kelbo/bmaversion.txt");

class LoginStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        // The CA file lies beside the program and is named relative to it.
        ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("certs")));
        ASSERT_TRUE(QFile::copy(peer.caFile(), base.filePath(QStringLiteral("certs/test-ca.pem"))));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile),
                                   QStringLiteral("certs/test-ca.pem"));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kMqttHost),
                                   QStringLiteral("mqtt.brelinka.test"));
        // The server entered below leads to the channel "kelbo".
        OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kBasisAdresseKey),
                                   QStringLiteral("https://update.brelinka.test"));
        OperatorSettings::setValue(QString::fromLatin1(TFrmHttpsUpdate::kKanalKeyPrefix) + QStringLiteral("kelbo"),
                                   QStringLiteral("brelinka.test"));
        peer.setHandler([](const HttpsPeer::Request& request) {
            if (request.host == QLatin1String("update.brelinka.test") && request.path == kVersionPath)
                return HttpsPeer::Response{200, "3.30\n", "text/plain", HttpsPeer::Response::Mode::Answer, {}};
            if (request.query.queryItemValue(QStringLiteral("appInfos")) != QLatin1String("login"))
                return HttpsPeer::Response::httpError(404);
            return HttpsPeer::Response::json(
                TFmTokenLib::signCompact(R"({"alg":"HS256","typ":"JWT"})",
                                         R"({"usrHash":"h","success":1,"useAppPriv":"1","showFiles":"0","tid":"T-88"})",
                                         kKey)
                    .toLatin1());
        });
        modules = startup::createModules();
        ASSERT_TRUE(storeProxyRow(peer.port()));  // applied by the start sequence

        // The steps skipped once the program is ending record that they ran.
        QList<TFmMain::StartStep> steps = startup::startSequence();
        for (int i = 0; i < steps.size(); ++i) {
            if (!steps[i].contactsServer)
                continue;
            markedSteps << i + 1;
            steps[i].run = [this, i, run = steps[i].run] {
                serverStepsRun << i + 1;
                if (run)
                    run();
            };
        }
        FmMain->setStartSequence(steps);
    }
    void TearDown() override
    {
        modules.reset();
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
    }

    // The first-start entry dialog: applied with the peer's address, or cancelled.
    bool entryDialog(QDialog& dialog, bool apply)
    {
        if (&dialog != FmCloudDetailSetting)
            return false;
        if (!apply) {
            FmCloudDetailSetting->buttonAbbrechen()->click();
            return true;
        }
        FmCloudDetailSetting->editBezeichnung()->setText(QStringLiteral("Süd"));
        FmCloudDetailSetting->editApiLink()->setText(QStringLiteral("brelinka.test"));
        FmCloudDetailSetting->listeDateiuebertragung()->setCurrentIndex(0);
        FmCloudDetailSetting->buttonAnwenden()->click();
        return true;
    }

    TempBase base;
    HttpsPeer peer{{QStringLiteral("api.brelinka.test"), QStringLiteral("update.brelinka.test")}};
    std::shared_ptr<startup::Modules> modules;
    QList<int> markedSteps;
    QList<int> serverStepsRun;
};

TEST_F(LoginStartTest, GoodLoginFeedsTheStepsAfterIt)
{
    EXPECT_EQ(markedSteps, (QList<int>{15, 19, 20, 21}));
    ModalScript modal([&](QDialog& dialog) {
        if (entryDialog(dialog, true))
            return dialog.result();
        EXPECT_EQ(&dialog, FmLogin);
        dialog.show();
        FmLogin->editBenutzer()->setText(QStringLiteral("meier"));
        FmLogin->editKennwort()->setText(QStringLiteral("geheim"));
        FmLogin->buttonLogin()->click();
        FmLogin->Timer1Timer();
        return dialog.result();
    });
    FmCloudAPI->bDateiUpLoad = true;

    EXPECT_EQ(FmMain->FormShow(), 24);

    EXPECT_TRUE(FmMain->startSequenceDone());
    EXPECT_TRUE(FmLogin->bLoginOK);
    EXPECT_FALSE(platform::programEnding());
    EXPECT_EQ(serverStepsRun, markedSteps);
    EXPECT_FALSE(FmCloudAPI->bDateiUpLoad);
    EXPECT_EQ(FmTechnikerLib->intTechnikPushJN, 1);
    EXPECT_EQ(FmMain->statusText(1), QStringLiteral("Techniker ID : T-88"));
    EXPECT_EQ(FmMain->statusText(3), QStringLiteral("Süd"));

    // The login chose the update channel, the update check asked it for the offered version.
    const QString channel = QStringLiteral("https://update.brelinka.test/update/kelbo/");
    EXPECT_EQ(FrmHttpsUpdate->strHttpsLink, channel);
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_EQ(peer.requests()[1].host, "update.brelinka.test");
    EXPECT_EQ(peer.requests()[1].path, kVersionPath);
    EXPECT_EQ(FrmHttpsUpdate->GetVersion(2), QStringLiteral("3.30"));
    // The information dialog names both addresses of the login.
    EXPECT_EQ(FmInfo->lbCloudServer->text(), QStringLiteral("https://api.brelinka.test"));
    EXPECT_EQ(FmInfo->lbUpdateServer->text(), channel);
    // The MQTT settings: the operator's broker, the topic from the server and the user.
    EXPECT_EQ(FmSystemLib->strMQTT_Host, QStringLiteral("mqtt.brelinka.test"));
    EXPECT_EQ(FmSystemLib->strMQTT_Publish, QStringLiteral("brelinka.testmeier"));

    // The cloud client got the tenant's address and id.
    FmCloudAPI->CloudAnMeldung(QStringLiteral("V1"), QStringLiteral("A1"), QStringLiteral("900"));
    ASSERT_EQ(peer.requests().size(), 3);
    const HttpsPeer::Request& check = peer.requests().last();
    EXPECT_EQ(check.host, "api.brelinka.test");
    EXPECT_EQ(check.path, "/api.php");
    EXPECT_TRUE(check.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded)
                    .contains(QStringLiteral("\"MandId\":\"Brelinka\"")))
        << check.query.toString().toStdString();
}

// Last in this file: the cancelled login requests the end of the whole process.
TEST_F(LoginStartTest, CancelledLoginEndsWithoutContactingAServer)
{
    ModalScript modal([&](QDialog& dialog) {
        if (entryDialog(dialog, false))
            return dialog.result();
        dialog.show();
        FmLogin->buttonAbbruch()->click();
        return dialog.result();
    });

    EXPECT_EQ(FmMain->FormShow(), 24);

    EXPECT_TRUE(platform::programEnding());
    EXPECT_FALSE(FmLogin->bLoginOK);
    EXPECT_TRUE(serverStepsRun.isEmpty());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(FmTechnikerLib->intTechnikPushJN, 0);
    // The local steps still run.
    EXPECT_TRUE(QFileInfo::exists(base.filePath(QStringLiteral("Melder_Ausgeloest.fr3"))));
}

}  // namespace
