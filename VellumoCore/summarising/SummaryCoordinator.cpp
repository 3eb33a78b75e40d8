/*
 * Works through automatic summaries one folder at a time, with empty marker files in the session
 * folders as the lasting queue. Enrolling writes a marker; a wake scans the root, keeps the
 * eligible folders and hands them in turn to the summarizer, whose outcome clears the queued
 * marker, adds a failure marker or leaves the folder for a later scan. The pending list, the
 * running activity and the flags are touched on the executor, while scans, model downloads and
 * waiting for a run happen on the thread that called wake.
 */
#include "summarising/SummaryCoordinator.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsProperty.h"
#include "analytics/MeetingRef.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/SharedQueues.h"
#include "language/LanguageEngine.h"
#include "log/PipelineLog.h"
#include "models/HelperModel.h"
#include "models/SystemMemory.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/FolderReading.h"
#include "summarising/QueueActivities.h"
#include "summarising/MeetingSummarizer.h"

#include <algorithm>
#include <system_error>

namespace vellumo {

namespace {

void logQueueInfo(const std::optional<std::string>& session, const std::string& message)
{
    PipelineLog::log(PipelineStage::summary, PipelineSeverity::info, session, PipelinePrivacy::safe, message);
}

// The two unavailable kinds do not get here from handleOutcome, which returns before it asks for a
// reason.
std::string_view reasonOf(MeetingSummarizer::SummaryError::Kind kind)
{
    using Kind = MeetingSummarizer::SummaryError::Kind;
    switch (kind) {
    case Kind::summaryRejected: return "summary_rejected";
    case Kind::nothingToSummarize: return "nothing_to_summarize";
    case Kind::allChunksFailed: return "all_chunks_failed";
    default: return "decode_failed";
    }
}

} // namespace

SummaryCoordinator::SummaryCoordinator(MeetingSummarizer& summarizer, std::function<bool()> isOnACPower,
                                       std::function<bool()> transcriptionIsIdle, SettingsStore& defaults,
                                       std::uint64_t physicalMemory, const Clock* clock)
    : summarizer_(summarizer), isOnACPower_(std::move(isOnACPower)), transcriptionIsIdle_(std::move(transcriptionIsIdle)),
      defaults_(defaults), physicalMemory_(physicalMemory ? physicalMemory : SystemMemory::physicalMemory()),
      clock_(clock ? *clock : Clock::system()), executor_(SharedQueues::summaryCoordinator)
{
}

SummaryCoordinator::~SummaryCoordinator()
{
    // The relay ends with the coordinator.
    if (executor_.sync([this] { return static_cast<bool>(activityHandler_); })) summarizer_.setActivityHandler({});
}

void SummaryCoordinator::setOnIdle(std::function<void()> onIdle)
{
    // Clearing the handler stores a function that does nothing, because wake calls its copy
    // without testing it.
    executor_.sync([&] { onIdle_ = onIdle ? std::move(onIdle) : [] {}; });
}

void SummaryCoordinator::setEnsureModels(EnsureModels ensure)
{
    executor_.sync([&] { ensureModels_ = ensure; });
    summarizer_.setEnsureModels(std::move(ensure));
}

void SummaryCoordinator::setActivityHandler(ActivityHandler handler)
{
    executor_.sync([&] {
        activityHandler_ = std::move(handler);
        summarizerActive_.reset();
    });
    summarizer_.setActivityHandler([this](const std::vector<SessionActivity>& list) {
        std::optional<SessionActivity> first = list.empty() ? std::nullopt : std::optional(list.front());
        // Posted rather than awaited, so the summarizer's report does not wait for this executor.
        // Only the first activity is kept, as the running one; an empty list clears it.
        executor_.post([this, first = std::move(first)] {
            summarizerActive_ = first;
            publish();
        });
    });
}

// Must be called on the executor, since it reads the running activity, the pending list and the
// power flag as one picture.
void SummaryCoordinator::publish()
{
    if (activityHandler_)
        activityHandler_(queueActivities(summarizerActive_, pending_, SessionActivity::Pipeline::summary, heldByPower_));
}

void SummaryCoordinator::publishActivity()
{
    executor_.sync([this] { publish(); });
}

// Only leaves a marker; the folder is not summarised until a wake finds it. Earlier failure or
// cancel markers stay and still keep it out until clearMarkers removes them.
void SummaryCoordinator::enroll(const std::filesystem::path& folder)
{
    if (!Settings::automaticSummary(defaults_)) return;
    if (FolderReading::has(folder, SessionFiles::summary)) return;
    Analytics::capture(clock_.now(), [] {
        return AnalyticsEvent(AnalyticsEvent::SummaryRequested{AnalyticsEvent::SummaryOrigin::automatic});
    });
    if (auto error = FileSystem::current().writeFile(folder / queuedMarker, "")) {
        PipelineLog::logError(PipelineStage::summary, PipelineSeverity::warn, FolderReading::name(folder), error,
                              [](const std::string& e) { return "enrollment marker write failed: " + e; });
    }
}

void SummaryCoordinator::cancel(const std::filesystem::path& folder)
{
    const std::string name = FolderReading::name(folder);
    // Written before the run is stopped, so that a drain checking the folder afterwards skips it
    // and later scans leave it out.
    if (auto error = FileSystem::current().writeFile(folder / cancelledMarker, "")) {
        PipelineLog::logError(PipelineStage::summary, PipelineSeverity::warn, name, error,
                              [](const std::string& e) { return "cancel marker write failed: " + e; });
    }
    logQueueInfo(name, "summary cancelled");
    summarizer_.cancel(folder);
    executor_.sync([&] {
        std::erase_if(pending_, [&](const auto& p) { return FolderReading::name(p) == name; });
        publish();
    });
}

// The queued marker is left alone, so a folder that is still enrolled can pass isEligible again at
// the next scan.
void SummaryCoordinator::clearMarkers(const std::filesystem::path& folder)
{
    FileSystem::current().removeFile(folder / failedMarker);
    FileSystem::current().removeFile(folder / cancelledMarker);
}

// Keeps the folder out of later scans; without the marker, a transcript that fails every time
// would be tried again at each wake.
void SummaryCoordinator::recordFailure(const std::filesystem::path& folder)
{
    if (auto error = FileSystem::current().writeFile(folder / failedMarker, "")) {
        PipelineLog::logError(PipelineStage::summary, PipelineSeverity::warn, FolderReading::name(folder), error,
                              [](const std::string& e) { return "failure marker write failed: " + e; });
    }
}

bool SummaryCoordinator::isEligible(const std::filesystem::path& folder, const SettingsStore& defaults)
{
    if (!FolderReading::has(folder, queuedMarker) || !FolderReading::has(folder, SessionFiles::transcript) || FolderReading::has(folder, SessionFiles::summary)
        || FolderReading::has(folder, failedMarker) || FolderReading::has(folder, cancelledMarker))
        return false;
    // With correction switched on, a transcript that still needs review waits, so the summary can
    // draw on the reviewed text.
    return !Settings::llmCorrectionEnabled(defaults) || !CorrectionCoordinator::needsReview(folder);
}

std::vector<std::filesystem::path> SummaryCoordinator::queuedSessions(const std::filesystem::path& root,
                                                                      const SettingsStore& defaults)
{
    std::vector<std::filesystem::path> folders = FolderReading::sessionFolders(root);
    std::erase_if(folders, [&](const std::filesystem::path& folder) { return !isEligible(folder, defaults); });
    return folders;
}

bool SummaryCoordinator::mayRun()
{
    if (!transcriptionIsIdle_()) {
        logQueueInfo(std::nullopt, "summary skipped: transcription busy");
        return false;
    }
    // The setting is named after correction but holds back summaries as well.
    if (Settings::llmCorrectionRequiresPower(defaults_) && !isOnACPower_()) {
        // Makes publish show the waiting folders as waiting for power. The flag comes down at the
        // next scan, or when wake empties the list.
        executor_.sync([this] { heldByPower_ = true; });
        logQueueInfo(std::nullopt, "summary skipped: on battery");
        return false;
    }
    return true;
}

// Runs the whole drain on the calling thread and returns when it ends. A wake that finds a drain
// in progress only raises a flag, so two drains never work on the queue together.
void SummaryCoordinator::wake(const std::filesystem::path& root)
{
    if (!Settings::automaticSummary(defaults_)) {
        executor_.sync([this] {
            // A drain in progress is left to empty its own list, as it reads the setting again
            // before each folder.
            if (draining_ || pending_.empty()) return;
            pending_.clear();
            heldByPower_ = false;
            publish();
        });
        return;
    }
    bool start = executor_.sync([this] {
        if (draining_) {
            wokenWhileDraining_ = true;
            return false;
        }
        draining_ = true;
        return true;
    });
    if (!start) return;
    if (drain(root)) {
        // Copied on the executor but called outside it, so a slow handler does not hold up the
        // bookkeeping.
        auto onIdle = executor_.sync([this] { return onIdle_; });
        onIdle();
    }
    executor_.sync([this] { draining_ = false; });
}

// True lets wake call onIdle. That covers an emptied queue, but also giving up because the setting
// was turned off or a model was unavailable. False means transcription or power stood in the way,
// and the pending list stays on show.
bool SummaryCoordinator::drain(const std::filesystem::path& root)
{
    auto setPending = [this](std::vector<std::filesystem::path> list) {
        executor_.sync([&] {
            pending_ = std::move(list);
            publish();
        });
    };
    auto woken = [this] { return executor_.sync([this] { return wokenWhileDraining_; }); };
scan:
    std::vector<std::filesystem::path> list = queuedSessions(root, defaults_);
    executor_.sync([&] {
        wokenWhileDraining_ = false;
        pending_ = list;
        heldByPower_ = false;
    });
    {
        // Asked even when the list is empty, because the answer is also the return value and so
        // decides whether onIdle runs.
        bool open = mayRun();
        publishActivity();
        if (!open || list.empty()) {
            if (open) setPending({});
            if (woken()) goto scan;
            return open;
        }
    }
    while (true) {
        // Asked again before each folder, since a run can last long enough for transcription to
        // start or the power to be unplugged.
        if (!mayRun()) {
            publishActivity();
            if (woken()) goto scan;
            return false;
        }
        if (!Settings::automaticSummary(defaults_)) {
            setPending({});
            return true;
        }
        // Read afresh for each folder, so a changed setting applies from the next one. With a
        // helper chosen, no local model has to be on disk; a stored value that does not parse
        // counts as no helper.
        std::optional<HelperModel> helper;
        if (auto stored = defaults_.string(Settings::Key::summaryHelperModel)) helper = HelperModel::parse(*stored);
        if (!helper) {
            LanguageModelKind kind = Settings::summaryLanguageModel(defaults_, physicalMemory_);
            EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
            if (ensure) {
                try {
                    ensure({ModelKey::language(kind)});
                } catch (...) {
                    PipelineLog::logError(PipelineStage::summary, PipelineSeverity::warn, std::nullopt, std::current_exception(),
                                          [](const std::string& e) { return "summary model unavailable: " + e; });
                    // The folder gets no failure marker, so its queued marker brings it back at a
                    // later wake.
                    setPending({});
                    return true;
                }
            }
        }
        std::filesystem::path current = list.front();
        std::vector<std::filesystem::path> rest(list.begin() + 1, list.end());
        // Drops folders cancelled since the scan. The current folder gets the same test below,
        // because its cancel may also have come after the list was made.
        std::erase_if(rest, [](const auto& folder) { return FolderReading::has(folder, cancelledMarker); });
        executor_.sync([&] { pending_ = rest; });
        if (!FolderReading::has(current, cancelledMarker)) {
            publishActivity();
            const auto start = clock_.continuous();
            std::exception_ptr error;
            try {
                // Blocks until the run ends and rethrows its error here, which is what keeps the
                // queue to one folder at a time.
                summarizer_.summarize(current).get();
            } catch (...) {
                error = std::current_exception();
            }
            // Whole seconds, rounded down, so 59.9 is reported as 59; any waiting inside the run
            // is included.
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.continuous() - start).count();
            // An unavailable model or helper would stop the remaining folders too, so the drain
            // ends here instead of trying each one.
            if (!handleOutcome(current, error, seconds)) {
                setPending({});
                return true;
            }
        } else {
            publishActivity();
        }
        if (!rest.empty()) {
            list = std::move(rest);
            continue;
        }
        setPending({});
        // A wake during the last run may stand for folders enrolled since the scan, so the root is
        // read once more before finishing.
        if (woken()) goto scan;
        return true;
    }
}

// Returns false only for an unavailable model or helper. Neither says anything about the folder,
// so its markers stay as they are and a later wake tries again. Every other outcome returns true
// and the drain moves on.
bool SummaryCoordinator::handleOutcome(const std::filesystem::path& folder, std::exception_ptr error,
                                       std::int64_t seconds)
{
    const std::string name = FolderReading::name(folder);
    auto finished = [&](AnalyticsEvent::Outcome outcome) {
        Analytics::capture(clock_.now(), [&] {
            std::optional<HelperModel> helper;
            if (auto stored = defaults_.string(Settings::Key::summaryHelperModel)) helper = HelperModel::parse(*stored);
            AnalyticsToken model = helper ? AnalyticsToken::fromText("helper")
                                          : AnalyticsToken::fromText(toString(
                                              Settings::summaryLanguageModel(defaults_, physicalMemory_)));
            return AnalyticsEvent(AnalyticsEvent::SummaryFinished{
                outcome, model, seconds, MeetingRef::make(name, AnalyticsConsent::anonymousID(defaults_))});
        });
    };
    auto errorOccurred = [&](std::string_view reason, std::string_view domain, std::int64_t code) {
        Analytics::capture(clock_.now(), [&] {
            return AnalyticsEvent(AnalyticsEvent::ErrorOccurred{PipelineStage::summary, AnalyticsToken::fromText(reason),
                                                                AnalyticsToken::fromText(domain), code, false});
        });
    };
    if (!error) {
        // Tidying only: isEligible rejects a folder that has a summary, so a marker left behind
        // does not bring a second run.
        FileSystem::current().removeFile(folder / queuedMarker);
        finished(AnalyticsEvent::Outcome::ok);
        return true;
    }
    try {
        std::rethrow_exception(error);
    } catch (const MeetingSummarizer::SummaryError& summaryError) {
        using Kind = MeetingSummarizer::SummaryError::Kind;
        if (summaryError.kind == Kind::modelUnavailable) {
            PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::warn, name, "summary unavailable",
                                             "summary unavailable: " + summaryError.text);
            return false;
        }
        if (summaryError.kind == Kind::helperUnavailable) {
            PipelineLog::logSafeAndSensitive(PipelineStage::summary, PipelineSeverity::warn, name, "summary helper unavailable",
                                             "summary helper unavailable: " + summaryError.text);
            return false;
        }
        recordFailure(folder);
        // The code sent is the position in the enum, such as 3 for nothingToSummarize, so
        // reordering Kind would change what reported numbers mean.
        errorOccurred(reasonOf(summaryError.kind), "MeetingSummarizer.SummaryError",
                      static_cast<std::int64_t>(summaryError.kind));
        finished(AnalyticsEvent::Outcome::failed);
        return true;
    } catch (const LanguageCancelled&) {
        // Being stopped is not a failure, so no failure marker is written. After a cancel, the
        // cancel marker keeps the folder out; otherwise it stays queued.
        logQueueInfo(name, "summary run stopped");
        return true;
    } catch (...) {
        PipelineLog::logError(PipelineStage::summary, PipelineSeverity::error, name, std::current_exception(),
                              [](const std::string& e) { return "summary failed: " + e; });
        recordFailure(folder);
        // These values stand when the exception is not a standard one, since the last inner
        // handler changes nothing.
        std::int64_t code = 0;
        std::string domain = "std.exception";
        try {
            // Rethrows the exception being handled so it can be sorted by type. The system_error
            // handler must come first, because the std::exception handler would catch it too and
            // its code would be lost.
            throw;
        } catch (const std::system_error& systemError) {
            code = systemError.code().value();
            domain = systemError.code().category().name();
        } catch (const std::exception& other) {
            domain = PipelineLog::errorTypeName(other);
        } catch (...) {
        }
        errorOccurred("decode_failed", domain, code);
        finished(AnalyticsEvent::Outcome::failed);
        return true;
    }
}

} // namespace vellumo
