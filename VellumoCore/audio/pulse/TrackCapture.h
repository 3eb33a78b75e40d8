#pragma once

#include "audio/AudioBuffer.h"
#include "audio/AudioTrackTally.h"
#include "audio/CaptureTimeline.h"
#include "audio/pulse/PulseConnection.h"
#include "foundation/Clock.h"
#include "foundation/SerialExecutor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class TrackFileWriter;

// What both track recorders share: the lifecycle queue their state lives on, the server
// connection, the writer the stream's data callback writes into (handed over under one lock),
// the track's tally and timeline, the restart after a route change with its retries, and the
// shutdown. A recorder declares it last, so queued work finishes while its own state exists.
class TrackCapture {
public:
    // `track` names the track in log lines ("mic", "system").
    TrackCapture(std::string track, std::string_view lifecycleLabel, const Clock& clock);

    SerialExecutor& lifecycle() const { return lifecycle_; }
    const Clock& clock() const { return clock_; }
    const AudioTrackTally& tally() const { return tally_; }

    // Lifecycle state: touched only on the lifecycle queue.
    bool recording = false;
    bool shuttingDown = false;
    bool retryPending = false; // a failed restart's next attempt is scheduled
    std::optional<std::filesystem::path> url;

    // Lifecycle queue: the server connection, made again when it is gone or failed. Events that
    // `relevant` accepts, and the connection's failure, queue `onChange`. Throws PulseError.
    //
    // PipeWire's pulse server may leave a connection deaf to the default devices: it goes on
    // reporting the defaults it had when it connected and sends no event when they change, while
    // a new connection sees the change. Connections made while a device is being added are the
    // ones seen to go deaf, several at once. On PipeWire the connection's defaults are therefore
    // compared, once a second, with those of a second connection made again every few seconds
    // (so a deaf one does not last); when they still differ a second later and a brand-new
    // connection sides with the second one, the held connection is closed, which fails it and
    // its streams, and the recorder builds again on a new connection that follows the change.
    std::shared_ptr<PulseConnection> connection(const std::optional<std::string>& server, const char* name,
                                                std::function<bool(PulseEventFacility, PulseEventType)> relevant,
                                                std::function<void()> onChange);
    void dropConnection();

    static constexpr auto defaultsCheckInterval = std::chrono::seconds(1);
    static constexpr auto defaultsWitnessLifetime = std::chrono::seconds(3);

    // Lifecycle queue: a new track at `path`; its counts and timeline start again.
    void beginTrack(const std::filesystem::path& path);
    // Lifecycle queue: hands `writer` to the data callback and runs `uncork`; when that throws,
    // the writer is taken back and finished, and the error goes on.
    void startWriting(std::unique_ptr<TrackFileWriter> writer, const std::function<void()>& uncork);
    // Ends a recording, if there is one: on the lifecycle queue runs `pause` (cork the stream),
    // takes the writer from the data callback and runs `afterTake`; then finishes the writer.
    void stop(const std::function<void()>& pause, const std::function<void()>& afterTake = {});
    // Closes a writer, logging "<track> track could not be closed: ..." on failure.
    void finishWriter(std::unique_ptr<TrackFileWriter> writer) const;

    // The data callback: with the writer lock held and only while there is a writer, notes the
    // buffer, gives a stretch the server reported missing (no samples) zeros that keep the track
    // in time, lets `observe` see the samples, and writes and counts the buffer.
    template <typename Observe>
    void receive(const AudioFormat& format, const float* samples, std::size_t frames, Observe&& observe)
    {
        std::lock_guard lock(writerLock_);
        if (!writer_) return;
        const SystemTime now = clock_.now();
        timeline_.noteBuffer();
        const std::size_t count = frames * static_cast<std::size_t>(format.channelCount);
        if (samples == nullptr) {
            if (holeSilence_.size() < count) holeSilence_.assign(count, 0.0f);
            samples = holeSilence_.data();
        }
        observe(samples);
        write({format, samples, frames}, now);
    }
    // Runs `work` under the lock the data callback holds for one buffer.
    template <typename Work>
    auto underWriterLock(Work&& work)
    {
        std::lock_guard lock(writerLock_);
        return work();
    }

    struct Restart {
        // How a failure is logged: "<failure> (attempt N of M): <error>".
        std::string failure;
        int maximumAttempts = 0;
        std::chrono::steady_clock::duration retryDelay{};
        // Whether the recording still needs a new stream (checked before each attempt).
        std::function<bool()> needed;
        // Drops the old stream, builds and starts a new one, calling resumeOn; throws on failure.
        std::function<void()> attempt;
    };
    // Lifecycle queue: one restart attempt while recording; a failure is logged and, below the
    // maximum, the next attempt runs after the delay.
    void restart(int attempt, const Restart& restart);
    // Lifecycle queue, during a restart: the writer takes the new stream's format and the outage
    // is filled with silence.
    void resumeOn(const AudioFormat& format);

    // The owner's destructor: on the lifecycle queue marks the capture shutting down, runs
    // `release` (drop the streams and the connection, so no callback reaches an owner that is
    // going) and takes the writer; then finishes it.
    void shutDown(const std::function<void()>& release);

private:
    void write(const AudioBufferView& buffer, SystemTime at);
    // Lifecycle queue: the comparison of the held connection's defaults described at connection().
    void checkDefaultsLater(std::uint64_t generation);
    void checkDefaults(std::uint64_t generation);
    std::shared_ptr<PulseConnection> connectAgain() const;

    const std::string track_;
    const Clock& clock_;
    AudioTrackTally tally_;
    CaptureTimeline timeline_;
    std::shared_ptr<PulseConnection> connection_; // lifecycle queue

    // The defaults check (lifecycle queue). A new or dropped connection ends the running check.
    std::optional<std::string> server_;
    std::string clientName_;
    std::uint64_t checkGeneration_ = 0;
    std::shared_ptr<PulseConnection> witness_;
    std::chrono::steady_clock::time_point witnessSince_;
    bool disagreed_ = false; // the last check found the defaults different

    // The writer is shared with the stream's data callback; the lock is held for one buffer.
    std::mutex writerLock_;
    std::unique_ptr<TrackFileWriter> writer_;
    std::vector<float> holeSilence_;

    // Last, so queued work finishes while the state above still exists.
    mutable SerialExecutor lifecycle_;
};

} // namespace vellumo
