/*
 * Follows the proxy settings from the dialog through the ProxySetting table to the proxy used by
 * platform::http. proxyFuer, which turns the values into a proxy and a TLS mode, is tested alone
 * with a table of cases. The dialog tests let a ModalScript fill in the fields while Zeige runs,
 * then read the row back; SetzeWerte loads that row into the system object and SetzeProxy applies
 * it, in this order. A final test checks that MQTT_Init builds its broker values from the operator
 * settings.
 */
#include "app/proxysetting.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/scripteddialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace {

// Complete values for a manually set proxy, art 2; the cases differ only in the TLS mode.
ProxyWerte manuell(int ssl)
{
    ProxyWerte w;
    w.art = 2;
    w.adresse = QStringLiteral("proxy.firma.test");
    w.port = 3128;
    w.ssl = ssl;
    w.benutzer = QStringLiteral("tech");
    w.kennwort = QStringLiteral("pw");
    return w;
}

TEST(ProxyFuer, ModesAndTlsModesGiveTheProxyOfEveryRequest)
{
    struct Case {
        const char* name;
        ProxyWerte werte;
        // proxyFuer takes the TLS mode by reference and may change it. The value before the call
        // is chosen to differ from the expected one wherever a change is expected.
        int tlsVorher;
        std::optional<QNetworkProxy::ProxyType> typ;  // nothing: the proxy in use stays
        int tlsNachher;
    };
    ProxyWerte keiner;
    ProxyWerte system;
    system.art = 1;
    ProxyWerte unbekannt = manuell(3);
    unbekannt.art = 3;
    // Without a manual proxy the TLS mode becomes 1. With one, modes 0 to 3 are taken over, and
    // mode 2 gives no proxy although an address is set. An unknown TLS mode keeps the previous one
    // and its effect: 9 after 2 gives no proxy, -1 after 3 gives the HTTP proxy.
    const Case cases[] = {
        {"no proxy", keiner, 2, QNetworkProxy::NoProxy, 1},
        {"the system's", system, 3, QNetworkProxy::DefaultProxy, 1},
        {"always", manuell(0), 1, QNetworkProxy::HttpProxy, 0},
        {"automatic", manuell(1), 3, QNetworkProxy::HttpProxy, 1},
        {"never", manuell(2), 1, QNetworkProxy::NoProxy, 2},
        {"tunnel", manuell(3), 1, QNetworkProxy::HttpProxy, 3},
        {"unknown TLS mode after never", manuell(9), 2, QNetworkProxy::NoProxy, 2},
        {"unknown TLS mode after tunnel", manuell(-1), 3, QNetworkProxy::HttpProxy, 3},
        {"unknown mode", unbekannt, 2, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int tls = c.tlsVorher;
        const std::optional<QNetworkProxy> proxy = proxyFuer(c.werte, tls);
        // An empty result differs from NoProxy: it says that nothing is to be changed, so there is
        // no proxy to look at further down.
        ASSERT_EQ(proxy.has_value(), c.typ.has_value());
        EXPECT_EQ(tls, c.tlsNachher);
        if (!proxy)
            continue;
        EXPECT_EQ(proxy->type(), *c.typ);
        if (proxy->type() == QNetworkProxy::HttpProxy) {
            EXPECT_EQ(proxy->hostName(), QStringLiteral("proxy.firma.test"));
            EXPECT_EQ(proxy->port(), 3128);
            EXPECT_EQ(proxy->user(), QStringLiteral("tech"));
            EXPECT_EQ(proxy->password(), QStringLiteral("pw"));
        } else {
            // Server and user data must not travel along in a proxy that does not use them, even
            // when the values passed in contain them.
            EXPECT_TRUE(proxy->hostName().isEmpty() && proxy->user().isEmpty() && proxy->password().isEmpty());
        }
    }
}

class ProxySettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmSystemLib = &system;
        FrmProxySetting = &dialog;
    }
    void TearDown() override
    {
        FrmProxySetting = nullptr;
        FmSystemLib = nullptr;
        // The proxy and the system configuration switch apply to the whole process, so both are
        // reset here; a later test would otherwise start with this test's proxy.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }

    QList<QSqlRecord> rows()
    {
        QList<QSqlRecord> result;
        QSqlQuery q(app.db());
        EXPECT_TRUE(q.exec(QStringLiteral("Select * from ProxySetting")));
        while (q.next())
            result << q.record();
        return result;
    }

    AppDatabase app;
    TFmSystemLib system;
    TFrmProxySetting dialog;
};

TEST_F(ProxySettingTest, WithoutARowTheDefaultsApplyAndTheDialogCreatesIt)
{
    // Starts from a value other than the default, so the 0 below shows that SetzeWerte really
    // writes the defaults when no row exists.
    system.iArtDesProxy = 2;
    dialog.SetzeWerte();
    EXPECT_EQ(system.iArtDesProxy, 0);
    EXPECT_EQ(system.iProxyPort, 8080);
    EXPECT_EQ(system.iProxySSL, 3);
    EXPECT_TRUE(rows().isEmpty()) << "loading the values writes no row";

    // Has to exist before Zeige, which does not return until the dialog is finished.
    ModalScript modal([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Proxy Einstellungen"));
        return int(QDialog::Rejected);
    });
    dialog.Zeige();
    const QList<QSqlRecord> r = rows();
    // The row with art 0, port 8080 and TLS mode 3 exists although the dialog was rejected:
    // showing it creates the row, not applying it.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("ProxyArt")).toInt(), 0);
    EXPECT_EQ(r[0].value(QStringLiteral("Port")).toInt(), 8080);
    EXPECT_EQ(r[0].value(QStringLiteral("SSLProxy")).toInt(), 3);
    EXPECT_EQ(dialog.cbProxyArt->currentText(), QStringLiteral("kein Proxy"));
    EXPECT_EQ(dialog.cbSslProxy->currentText(), QStringLiteral("Tunnel"));
}

TEST_F(ProxySettingTest, TheDialogStoresTheRowWithAProtectedPasswordAndShowsItAgain)
{
    ModalScript modal([this](QDialog&) {
        // The list index is the stored number: index 2 comes back as ProxyArt 2, and index 3 of
        // the TLS list as SSLProxy 3. Reordering the entries would change the meaning of stored
        // rows.
        dialog.cbProxyArt->setCurrentIndex(2);
        dialog.edAdresse->setText(QStringLiteral("proxy.firma.test"));
        dialog.edPort->setValue(3128);
        dialog.edBenutzer->setText(QStringLiteral("tech"));
        dialog.edKennwort->setText(QStringLiteral("Geheim99"));
        dialog.cbSslProxy->setCurrentIndex(3);  // "Tunnel"
        dialog.btnAnwenden->click();
        return dialog.result();
    });
    dialog.Zeige();
    EXPECT_EQ(dialog.edKennwort->echoMode(), QLineEdit::Password);

    const QList<QSqlRecord> r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("ProxyArt")).toInt(), 2);
    EXPECT_EQ(r[0].value(QStringLiteral("Adresse")).toString(), QStringLiteral("proxy.firma.test"));
    EXPECT_EQ(r[0].value(QStringLiteral("SSLProxy")).toInt(), 3);
    // The column must hold the protected form; the readable password only returns through
    // SetzeWerte or the dialog.
    const QString stored = r[0].value(QStringLiteral("Kennwort")).toString();
    EXPECT_TRUE(platform::isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("Geheim99")));

    // Loaded and applied: every request of the program goes through it.
    dialog.SetzeWerte();
    EXPECT_EQ(system.sProxyKennwort, QStringLiteral("Geheim99"));
    dialog.SetzeProxy();
    const QNetworkProxy inUse = platform::http::proxy();
    EXPECT_EQ(inUse.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(inUse.hostName(), QStringLiteral("proxy.firma.test"));
    EXPECT_EQ(inUse.port(), 3128);
    EXPECT_EQ(inUse.user(), QStringLiteral("tech"));
    EXPECT_EQ(TFrmProxySetting::tlsModus(), 3);

    // Shown again as stored; then back to no proxy: server, user and password go.
    TFrmProxySetting wieder;
    ModalScript again([&wieder](QDialog&) {
        EXPECT_EQ(wieder.edKennwort->text(), QStringLiteral("Geheim99"));
        EXPECT_EQ(wieder.edPort->value(), 3128);
        wieder.cbProxyArt->setCurrentIndex(0);
        wieder.btnAnwenden->click();
        return wieder.result();
    });
    wieder.Zeige();
    // The first dialog loads the row that the second one wrote and applies it, which replaces the
    // HTTP proxy still in use.
    dialog.SetzeWerte();
    dialog.SetzeProxy();
    EXPECT_EQ(platform::http::proxy().type(), QNetworkProxy::NoProxy);
    EXPECT_TRUE(platform::http::proxy().hostName().isEmpty());
    EXPECT_TRUE(platform::http::proxy().user().isEmpty());
}

TEST_F(ProxySettingTest, APasswordThatCannotBeProtectedIsRefusedAndNothingIsWritten)
{
    const auto anwenden = [this](TFrmProxySetting& d, const QString& adresse, const QString& kennwort) {
        // Lives for one call of anwenden, so each dialog gets its own script.
        ModalScript modal([&](QDialog&) {
            d.cbProxyArt->setCurrentIndex(2);
            d.edAdresse->setText(adresse);
            d.edKennwort->setText(kennwort);
            d.btnAnwenden->click();
            return d.result();
        });
        d.Zeige();
    };
    anwenden(dialog, QStringLiteral("proxy.eins.test"), QStringLiteral("erstes"));
    // value(0) gives an empty record if there is no row, so a missing row fails the check below
    // instead of reading out of range.
    const QString erstesKennwort = rows().value(0).value(QStringLiteral("Kennwort")).toString();
    ASSERT_TRUE(platform::isProtected(erstesKennwort));

    // The key file is unusable.
    ASSERT_TRUE(QFile::remove(app.base.filePath(QStringLiteral("brelinka.key"))));
    // A folder under the name of the key file can be neither read nor written as a file, so
    // protecting the next password has to fail.
    ASSERT_TRUE(QDir(app.base.path()).mkdir(QStringLiteral("brelinka.key")));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("Das Kennwort konnte nicht geschützt werden"));
        TFrmProxySetting wieder;
        anwenden(wieder, QStringLiteral("proxy.zwei.test"), QStringLiteral("zweites"));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_NE(wieder.result(), int(QDialog::Accepted)) << "the dialog closed as if it had stored";
    }
    QList<QSqlRecord> r = rows();
    ASSERT_EQ(r.size(), 1);
    // The address is compared as well, because a refused password must hold back the whole row and
    // not just its own column.
    EXPECT_EQ(r[0].value(QStringLiteral("Adresse")).toString(), QStringLiteral("proxy.eins.test"));
    EXPECT_EQ(r[0].value(QStringLiteral("Kennwort")).toString(), erstesKennwort);

    // An empty password needs no key: stored.
    TFrmProxySetting ohne;
    // The key file is still unusable here, so storing only works if an empty password skips the
    // protection.
    anwenden(ohne, QStringLiteral("proxy.drei.test"), QString());
    EXPECT_EQ(ohne.result(), int(QDialog::Accepted));
    r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("Adresse")).toString(), QStringLiteral("proxy.drei.test"));
    EXPECT_TRUE(r[0].value(QStringLiteral("Kennwort")).toString().isEmpty());
}

TEST_F(ProxySettingTest, APasswordStoredInClearTextByAnEarlierVersionIsStillRead)
{
    QSqlQuery q(app.db());
    // Written directly into the table to get round the dialog, which would protect the password.
    // TLS mode 0 also shows that a stored 0 is kept and not replaced by the default 3.
    ASSERT_TRUE(q.exec(QStringLiteral("Insert into ProxySetting (ProxyArt, Adresse, SSLProxy, Port, Benutzer, "
                                      "Kennwort) values (2, 'p.test', 0, 8081, 'u', 'alt')")));
    dialog.SetzeWerte();
    EXPECT_EQ(system.sProxyKennwort, QStringLiteral("alt"));
    EXPECT_EQ(system.iProxySSL, 0);
}

TEST(MqttInit, TheBrokerValuesComeFromTheSettingsAndTheTopicBaseIsInLowerCase)
{
    TempBase base;
    using namespace OperatorSettings;
    setValue(QString::fromLatin1(kMqttHost), QStringLiteral("broker.firma.test"));
    setValue(QString::fromLatin1(kMqttUser), QStringLiteral("app"));
    // Stored in protected form, while MQTT_Init has to deliver the readable password.
    setValue(QString::fromLatin1(kMqttPassword), platform::protectSecret(QStringLiteral("Br0ker")));
    TFmSystemLib system;
    system.strMQTT_Link = QStringLiteral("Wartung-Nord.Firma.de");
    system.strUser = QStringLiteral("MaxM");
    system.MQTT_Init();
    EXPECT_EQ(system.strMQTT_Host, QStringLiteral("broker.firma.test"));
    EXPECT_EQ(system.strMQTT_User, QStringLiteral("app"));
    EXPECT_EQ(system.strMQTT_Password, QStringLiteral("Br0ker"));
    EXPECT_EQ(system.intMQTT_Port, 8883);
    // Link and user name are joined without a separator and then put in lower case:
    // "Wartung-Nord.Firma.de" and "MaxM" give one word at the joint, "demaxm".
    EXPECT_EQ(system.strMQTT_Publish, QStringLiteral("wartung-nord.firma.demaxm"));
    const QString id = system.strMQTT_ClientID;
    ASSERT_TRUE(id.startsWith(QStringLiteral("client")));
    bool ok = false;
    const int n = id.mid(6).toInt(&ok);
    // Turning the number back into text rules out leading zeros and signs: "client007" would parse
    // as 7 but not match "007". The range allows 0 to 99999.
    EXPECT_TRUE(ok && n >= 0 && n < 100000 && QString::number(n) == id.mid(6)) << id.toStdString();
}

}  // namespace
