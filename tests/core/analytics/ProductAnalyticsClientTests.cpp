/*
 * Checks the analytics client that holds events, stamps them and posts them in JSON batches to a
 * project's endpoint. Each test owns its client and a local collector, and the usual path is
 * setup, identify, capture and flush, followed by a look at what the collector received. Setup
 * comes first, since events captured before it are not held. A fixed clock makes the timestamps
 * predictable, and a collecting log target shows what is reported when a post fails.
 */
#include "analytics/ProductAnalyticsClient.h"
#include "foundation/Json.h"
#include "log/PipelineLog.h"
#include "AnalyticsCollector.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

const auto clientClockTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741079107250));

ProductAnalyticsClient::Configuration configurationFor(const test::ScriptedHttpServer& server, std::size_t batchSize = 20)
{
    ProductAnalyticsClient::Configuration c;
    c.endpoint = server.url("/batch");
    c.projectKey = "test-project-key";
    c.batchSize = batchSize;
    c.timeoutSeconds = 5;
    // Replaces the real clock, so an event's timestamp can be compared as text.
    c.now = [] { return clientClockTime; };
    return c;
}

class ProductAnalyticsClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logTarget = std::make_shared<test::CollectingLogTarget>();
        PipelineLog::install({logTarget});
    }
    void TearDown() override
    {
        // Flushes before removing the target, so pending lines still go to the test that caused
        // them.
        PipelineLog::flush();
        PipelineLog::install({});
    }
    std::shared_ptr<test::CollectingLogTarget> logTarget;
};

} // namespace

TEST_F(ProductAnalyticsClientTest, PostsHeldEventsAsOneJsonBatchOnFlush)
{
    test::ScriptedHttpServer server(test::analyticsCollector());
    ProductAnalyticsClient client;
    client.setup(configurationFor(server));
    // Comes before the captures, whose events are expected to carry this identifier.
    client.identify("0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5");
    client.capture("recording.stopped", Json{{"reason", "meeting_ended"}, {"seconds", 600}});
    client.capture("mcp.toggled", Json{{"enabled", true}});
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent before the batch is full or flushed";
    client.flush();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/batch");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    auto body = parseJson(requests[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["api_key"], "test-project-key");
    const Json& batch = (*body)["batch"];
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["event"], "recording.stopped");
    // The identifier is read from the event and not from the top of the body, so one batch can
    // hold events of different identities.
    EXPECT_EQ(batch[0]["distinct_id"], "0F6A2C5E-1B3D-4E7F-8A9B-C0D1E2F3A4B5");
    EXPECT_EQ(batch[0]["timestamp"], "2025-03-04T09:05:07.250Z") << "the client's own clock stamps the event";
    // An exact match: the client adds its library name and version to the caller's properties, and
    // without a profile setting it adds no "$process_person_profile".
    EXPECT_EQ(batch[0]["properties"], Json({{"reason", "meeting_ended"},
                                            {"seconds", 600},
                                            {"$lib", ProductAnalyticsClient::libraryName},
                                            {"$lib_version", ProductAnalyticsClient::libraryVersion}}));
    EXPECT_EQ(batch[1]["event"], "mcp.toggled");

    client.flush(); // nothing held: no empty post
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ProductAnalyticsClientTest, AFullBatchIsPostedWithoutWaitingForFlush)
{
    test::ScriptedHttpServer server(test::analyticsCollector());
    ProductAnalyticsClient client;
    client.setup(configurationFor(server, 2));
    client.capture("meeting.deleted", Json::object());
    EXPECT_TRUE(server.requests().empty());
    // The second event reaches the batch size of 2, and the post is finished before capture()
    // returns. The third is held alone until the flush.
    client.capture("meeting.deleted", Json::object());
    ASSERT_EQ(server.requests().size(), 1u);
    client.capture("meeting.deleted", Json::object());
    client.flush();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(parseJson(requests[1].body)->at("batch").size(), 1u);
}

TEST_F(ProductAnalyticsClientTest, HooksRunOnEveryEventAndProfilesAreAskedForWhenConfigured)
{
    test::ScriptedHttpServer server(test::analyticsCollector());
    ProductAnalyticsClient client;
    auto configuration = configurationFor(server);
    configuration.personProfiles = ProductAnalyticsClient::PersonProfiles::always;
    // A hook takes the event by value and returns the one to use next, so a change that is not
    // returned would be lost.
    configuration.beforeSend = {[](ProductAnalyticsClient::Event event) {
                                    event.properties.erase("secret");
                                    return event;
                                },
                                [](ProductAnalyticsClient::Event event) {
                                    // The right side of an assignment is evaluated first since
                                    // C++17, so the size is taken before "seen" itself is added.
                                    event.properties["seen"] = event.properties.size();
                                    return event;
                                }};
    client.setup(std::move(configuration));
    client.capture("a", Json{{"secret", "x"}, {"kept", 1}});
    client.capture("b", Json::object());
    client.flush();
    auto events = test::postedAnalyticsEvents(server);
    ASSERT_EQ(events.size(), 2u) << "a hook never drops an event";
    EXPECT_FALSE(events[0]["properties"].contains("secret"));
    EXPECT_EQ(events[0]["properties"]["kept"], 1);
    EXPECT_EQ(events[0]["properties"]["$process_person_profile"], true);
    // Event "a" has "kept", the two library properties and the profile flag, which makes 4.
    // "secret" is already gone, so the erasing hook ran first. Event "b" has no property of its
    // own and gives 3.
    EXPECT_EQ(events[0]["properties"]["seen"], 4) << "the hooks run in order, after the client's own properties";
    EXPECT_EQ(events[1]["properties"]["seen"], 3);
}

TEST_F(ProductAnalyticsClientTest, NothingLeavesWithoutADestinationOrWhileOptedOut)
{
    test::ScriptedHttpServer server(test::analyticsCollector());
    ProductAnalyticsClient client;
    // Captured with no configuration at all. The check at the end of the test shows that this
    // event is not kept for a later setup either.
    client.capture("before.setup", Json::object());
    client.flush();

    auto noKey = configurationFor(server);
    // The endpoint stays valid, so the missing key alone must stop the post.
    noKey.projectKey.clear();
    client.setup(noKey);
    client.capture("no.key", Json::object());
    client.flush();
    EXPECT_TRUE(server.requests().empty()) << "an empty project key sends nothing";

    client.setup(configurationFor(server));
    // Held for a moment under a working setup, then thrown away by the opt-out that follows.
    client.capture("dropped.by.opt.out", Json::object());
    client.optOut();
    client.capture("while.opted.out", Json::object());
    client.flush();
    EXPECT_TRUE(server.requests().empty());

    // Opting in again does not bring back earlier events. If any had been kept, they would appear
    // in the final batch.
    client.optIn();
    client.identify("A");
    client.capture("held.then.reset", Json::object());
    client.reset();
    // Reset gives up both the held events and the identity, and puts a new non-empty identifier in
    // place of "A".
    EXPECT_NE(client.distinctId(), "A");
    EXPECT_FALSE(client.distinctId().empty());
    client.capture("after.reset", Json::object());
    client.flush();
    auto events = test::postedAnalyticsEvents(server);
    // A single event rules out all five earlier captures at once, whichever stage should have
    // dropped them.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "after.reset");
    EXPECT_EQ(events[0]["distinct_id"], client.distinctId());
}

TEST_F(ProductAnalyticsClientTest, RefusedOrUnreachablePostsAreLoggedWithoutTheirContent)
{
    int closedPort = 0;
    {
        // Lives just long enough to lend its port number. Once the block ends, a post to that port
        // should find nobody listening.
        test::ScriptedHttpServer gone(test::analyticsCollector());
        const auto url = gone.url("");
        closedPort = std::stoi(url.substr(url.rfind(':') + 1));
    }
    test::ScriptedHttpServer server(test::analyticsCollector(503));
    ProductAnalyticsClient refused;
    refused.setup(configurationFor(server));
    refused.capture("meeting.deleted", Json::object());
    refused.flush();

    auto unreachableConfig = configurationFor(server);
    // Everything but the port matches the other configuration, so the connection is what fails
    // here and not the setup.
    unreachableConfig.endpoint = "http://127.0.0.1:" + std::to_string(closedPort) + "/batch";
    ProductAnalyticsClient unreachable;
    unreachable.setup(unreachableConfig);
    unreachable.capture("meeting.deleted", Json::object());
    unreachable.flush();

    PipelineLog::flush();
    auto records = logTarget->records();
    // Each client logs one line for its failed post, and the lines follow the order of the two
    // flushes.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "analytics batch not sent: HTTP status 503");
    EXPECT_EQ(records[0].severity, PipelineSeverity::warn);
    // A search limited to position 0 acts as a "starts with" test. The reason after the prefix
    // varies with the connection error.
    EXPECT_EQ(records[1].message.rfind("analytics batch not sent: ", 0), 0u);
    for (const auto& r : records) {
        EXPECT_EQ(r.privacy, PipelinePrivacy::safe);
        EXPECT_EQ(r.message.find("test-project-key"), std::string::npos);
    }
}
