#include "DetectionTestSupport.h"

#include "detection/MeetingDetectionReducer.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::chromeApp;
using vellumo::test::teamsApp;
using vellumo::test::zoomApp;
using Event = MeetingDetectionEvent;
using Sources = std::vector<MeetingSource>;

namespace {

// Feeds observations (time, active sources) and collects "<time> started|ended <key>".
struct ReducerRun {
    MeetingDetectionReducer reducer;

    std::vector<std::string> feed(const std::vector<std::pair<double, Sources>>& observations)
    {
        std::vector<std::string> out;
        for (const auto& [time, active] : observations)
            for (const auto& event : reducer.observe(active, MeetingDetectionReducer::Time(time)))
                out.push_back(std::to_string(static_cast<int>(time)) +
                              (event.kind == Event::Kind::started ? " started " : " ended ") + event.source.key);
        return out;
    }
};

std::vector<std::pair<double, Sources>> every(double from, double to, const Sources& active)
{
    std::vector<std::pair<double, Sources>> out;
    for (double t = from; t <= to; t += 1.0) out.push_back({t, active});
    return out;
}

std::vector<std::pair<double, Sources>> operator+(std::vector<std::pair<double, Sources>> a,
                                                  const std::vector<std::pair<double, Sources>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MeetingDetectionReducer, StartNeedsDebounceAndSamplesAndRestartsAfterAGap)
{
    const Sources zoom{zoomApp()};
    ReducerRun steady;
    EXPECT_EQ(steady.feed(every(0, 5, zoom)), (std::vector<std::string>{"3 started " + zoomApp().key}));

    // A 4 s pause before the third observation restarts the candidate there.
    ReducerRun gap;
    EXPECT_EQ(gap.feed({{0, zoom}, {1, zoom}, {5, zoom}, {6, zoom}, {7, zoom}, {8, zoom}}),
              (std::vector<std::string>{"8 started " + zoomApp().key}));

    // Observations fast enough for the samples but not for the debounce.
    ReducerRun fast;
    EXPECT_TRUE(fast.feed({{0, zoom}, {0.5, zoom}, {1, zoom}, {2.9, zoom}}).empty());
    EXPECT_EQ(fast.feed({{3.0, zoom}}).size(), 1u);

    // Slow enough for the debounce but short of samples.
    MeetingDetectionReducer::Configuration fourSamples;
    fourSamples.minimumStartSamples = 4;
    ReducerRun few{MeetingDetectionReducer(fourSamples)};
    EXPECT_EQ(few.feed({{0, zoom}, {3, zoom}, {6, zoom}, {7, zoom}}),
              (std::vector<std::string>{"7 started " + zoomApp().key}));

    // A candidate that vanishes goes idle, and another active source takes its place.
    ReducerRun vanish;
    vanish.feed({{0, zoom}, {1, zoom}});
    vanish.feed({{2, {chromeApp()}}});
    ASSERT_TRUE(std::holds_alternative<MeetingDetectionReducer::Candidate>(vanish.reducer.state()));
    EXPECT_EQ(std::get<MeetingDetectionReducer::Candidate>(vanish.reducer.state()).source, chromeApp());
    vanish.feed({{3, {}}});
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(vanish.reducer.state()));
    EXPECT_FALSE(vanish.reducer.detectedSource());
}

TEST(MeetingDetectionReducer, EndAfterGraceAndPreemptionByABetterTier)
{
    const Sources zoom{zoomApp()};
    ReducerRun grace;
    grace.feed(every(0, 3, zoom));
    // Missing for 19 s, back, then missing again: the grace restarts.
    EXPECT_TRUE(grace.feed(every(4, 23, {}) + every(24, 24, zoom) + every(25, 44, {})).empty());
    EXPECT_EQ(grace.feed(every(45, 45, {})), (std::vector<std::string>{"45 ended " + zoomApp().key}));
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(grace.reducer.state()));

    // A browser meeting ends at once when a conferencing client becomes active, and the
    // client is debounced from the next observation on.
    ReducerRun preempt;
    preempt.feed(every(0, 3, {chromeApp()}));
    EXPECT_EQ(preempt.feed(every(4, 8, {chromeApp(), zoomApp()})),
              (std::vector<std::string>{"4 ended " + chromeApp().key, "8 started " + zoomApp().key}));

    // Equal tiers never preempt; the other source is reported only after the first ended.
    ReducerRun equal;
    EXPECT_EQ(equal.feed(every(0, 3, {teamsApp(), zoomApp()})),
              (std::vector<std::string>{"3 started " + teamsApp().key})); // "Microsoft Teams" sorts first
    EXPECT_TRUE(equal.feed(every(4, 23, {zoomApp()})).empty());
    EXPECT_EQ(equal.feed(every(24, 28, {zoomApp()})),
              (std::vector<std::string>{"24 ended " + teamsApp().key, "28 started " + zoomApp().key}));
}

TEST(MeetingDetectionReducer, SuppressionHoldsUntilTheSourcesStayAway)
{
    const Sources zoom{zoomApp()};
    ReducerRun run;
    run.feed(every(0, 3, zoom));
    run.reducer.suppressCurrentMeeting();
    EXPECT_FALSE(run.reducer.detectedSource());
    EXPECT_TRUE(run.feed(every(4, 200, zoom)).empty());
    // Another source alone is ignored while suppressed.
    EXPECT_TRUE(run.feed(every(201, 220, {chromeApp()})).empty());
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Suppressed>(run.reducer.state()));
    EXPECT_TRUE(run.feed(every(221, 221, {chromeApp()})).empty());
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(run.reducer.state()));
    // Then it needs a full debounce.
    EXPECT_EQ(run.feed(every(222, 226, {chromeApp()})), (std::vector<std::string>{"225 started " + chromeApp().key}));

    // A candidate can be suppressed before it started; idle stays idle.
    ReducerRun early;
    early.reducer.suppressCurrentMeeting();
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(early.reducer.state()));
    early.feed(every(0, 1, zoom));
    early.reducer.suppressCurrentMeeting();
    EXPECT_EQ(early.reducer.state(),
              MeetingDetectionReducer::State(MeetingDetectionReducer::Suppressed{{zoomApp()}, std::nullopt}));
    EXPECT_EQ(early.reducer.lastObservedAt(), MeetingDetectionReducer::Time(1));

    run.reducer.suppress({});
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(run.reducer.state()));
    run.reducer.suppress({zoomApp(), zoomApp(), chromeApp()});
    EXPECT_EQ(std::get<MeetingDetectionReducer::Suppressed>(run.reducer.state()).sources.size(), 2u);
}
