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
#include "transcription/LiveTranscriptUpdate.h"
#include "transcription/TaskCancellation.h"
#include "transcription/TranscriptionEngine.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

class LiveTranscriber;
class SettingsStore;
class UserNotificationCenter;
struct LiveTrack;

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
    using LiveHandler = std::function<void(const LiveTranscriptUpdate&)>;
    using StartOffsets = std::function<std::map<std::string, std::int64_t>()>;

    // Why the speech engine cannot be lent for live use.
    class LiveError : public std::runtime_error {
    public:
        enum class Kind { engineCannotTranscribePieces, modelNotDownloaded };
        explicit LiveError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const LiveError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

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
    // How long the queue waits after the models could not be had for the `failures`-th time in a
    // row before it asks again: a minute, doubling to half an hour. Meanwhile new recordings
    // join the queue without a new attempt, and the queued sessions show they wait for the model.
    static std::chrono::seconds modelRetryDelay(int failures);

    // The network came back: a queue waiting for its models asks again now rather than at the
    // end of its wait; a failure then waits longer, as before. Nothing happens otherwise.
    std::future<void> networkReturned();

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

    // Live transcription of a running recording. At most one live session exists; while it
    // runs or ends, no queued job starts and the speech engine stays loaded.
    //
    // Whether a recording can be transcribed live with these settings.
    static bool canTranscribeLive(const SettingsStore& defaults);
    // Starts live transcription of the recording in `folder`; true when a live session began.
    // Waits for a previous session's ending first.
    std::future<bool> startLive(const std::filesystem::path& folder, std::vector<LiveTrack> tracks,
                                StartOffsets startOffsets);
    // Makes the live transcriber work now (for example right after a model download).
    std::future<void> tickLive();
    // Ends the live session of `folder` (when it is the live one), saves "transcript.live.json"
    // and, with `enqueue` and transcription on, queues the folder first. `finished` false (a
    // recording that could not be finalised) leaves the rest of the tracks untranscribed.
    std::future<void> finishLive(const std::filesystem::path& folder, bool finished, bool enqueue);
    // Receives every live update, on the coordinator's executor.
    std::future<void> setLiveHandler(LiveHandler handler);
    // The speech engine for live pieces. Blocks like loadedEngine; throws LiveError.
    std::shared_ptr<PieceTranscribing> liveEngine();
    // The prepared draft engine, made when needed. Blocks; throws the engine's prepare error.
    std::shared_ptr<PieceTranscribing> loadedDraftEngine();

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

    struct LiveSession {
        std::filesystem::path folder;
        std::shared_ptr<LiveTranscriber> transcriber;
    };
    struct LiveEnding {
        std::filesystem::path folder;
        std::shared_future<void> task;
        std::uint64_t id = 0;
    };

    // Actor-isolated operations (run on executor_).
    bool checkLiveSpeakers(const std::string& session);
    bool checkLiveDrafts(const std::string& session);
    bool liveDraftModelsReady();
    bool beginLive(const std::filesystem::path& folder, std::vector<LiveTrack> tracks, StartOffsets startOffsets);
    void deliverLiveUpdate(const LiveTranscriptUpdate& update);
    void queueFirst(const std::filesystem::path& folder);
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
    // After the models could not be had: how often in a row, until when the queue waits, and
    // which wait the pending timer belongs to.
    int modelFailures_ = 0;
    std::optional<std::chrono::system_clock::time_point> modelRetryAt_;
    std::uint64_t modelRetryGeneration_ = 0;
    // The model the queue waits for, from the last failed try; none once the models are there.
    std::optional<ModelKey> missingModel_;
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
    std::optional<LiveSession> live_;
    std::optional<LiveEnding> liveFinish_;
    LiveHandler liveHandler_;
    std::shared_ptr<PieceTranscribing> draftEngine_;
    std::uint64_t nextEndingID_ = 1;

    // Declared last: destroyed first, the drain before the actor it calls into.
    SerialExecutor executor_{SharedQueues::transcriptionCoordinator};
    SerialExecutor drainExecutor_{SharedQueues::transcriptionDrain};
    // Starts and ends live sessions one after the other; it calls into the actor, so it goes first.
    SerialExecutor liveExecutor_{SharedQueues::liveTranscription};
};

} // namespace vellumo
