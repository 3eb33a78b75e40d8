/*
 * Runs the language-model review of session transcripts, either for one folder through review() or
 * for every folder that needs it through drain(). Both go through runRegistered, which makes the
 * job cancellable, then runReview, which settles the outcome, then correctTranscript, which does
 * the work window by window. The queue, the active entry, the jobs and the handlers are shared
 * between threads and are touched inside executor_.sync. Marker files in a session folder record a
 * failure or a cancellation, and they keep later passes from picking that folder up again.
 */
#include "summarising/CorrectionCoordinator.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsEvent.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/Iso8601.h"
#include "foundation/SharedQueues.h"
#include "language/LanguageModelHost.h"
#include "language/LanguageTaskRunner.h"
#include "log/PipelineLog.h"
#include "models/SystemMemory.h"
#include "sessions/Transcript.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summaries/CorrectedTranscript.h"
#include "summaries/CorrectionPolicy.h"
#include "summaries/ReviewParameters.h"
#include "summarising/CorrectionWindowing.h"
#include "summarising/FolderReading.h"
#include "summarising/QueueActivities.h"
#include "summarising/TranscriptCorrection.h"

#include <algorithm>
#include <system_error>

namespace vellumo {

namespace {

constexpr PipelineStage reviewStage = PipelineStage::review;

void logReviewInfo(const std::optional<std::string>& session, const std::string& message)
{
    PipelineLog::log(reviewStage, PipelineSeverity::info, session, PipelinePrivacy::safe, message);
}

void logReviewPair(PipelineSeverity severity, const std::string& session, const std::exception_ptr& error,
                   const std::string& prefix)
{
    PipelineLog::logError(reviewStage, severity, session, error, [&](const std::string& e) { return prefix + e; });
}

SessionActivity reviewActivity(const std::string& session, SessionActivity::Stage stage, std::optional<double> fraction)
{
    return {session, SessionActivity::Pipeline::review, std::move(stage), fraction};
}

} // namespace

// The base class is initialised before the member, so the lambda still sees the parameter before
// it is moved from. Rethrowing is the way to reach the message inside an exception_ptr. The
// pointer must not be null.
CorrectionCoordinator::ModelUnavailable::ModelUnavailable(std::exception_ptr underlying)
    : std::runtime_error([&] {
          try {
              std::rethrow_exception(underlying);
          } catch (const std::exception& e) {
              return std::string(e.what());
          } catch (...) {
              return std::string("the language model is unavailable");
          }
      }()),
      underlying(std::move(underlying))
{
}

// A physicalMemory of 0 means that the amount is asked of the system. The value feeds the choice
// of model in modelKind.
CorrectionCoordinator::CorrectionCoordinator(LanguageModelHost& host, std::function<bool()> isOnACPower,
                                             std::function<bool()> transcriptionIsIdle, SettingsStore& defaults,
                                             std::uint64_t physicalMemory)
    : host_(host), isOnACPower_(std::move(isOnACPower)), transcriptionIsIdle_(std::move(transcriptionIsIdle)),
      defaults_(defaults), physicalMemory_(physicalMemory ? physicalMemory : SystemMemory::physicalMemory()),
      executor_(SharedQueues::correctionCoordinator)
{
}

// Only requests the stops. A review in progress notices the request between windows, or when the
// current window throws.
CorrectionCoordinator::~CorrectionCoordinator()
{
    executor_.sync([this] {
        for (auto& [name, stop] : jobs_) stop->request_stop();
    });
}

void CorrectionCoordinator::setSessionChangedHandler(SessionChangedHandler handler)
{
    executor_.sync([&] { sessionChangedHandler_ = std::move(handler); });
}
void CorrectionCoordinator::setActivityHandler(ActivityHandler handler)
{
    executor_.sync([&] { activityHandler_ = std::move(handler); });
}
void CorrectionCoordinator::setEnsureModels(EnsureModels ensure)
{
    executor_.sync([&] { ensureModels_ = std::move(ensure); });
}

// Must run inside executor_.sync, because it reads active_ and pending_ without any protection of
// its own. The handler is therefore called on the executor too.
void CorrectionCoordinator::publish()
{
    if (activityHandler_) activityHandler_(queueActivities(active_, pending_, SessionActivity::Pipeline::review, false));
}

void CorrectionCoordinator::publishActivity()
{
    executor_.sync([this] { publish(); });
}

void CorrectionCoordinator::setActive(std::optional<SessionActivity> activity)
{
    executor_.sync([&] {
        active_ = std::move(activity);
        publish();
    });
}

LanguageModelKind CorrectionCoordinator::modelKind() const { return Settings::languageModel(defaults_, physicalMemory_); }

// Returns false when the marker cannot be written, which lets cancel leave a queued folder in the
// queue instead of showing it as cancelled.
bool CorrectionCoordinator::writeCancelledMarker(const std::filesystem::path& folder)
{
    if (auto error = FileSystem::current().writeFile(folder / cancelledMarker, "")) {
        PipelineLog::logError(reviewStage, PipelineSeverity::warn, FolderReading::name(folder), error,
                              [](const std::string& e) { return "cancel marker write failed: " + e; });
        return false;
    }
    return true;
}

// A running job is only asked to stop, and runReview writes the marker once the review has ended
// as cancelled. A queued folder gets its marker here. The marker is what counts, because drain
// works from its own copy of the list and would not notice a removal from pending_ alone.
void CorrectionCoordinator::cancel(const std::filesystem::path& folder)
{
    const std::string name = FolderReading::name(folder);
    bool queued = executor_.sync([&] {
        if (auto job = jobs_.find(name); job != jobs_.end()) {
            logReviewInfo(name, "cancelling in-flight review");
            job->second->request_stop();
            return false;
        }
        return std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return FolderReading::name(p) == name; });
    });
    if (!queued || !writeCancelledMarker(folder)) return;
    executor_.sync([&] {
        std::erase_if(pending_, [&](const auto& p) { return FolderReading::name(p) == name; });
        logReviewInfo(name, "cancelled while queued");
        publish();
    });
}

// Force overrides the idle and power conditions but not the user's setting. The power source is
// only queried when the settings demand mains power.
bool CorrectionCoordinator::mayReview(bool force)
{
    if (!Settings::llmCorrectionEnabled(defaults_)) {
        logReviewInfo(std::nullopt, "review disabled");
        return false;
    }
    if (force) return true;
    if (!transcriptionIsIdle_()) {
        logReviewInfo(std::nullopt, "review skipped: transcription busy");
        return false;
    }
    if (Settings::llmCorrectionRequiresPower(defaults_) && !isOnACPower_()) {
        logReviewInfo(std::nullopt, "review skipped: on battery");
        return false;
    }
    return true;
}

// Blocks the caller until the review has finished. The job is entered in jobs_ in the same
// executor step that starts it, so cancel can find it from the outset.
void CorrectionCoordinator::runRegistered(const std::filesystem::path& folder, bool force,
                                          std::optional<LanguageModelKind> kind)
{
    const std::string name = FolderReading::name(folder);
    auto stop = std::make_shared<std::stop_source>();
    auto done = executor_.sync([&] {
        jobs_[name] = stop;
        return work_.start([this, folder, force, kind, stop](std::stop_token owner) {
            // The review watches only its own stop source, so a stop from the owner of the work is
            // passed on to it here. Cancelling one job leaves the owner's token untouched.
            std::stop_callback forward(owner, [stop] { stop->request_stop(); });
            runReview(folder, force, kind, stop->get_token());
        });
    });
    done.wait();
    executor_.sync([&] {
        // Compares the stop source as well as the name, because another run for the same folder
        // may have replaced the entry in the meantime.
        if (auto job = jobs_.find(name); job != jobs_.end() && job->second == stop) jobs_.erase(job);
    });
}

void CorrectionCoordinator::review(const std::filesystem::path& folder, bool force)
{
    // Registered like a pass's job, so the page's cancel reaches it.
    runRegistered(folder, force, std::nullopt);
}

// Works through the pending folders one after another on the calling thread. Only one pass runs at
// a time: a call during a pass sets a flag and returns, and the running pass reads that flag when
// its list is empty to decide whether to scan again.
void CorrectionCoordinator::drain(const std::filesystem::path& root)
{
    if (!Settings::llmCorrectionEnabled(defaults_)) return;
    bool start = executor_.sync([this] {
        if (draining_) {
            wokenWhileDraining_ = true;
            return false;
        }
        draining_ = true;
        return true;
    });
    if (!start) return;
    // Chosen once, so a change of settings during the pass does not switch models between folders.
    const LanguageModelKind kind = modelKind();
    // True once the pass holds a borrow of its own, in addition to the one each review takes.
    // endPass gives it back, and does so only if it was obtained.
    bool pinned = false;
    auto endPass = [&] {
        if (pinned) host_.release().get();
        executor_.sync([this] { draining_ = false; });
    };
    while (true) {
        std::vector<std::filesystem::path> list = pendingSessions(root);
        executor_.sync([&] {
            wokenWhileDraining_ = false;
            pending_ = list;
            publish();
        });
        while (!list.empty()) {
            std::filesystem::path taken = list.front();
            list.erase(list.begin());
            // Folders cancelled since the scan are dropped on every turn. The folder just taken is
            // no longer in the list, which is why it gets its own check below.
            std::erase_if(list, [](const auto& folder) { return FolderReading::has(folder, cancelledMarker); });
            executor_.sync([&] {
                pending_ = {taken};
                pending_.insert(pending_.end(), list.begin(), list.end());
            });
            auto skip = [&] {
                executor_.sync([&] {
                    pending_ = list;
                    publish();
                });
            };
            if (FolderReading::has(taken, cancelledMarker)) {
                skip();
                continue;
            }
            // The model is prepared only when a folder is actually allowed to be reviewed, so a
            // pass on battery or during transcription may end without loading anything. Once the
            // model is pinned, runReview checks the conditions for each folder.
            if (!pinned) {
                if (!mayReview(false)) {
                    skip();
                    continue;
                }
                // The handler is copied out on the executor and called outside it, so a lengthy
                // model preparation does not hold up cancel or the activity updates.
                EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
                try {
                    if (ensure) ensure({ModelKey::language(kind)});
                    host_.borrow(kind).get();
                } catch (...) {
                    logReviewPair(PipelineSeverity::warn, FolderReading::name(taken), std::current_exception(), "correction unavailable: ");
                    // Without a model no other folder could be reviewed either, so the whole pass
                    // ends. No failed marker is written, and the folders remain candidates for a
                    // later pass.
                    executor_.sync([this] {
                        pending_.clear();
                        active_.reset();
                        publish();
                    });
                    endPass();
                    return;
                }
                pinned = true;
                // Preparing the model can take a while, and the folder may have been cancelled in
                // that time.
                if (FolderReading::has(taken, cancelledMarker)) {
                    skip();
                    continue;
                }
            }
            runRegistered(taken, false, kind);
            executor_.sync([&] { pending_ = list; });
        }
        bool again = executor_.sync([this] {
            pending_.clear();
            publish();
            return wokenWhileDraining_;
        });
        if (!again) break;
    }
    endPass();
}

// Translates the result of a review into marker files and activity. A missing kind means a single
// review outside a pass, so the model is chosen and ensured here, whereas drain has already done
// both. The conditions come first, so a refused review changes no file.
void CorrectionCoordinator::runReview(const std::filesystem::path& folder, bool force,
                                      std::optional<LanguageModelKind> kind, std::stop_token stop)
{
    const std::string name = FolderReading::name(folder);
    if (!mayReview(force)) return;
    if (!kind) {
        kind = modelKind();
        EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
        if (ensure) {
            try {
                ensure({ModelKey::language(*kind)});
            } catch (...) {
                logReviewPair(PipelineSeverity::warn, name, std::current_exception(), "correction unavailable: ");
                return;
            }
        }
    }
    setActive(reviewActivity(name, SessionActivity::Stage::preparingModel(), std::nullopt));
    // A forced review starts afresh: an old marker would otherwise keep the folder out of later
    // passes even if this attempt ends without a marker of its own.
    if (force) {
        FileSystem::current().removeFile(folder / failedMarker);
        FileSystem::current().removeFile(folder / cancelledMarker);
    }
    // An unavailable model says nothing about the transcript, so it leaves no marker and the
    // folder can be tried again. A cancellation and any other error each leave theirs. The
    // specific handlers must stay ahead of the catch-all, which would count them as failures.
    try {
        correctTranscript(folder, *kind, stop);
    } catch (const ModelUnavailable& unavailable) {
        logReviewPair(PipelineSeverity::warn, name, unavailable.underlying, "correction unavailable: ");
    } catch (const LanguageCancelled&) {
        writeCancelledMarker(folder);
        logReviewInfo(name, "review cancelled");
    } catch (...) {
        logReviewPair(PipelineSeverity::error, name, std::current_exception(), "correction failed: ");
        writeFileAtomically(folder / failedMarker, "");
    }
    setActive(std::nullopt);
}

// Writes the corrected transcript only after all windows have been tried. An empty transcript
// returns before a model is borrowed.
void CorrectionCoordinator::correctTranscript(const std::filesystem::path& folder, LanguageModelKind kind,
                                              std::stop_token stop)
{
    const std::string name = FolderReading::name(folder);
    Transcript transcript = FolderReading::transcript(folder);
    if (transcript.segments.empty()) return;
    const ReviewParameters parameters = ReviewParameters::defaults();
    std::vector<CorrectionWindow> windows =
        CorrectionWindowing::windows(transcript.segments, parameters.windowSize, parameters.contextSize);
    const auto n = static_cast<std::int64_t>(windows.size());

    std::shared_ptr<LanguageEngine> engine;
    try {
        engine = host_.borrow(kind).get();
    } catch (...) {
        throw ModelUnavailable(std::current_exception());
    }
    // Gives the model back on every way out, including the exceptions below. It is declared after
    // the borrow has succeeded, so a failed borrow is not released.
    struct Borrow {
        LanguageModelHost& host;
        ~Borrow() { host.release().get(); }
    } borrow{host_};

    // Generation is not interrupted here: a window under way finishes, and the stop is
    // looked at between windows.
    LanguageTaskRunner runner(engine, parameters.maxAttempts,
                              GenerationParameters{parameters.temperature, parameters.maxResponseTokens,
                                                   parameters.thinking, true});
    const TranscriptCorrection task(parameters.systemPrompt);
    // Keyed by segment index, so if two windows return text for the same segment, the later one
    // wins.
    std::map<std::int64_t, std::string> corrections;
    std::int64_t ok = 0;
    std::int64_t skipped = 0;
    bool cancelled = false;
    logReviewInfo(name, "reviewing " + std::to_string(n) + " window(s) with " + engine->model());
    for (std::int64_t k = 1; k <= n; ++k) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        // The fraction counts finished windows, not the current one: the third of four windows
        // reports 0.5.
        setActive(reviewActivity(name, SessionActivity::Stage::reviewing(k, n),
                                 static_cast<double>(k - 1) / static_cast<double>(n)));
        const CorrectionWindow& window = windows[static_cast<std::size_t>(k - 1)];
        try {
            for (auto& [index, text] : runner.run(task, window)) corrections[index] = std::move(text);
            ++ok;
        } catch (...) {
            // An error that arrives after a stop request is treated as the cancellation and not as
            // a skipped window.
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            std::int64_t first = window.target.empty() ? -1 : window.target.front().index;
            logReviewPair(PipelineSeverity::warn, name, std::current_exception(),
                    "window at " + std::to_string(first) + " skipped: ");
            ++skipped;
        }
    }
    logReviewInfo(name, "reviewed \u00b7 " + std::to_string(ok) + " ok, " + std::to_string(skipped) + " skipped");
    // Cancelling discards the windows already finished, and no partial file is written. Skipped
    // windows are tolerated as long as one succeeded: with 2 of 5 skipped the result is still
    // written and failedWindows is 2. If none succeeded, the error leads to the failed marker in
    // runReview.
    if (cancelled) throw LanguageCancelled();
    if (ok < 1) throw CorrectionError();

    CorrectedTranscript corrected;
    corrected.model = engine->model();
    corrected.task = CorrectedTranscript::taskID;
    corrected.baseModel = transcript.model;
    corrected.createdAt = Iso8601::format(Clock::system().now());
    corrected.segments = CorrectedTranscript::mergedSegments(corrections, transcript.segments, CorrectionPolicy::maxEditRatio);
    corrected.failedWindows = skipped;
    corrected.write(folder);

    // Counts the segments for which the model returned text, taken from the map and not from the
    // merged segments.
    const auto edits = static_cast<std::int64_t>(corrections.size());
    Analytics::capture(std::chrono::system_clock::now(),
                       [&]() -> AnalyticsEvent { return AnalyticsEvent::TranscriptReviewed{edits}; });
    // Called after the corrected file is written, so a listener that reads the folder finds it,
    // and outside the executor like the other copied handler.
    SessionChangedHandler changed = executor_.sync([this] { return sessionChangedHandler_; });
    if (changed) changed(folder);
}

std::vector<std::filesystem::path> CorrectionCoordinator::pendingSessions(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> folders = FolderReading::sessionFolders(root);
    std::erase_if(folders, [&](const std::filesystem::path& folder) { return !needsReview(folder); });
    return folders;
}

// The corrected file and both markers each end a folder's candidacy. A transcript that does not
// read as a file still counts as needing review. One without segments does not, since
// correctTranscript would return without leaving a trace and the folder would come back on every
// scan.
bool CorrectionCoordinator::needsReview(const std::filesystem::path& folder)
{
    if (!FolderReading::has(folder, SessionFiles::transcript) || FolderReading::has(folder, SessionFiles::transcriptCorrected)
        || FolderReading::has(folder, failedMarker) || FolderReading::has(folder, cancelledMarker))
        return false;
    Transcript::ReadOutcome outcome = Transcript::read(folder);
    if (outcome.kind != TranscriptReadOutcome::Kind::file) return true;
    return !outcome.transcript->segments.empty();
}

} // namespace vellumo
