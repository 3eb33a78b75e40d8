/*
 * Drives a bounded ring of log records through write, clear and setFilter, and checks the
 * snapshots it hands to a callback. The callback stores each snapshot in a collector, and the
 * tests call waitUntilIdle before reading it, because publishing need not be finished when write
 * returns. The last test checks the filter on its own, without a ring.
 */
#include "log/PipelineLogFormatter.h"
#include "log/PipelineRingTarget.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;

namespace {

// The time is the same default value for each record, so a second call with equal arguments
// formats to the same text; the ring test builds its expected bodies that way.
PipelineLogRecord record(std::string message, PipelineStage stage = PipelineStage::app,
                         PipelineSeverity severity = PipelineSeverity::info, std::optional<std::string> session = std::nullopt)
{
    return PipelineLogRecord{SystemTime{}, stage, severity, std::move(session), std::move(message), PipelinePrivacy::safe};
}

// Each access takes the mutex, so the callback may run on another thread while the test reads.
struct Published {
    std::mutex mutex;
    std::vector<PipelineLogSnapshot> snapshots;
    void operator()(const PipelineLogSnapshot& s)
    {
        std::lock_guard lock(mutex);
        snapshots.push_back(s);
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return snapshots.size();
    }
    // Needs at least one stored snapshot, since back() on an empty vector is undefined. It returns
    // a copy, which stays valid after the lock is released.
    PipelineLogSnapshot last()
    {
        std::lock_guard lock(mutex);
        return snapshots.back();
    }
};

std::vector<std::uint64_t> ids(const PipelineLogSnapshot& s)
{
    std::vector<std::uint64_t> out;
    for (const auto& e : s.entries) out.push_back(e.id);
    return out;
}

} // namespace

TEST(PipelineRingTarget, KeepsTheNewestRecordsNewestFirst)
{
    Published published;
    // The callback holds a reference to published, which is declared first so that it outlives the
    // ring.
    PipelineRingTarget ring(3, [&](const auto& s) { published(s); });
    // Ids count from 0 in write order. With room for 3, writing r4 leaves ids 4, 3 and 2; r0 and
    // r1 have dropped out.
    for (int i = 0; i < 5; ++i) ring.write(record("r" + std::to_string(i)));
    ring.waitUntilIdle();
    ASSERT_EQ(published.count(), 5u) << "one snapshot per append";
    auto last = published.last();
    EXPECT_EQ(ids(last), (std::vector<std::uint64_t>{4, 3, 2}));
    EXPECT_EQ(last.entries[0].text, PipelineLogFormatter::body(record("r4")));
    // The copied text runs oldest first, the reverse of the entries.
    EXPECT_EQ(last.copiedText, PipelineLogFormatter::body(record("r2")) + "\n" + PipelineLogFormatter::body(record("r3")) +
                                   "\n" + PipelineLogFormatter::body(record("r4")));
}

TEST(PipelineRingTarget, ClearKeepsTheSequenceAndPublishesOnlyRealChanges)
{
    Published published;
    PipelineRingTarget ring(PipelineRingTarget::defaultCapacity, [&](const auto& s) { published(s); });
    ring.clear(); // empty: nothing to publish
    ring.setFilter({}, PipelineSeverity::info, std::nullopt); // same as the current filter
    ring.waitUntilIdle();
    EXPECT_EQ(published.count(), 0u);

    ring.write(record("a"));
    ring.write(record("b"));
    ring.clear();
    ring.waitUntilIdle();
    // Two writes and one clear that removed something make three snapshots.
    EXPECT_EQ(published.count(), 3u);
    EXPECT_EQ(published.last(), PipelineLogSnapshot::empty());

    ring.write(record("c"));
    ring.waitUntilIdle();
    // Ids 0 and 1 went to a and b, and clearing does not restart the count, so c gets 2.
    EXPECT_EQ(ids(published.last()), std::vector<std::uint64_t>{2});
}

TEST(PipelineRingTarget, FiltersEntriesButListsEverySession)
{
    Published published;
    PipelineRingTarget ring(10, [&](const auto& s) { published(s); });
    ring.write(record("info s1", PipelineStage::transcription, PipelineSeverity::info, "s1"));
    ring.write(record("warn s2", PipelineStage::mcp, PipelineSeverity::warn, "s2"));
    ring.write(record("error none", PipelineStage::mcp, PipelineSeverity::error));
    ring.write(record("warn s1", PipelineStage::store, PipelineSeverity::warn, "s1"));

    // An empty stage set or a missing session places no limit. Stage mcp with session s1 gives
    // nothing: id 1 belongs to s2 and id 2 has no session.
    struct Case {
        std::set<PipelineStage> stages;
        PipelineSeverity minimum;
        std::optional<std::string> session;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {{}, PipelineSeverity::info, std::nullopt, {3, 2, 1, 0}},
        {{}, PipelineSeverity::warn, std::nullopt, {3, 2, 1}},
        {{}, PipelineSeverity::error, std::nullopt, {2}},
        {{PipelineStage::mcp}, PipelineSeverity::info, std::nullopt, {2, 1}},
        {{PipelineStage::mcp, PipelineStage::store}, PipelineSeverity::warn, std::nullopt, {3, 2, 1}},
        {{}, PipelineSeverity::info, "s1", {3, 0}},
        {{PipelineStage::mcp}, PipelineSeverity::info, "s1", {}},
    };
    for (const auto& c : cases) {
        // The first case equals the initial filter and publishes nothing, so last() then returns
        // the snapshot from the fourth write.
        ring.setFilter(c.stages, c.minimum, c.session);
        ring.waitUntilIdle();
        auto snapshot = published.last();
        EXPECT_EQ(ids(snapshot), c.expected);
        EXPECT_EQ(snapshot.sessions, (std::vector<std::string>{"s1", "s2"}));
        std::string copied;
        // Walking the entries backwards rebuilds the text oldest first, with a newline between
        // entries but none at either end.
        for (auto it = snapshot.entries.rbegin(); it != snapshot.entries.rend(); ++it)
            copied += (copied.empty() ? "" : "\n") + it->text;
        EXPECT_EQ(snapshot.copiedText, copied);
    }
}

TEST(PipelineLogFilter, MatchesByStageSeverityAndSession)
{
    // The filter is narrowed step by step, so each check also depends on the changes made above
    // it.
    PipelineLogFilter filter = PipelineLogFilter::all();
    EXPECT_TRUE(filter.matches(record("x")));
    filter.session = "s1";
    EXPECT_FALSE(filter.matches(record("no session")));
    EXPECT_FALSE(filter.matches(record("other", PipelineStage::app, PipelineSeverity::info, "s2")));
    EXPECT_TRUE(filter.matches(record("same", PipelineStage::app, PipelineSeverity::info, "s1")));
    filter.minimumSeverity = PipelineSeverity::warn;
    EXPECT_FALSE(filter.matches(record("same", PipelineStage::app, PipelineSeverity::info, "s1")));
    EXPECT_TRUE(filter.matches(record("same", PipelineStage::app, PipelineSeverity::error, "s1")));
}
