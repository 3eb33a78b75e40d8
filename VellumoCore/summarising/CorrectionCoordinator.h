#pragma once

#include "activity/SessionActivity.h"
#include "foundation/BackgroundWork.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SessionFiles.h"
#include "models/LanguageModelKind.h"
#include "models/ModelKey.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace vellumo {

class LanguageModelHost;
class SettingsStore;

// Reviews finished transcripts in the background with the local language model, window
// by window, and writes "transcript.corrected.json" beside the untouched original.
// Every pass scans the sessions folder afresh; cancelled and failed reviews leave marker
// files that keep later passes away until a forced review. State lives on the
// coordinator's executor; each review runs on a thread of its own so it can be cancelled.
class CorrectionCoordinator {
public:
    static constexpr std::string_view failedMarker = SessionFiles::correctFailed;
    static constexpr std::string_view cancelledMarker = SessionFiles::correctCancelled;

    // No window of a transcript gave a usable reply.
    class CorrectionError : public std::runtime_error {
    public:
        enum class Kind { allWindowsFailed };
        CorrectionError() : std::runtime_error("no review window gave a usable reply") {}
        Kind kind = Kind::allWindowsFailed;
    };
    // Borrowing the model failed.
    class ModelUnavailable : public std::runtime_error {
    public:
        explicit ModelUnavailable(std::exception_ptr underlying);
        std::exception_ptr underlying;
    };

    using SessionChangedHandler = std::function<void(const std::filesystem::path&)>;
    using ActivityHandler = std::function<void(const std::vector<SessionActivity>&)>;
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;

    CorrectionCoordinator(LanguageModelHost& host, std::function<bool()> isOnACPower,
                          std::function<bool()> transcriptionIsIdle, SettingsStore& defaults,
                          std::uint64_t physicalMemory = 0);
    // Stops the running reviews and waits for them.
    ~CorrectionCoordinator();
    CorrectionCoordinator(const CorrectionCoordinator&) = delete;
    CorrectionCoordinator& operator=(const CorrectionCoordinator&) = delete;

    void setSessionChangedHandler(SessionChangedHandler handler);
    void setActivityHandler(ActivityHandler handler);
    void setEnsureModels(EnsureModels ensure);
    void publishActivity();

    // Stops the session's running review (a pass's or a forced one) at its next window,
    // or takes it out of the queue.
    void cancel(const std::filesystem::path& folder);
    // A pass over every folder that needs review; returns when it ends, or at once when
    // a pass is running (which then scans once more).
    void drain(const std::filesystem::path& root);
    // Reviews one session now; with force it skips the idle and power checks and first
    // removes the markers. Returns when the review has ended.
    void review(const std::filesystem::path& folder, bool force);
    // The gate; logs why it is closed.
    bool mayReview(bool force);
    // Throws the transcript's read error, ModelUnavailable, CorrectionError, a write
    // error, or LanguageCancelled.
    void correctTranscript(const std::filesystem::path& folder, LanguageModelKind kind, std::stop_token stop);

    static std::vector<std::filesystem::path> pendingSessions(const std::filesystem::path& root);
    static bool needsReview(const std::filesystem::path& folder);
    static bool writeCancelledMarker(const std::filesystem::path& folder);

private:
    void runReview(const std::filesystem::path& folder, bool force, std::optional<LanguageModelKind> kind,
                   std::stop_token stop);
    // Runs the review on a thread registered under the session's name, and waits.
    void runRegistered(const std::filesystem::path& folder, bool force, std::optional<LanguageModelKind> kind);
    LanguageModelKind modelKind() const;
    void setActive(std::optional<SessionActivity> activity);
    void publish();

    LanguageModelHost& host_;
    std::function<bool()> isOnACPower_;
    std::function<bool()> transcriptionIsIdle_;
    SettingsStore& defaults_;
    std::uint64_t physicalMemory_;
    SessionChangedHandler sessionChangedHandler_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::optional<SessionActivity> active_;
    std::vector<std::filesystem::path> pending_;
    // The reviews running now, by session name.
    std::map<std::string, std::shared_ptr<std::stop_source>> jobs_;
    bool draining_ = false;
    bool wokenWhileDraining_ = false;
    SerialExecutor executor_;
    BackgroundWork work_;
};

} // namespace vellumo
