#include "peers/clssgatewaypeer.h"

#include "netpanels/clssevents.h"
#include "platform/http.h"

#include <QNetworkProxy>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <memory>

namespace http = platform::http;
using Step = ClssGatewayPeer::Step;

namespace {

// A reserved name that no public DNS resolves, so it can be reached only through a proxy that
// takes the name as it is.
constexpr auto kGatewayHost = "clss-gateway.example";

// A client as the maintenance window makes it: the program's TLS settings
// and proxy, the subscription sent once connected.
struct Client {
    QWebSocket socket;
    QStringList texts;
    bool connected = false;
    bool disconnected = false;
    QString tlsError;

    // Signals are connected here, before open(), so none is missed. The handlers keep a pointer to
    // this object, so it must stay where it is while the socket lives. The guid is captured by
    // value because the handler runs after the constructor has returned.
    explicit Client(const QString& guid)
    {
        socket.setSslConfiguration(http::sslConfiguration());
        socket.setProxy(http::proxy());
        QObject::connect(&socket, &QWebSocket::connected, [this, guid] {
            connected = true;
            socket.sendTextMessage(ClssEvents::abonnement(guid));
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { texts << t; });
        // Only notes the first error and does not tell the socket to ignore it, so the connection
        // still fails.
        QObject::connect(&socket, &QWebSocket::sslErrors, [this](const QList<QSslError>& errors) {
            tlsError = errors.value(0).errorString();
        });
    }
    void open(const QString& url) { socket.open(QUrl(url)); }
};

class ClssGatewayPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(http::setExtraCaFile(peer.caFile()));
    }
    // Undoes the process-wide settings, or the next test would start with this one's proxy and CA
    // file.
    void TearDown() override
    {
        http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        http::setExtraCaFile({});
    }
    // Goes straight to the peer's port on this machine, without the gateway's name.
    QString direct(const char* path = "/wsevent") const
    {
        return QStringLiteral("wss://localhost:%1%2").arg(peer.port()).arg(QLatin1String(path));
    }

    ClssGatewayPeer peer{{QString::fromLatin1(kGatewayHost)}};
};

const QString kEvent = QStringLiteral(
    R"({"CreatedTime":"t","ReTransmittorId":"r","CreatorTypeId":"glss-gateway","MessageType":"Event",)"
    R"("SourceTransmitterId":"s","BodyProperties":[{"Key":"eventCode","Value":"16"},{"Key":"EventID","Value":"e1"}]})");
const QString kShipping = QStringLiteral(R"({"MessageType":"Shipping","BodyProperties":[]})");

TEST_F(ClssGatewayPeerTest, SubscribeStreamAndDrop)
{
    // The drop at the end is what the client waits for, so everything before it has been played by
    // then.
    peer.enqueueScript({Step::sendText(kEvent), Step::sendText(QStringLiteral("ping")), Step::ping("hb1"),
                        Step::sendText(kShipping), Step::drop()});
    Client client(QStringLiteral("guid-1"));
    client.open(direct());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.disconnected; }, 10000)) << client.tlsError.toStdString();
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(peer.received(), QStringList{QStringLiteral(R"({"action":"subscribe","channel":"guid-1"})")});
    // The ping frame "hb1" does not show up here, only the text "ping": control frames are handled
    // by the socket itself.
    EXPECT_EQ(client.texts, (QStringList{kEvent, QStringLiteral("ping"), kShipping}));
    // The ping frame reached the client's socket, which answered it.
    EXPECT_EQ(peer.pongs(), QList<QByteArray>{"hb1"});
    EXPECT_EQ(peer.connectionCount(), 1);
    EXPECT_EQ(peer.openConnections(), 0);
    EXPECT_FALSE(peer.viaProxy());
    EXPECT_EQ(peer.paths(), QStringList{QStringLiteral("/wsevent")});

    // A reconnect plays the next script; without one the connection stays open.
    peer.enqueueScript({Step::sendText(kEvent)});
    // The first client is still in scope but disconnected, so the connection count rises to 2.
    Client again(QStringLiteral("guid-1"));
    again.open(direct());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.texts.size() == 1; }, 10000));
    EXPECT_EQ(peer.connectionCount(), 2);
    peer.sendPing("hb2");
    peer.sendText(QStringLiteral("late"));
    // Waits for both, as the text and the pong travel in opposite directions and either may come
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.texts.size() == 2 && peer.pongs().size() == 2; }, 5000))
        << again.texts.size() << " texts, " << peer.pongs().size() << " pongs";
    peer.dropAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.disconnected; }, 5000));
    EXPECT_EQ(peer.pongs().last(), QByteArray("hb2"));
}

TEST_F(ClssGatewayPeerTest, ReachedThroughTheProgramsProxyUnderTheGatewayName)
{
    // The peer plays the proxy on the same port on which it takes direct connections. Set before
    // the client is made, since its constructor reads the proxy.
    http::setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peer.port()));
    peer.enqueueScript({Step::sendText(kEvent)});
    Client client(QStringLiteral("guid-2"));
    client.open(QStringLiteral("wss://%1/wsevent").arg(QLatin1String(kGatewayHost)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.texts.isEmpty(); }, 10000)) << client.tlsError.toStdString();
    EXPECT_TRUE(peer.viaProxy());
    // The URL names no port; 443 is the default for wss.
    EXPECT_EQ(peer.proxyTarget(), QStringLiteral("%1:443").arg(QLatin1String(kGatewayHost)));
    EXPECT_EQ(peer.received().value(0), QStringLiteral(R"({"action":"subscribe","channel":"guid-2"})"));
}

TEST_F(ClssGatewayPeerTest, RefusedPathAndUntrustedCertificate)
{
    Client wrongPath(QStringLiteral("g"));
    wrongPath.open(direct("/other"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrongPath.disconnected; }, 10000));
    // The path is recorded although the connection is refused and not counted, which shows that
    // the refusal came after the TLS handshake.
    EXPECT_EQ(peer.paths(), QStringList{QStringLiteral("/other")});
    EXPECT_EQ(peer.connectionCount(), 0);
    EXPECT_TRUE(peer.received().isEmpty());

    // Without the test CA the program's TLS settings refuse the peer.
    http::setExtraCaFile({});
    // Must come before the client is made, as its constructor copies the TLS settings.
    Client untrusted(QStringLiteral("g"));
    untrusted.open(direct());
    ASSERT_TRUE(QTest::qWaitFor([&] { return untrusted.disconnected; }, 10000));
    EXPECT_FALSE(untrusted.connected);
    EXPECT_FALSE(untrusted.tlsError.isEmpty());
    // Still 0 after both attempts, as neither got as far as an accepted connection.
    EXPECT_EQ(peer.connectionCount(), 0);
}

}  // namespace
