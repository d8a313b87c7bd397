/*
 * Runs the HTTP client against HTTPS servers that live in the test process and share its event
 * loop, and compares results, error texts and what the servers received. A server gets its answers
 * queued or its handler set before the request starts. Blocking calls return their result
 * directly; non-blocking ones report through a callback, and several tests demand that both forms
 * end alike. CA file, proxy and timeout are settings that outlast a test, so the fixture sets them
 * before and puts them back afterwards. The download tests add a temporary folder and check what
 * is left in it.
 */
#include "platform/http.h"

#include "peers/httpspeer.h"
#include "peers/truncatingserver.h"
#include "peers/testcerts.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace http = platform::http;

namespace {

// The peer's certificate is issued for this name too, but the name does not resolve. A request to
// it gets through when the peer is set as the proxy.
const QString tenantHost = QStringLiteral("api.tenant.brelinka.test");
// Upper limit for waiting on an event, well above the 500 ms transfer timeout that some tests set.
// A wait ends as soon as its condition holds, so a generous value costs time only on failure.
constexpr int kWaitMs = 5000;

// A non-blocking request and what became of it.
struct Pending {
    // Becomes null by itself when the call object is deleted, which is how the tests notice the
    // deletion.
    QPointer<http::Call> call;
    // A counter and not a flag, so that a second callback shows up.
    int calls = 0;
    http::Result result;

    // The returned function keeps a pointer to this object. A Pending must therefore stay where it
    // is, neither copied nor moved, until its request has ended or been aborted.
    http::Callback callback()
    {
        return [this](const http::Result& answer) {
            ++calls;
            result = answer;
        };
    }
    bool ended() const { return calls > 0; }
    // No callback into a test that has failed before its request ended.
    ~Pending()
    {
        // A request that has ended and deleted itself has left a null pointer here, so nothing is
        // aborted then.
        if (call)
            call->abort();
    }
};

// Compares how two requests ended. The answer's headers and bytesWritten are left out, so a test
// that cares about those has to check them itself.
void expectSame(const http::Result& a, const http::Result& b)
{
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.timedOut, b.timedOut);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.sslErrors, b.sslErrors);
}

// Common ground of the tests here: one HTTPS peer, known client settings, and helpers to build
// addresses, check error texts and run a non-blocking request to its end.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertions stop the set-up, and with it the test, if there is no server or its CA
        // cannot be loaded; otherwise each request would fail for a reason that has nothing to do
        // with the test.
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(http::setExtraCaFile(peer.caFile()));
        http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        http::setTransferTimeout(30000);
    }

    // The settings belong to the client and not to the fixture object. Without this, the CA, a
    // proxy or a 500 ms timeout would carry over into the next test, also when this one stopped at
    // a failed assertion.
    void TearDown() override
    {
        http::setExtraCaFile({});
        http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        http::setTransferTimeout(30000);
    }

    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("https://localhost:%1%2").arg(peer.port()).arg(pathAndQuery));
    }

    // The error text names neither the server nor what was asked for.
    void expectNoAddressIn(const QString& error) const
    {
        // An empty text would pass the checks below, as it contains none of the parts. The tests
        // put the word "geheim" into paths, queries and one answer body, so it stands for whatever
        // must not leak into the message.
        EXPECT_FALSE(error.isEmpty());
        for (const QString& part : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), tenantHost,
                                    QStringLiteral("geheim"), QString::number(peer.port())})
            EXPECT_FALSE(error.contains(part, Qt::CaseInsensitive)) << error.toStdString();
    }

    // Starts a non-blocking request with `start` and runs the event loop
    // until it has ended: it calls back once, never inside the call, and
    // deletes itself.
    static http::Result finished(const std::function<http::Call*(http::Callback)>& start)
    {
        // The callback writes into this local object, so the function may not return before the
        // request is over. If a wait runs out, the destructor aborts the call.
        Pending pending;
        pending.call = start(pending.callback());
        EXPECT_FALSE(pending.call.isNull());
        EXPECT_EQ(pending.calls, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.ended(); }, kWaitMs));
        // A second wait is needed because the call object still exists while its callback runs;
        // the deletion comes after it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.call.isNull(); }, kWaitMs));
        EXPECT_EQ(pending.calls, 1);
        return pending.result;
    }

    // googletest builds a new fixture for each test, so the list of received requests starts empty
    // and the counts in the tests can be exact.
    HttpsPeer peer{{QStringLiteral("localhost"), tenantHost}};
};

TEST_F(HttpTest, GetReturnsTheAnswerAsSentAndPassesHeaders)
{
    const QByteArray raw = R"({"MId":900,"error":{"code":5},"infoStr":"M\u00fcller"})";
    peer.enqueue(HttpsPeer::Response::json(raw));

    const http::Result result = http::get(url(QStringLiteral("/api.php?api=servicingMg")),
                                          {{"X-Kennung", "abc"}, {"Accept", "application/json"}});

    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, raw);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.kind, http::ErrorKind::None);
    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QStringLiteral("/api.php"));
    // Sent as X-Kennung and looked up in lower case, since HTTP header names do not depend on
    // case.
    EXPECT_EQ(request.headers.value("x-kennung"), "abc");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
}

TEST_F(HttpTest, PostSendsBodyWithContentType)
{
    // The keys are deliberately not in alphabetical order: a body that was parsed and written
    // again with sorted keys would arrive as a, b and no longer match.
    const QByteArray body = R"({"b":1,"a":2})";
    peer.enqueue(HttpsPeer::Response::json(R"({"ok":true})"));

    const http::Result result = http::post(url(QStringLiteral("/token")), body, "application/json; charset=utf-8",
                                           {{"Authorization", "Bearer x"}});

    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.body, R"({"ok":true})");
    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer x");
}

// One way a request can fail and the result it must lead to. A status of 0 means that no HTTP
// answer came at all; errorStart is compared as a prefix, so the message may go on after it.
struct FailureCase {
    const char* name;
    HttpsPeer::Response response;
    int status;
    const char* errorStart;
    http::ErrorKind kind;
};

// googletest finds this by argument lookup and prints the name of the case; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one from HttpTest.
class HttpFailureTest : public HttpTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(HttpFailureTest, FailsWithoutBodyAndWithoutTheAddress)
{
    // The handler below keeps this reference. That works because googletest holds the parameter
    // for the whole run of the test.
    const FailureCase& c = GetParam();
    // A retry of Qt's after a dropped connection gets the same answer.
    peer.setHandler([&c](const HttpsPeer::Request&) { return c.response; });

    const http::Result result = http::get(url(QStringLiteral("/geheim/pfad?token=geheim")));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(c.errorStart))) << result.error.toStdString();
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_TRUE(result.sslErrors.isEmpty());
    expectNoAddressIn(result.error);
    // No exact count, because a dropped connection may lead to a repeated request.
    EXPECT_GE(peer.requests().size(), 1);

    // The non-blocking form ends the same way.
    expectSame(finished([this](http::Callback done) {
                   return http::getAsync(url(QStringLiteral("/geheim/pfad?token=geheim")), std::move(done));
               }),
               result);
}

// The 500 answer carries "/geheim" in its body, which shows that the error text does not quote the
// server. The redirect points to another host and is not followed, so the 302 itself is the
// outcome. The dropped connection delivers no status line, hence 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpFailureTest,
    ::testing::Values(FailureCase{"ServerError", HttpsPeer::Response::httpError(500, "interner Fehler /geheim"), 500,
                                  "HTTP-Status 500", http::ErrorKind::HttpStatus},
                      FailureCase{"NotFound", HttpsPeer::Response::httpError(404, "fehlt"), 404, "HTTP-Status 404",
                                  http::ErrorKind::HttpStatus},
                      FailureCase{"Redirect", HttpsPeer::Response::redirect(302, "https://example.invalid/x"), 302,
                                  "HTTP-Status 302", http::ErrorKind::HttpStatus},
                      FailureCase{"Dropped", HttpsPeer::Response::drop(), 0, "Netzwerkfehler: RemoteHostClosedError",
                                  http::ErrorKind::Network}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A server that takes the request and then stays silent must end in a timeout, with no status and
// no body, and must not spoil the request after it.
TEST_F(HttpTest, StalledServerEndsAsTimeout)
{
    http::setTransferTimeout(500);
    EXPECT_EQ(http::transferTimeout(), 500);
    peer.enqueue(HttpsPeer::Response::stall());

    QElapsedTimer clock;
    clock.start();
    const http::Result result = http::get(url(QStringLiteral("/geheim")));

    // The lower bound shows that the client really waited and leaves 100 ms for an imprecise
    // timer. The upper bound shows that the 500 ms set above ended the wait and not the 30 seconds
    // from SetUp.
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.kind, http::ErrorKind::Timeout);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Zeitüberschreitung"))) << result.error.toStdString();
    expectNoAddressIn(result.error);

    // The next request works again.
    http::setTransferTimeout(30000);
    peer.enqueue(HttpsPeer::Response::json("{}"));
    EXPECT_TRUE(http::get(url(QStringLiteral("/"))).ok);
}

// The time limit has to cover the TLS handshake as well. Here the TCP connection comes about, but
// the client gets no reply to its first message, so no HTTP request is sent.
TEST_F(HttpTest, ServerThatNeverAnswersTheHandshakeTimesOut)
{
    // The kernel accepts the connection; nobody ever reads the ClientHello.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    silent.pauseAccepting();
    http::setTransferTimeout(500);

    QElapsedTimer clock;
    clock.start();
    const http::Result result = http::get(QUrl(QStringLiteral("https://127.0.0.1:%1/geheim").arg(silent.serverPort())));

    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.kind, http::ErrorKind::Timeout);
    EXPECT_EQ(result.status, 0);
    expectNoAddressIn(result.error);
}

TEST_F(HttpTest, CertificatesAreTrustedOnlyWithTheExtraCa)
{
    // A handler and not a single queued answer, since several requests in this test must succeed.
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json("{}"); });
    const QUrl address = url(QStringLiteral("/geheim"));
    // Besides proving that the CA works, this request leaves an open connection that the next one
    // could wrongly reuse.
    ASSERT_TRUE(http::get(address).ok);

    // Without the CA even the connection opened before is not used again.
    ASSERT_TRUE(http::setExtraCaFile({}));
    const http::Result untrusted = http::get(address);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_FALSE(untrusted.timedOut);
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_TRUE(untrusted.error.startsWith(QStringLiteral("TLS-Fehler: SslHandshakeFailedError")))
        << untrusted.error.toStdString();
    EXPECT_TRUE(untrusted.error.contains(QStringLiteral("UnableToGetLocalIssuerCertificate")))
        << untrusted.error.toStdString();
    EXPECT_EQ(untrusted.kind, http::ErrorKind::Tls);
    EXPECT_TRUE(untrusted.sslErrors.contains(QSslError::UnableToGetLocalIssuerCertificate));
    expectNoAddressIn(untrusted.error);
    expectSame(finished([&](http::Callback done) { return http::getAsync(address, std::move(done)); }), untrusted);
    // Still the one request from the beginning: the blocking and the non-blocking attempt both
    // failed in the handshake, before the peer could see a path or a header.
    EXPECT_EQ(peer.requests().size(), 1);

    ASSERT_TRUE(http::setExtraCaFile(peer.caFile()));
    EXPECT_TRUE(http::get(address).ok);
    EXPECT_EQ(peer.requests().size(), 2);
}

TEST_F(HttpTest, ExtraCaFileKeepsTheSystemRootsAndRefusesFilesWithoutCertificates)
{
    // The expected certificate is read independently of the client, so that its presence in the
    // client's configuration can be checked directly.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(peer.caFile());
    ASSERT_EQ(extra.size(), 1);
    const QList<QSslCertificate> trusted = http::sslConfiguration().caCertificates();
    EXPECT_TRUE(trusted.contains(extra.first()));
    // The extra CA must be added to the system's roots and not replace them, otherwise public
    // servers would be refused while the file is set. The assertion stops at the first missing
    // root.
    for (const QSslCertificate& root : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(trusted.contains(root)) << root.subjectDisplayName().toStdString();

    QTemporaryDir dir;
    const QString noCertificate = dir.filePath(QStringLiteral("leer.pem"));
    QFile file(noCertificate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Zertifikat\n");
    // Closing writes the buffered text to disk; before that the client might find an empty file.
    file.close();
    // Two kinds of refusal: a file that exists but holds no certificate, and a path where there is
    // no file.
    for (const QString& path : {noCertificate, dir.filePath(QStringLiteral("fehlt.pem"))})
        EXPECT_FALSE(http::setExtraCaFile(path)) << path.toStdString();
    // A refused file leaves the setting as it was.
    EXPECT_TRUE(http::sslConfiguration().caCertificates().contains(extra.first()));
    peer.enqueue(HttpsPeer::Response::json("{}"));
    EXPECT_TRUE(http::get(url(QStringLiteral("/"))).ok);

    // An empty path is not an error like the two above but takes the extra CA away again.
    ASSERT_TRUE(http::setExtraCaFile({}));
    EXPECT_FALSE(http::sslConfiguration().caCertificates().contains(extra.first()));
}

TEST_F(HttpTest, ProxyReachesThePeerUnderAnyCertifiedName)
{
    // The peer now plays the proxy: for an https address the client asks it to open a tunnel to
    // the named host. The name goes to the proxy as text and is not looked up locally, so a
    // made-up one works.
    http::setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peer.port()));
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json(R"({"MId":1})"); });

    const http::Result result = http::get(QUrl(QStringLiteral("https://%1/api.php?api=servicingMg").arg(tenantHost)));
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.body, R"({"MId":1})");
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().first().host, tenantHost);
    EXPECT_EQ(peer.requests().first().path, QStringLiteral("/api.php"));
    // The other path makes no difference to the answer, as the handler ignores it.
    expectSame(finished([](http::Callback done) {
                   return http::getAsync(QUrl(QStringLiteral("https://%1/").arg(tenantHost)), std::move(done));
               }),
               result);
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_EQ(peer.requests().last().host, tenantHost);

    // A name the certificate was not issued for fails the check.
    const http::Result mismatch = http::get(QUrl(QStringLiteral("https://geheim.brelinka.test/")));
    EXPECT_FALSE(mismatch.ok);
    EXPECT_TRUE(mismatch.error.contains(QStringLiteral("HostNameMismatch"))) << mismatch.error.toStdString();
    EXPECT_EQ(mismatch.kind, http::ErrorKind::Tls);
    // The name is the sole complaint, since the CA is still set. The request count below stays at
    // two because the client gave up before sending anything.
    EXPECT_EQ(mismatch.sslErrors, QList<QSslError::SslError>{QSslError::HostNameMismatch});
    expectNoAddressIn(mismatch.error);
    EXPECT_EQ(peer.requests().size(), 2);

    // Back without proxy, the made-up name does not resolve.
    http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    const http::Result direct = http::get(QUrl(QStringLiteral("https://%1/").arg(tenantHost)));
    EXPECT_FALSE(direct.ok);
    EXPECT_EQ(direct.kind, http::ErrorKind::HostNotFound);
    EXPECT_EQ(peer.requests().size(), 2);
}

// Follows redirects in both request forms: within the same server, to another port, after a POST
// with two different status codes, and in an endless loop. The request lists of the two peers show
// which hops were really made.
TEST_F(HttpTest, RedirectsAreFollowedWithinTheOriginOnly)
{
    // A second server on the same host. Its different port alone makes it another origin.
    HttpsPeer other;
    ASSERT_TRUE(other.isListening());
    other.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json(R"({"fremd":1})"); });
    peer.setHandler([](const HttpsPeer::Request& request) {
        if (request.path == QStringLiteral("/ziel"))
            return HttpsPeer::Response::json(R"({"ziel":1})");
        // The test chooses the target through the query: /start?nach=/ziel is sent on to /ziel,
        // which answers with JSON.
        return HttpsPeer::Response::redirect(302, request.query.queryItemValue(QStringLiteral("nach")).toUtf8());
    });

    const http::Result same = http::get(url(QStringLiteral("/start?nach=/ziel")));
    EXPECT_TRUE(same.ok) << same.error.toStdString();
    EXPECT_EQ(same.body, R"({"ziel":1})");
    // One request for /start and one for /ziel.
    EXPECT_EQ(peer.requests().size(), 2);

    const QString elsewhere = QStringLiteral("https://localhost:%1/ziel").arg(other.port());
    const http::Result foreign = http::get(url(QStringLiteral("/start?nach=") + elsewhere));
    EXPECT_FALSE(foreign.ok);
    // A redirect that is not followed becomes the result itself: status 302, not ok, and no body.
    EXPECT_EQ(foreign.status, 302);
    EXPECT_TRUE(foreign.body.isEmpty());
    EXPECT_EQ(foreign.error, QStringLiteral("HTTP-Status 302"));
    EXPECT_TRUE(other.requests().isEmpty());

    // Each hop is sent once; only 307 and 308 repeat a POST with its body.
    peer.setHandler([](const HttpsPeer::Request& request) {
        if (request.path == QStringLiteral("/ziel"))
            return HttpsPeer::Response::json(R"({"ziel":1})");
        // Now the query chooses the status, while the target is fixed: /start?status=307 answers
        // with a 307 to /ziel.
        return HttpsPeer::Response::redirect(request.query.queryItemValue(QStringLiteral("status")).toInt(), "/ziel");
    });
    // The non-blocking form follows them itself, by the same rules.
    const auto postForm = [](bool async, const QUrl& address) {
        const QByteArray body = "a=1";
        const QByteArray type = "application/x-www-form-urlencoded";
        if (!async)
            return http::post(address, body, type);
        // The lambda refers to the local byte arrays. They live long enough, because finished
        // returns only after its waits.
        return finished([&](http::Callback done) { return http::postAsync(address, body, type, std::move(done)); });
    };
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "blocking");
        // After a 302 the second request is a GET with an empty body; after a 307 it is again a
        // POST with a=1. In both cases the first request is the original POST.
        for (const auto& [status, method, body] : {std::tuple{302, "GET", ""}, std::tuple{307, "POST", "a=1"}}) {
            // Both request forms and both status codes share one peer, so its list is emptied
            // before each round; otherwise the count of two would hold for the first round only.
            peer.clearRequests();
            const http::Result posted = postForm(async, url(QStringLiteral("/start?status=%1").arg(status)));
            EXPECT_TRUE(posted.ok) << status;
            EXPECT_EQ(posted.body, R"({"ziel":1})") << status;
            ASSERT_EQ(peer.requests().size(), 2) << status;
            EXPECT_EQ(peer.requests().at(0).method, "POST") << status;
            EXPECT_EQ(peer.requests().at(1).path, QStringLiteral("/ziel")) << status;
            EXPECT_EQ(peer.requests().at(1).method, method) << status;
            EXPECT_EQ(peer.requests().at(1).body, body) << status;
        }
    }

    // A loop ends after five hops with the redirect as the failure.
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::redirect(302, "/start"); });
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "blocking");
        peer.clearRequests();
        const QUrl start = url(QStringLiteral("/start"));
        const http::Result looped = async
            ? finished([&](http::Callback done) { return http::getAsync(start, std::move(done)); })
            : http::get(start);
        EXPECT_FALSE(looped.ok);
        EXPECT_EQ(looped.status, 302);
        // The first request plus five hops make six; the sixth answer is again a redirect and is
        // reported as it is.
        EXPECT_EQ(peer.requests().size(), 6);
    }

    // Nor does it leave the origin.
    expectSame(finished([&](http::Callback done) {
                   return http::getAsync(url(QStringLiteral("/start?nach=") + elsewhere), std::move(done));
               }),
               foreign);
    // Covers the blocking and the non-blocking attempt, as this peer's list is not emptied in
    // between.
    EXPECT_TRUE(other.requests().isEmpty());
}

// Follows one non-blocking request through its stages: nothing has happened on return, then one
// callback with the full result, then the deletion of the call object.
TEST_F(HttpTest, AsyncRequestReturnsAtOnceAndCallsBackOnce)
{
    const QByteArray raw = R"({"MId":901,"infoStr":"M\u00fcller"})";
    peer.enqueue(HttpsPeer::Response::json(raw));

    Pending pending;
    pending.call = http::getAsync(url(QStringLiteral("/api.php?api=servicingMg")), pending.callback(),
                                  {{"X-Kennung", "abc"}});

    // Nothing has been asked yet: the peer answers from the same event loop.
    ASSERT_FALSE(pending.call.isNull());
    EXPECT_EQ(pending.calls, 0);
    EXPECT_TRUE(peer.requests().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.ended(); }, kWaitMs));
    EXPECT_TRUE(pending.result.ok) << pending.result.error.toStdString();
    EXPECT_EQ(pending.result.status, 200);
    EXPECT_EQ(pending.result.body, raw);
    EXPECT_TRUE(pending.result.error.isEmpty());
    EXPECT_FALSE(pending.result.timedOut);
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().first().method, "GET");
    EXPECT_EQ(peer.requests().first().headers.value("x-kennung"), "abc");

    // It deletes itself and calls back only the once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.call.isNull(); }, kWaitMs));
    // Keeps the event loop running a little longer, so that a second callback or a repeated
    // request would have time to appear.
    QTest::qWait(100);
    EXPECT_EQ(pending.calls, 1);
    EXPECT_EQ(peer.requests().size(), 1);
}

TEST_F(HttpTest, AsyncRequestsRunSideBySideAndAStalledOneTimesOut)
{
    // Set before both requests start, so that the stalled one runs under the short limit.
    http::setTransferTimeout(500);
    peer.setHandler([](const HttpsPeer::Request& request) {
        return request.path == QStringLiteral("/geheim") ? HttpsPeer::Response::stall()
                                                         : HttpsPeer::Response::json(R"({"schnell":1})");
    });

    QElapsedTimer clock;
    // Started before the stalled request, so the measured time covers the whole of its wait.
    clock.start();
    Pending stalled;
    Pending quick;
    stalled.call = http::getAsync(url(QStringLiteral("/geheim")), stalled.callback());
    quick.call = http::postAsync(url(QStringLiteral("/schnell")), "a=1", "application/x-www-form-urlencoded",
                                 quick.callback());

    // The quick one is answered while the other waits for its server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick.ended(); }, kWaitMs));
    EXPECT_TRUE(quick.result.ok) << quick.result.error.toStdString();
    EXPECT_EQ(quick.result.body, R"({"schnell":1})");
    // The slow request was started first and is still open, which proves that the two overlap and
    // do not queue up behind each other.
    EXPECT_EQ(stalled.calls, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.ended(); }, kWaitMs));
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(stalled.result.ok);
    EXPECT_TRUE(stalled.result.timedOut);
    EXPECT_EQ(stalled.result.status, 0);
    EXPECT_TRUE(stalled.result.body.isEmpty());
    EXPECT_TRUE(stalled.result.error.startsWith(QStringLiteral("Zeitüberschreitung")))
        << stalled.result.error.toStdString();
    expectNoAddressIn(stalled.result.error);
    // Time for a late second callback before the final counts are taken.
    QTest::qWait(50);
    EXPECT_EQ(quick.calls, 1);
    EXPECT_EQ(stalled.calls, 1);
}

TEST_F(HttpTest, ParallelRequestsEachGetTheirOwnAnswer)
{
    // More than the manager opens connections to one server at once.
    constexpr int count = 9;
    // The answer repeats the path that was asked for, so swapped answers are noticed: request 4
    // must receive "/nr4".
    peer.setHandler([](const HttpsPeer::Request& request) { return HttpsPeer::Response::json(request.path.toUtf8()); });
    // A fixed array, because each callback points to its element; a container that moves its
    // elements while growing would leave those pointers dangling.
    Pending pending[count];
    for (int i = 0; i < count; ++i)
        pending[i].call = http::getAsync(url(QStringLiteral("/nr%1").arg(i)), pending[i].callback());

    const auto allEnded = [&] {
        return std::all_of(std::begin(pending), std::end(pending), [](const Pending& p) { return p.ended(); });
    };
    ASSERT_TRUE(QTest::qWaitFor(allEnded, kWaitMs));
    QTest::qWait(50);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(pending[i].calls, 1) << i;
        EXPECT_TRUE(pending[i].result.ok) << i;
        EXPECT_EQ(pending[i].result.body, QStringLiteral("/nr%1").arg(i).toUtf8());
    }
    // Exactly nine requests, so those that had to wait for a free connection were sent once and
    // none was lost.
    EXPECT_EQ(peer.requests().size(), count);
}

// Aborts at three moments: after the server has the request, before anything was sent, and from
// inside the callback of a request that was already answered.
TEST_F(HttpTest, AbortedRequestNeverCallsBack)
{
    peer.setHandler([](const HttpsPeer::Request& request) {
        return request.path == QStringLiteral("/langsam") ? HttpsPeer::Response::stall()
                                                          : HttpsPeer::Response::json(R"({"ok":1})");
    });

    // While the server holds the answer, and before anything was sent.
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "at once");
        peer.clearRequests();
        Pending pending;
        pending.call = http::getAsync(url(QStringLiteral("/langsam")), pending.callback());
        if (asked) {
            // The event loop has to run until the peer has noted the request. In the other round
            // it does not run at all between start and abort.
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 1; }, kWaitMs));
        }
        pending.call->abort();
        // No event loop runs between abort and this check, so the object must be gone when abort
        // returns and may not be used afterwards.
        EXPECT_TRUE(pending.call.isNull());
        // A callback that was already queued would arrive during this time.
        QTest::qWait(200);
        EXPECT_EQ(pending.calls, 0);
    }

    // Aborting an answered one from its own callback changes nothing.
    Pending answered;
    int calls = 0;
    // Uses its own callback and not Pending's, because it has to call abort on the very request
    // that is reporting. It therefore counts in calls, and answered.calls stays 0.
    answered.call = http::getAsync(url(QStringLiteral("/")), [&](const http::Result& result) {
        ++calls;
        EXPECT_TRUE(result.ok);
        // Inside the callback the object must still exist, otherwise the abort below would go
        // through a null pointer.
        ASSERT_FALSE(answered.call.isNull());
        answered.call->abort();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.call.isNull(); }, kWaitMs));
    EXPECT_EQ(calls, 1);

    // Later requests go through.
    EXPECT_TRUE(http::get(url(QStringLiteral("/"))).ok);
}

// A blocking request runs an event loop while it waits, in which a click could start a second
// action in the middle of the first. The test queues a mouse move and checks that it is neither
// delivered during the request nor lost.
TEST_F(HttpTest, BlockingRequestLeavesUserInputForLater)
{
    QWidget window;
    // Without tracking, a widget gets move events only while a mouse button is held down, and the
    // counter would stay at 0 for the wrong reason.
    window.setMouseTracking(true);
    window.setGeometry(100, 100, 200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct MoveCounter : QObject {
        int moves = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The comparison adds 1 for a move and 0 for other events; returning false lets the
            // event go on to the window.
            moves += event->type() == QEvent::MouseMove;
            return false;
        }
    } counter;
    window.installEventFilter(&counter);
    // Starts at -1, so that a 0 further down proves that the handler ran and found no move.
    int movesWhileAnswering = -1;
    peer.setHandler([&](const HttpsPeer::Request&) {
        movesWhileAnswering = counter.moves;
        return HttpsPeer::Response::json("{}");
    });

    // The offscreen platform queues the move as window-system input.
    QCursor::setPos(window.mapToGlobal(QPoint(50, 50)));
    EXPECT_TRUE(http::get(url(QStringLiteral("/"))).ok);
    EXPECT_EQ(movesWhileAnswering, 0);
    EXPECT_EQ(counter.moves, 0);

    // The first ordinary turn of the event loop after the request delivers the move that was held
    // back.
    QCoreApplication::processEvents();
    EXPECT_GE(counter.moves, 1);
}

// A request from another thread is turned down in both forms, with the same result. The
// non-blocking form also hands its callback over to the main thread.
TEST_F(HttpTest, RequestsOffTheGuiThreadAreRefused)
{
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json("{}"); });
    // The worker writes blocking and returnedNull, and the main thread reads them after wait(), so
    // no lock is needed.
    http::Result blocking;
    bool returnedNull = false;
    Pending async;
    QThread* calledBackOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        blocking = http::get(url(QStringLiteral("/")));
        returnedNull = http::getAsync(url(QStringLiteral("/")),
                                      [&](const http::Result& result) {
                                          calledBackOn = QThread::currentThread();
                                          async.callback()(result);
                                      })
            == nullptr;
    }));
    worker->start();
    // This wait blocks the main thread without running its event loop. The refusal must therefore
    // come back without help from that loop, and the callback cannot run before the wait further
    // down.
    ASSERT_TRUE(worker->wait(kWaitMs));

    EXPECT_FALSE(blocking.ok);
    EXPECT_EQ(blocking.error, QStringLiteral("Netzwerkfehler: Anfrage außerhalb des Hauptthreads"));
    EXPECT_EQ(blocking.kind, http::ErrorKind::Refused);
    EXPECT_TRUE(returnedNull);
    ASSERT_TRUE(QTest::qWaitFor([&] { return async.ended(); }, kWaitMs));
    // The request was started on the worker, yet the callback ran on the thread of the test.
    EXPECT_EQ(calledBackOn, QThread::currentThread());
    expectSame(async.result, blocking);
    EXPECT_TRUE(peer.requests().isEmpty());
}


// A file that is missing or cannot be opened gives an empty array, which differs from the contents
// the tests expect and so fails their comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Test data in which lost or shifted blocks are noticed. i * 7 alone would repeat after 256 bytes;
// the slowly growing i / 251 breaks that up: byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1.
// With the largest size used here, 8 MiB, i * 7 stays far below the limit of int.
QByteArray payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Adds a temporary folder to the HTTP fixture. Each test gets its own, which is removed with the
// fixture, so its contents can be compared exactly.
class HttpDownloadTest : public HttpTest {
protected:
    QTemporaryDir dir;
    QString target() const { return dir.filePath(QStringLiteral("brelinka.7z")); }
    // The folder holds only these files (no temporary file is left behind).
    void expectFolderHolds(const QStringList& names) const
    {
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // is also found.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), names);
    }
};

TEST_F(HttpDownloadTest, CompleteDownloadReplacesTheFileAndReportsProgress)
{
    // 3 MiB, too much to arrive in one piece, so progress can be reported along the way.
    const QByteArray data = payload(3 * 1024 * 1024);
    peer.setHandler([&](const HttpsPeer::Request& request) {
        if (request.path == QStringLiteral("/alt"))
            return HttpsPeer::Response::redirect(302, "/update/brelinka.7z");
        return HttpsPeer::Response{
            200, data, "application/octet-stream", HttpsPeer::Response::Mode::Answer, {{"X-Version", "3.31"}}};
    });
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Three bytes under the target name, so the download has to replace an existing file and not
    // just create one.
    old.write("alt");
    old.close();

    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "blocking");
        QList<QPair<qint64, qint64>> progress;
        const http::Progress track = [&](qint64 received, qint64 total) { progress.append({received, total}); };
        // Through a redirect: only the final answer lands in the file.
        const QUrl address = url(QStringLiteral("/alt"));
        const http::Result result = async ? finished([&](http::Callback done) {
            return http::downloadAsync(address, target(), track, std::move(done));
        })
                                          : http::download(address, target(), track);

        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.status, 200);
        // The data goes to the file and not into the result; the result just tells how many bytes
        // were written.
        EXPECT_TRUE(result.body.isEmpty());
        EXPECT_EQ(result.bytesWritten, data.size());
        EXPECT_TRUE(result.headers.contains(QPair<QByteArray, QByteArray>("X-Version", "3.31")));
        EXPECT_EQ(readFile(target()), data);
        expectFolderHolds({QStringLiteral("brelinka.7z")});
        // Rising up to the whole, with the announced total.
        ASSERT_GE(progress.size(), 1);
        // Equal neighbours are allowed, a step back is not.
        for (qsizetype i = 1; i < progress.size(); ++i)
            EXPECT_GE(progress.at(i).first, progress.at(i - 1).first);
        // The total is that of the final answer from the first report on, so the redirect before
        // it must not be reported as progress.
        for (const auto& [received, total] : progress)
            EXPECT_EQ(total, data.size());
        EXPECT_EQ(progress.last().first, data.size());
    }
}

// Goes through the ways a download can break off: cut short, error status, stalled, refused
// certificate, aborted. After each one the target must still hold "alt" and be alone in its
// folder.
TEST_F(HttpDownloadTest, FailedTruncatedOrAbortedDownloadLeavesTheOldFileAndNoPartialOne)
{
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();
    const QByteArray data = payload(2 * 1024 * 1024);

    // The server announces more than it sends and closes the connection.
    TruncatingServer truncating(data, 100 * 1024);
    ASSERT_TRUE(truncating.isListening());
    int progressCalls = 0;
    // Only 100 KiB of the 2 MiB are sent. The client must compare what came with what was
    // announced, or it would take the cut file for a complete one.
    const http::Result truncated = http::download(
        QUrl(QStringLiteral("https://localhost:%1/brelinka.7z").arg(truncating.serverPort())), target(),
        [&](qint64, qint64) { ++progressCalls; });
    EXPECT_FALSE(truncated.ok);
    // Either kind will do, as the early end may be noticed as a broken connection or as missing
    // bytes.
    EXPECT_TRUE(truncated.kind == http::ErrorKind::Incomplete || truncated.kind == http::ErrorKind::Network)
        << truncated.error.toStdString();
    // Zero although data did arrive, because none of it reached the target.
    EXPECT_EQ(truncated.bytesWritten, 0);
    EXPECT_EQ(readFile(target()), "alt");
    expectFolderHolds({QStringLiteral("brelinka.7z")});

    // An error answer, a stalled server and a refused certificate.
    http::setTransferTimeout(500);
    for (const HttpsPeer::Response& response :
         {HttpsPeer::Response::httpError(404, "fehlt"), HttpsPeer::Response::stall()}) {
        // One queued answer for the one download of this round.
        peer.enqueue(response);
        const http::Result failed = http::download(url(QStringLiteral("/brelinka.7z")), target());
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(readFile(target()), "alt");
        expectFolderHolds({QStringLiteral("brelinka.7z")});
    }
    // Back to the long limit before the remaining parts, which are not about timeouts.
    http::setTransferTimeout(30000);
    ASSERT_TRUE(http::setExtraCaFile({}));
    peer.enqueue(HttpsPeer::Response{200, data, "application/octet-stream", HttpsPeer::Response::Mode::Answer, {}});
    EXPECT_EQ(http::download(url(QStringLiteral("/brelinka.7z")), target()).kind, http::ErrorKind::Tls);
    EXPECT_EQ(readFile(target()), "alt");
    // Needed again for the part below, which has to get past the handshake.
    ASSERT_TRUE(http::setExtraCaFile(peer.caFile()));

    // Aborted while the data arrives.
    peer.clearRequests();
    // 8 MiB, so that the first progress report comes long before the end and the abort hits a
    // running transfer.
    peer.setHandler([&](const HttpsPeer::Request&) {
        return HttpsPeer::Response{
            200, payload(8 * 1024 * 1024), "application/octet-stream", HttpsPeer::Response::Mode::Answer, {}};
    });
    Pending aborted;
    qint64 seen = 0;
    aborted.call = http::downloadAsync(
        url(QStringLiteral("/brelinka.7z")), target(),
        [&](qint64 received, qint64) {
            seen = received;
            // The pointer is null once abort has deleted the call, so a further report would not
            // abort twice.
            if (aborted.call)
                aborted.call->abort();
        },
        aborted.callback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return aborted.call.isNull(); }, kWaitMs));
    QTest::qWait(100);
    EXPECT_EQ(aborted.calls, 0);
    // Proves that the abort came after data had arrived and not before the transfer began.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(readFile(target()), "alt");
    expectFolderHolds({QStringLiteral("brelinka.7z")});
}

TEST_F(HttpDownloadTest, OnlyHttpsIsFetchedAndAnUnwritableTargetFails)
{
    peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json("3.31"); });
    // Plain http on the peer's own port, a relative address without a scheme, and ftp. The first
    // would reach a listening server, so the empty request list below shows that no attempt was
    // made.
    for (const QString& address : {QStringLiteral("http://localhost:%1/bmaversion.txt").arg(peer.port()),
                                   QStringLiteral("bmaversion.txt"), QStringLiteral("ftp://localhost/x")}) {
        SCOPED_TRACE(address.toStdString());
        const http::Result refused = http::download(QUrl(address), target());
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.kind, http::ErrorKind::NotHttps);
        expectNoAddressIn(refused.error);
        // The non-blocking form returns null and calls back from the event loop.
        Pending pending;
        EXPECT_EQ(http::downloadAsync(QUrl(address), target(), {}, pending.callback()), nullptr);
        EXPECT_EQ(pending.calls, 0);
        // The callback refers to this round's Pending, and with no call object there is nothing to
        // abort, so it has to arrive before the round ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.ended(); }, kWaitMs));
        expectSame(pending.result, refused);
    }
    EXPECT_TRUE(peer.requests().isEmpty());
    expectFolderHolds({});

    // The folder "fehlt" does not exist. The client must report this as a file error and must not
    // create the folder or write elsewhere.
    const http::Result unwritable = http::download(url(QStringLiteral("/bmaversion.txt")),
                                                   dir.filePath(QStringLiteral("fehlt/bmaversion.txt")));
    EXPECT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.kind, http::ErrorKind::File);
    EXPECT_TRUE(unwritable.error.startsWith(QStringLiteral("Dateifehler: "))) << unwritable.error.toStdString();
    expectFolderHolds({});
}

}  // namespace
