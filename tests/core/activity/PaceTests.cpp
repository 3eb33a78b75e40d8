#include "settings/SettingsStore.h"
#include "TestSupport.h"
#include "activity/PaceBaselines.h"
#include "activity/PaceRule.h"
#include "activity/PaceTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellumo;
using Stage = SessionActivity::Stage;
using Pipeline = SessionActivity::Pipeline;
using namespace std::chrono_literals;

namespace {

SessionActivity running(std::string session, Pipeline pipeline, Stage stage, std::optional<double> fraction = {})
{
    return {std::move(session), pipeline, std::move(stage), fraction};
}

PaceTracker::Time at(std::chrono::seconds s) { return PaceTracker::Time{} + 1'000'000s + s; }

} // namespace

TEST(PaceRule, ProgressRatioAndOverdue)
{
    EXPECT_DOUBLE_EQ(PaceRule::progress(Stage::reviewing(3, 4), 0.1), 0.75);
    EXPECT_DOUBLE_EQ(PaceRule::progress(Stage::summarizingChunk(1, 0), 0.3), 0.3);
    EXPECT_DOUBLE_EQ(PaceRule::progress(Stage::reviewing(1, 0), std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(PaceRule::progress(Stage::reducing(), 0.2), 1.0);
    EXPECT_DOUBLE_EQ(PaceRule::progress(Stage::transcribing("mic.opus", 1, 2), std::nullopt), 1.0);

    EXPECT_DOUBLE_EQ(*PaceRule::ratio(25, 0.05, 100), 2.5);  // a tenth at least
    EXPECT_DOUBLE_EQ(*PaceRule::ratio(600, 0.75, 400), 2.0);
    EXPECT_DOUBLE_EQ(*PaceRule::ratio(100, 1.7, 100), 1.0);  // past the end counts as the end
    EXPECT_FALSE(PaceRule::ratio(100, 0.5, 0));
    EXPECT_FALSE(PaceRule::ratio(100, 0.5, -3));

    EXPECT_FALSE(PaceRule::isOverdue(1000, std::nullopt));
    EXPECT_TRUE(PaceRule::isOverdue(30, 8.0));
    EXPECT_FALSE(PaceRule::isOverdue(29, 8.0));
    EXPECT_TRUE(PaceRule::isOverdue(50, 20.0));
    EXPECT_FALSE(PaceRule::isOverdue(49, 20.0));
}

TEST(PaceRule, NextPaceFollowsTheTable)
{
    using P = JobPace;
    struct Case {
        P current;
        std::optional<double> ratio;
        double elapsed;
        double slowFor;
        P next;
    } cases[] = {
        {P::slow, std::nullopt, 500, 500, P::onPace},
        {P::verySlow, 5.0, 59, 500, P::onPace},
        {P::onPace, 2.0, 60, 0, P::slow},
        {P::onPace, 1.99, 600, 0, P::onPace},
        {P::onPace, 10.0, 600, 600, P::slow},  // never straight to very slow
        {P::slow, 1.6, 600, 10, P::slow},
        {P::slow, 1.59, 600, 10, P::onPace},
        {P::slow, 3.5, 600, 119, P::slow},
        {P::slow, 3.5, 600, 120, P::verySlow},
        {P::slow, 2.9, 600, 500, P::slow},
        {P::verySlow, 2.0, 600, 500, P::verySlow},
        {P::verySlow, 1.5, 600, 500, P::onPace},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaceRule::nextPace(c.current, c.ratio, c.elapsed, c.slowFor), c.next)
            << static_cast<int>(c.current) << " " << c.ratio.value_or(-1) << " " << c.elapsed << " " << c.slowFor;
    }
    EXPECT_EQ(jobPaceFromRawValue(2), JobPace::verySlow);
    EXPECT_FALSE(jobPaceFromRawValue(3));
}

TEST(PaceTracker, TimesRunningJobsAndReportsTheFinishedOnes)
{
    PaceTracker tracker;
    auto finished = tracker.update({running("s1", Pipeline::transcription, Stage::transcribing("mic", 1, 1), 0.2),
                                    running("s1", Pipeline::summary, Stage::queued(1)),
                                    running("s2", Pipeline::semanticIndex, Stage::indexing()),
                                    running("s3", Pipeline::review, Stage::waitingForPower())},
                                   at(0s));
    EXPECT_TRUE(finished.empty());
    ASSERT_EQ(tracker.jobs.size(), 1u);  // queued, power-waiting and indexing jobs are not timed
    PaceTracker::Key key{"s1", Pipeline::transcription};

    // A later report without a fraction keeps the last one; the start never moves.
    tracker.update({running("s1", Pipeline::transcription, Stage::transcribing("mic", 1, 1), 0.95)}, at(10s));
    tracker.update({running("s1", Pipeline::transcription, Stage::diarizing("mic"))}, at(20s));
    EXPECT_EQ(tracker.jobs.at(key).startedAt, at(0s));
    EXPECT_EQ(tracker.jobs.at(key).lastFraction, 0.95);
    EXPECT_EQ(tracker.jobs.at(key).lastStage, Stage::diarizing("mic"));

    finished = tracker.update({}, at(90s));
    EXPECT_EQ(finished, (std::vector<PaceTracker::Finished>{{"s1", Pipeline::transcription, 90}}));
    EXPECT_FALSE(tracker.hasJobs());
}

TEST(PaceTracker, CompletionDependsOnTheLastStage)
{
    struct Case {
        SessionActivity last;
        bool completed;
    } cases[] = {
        {running("s", Pipeline::transcription, Stage::transcribing("mic", 2, 2), 0.89), false},
        {running("s", Pipeline::transcription, Stage::transcribing("mic", 2, 2), 0.9), true},
        {running("s", Pipeline::transcription, Stage::preparingModel()), false},
        {running("s", Pipeline::summary, Stage::reducing(), 0.1), true},
        {running("s", Pipeline::review, Stage::reviewing(4, 4), 0.0), true},
        {running("s", Pipeline::review, Stage::reviewing(3, 4), 1.0), false},
        {running("s", Pipeline::summary, Stage::summarizingChunk(5, 5)), true},
        {running("s", Pipeline::review, Stage::reviewing(0, 0), 0.95), true},
    };
    for (const auto& c : cases) {
        PaceTracker tracker;
        tracker.update({c.last}, at(0s));
        EXPECT_EQ(tracker.update({}, at(5s)).size(), c.completed ? 1u : 0u) << c.last.stage.value.index();
    }

    // Going back to the queue ends the timing; running again starts afresh.
    PaceTracker tracker;
    tracker.update({running("s", Pipeline::review, Stage::reviewing(1, 4))}, at(0s));
    EXPECT_TRUE(tracker.update({running("s", Pipeline::review, Stage::queued(1))}, at(30s)).empty());
    EXPECT_FALSE(tracker.hasJobs());
    tracker.update({running("s", Pipeline::review, Stage::reviewing(1, 4))}, at(40s));
    EXPECT_EQ(tracker.jobs.begin()->second.startedAt, at(40s));
}

TEST(PaceTracker, AssessmentTurnsSlowThenVerySlowAndRecovers)
{
    PaceTracker tracker;
    PaceTracker::Key key{"s", Pipeline::review};
    double baseline = 100;
    auto baselines = [&](const PaceTracker::Key& k) -> std::optional<double> {
        return k == key ? std::optional<double>(baseline) : std::nullopt;
    };
    // "t" has no baseline, so it is never judged.
    tracker.update({running("s", Pipeline::review, Stage::reviewing(1, 10)),
                    running("t", Pipeline::transcription, Stage::transcribing("mic", 1, 1), 0.1)},
                   at(0s));

    tracker.assess(at(25s), baselines);  // ratio 2.5 but under a minute
    EXPECT_TRUE(tracker.paces().empty());
    tracker.assess(at(60s), baselines);  // ratio 6
    EXPECT_EQ(tracker.paces(), (std::map<PaceTracker::Key, JobPace>{{key, JobPace::slow}}));
    EXPECT_EQ(tracker.jobs.at(key).slowSince, at(60s));
    tracker.assess(at(179s), baselines);
    EXPECT_EQ(tracker.jobs.at(key).pace, JobPace::slow);
    tracker.assess(at(180s), baselines);
    EXPECT_EQ(tracker.jobs.at(key).pace, JobPace::verySlow);
    EXPECT_EQ(tracker.jobs.at(key).slowSince, at(60s));

    // Progress catches up: back on pace at once, and the slow time is forgotten.
    tracker.update({running("s", Pipeline::review, Stage::reviewing(10, 10))}, at(181s));
    tracker.assess(at(181s), baselines);  // ratio 1.81: stays very slow
    EXPECT_EQ(tracker.jobs.at(key).pace, JobPace::verySlow);
    baseline = 120;                       // ratio about 1.5
    tracker.assess(at(182s), baselines);
    EXPECT_EQ(tracker.jobs.at(key).pace, JobPace::onPace);
    EXPECT_FALSE(tracker.jobs.at(key).slowSince);
    EXPECT_TRUE(tracker.paces().empty());
}

TEST(PaceBaselines, KeepsTheLastTenValidSamplesAndTakesTheirMedian)
{
    PaceBaselines b;
    const std::string key = PaceBaselines::key("transcription", "whisper-cpp");
    EXPECT_EQ(key, "transcription|whisper-cpp");
    b.record(10, key);
    b.record(20, key);
    EXPECT_FALSE(b.baseline(key));
    b.record(30, key);
    EXPECT_EQ(b.baseline(key), 20);
    b.record(40, key);
    EXPECT_EQ(b.baseline(key), 25);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        b.record(bad, key);
    }
    EXPECT_EQ(b.samples.at(key).size(), 4u);

    PaceBaselines odd;
    for (double v : {5.0, 1.0, 3.0}) odd.record(v, "k");
    EXPECT_EQ(odd.baseline("k"), 3);
    for (int i = 1; i <= 11; ++i) b.record(100 + i, "ask|m");
    EXPECT_EQ(b.samples.at("ask|m").size(), 10u);
    EXPECT_EQ(b.samples.at("ask|m").front(), 102);  // the eleventh pushed out the first
    EXPECT_FALSE(b.baseline("unknown"));
}

TEST(PaceBaselines, StoredDocumentRoundTrips)
{
    PaceBaselines b;
    for (double v : {1.5, 2.25, 1e-3}) b.record(v, "summary|gemma4-12b-it-4bit-mlx");
    auto decoded = PaceBaselines::decode(b.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, b);
    EXPECT_FALSE(PaceBaselines::decode(R"({"other":{}})"));
    EXPECT_FALSE(PaceBaselines::decode(R"({"samples":{"k":["x"]}})"));
    EXPECT_FALSE(PaceBaselines::decode("nope"));
    EXPECT_EQ(PaceBaselines::decode(R"({"samples":{}})"), PaceBaselines{});
}

TEST(PaceBaselines, PersistInTheSettingsStoreAndSurviveDamage)
{
    vellumo::test::TempDir dir;
    auto file = dir / "settings.json";
    {
        vellumo::SettingsStore store(file);
        EXPECT_TRUE(vellumo::PaceBaselines::load(store).samples.empty());
        vellumo::PaceBaselines baselines;
        for (double v : {10.0, 12.0, 11.0}) baselines.record(v, "transcription|whisper-cpp");
        baselines.save(store);
    }
    vellumo::SettingsStore reopened(file);
    auto loaded = vellumo::PaceBaselines::load(reopened);
    EXPECT_EQ(loaded.baseline("transcription|whisper-cpp"), 11.0);

    // A damaged value reads as empty baselines, and the next save replaces it.
    std::string junk = "not json";
    reopened.set(vellumo::PaceBaselines::settingsKey, vellumo::SettingsData(junk.begin(), junk.end()));
    EXPECT_TRUE(vellumo::PaceBaselines::load(reopened).samples.empty());
    loaded.save(reopened);
    EXPECT_EQ(vellumo::PaceBaselines::load(reopened), loaded);
}
