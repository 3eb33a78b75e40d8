#include "activity/PaceTracker.h"

#include "activity/PaceRule.h"

#include <set>

namespace vellumo {

namespace {

double secondsBetween(PaceTracker::Time from, PaceTracker::Time to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool completed(const PaceTracker::Job& job)
{
    using Stage = SessionActivity::Stage;
    if (auto* r = job.lastStage.as<Stage::Reviewing>(); r && r->of > 0) return r->window >= r->of;
    if (auto* s = job.lastStage.as<Stage::SummarizingChunk>(); s && s->of > 0) return s->part >= s->of;
    if (job.lastStage.is<Stage::Reducing>()) return true;
    return job.lastFraction && *job.lastFraction >= 0.9;
}

} // namespace

std::vector<PaceTracker::Finished> PaceTracker::update(const std::vector<SessionActivity>& activities, Time now)
{
    using Stage = SessionActivity::Stage;
    std::set<Key> seen;
    for (const SessionActivity& activity : activities) {
        // Waiting jobs and semantic indexing are never timed.
        if (activity.stage.is<Stage::Queued>() || activity.stage.is<Stage::WaitingForPower>()
            || activity.stage.is<Stage::WaitingForModel>() || activity.pipeline == SessionActivity::Pipeline::semanticIndex) {
            continue;
        }
        Key key{activity.session, activity.pipeline};
        seen.insert(key);
        auto it = jobs.find(key);
        if (it == jobs.end()) {
            it = jobs.emplace(key, Job{now, std::nullopt, activity.stage, JobPace::onPace, std::nullopt}).first;
        }
        if (activity.fraction) it->second.lastFraction = activity.fraction;
        it->second.lastStage = activity.stage;
    }

    std::vector<Finished> finished;
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        if (completed(it->second)) {
            finished.push_back({it->first.session, it->first.pipeline, secondsBetween(it->second.startedAt, now)});
        }
        it = jobs.erase(it);
    }
    return finished;
}

void PaceTracker::assess(Time now, const BaselineFunction& baseline)
{
    for (auto& [key, job] : jobs) {
        double elapsed = secondsBetween(job.startedAt, now);
        std::optional<double> expected = baseline ? baseline(key) : std::nullopt;
        std::optional<double> ratio;
        if (expected) ratio = PaceRule::ratio(elapsed, PaceRule::progress(job.lastStage, job.lastFraction), *expected);
        double slowFor = job.slowSince ? secondsBetween(*job.slowSince, now) : 0;
        job.pace = PaceRule::nextPace(job.pace, ratio, elapsed, slowFor);
        if (job.pace == JobPace::onPace) {
            job.slowSince.reset();
        } else if (!job.slowSince) {
            job.slowSince = now;
        }
    }
}

std::map<PaceTracker::Key, JobPace> PaceTracker::paces() const
{
    std::map<Key, JobPace> result;
    for (const auto& [key, job] : jobs) {
        if (job.pace != JobPace::onPace) result.emplace(key, job.pace);
    }
    return result;
}

} // namespace vellumo
