#pragma once

#include "activity/JobPace.h"
#include "activity/SessionActivity.h"
#include "sessions/Session.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One running pipeline job as the work list shows it.
struct RunningJob {
    SessionActivity activity;
    std::filesystem::path url;  // the session's folder
    std::optional<std::string> title;
    std::optional<SystemTime> startedAt;
    JobPace pace = JobPace::onPace;

    // The session's folder name, "#" and the pipeline.
    std::string id() const;
    bool operator==(const RunningJob&) const = default;

    using PaceFunction = std::function<JobPace(const SessionActivity&)>;

    // The running activities (queued and power-waiting ones are left out), newest
    // session first and, within a session, in pipeline order.
    static std::vector<RunningJob> list(const std::vector<SessionActivity>& activities,
                                        const std::vector<Session>& sessions, const std::filesystem::path& sessionsFolder,
                                        const PaceFunction& pace);
};

} // namespace vellumo
