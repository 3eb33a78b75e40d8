/*
 * Checks how the static Analytics service moves events from capture to its sinks while it is off,
 * buffering or installed. The recording sinks write into one shared call log, which makes the
 * order of calls visible across sinks as well as within one. Tests flush the service before they
 * read the log or the records, since flush waits for the deliveries queued ahead of it. Both ends
 * of each fixture test reset the service, because its state is shared by the whole process.
 */
#include "analytics/Analytics.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vellumo;
using E = AnalyticsEvent;

namespace {

// Remembers every call, in order, with the sink's own name.
struct CallLog {
    // Guards the list because sinks may be called on another thread than the test's.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Moves the list out, so a second call would return just what was added in between.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::move(calls);
    }
};

class RecordingSink : public AnalyticsSink {
public:
    RecordingSink(std::string name, CallLog& log) : name_(std::move(name)), log_(log) {}
    void record(const AnalyticsRecord& record) override
    {
        // The seconds value becomes a suffix, so captureNumbered(7) on sink "a" is logged as
        // "a:ask.answer_landed#7". An event without that property is logged with no suffix.
        std::string seconds;
        if (auto it = record.properties.find("seconds"); it != record.properties.end())
            seconds = std::to_string(it->second.integerValue());
        // The log takes and releases its own lock inside add(), before mutex_ is taken here, so
        // the two locks are not held together.
        log_.add(name_ + ":" + record.name + (seconds.empty() ? "" : "#" + seconds));
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    void setPersonProperties(const AnalyticsProperties& properties) override
    {
        log_.add(name_ + ":person:" + std::to_string(properties.size()));
    }
    void flush() override { log_.add(name_ + ":flush"); }
    std::vector<AnalyticsRecord> records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::string name_;
    // Held by reference, so the log must outlive the sink's use. The fixture owns the log and
    // resets the service in TearDown, before its members are destroyed.
    CallLog& log_;
    std::mutex mutex_;
    std::vector<AnalyticsRecord> records_;
};

class AnalyticsPipeline : public ::testing::Test {
protected:
    void SetUp() override { Analytics::reset(); }
    void TearDown() override { Analytics::reset(); }

    // Capture with a numbered seconds value, so order is visible.
    static void captureNumbered(int n)
    {
        // The number serves as both the capture time in seconds and the event's seconds value, so
        // a record can be checked against either.
        Analytics::capture(std::chrono::system_clock::time_point(std::chrono::seconds(n)),
                           [n] { return AnalyticsEvent(E::AskAnswerLanded{E::AskOutcome::answered, n}); });
    }

    CallLog log;
};

} // namespace

TEST_F(AnalyticsPipeline, OffServiceNeverBuildsTheEvent)
{
    // Set inside the builder, so it shows whether the service ran the lambda at all.
    bool built = false;
    Analytics::capture(std::chrono::system_clock::now(), [&] {
        built = true;
        return AnalyticsEvent(E::MeetingDeleted{});
    });
    EXPECT_FALSE(built);
    EXPECT_FALSE(Analytics::isActive());
    // Nothing was kept either: a later install replays nothing.
    Analytics::deliver(AnalyticsRecord{"meeting.deleted", {}, {}});
    auto sink = std::make_shared<RecordingSink>("a", log);
    Analytics::install({sink});
    Analytics::flush();
    // A lone flush proves that neither the captured event nor the directly delivered record was
    // kept for the later sink.
    EXPECT_EQ(log.take(), std::vector<std::string>{"a:flush"});
}

TEST_F(AnalyticsPipeline, BufferKeepsTheFirst32AndReplaysThemInCaptureOrder)
{
    Analytics::startBuffering();
    EXPECT_TRUE(Analytics::isActive());
    // Eight more than the buffer holds: 33 to 40 are dropped and the earliest 32 stay.
    for (int i = 1; i <= 40; ++i) captureNumbered(i);
    auto sink = std::make_shared<RecordingSink>("a", log);
    Analytics::install({sink});
    captureNumbered(41); // after the install: queued behind the replay
    Analytics::flush();
    std::vector<std::string> expected;
    for (int i = 1; i <= 32; ++i) expected.push_back("a:ask.answer_landed#" + std::to_string(i));
    // Number 41 gets through although the buffer had been full, because the limit applies to the
    // time before a sink is installed.
    expected.push_back("a:ask.answer_landed#41");
    expected.push_back("a:flush");
    EXPECT_EQ(log.take(), expected);
    auto records = sink->records();
    ASSERT_EQ(records.size(), 33u);
    // Compares the whole record, including its time: a replayed event keeps the moment of its
    // capture, here second 1, and not that of the replay.
    EXPECT_EQ(records[0], (AnalyticsRecord{"ask.answer_landed",
                                           {{"outcome", AnalyticsProperty::token(AnalyticsToken::literal("answered"))},
                                            {"seconds", AnalyticsProperty::integer(1)}},
                                           std::chrono::system_clock::time_point(std::chrono::seconds(1))}));
}

TEST_F(AnalyticsPipeline, ReplayReachesEverySinkRecordByRecord)
{
    Analytics::startBuffering();
    for (int i = 1; i <= 3; ++i) captureNumbered(i);
    Analytics::install({std::make_shared<RecordingSink>("a", log), std::make_shared<RecordingSink>("b", log)});
    Analytics::flush();
    // Record 1 goes to both sinks before record 2 goes to either, and the sinks are called in the
    // order they were installed. Flush follows the same order.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a:ask.answer_landed#1", "b:ask.answer_landed#1",
                                                    "a:ask.answer_landed#2", "b:ask.answer_landed#2",
                                                    "a:ask.answer_landed#3", "b:ask.answer_landed#3", "a:flush",
                                                    "b:flush"}));
}

TEST_F(AnalyticsPipeline, InstallingNothingDiscardsThePendingRecords)
{
    Analytics::startBuffering();
    captureNumbered(1);
    // An empty list switches the service off rather than leaving it buffering. Event 1 is thrown
    // away, and event 2, captured afterwards, is not kept either.
    Analytics::install({});
    EXPECT_FALSE(Analytics::isActive());
    captureNumbered(2);
    auto sink = std::make_shared<RecordingSink>("a", log);
    Analytics::install({sink});
    Analytics::flush();
    EXPECT_EQ(log.take(), std::vector<std::string>{"a:flush"});
}

TEST_F(AnalyticsPipeline, ConsentOffResetDropsEverything)
{
    auto sink = std::make_shared<RecordingSink>("a", log);
    Analytics::install({sink});
    Analytics::startBuffering(); // no effect while a sink is installed
    captureNumbered(1);
    Analytics::flush();
    Analytics::reset();
    EXPECT_FALSE(Analytics::isActive());
    captureNumbered(2);
    Analytics::setPersonProperties({{"channel", AnalyticsProperty::token(AnalyticsToken::literal("direct"))}});
    Analytics::flush();
    Analytics::install({sink});
    Analytics::flush();
    // The two flushes come from before the reset and after the second install. The flush made
    // while the service was off reaches no sink, and neither do event 2 and the person properties.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a:ask.answer_landed#1", "a:flush", "a:flush"}));
}

TEST_F(AnalyticsPipeline, PersonPropertiesReachOnlyInstalledSinks)
{
    Analytics::startBuffering();
    // Unlike events, person properties set while buffering are not replayed. The expected
    // "person:2" comes from the later call with two entries.
    Analytics::setPersonProperties({{"channel", AnalyticsProperty::token(AnalyticsToken::literal("direct"))}});
    Analytics::install({std::make_shared<RecordingSink>("a", log)});
    Analytics::setPersonProperties({{"a", AnalyticsProperty::boolean(true)}, {"b", AnalyticsProperty::boolean(false)}});
    Analytics::flush();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a:person:2", "a:flush"}));
}

TEST_F(AnalyticsPipeline, FlushWaitsForRecordsFromEveryThread)
{
    auto sink = std::make_shared<RecordingSink>("a", log);
    Analytics::install({sink});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Thread t counts from t * 1000, so dividing by 1000 gives the thread back: 2049 /
            // 1000 is 2. This works while a thread captures fewer than 1000 events.
            for (int i = 0; i < 50; ++i) captureNumbered(t * 1000 + i);
        });
    // Joining first puts all 200 captures ahead of the flush, which then has to wait for every one
    // of them.
    for (auto& thread : threads) thread.join();
    Analytics::flush();
    auto records = sink->records();
    ASSERT_EQ(records.size(), 200u);
    // Each thread's records arrive in the order that thread captured them.
    for (int t = 0; t < 4; ++t) {
        // Starts below zero because thread 0 begins with the number 0. Order between different
        // threads is left unchecked.
        std::int64_t last = -1;
        for (const auto& r : records) {
            auto n = r.properties.at("seconds").integerValue();
            if (n / 1000 != t) continue;
            EXPECT_GT(n, last);
            last = n;
        }
    }
}
