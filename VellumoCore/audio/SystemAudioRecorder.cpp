/*
 * Records what the default PulseAudio output plays, by capturing that output's monitor as a stereo
 * stream into an Opus track file. The stream and its connection form a warm tap: prewarm or probe
 * may build it early, start uncorks it and stop corks it again, so one tap can serve several
 * recordings. Buffers enter at onData and pass through capture_, which hands them to observe for
 * levels and counts. Starting, prewarming and releasing run on capture_'s lifecycle queue. Server
 * and sink events lead to a delayed check that replaces the tap when the default output has
 * changed.
 */
#include "audio/SystemAudioRecorder.h"

#include "audio/OpusTrackFile.h"
#include "audio/TrackFileWriter.h"
#include "audio/pulse/CaptureSupport.h"
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"
#include "foundation/CoreStartingValues.h"
#include "foundation/SharedQueues.h"

#include <fmt/format.h>
#include <pulse/def.h>

#include <algorithm>

namespace vellumo {

// Keeps the stream together with the facts about the output it was built for, which isStillValid
// compares with the current default. The member order matters: destruction runs in reverse.
struct SystemAudioRecorder::Tap {
    std::shared_ptr<PulseConnection> connection;
    std::unique_ptr<PulseRecordStream> stream; // goes before its connection
    AudioFormat format;                        // stereo at the output's rate
    std::optional<OutputDevice> output;
    std::uint32_t tapID = 0;
};

SystemAudioRecorder::RecorderError::RecorderError(Kind kind, int status, const std::string& description)
    : std::runtime_error(description), kind_(kind), status_(status)
{
}

SystemAudioRecorder::RecorderError SystemAudioRecorder::RecorderError::tapCreationFailed(int status,
                                                                                         const std::string& detail)
{
    return {Kind::tapCreationFailed, status,
            fmt::format("system audio capture could not be set up (error {}: {}). Check that the sound server is "
                        "running and has a default output",
                        status, detail)};
}

SystemAudioRecorder::RecorderError SystemAudioRecorder::RecorderError::tapFormatUnreadable(int status)
{
    return {Kind::tapFormatUnreadable, status, fmt::format("couldn't read the output's stream format (error {})", status)};
}

SystemAudioRecorder::RecorderError SystemAudioRecorder::RecorderError::deviceStartFailed(int status)
{
    return {Kind::deviceStartFailed, status, fmt::format("device start failed (error {})", status)};
}

SystemAudioRecorder::RecorderError SystemAudioRecorder::RecorderError::fileCreationFailed(const std::string& error)
{
    // Status 0, since no PulseAudio error code belongs to a file failure.
    return {Kind::fileCreationFailed, 0, "output file creation failed: " + error};
}

// mono_ gets its full size here, so observe can down-mix without allocating while buffers arrive.
SystemAudioRecorder::SystemAudioRecorder(std::optional<std::string> server, const Clock& clock)
    : clock_(clock), server_(std::move(server)), mono_(CoreStartingValues::levelScratchSamples, 0.0f),
      capture_("system", SharedQueues::systemTapLifecycle, clock)
{
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    // The stream's handlers hold a raw `this`, so the tap has to go before the members they use
    // are destroyed.
    capture_.shutDown([&] { warm_.reset(); });
}

std::shared_ptr<PulseConnection> SystemAudioRecorder::connection()
{
    try {
        // Any sink or server event may be a new default output or a new rate; route handling
        // compares what it finds with the tap once the burst has settled.
        return capture_.connection(
            server_, "Vellumo system audio",
            [](PulseEventFacility facility, PulseEventType) {
                return facility == PulseEventFacility::server || facility == PulseEventFacility::sink;
            },
            [this] { routeEvent(); });
    } catch (const PulseError& error) {
        // Callers see a failed connection as a failed tap, with PulseAudio's code kept as the
        // status.
        throw RecorderError::tapCreationFailed(error.code(), error.what());
    }
}

// The server names its default sink only by name, so the sink list is searched for the rest.
// Returns the device and the name of its monitor source, or none when no default is set or the
// list lacks it. A PulseError passes through: buildTap turns it into a RecorderError, isStillValid
// into false.
std::optional<std::pair<SystemAudioRecorder::OutputDevice, std::string>>
SystemAudioRecorder::defaultOutput(PulseConnection& connection)
{
    const std::string name = connection.serverInfo().defaultSinkName;
    if (name.empty()) return std::nullopt;
    for (const auto& sink : connection.sinks()) {
        if (sink.name != name) continue;
        OutputDevice device{sink.index, sink.name, sink.description.empty() ? sink.name : sink.description,
                            sink.format.sampleRate};
        return std::make_pair(device, sink.monitorSourceName);
    }
    return std::nullopt;
}

// Returns a complete tap or throws a RecorderError; it leaves warm_ alone, so the caller decides
// what to do with the old one. It doesn't uncork the stream, which is left to start and restart.
std::shared_ptr<SystemAudioRecorder::Tap> SystemAudioRecorder::buildTap()
{
    auto tap = std::make_shared<Tap>();
    tap->connection = connection();
    std::string monitor;
    try {
        const auto output = defaultOutput(*tap->connection);
        if (!output || output->second.empty()) {
            // This passes the catch below, which takes only PulseError, and reaches the caller
            // unchanged.
            throw RecorderError::tapCreationFailed(PA_ERR_NOENTITY, "no default output with a monitor");
        }
        tap->output = output->first;
        monitor = output->second;
    } catch (const PulseError& error) {
        throw RecorderError::tapFormatUnreadable(error.code());
    }
    // start hands this format to the writer's resampler and restart hands it to resumeOn, so it
    // has to match what the stream delivers.
    tap->format = {tap->output->sampleRate, 2};
    if (!tap->format.isValid()) throw RecorderError::tapFormatUnreadable(PA_ERR_INVALID);
    const AudioFormat format = tap->format;
    // The format is captured by value, so a buffer is labelled with its own stream's format even
    // while warm_ is being replaced. The second handler posts its work to the lifecycle queue
    // instead of checking the route on the spot.
    PulseRecordStream::Handlers handlers{
        [this, format](const float* samples, std::size_t frames) { onData(format, samples, frames); },
        [this] { capture_.lifecycle().post([this] { routeEvent(); }); }};
    try {
        tap->stream = std::make_unique<PulseRecordStream>(tap->connection, monitor, format, std::move(handlers),
                                                          "Vellumo system audio");
    } catch (const PulseError& error) {
        throw RecorderError::tapCreationFailed(error.code(), error.what());
    }
    tap->tapID = tap->stream->index();
    return tap;
}

bool SystemAudioRecorder::isStillValid(const Tap& tap)
{
    // Checked first, so that a dead connection isn't asked for its default output.
    if (!tap.stream->isRunning() || !tap.connection->isReady()) return false;
    try {
        const auto output = defaultOutput(*tap.connection);
        // buildTap always records an output, so a tap it built is stale once no default exists.
        return output ? tap.output == output->first : !tap.output;
    } catch (const PulseError&) {
        // If the server can't answer, the tap counts as stale and the caller replaces it.
        return false;
    }
}

std::string SystemAudioRecorder::describe(const Tap& tap) const
{
    std::string clock = "none";
    if (tap.output) {
        clock = fmt::format("\"{}\" at {} Hz", tap.output->name, static_cast<long long>(tap.output->sampleRate));
    }
    return "clock=" + clock + " tap=" + CaptureSupport::describe(tap.format);
}

void SystemAudioRecorder::onData(const AudioFormat& format, const float* samples, std::size_t frames)
{
    capture_.receive(format, samples, frames, [&](const float* received) { observe(format, received, frames); });
}

void SystemAudioRecorder::observe(const AudioFormat& format, const float* samples, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t count = frames * channels;
    // A buffer longer than mono_ skips the level meter but is still counted below.
    if (levelSink_ && frames >= 1 && channels >= 1 && frames <= mono_.size()) {
        const float scale = 1.0f / static_cast<float>(channels);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
            // The meter gets the mean of the channels: 0.5 left and 0.1 right give 0.3.
            mono_[i] = sum * scale;
        }
        levelSink_->receive(mono_.data(), static_cast<std::int64_t>(frames), format.sampleRate);
    }
    // Relaxed order is enough: the counters are plain tallies for the log line in stop, and no
    // other data depends on them.
    deliveredBuffers_.fetch_add(1, std::memory_order_relaxed);
    // One sample other than exact zero makes a buffer audible, however faint it is; the search
    // ends at the first such sample.
    if (std::any_of(samples, samples + count, [](float s) { return s != 0.0f; })) {
        audibleBuffers_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SystemAudioRecorder::prewarm()
{
    capture_.lifecycle().sync([&] {
        // Leaves only the lambda; a tap that already exists is kept without checking whether it is
        // still valid.
        if (capture_.recording || warm_ || capture_.shuttingDown) return;
        try {
            warm_ = buildTap();
        } catch (const std::exception&) {
            // The next start builds again and reports.
        }
    });
}

// Tries to build a tap and returns the failure instead of throwing it. Null means that a recording
// runs, a tap already exists, or one was just built; a new tap stays warm for the next start.
std::exception_ptr SystemAudioRecorder::probe()
{
    return capture_.lifecycle().sync([&]() -> std::exception_ptr {
        if (capture_.recording || warm_) return nullptr;
        try {
            warm_ = buildTap();
            return nullptr;
        } catch (const std::exception&) {
            return std::current_exception();
        }
    });
}

void SystemAudioRecorder::start(const std::filesystem::path& path)
{
    capture_.lifecycle().sync([&] {
        // A second start during a recording changes nothing, and its path is ignored.
        if (capture_.recording) return;
        capture_.beginTrack(path);
        audibleBuffers_ = 0;
        deliveredBuffers_ = 0;
        std::string mode = "warm";
        // The warm tap is checked again because the default output may have changed while the
        // delayed route check is still pending.
        if (!warm_ || !isStillValid(*warm_)) {
            mode = "new";
            warm_.reset();
            // This stands outside the try below: when it throws, warm_ is already empty and needs
            // no cleanup.
            warm_ = buildTap();
        }
        try {
            std::unique_ptr<TrackFileWriter> writer;
            try {
                // The feed is read once, here, so setFeed has to come before start to affect this
                // recording.
                writer = std::make_unique<TrackFileWriter>(
                    OpusTrackFile::create(path, OpusTrackFile::Settings::systemAudio()), feed());
                writer->prepareResampler(warm_->format);
            } catch (const std::exception& error) {
                throw RecorderError::fileCreationFailed(error.what());
            }
            // Uncorking is passed as a callback, which leaves it to capture_ to fit the start of
            // the sound to the handover of the writer.
            capture_.startWriting(std::move(writer), [&] {
                try {
                    warm_->stream->setCorked(false);
                } catch (const PulseError& error) {
                    throw RecorderError::deviceStartFailed(error.code());
                }
            });
        } catch (...) {
            // After a failed start the tap is not reused; the next start builds a new one.
            // `recording` is still false, as it is set only after this block.
            warm_.reset();
            throw;
        }
        capture_.recording = true;
        CaptureSupport::log(PipelineSeverity::info, capture_.url,
                            fmt::format("system: {} tap {} {}", mode, warm_->tapID, describe(*warm_)), clock_.now());
    });
}

void SystemAudioRecorder::stop()
{
    capture_.stop(
        [&] {
            if (warm_) {
                // Corked, not closed: the tap serves the next recording.
                try {
                    warm_->stream->setCorked(true);
                } catch (const PulseError&) {
                    // A stream that can't be corked is dropped, and the next start builds another.
                    warm_.reset();
                }
            }
        },
        [&] {
            // The two counts tell silence from missing data: "0 of 500" means buffers came but
            // held only zeros, "0 of 0" that none came.
            CaptureSupport::log(PipelineSeverity::info, capture_.url,
                                fmt::format("system: {} of {} buffers held sound", audibleBuffers_.load(),
                                            deliveredBuffers_.load()),
                                clock_.now());
        });
}

void SystemAudioRecorder::releaseWarmTap()
{
    capture_.lifecycle().sync([&] {
        if (capture_.recording) return;
        // The tap holds its own reference to the connection, so it is released before capture_
        // drops its one.
        warm_.reset();
        capture_.dropConnection();
    });
}

// Debounces bursts of events. Each event takes a new number and schedules a check, and only the
// check with the latest number acts: if events 5, 6 and 7 arrive within the settle delay, the
// checks for 5 and 6 return at once.
void SystemAudioRecorder::routeEvent()
{
    if (capture_.shuttingDown) return;
    const std::uint64_t generation = ++routeGeneration_;
    capture_.lifecycle().postAfter(routeSettleDelay, [this, generation] { routeHandling(generation); });
}

void SystemAudioRecorder::routeHandling(std::uint64_t generation)
{
    // The state is tested again because it may have changed during the delay. Without a tap there
    // is nothing to compare.
    if (capture_.shuttingDown || generation != routeGeneration_ || !warm_) return;
    // Events that leave the default output as it was, such as a volume change, end here.
    if (isStillValid(*warm_)) return;
    // A running recording gets the restart with its retries; an idle tap gets a single attempt.
    if (capture_.recording) {
        restart();
        return;
    }
    warm_.reset();
    try {
        warm_ = buildTap();
    } catch (const std::exception&) {
        // Cold until the next prewarm or start, which reports.
    }
}

// Moves a running recording to the current default output. The step given to capture_ builds a new
// tap, resumes on its format and uncorks it; no new track file is created. A failure is rethrown,
// so capture_ learns of it and can apply the attempt limit and delay passed along.
void SystemAudioRecorder::restart()
{
    TrackCapture::Restart restart{"system audio restart after an output change failed", maximumRestartAttempts,
                                  restartRetryDelay, [] { return true; },
                                  [this] {
                                      // The old stream goes first: once it is gone no buffer can reach the writer.
                                      warm_.reset();
                                      try {
                                          warm_ = buildTap();
                                          // The new output may run at another rate, say 44100 Hz
                                          // after 48000 Hz, so the format is announced before
                                          // uncorking lets buffers in.
                                          capture_.resumeOn(warm_->format);
                                          try {
                                              warm_->stream->setCorked(false);
                                          } catch (const PulseError& error) {
                                              throw RecorderError::deviceStartFailed(error.code());
                                          }
                                          CaptureSupport::log(PipelineSeverity::warn, capture_.url,
                                                              "system audio output changed mid-recording, restarted · " +
                                                                  describe(*warm_),
                                                              clock_.now());
                                      } catch (...) {
                                          // Drops a tap that was built but couldn't be started, so
                                          // that a failed attempt leaves none behind.
                                          warm_.reset();
                                          throw;
                                      }
                                  }};
    capture_.restart(1, restart);
}

std::shared_ptr<AudioLevelSink> SystemAudioRecorder::levelSink() const
{
    // Returns a copy of the pointer, so the sink stays alive for the caller even if it is replaced
    // meanwhile.
    return capture_.underWriterLock([&] { return levelSink_; });
}

void SystemAudioRecorder::setLevelSink(std::shared_ptr<AudioLevelSink> sink)
{
    capture_.underWriterLock([&] { levelSink_ = std::move(sink); });
}

std::shared_ptr<TrackSampleFeed> SystemAudioRecorder::feed() const
{
    // feed_ has its own mutex, so start can read it on the lifecycle queue while another thread
    // sets it.
    std::lock_guard lock(feedLock_);
    return feed_;
}

void SystemAudioRecorder::setFeed(std::shared_ptr<TrackSampleFeed> feed)
{
    std::lock_guard lock(feedLock_);
    feed_ = std::move(feed);
}

bool SystemAudioRecorder::isRecording() const
{
    // Waits its turn on the lifecycle queue, so it doesn't see a start halfway through.
    return capture_.lifecycle().sync([&] { return capture_.recording; });
}

std::optional<SystemAudioRecorder::OutputDevice> SystemAudioRecorder::tapOutput() const
{
    return capture_.lifecycle().sync([&]() -> std::optional<OutputDevice> { return warm_ ? warm_->output : std::nullopt; });
}

// The stream index belongs to one tap, so the value may change when the tap is rebuilt; none while
// no tap is warm.
std::optional<std::uint32_t> SystemAudioRecorder::tapID() const
{
    return capture_.lifecycle().sync([&]() -> std::optional<std::uint32_t> {
        if (!warm_) return std::nullopt;
        return warm_->tapID;
    });
}

} // namespace vellumo
