/*
 * Turns a meeting's activity into what its row shows and what its cancel stops, and works out the
 * row's running clock. Nothing is kept between calls: each result comes from the arguments alone.
 */
#include "meetings/MeetingRowJob.h"

namespace vellumo {

namespace {

ui::JobActivity::Pipeline reportedPipeline(SessionActivity::Pipeline pipeline)
{
    switch (pipeline) {
    case SessionActivity::Pipeline::transcription: return ui::JobActivity::Pipeline::transcription;
    case SessionActivity::Pipeline::review: return ui::JobActivity::Pipeline::review;
    case SessionActivity::Pipeline::summary: return ui::JobActivity::Pipeline::summary;
    case SessionActivity::Pipeline::semanticIndex: return ui::JobActivity::Pipeline::semanticIndex;
    }
    // Reached only by a value that none of the cases names.
    return ui::JobActivity::Pipeline::transcription;
}

} // namespace

std::optional<MeetingRowJob> MeetingRowJob::make(const std::optional<SessionActivity>& activity, JobPace pace)
{
    if (!activity) return std::nullopt;
    ui::JobActivity job;
    job.pipeline = reportedPipeline(activity->pipeline);
    job.label = activity->label();
    job.detail = activity->progressDetail();
    job.fraction = activity->fraction;
    return MeetingRowJob{ui::ProgressReport::fromActivity(job), pace, activity->pipeline};
}

std::optional<MeetingRowJob::Cancel> MeetingRowJob::cancel(const std::filesystem::path& folder,
                                                           const std::optional<SessionActivity>& activity)
{
    // An empty path names no folder, so it gives nothing to cancel even while a job runs.
    if (!activity || folder.empty()) return std::nullopt;
    return Cancel{folder, activity->pipeline};
}

std::int64_t MeetingRowJob::liveElapsedMs(const std::optional<SystemTime>& startedAt, SystemTime now)
{
    if (!startedAt) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *startedAt).count();
    // A start later than `now`, as after the system clock was set back, counts as 0.
    return elapsed < 0 ? 0 : static_cast<std::int64_t>(elapsed);
}

std::chrono::milliseconds MeetingRowJob::untilNextSecond(std::int64_t elapsedMs)
{
    if (elapsedMs < 0) elapsedMs = 0;
    // The result lies between 1 and 1000: 2300 ms gives 700, and exactly 3000 gives 1000 rather
    // than 0, so a timer set from it does not fire again at once.
    return std::chrono::milliseconds(1000 - elapsedMs % 1000);
}

} // namespace vellumo
