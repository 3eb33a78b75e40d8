/*
 * Runs live transcription for one recording at a time and hands the recording to the normal queue
 * when it ends. Start, tick and finish are submitted to liveExecutor_, which may block on models
 * and decoding, while shared state such as live_, liveFinish_, the engines and the queue is
 * touched in short steps on executor_. A session moves from beginLive, through updates delivered
 * to the handler, to finishLive, which saves the live transcript, queues the folder and frees the
 * engines if nothing else needs them. Sessions are matched by the folder's last path component.
 */
#include "pipeline/TranscriptionCoordinator.h"

#include "audio/RecordingSession.h"
#include "log/PipelineLog.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "transcription/LiveTranscriber.h"

#include <algorithm>

namespace vellumo {

namespace {

std::string liveFolderName(const std::filesystem::path& folder) { return folder.filename().string(); }

std::string liveErrorText(TranscriptionCoordinator::LiveError::Kind kind)
{
    switch (kind) {
    case TranscriptionCoordinator::LiveError::Kind::engineCannotTranscribePieces:
        return "the speech engine cannot transcribe live pieces";
    case TranscriptionCoordinator::LiveError::Kind::modelNotDownloaded:
        return "the speech model is not downloaded";
    }
    // Reached only by a value outside the named kinds, so the function still returns a text.
    return "live transcription is not possible";
}

} // namespace

TranscriptionCoordinator::LiveError::LiveError(Kind kind) : std::runtime_error(liveErrorText(kind)), kind_(kind) {}

// Static, so it can be asked without a coordinator. An engine setting that was never stored counts
// as able; only the stored name of parakeet rules live work out.
bool TranscriptionCoordinator::canTranscribeLive(const SettingsStore& defaults)
{
    if (!Settings::boolean(Settings::Key::transcriptionEnabled, defaults, true))
        return false;
    auto engine = defaults.string(Settings::Key::transcriptionEngine);
    return !engine || *engine != toString(TranscriptionEngineKind::parakeet);
}

bool TranscriptionCoordinator::checkLiveSpeakers(const std::string& session)
{
    if (!Settings::boolean(Settings::Key::diarizeSpeakers, defaults_, false))
        return false;
    const bool ready = modelReady_(ModelKey::diarizer());
    if (!ready)
        PipelineLog::transcriptionInfo("live speaker detection off: speaker model not downloaded", session);
    return ready;
}

bool TranscriptionCoordinator::checkLiveDrafts(const std::string& session)
{
    if (!Settings::boolean(Settings::Key::liveDraftEnabled, defaults_, true))
        return false;
    if (!modelReady_(ModelKey::liveDraft())) {
        PipelineLog::transcriptionInfo("live drafts off: draft model not downloaded", session);
        return false;
    }
    // Drafts need the speech model as well as the draft model. This second check logs nothing,
    // unlike the one above.
    return modelReady_(ModelKey::speech(Settings::transcriptionEngine(defaults_)));
}

// Leaves out the setting and the log line of checkLiveDrafts, because the draft provider repeats
// this check each time it is called while models are missing.
bool TranscriptionCoordinator::liveDraftModelsReady()
{
    return modelReady_(ModelKey::liveDraft()) && modelReady_(ModelKey::speech(Settings::transcriptionEngine(defaults_)));
}

// The wait for the previous ending happens on liveExecutor_, because finishLive needs executor_
// for its own last steps. Only the short beginLive step then runs on executor_.
std::future<bool> TranscriptionCoordinator::startLive(const std::filesystem::path& folder, std::vector<LiveTrack> tracks,
                                                      StartOffsets startOffsets)
{
    return liveExecutor_.submit([this, folder, tracks = std::move(tracks),
                                 startOffsets = std::move(startOffsets)]() mutable {
        // A new session never overlaps the ending of the previous one.
        auto ending = executor_.sync([this] { return liveFinish_ ? liveFinish_->task : std::shared_future<void>{}; });
        // A default-constructed future is not valid, which here means that no ending is in
        // progress.
        if (ending.valid())
            ending.wait();
        return executor_.sync([&] { return beginLive(folder, std::move(tracks), std::move(startOffsets)); });
    });
}

// Must run on executor_, as it reads and sets live_ directly. Returns false, with nothing changed,
// when a session already runs, there are no tracks, the settings rule live work out or the
// coordinator is stopping.
bool TranscriptionCoordinator::beginLive(const std::filesystem::path& folder, std::vector<LiveTrack> tracks,
                                         StartOffsets startOffsets)
{
    if (live_ || tracks.empty() || !canTranscribeLive(defaults_) || stopping_.isCancelled())
        return false;
    const std::string session = liveFolderName(folder);
    const bool speakersOn = checkLiveSpeakers(session);
    const bool draftsReady = checkLiveDrafts(session);

    // The transcriber holds the coordinator weakly: once it is going away, providers fail and
    // updates are dropped.
    auto coordinatorOf = [sink = progressSink_]() -> TranscriptionCoordinator* {
        // The target is read under the sink's lock, and a cleared target becomes a
        // CancellationError in whichever provider asked.
        std::lock_guard lock(sink->lock);
        if (!sink->target)
            throw CancellationError();
        return sink->target;
    };

    LiveTranscriber::Configuration c;
    c.dir = folder;
    c.offsetsMs = std::move(startOffsets);
    c.tracks = std::move(tracks);
    c.engine = [coordinatorOf] { return coordinatorOf()->liveEngine(); };
    c.speechModelReady = [&defaults = defaults_, modelReady = modelReady_] {
        return modelReady(ModelKey::speech(Settings::transcriptionEngine(defaults)));
    };
    if (speakersOn)
        c.speakers = LiveSpeakers{makeDiarizer_(), "system"};
    // Evaluated on each call, so plugging in or changing the setting takes effect mid-session.
    // With the setting on and the machine on battery it gives true; with the setting off the power
    // source is not even asked.
    c.powerHeld = [&defaults = defaults_, isOnACPower = isOnACPower_] {
        return Settings::boolean(Settings::Key::llmCorrectionRequiresPower, defaults, false) && !isOnACPower();
    };
    c.enabled = [&defaults = defaults_] { return canTranscribeLive(defaults); };
    c.wanted = [&defaults = defaults_] { return Settings::boolean(Settings::Key::liveTranscriptOn, defaults, false); };
    c.onUpdate = [sink = progressSink_](const LiveTranscriptUpdate& update) {
        // The lock covers both the test of the target and the post. The handler itself runs later
        // on executor_, so the thread reporting an update does not wait for it.
        std::lock_guard lock(sink->lock);
        if (TranscriptionCoordinator* target = sink->target)
            target->executor_.post([target, update] { target->deliverLiveUpdate(update); });
    };
    // Three cases: models present gives a direct provider; drafts wanted but models missing gives
    // one that checks again on each call and throws LiveDraftNotReady until they arrive; drafts
    // switched off leaves draftEngine unset.
    if (draftsReady) {
        c.draftEngine = [coordinatorOf] { return coordinatorOf()->loadedDraftEngine(); };
    } else if (Settings::boolean(Settings::Key::liveDraftEnabled, defaults_, true)) {
        c.draftEngine = [coordinatorOf] {
            TranscriptionCoordinator* coordinator = coordinatorOf();
            if (!coordinator->liveDraftModelsReady())
                throw LiveDraftNotReady();
            return coordinator->loadedDraftEngine();
        };
    }
    c.draftsWaiting = !draftsReady;
    c.now = [&clock = clock_] { return clock.continuous(); };

    auto transcriber = std::make_shared<LiveTranscriber>(std::move(c));
    // Set before start(), so that an update posted by the transcriber finds the session that
    // deliverLiveUpdate compares it with.
    live_ = LiveSession{folder, transcriber};
    transcriber->start();
    PipelineLog::transcriptionInfo("live transcription started", session);
    return true;
}

std::future<void> TranscriptionCoordinator::tickLive()
{
    return liveExecutor_.submit([this] {
        // Takes a shared copy on executor_, which keeps the transcriber alive through the tick
        // even if live_ is cleared meanwhile.
        auto transcriber = executor_.sync([this] { return live_ ? live_->transcriber : nullptr; });
        if (transcriber)
            transcriber->tickNow().wait();
    });
}

// The swap happens on executor_, where updates are delivered too, so the handler needs no lock of
// its own.
std::future<void> TranscriptionCoordinator::setLiveHandler(LiveHandler handler)
{
    return executor_.submit([this, handler = std::move(handler)]() mutable { liveHandler_ = std::move(handler); });
}

void TranscriptionCoordinator::deliverLiveUpdate(const LiveTranscriptUpdate& update)
{
    if (liveHandler_)
        liveHandler_(update);
    // Engines are given back early only for the final update of the current session. A running
    // drain still needs engine_, and a late update from an earlier session must not take the
    // engines of a newer one.
    if (!update.stopped || draining_ || !live_ || liveFolderName(live_->folder) != update.session)
        return;
    // Nothing more will be transcribed live: give the memory back now. The session stays
    // until it is finished.
    auto engine = std::move(engine_);
    // Moving the engines out leaves the members null, so a later loadedDraftEngine call builds a
    // new draft engine rather than returning one that is being released.
    auto draft = std::move(draftEngine_);
    if (!engine && !draft)
        return;
    // The drain executor is idle while no drain runs; a release may wait for a decode to stop.
    drainExecutor_.post([engine = std::move(engine), draft = std::move(draft)] {
        for (TranscriptionEngine* each : {static_cast<TranscriptionEngine*>(engine.get()),
                                          static_cast<TranscriptionEngine*>(draft.get())}) {
            if (!each)
                continue;
            try {
                each->release().get();
            } catch (...) {
                // A failed release leaves nothing to do.
            }
        }
    });
}

// Provider for the transcriber. The model check is made only when no engine is loaded, and its
// failure is logged on executor_ because the log line reads live_. An engine that lacks the
// PieceTranscribing interface ends in a LiveError instead of a null result.
std::shared_ptr<PieceTranscribing> TranscriptionCoordinator::liveEngine()
{
    const bool loaded = executor_.sync([this] { return engine_ != nullptr; });
    if (!loaded) {
        const auto kind = Settings::transcriptionEngine(defaults_);
        if (!modelReady_(ModelKey::speech(kind))) {
            executor_.sync([&] {
                PipelineLog::log(PipelineStage::transcription, PipelineSeverity::warn,
                                 live_ ? std::optional(liveFolderName(live_->folder)) : std::nullopt,
                                 PipelinePrivacy::safe,
                                 "live transcription off: " + std::string(toString(kind)) + " model not downloaded");
            });
            throw LiveError(LiveError::Kind::modelNotDownloaded);
        }
    }
    auto pieces = std::dynamic_pointer_cast<PieceTranscribing>(loadedEngine());
    if (!pieces)
        throw LiveError(LiveError::Kind::engineCannotTranscribePieces);
    return pieces;
}

// Creates the draft engine on executor_ but prepares it outside, so a slow load does not hold up
// other state changes. If prepare fails, the exception leaves through get() and nothing is stored,
// so the next call tries again.
std::shared_ptr<PieceTranscribing> TranscriptionCoordinator::loadedDraftEngine()
{
    std::shared_ptr<PieceTranscribing> made;
    auto present = executor_.sync([&]() -> std::shared_ptr<PieceTranscribing> {
        if (draftEngine_)
            return draftEngine_;
        if (makeDraftEngine_)
            made = makeDraftEngine_();
        return nullptr;
    });
    if (present)
        return present;
    // Covers both a missing factory and a factory that returned null.
    if (!made)
        throw LiveDraftNotReady();
    made->prepare().get();
    return executor_.sync([&] {
        // Another caller may have stored an engine during prepare. The first one stored wins and
        // both callers get that same engine.
        if (!draftEngine_)
            draftEngine_ = made;
        return draftEngine_;
    });
}

// Must run on executor_. An older entry for the same folder name is removed first, so a queue of
// A, B, C becomes C, A, B when C is put first, without a duplicate.
void TranscriptionCoordinator::queueFirst(const std::filesystem::path& folder)
{
    const std::string name = liveFolderName(folder);
    std::erase_if(queue_, [&](const std::filesystem::path& queued) { return liveFolderName(queued) == name; });
    queue_.push_front(folder);
    publishActivity();
}

// Works in three steps: detach the session on executor_, finish and save it on liveExecutor_, then
// queue the recording and settle the engines on executor_.
std::future<void> TranscriptionCoordinator::finishLive(const std::filesystem::path& folder, bool finished, bool enqueue)
{
    return liveExecutor_.submit([this, folder, finished, enqueue] {
        const std::string name = liveFolderName(folder);
        // Call only inside executor_.sync. Draining is started even when this folder is not
        // queued, so entries already waiting get their turn.
        auto queueIfWanted = [&] {
            if (enqueue && Settings::boolean(Settings::Key::transcriptionEnabled, defaults_, true))
                queueFirst(folder);
            startDraining();
        };
        struct Ending {
            std::shared_ptr<LiveTranscriber> transcriber;
            bool transcribeRest = false;
            std::uint64_t id = 0;
        };
        auto done = std::make_shared<std::promise<void>>();
        auto ending = executor_.sync([&]() -> std::optional<Ending> {
            // Without a matching live session there is nothing to end, but the recording is still
            // queued.
            if (!live_ || liveFolderName(live_->folder) != name) {
                queueIfWanted();
                return std::nullopt;
            }
            // live_ is cleared and liveFinish_ set in the same executor_ step, so startLive sees
            // either the running session or its ending, never a gap between them.
            Ending ending{std::move(live_->transcriber), false, nextEndingID_++};
            live_.reset();
            // The untranscribed remainder is worked off only for a finished recording, and not on
            // battery when the power setting is on. Finished, setting on and no AC power gives
            // false.
            ending.transcribeRest =
                finished
                && (!Settings::boolean(Settings::Key::llmCorrectionRequiresPower, defaults_, false) || isOnACPower_());
            liveFinish_ = LiveEnding{folder, done->get_future().share(), ending.id};
            return ending;
        });
        if (!ending)
            return;
        {
            // Whatever happens here, a session waiting to start is let go.
            struct Signal {
                std::shared_ptr<std::promise<void>> done;
                // The destructor also runs when finish() throws, so a startLive waiting on the
                // shared future is released either way.
                ~Signal() { done->set_value(); }
            } signal{done};
            // Runs outside executor_, because the engine providers from beginLive go through
            // executor_.sync and could otherwise wait on a thread that waits for them.
            LiveTranscriptFile file = ending->transcriber->finish(ending->transcribeRest);
            ending->transcriber.reset();
            auto draft = executor_.sync([this] { return std::move(draftEngine_); });
            if (draft) {
                try {
                    draft->release().get();
                } catch (...) {
                    // A failed release leaves nothing to do.
                }
            }
            // No engine ever ran: there is nothing live to keep.
            if (!file.engine.empty()) {
                // A failed save is only logged, so the recording still reaches the queue below.
                try {
                    file.write(folder);
                } catch (const std::exception& error) {
                    PipelineLog::logError(PipelineStage::transcription, PipelineSeverity::warn, name, error,
                                          [](const std::string& detail) {
                                              return "live transcript could not be saved: " + detail;
                                          });
                }
            }
        }

        auto [idle, engine] = executor_.sync([&] {
            // The waiting start was released before this step, so the id makes sure that only this
            // ending's own entry is cleared.
            if (liveFinish_ && liveFinish_->id == ending->id)
                liveFinish_.reset();
            PipelineLog::transcriptionInfo("live transcription finished", name);
            queueIfWanted();
            // Judged after queueing: if a drain has begun or another session is live or ending,
            // engine_ stays loaded for it.
            const bool idle = !draining_ && !live_ && !liveFinish_;
            return std::pair{idle, idle ? std::move(engine_) : nullptr};
        });
        if (!idle)
            return;
        if (engine) {
            try {
                engine->release().get();
            } catch (...) {
                // A failed release leaves nothing to do.
            }
        }
        // The idle status goes out only after the engine is released, and not at all when other
        // work goes on.
        executor_.sync([this] {
            if (statusHandler_)
                statusHandler_(Status::idle());
        });
    });
}

} // namespace vellumo
