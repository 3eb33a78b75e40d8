#include "audio/MicRecorder.h"

#include "audio/OpusTrackFile.h"
#include "audio/TrackFileWriter.h"
#include "audio/pulse/CaptureSupport.h"
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"
#include "foundation/SharedQueues.h"
#include "settings/Settings.h"

#include <fmt/format.h>
#include <pulse/def.h>

#include <algorithm>

namespace vellumo {

struct MicRecorder::Graph {
    std::shared_ptr<PulseConnection> connection;
    std::unique_ptr<PulseRecordStream> stream; // goes before its connection
    AudioFormat inputFormat;                   // the source's own format
    AudioFormat monoFormat;                    // what the stream delivers: mono at the source's rate
    std::optional<std::string> storedUID;      // the setting when the graph was built
    MicrophoneSelection selection;
    std::string source; // the source recorded from
};

void MicLevelRoute::receive(const float* samples, std::int64_t count, double sampleRate)
{
    meter_->receiveSecondary(samples, count, sampleRate);
}

MicRecorder::RecorderError::RecorderError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind)
{
}

MicRecorder::RecorderError MicRecorder::RecorderError::engineStartFailed(const std::string& error)
{
    return {Kind::engineStartFailed, "mic engine start failed: " + error};
}

MicRecorder::RecorderError MicRecorder::RecorderError::fileCreationFailed(const std::string& error)
{
    return {Kind::fileCreationFailed, "mic file creation failed: " + error};
}

MicRecorder::RecorderError MicRecorder::RecorderError::formatUnsupported(const std::string& format)
{
    return {Kind::formatUnsupported, "can't downmix mic format " + format};
}

MicRecorder::RecorderError MicRecorder::RecorderError::deviceBindingFailed(const std::string& deviceName, int status)
{
    return {Kind::deviceBindingFailed, fmt::format("couldn't select microphone \"{}\" (status {})", deviceName, status)};
}

MicRecorder::MicRecorder(InputLevelMeter::SnapshotHandler onLevelSnapshot, std::optional<std::string> server,
                         SettingsStore* settings, const Clock& clock)
    : clock_(clock), server_(std::move(server)), settings_(settings), timeline_(clock),
      levelRoute_(std::make_shared<MicLevelRoute>(std::make_shared<InputLevelMeter>(
          InputLevelMeterRate::barCount, std::move(onLevelSnapshot), InputLevelMeterRate::publishInterval, clock))),
      lifecycle_(SharedQueues::micLifecycle)
{
}

MicRecorder::~MicRecorder()
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        shuttingDown_ = true;
        // Streams and connection go now, so no callback reaches a recorder that is going.
        running_.reset();
        warm_.reset();
        connection_.reset();
        std::lock_guard lock(writerLock_);
        writer = std::move(writer_);
    });
    finishWriter(std::move(writer));
}

std::optional<std::string> MicRecorder::storedUID() const
{
    return Settings::microphoneDeviceUID(settings_ != nullptr ? *settings_ : Settings::defaults());
}

std::optional<std::string> MicRecorder::sessionName() const { return CaptureSupport::sessionOf(url_); }

std::shared_ptr<PulseConnection> MicRecorder::connection()
{
    if (connection_ && connection_->isReady()) return connection_;
    try {
        auto connection = PulseConnection::connect(server_, "Vellumo microphone");
        // Inputs coming and going and a new default input are what may change our route; the
        // frequent "changed" events of a source (its state, its volume) are not.
        connection->subscribe([this](PulseEventFacility facility, PulseEventType type, std::uint32_t) {
            if ((facility == PulseEventFacility::source && type != PulseEventType::changed)
                || facility == PulseEventFacility::server) {
                lifecycle_.post([this] { configurationChange(); });
            }
        });
        connection->onFailure([this] { lifecycle_.post([this] { configurationChange(); }); });
        connection_ = std::move(connection);
        return connection_;
    } catch (const PulseError& error) {
        throw RecorderError::engineStartFailed(error.what());
    }
}

std::shared_ptr<MicRecorder::Graph> MicRecorder::buildGraph()
{
    auto graph = std::make_shared<Graph>();
    graph->connection = connection();
    graph->storedUID = storedUID();
    graph->selection = AudioInputDevices::resolve(graph->storedUID, AudioInputDevices::all(*graph->connection));
    const bool chosen = graph->selection.kind == MicrophoneSelection::Kind::device;
    try {
        graph->source = chosen ? graph->selection.device->uid : graph->connection->serverInfo().defaultSourceName;
        const auto sources = graph->connection->sources();
        const auto found = std::find_if(sources.begin(), sources.end(),
                                        [&](const PulseSourceInfo& s) { return s.name == graph->source; });
        if (found == sources.end()) {
            if (chosen) throw RecorderError::deviceBindingFailed(graph->selection.device->name, PA_ERR_NOENTITY);
            throw RecorderError::engineStartFailed("the sound server has no default input");
        }
        graph->inputFormat = found->format;
    } catch (const PulseError& error) {
        throw RecorderError::engineStartFailed(error.what());
    }
    graph->monoFormat = {graph->inputFormat.sampleRate, 1};
    if (!graph->monoFormat.isValid()) throw RecorderError::formatUnsupported(CaptureSupport::describe(graph->inputFormat));

    const AudioFormat format = graph->monoFormat;
    PulseRecordStream::Handlers handlers{
        [this, format](const float* samples, std::size_t frames) { onData(format, samples, frames); },
        [this] { lifecycle_.post([this] { configurationChange(); }); }};
    try {
        graph->stream = std::make_unique<PulseRecordStream>(graph->connection, graph->source, format,
                                                            std::move(handlers), "Vellumo microphone");
    } catch (const PulseError& error) {
        if (chosen) throw RecorderError::deviceBindingFailed(graph->selection.device->name, error.code());
        throw RecorderError::engineStartFailed(error.what());
    }
    return graph;
}

std::string MicRecorder::describe(const Graph& graph) const
{
    std::string selection;
    switch (graph.selection.kind) {
    case MicrophoneSelection::Kind::device:
        selection = "device=\"" + graph.selection.device->name + "\" (chosen)";
        break;
    case MicrophoneSelection::Kind::missing:
        selection = "device=system default (chosen microphone " + graph.selection.uid + " is not connected)";
        break;
    case MicrophoneSelection::Kind::systemDefault:
        selection = "device=system default";
        break;
    }
    return selection + " input=" + CaptureSupport::describe(graph.inputFormat)
           + " tap=" + CaptureSupport::describe(graph.monoFormat);
}

void MicRecorder::onData(const AudioFormat& format, const float* samples, std::size_t frames)
{
    std::lock_guard lock(writerLock_);
    if (!writer_) return;
    const SystemTime now = clock_.now();
    timeline_.noteBuffer();
    if (samples == nullptr) {
        // The server lost this stretch; zeros keep the track in time.
        if (holeSilence_.size() < frames) holeSilence_.assign(frames, 0.0f);
        samples = holeSilence_.data();
    }
    levelRoute_->meter()->process(samples, static_cast<std::int64_t>(frames), format.sampleRate);
    CaptureSupport::writeCounted(*writer_, {format, samples, frames}, tally_, now);
}

void MicRecorder::prewarm()
{
    lifecycle_.sync([&] {
        if (recording_ || busy_ || warm_ || shuttingDown_) return;
        busy_ = true;
        try {
            warm_ = buildGraph();
        } catch (const std::exception&) {
            // The next start builds again and reports.
        }
        busy_ = false;
    });
}

void MicRecorder::start(const std::filesystem::path& path)
{
    lifecycle_.sync([&] {
        if (recording_) return;
        tally_.reset();
        timeline_.reset();
        url_ = path;
        busy_ = true;
        const bool reusable = warm_ && warm_->storedUID == storedUID() && warm_->stream->isRunning();
        if (!reusable) {
            warm_.reset();
            running_.reset();
            try {
                warm_ = buildGraph();
            } catch (...) {
                busy_ = false;
                throw;
            }
        }
        try {
            beginRecording(warm_);
        } catch (...) {
            warm_.reset();
            busy_ = false;
            throw;
        }
        running_ = warm_;
        recording_ = true;
        busy_ = false;
    });
}

void MicRecorder::beginRecording(const std::shared_ptr<Graph>& graph)
{
    std::unique_ptr<TrackFileWriter> writer;
    try {
        writer = std::make_unique<TrackFileWriter>(OpusTrackFile::create(*url_, OpusTrackFile::Settings::microphone()),
                                                   feed_);
        writer->prepareResampler(graph->monoFormat);
    } catch (const std::exception& error) {
        throw RecorderError::fileCreationFailed(error.what());
    }
    {
        std::lock_guard lock(writerLock_);
        writer_ = std::move(writer);
    }
    try {
        graph->stream->setCorked(false);
    } catch (const PulseError& error) {
        {
            std::lock_guard lock(writerLock_);
            writer = std::move(writer_);
        }
        finishWriter(std::move(writer));
        throw RecorderError::engineStartFailed(error.what());
    }
    CaptureSupport::log(PipelineSeverity::info, url_, "mic: " + describe(*graph), clock_.now());
}

void MicRecorder::stop()
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        if (!recording_) return;
        recording_ = false;
        if (running_) {
            // Paused, not closed: the corked stream is the warm graph of the next recording.
            try {
                running_->stream->setCorked(true);
            } catch (const PulseError&) {
                warm_.reset(); // a stream that cannot be corked is gone; the next start builds
            }
        }
        running_.reset();
        {
            std::lock_guard lock(writerLock_);
            writer = std::move(writer_);
        }
        levelRoute_->meter()->reset();
    });
    finishWriter(std::move(writer));
}

void MicRecorder::finishWriter(std::unique_ptr<TrackFileWriter> writer)
{
    CaptureSupport::finish(std::move(writer), "mic", url_, clock_.now());
}

void MicRecorder::releaseWarmGraph()
{
    lifecycle_.sync([&] {
        if (recording_) return;
        warm_.reset();
        running_.reset();
        connection_.reset();
    });
}

bool MicRecorder::isCurrent(const Graph& graph)
{
    if (!graph.stream->isRunning() || !graph.connection->isReady()) return false;
    try {
        const auto selection = AudioInputDevices::resolve(storedUID(), AudioInputDevices::all(*graph.connection));
        const std::string source = selection.kind == MicrophoneSelection::Kind::device
                                       ? selection.device->uid
                                       : graph.connection->serverInfo().defaultSourceName;
        return source == graph.source;
    } catch (const PulseError&) {
        return false;
    }
}

void MicRecorder::configurationChange()
{
    if (shuttingDown_ || busy_) return;
    if (running_) {
        if (recording_) {
            if (!isCurrent(*running_)) restart(1);
        } else if (warm_ && !isCurrent(*warm_)) {
            warm_.reset();
        }
        return;
    }
    if (recording_) {
        // A recording whose restarts gave up tries again on the next change; one whose next
        // attempt is already scheduled leaves it to that attempt.
        if (!retryPending_) restart(1);
    } else if (warm_ && !isCurrent(*warm_)) {
        warm_.reset();
    }
}

void MicRecorder::restart(int attempt)
{
    if (shuttingDown_ || !recording_) return;
    {
        std::lock_guard lock(writerLock_);
        if (!writer_) return;
    }
    if (running_ && isCurrent(*running_)) return;
    busy_ = true;
    // The old stream goes first: once it is gone no buffer can reach the writer.
    running_.reset();
    warm_.reset();
    try {
        auto graph = buildGraph();
        {
            std::lock_guard lock(writerLock_);
            writer_->prepareResampler(graph->monoFormat);
            writer_->writeSilence(timeline_.silenceFrames(writer_->format().sampleRate, writer_->framesWritten()));
        }
        try {
            graph->stream->setCorked(false);
        } catch (const PulseError& error) {
            throw RecorderError::engineStartFailed(error.what());
        }
        warm_ = running_ = graph;
        CaptureSupport::log(PipelineSeverity::warn, url_, "mic route changed mid-recording, restarted · " + describe(*graph),
                            clock_.now());
        busy_ = false;
    } catch (const std::exception& error) {
        PipelineLog::logError(PipelineStage::recording, PipelineSeverity::error, sessionName(), error, clock_.now(),
                              [attempt](const std::string& text) {
                                  return fmt::format("mic restart after a route change failed (attempt {} of {}): {}",
                                                     attempt, maximumRestartAttempts, text);
                              });
        busy_ = false;
        if (attempt >= maximumRestartAttempts) return;
        retryPending_ = true;
        lifecycle_.postAfter(restartRetryDelay, [this, attempt] {
            retryPending_ = false;
            restart(attempt + 1);
        });
    }
}

std::optional<InputLevelSnapshot> MicRecorder::levelSnapshot() { return levelRoute_->meter()->snapshot(); }

std::shared_ptr<TrackSampleFeed> MicRecorder::feed() const
{
    return lifecycle_.sync([&] { return feed_; });
}

void MicRecorder::setFeed(std::shared_ptr<TrackSampleFeed> feed)
{
    lifecycle_.sync([&] { feed_ = std::move(feed); });
}

bool MicRecorder::isRecording() const
{
    return lifecycle_.sync([&] { return recording_; });
}

bool MicRecorder::isWarm() const
{
    return lifecycle_.sync([&] { return warm_ != nullptr; });
}

std::optional<std::string> MicRecorder::currentSource() const
{
    return lifecycle_.sync([&]() -> std::optional<std::string> {
        const auto& graph = running_ ? running_ : warm_;
        if (!graph) return std::nullopt;
        return graph->source;
    });
}

} // namespace vellumo
