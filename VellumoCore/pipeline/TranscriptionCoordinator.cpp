/*
 * Transcribes recorded sessions one at a time from a queue of folders. Calls from outside become
 * short tasks on executor_, which looks after the queue, the active job, the reported activity and
 * the loaded models without a lock. The long waits for downloads and transcription happen in
 * drain() on drainExecutor_, which steps back onto executor_ whenever it needs that state.
 * startDraining() is the one gate to a drain, so whatever changes the queue or lifts an obstacle
 * calls it. A user's cancel and a stall both stop a job through its token, and drain() then tells
 * them apart to choose the marker file.
 */
#include "pipeline/TranscriptionCoordinator.h"

#include "downloads/DownloadFailure.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/MeetingRef.h"
#include "foundation/FileSystem.h"
#include "log/PipelineLog.h"
#include "notifications/FailureNotice.h"
#include "notifications/VellumoNotification.h"
#include "sessions/SessionStore.h"
#include "settings/Settings.h"
#include "transcription/TranscriptionStalledError.h"

#include <algorithm>

namespace vellumo {

namespace {

// The last part of the path identifies a session in the queue, the active job and the activity
// list, so two paths ending in the same name count as the same session.
std::string folderName(const std::filesystem::path& folder)
{
    return folder.filename().string();
}

void info(const std::string& message, const std::optional<std::string>& session)
{
    PipelineLog::transcriptionInfo(message, session);
}

// The file is empty because its presence is the message. A failed write is ignored, and the caller
// carries on as if the marker were there.
void writeMarker(const std::filesystem::path& folder, std::string_view name)
{
    (void)FileSystem::current().writeFile(folder / name, "");
}

} // namespace

TranscriptionCoordinator::TranscriptionCoordinator(MakeEngine makeEngine, MakeDiarizer makeDiarizer,
                                                   MakeDraftEngine makeDraftEngine, IsOnACPower isOnACPower,
                                                   SettingsStore& defaults, Duration stallTimeout,
                                                   ModelReady modelReady, Services services)
    : makeEngine_(std::move(makeEngine)), makeDiarizer_(std::move(makeDiarizer)),
      makeDraftEngine_(std::move(makeDraftEngine)), isOnACPower_(std::move(isOnACPower)), defaults_(defaults),
      stallTimeout_(stallTimeout), modelReady_(std::move(modelReady)),
      clock_(services.clock ? *services.clock : Clock::system()), notifications_(services.notifications),
      heartbeat_(std::make_shared<Heartbeat>(clock_)), progressSink_(std::make_shared<ProgressSink>())
{
    // Progress handlers keep the sink, not the coordinator, so a late report from an engine finds
    // either a live target or null.
    progressSink_->target = this;
}

TranscriptionCoordinator::~TranscriptionCoordinator()
{
    {
        // Done first and under the sink's lock: a handler that is just posting finishes before
        // this, and later reports are dropped instead of reaching a coordinator that is going
        // away.
        std::lock_guard lock(progressSink_->lock);
        progressSink_->target = nullptr;
    }
    stopping_.cancel();
    // The live parts are moved out on the executor but ended on this thread. Ending them on the
    // executor would block the very queue their last calls need.
    auto [live, ending] = executor_.sync([this] {
        if (activeJob_)
            activeJob_->token.cancel();
        return std::pair{std::move(live_), std::move(liveFinish_)};
    });
    // The transcriber's loop and tick, and an ending under way, still call into the coordinator.
    live.reset();
    if (ending)
        ending->task.wait();
    // drainExecutor_ is destroyed first and finishes the loop, whose waits all end on stopping_.
}

// Handlers are replaced on the executor that calls them, so none changes in the middle of a call.
// The future becomes ready once the new one is in effect.
std::future<void> TranscriptionCoordinator::setStatusHandler(StatusHandler handler)
{
    return executor_.submit([this, handler = std::move(handler)]() mutable { statusHandler_ = std::move(handler); });
}

std::future<void> TranscriptionCoordinator::setSessionChangedHandler(SessionChangedHandler handler)
{
    return executor_.submit(
        [this, handler = std::move(handler)]() mutable { sessionChangedHandler_ = std::move(handler); });
}

std::future<void> TranscriptionCoordinator::setActivityHandler(ActivityHandler handler)
{
    return executor_.submit([this, handler = std::move(handler)]() mutable { activityHandler_ = std::move(handler); });
}

std::future<void> TranscriptionCoordinator::setEnsureModels(EnsureModels ensureModels)
{
    return executor_.submit([this, ensure = std::move(ensureModels)]() mutable { ensureModels_ = std::move(ensure); });
}

std::future<bool> TranscriptionCoordinator::isIdle()
{
    // A queue that is held back by a missing model, battery power or a live session is not idle,
    // although isDraining() answers false for it.
    return executor_.submit([this] { return !draining_ && queue_.empty(); });
}

std::future<bool> TranscriptionCoordinator::isDraining()
{
    return executor_.submit([this] { return draining_; });
}

std::string TranscriptionCoordinator::engineSetting() const
{
    return std::string(toString(Settings::transcriptionEngine(defaults_)));
}

std::vector<ModelKey> TranscriptionCoordinator::requiredModels() const
{
    // drain() asks for the models in this order, so the speech model comes first and the diarizer
    // only when speakers are to be told apart, which is off by default.
    std::vector<ModelKey> keys{ModelKey::speech(Settings::transcriptionEngine(defaults_))};
    if (Settings::boolean(Settings::Key::diarizeSpeakers, defaults_, false))
        keys.push_back(ModelKey::diarizer());
    return keys;
}

std::chrono::seconds TranscriptionCoordinator::modelRetryDelay(int failures)
{
    constexpr std::chrono::seconds first{60};
    constexpr std::chrono::seconds longest{30 * 60};
    if (failures <= 1) return first;
    // The wait doubles with each failure: 60 s, 120 s, 240 s, 480 s, 960 s. A sixth failure gives
    // 60 * 32 = 1920 s, which the cap turns into 1800 s. Stopping at five doublings also keeps the
    // shift small however long the failures go on.
    const int doublings = std::min(failures - 1, 5);
    return std::min(first * (1 << doublings), longest);
}

bool TranscriptionCoordinator::powerHeld() const
{
    // Holds work back only when the setting is on and the computer is not on mains power. With the
    // setting absent nothing is held.
    return Settings::boolean(Settings::Key::llmCorrectionRequiresPower, defaults_, false) && !isOnACPower_();
}

std::future<void> TranscriptionCoordinator::enqueue(const std::filesystem::path& folder)
{
    // An explicit request: unlike enqueueIfAbsent() it does not look at the transcriptionEnabled
    // setting, and it clears the markers of an earlier failure or cancel so the session starts
    // fresh.
    return executor_.submit([this, folder] {
        std::string name = folderName(folder);
        // A retry of a session that is already waiting or running would transcribe it twice at once.
        bool tracked = (activeJob_ && activeJob_->session == name)
                       || std::any_of(queue_.begin(), queue_.end(),
                                      [&](const std::filesystem::path& queued) { return folderName(queued) == name; });
        // Asked for by the user: the models are tried again now, whatever the wait.
        const bool wasWaitingForModel = modelRetryAt_.has_value();
        modelRetryAt_.reset();
        if (tracked) {
            // The session is already queued, but the wait for the model has just been lifted, so
            // the drain is started for it here instead of at the next timer.
            if (wasWaitingForModel) {
                startDraining();
                publishActivity();
            }
            return;
        }
        (void)FileSystem::current().removeFile(folder / SessionStore::File::transcribeFailed);
        (void)FileSystem::current().removeFile(folder / SessionStore::File::transcribeCancelled);
        FailureNotice::clearMarker(folder);
        queue_.push_back(folder);
        startDraining();
        publishActivity();
    });
}

std::future<void> TranscriptionCoordinator::networkReturned()
{
    return executor_.submit([this] {
        // Without a pending retry there is nothing to hurry. The timer already scheduled stays in
        // place, but finds modelRetryAt_ empty and does nothing.
        if (!modelRetryAt_) return;
        modelRetryAt_.reset();
        info("network came back: the models are asked for again", std::nullopt);
        startDraining();
        publishActivity();
    });
}

std::future<void> TranscriptionCoordinator::enqueueIfAbsent(const std::filesystem::path& folder, bool front)
{
    return executor_.submit([this, folder, front] {
        if (!Settings::boolean(Settings::Key::transcriptionEnabled, defaults_, true))
            return;
        std::string name = folderName(folder);
        if (std::any_of(queue_.begin(), queue_.end(),
                        [&](const std::filesystem::path& queued) { return folderName(queued) == name; }))
            return;
        if (front)
            queue_.push_front(folder);
        else
            queue_.push_back(folder);
        startDraining();
        publishActivity();
    });
}

std::future<void> TranscriptionCoordinator::enqueueUntranscribed(const std::filesystem::path& root)
{
    return executor_.submit([this, root] {
        if (!Settings::boolean(Settings::Key::transcriptionEnabled, defaults_, true))
            return;
        std::vector<DirectoryEntry> entries;
        // A root that cannot be listed counts as empty. The call still goes on to startDraining()
        // for what is already queued.
        if (FileSystem::current().listDirectory(root, entries))
            entries.clear();
        std::vector<std::filesystem::path> folders;
        for (const DirectoryEntry& entry : entries)
            folders.push_back(root / entry.name);
        std::vector<std::filesystem::path> pending;
        // Only pending sessions are taken, so those in another state are not picked up again by
        // themselves.
        for (const Session& session : SessionStore::readSessions(folders))
            if (session.status == SessionStatus::pending)
                pending.push_back(session.url);
        std::reverse(pending.begin(), pending.end());
        std::size_t appended = 0;
        for (const auto& folder : pending) {
            std::string name = folderName(folder);
            // The active job has left the queue, so both places are checked. Folders appended
            // earlier in this loop are seen too.
            bool tracked = (activeJob_ && activeJob_->session == name)
                           || std::any_of(queue_.begin(), queue_.end(),
                                          [&](const std::filesystem::path& q) { return folderName(q) == name; });
            if (tracked)
                continue;
            queue_.push_back(folder);
            ++appended;
        }
        if (appended > 0)
            info("resuming " + std::to_string(appended) + " untranscribed session(s)", std::nullopt);
        // Called even when nothing was appended, because folders queued earlier may have been held
        // back by power or a live session that no longer stands in the way.
        startDraining();
        publishActivity();
    });
}

std::future<void> TranscriptionCoordinator::cancel(const std::filesystem::path& folder)
{
    return executor_.submit([this, folder] {
        std::string name = folderName(folder);
        // For a running job only the token is cancelled. drain() writes the cancelled marker once
        // the transcription has actually stopped, so the marker does not appear while work is
        // still going on.
        if (activeJob_ && activeJob_->session == name) {
            info("cancelling in-flight transcription", name);
            activeJob_->token.cancel();
            return;
        }
        auto queued = std::find_if(queue_.begin(), queue_.end(),
                                   [&](const std::filesystem::path& q) { return folderName(q) == name; });
        if (queued == queue_.end())
            return;
        std::filesystem::path found = *queued;
        queue_.erase(queued);
        // A queued session has no job that could write the marker later, so it is written here at
        // once.
        writeMarker(found, SessionStore::File::transcribeCancelled);
        info("cancelled while queued", name);
        publishActivity();
    });
}

void TranscriptionCoordinator::startDraining()
{
    // A live session keeps the engine to itself until it has ended.
    if (draining_ || queue_.empty() || stopping_.isCancelled() || live_ || liveFinish_)
        return;
    // New recordings join the queue during the wait without triggering another download attempt.
    // The timer, enqueue() and networkReturned() clear modelRetryAt_ before they call this.
    if (modelRetryAt_ && clock_.now() < *modelRetryAt_)
        return;
    if (powerHeld()) {
        info("transcription skipped: on battery", std::nullopt);
        return;
    }
    // Set before the loop is posted, so a second call arriving in between does not start a second
    // drain.
    draining_ = true;
    lastFailure_.reset();
    drainExecutor_.post([this] { drain(); });
}

void TranscriptionCoordinator::publishActivity()
{
    if (!activityHandler_)
        return;
    std::vector<SessionActivity> list;
    // The active session goes first and has no queue position; the waiting ones are numbered from
    // 1 behind it.
    if (active_)
        list.push_back(*active_);
    // Power is checked when a drain starts, not between its sessions, so during a drain the
    // waiting folders keep their numbers even on battery.
    bool numbered = draining_ || !powerHeld();
    std::int64_t position = 0;
    for (const auto& folder : queue_) {
        ++position;
        // A missing model outranks the other reasons: while a retry is pending all queued folders
        // show that wait, whatever their position or the power state.
        auto stage = modelRetryAt_ ? SessionActivity::Stage::waitingForModel(missingModel_)
                     : numbered    ? SessionActivity::Stage::queued(position)
                                   : SessionActivity::Stage::waitingForPower();
        list.push_back({folderName(folder), SessionActivity::Pipeline::transcription, std::move(stage), std::nullopt});
    }
    activityHandler_(list);
}

void TranscriptionCoordinator::setActivity(std::optional<SessionActivity> activity)
{
    active_ = std::move(activity);
    // Every change of activity counts as a sign of life, so the stall clock starts again when a
    // new stage begins.
    heartbeat_->beat();
    publishActivity();
}

void TranscriptionCoordinator::applyProgress(const std::string& session, const SessionActivity::Stage& stage,
                                             double fraction)
{
    // Reports of a unit that is over, or that arrive out of order, change nothing.
    if (!active_ || active_->session != session || active_->stage != stage
        || (active_->fraction && *active_->fraction > fraction))
        return;
    setActivity(SessionActivity{session, SessionActivity::Pipeline::transcription, stage, fraction});
}

std::function<void(double)> TranscriptionCoordinator::progressHandler(std::string session,
                                                                      SessionActivity::Stage stage,
                                                                      std::shared_ptr<PercentGate> gate,
                                                                      TranscriptionWorkPlan plan, std::int64_t position)
{
    auto plannedProgress = std::make_shared<TranscriptionWorkPlan>(std::move(plan));
    return [sink = progressSink_, heartbeat = heartbeat_, session = std::move(session), stage = std::move(stage),
            gate = std::move(gate), plannedProgress, position](double fraction) {
        // The beat comes before the gate: progress too small to be shown still proves that the
        // engine is working and must hold off the stall watch.
        heartbeat->beat();
        if (!gate->shouldReport(fraction))
            return;
        // The engine reports the fraction of one unit; the plan turns it into the fraction of the
        // whole job, which is what the activity shows.
        double overall = plannedProgress->progress(position, fraction);
        // The lock covers both the check and the post, so the destructor cannot clear the target
        // between them.
        std::lock_guard lock(sink->lock);
        if (TranscriptionCoordinator* target = sink->target)
            target->executor_.post(
                [target, session, stage, overall] { target->applyProgress(session, stage, overall); });
    };
}

void TranscriptionCoordinator::scheduleWatch(std::uint64_t generation)
{
    // Ten checks per timeout: with a timeout of 10 minutes it looks every minute, so a stall is
    // noticed roughly 10 to 11 minutes after the last beat.
    executor_.postAfter(stallTimeout_ / 10, [this, generation] { watchTick(generation); });
}

void TranscriptionCoordinator::watchTick(std::uint64_t generation)
{
    // The generation ends the watch of a finished job: a tick scheduled for job 4 stops here once
    // job 5 is active, so only one watch keeps running.
    if (!activeJob_ || activeJob_->generation != generation || activeJob_->token.isCancelled())
        return;
    const std::string& session = activeJob_->session;
    // Silence counts only in the transcribing stage. Preparing a model may take longer than the
    // timeout without the job being stopped.
    bool stalled = active_ && active_->session == session
                   && active_->stage.is<SessionActivity::Stage::Transcribing>()
                   && heartbeat_->elapsed() >= stallTimeout_;
    if (!stalled) {
        scheduleWatch(generation);
        return;
    }
    // Noted before the token is cancelled, because drain() would otherwise take the cancelled
    // token for a user's cancel and write the wrong marker.
    stalledSession_ = session;
    PipelineLog::log(PipelineStage::transcription, PipelineSeverity::error, session, PipelinePrivacy::safe,
                     "no progress for " + TranscriptionStalledError::durationText(stallTimeout_) + ", stopping the job");
    activeJob_->token.cancel();
}

void TranscriptionCoordinator::drain()
{
    while (true) {
        // Checked before each session, so a live session that has begun meanwhile gets the engine
        // after the current job and the rest of the queue stays where it is.
        bool proceed = executor_.sync([this] {
            if (stopping_.isCancelled()) {
                draining_ = false;
                return false;
            }
            return !queue_.empty() && !live_ && !liveFinish_;
        });
        if (stopping_.isCancelled())
            return;
        if (!proceed)
            break;

        // The hook is copied out and called on this thread, so a long download does not block
        // enqueue, cancel or the status queries on executor_.
        EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
        if (ensure) {
            // One model at a time, so that the wait names the one that is missing.
            std::optional<ModelKey> asked;
            try {
                for (const ModelKey& key : executor_.sync([this] { return requiredModels(); })) {
                    asked = key;
                    awaitCancellable(ensure({key}), stopping_);
                }
            } catch (const CancellationError&) {
                return;
            } catch (...) {
                const std::string reason = DownloadFailure::logText(std::current_exception());
                executor_.sync([this, &asked, &reason] {
                    missingModel_ = asked;
                    // Not again on every new recording: the queue waits, then asks once more.
                    const auto delay = modelRetryDelay(++modelFailures_);
                    // The failure count is raised first, so the first failure gives
                    // modelRetryDelay(1), 60 s, and the third gives 240 s.
                    modelRetryAt_ = clock_.now() + delay;
                    const auto generation = ++modelRetryGeneration_;
                    // The generation lets a later failure replace an earlier timer: if a user's
                    // retry fails again, the old timer finds a newer number and leaves the new
                    // wait alone.
                    executor_.postAfter(delay, [this, generation] {
                        if (generation != modelRetryGeneration_ || !modelRetryAt_) return;
                        modelRetryAt_.reset();
                        startDraining();
                        publishActivity();
                    });
                    PipelineLog::log(PipelineStage::transcription, PipelineSeverity::warn, std::nullopt,
                                     PipelinePrivacy::safe,
                                     (asked ? asked->id() : std::string("model")) + " download failed (" + reason
                                         + "), leaving " + std::to_string(queue_.size())
                                         + " session(s) queued; next try in " + std::to_string(delay.count()) + " s");
                    draining_ = false;
                    // The queue shows it waits before it says it is idle, so whoever waits for
                    // idle sees the wait.
                    publishActivity();
                    if (statusHandler_)
                        statusHandler_(Status::idle());
                });
                return;
            }
            // A model that arrived ends the run of failures, so the next failure starts at 60 s
            // again. The queue is checked once more because sessions may have been cancelled
            // during the download.
            if (executor_.sync([this] {
                    modelFailures_ = 0;
                    missingModel_.reset();
                    return queue_.empty();
                }))
                break;
        }

        struct Started {
            std::filesystem::path folder;
            std::string session;
            CancellationToken token;
        };
        // Taking the folder off the queue and making it the active job happen in one task, so
        // enqueue() and cancel() find a session in one place or the other and never in neither.
        std::optional<Started> job = executor_.sync([this]() -> std::optional<Started> {
            if (stopping_.isCancelled() || queue_.empty())
                return std::nullopt;
            Started started{queue_.front(), folderName(queue_.front()), {}};
            queue_.pop_front();
            if (statusHandler_)
                statusHandler_(Status::transcribing(started.session, static_cast<std::int64_t>(queue_.size())));
            setActivity(SessionActivity{started.session, SessionActivity::Pipeline::transcription,
                                        SessionActivity::Stage::preparingModel(), std::nullopt});
            activeJob_ = ActiveJob{started.session, started.token, ++jobGeneration_};
            scheduleWatch(jobGeneration_);
            return started;
        });
        if (!job)
            break;
        auto started = clock_.now();

        std::exception_ptr error;
        try {
            transcribeSession(job->folder, job->token);
        } catch (...) {
            error = std::current_exception();
        }

        // A job cut short by shutdown gets no marker, since it was neither cancelled by the user
        // nor failed by itself.
        if (error && !stopping_.isCancelled()) {
            // The stall is asked for first because its token is cancelled too. It is reported as a
            // stall error instead of the error that the stopped transcription threw.
            bool stalled = executor_.sync([&] { return stalledSession_ == job->session; });
            if (!stalled && job->token.isCancelled()) {
                writeMarker(job->folder, SessionStore::File::transcribeCancelled);
                info("cancelled", job->session);
            } else {
                failJob(job->folder, job->session,
                        stalled ? std::make_exception_ptr(TranscriptionStalledError(stallTimeout_)) : error, started);
            }
        }
        executor_.sync([this] {
            // With no active job the pending watch tick ends by itself. stalledSession_ must be
            // cleared too, or a cancel of the same session in a later run would count as a stall.
            activeJob_.reset();
            setActivity(std::nullopt);
            stalledSession_.reset();
        });
        if (stopping_.isCancelled())
            return;
    }

    // The loop has ended: give the models back once for the whole drain.
    // A live session started meanwhile keeps the speech engine loaded.
    auto [engine, diarizer] = executor_.sync([this] {
        // The models are moved out on the executor and released here, so a later request loads
        // afresh instead of picking up one that is being given back. The diarizer goes in either
        // case.
        std::shared_ptr<TranscriptionEngine> engine;
        if (!live_ && !liveFinish_)
            engine = std::move(engine_);
        return std::pair{std::move(engine), std::move(diarizer_)};
    });
    std::vector<std::future<void>> releases;
    if (engine)
        releases.push_back(engine->release());
    if (diarizer)
        releases.push_back(diarizer->release());
    for (auto& release : releases) {
        try {
            awaitCancellable(release, stopping_);
        } catch (...) {
            // A release that fails leaves nothing for the coordinator to do.
        }
    }
    executor_.sync([this] {
        // The status of the drain is sent before startDraining(), which clears lastFailure_ when
        // it begins another.
        if (statusHandler_)
            statusHandler_(lastFailure_ ? Status::failed(*lastFailure_) : Status::idle());
        // Must be false before the call below, which declines while a drain is marked as running.
        // That call picks up folders queued while the models were being released.
        draining_ = false;
        startDraining();
    });
}

void TranscriptionCoordinator::failJob(const std::filesystem::path& folder, const std::string& session,
                                       std::exception_ptr error, std::chrono::system_clock::time_point started)
{
    auto now = clock_.now();
    PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::error, session, error,
                          [](const std::string& detail) { return "transcription failed: " + detail; }, now);
    Analytics::capture(now, [&]() -> AnalyticsEvent {
        // Stands for an error that does not derive from std::exception, which describe() cannot
        // take.
        std::pair<AnalyticsToken, std::int64_t> failure{AnalyticsToken::fromText("unknown"), 1};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure = AnalyticsFailure::describe(e);
        } catch (...) {
        }
        return AnalyticsEvent::ErrorOccurred{PipelineStage::transcription, AnalyticsToken::literal("transcribe_failed"),
                                             failure.first, failure.second, false};
    });
    writeMarker(folder, SessionStore::File::transcribeFailed);
    Analytics::capture(now, [&]() -> AnalyticsEvent {
        // The duration is cut to whole seconds, so a job that failed after 59.9 s counts as 59.
        return AnalyticsEvent::TranscriptionFinished{
            AnalyticsEvent::Outcome::failed, AnalyticsToken::fromText(engineSetting()),
            std::chrono::duration_cast<std::chrono::seconds>(now - started).count(), 0, false,
            MeetingRef::make(session, AnalyticsConsent::anonymousID(defaults_))};
    });
    // Kept until the end of the drain, where it turns the closing status from idle into failed.
    executor_.sync([&] { lastFailure_ = session; });
    // A user's cancel never reaches here, so the notice is silenced only by the markers.
    FailureNotice::announce(folder, false, [&] {
        VellumoNotification::post(VellumoNotification::TranscriptionFailed{session}, notifications_);
    });
}

std::future<void> TranscriptionCoordinator::releaseEngine()
{
    // Moved out on the executor, so two calls cannot release the same engine: the second finds
    // none and gets a future that is already ready.
    auto engine = executor_.sync([this] { return std::move(engine_); });
    if (!engine) {
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
    return engine->release();
}

// Engine loading.

TranscriptionCoordinator::EngineLoad& TranscriptionCoordinator::startEngineLoad()
{
    // Runs on executor_ from loadedEngine(), which has found neither a loaded engine nor a usable
    // load. It starts the preparation without waiting, so the executor stays free.
    std::shared_ptr<TranscriptionEngine> engine = makeEngine_();
    std::optional<std::string> session = active_ ? std::optional(active_->session) : std::nullopt;
    if (auto unknown = Settings::unknownTranscriptionEngine(defaults_))
        PipelineLog::log(PipelineStage::transcription, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                         "unknown transcription engine \"" + *unknown + "\"; using " + engine->name());
    if (statusHandler_)
        statusHandler_(Status::preparingEngine());
    if (active_)
        setActivity(SessionActivity{active_->session, SessionActivity::Pipeline::transcription,
                                    SessionActivity::Stage::preparingModel(), std::nullopt});
    info("preparing " + engine->name() + " " + engine->model(), session);
    EngineLoad load;
    load.id = nextLoadID_++;
    // Shared because several callers can join the same load and each waits for its outcome.
    load.prepared = engine->prepare([](const ModelDownloadProgress&) {}).share();
    load.engine = std::move(engine);
    engineLoad_ = std::move(load);
    return *engineLoad_;
}

void TranscriptionCoordinator::abandonEngineLoad(std::uint64_t id)
{
    // The request is posted and may arrive after the load has ended or been replaced; the id keeps
    // it from counting against another load.
    if (!engineLoad_ || engineLoad_->id != id)
        return;
    // With two waiters, one that gives up leaves the load wanted (1 of 2). The second makes it 2
    // of 2 and marks it cancelled, so the next caller does not join it.
    engineLoad_->abandoned += 1;
    // Nobody wants the load any more; the next caller starts afresh.
    if (engineLoad_->abandoned >= engineLoad_->waiters)
        engineLoad_->cancelled = true;
}

std::shared_ptr<TranscriptionEngine> TranscriptionCoordinator::loadedEngine(const CancellationToken& token)
{
    struct Joined {
        std::shared_ptr<TranscriptionEngine> ready;
        std::uint64_t id = 0;
        std::shared_ptr<TranscriptionEngine> loading;
        std::shared_future<void> prepared;
    };
    // Finding the engine, joining a load and starting one are a single task, so two callers
    // arriving together share one load instead of preparing two engines.
    Joined joined = executor_.sync([this] {
        if (engine_)
            return Joined{engine_, 0, nullptr, {}};
        if (engineLoad_ && engineLoad_->cancelled)
            engineLoad_.reset();
        EngineLoad& load = engineLoad_ ? *engineLoad_ : startEngineLoad();
        load.waiters += 1;
        return Joined{nullptr, load.id, load.engine, load.prepared};
    });
    if (joined.ready)
        return joined.ready;

    bool abandoned = false;
    // Polls every 5 ms so that shutdown can break off the wait: check() ends it once stopping_ is
    // cancelled. The caller's own token only withdraws its share.
    while (joined.prepared.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        stopping_.check();
        // A cancelled caller gives up its share but still waits for the outcome.
        if (!abandoned && token.isCancelled()) {
            abandoned = true;
            executor_.post([this, id = joined.id] { abandonEngineLoad(id); });
        }
    }
    try {
        joined.prepared.get();
    } catch (...) {
        // The first waiter to see the failure clears the load, so the next call tries again. The
        // id check spares a newer load from a waiter that comes late.
        executor_.sync([&] {
            if (engineLoad_ && engineLoad_->id == joined.id)
                engineLoad_.reset();
        });
        throw;
    }
    executor_.sync([&] {
        // The first waiter to get here stores the engine; the others find the load gone and just
        // return the same one. An engine whose load has been replaced is returned to its caller
        // but not kept.
        if (engineLoad_ && engineLoad_->id == joined.id) {
            engineLoad_.reset();
            engine_ = joined.loading;
            info("prepared " + joined.loading->name(), active_ ? std::optional(active_->session) : std::nullopt);
        }
    });
    return joined.loading;
}

// Simpler than loadedEngine(): there is no shared load, and a cancelled token ends the wait at
// once instead of letting the preparation run to its outcome.
std::shared_ptr<SpeakerDiarizer> TranscriptionCoordinator::loadedDiarizer(const CancellationToken& token)
{
    std::shared_ptr<SpeakerDiarizer> made;
    auto present = executor_.sync([&]() -> std::shared_ptr<SpeakerDiarizer> {
        if (diarizer_)
            return diarizer_;
        made = makeDiarizer_();
        if (statusHandler_)
            statusHandler_(Status::preparingEngine());
        if (active_)
            setActivity(SessionActivity{active_->session, SessionActivity::Pipeline::transcription,
                                        SessionActivity::Stage::preparingModel(), std::nullopt});
        info("preparing " + made->model(), active_ ? std::optional(active_->session) : std::nullopt);
        return nullptr;
    });
    if (present)
        return present;
    // Waited for off the executor, and diarizer_ is set only afterwards, so a failed or cancelled
    // preparation leaves it empty and the next call makes a new one.
    awaitCancellable(made->prepare([](const ModelDownloadProgress&) {}), token);
    executor_.sync([&] {
        info("prepared " + made->model(), active_ ? std::optional(active_->session) : std::nullopt);
        diarizer_ = made;
    });
    return made;
}

} // namespace vellumo
