#pragma once

#include "activity/JobPace.h"
#include "activity/SessionActivity.h"
#include "content/ProgressReport.h"
#include "foundation/Iso8601.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vellumo {

// The background job a meeting's row shows while a pipeline works on that meeting, and what
// the row's cancel stops. The activity comes from the session activity model: the meeting's
// first running job, else the first one waiting.
struct MeetingRowJob {
    ui::ProgressReport report;
    JobPace pace = JobPace::onPace;
    SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;

    bool operator==(const MeetingRowJob&) const = default;

    // None when no pipeline has anything for the meeting: the row then offers no cancel.
    static std::optional<MeetingRowJob> make(const std::optional<SessionActivity>& activity, JobPace pace);

    // What cancelling from a row stops: the meeting's folder and the pipeline of the job the row
    // shows now. None without a job, so a row whose job ended meanwhile cancels nothing.
    struct Cancel {
        std::filesystem::path folder;
        SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
        bool operator==(const Cancel&) const = default;
    };
    static std::optional<Cancel> cancel(const std::filesystem::path& folder, const std::optional<SessionActivity>& activity);

    // The recording's running time for its row: from `startedAt` to `now`, in whole
    // milliseconds, never below 0; 0 while the start is not known.
    static std::int64_t liveElapsedMs(const std::optional<SystemTime>& startedAt, SystemTime now);
    // How long until the shown seconds of `elapsedMs` change, so the row's time moves on the
    // second and not up to a second late.
    static std::chrono::milliseconds untilNextSecond(std::int64_t elapsedMs);
};

} // namespace vellumo
