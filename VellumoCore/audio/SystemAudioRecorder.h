#pragma once

#include "audio/AudioBuffer.h"
#include "audio/AudioTrackRecording.h"
#include "audio/pulse/TrackCapture.h"
#include "foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

class PulseConnection;
class TrackFileWriter;

// Records what the computer plays: a stereo record stream on the monitor of the default output,
// at the output's rate. The stream stays in place, corked, between recordings (the warm tap).
// When the default output changes, or its rate, or the stream fails, the recorder looks again
// once the events have settled for 0.15 s: it builds a new tap, and during a recording restarts
// capture on it with the outage filled by silence. Every buffer is also mixed to mono and
// pushed into the level sink (the microphone's meter).
class SystemAudioRecorder : public AudioTrackRecording, public SystemAudioProbing {
public:
    class RecorderError : public std::runtime_error {
    public:
        enum class Kind { tapCreationFailed, tapFormatUnreadable, deviceStartFailed, fileCreationFailed };
        static RecorderError tapCreationFailed(int status, const std::string& detail);
        static RecorderError tapFormatUnreadable(int status);
        static RecorderError deviceStartFailed(int status);
        static RecorderError fileCreationFailed(const std::string& error);
        Kind kind() const { return kind_; }
        // libpulse's error number; 0 for a file error.
        int status() const { return status_; }

    private:
        RecorderError(Kind kind, int status, const std::string& description);
        Kind kind_;
        int status_;
    };

    // The default output when a tap was built.
    struct OutputDevice {
        std::uint32_t id = 0; // the sink's index
        std::string uid;      // its name
        std::string name;     // its description (the name when it has none)
        double sampleRate = 0;
        bool operator==(const OutputDevice&) const = default;
    };

    static constexpr auto routeSettleDelay = std::chrono::milliseconds(150);
    static constexpr auto restartRetryDelay = std::chrono::seconds(1);
    static constexpr int maximumRestartAttempts = 5;

    explicit SystemAudioRecorder(std::optional<std::string> server = std::nullopt, const Clock& clock = Clock::system());
    ~SystemAudioRecorder() override;
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    void prewarm() override;
    void start(const std::filesystem::path& path) override;
    void stop() override;

    std::optional<SystemTime> firstBufferAt() const override { return capture_.tally().firstBufferAt(); }
    std::optional<SystemTime> lastBufferAt() const override { return capture_.tally().lastBufferAt(); }
    bool hasRecordedAudio() const override { return capture_.tally().hasRecordedAudio(); }
    std::optional<InputLevelSnapshot> levelSnapshot() override { return std::nullopt; }
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return nullptr; }
    std::shared_ptr<AudioLevelSink> levelSink() const override;
    void setLevelSink(std::shared_ptr<AudioLevelSink> sink) override;
    std::optional<std::string> writeFailureSummary() const override { return capture_.tally().writeFailureSummary(); }
    std::shared_ptr<TrackSampleFeed> feed() const override;
    void setFeed(std::shared_ptr<TrackSampleFeed> feed) override;

    // Builds the warm tap when there is none (not while recording): whether system audio can
    // be captured at all. Null on success, otherwise the RecorderError.
    std::exception_ptr probe() override;
    // Closes the warm tap and the server connection (at shutdown); nothing while recording.
    void releaseWarmTap();

    // What the recorder holds, for diagnostics and tests.
    bool isRecording() const;
    // The default output the current tap records; none when cold or built without one.
    std::optional<OutputDevice> tapOutput() const;
    // The tap's stream index; none when cold.
    std::optional<std::uint32_t> tapID() const;

private:
    struct Tap;

    std::shared_ptr<PulseConnection> connection();           // lifecycle queue; throws RecorderError
    std::shared_ptr<Tap> buildTap();                          // lifecycle queue; throws RecorderError
    bool isStillValid(const Tap& tap);
    std::optional<std::pair<OutputDevice, std::string>> defaultOutput(PulseConnection& connection);
    void routeEvent();
    void routeHandling(std::uint64_t generation);
    void restart();
    void onData(const AudioFormat& format, const float* samples, std::size_t frames);
    // The level's mix-down and the sound counts of one buffer (under the writer lock).
    void observe(const AudioFormat& format, const float* samples, std::size_t frames);
    std::string describe(const Tap& tap) const;

    const Clock& clock_;
    const std::optional<std::string> server_;
    std::atomic<std::int64_t> audibleBuffers_{0};
    std::atomic<std::int64_t> deliveredBuffers_{0};

    // Lifecycle state: touched only on the capture's lifecycle queue.
    std::shared_ptr<Tap> warm_;
    std::uint64_t routeGeneration_ = 0;

    mutable std::mutex feedLock_;
    std::shared_ptr<TrackSampleFeed> feed_;

    // Used by the stream's data callback under the capture's writer lock.
    std::shared_ptr<AudioLevelSink> levelSink_;
    std::vector<float> mono_; // the level's mix-down, allocated once

    // Last, so queued work finishes while the state above still exists.
    mutable TrackCapture capture_;
};

} // namespace vellumo
