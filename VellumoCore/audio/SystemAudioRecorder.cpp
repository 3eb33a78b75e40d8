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
    return {Kind::fileCreationFailed, 0, "output file creation failed: " + error};
}

SystemAudioRecorder::SystemAudioRecorder(std::optional<std::string> server, const Clock& clock)
    : clock_(clock), server_(std::move(server)), timeline_(clock),
      mono_(CoreStartingValues::levelScratchSamples, 0.0f),
      lifecycle_(SharedQueues::systemTapLifecycle)
{
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        shuttingDown_ = true;
        warm_.reset();
        connection_.reset();
        std::lock_guard lock(writerLock_);
        writer = std::move(writer_);
    });
    finishWriter(std::move(writer));
}

std::shared_ptr<PulseConnection> SystemAudioRecorder::connection()
{
    if (connection_ && connection_->isReady()) return connection_;
    try {
        auto connection = PulseConnection::connect(server_, "Vellumo system audio");
        // Any sink or server event may be a new default output or a new rate; route handling
        // compares what it finds with the tap once the burst has settled.
        connection->subscribe([this](PulseEventFacility facility, PulseEventType, std::uint32_t) {
            if (facility == PulseEventFacility::server || facility == PulseEventFacility::sink) {
                lifecycle_.post([this] { routeEvent(); });
            }
        });
        connection->onFailure([this] { lifecycle_.post([this] { routeEvent(); }); });
        connection_ = std::move(connection);
        return connection_;
    } catch (const PulseError& error) {
        throw RecorderError::tapCreationFailed(error.code(), error.what());
    }
}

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

std::shared_ptr<SystemAudioRecorder::Tap> SystemAudioRecorder::buildTap()
{
    auto tap = std::make_shared<Tap>();
    tap->connection = connection();
    std::string monitor;
    try {
        const auto output = defaultOutput(*tap->connection);
        if (!output || output->second.empty()) {
            throw RecorderError::tapCreationFailed(PA_ERR_NOENTITY, "no default output with a monitor");
        }
        tap->output = output->first;
        monitor = output->second;
    } catch (const PulseError& error) {
        throw RecorderError::tapFormatUnreadable(error.code());
    }
    tap->format = {tap->output->sampleRate, 2};
    if (!tap->format.isValid()) throw RecorderError::tapFormatUnreadable(PA_ERR_INVALID);
    const AudioFormat format = tap->format;
    PulseRecordStream::Handlers handlers{
        [this, format](const float* samples, std::size_t frames) { onData(format, samples, frames); },
        [this] { lifecycle_.post([this] { routeEvent(); }); }};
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
    if (!tap.stream->isRunning() || !tap.connection->isReady()) return false;
    try {
        const auto output = defaultOutput(*tap.connection);
        return output ? tap.output == output->first : !tap.output;
    } catch (const PulseError&) {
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
    std::lock_guard lock(writerLock_);
    if (!writer_) return;
    const SystemTime now = clock_.now();
    timeline_.noteBuffer();
    const auto channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t count = frames * channels;
    if (samples == nullptr) {
        // The server lost this stretch; zeros keep the track in time.
        if (holeSilence_.size() < count) holeSilence_.assign(count, 0.0f);
        samples = holeSilence_.data();
    }
    if (levelSink_ && frames >= 1 && channels >= 1 && frames <= mono_.size()) {
        const float scale = 1.0f / static_cast<float>(channels);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
            mono_[i] = sum * scale;
        }
        levelSink_->receive(mono_.data(), static_cast<std::int64_t>(frames), format.sampleRate);
    }
    deliveredBuffers_.fetch_add(1, std::memory_order_relaxed);
    if (std::any_of(samples, samples + count, [](float s) { return s != 0.0f; })) {
        audibleBuffers_.fetch_add(1, std::memory_order_relaxed);
    }
    CaptureSupport::writeCounted(*writer_, {format, samples, frames}, tally_, now);
}

void SystemAudioRecorder::prewarm()
{
    lifecycle_.sync([&] {
        if (recording_ || warm_ || shuttingDown_) return;
        try {
            warm_ = buildTap();
        } catch (const std::exception&) {
            // The next start builds again and reports.
        }
    });
}

std::exception_ptr SystemAudioRecorder::probe()
{
    return lifecycle_.sync([&]() -> std::exception_ptr {
        if (recording_ || warm_) return nullptr;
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
    lifecycle_.sync([&] {
        if (recording_) return;
        tally_.reset();
        timeline_.reset();
        audibleBuffers_ = 0;
        deliveredBuffers_ = 0;
        url_ = path;
        std::string mode = "warm";
        if (!warm_ || !isStillValid(*warm_)) {
            mode = "new";
            warm_.reset();
            warm_ = buildTap();
        }
        try {
            std::unique_ptr<TrackFileWriter> writer;
            try {
                writer = std::make_unique<TrackFileWriter>(
                    OpusTrackFile::create(path, OpusTrackFile::Settings::systemAudio()), feed());
                writer->prepareResampler(warm_->format);
            } catch (const std::exception& error) {
                throw RecorderError::fileCreationFailed(error.what());
            }
            {
                std::lock_guard lock(writerLock_);
                writer_ = std::move(writer);
            }
            try {
                warm_->stream->setCorked(false);
            } catch (const PulseError& error) {
                throw RecorderError::deviceStartFailed(error.code());
            }
        } catch (...) {
            std::unique_ptr<TrackFileWriter> writer;
            {
                std::lock_guard lock(writerLock_);
                writer = std::move(writer_);
            }
            finishWriter(std::move(writer));
            warm_.reset();
            throw;
        }
        recording_ = true;
        CaptureSupport::log(PipelineSeverity::info, url_,
                            fmt::format("system: {} tap {} {}", mode, warm_->tapID, describe(*warm_)), clock_.now());
    });
}

void SystemAudioRecorder::stop()
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        if (!recording_) return;
        recording_ = false;
        if (warm_) {
            // Corked, not closed: the tap serves the next recording.
            try {
                warm_->stream->setCorked(true);
            } catch (const PulseError&) {
                warm_.reset();
            }
        }
        {
            std::lock_guard lock(writerLock_);
            writer = std::move(writer_);
        }
        CaptureSupport::log(PipelineSeverity::info, url_,
                            fmt::format("system: {} of {} buffers held sound", audibleBuffers_.load(),
                                        deliveredBuffers_.load()),
                            clock_.now());
    });
    finishWriter(std::move(writer));
}

void SystemAudioRecorder::finishWriter(std::unique_ptr<TrackFileWriter> writer)
{
    CaptureSupport::finish(std::move(writer), "system", url_, clock_.now());
}

void SystemAudioRecorder::releaseWarmTap()
{
    lifecycle_.sync([&] {
        if (recording_) return;
        warm_.reset();
        connection_.reset();
    });
}

void SystemAudioRecorder::routeEvent()
{
    if (shuttingDown_) return;
    const std::uint64_t generation = ++routeGeneration_;
    lifecycle_.postAfter(routeSettleDelay, [this, generation] { routeHandling(generation); });
}

void SystemAudioRecorder::routeHandling(std::uint64_t generation)
{
    if (shuttingDown_ || generation != routeGeneration_ || !warm_) return;
    if (isStillValid(*warm_)) return;
    if (recording_) {
        restart(1);
        return;
    }
    warm_.reset();
    try {
        warm_ = buildTap();
    } catch (const std::exception&) {
        // Cold until the next prewarm or start, which reports.
    }
}

void SystemAudioRecorder::restart(int attempt)
{
    if (shuttingDown_ || !recording_) return;
    {
        std::lock_guard lock(writerLock_);
        if (!writer_) return;
    }
    // The old stream goes first: once it is gone no buffer can reach the writer.
    warm_.reset();
    try {
        warm_ = buildTap();
        {
            std::lock_guard lock(writerLock_);
            writer_->prepareResampler(warm_->format);
            writer_->writeSilence(timeline_.silenceFrames(writer_->format().sampleRate, writer_->framesWritten()));
        }
        try {
            warm_->stream->setCorked(false);
        } catch (const PulseError& error) {
            throw RecorderError::deviceStartFailed(error.code());
        }
        CaptureSupport::log(PipelineSeverity::warn, url_,
                            "system audio output changed mid-recording, restarted · " + describe(*warm_), clock_.now());
    } catch (const std::exception& error) {
        warm_.reset();
        PipelineLog::logError(
            PipelineStage::recording, PipelineSeverity::error, CaptureSupport::sessionOf(url_), error, clock_.now(),
            [attempt](const std::string& text) {
                return fmt::format("system audio restart after an output change failed (attempt {} of {}): {}",
                                   attempt, maximumRestartAttempts, text);
            });
        if (attempt >= maximumRestartAttempts) return;
        lifecycle_.postAfter(restartRetryDelay, [this, attempt] { restart(attempt + 1); });
    }
}

std::shared_ptr<AudioLevelSink> SystemAudioRecorder::levelSink() const
{
    std::lock_guard lock(writerLock_);
    return levelSink_;
}

void SystemAudioRecorder::setLevelSink(std::shared_ptr<AudioLevelSink> sink)
{
    std::lock_guard lock(writerLock_);
    levelSink_ = std::move(sink);
}

std::shared_ptr<TrackSampleFeed> SystemAudioRecorder::feed() const
{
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
    return lifecycle_.sync([&] { return recording_; });
}

std::optional<SystemAudioRecorder::OutputDevice> SystemAudioRecorder::tapOutput() const
{
    return lifecycle_.sync([&]() -> std::optional<OutputDevice> { return warm_ ? warm_->output : std::nullopt; });
}

std::optional<std::uint32_t> SystemAudioRecorder::tapID() const
{
    return lifecycle_.sync([&]() -> std::optional<std::uint32_t> {
        if (!warm_) return std::nullopt;
        return warm_->tapID;
    });
}

} // namespace vellumo
