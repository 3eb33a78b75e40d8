#pragma once

#include "drafts/ShareDraftKind.h"
#include "foundation/BackgroundWork.h"
#include "foundation/SerialExecutor.h"
#include "language/LanguageEngine.h"
#include "language/OpenAICompatibleEngine.h"
#include "models/LanguageSource.h"
#include "models/ModelKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vellumo {

class Clock;
class LanguageModelHost;
class SettingsStore;

// A lent language engine and the function that gives it back, called exactly once by
// whoever ends the job.
struct DraftLease {
    std::shared_ptr<LanguageEngine> engine;
    std::function<void()> release;
};

// Which drafts of a meeting are being written (cancelled ones included until their job ends).
struct DraftActivity {
    std::string session;
    std::set<ShareDraftKind> writing;
    bool operator==(const DraftActivity&) const = default;
};

// Writes a meeting's follow-up e-mail and chat minutes in the background: after each
// summary on the summariser's engine, and on request on an engine it borrows itself.
// Each session and kind holds at most one claim; a newer request supersedes an older
// one, cancellation reaches every step, and the claims tell the app what is being
// written. Claims change only on the writer's executor; drafting runs on threads of its
// own, so cancellations and new requests are served while a model generates.
class ShareDraftWriter {
public:
    using ActivityHandler = std::function<void(const DraftActivity&)>;
    // Makes sure the models are downloaded; throws what failed.
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;
    using WaitWhile = std::function<bool()>;
    using OnDraftDone = std::function<void(ShareDraftKind)>;

    ShareDraftWriter(LanguageModelHost& host, std::filesystem::path speakers, const SettingsStore& defaults,
                     HelperEngines helperEngines, std::uint64_t physicalMemory, const Clock& clock);
    // Stops every job and waits for it.
    ~ShareDraftWriter();
    ShareDraftWriter(const ShareDraftWriter&) = delete;
    ShareDraftWriter& operator=(const ShareDraftWriter&) = delete;

    void setActivityHandler(ActivityHandler handler);
    void setEnsureModels(EnsureModels ensure);

    std::set<ShareDraftKind> writing(const std::filesystem::path& folder);
    bool isIdle();

    // Claims the kinds for the session (superseding older claims), starts one job over
    // them on the lease's engine and returns at once. The lease is released once, when
    // the job ends.
    void startDrafts(const std::filesystem::path& folder, std::vector<ShareDraftKind> kinds, DraftLease lease);
    // Writes one kind on an engine chosen from the summary settings and returns when the
    // job has ended, or at once when the kind is already claimed. While waitWhile answers
    // true (polled every 0.2 s) the job does not start.
    void writeDraft(ShareDraftKind kind, const std::filesystem::path& folder, WaitWhile waitWhile = {});
    // Cancels every claim of the session; each goes when its job notices.
    void cancelDrafts(const std::filesystem::path& folder);

    // Writes the kinds one after the other with one engine: loads the source, generates,
    // stores the draft and records the outcome (marker, log, analytics). Stops writing at
    // its next check once `stop` is requested. Never throws; never releases the engine.
    static void runDrafts(const std::vector<ShareDraftKind>& kinds, const std::filesystem::path& folder,
                          const std::filesystem::path& speakers, std::shared_ptr<LanguageEngine> engine,
                          const LanguageSource& source, const OnDraftDone& onDraftDone, std::stop_token stop,
                          const Clock& clock);

private:
    struct Job {
        std::stop_source stop;
    };
    struct Claim {
        std::uint64_t token = 0;
        std::shared_ptr<Job> job;
        bool cancelled = false;
    };

    // Run on the executor.
    bool isStale(ShareDraftKind kind, const std::string& session, std::uint64_t token) const;
    void finish(const std::vector<ShareDraftKind>& kinds, const std::string& session, std::uint64_t token);
    void reportActivity(const std::string& session);
    std::set<ShareDraftKind> claimedKinds(const std::string& session) const;

    // Off the executor.
    LanguageSource languageSource() const;
    // None when no engine could be had; `failure` then holds why.
    std::optional<DraftLease> lease(const LanguageSource& source, std::exception_ptr& failure);
    void launch(const std::shared_ptr<Job>& job, std::function<void(std::stop_token)> body);

    LanguageModelHost& host_;
    std::filesystem::path speakers_;
    const SettingsStore& defaults_;
    HelperEngines helperEngines_;
    std::uint64_t physicalMemory_;
    const Clock& clock_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::map<std::string, std::map<ShareDraftKind, Claim>> claims_;
    std::uint64_t nextToken_ = 0;
    SerialExecutor executor_{"app.vellumo.share-drafts"};
    // Declared last: its jobs stop and are joined first, while the executor still runs.
    BackgroundWork work_;
};

} // namespace vellumo
