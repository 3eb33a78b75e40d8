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
    : clock_(clock), server_(std::move(server)), settings_(settings),
      levelRoute_(std::make_shared<MicLevelRoute>(std::make_shared<InputLevelMeter>(
          InputLevelMeterRate::barCount, std::move(onLevelSnapshot), InputLevelMeterRate::publishInterval, clock))),
      capture_("mic", SharedQueues::micLifecycle, clock)
{
}

MicRecorder::~MicRecorder()
{
    capture_.shutDown([&] {
        running_.reset();
        warm_.reset();
    });
}

std::optional<std::string> MicRecorder::storedUID() const
{
    return Settings::microphoneDeviceUID(settings_ != nullptr ? *settings_ : Settings::defaults());
}

std::shared_ptr<PulseConnection> MicRecorder::connection()
{
    try {
        // Inputs coming and going and a new default input are what may change our route; the
        // frequent "changed" events of a source (its state, its volume) are not.
        return capture_.connection(
            server_, "Vellumo microphone",
            [](PulseEventFacility facility, PulseEventType type) {
                return (facility == PulseEventFacility::source && type != PulseEventType::changed)
                       || facility == PulseEventFacility::server;
            },
            [this] { configurationChange(); });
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
        [this] { capture_.lifecycle().post([this] { configurationChange(); }); }};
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
    capture_.receive(format, samples, frames, [&](const float* received) {
        levelRoute_->meter()->process(received, static_cast<std::int64_t>(frames), format.sampleRate);
    });
}

void MicRecorder::prewarm()
{
    capture_.lifecycle().sync([&] {
        if (capture_.recording || busy_ || warm_ || capture_.shuttingDown) return;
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
    capture_.lifecycle().sync([&] {
        if (capture_.recording) return;
        capture_.beginTrack(path);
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
        capture_.recording = true;
        busy_ = false;
    });
}

void MicRecorder::beginRecording(const std::shared_ptr<Graph>& graph)
{
    std::unique_ptr<TrackFileWriter> writer;
    try {
        writer = std::make_unique<TrackFileWriter>(
            OpusTrackFile::create(*capture_.url, OpusTrackFile::Settings::microphone()), feed_);
        writer->prepareResampler(graph->monoFormat);
    } catch (const std::exception& error) {
        throw RecorderError::fileCreationFailed(error.what());
    }
    capture_.startWriting(std::move(writer), [&] {
        try {
            graph->stream->setCorked(false);
        } catch (const PulseError& error) {
            throw RecorderError::engineStartFailed(error.what());
        }
    });
    CaptureSupport::log(PipelineSeverity::info, capture_.url, "mic: " + describe(*graph), clock_.now());
}

void MicRecorder::stop()
{
    capture_.stop(
        [&] {
            if (running_) {
                // Paused, not closed: the corked stream is the warm graph of the next recording.
                try {
                    running_->stream->setCorked(true);
                } catch (const PulseError&) {
                    warm_.reset(); // a stream that cannot be corked is gone; the next start builds
                }
            }
            running_.reset();
        },
        [&] { levelRoute_->meter()->reset(); });
}

void MicRecorder::releaseWarmGraph()
{
    capture_.lifecycle().sync([&] {
        if (capture_.recording) return;
        warm_.reset();
        running_.reset();
        capture_.dropConnection();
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
    if (capture_.shuttingDown || busy_) return;
    if (running_) {
        if (capture_.recording) {
            if (!isCurrent(*running_)) restart();
        } else if (warm_ && !isCurrent(*warm_)) {
            warm_.reset();
        }
        return;
    }
    if (capture_.recording) {
        // A recording whose restarts gave up tries again on the next change; one whose next
        // attempt is already scheduled leaves it to that attempt.
        if (!capture_.retryPending) restart();
    } else if (warm_ && !isCurrent(*warm_)) {
        warm_.reset();
    }
}

void MicRecorder::restart()
{
    TrackCapture::Restart restart{"mic restart after a route change failed", maximumRestartAttempts, restartRetryDelay,
                                  [this] { return !(running_ && isCurrent(*running_)); },
                                  [this] {
                                      busy_ = true;
                                      try {
                                          // The old stream goes first: once it is gone no buffer can reach the writer.
                                          running_.reset();
                                          warm_.reset();
                                          auto graph = buildGraph();
                                          capture_.resumeOn(graph->monoFormat);
                                          try {
                                              graph->stream->setCorked(false);
                                          } catch (const PulseError& error) {
                                              throw RecorderError::engineStartFailed(error.what());
                                          }
                                          warm_ = running_ = graph;
                                          CaptureSupport::log(PipelineSeverity::warn, capture_.url,
                                                              "mic route changed mid-recording, restarted · " +
                                                                  describe(*graph),
                                                              clock_.now());
                                      } catch (...) {
                                          busy_ = false;
                                          throw;
                                      }
                                      busy_ = false;
                                  }};
    capture_.restart(1, restart);
}

std::optional<InputLevelSnapshot> MicRecorder::levelSnapshot() { return levelRoute_->meter()->snapshot(); }

std::shared_ptr<TrackSampleFeed> MicRecorder::feed() const
{
    return capture_.lifecycle().sync([&] { return feed_; });
}

void MicRecorder::setFeed(std::shared_ptr<TrackSampleFeed> feed)
{
    capture_.lifecycle().sync([&] { feed_ = std::move(feed); });
}

bool MicRecorder::isRecording() const
{
    return capture_.lifecycle().sync([&] { return capture_.recording; });
}

bool MicRecorder::isWarm() const
{
    return capture_.lifecycle().sync([&] { return warm_ != nullptr; });
}

std::optional<std::string> MicRecorder::currentSource() const
{
    return capture_.lifecycle().sync([&]() -> std::optional<std::string> {
        const auto& graph = running_ ? running_ : warm_;
        if (!graph) return std::nullopt;
        return graph->source;
    });
}

} // namespace vellumo
