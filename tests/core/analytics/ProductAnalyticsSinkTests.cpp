/*
 * Checks the sink that hands the service's events to the analytics client under the installation's
 * anonymous identifier. Data passes from Analytics or a direct sink call through property
 * conversion and a filter for reserved names into the client, which posts to a local collector.
 * The sink works on a client it is given, so tests can change that client beforehand and inspect
 * it afterwards. The last two tests call the filter and the conversion on their own, without a
 * server.
 */
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/ProductAnalyticsSink.h"
#include "settings/SettingsStore.h"
#include "AnalyticsCollector.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vellumo;

namespace {

class ProductAnalyticsSinkTest : public ::testing::Test {
protected:
    void SetUp() override { Analytics::reset(); }
    void TearDown() override { Analytics::reset(); }
    // The order of these members matters, since they are initialized from top to bottom: the
    // settings file needs the directory, and the destination needs the running server's address.
    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    test::ScriptedHttpServer server{test::analyticsCollector()};
    ProductAnalyticsClient client;
    ProductAnalyticsSink::Destination destination{"test-key", server.url("/batch")};
};

} // namespace

TEST_F(ProductAnalyticsSinkTest, ForwardsEventsAndPersonPropertiesUnderTheInstallationsIdentifier)
{
    Analytics::install({ProductAnalyticsSink::make(defaults, client, destination)});
    // Second 1000 is 00:16:40 on 1 January 1970, far from any real clock, so a timestamp copied
    // from the record would be easy to spot.
    const auto recordTime = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    Analytics::deliver(AnalyticsRecord{"recording.stopped",
                                       {{"$os_name", AnalyticsProperty::token(AnalyticsToken::literal("Linux"))},
                                        {"$screen_width", AnalyticsProperty::integer(1920)},
                                        {"duration_seconds", AnalyticsProperty::integer(600)}},
                                       recordTime});
    Analytics::setPersonProperties(
        {{"channel", AnalyticsProperty::token(ProductAnalyticsSink::distributionChannel())}});
    Analytics::flush();

    auto events = test::postedAnalyticsEvents(server);
    ASSERT_EQ(events.size(), 2u);
    // Asking again with the same settings must give the identifier that the sink used, so it has
    // to stay the same between calls.
    const std::string installation = AnalyticsConsent::anonymousID(defaults).text();
    EXPECT_EQ(events[0]["event"], "recording.stopped");
    EXPECT_EQ(events[0]["distinct_id"], installation);
    EXPECT_EQ(events[0]["properties"]["$os_name"], "Linux");
    EXPECT_FALSE(events[0]["properties"].contains("$screen_width")) << "a reserved property not on the list stays home";
    EXPECT_EQ(events[0]["properties"]["duration_seconds"], 600);
    EXPECT_EQ(events[0]["properties"]["$process_person_profile"], true) << "every event keeps a person profile";
    EXPECT_NE(events[0]["timestamp"], "1970-01-01T00:16:40.000Z") << "the record's own time is not passed on";

    // Person properties arrive as an event of their own named "$set", with the values nested under
    // a property of the same name.
    EXPECT_EQ(events[1]["event"], "$set");
    EXPECT_EQ(events[1]["distinct_id"], installation);
    EXPECT_EQ(events[1]["properties"]["$set"], Json({{"channel", "direct"}}));
}

TEST_F(ProductAnalyticsSinkTest, MakingTheSinkOptsTheClientBackInAndIdentifiesItAgain)
{
    client.optOut();
    // A foreign identity and an opt-out are set first, so the checks below can pass only if make()
    // replaces both.
    client.identify("someone-else");
    auto sink = ProductAnalyticsSink::make(defaults, client, destination);
    EXPECT_FALSE(client.isOptedOut());
    EXPECT_EQ(client.distinctId(), AnalyticsConsent::anonymousID(defaults).text());
    sink->record(AnalyticsRecord{"mcp.toggled", {}, {}});
    sink->flush();
    // An opted-out client would post nothing, so one received event confirms that it is sending
    // again.
    EXPECT_EQ(test::postedAnalyticsEvents(server).size(), 1u);
}

TEST_F(ProductAnalyticsSinkTest, WithoutAProjectKeyNothingLeavesTheMachine)
{
    // The default build has no key: a sink made for it sends nothing anywhere.
    if (!ProductAnalyticsSink::buildDestination().projectKey.empty())
        GTEST_SKIP() << "this build was configured with an analytics project key";
    // The endpoint is a working server, so an empty result is due to the empty key and not to a
    // failed connection.
    auto sink = ProductAnalyticsSink::make(defaults, client, {ProductAnalyticsSink::buildDestination().projectKey,
                                                              server.url("/batch")});
    sink->record(AnalyticsRecord{"app.launched", {}, {}});
    sink->setPersonProperties({{"channel", AnalyticsProperty::token(AnalyticsToken::literal("direct"))}});
    sink->flush();
    EXPECT_TRUE(server.requests().empty());
}

TEST(ProductAnalyticsSinkFilter, KeepsOrdinaryAndAllowedReservedPropertiesOnly)
{
    ProductAnalyticsClient::Event event{"e", Json::object()};
    for (const auto& name : ProductAnalyticsSink::allowedReservedProperties()) event.properties[name] = 1;
    // Near misses: a bare "$", a doubled sign and a different case show that names must match the
    // list exactly.
    for (const char* name : {"$screen_width", "$device_id", "$", "$$set", "$Set"}) event.properties[name] = 1;
    event.properties["duration_seconds"] = 5;
    // A dollar sign inside a name does not make it reserved; only a leading one does.
    event.properties["plain$name"] = 6;

    const auto filtered = ProductAnalyticsSink::filterReservedProperties(event);
    EXPECT_EQ(filtered.name, "e");
    // Adding a name to the list means changing this count and the total below, which is 14
    // reserved plus 2 ordinary properties.
    EXPECT_EQ(ProductAnalyticsSink::allowedReservedProperties().size(), 14u);
    for (const auto& name : ProductAnalyticsSink::allowedReservedProperties()) EXPECT_TRUE(filtered.properties.contains(name)) << name;
    for (const char* name : {"$screen_width", "$device_id", "$", "$$set", "$Set"})
        EXPECT_FALSE(filtered.properties.contains(name)) << name;
    EXPECT_EQ(filtered.properties["duration_seconds"], 5);
    EXPECT_EQ(filtered.properties["plain$name"], 6);
    EXPECT_EQ(filtered.properties.size(), 16u);
}

TEST(ProductAnalyticsSinkConversion, EachPropertyKindKeepsItsType)
{
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1772615100)); // 2026-03-04T09:05:00Z
    // Declared outside the block so that it outlives the zone change. The C library keeps the zone
    // it has read, so tzset is called after the variable is set and again after it is restored.
    Json converted;
    {
        // A zone far from UTC: the date must still come out in UTC.
        test::ScopedEnv zone("TZ", std::string("JST-9"));
        ::tzset();
        // POSIX zone signs are reversed, so "JST-9" is nine hours ahead of UTC and local time
        // would read 18:05. The extra 400 ms must vanish, because dates are written in whole
        // seconds.
        converted = ProductAnalyticsSink::convertProperties({
            {"token", AnalyticsProperty::token(AnalyticsToken::literal("direct"))},
            {"int", AnalyticsProperty::integer(3)},
            {"double", AnalyticsProperty::real(3.0)},
            {"bool", AnalyticsProperty::boolean(false)},
            {"date", AnalyticsProperty::date(date + std::chrono::milliseconds(400))},
        });
    }
    ::tzset();
    EXPECT_EQ(converted["token"], "direct");
    EXPECT_TRUE(converted["int"].is_number_integer());
    EXPECT_EQ(converted["int"], 3);
    // Compared by type as well as by value, since JSON numbers 3 and 3.0 are equal and a value
    // check alone would miss the change.
    EXPECT_TRUE(converted["double"].is_number_float()) << "3.0 stays a double";
    EXPECT_EQ(converted["double"].get<double>(), 3.0);
    EXPECT_TRUE(converted["bool"].is_boolean());
    EXPECT_EQ(converted["date"], "2026-03-04T09:05:00Z");
    EXPECT_EQ(ProductAnalyticsSink::distributionChannel().rawValue, "direct");
}
