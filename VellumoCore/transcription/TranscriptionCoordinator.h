#pragma once

#include "activity/PercentGate.h"
#include "activity/SessionActivity.h"
#include "activity/TranscriptionWorkPlan.h"
#include "foundation/Clock.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "models/ModelKey.h"
#include "speakers/SpeakerDiarizer.h"
#include "transcription/Heartbeat.h"
#include "transcription/LiveTranscriptFile.h"
#include "transcription/TaskCancellation.h"
#include "transcription/TranscriptionEngine.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;
class UserNotificationCenter;

// Owns background transcription: a queue of finished session folders, transcribed one at a time
// behind the model check and the power gate, each job watched for stalls; failed and cancelled
// sessions are marked in their folders and failures announced once. The speech engine and the
// diarizer stay loaded for a whole drain.
//
// An actor: every field lives on its own serial executor. Public operations may be called from any
// thread; the futures they return complete once the operation has run there. The handlers are
// called on that executor, in order; the application relays them to its main thread (`relay`).
class TranscriptionCoordinator {
public:
    using Duration = std::chrono::nanoseconds;

    struct Status {
        enum class Kind { transcribing, failed, idle, preparingEngine };
        Kind kind = Kind::idle;
        std::string session;       // transcribing: the job's session; failed: the last failed one
        std::int64_t remaining = 0; // transcribing: folders still queued

        static Status transcribing(std::string session, std::int64_t remaining)
        {
            return {Kind::transcribing, std::move(session), remaining};
        }
        static Status failed(std::string session) { return {Kind::failed, std::move(session), 0}; }
        static Status idle() { return {}; }
        static Status preparingEngine() { return {Kind::preparingEngine, {}, 0}; }
        bool isBusy() const { return kind == Kind::transcribing || kind == Kind::preparingEngine; }
        bool operator==(const Status&) const = default;
    };

    using MakeEngine = std::function<std::shared_ptr<TranscriptionEngine>()>;
    using MakeDiarizer = std::function<std::shared_ptr<SpeakerDiarizer>()>;
    using MakeDraftEngine = std::function<std::shared_ptr<PieceTranscribing>()>;
    using IsOnACPower = std::function<bool()>;
    // Whether a model's files are present and ready.
    using ModelReady = std::function<bool(const ModelKey&)>;
    // Makes sure the models are on disk; the future fails when one cannot be had.
    using EnsureModels = std::function<std::future<void>(std::vector<ModelKey>)>;
    using StatusHandler = std::function<void(const Status&)>;
    using ActivityHandler = std::function<void(const std::vector<SessionActivity>&)>;
    using SessionChangedHandler = std::function<void(const std::filesystem::path&)>;

    // What the platform lends the coordinator besides its factories.
    struct Services {
        const Clock* clock = nullptr;                      // the system clock when none
        UserNotificationCenter* notifications = nullptr;   // failure notices; none posts nothing
    };

    TranscriptionCoordinator(MakeEngine makeEngine, MakeDiarizer makeDiarizer, MakeDraftEngine makeDraftEngine,
                             IsOnACPower isOnACPower, SettingsStore& defaults, Duration stallTimeout,
                             ModelReady modelReady, Services services);
    TranscriptionCoordinator(MakeEngine makeEngine, MakeDiarizer makeDiarizer, MakeDraftEngine makeDraftEngine,
                             IsOnACPower isOnACPower, SettingsStore& defaults, Duration stallTimeout,
                             ModelReady modelReady)
        : TranscriptionCoordinator(std::move(makeEngine), std::move(makeDiarizer), std::move(makeDraftEngine),
                                   std::move(isOnACPower), defaults, stallTimeout, std::move(modelReady), Services{})
    {
    }
    // Stops a running job and waits for the drain to end; loaded engines are dropped, not released.
    ~TranscriptionCoordinator();
    TranscriptionCoordinator(const TranscriptionCoordinator&) = delete;
    TranscriptionCoordinator& operator=(const TranscriptionCoordinator&) = delete;

    // Wraps a handler so that each value is handed to `post` (the main executor) in order.
    template <typename Value>
    static std::function<void(const Value&)> relay(std::function<void(std::function<void()>)> post,
                                                   std::function<void(const Value&)> handler)
    {
        return [post = std::move(post), handler = std::move(handler)](const Value& value) {
            post([handler, value] { handler(value); });
        };
    }

    std::future<void> setStatusHandler(StatusHandler handler);
    std::future<void> setSessionChangedHandler(SessionChangedHandler handler);
    std::future<void> setActivityHandler(ActivityHandler handler);
    std::future<void> setEnsureModels(EnsureModels ensureModels);

    std::future<bool> isIdle();
    std::future<bool> isDraining();
    // The speech model of the chosen engine, then the diarizer model when speakers are identified.
    std::vector<ModelKey> requiredModels() const;

    // The retry path: clears the folder's failure markers and queues it, unless it is queued or
    // being transcribed already.
    std::future<void> enqueue(const std::filesystem::path& folder);
    // Queues a folder that is not queued yet, at the front when asked.
    std::future<void> enqueueIfAbsent(const std::filesystem::path& folder, bool front);
    // The launch scan: queues every pending session under the root, oldest first.
    std::future<void> enqueueUntranscribed(const std::filesystem::path& root);
    // Stops the folder's running job, or takes it out of the queue.
    std::future<void> cancel(const std::filesystem::path& folder);

    // The prepared speech engine, loading it when needed; one load serves every caller that asks
    // while it runs. Blocks; call it off the coordinator's executor. A cancelled caller gives up
    // its share of the load but still receives its outcome.
    std::shared_ptr<TranscriptionEngine> loadedEngine(const CancellationToken& token = {});
    // The prepared diarizer, making and preparing one when needed. Blocks like loadedEngine.
    std::shared_ptr<SpeakerDiarizer> loadedDiarizer(const CancellationToken& token = {});
    // Drops the loaded engine and waits for its release; a load in flight is left alone.
    std::future<void> releaseEngine();

private:
    struct EngineLoad {
        std::uint64_t id = 0;
        std::shared_ptr<TranscriptionEngine> engine;
        std::shared_future<void> prepared;
        int waiters = 0;
        int abandoned = 0;
        bool cancelled = false;
    };
    struct ActiveJob {
        std::string session;
        CancellationToken token;
        std::uint64_t generation = 0;
    };
    // Where late progress reports go; emptied when the coordinator goes away.
    struct ProgressSink {
        std::mutex lock;
        TranscriptionCoordinator* target = nullptr;
    };

    // Actor-isolated operations (run on executor_).
    void startDraining();
    void publishActivity();
    void setActivity(std::optional<SessionActivity> activity);
    std::string engineSetting() const;
    bool powerHeld() const;
    void watchTick(std::uint64_t generation);
    void scheduleWatch(std::uint64_t generation);
    void abandonEngineLoad(std::uint64_t id);
    EngineLoad& startEngineLoad();
    void applyProgress(const std::string& session, const SessionActivity::Stage& stage, double fraction);

    // The drain loop and the job (run on drainExecutor_).
    void drain();
    void failJob(const std::filesystem::path& folder, const std::string& session, std::exception_ptr error,
                 std::chrono::system_clock::time_point started);
    void transcribeSession(const std::filesystem::path& folder, const CancellationToken& token);
    TranscriptionResult reconcileLiveTrack(const std::filesystem::path& track, std::int64_t covered,
                                           const std::optional<std::string>& language,
                                           const std::vector<LiveTranscriptFile::Segment>& liveSegments,
                                           PieceTranscribing& engine, const std::string& session,
                                           const std::shared_ptr<PercentGate>& gate,
                                           const SessionActivity::Stage& stage, const TranscriptionWorkPlan& plan,
                                           std::int64_t position, const CancellationToken& token);
    // The progress report of one unit: beats the heartbeat, and hands a changed percent to the actor.
    std::function<void(double)> progressHandler(std::string session, SessionActivity::Stage stage,
                                                std::shared_ptr<PercentGate> gate, TranscriptionWorkPlan plan,
                                                std::int64_t position);

    MakeEngine makeEngine_;
    MakeDiarizer makeDiarizer_;
    MakeDraftEngine makeDraftEngine_;
    IsOnACPower isOnACPower_;
    SettingsStore& defaults_;
    Duration stallTimeout_;
    ModelReady modelReady_;
    const Clock& clock_;
    UserNotificationCenter* notifications_;

    std::deque<std::filesystem::path> queue_;
    bool draining_ = false;
    std::shared_ptr<TranscriptionEngine> engine_;
    std::shared_ptr<SpeakerDiarizer> diarizer_;
    std::optional<std::string> lastFailure_;
    StatusHandler statusHandler_;
    SessionChangedHandler sessionChangedHandler_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::optional<SessionActivity> active_;
    std::optional<ActiveJob> activeJob_;
    std::shared_ptr<Heartbeat> heartbeat_;
    std::optional<std::string> stalledSession_;
    std::optional<EngineLoad> engineLoad_;
    std::uint64_t nextLoadID_ = 1;
    std::uint64_t jobGeneration_ = 0;
    CancellationToken stopping_; // the coordinator is going away
    std::shared_ptr<ProgressSink> progressSink_;

    // Declared last: destroyed first, the drain before the actor it calls into.
    SerialExecutor executor_{SharedQueues::transcriptionCoordinator};
    SerialExecutor drainExecutor_{SharedQueues::transcriptionDrain};
};

} // namespace vellumo
