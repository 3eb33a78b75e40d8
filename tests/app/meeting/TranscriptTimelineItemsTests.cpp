#include "meeting/TranscriptTimelineItems.h"

#include "foundation/Iso8601.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

std::vector<Transcript::Segment> lines(std::initializer_list<std::int64_t> starts)
{
    std::vector<Transcript::Segment> out;
    for (auto s : starts) out.push_back({"me", s, s + 1000, "x", {}, {}});
    return out;
}

std::vector<std::string> ids(const std::vector<TimelineItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
}

} // namespace

TEST(TranscriptTimelineItems, MarksEveryFiveMinutesBeforeTheVisibleLines)
{
    auto l = lines({1000, 750'000, 3'700'000});
    EXPECT_EQ(ids(TranscriptTimelineItems::build(l, {0, 1}, std::nullopt, 800, "UTC", "en_US")),
              (std::vector<std::string>{"marker-0-Start", "line-0", "marker-300000-05:00", "marker-600000-10:00", "line-1",
                                        "marker-800000-End"}));

    // Minutes do not wrap into hours; hidden lines and out-of-range indices add nothing.
    auto items = TranscriptTimelineItems::build(l, {2, -1, 7}, std::nullopt, 3800, "UTC", "en_US");
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[12].id(), "marker-3600000-60:00");
    EXPECT_EQ(items[13].id(), "line-2");

    // Nothing visible, or only out-of-range indices: the start marker alone.
    EXPECT_EQ(ids(TranscriptTimelineItems::build(l, {}, std::nullopt, 800, "UTC", "en_US")),
              (std::vector<std::string>{"marker-0-Start"}));
    EXPECT_EQ(ids(TranscriptTimelineItems::build(l, {5, -2}, std::nullopt, 800, "UTC", "en_US")),
              (std::vector<std::string>{"marker-0-Start"}));

    // A negative duration puts the end marker at 0.
    EXPECT_EQ(TranscriptTimelineItems::build(l, {0}, std::nullopt, -5, "UTC", "en_US").back(),
              TimelineItem::marker("End", 0));
}

TEST(TranscriptTimelineItems, StartAndEndCarryTheClockTime)
{
    auto start = *Iso8601::parse("2025-03-04T09:15:27Z");
    auto l = lines({1000});
    auto items = TranscriptTimelineItems::build(l, {0}, start, 3600, "Europe/Berlin", "de_DE");
    EXPECT_EQ(items.front(), TimelineItem::marker("Start · 10:15", 0));
    EXPECT_EQ(items.back(), TimelineItem::marker("End · 11:15", 3'600'000));
    // Without a positive duration the end marker has no clock time.
    EXPECT_EQ(TranscriptTimelineItems::build(l, {0}, start, 0, "UTC", "en_US").back(), TimelineItem::marker("End", 0));
    // On the locale's clock, as the meetings list shows its times.
    EXPECT_EQ(TranscriptTimelineItems::clockTime(start, "America/New_York", "en_US"), "4:15\u202FAM");
}

TEST(TimelineItem, Identity)
{
    EXPECT_EQ(TimelineItem::line(7).id(), "line-7");
    EXPECT_EQ(TimelineItem::marker("05:00", 300000).id(), "marker-300000-05:00");
    EXPECT_NE(TimelineItem::marker("a", 1), TimelineItem::marker("a", 2));
}
