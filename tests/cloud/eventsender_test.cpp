#include "cloud/eventsender.h"

#include "peers/httpspeer.h"
#include "platform/http.h"
#include "support/peerroute.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using Response = HttpsPeer::Response;

namespace {

const QString kHost = QStringLiteral("api.tenant.brelinka.test");

class EventSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        platform::http::setTransferTimeout(300);
        sender.firstBackoffMs = 40;
        sender.maxBackoffMs = 100;
        sender.logLine = [this](const QString& line) { log << line; };
        // The peer answers with the path's number; `arrivals` notes what was
        // already answered when a request came in.
        peer.setHandler([this](const HttpsPeer::Request& r) {
            arrivals << QStringLiteral("%1 after %2").arg(r.path.mid(1), QString::number(answered.size()));
            if (stalled.contains(r.path.mid(1)))
                return Response::stall();
            return Response::json(r.path.mid(1).toUtf8());
        });
    }
    void TearDown() override
    {
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        platform::http::setTransferTimeout(30000);
    }

    EventSender::Job request(const QString& name)
    {
        EventSender::Job job;
        job.label = name;
        job.address = QUrl(QStringLiteral("https://") + kHost + QLatin1Char('/') + name);
        job.answered = [this](const QByteArray& body) { answered << QString::fromUtf8(body); };
        return job;
    }
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return sender.isIdle(); }, 5000);
    }

    HttpsPeer peer{{kHost}};
    EventSender sender;
    QStringList arrivals;
    QStringList answered;
    QStringList log;
    QSet<QString> stalled;
};

TEST_F(EventSenderTest, SendsInOrderOneAtATimeWithItsOwnJobsBetween)
{
    QStringList ran;
    sender.enqueue(request(QStringLiteral("1")));
    EventSender::Job push;
    push.label = QStringLiteral("push");
    push.run = [&](std::function<void()> done) {
        ran << QStringLiteral("push after %1").arg(answered.size());
        QTimer::singleShot(20, [done] { done(); });  // ends later, from the event loop
    };
    sender.enqueue(push);
    sender.enqueue(request(QStringLiteral("2")));
    sender.enqueue(request(QStringLiteral("3")));
    // Nothing happens inside enqueue.
    EXPECT_TRUE(arrivals.isEmpty());
    EXPECT_EQ(sender.pendingRequests(), 3);

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(arrivals, (QStringList{"1 after 0", "2 after 1", "3 after 2"}));
    EXPECT_EQ(ran, QStringList{"push after 1"});
    EXPECT_EQ(answered, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(sender.isReachable());
}

TEST_F(EventSenderTest, AFailedRequestIsRepeatedAfterAGrowingPauseAndTheOthersWait)
{
    stalled = {QStringLiteral("1")};
    QSignalSpy changes(&sender, &EventSender::stateChanged);
    sender.enqueue(request(QStringLiteral("1")));
    sender.enqueue(request(QStringLiteral("2")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sender.isReachable(); }, 5000));
    EXPECT_TRUE(sender.isWaiting());
    EXPECT_EQ(sender.backoffMs(), 40);
    EXPECT_EQ(sender.pendingRequests(), 2);
    ASSERT_TRUE(QTest::qWaitFor([this] { return sender.backoffMs() == 80; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return sender.backoffMs() == 100; }, 5000));  // capped

    // Back again: the same request goes out, then the next; the pause is reset.
    stalled.clear();
    sender.retryNow();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(answered, (QStringList{"1", "2"}));
    EXPECT_TRUE(sender.isReachable());
    EXPECT_EQ(sender.backoffMs(), 0);
    EXPECT_EQ(arrivals.count(QStringLiteral("2 after 1")), 1);  // never before 1 was answered
    EXPECT_FALSE(arrivals.contains(QStringLiteral("2 after 0")));
    EXPECT_GT(changes.count(), 0);
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("neuer Versuch in 1 s, 2 Meldungen offen")));
}

TEST_F(EventSenderTest, ClearDropsEverythingAndALateAnswerIsNeverRead)
{
    stalled = {QStringLiteral("1")};
    sender.enqueue(request(QStringLiteral("1")));
    sender.enqueue(request(QStringLiteral("2")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !arrivals.isEmpty(); }, 5000));
    sender.clear();
    EXPECT_TRUE(sender.isIdle());
    EXPECT_EQ(sender.pendingRequests(), 0);
    QTest::qWait(400);  // longer than the time-out of the aborted request
    EXPECT_TRUE(answered.isEmpty());
    EXPECT_EQ(arrivals.size(), 1);

    // The sender goes on with what is queued afterwards.
    sender.enqueue(request(QStringLiteral("3")));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(answered, QStringList{"3"});
}

TEST_F(EventSenderTest, ASenderDestroyedWhileARequestRunsLeavesNothingBehind)
{
    stalled = {QStringLiteral("1")};
    auto owned = std::make_unique<EventSender>();
    bool answeredLate = false;
    EventSender::Job job = request(QStringLiteral("1"));
    job.answered = [&](const QByteArray&) { answeredLate = true; };
    owned->enqueue(job);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !arrivals.isEmpty(); }, 5000));
    owned.reset();
    QTest::qWait(400);
    EXPECT_FALSE(answeredLate);
}

}  // namespace
