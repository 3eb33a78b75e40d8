/*
 * Checks how activities and known sessions are joined into a list of running jobs. The list
 * filters out waiting activities, sorts the rest, looks up title and start by session id, and asks
 * the given function for each job's pace.
 */
#include "activity/RunningJob.h"

#include "foundation/Iso8601.h"

#include <gtest/gtest.h>

using namespace vellumo;
using Stage = SessionActivity::Stage;
using Pipeline = SessionActivity::Pipeline;

TEST(RunningJob, ListsRunningJobsNewestSessionFirstInPipelineOrder)
{
    Session known;
    known.id = "2025.03.05-1000";
    known.title = "Planning";
    known.startedAt = Iso8601::parse("2025-03-05T10:00:00Z");
    // Same id but another title, so the title in the result tells which of the two was used.
    Session duplicate = known;
    duplicate.title = "Second copy";

    // The input runs against the expected order: the oldest session stands first, and summary
    // stands before transcription for 2025.03.05-1000.
    std::vector<SessionActivity> activities{
        {"2025.03.04-0900", Pipeline::summary, Stage::reducing(), {}},
        {"2025.03.05-1000", Pipeline::summary, Stage::summarizingChunk(1, 3), {}},
        {"2025.03.05-1000", Pipeline::transcription, Stage::transcribing("mic.opus", 1, 2), 0.3},
        {"2025.03.06-0800", Pipeline::review, Stage::queued(1), {}},
        {"2025.03.06-0800", Pipeline::transcription, Stage::waitingForPower(), {}},
    };
    auto jobs = RunningJob::list(activities, {known, duplicate}, "/data/Sessions",
                                 [](const SessionActivity& a) { return a.pipeline == Pipeline::summary ? JobPace::slow : JobPace::onPace; });
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].id(), "2025.03.05-1000#transcription");
    EXPECT_EQ(jobs[1].id(), "2025.03.05-1000#summary");
    EXPECT_EQ(jobs[2].id(), "2025.03.04-0900#summary");
    EXPECT_EQ(jobs[0].title, "Planning");  // the first session of an id wins
    EXPECT_EQ(jobs[0].startedAt, known.startedAt);
    EXPECT_EQ(jobs[0].pace, JobPace::onPace);
    EXPECT_EQ(jobs[1].pace, JobPace::slow);
    // A session the index does not know still gives a job, without title or start.
    EXPECT_FALSE(jobs[2].title);
    EXPECT_FALSE(jobs[2].startedAt);
    EXPECT_EQ(jobs[2].url, std::filesystem::path("/data/Sessions/2025.03.04-0900/"));

    // The list is empty both without activities and when the activities given are just queued or
    // waiting for power.
    EXPECT_TRUE(RunningJob::list({}, {known}, "/data/Sessions", {}).empty());
    EXPECT_TRUE(RunningJob::list({activities[3], activities[4]}, {}, "/data/Sessions", {}).empty());
}
