/*
 * Drives HttpsPeer with real clients: platform::http sends whole requests, while hand-driven
 * QSslSockets check the exact bytes on the wire. A test first queues a response or sets a handler,
 * then sends, and afterwards reads what the peer recorded in requests(). The fixture gives each of
 * its tests a peer of its own and makes the http module accept that peer's CA. The waits go
 * through QTest::qWaitFor, which keeps the event loop running while a socket is pending. The last
 * test works without the fixture because it has to destroy the peer itself.
 */
#include "peers/httpspeer.h"

#include "platform/http.h"

#include <QSslSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace http = platform::http;

namespace {

class HttpsPeerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a listening
    // peer and a registered CA.
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(http::setExtraCaFile(peer.caFile()));
    }

    // The extra CA is a setting of the http module, not of the fixture, so it would otherwise
    // carry over into later tests.
    void TearDown() override { http::setExtraCaFile({}); }

    // Takes a path that starts with a slash and is already percent-encoded. fromEncoded reads the
    // escapes as escapes, so %25 stands for one percent sign.
    QUrl url(const QByteArray& encodedPathAndQuery) const
    {
        return QUrl::fromEncoded("https://localhost:" + QByteArray::number(peer.port()) + encodedPathAndQuery);
    }

    // A TLS client of our own, to see the bytes on the wire.
    std::unique_ptr<QSslSocket> connectRaw() const
    {
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration configuration = socket->sslConfiguration();
        // Replaces the default CA list, so the handshake succeeds through the peer's CA alone. The
        // configuration has to be set before connecting.
        configuration.setCaCertificates(QSslCertificate::fromPath(peer.caFile()));
        socket->setSslConfiguration(configuration);
        socket->connectToHostEncrypted(QStringLiteral("localhost"), peer.port());
        // The ASSERT macros return void and cannot be used in a function with a result. A failed
        // handshake is therefore only recorded, and the caller still gets the socket and must
        // check isEncrypted() itself.
        if (!QTest::qWaitFor([&] { return socket->isEncrypted(); }, 5000))
            ADD_FAILURE() << "no TLS connection: " << socket->errorString().toStdString();
        return socket;
    }

    // Collects bytes until size is reached or 5 seconds have passed. On a timeout it returns what
    // has arrived, so the caller's comparison fails and shows the partial answer.
    static QByteArray readExactly(QSslSocket& socket, qsizetype size)
    {
        QByteArray received;
        (void)QTest::qWaitFor(
            [&] {
                // Asks only for the missing bytes, so anything beyond size stays in the socket for
                // the next call.
                received += socket.read(size - received.size());
                return received.size() >= size;
            },
            5000);
        return received;
    }

    HttpsPeer peer;
};

TEST_F(HttpsPeerTest, PathAndQueryArriveDecoded)
{
    // Queued before the request, since a peer with neither a queued response nor a handler answers
    // 404.
    peer.enqueue(HttpsPeer::Response::json("{}"));

    const http::Result result = http::get(
        url("/ordner%20a/api.php?api=servicingMg&getData={%22MId%22:900,%22param1%22:%22M%c3%bcller%22}"
            "&prozent=%25&plus=a+b&leer="));

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests().first();
    EXPECT_EQ(request.host, QStringLiteral("localhost"));
    EXPECT_EQ(request.path, QStringLiteral("/ordner a/api.php"));
    const struct {
        const char* key;
        // The plus sign has to stay a plus, as QUrlQuery does not read it as a blank. %c3%bc is
        // the UTF-8 form of ü.
        QString value;
    } expected[] = {
        {"api", QStringLiteral("servicingMg")},
        {"getData", QStringLiteral(R"({"MId":900,"param1":"Müller"})")},
        {"prozent", QStringLiteral("%")},
        {"plus", QStringLiteral("a+b")},
        {"leer", QString()},
    };
    for (const auto& item : expected) {
        const QString key = QString::fromLatin1(item.key);
        // Needed besides the value check: a missing key also yields an empty value, so "leer"
        // would pass without it.
        EXPECT_TRUE(request.query.hasQueryItem(key)) << item.key;
        // FullyDecoded matters for "prozent": the default decoding would leave %25 as it is.
        EXPECT_EQ(request.query.queryItemValue(key, QUrl::FullyDecoded), item.value) << item.key;
    }
}

TEST_F(HttpsPeerTest, MultipartPartsAreReadByName)
{
    const QByteArray message = R"({"MId":999,"param4":"Bez \"x\""})";
    // One boundary is bare and begins with dashes of its own; the other is quoted, contains a
    // blank and follows another parameter.
    const struct {
        QByteArray contentType;
        QByteArray boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
         "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
        {"multipart/form-data; charset=utf-8; boundary=\"b o\"", "b o"},
    };
    // A handler serves both rounds, whereas a queued response is used up by one request.
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json("{}"); });
    for (const auto& c : cases) {
        const QByteArray b = c.boundary;
        // Each delimiter is "--" plus the boundary, so in the first case it starts with six
        // dashes. The line end before a delimiter belongs to the delimiter, which is why "leer"
        // has an empty value and not a line break.
        const QByteArray body = "--" + b
            + "\r\n"
              "Content-Disposition: form-data; name=\"api\"\r\n\r\n"
              "servicingMg\r\n"
              "--"
            + b
            + "\r\n"
              "Content-Disposition: form-data; name=\"setData\"\r\n"
              "Content-Type: application/json\r\n\r\n"
            + message
            + "\r\n"
              "--"
            + b
            + "\r\n"
              "Content-Disposition: form-data; name=\"leer\"\r\n\r\n"
              "\r\n"
              "--"
            + b + "--\r\n";
        // Each round expects exactly one recorded request and looks at the first.
        peer.clearRequests();

        const http::Result result = http::post(url("/api.php"), body, c.contentType);

        ASSERT_TRUE(result.ok) << result.error.toStdString();
        ASSERT_EQ(peer.requests().size(), 1);
        const HttpsPeer::Request& request = peer.requests().first();
        EXPECT_EQ(request.body, body);
        // The expected names are in sorted order, although the body sends setData before leer.
        EXPECT_EQ(request.formParts.keys(),
                  (QList<QString>{QStringLiteral("api"), QStringLiteral("leer"), QStringLiteral("setData")}))
            << c.contentType.constData();
        EXPECT_EQ(request.formParts.value(QStringLiteral("api")), "servicingMg");
        EXPECT_EQ(request.formParts.value(QStringLiteral("setData")), message);
        EXPECT_EQ(request.formParts.value(QStringLiteral("leer")), "");
    }
}

TEST_F(HttpsPeerTest, AnswersSeveralRequestsOfOneConnectionExactly)
{
    // The queue comes first, then the handler; without either, 404.
    peer.enqueue(HttpsPeer::Response::json(R"({"z":1,"a":2})"));
    // A default Response goes out as 200 with the JSON content type and an empty body, as the
    // expected bytes below show.
    peer.setHandler([](const HttpsPeer::Request& request) {
        if (request.path == QStringLiteral("/ohne"))
            return HttpsPeer::Response{};
        return HttpsPeer::Response::httpError(500, "kaputt");
    });

    const std::unique_ptr<QSslSocket> socket = connectRaw();
    ASSERT_TRUE(socket->isEncrypted());
    // Two requests in one write. The second announces 10 bytes of body but brings only the 6 of
    // "hallo "; the 4 of "welt" follow later.
    socket->write("GET /eins HTTP/1.1\r\nHost: localhost\r\n\r\n"
                  "POST /zwei HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nhallo ");
    socket->flush();
    QTest::qWait(50);  // the rest of the body arrives in a later record
    socket->write("welt");
    // Follows the body without a gap, so the peer has to end the body by its Content-Length to
    // find this request.
    socket->write("GET /ohne HTTP/1.1\r\nHost: localhost\r\n\r\n");

    // The answers must come in request order: the queued one for /eins, then the handler's for
    // /zwei and /ohne. The JSON text goes out as given, with z before a.
    const QByteArray expected = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n"
                                R"({"z":1,"a":2})"
                                "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                                "Content-Length: 6\r\n\r\nkaputt"
                                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(readExactly(*socket, expected.size()), expected);

    ASSERT_EQ(peer.requests().size(), 3);
    EXPECT_EQ(peer.requests().at(0).method, "GET");
    EXPECT_EQ(peer.requests().at(0).path, QStringLiteral("/eins"));
    EXPECT_EQ(peer.requests().at(1).method, "POST");
    EXPECT_EQ(peer.requests().at(1).body, "hallo welt");
    EXPECT_EQ(peer.requests().at(2).path, QStringLiteral("/ohne"));

    // With the queue used up and the handler gone, the same connection now gets the 404.
    peer.setHandler({});
    socket->write("GET /nichts HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n"
                                "not found";
    EXPECT_EQ(readExactly(*socket, notFound.size()), notFound);
}

TEST_F(HttpsPeerTest, TunnelAnswersConnectBeforeTls)
{
    QSslSocket socket;
    QSslConfiguration configuration = socket.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(peer.caFile()));
    socket.setSslConfiguration(configuration);
    socket.connectToHost(QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\n\r\n");
    const QByteArray established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The whole clear-text reply has to be read before TLS starts, or its remaining bytes would be
    // taken for part of the handshake.
    EXPECT_EQ(readExactly(socket, established.size()), established);

    socket.startClientEncryption();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.isEncrypted(); }, 5000)) << socket.errorString().toStdString();
    peer.enqueue(HttpsPeer::Response::json("[]"));
    socket.write("GET / HTTP/1.1\r\nHost: localhost:443\r\n\r\n");
    // 12 is the length of "HTTP/1.1 200"; the rest of the answer stays unread.
    EXPECT_TRUE(readExactly(socket, 12).startsWith("HTTP/1.1 200"));
    // Only the GET counts: the CONNECT is not recorded as a request. The host is kept without its
    // port.
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().first().host, QStringLiteral("localhost"));
}

TEST(HttpsPeerLifetime, DestroyingWithOpenConnectionsIsQuiet)
{
    // A Qt message handler is a plain function pointer, so its lambda cannot capture and needs a
    // static list.
    static QStringList messages;
    messages.clear();
    auto peer = std::make_unique<HttpsPeer>();
    ASSERT_TRUE(peer->isListening());
    // The request will be recorded but not answered, which leaves its connection open with a
    // response outstanding.
    peer->enqueue(HttpsPeer::Response::stall());

    QSslSocket stalled;
    QSslConfiguration configuration = stalled.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(peer->caFile()));
    stalled.setSslConfiguration(configuration);
    stalled.connectToHostEncrypted(QStringLiteral("localhost"), peer->port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.isEncrypted(); }, 5000));
    stalled.write("GET /wartet HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QTcpSocket silent;  // connected, sends nothing
    silent.connectToHost(QStringLiteral("127.0.0.1"), peer->port());
    QTcpSocket halfConnect;  // stops within the CONNECT request
    halfConnect.connectToHost(QStringLiteral("127.0.0.1"), peer->port());
    ASSERT_TRUE(silent.waitForConnected(5000));
    ASSERT_TRUE(halfConnect.waitForConnected(5000));
    halfConnect.write("CONNECT localhost:443 HTTP/1.1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->requests().size() == 1; }, 5000));
    // Time for a wrong answer to the stalled request to show up.
    QTest::qWait(50);
    EXPECT_EQ(stalled.bytesAvailable(), 0);

    // Installed only now, so that messages from connecting do not count. From here on a message of
    // whatever type fails the test.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    peer.reset();
    // The result is kept in a variable so that the previous handler is back in place before an
    // expectation can fail.
    const bool allClosed = QTest::qWaitFor(
        [&] {
            return stalled.state() == QAbstractSocket::UnconnectedState
                && silent.state() == QAbstractSocket::UnconnectedState
                && halfConnect.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(allClosed);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
