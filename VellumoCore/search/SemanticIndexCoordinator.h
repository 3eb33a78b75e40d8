#pragma once

#include "activity/SessionActivity.h"
#include "foundation/SerialExecutor.h"
#include "models/ModelKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

// Keeps the semantic index up to date in the background: embeds the sessions whose
// "embeddings.json" is missing or older than their transcript, one at a time, while
// nothing more urgent runs. Failures are counted in "index.failed" (given up at three);
// the user's cancel is kept in "index.cancelled". State lives on the coordinator's
// executor; a pass runs on the thread that woke it.
class SemanticIndexCoordinator {
public:
    static constexpr std::int64_t attemptLimit = 3;

    // What the indexing operation throws when it was stopped; not counted as a failure.
    class Cancelled : public std::runtime_error {
    public:
        Cancelled() : std::runtime_error("indexing was cancelled") {}
    };

    struct Operations {
        // Embeds the folder and has it ingested; the number of chunks. Throws
        // ModelUnavailable when the embedding model cannot be prepared.
        std::function<std::int64_t(const std::filesystem::path&)> index;
        std::function<bool()> isOnACPower;
        std::function<bool()> powerGateApplies;
        std::function<bool()> indexingEnabled;
        std::function<bool()> transcriptionIsIdle;
        std::function<bool()> summaryIsIdle;
        std::function<void()> onIdle;
    };
    using ActivityHandler = std::function<void(const std::vector<SessionActivity>&)>;
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;

    explicit SemanticIndexCoordinator(Operations operations);
    SemanticIndexCoordinator(const SemanticIndexCoordinator&) = delete;
    SemanticIndexCoordinator& operator=(const SemanticIndexCoordinator&) = delete;

    void setActivityHandler(ActivityHandler handler);
    void setEnsureModels(EnsureModels ensure);

    // Writes the cancel marker and drops the session from the queue; a session being
    // indexed finishes.
    void cancel(const std::filesystem::path& folder);
    // Runs passes until no wake is outstanding; returns at once when a pass is running
    // (which then scans once more).
    void wake(const std::filesystem::path& root);
    // One pass.
    void drain(const std::filesystem::path& root);
    void publishActivity();

    static void removeFailureMarker(const std::filesystem::path& folder);
    static std::vector<std::filesystem::path> pendingFolders(const std::filesystem::path& root);
    static bool needsIndexing(const std::filesystem::path& folder);
    static std::optional<std::int64_t> failedAttempts(const std::filesystem::path& folder);
    static std::int64_t recordFailure(const std::filesystem::path& folder);
    static std::string failureText(const std::string& text, std::int64_t attempt);

private:
    enum class Gate { open, done, held };
    Gate checkGates();
    void finishPass();

    Operations operations_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::vector<std::filesystem::path> pending_;
    std::optional<SessionActivity> active_;
    bool heldByPower_ = false;
    bool draining_ = false;
    bool wokenWhileDraining_ = false;
    SerialExecutor executor_;
};

} // namespace vellumo
