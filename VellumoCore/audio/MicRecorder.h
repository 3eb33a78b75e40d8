#pragma once

#include "audio/AudioBuffer.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioTrackRecording.h"
#include "audio/InputLevelMeter.h"
#include "audio/pulse/TrackCapture.h"
#include "foundation/Clock.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vellumo {

class PulseConnection;
class PulseRecordStream;
class SettingsStore;
class TrackFileWriter;

// The microphone's entry into its level meter for the system audio's samples.
class MicLevelRoute : public AudioLevelSink {
public:
    explicit MicLevelRoute(std::shared_ptr<InputLevelMeter> meter) : meter_(std::move(meter)) {}
    void receive(const float* samples, std::int64_t count, double sampleRate) override;
    const std::shared_ptr<InputLevelMeter>& meter() const { return meter_; }

private:
    std::shared_ptr<InputLevelMeter> meter_;
};

// Records the microphone track: a record stream of mono float samples at the chosen source's
// own rate. The stream is made ahead of a recording and kept corked between recordings (the
// warm graph), so a start only opens the track file and uncorks. When the input goes away or
// the default input changes during a recording, the stream is made again on what the setting
// now resolves to, and the outage is filled with silence so the track keeps time.
class MicRecorder : public AudioTrackRecording {
public:
    class RecorderError : public std::runtime_error {
    public:
        enum class Kind { engineStartFailed, fileCreationFailed, formatUnsupported, deviceBindingFailed };
        RecorderError(Kind kind, const std::string& description);
        static RecorderError engineStartFailed(const std::string& error);
        static RecorderError fileCreationFailed(const std::string& error);
        static RecorderError formatUnsupported(const std::string& format);
        static RecorderError deviceBindingFailed(const std::string& deviceName, int status);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    static constexpr int maximumRestartAttempts = 5;
    static constexpr auto restartRetryDelay = std::chrono::seconds(1);

    // `server`: as libpulse takes it, none for the user's default server. `settings`: where the
    // chosen microphone is stored (Settings::defaults() when none).
    explicit MicRecorder(InputLevelMeter::SnapshotHandler onLevelSnapshot = {},
                         std::optional<std::string> server = std::nullopt, SettingsStore* settings = nullptr,
                         const Clock& clock = Clock::system());
    ~MicRecorder() override;
    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;

    void prewarm() override;
    void start(const std::filesystem::path& path) override;
    void stop() override;

    std::optional<SystemTime> firstBufferAt() const override { return capture_.tally().firstBufferAt(); }
    std::optional<SystemTime> lastBufferAt() const override { return capture_.tally().lastBufferAt(); }
    bool hasRecordedAudio() const override { return capture_.tally().hasRecordedAudio(); }
    std::optional<InputLevelSnapshot> levelSnapshot() override;
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return levelRoute_; }
    // The microphone pushes into no one: a sink set here is dropped.
    std::shared_ptr<AudioLevelSink> levelSink() const override { return nullptr; }
    void setLevelSink(std::shared_ptr<AudioLevelSink>) override {}
    std::optional<std::string> writeFailureSummary() const override { return capture_.tally().writeFailureSummary(); }
    std::shared_ptr<TrackSampleFeed> feed() const override;
    void setFeed(std::shared_ptr<TrackSampleFeed> feed) override;

    // Closes the warm stream and the server connection (at shutdown); nothing while recording.
    void releaseWarmGraph();

    // What the recorder holds, for diagnostics and tests.
    bool isRecording() const;
    bool isWarm() const;
    // The source the warm or running stream records from; none when cold.
    std::optional<std::string> currentSource() const;

private:
    struct Graph;

    std::shared_ptr<Graph> buildGraph();                   // lifecycle queue; throws RecorderError
    void beginRecording(const std::shared_ptr<Graph>& graph); // lifecycle queue; throws RecorderError
    void configurationChange();
    void restart();
    bool isCurrent(const Graph& graph);
    std::shared_ptr<PulseConnection> connection();
    void onData(const AudioFormat& format, const float* samples, std::size_t frames);
    std::string describe(const Graph& graph) const;
    std::optional<std::string> storedUID() const;

    const Clock& clock_;
    const std::optional<std::string> server_;
    SettingsStore* settings_;
    std::shared_ptr<MicLevelRoute> levelRoute_;

    // Lifecycle state: touched only on the capture's lifecycle queue.
    std::shared_ptr<Graph> warm_;
    std::shared_ptr<Graph> running_;
    bool busy_ = false;
    std::shared_ptr<TrackSampleFeed> feed_;

    // Last, so queued work finishes while the state above still exists.
    TrackCapture capture_;
};

} // namespace vellumo
