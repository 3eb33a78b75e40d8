/*
 * Checks the sink that gathers analytics events and posts them as JSON batches over HTTP, using a
 * local scripted server that keeps the requests it gets. The first test goes through the static
 * Analytics service, while the batch and failure tests call the sink directly. The service and the
 * log outlive a single test, so the fixture clears both around its tests. Log records are read
 * after a flush of the log.
 */
#include "analytics/Analytics.h"
#include "analytics/AnalyticsHttpSink.h"
#include "foundation/Json.h"
#include "log/PipelineLog.h"
#include "ScriptedHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using E = AnalyticsEvent;

namespace {

// A collector that answers every post with `status`.
test::ScriptedHttpServer::Script answering(int status)
{
    return [status](const test::ScriptedHttpServer::Request&, int) {
        test::ScriptedHttpServer::Reply reply;
        reply.status = status;
        reply.body = "{}";
        return reply;
    };
}

// With the default size of 20, a test that records one or two events sees no post until it
// flushes. A small size such as 2 lets a test fill a batch.
AnalyticsHttpSink::Configuration configurationFor(const test::ScriptedHttpServer& server, std::size_t batchSize = 20)
{
    AnalyticsHttpSink::Configuration c;
    c.endpoint = server.url("/batch");
    c.key = "test-project-key";
    c.distinctId = "0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5";
    c.batchSize = batchSize;
    c.timeoutSeconds = 5;
    return c;
}

class AnalyticsHttpSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Analytics::reset();
        logTarget = std::make_shared<test::CollectingLogTarget>();
        PipelineLog::install({logTarget});
    }
    void TearDown() override
    {
        // The order matters: the sinks go first, then pending log lines are flushed to this test's
        // target, and then that target is removed.
        Analytics::reset();
        PipelineLog::flush();
        PipelineLog::install({});
    }
    std::shared_ptr<test::CollectingLogTarget> logTarget;
};

} // namespace

TEST_F(AnalyticsHttpSinkTest, PostsCapturedEventsAsOneJsonBatchOnFlush)
{
    test::ScriptedHttpServer server(answering(200));
    Analytics::install({std::make_shared<AnalyticsHttpSink>(configurationFor(server))});
    auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741079107250));
    Analytics::capture(at, [] { return AnalyticsEvent(E::RecordingStopped{E::StopReason::meetingEnded, 600, MeetingRef{"0a1b2c3d"}}); });
    Analytics::capture(at, [] { return AnalyticsEvent(E::McpToggled{true}); });
    // Person properties travel beside the batch in the same body, so they do not count among the
    // two events checked below.
    Analytics::setPersonProperties({{"meetings_total", AnalyticsProperty::token(AnalyticsToken::literal("1-5"))}});
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent before the batch is full or flushed";
    Analytics::flush();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/batch");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    auto body = parseJson(requests[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["api_key"], "test-project-key");
    EXPECT_EQ((*body)["distinct_id"], "0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5");
    EXPECT_EQ((*body)["person_properties"], Json({{"meetings_total", "1-5"}}));
    const Json& batch = (*body)["batch"];
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["event"], "recording.stopped");
    // The capture time of 1741079107250 ms ends in 250 ms, which must survive the formatting as
    // ".250".
    EXPECT_EQ(batch[0]["timestamp"], "2025-03-04T09:05:07.250Z");
    EXPECT_EQ(batch[0]["properties"], Json({{"reason", "meeting_ended"}, {"seconds", 600}, {"meeting_ref", "0a1b2c3d"}}));
    EXPECT_EQ(batch[1]["event"], "mcp.toggled");
    EXPECT_EQ(batch[1]["properties"], Json({{"enabled", true}}));

    Analytics::flush(); // nothing held: no empty post
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AnalyticsHttpSinkTest, AFullBatchIsPostedWithoutWaitingForFlush)
{
    test::ScriptedHttpServer server(answering(200));
    AnalyticsHttpSink sink(configurationFor(server, 2));
    AnalyticsRecord record{"meeting.deleted", {}, std::chrono::system_clock::time_point{}};
    // With a batch size of 2 the first record is held. The second fills the batch and is posted
    // before record() returns, so the count can be read at once. The third starts a new batch,
    // which flush sends with one event.
    sink.record(record);
    EXPECT_TRUE(server.requests().empty());
    sink.record(record);
    ASSERT_EQ(server.requests().size(), 1u);
    sink.record(record);
    sink.flush();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(parseJson(requests[1].body)->at("batch").size(), 1u);
}

TEST_F(AnalyticsHttpSinkTest, RefusedOrUnreachablePostsAreLoggedWithoutTheirContent)
{
    int closedPort = 0;
    {
        // The inner block destroys this server before its port is used, so the later post should
        // find no listener there.
        test::ScriptedHttpServer gone(answering(200));
        const auto url = gone.url("");
        // The port follows the last colon. A search from the front would stop at the colon after
        // the scheme.
        closedPort = std::stoi(url.substr(url.rfind(':') + 1));
    }
    test::ScriptedHttpServer server(answering(503));
    AnalyticsHttpSink refused(configurationFor(server));
    refused.record(AnalyticsRecord{"meeting.deleted", {}, {}});
    refused.flush();

    auto unreachableConfig = configurationFor(server);
    unreachableConfig.endpoint = "http://127.0.0.1:" + std::to_string(closedPort) + "/batch";
    AnalyticsHttpSink unreachable(unreachableConfig);
    unreachable.record(AnalyticsRecord{"meeting.deleted", {}, {}});
    unreachable.flush();

    PipelineLog::flush();
    auto records = logTarget->records();
    // One line is expected from each failing sink, in the order in which they were flushed.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "analytics batch not sent: HTTP status 503");
    EXPECT_EQ(records[0].severity, PipelineSeverity::warn);
    // Only the prefix is compared, because the rest of the text depends on how the connection
    // failed.
    EXPECT_EQ(records[1].message.rfind("analytics batch not sent: ", 0), 0u);
    for (const auto& r : records) {
        EXPECT_EQ(r.privacy, PipelinePrivacy::safe);
        // The key is part of the posted body, so finding it here would mean that request content
        // had reached the log.
        EXPECT_EQ(r.message.find("test-project-key"), std::string::npos);
    }
}

TEST(AnalyticsBuildSettings, EmptySettingsInstallNoSink)
{
    // The default build carries no endpoint and no key, so nothing can leave the machine.
    if (!AnalyticsHttpSink::buildEndpoint().empty() && AnalyticsHttpSink::buildKeyPresent())
        GTEST_SKIP() << "this build was configured with an analytics destination";
    // The identifier plays no part in the result: without a destination even a valid one yields a
    // null sink.
    EXPECT_EQ(AnalyticsHttpSink::fromBuildSettings(Uuid::random()), nullptr);
}
