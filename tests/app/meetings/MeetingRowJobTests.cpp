/*
 * Checks how a meetings row turns a session's current pipeline job and its pace into what it
 * displays, what its cancel action stops, and how a live row's running time ticks. The two table
 * tests for jobs use hand-built activities, so make and cancel are exercised apart from any model.
 * The third puts SessionActivityModel in between: jobs go in through apply, and what is read back
 * by session id goes to make and cancel. The last feeds the result of liveElapsedMs into
 * untilNextSecond, so the next tick depends on the elapsed value rather than on the clock.
 */
#include "meetings/MeetingRowJob.h"

#include "content/ProgressReport.h"
#include "settings/SettingsStore.h"
#include "status/SessionActivityModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using Pipeline = SessionActivity::Pipeline;
using Stage = SessionActivity::Stage;
using namespace std::chrono_literals;

// Leaving out the fraction gives a job of unknown progress, which is not the same as a fraction of
// 0.
SessionActivity job(std::string session, Pipeline pipeline, Stage stage, std::optional<double> fraction = std::nullopt)
{
    return SessionActivity{std::move(session), pipeline, std::move(stage), fraction};
}

TEST(MeetingsListRowJob, ARowShowsItsJobWithProgressAndPaceOrNothing)
{
    // An entry with hasJob false is checked only for the absent result, so its expected pipeline,
    // fraction and detail are fillers.
    struct Case {
        const char* name;
        std::optional<SessionActivity> activity;
        JobPace pace;
        bool hasJob;
        Pipeline pipeline;
        std::optional<double> fraction;
        bool hasDetail;
    };
    // The first entry passes a slow pace without an activity: a pace alone never produces a job.
    // The queued entry has no fraction but still expects a detail, so the two are independent.
    const Case cases[] = {
        {"no pipeline has the meeting", std::nullopt, JobPace::slow, false, Pipeline::transcription, {}, false},
        {"transcribing the second of two tracks", job("m", Pipeline::transcription, Stage::transcribing("mic", 2, 2), 0.4),
         JobPace::onPace, true, Pipeline::transcription, 0.4, true},
        {"summarising, slower than usual", job("m", Pipeline::summary, Stage::summarizingChunk(1, 3), 0.1),
         JobPace::verySlow, true, Pipeline::summary, 0.1, true},
        {"waiting in the queue", job("m", Pipeline::review, Stage::queued(2)), JobPace::onPace, true, Pipeline::review,
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = MeetingRowJob::make(c.activity, c.pace);
        // This must be an ASSERT: if a job is expected but missing, the test ends here, before the
        // checks below dereference shown.
        ASSERT_EQ(shown.has_value(), c.hasJob);
        if (!shown) continue;
        EXPECT_EQ(shown->pipeline, c.pipeline);
        EXPECT_EQ(shown->pace, c.pace);
        // Label and detail are compared with the activity's own text, so rewording a stage needs
        // no change here. The rule is that the row passes that text through unchanged.
        EXPECT_EQ(shown->report.label, c.activity->label());
        EXPECT_FALSE(shown->report.label.empty());
        EXPECT_EQ(shown->report.fraction, c.fraction);
        EXPECT_EQ(shown->report.detail.has_value(), c.hasDetail);
        EXPECT_EQ(shown->report.detail, c.activity->progressDetail());
        // The job's own pipeline names who reported it (a summary is not called a transcription).
        EXPECT_EQ(shown->report.machineDescription,
                  ui::ProgressReport::attribution(static_cast<ui::JobActivity::Pipeline>(c.pipeline)));
    }
    // Both jobs share session, stage and pace, so only the pipeline can make the two descriptions
    // differ.
    EXPECT_NE(MeetingRowJob::make(job("m", Pipeline::summary, Stage::reducing()), JobPace::onPace)->report.machineDescription,
              MeetingRowJob::make(job("m", Pipeline::transcription, Stage::reducing()), JobPace::onPace)->report.machineDescription);
}

TEST(MeetingsListRowJob, CancelStopsThePipelineOfTheShownJobInTheMeetingsFolder)
{
    const std::filesystem::path folder = "/archive/Sessions/2025-03-14 09.00.00";
    struct Case {
        const char* name;
        std::filesystem::path folder;
        std::optional<SessionActivity> activity;
        std::optional<MeetingRowJob::Cancel> expected;
    };
    // A cancel needs both a folder and a job: the last entry has a running job but an empty path
    // and yields nothing. A queued job can be cancelled just like a running one.
    const Case cases[] = {
        {"no job: nothing to cancel", folder, std::nullopt, std::nullopt},
        {"a running review", folder, job("2025-03-14 09.00.00", Pipeline::review, Stage::reviewing(1, 4)),
         MeetingRowJob::Cancel{folder, Pipeline::review}},
        {"a queued summary", folder, job("2025-03-14 09.00.00", Pipeline::summary, Stage::queued(1)),
         MeetingRowJob::Cancel{folder, Pipeline::summary}},
        {"a row without a folder", {}, job("x", Pipeline::transcription, Stage::transcribing("mic", 1, 2)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so two empty values count as equal and the entries without a
        // cancel need no separate branch.
        EXPECT_EQ(MeetingRowJob::cancel(c.folder, c.activity), c.expected);
    }
}

// Over the real activity model: the row follows its rule for a meeting with several jobs.
TEST(MeetingsListRowJob, TheRunningJobWinsOverAWaitingOneAndCancelFollowsIt)
{
    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    ManualClock clock{SystemTime(std::chrono::seconds(1'772'600'000))};
    // The scheduler passed here drops its callback, so work the model defers through it never runs
    // and the test stays synchronous.
    SessionActivityModel activity{defaults, clock, [](std::chrono::nanoseconds, std::function<void()>) {}};
    const std::string id = "2025-03-14 09.00.00";
    // Each apply replaces the jobs of the one pipeline named in its second argument. That is why
    // an empty list further down ends the summary without touching the waiting transcription.
    activity.apply({job(id, Pipeline::transcription, Stage::queued(1))}, Pipeline::transcription);
    activity.apply({job(id, Pipeline::summary, Stage::summarizingChunk(2, 3), 0.5)}, Pipeline::summary);

    const auto shown = MeetingRowJob::make(activity.activity(id), activity.pace(id));
    ASSERT_TRUE(shown);
    // The transcription was applied first but is only queued, so order of arrival does not decide;
    // the running summary does, bringing its own fraction of 0.5.
    EXPECT_EQ(shown->pipeline, Pipeline::summary);
    EXPECT_EQ(shown->report.fraction, 0.5);
    EXPECT_EQ(MeetingRowJob::cancel("/a/" + id, activity.activity(id))->pipeline, Pipeline::summary);

    // The summary ends: the waiting transcription is what the row shows and cancels now.
    activity.apply({}, Pipeline::summary);
    EXPECT_EQ(MeetingRowJob::cancel("/a/" + id, activity.activity(id))->pipeline, Pipeline::transcription);
    // Nothing left: no job, no cancel.
    activity.apply({}, Pipeline::transcription);
    EXPECT_FALSE(MeetingRowJob::make(activity.activity(id), activity.pace(id)));
    EXPECT_FALSE(MeetingRowJob::cancel("/a/" + id, activity.activity(id)));
    // Another meeting's job never shows on this row.
    activity.apply({job("other", Pipeline::transcription, Stage::transcribing("mic", 1, 2))}, Pipeline::transcription);
    EXPECT_FALSE(MeetingRowJob::make(activity.activity(id), activity.pace(id)));
}

TEST(MeetingsListLiveRow, TheRunningTimeCountsWholeMillisecondsFromTheStartAndTicksOnTheSecond)
{
    const SystemTime start = *Iso8601::parse("2025-03-14T09:00:00Z");
    struct Case {
        const char* name;
        std::optional<SystemTime> startedAt;
        SystemTime now;
        std::int64_t elapsedMs;
        std::chrono::milliseconds nextTick;
    };
    // Elapsed time is clamped at 0 when there is no start or the clock lies before it. The tick is
    // what is left of the current second: 65,432 ms elapsed leaves 66,000 - 65,432 = 568 ms. On a
    // whole second the wait is a full 1000 ms, never 0, so a timer armed with it cannot fire again
    // at once.
    const Case cases[] = {
        {"no start yet", std::nullopt, start + 5s, 0, 1000ms},
        {"at the start", start, start, 0, 1000ms},
        {"a clock behind the start", start, start - 3s, 0, 1000ms},
        {"just under a second", start, start + 999ms, 999, 1ms},
        {"on a whole second", start, start + 1s, 1000, 1000ms},
        {"parts of a millisecond are dropped", start, start + 65'432'900us, 65'432, 568ms},
        {"past an hour", start, start + 1h + 2min + 3s, 3'723'000, 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto elapsed = MeetingRowJob::liveElapsedMs(c.startedAt, c.now);
        EXPECT_EQ(elapsed, c.elapsedMs);
        EXPECT_EQ(MeetingRowJob::untilNextSecond(elapsed), c.nextTick);
    }
}

} // namespace
} // namespace vellumo
