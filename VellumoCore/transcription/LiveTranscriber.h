#pragma once

#include "audio/RecordingSession.h"
#include "foundation/SerialExecutor.h"
#include "speakers/LiveSpeakerLinker.h"
#include "transcription/LiveDraftSchedule.h"
#include "transcription/LivePiecePlanner.h"
#include "transcription/LiveSpeakers.h"
#include "transcription/LiveTranscriptAssembly.h"
#include "transcription/LiveTranscriptFile.h"
#include "transcription/LiveTranscriptUpdate.h"
#include "transcription/TranscriptionEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vellumo {

// A draft engine, or its provider, has no model yet: drafts wait and are tried again.
class LiveDraftNotReady : public std::runtime_error {
public:
    LiveDraftNotReady() : std::runtime_error("the live draft model is not ready") {}
};

// Turns the growing tracks of one recording into "transcript.live.json" and live updates while
// the recording runs: pieces of about 30 s cut at quiet points go to the piece engine, the audio
// not yet transcribed goes to a faster draft engine between pieces, and one track's speakers are
// linked across pieces. Whatever it cannot transcribe is left to the transcription after stop.
//
// An actor: its state lives on its own executor, where ticks run one at a time; a loop thread
// asks for a tick about once a second. Engine calls block that executor, never the caller.
class LiveTranscriber {
public:
    using Duration = std::chrono::nanoseconds;
    // Blocking providers, called on the transcriber's executor; they throw when no engine can be had.
    using EngineProvider = std::function<std::shared_ptr<PieceTranscribing>()>;

    static constexpr std::int64_t samplesPerSecond = 16000;
    static constexpr std::int64_t drainMargin = 16000;
    static constexpr std::int64_t standardCapacity = 28'800'000;
    static constexpr float linkingThreshold = 0.8f;

    struct Configuration {
        std::filesystem::path dir;
        std::function<std::map<std::string, std::int64_t>()> offsetsMs;
        EngineProvider engine;
        std::function<bool()> speechModelReady;
        std::optional<LiveSpeakers> speakers;
        std::function<bool()> powerHeld;
        std::function<bool()> enabled;
        std::function<bool()> wanted;
        std::function<void(const LiveTranscriptUpdate&)> onUpdate;
        std::int64_t capacity = standardCapacity;
        EngineProvider draftEngine; // empty: no drafts
        bool draftsWaiting = false;
        std::function<Duration()> now; // the continuous clock
        Duration loopPause = std::chrono::seconds(1);
        std::vector<LiveTrack> tracks;
    };

    explicit LiveTranscriber(Configuration configuration);
    // Ends the loop and waits for a running tick; feeds are left as they are.
    ~LiveTranscriber();
    LiveTranscriber(const LiveTranscriber&) = delete;
    LiveTranscriber& operator=(const LiveTranscriber&) = delete;

    // Starts the loop; call once.
    void start();
    // One ordinary tick now, or the one already running; a finishing transcriber runs none.
    std::shared_future<void> tickNow();
    // Ends live transcription: waits for the loop and the running tick, runs the final tick
    // (transcribing each track's short rest when asked), releases the diarizer and closes the
    // feeds. Blocks; returns the final file, which the caller writes.
    LiveTranscriptFile finish(bool transcribeRest);
    // The file as it stands; waits behind a running tick.
    LiveTranscriptFile currentFile();

private:
    struct TrackState {
        LiveTrack track;
        LivePiecePlanner planner;
        LiveTranscriptFile::Track saved;
        std::int64_t receivedTotal = 0;
        bool abandoned = false;
        std::vector<TranscriptSegment> draft;
    };

    // On the executor.
    void tick(bool final, bool transcribe);
    void haltIfDisabled();
    void checkSpeechModel();
    void drainFeed(TrackState& state);
    void abandonTrack(TrackState& state);
    void transcribeDuePieces();
    void transcribeTails();
    // False when the piece stopped live transcription. With `mayCarry`, an engine that decodes in
    // windows decodes only the first, and what it left undecoded goes back to lead the next piece.
    bool transcribe(const LivePiece& piece, TrackState& state, bool mayCarry);
    std::optional<std::future<DiarizationOutput>> startSpeakerDetection(const LivePiece& piece, const TrackState& state);
    void runDraftPass();
    bool mayRun();
    bool draftsCanRun() const;
    bool isStopping();
    void publish();
    void logDraftStatistics();
    LiveTranscriptFile fileNow() const;
    void halt(const std::exception_ptr& error);

    void loop();
    std::shared_future<void> pump();

    std::string session_;
    Configuration configuration_;
    LiveDraftSchedule schedule_;
    bool draftsOff_ = false;
    bool draftsWaiting_ = false;
    std::vector<Duration> draftTimes_;
    bool waitingForModel_ = false;
    bool speechModelLanded_ = false;
    std::vector<TrackState> states_;
    std::optional<LiveSpeakerLinker> linker_;
    std::string engineName_;
    std::string engineModel_;
    bool halted_ = false;
    bool paused_ = false;
    bool off_ = false;

    // Shared with the loop thread and callers.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::shared_future<void> pumping_;
    std::thread loop_;

    // Declared last, destroyed first: queued ticks finish while the state above still exists.
    SerialExecutor executor_;
};

} // namespace vellumo
