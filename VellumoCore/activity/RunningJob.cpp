#include "activity/RunningJob.h"

#include <algorithm>
#include <map>

namespace vellumo {

std::string RunningJob::id() const { return activity.session + "#" + std::string(toString(activity.pipeline)); }

std::vector<RunningJob> RunningJob::list(const std::vector<SessionActivity>& activities,
                                         const std::vector<Session>& sessions,
                                         const std::filesystem::path& sessionsFolder, const PaceFunction& pace)
{
    std::map<std::string, const Session*> byID;
    for (const Session& session : sessions) byID.emplace(session.id, &session);  // the first of an id wins

    std::vector<const SessionActivity*> running;
    for (const SessionActivity& activity : activities) {
        if (activity.isRunning()) running.push_back(&activity);
    }
    std::stable_sort(running.begin(), running.end(), [](const SessionActivity* a, const SessionActivity* b) {
        if (a->session != b->session) return a->session > b->session;
        return a->pipeline < b->pipeline;
    });

    std::vector<RunningJob> jobs;
    jobs.reserve(running.size());
    for (const SessionActivity* activity : running) {
        std::optional<std::string> title;
        std::optional<SystemTime> startedAt;
        if (auto it = byID.find(activity->session); it != byID.end()) {
            title = it->second->title;
            startedAt = it->second->startedAt;
        }
        jobs.push_back(RunningJob{*activity, sessionsFolder / activity->session / "", std::move(title), startedAt,
                                  pace ? pace(*activity) : JobPace::onPace});
    }
    return jobs;
}

} // namespace vellumo
