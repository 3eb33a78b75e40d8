#include "status/SessionActivityModel.h"

#include "foundation/FileSystem.h"
#include "foundation/SessionFiles.h"

#include <algorithm>
#include <array>

namespace vellumo {

namespace {

// A finished job started a little before the tracker first saw it running.
constexpr auto sampleStartSlack = std::chrono::seconds(5);
constexpr long long shortestSampledAudioSeconds = 60;

constexpr std::array<SessionActivity::Pipeline, 4> pipelinesInOrder{
    SessionActivity::Pipeline::transcription, SessionActivity::Pipeline::review, SessionActivity::Pipeline::summary,
    SessionActivity::Pipeline::semanticIndex};

} // namespace

SessionActivityModel::SessionActivityModel(SettingsStore& defaults, const Clock& clock, After after)
    : defaults_(defaults),
      clock_(clock),
      after_(std::move(after)),
      baselines_(PaceBaselines::load(defaults)),
      alive_(std::make_shared<SessionActivityModel*>(this))
{
}

SessionActivityModel::~SessionActivityModel() = default;

PaceTracker::Time SessionActivityModel::paceNow() const
{
    // Durations only: the uptime read as a time, never compared with file dates.
    return PaceTracker::Time(std::chrono::duration_cast<PaceTracker::Time::duration>(clock_.uptime()));
}

void SessionActivityModel::apply(const std::vector<SessionActivity>& activities, SessionActivity::Pipeline pipeline)
{
    Entries next = entries();
    std::erase_if(next, [pipeline](const auto& entry) { return entry.first.pipeline == pipeline; });
    for (auto activity : activities) {
        // The list's pipeline names the entry, whatever the activity says.
        activity.pipeline = pipeline;
        next.insert_or_assign(Key{activity.session, pipeline}, std::move(activity));
    }
    entries.set(std::move(next));

    std::vector<SessionActivity> all;
    all.reserve(entries().size());
    for (const auto& [key, activity] : entries()) all.push_back(activity);
    recordBaselines(tracker_.update(all, paceNow()));
    refreshPaces();
}

std::optional<std::string> SessionActivityModel::baselineKey(SessionActivity::Pipeline pipeline) const
{
    if (pipeline == SessionActivity::Pipeline::semanticIndex || !modelKey) return std::nullopt;
    auto model = modelKey(pipeline);
    if (!model) return std::nullopt;
    return PaceBaselines::key(toString(pipeline), *model);
}

void SessionActivityModel::recordBaselines(const std::vector<PaceTracker::Finished>& finished)
{
    const auto wallNow = clock_.now();
    bool recorded = false;
    for (const auto& job : finished) {
        const auto startedAt = wallNow - std::chrono::duration_cast<SystemTime::duration>(
                                             std::chrono::duration<double>(job.seconds)) - sampleStartSlack;
        auto key = baselineKey(job.pipeline);
        if (!key) continue;
        auto audio = audioSeconds ? audioSeconds(job.session) : std::nullopt;
        if (!audio || *audio < shortestSampledAudioSeconds) continue;
        // A job that ended without writing its output (cancelled, failed) teaches nothing.
        if (!outputWritten || !outputWritten(job.session, job.pipeline, startedAt)) continue;
        baselines_.record(job.seconds / (static_cast<double>(*audio) / 60.0), *key);
        recorded = true;
    }
    if (recorded) baselines_.save(defaults_);
}

void SessionActivityModel::refreshPaces()
{
    tracker_.assess(paceNow(), [this](const PaceTracker::Key& key) -> std::optional<double> {
        auto baselineName = baselineKey(key.pipeline);
        if (!baselineName) return std::nullopt;
        auto median = baselines_.baseline(*baselineName);
        if (!median) return std::nullopt;
        auto audio = audioSeconds ? audioSeconds(key.session) : std::nullopt;
        if (!audio || *audio <= 0) return std::nullopt;
        return *median * static_cast<double>(*audio) / 60.0;
    });
    paces.set(tracker_.paces());
    updateTicker();
}

void SessionActivityModel::updateTicker()
{
    if (!tracker_.hasJobs()) {
        ticker_ = 0;
        return;
    }
    if (ticker_ != 0) return;
    ticker_ = ++lastTicker_;
    scheduleTick(ticker_);
}

void SessionActivityModel::scheduleTick(std::uint64_t generation)
{
    if (!after_) return;
    after_(tickInterval, [alive = std::weak_ptr<SessionActivityModel*>(alive_), generation] {
        auto held = alive.lock();
        if (!held) return;
        SessionActivityModel& model = **held;
        if (model.ticker_ != generation) return;
        model.refreshPaces();
        if (model.ticker_ == generation) model.scheduleTick(generation);
    });
}

std::optional<std::string> SessionActivityModel::headline() const
{
    const SessionActivity* first = nullptr;
    for (const auto& [key, activity] : entries()) {
        if (key.pipeline != SessionActivity::Pipeline::review && key.pipeline != SessionActivity::Pipeline::summary)
            continue;
        if (!activity.isRunning()) continue;
        if (!first || activity.session < first->session) first = &activity;
    }
    if (!first) return std::nullopt;
    return first->label() + " " + first->session;
}

std::optional<SessionActivity> SessionActivityModel::activity(const std::string& session) const
{
    std::optional<SessionActivity> firstFound;
    for (auto pipeline : pipelinesInOrder) {
        auto found = entries().find(Key{session, pipeline});
        if (found == entries().end()) continue;
        if (found->second.isRunning()) return found->second;
        if (!firstFound) firstFound = found->second;
    }
    return firstFound;
}

JobPace SessionActivityModel::pace(const std::string& session) const
{
    auto shown = activity(session);
    if (!shown) return JobPace::onPace;
    return paceForKey(PaceTracker::Key{shown->session, shown->pipeline});
}

JobPace SessionActivityModel::paceForKey(const PaceTracker::Key& key) const
{
    auto found = paces().find(key);
    return found == paces().end() ? JobPace::onPace : found->second;
}

bool SessionActivityModel::outputFileWritten(const std::filesystem::path& root, const std::string& session,
                                             SessionActivity::Pipeline pipeline, SystemTime since)
{
    std::string_view name;
    switch (pipeline) {
    case SessionActivity::Pipeline::transcription: name = SessionFiles::transcript; break;
    case SessionActivity::Pipeline::review: name = SessionFiles::transcriptCorrected; break;
    case SessionActivity::Pipeline::summary: name = SessionFiles::summary; break;
    case SessionActivity::Pipeline::semanticIndex: return false;
    }
    auto modified = FileSystem::current().modificationTime(root / session / std::string(name));
    if (!modified) return false;
    const auto sinceSeconds = std::chrono::duration<double>(since.time_since_epoch()).count();
    return *modified >= sinceSeconds;
}

} // namespace vellumo
