#include "audio/pulse/TrackCapture.h"

#include "audio/TrackFileWriter.h"
#include "audio/pulse/CaptureSupport.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace vellumo {

TrackCapture::TrackCapture(std::string track, std::string_view lifecycleLabel, const Clock& clock)
    : track_(std::move(track)), clock_(clock), timeline_(clock), lifecycle_(lifecycleLabel)
{
}

std::shared_ptr<PulseConnection> TrackCapture::connection(const std::optional<std::string>& server, const char* name,
                                                          std::function<bool(PulseEventFacility, PulseEventType)> relevant,
                                                          std::function<void()> onChange)
{
    if (connection_ && connection_->isReady()) return connection_;
    auto connection = PulseConnection::connect(server, name);
    connection->subscribe([this, relevant, onChange](PulseEventFacility facility, PulseEventType type, std::uint32_t) {
        if (relevant(facility, type)) lifecycle_.post(onChange);
    });
    connection->onFailure([this, onChange] { lifecycle_.post(onChange); });
    connection_ = std::move(connection);
    witness_.reset();
    disagreed_ = false;
    const std::uint64_t generation = ++checkGeneration_;
    server_ = server;
    clientName_ = name;
    try {
        if (connection_->serverInfo().serverName.find("PipeWire") != std::string::npos) checkDefaultsLater(generation);
    } catch (const PulseError&) {
        // A connection that cannot answer now fails on its own and is made again.
    }
    return connection_;
}

void TrackCapture::dropConnection()
{
    ++checkGeneration_;
    witness_.reset();
    connection_.reset();
}

namespace {

std::pair<std::string, std::string> defaultsOf(PulseConnection& connection)
{
    auto info = connection.serverInfo();
    return {std::move(info.defaultSourceName), std::move(info.defaultSinkName)};
}

} // namespace

std::shared_ptr<PulseConnection> TrackCapture::connectAgain() const
{
    return PulseConnection::connect(server_, clientName_ + " (defaults check)");
}

void TrackCapture::checkDefaultsLater(std::uint64_t generation)
{
    lifecycle_.postAfter(defaultsCheckInterval, [this, generation] { checkDefaults(generation); });
}

void TrackCapture::checkDefaults(std::uint64_t generation)
{
    if (generation != checkGeneration_ || shuttingDown || !connection_) return;
    // A failed connection has reported itself; its owner connects again, which starts a new check.
    if (!connection_->isReady()) return;
    try {
        const auto now = std::chrono::steady_clock::now();
        if (!witness_ || !witness_->isReady() || now - witnessSince_ >= defaultsWitnessLifetime) {
            witness_ = connectAgain();
            witnessSince_ = now;
        }
        const auto held = defaultsOf(*connection_);
        if (held == defaultsOf(*witness_)) {
            disagreed_ = false;
        } else if (!disagreed_) {
            // A change may be on its way to one of them; it has a second to arrive.
            disagreed_ = true;
        } else {
            disagreed_ = false;
            auto fresh = connectAgain();
            if (defaultsOf(*fresh) != held) {
                CaptureSupport::log(PipelineSeverity::warn, url,
                                    track_ + " sound server connection missed a default device change, reconnecting",
                                    clock_.now());
                ++checkGeneration_;
                witness_.reset();
                connection_->close();
                return;
            }
            witness_ = std::move(fresh);
            witnessSince_ = now;
        }
    } catch (const PulseError&) {
        // The server is gone or busy: the held connection reports its own failure; the witness
        // is made again next time.
        witness_.reset();
    }
    checkDefaultsLater(generation);
}

void TrackCapture::beginTrack(const std::filesystem::path& path)
{
    tally_.reset();
    timeline_.reset();
    url = path;
}

void TrackCapture::startWriting(std::unique_ptr<TrackFileWriter> writer, const std::function<void()>& uncork)
{
    {
        std::lock_guard lock(writerLock_);
        writer_ = std::move(writer);
    }
    try {
        uncork();
    } catch (...) {
        {
            std::lock_guard lock(writerLock_);
            writer = std::move(writer_);
        }
        finishWriter(std::move(writer));
        throw;
    }
}

void TrackCapture::stop(const std::function<void()>& pause, const std::function<void()>& afterTake)
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        if (!recording) return;
        recording = false;
        pause();
        {
            std::lock_guard lock(writerLock_);
            writer = std::move(writer_);
        }
        if (afterTake) afterTake();
    });
    finishWriter(std::move(writer));
}

void TrackCapture::finishWriter(std::unique_ptr<TrackFileWriter> writer) const
{
    CaptureSupport::finish(std::move(writer), track_, url, clock_.now());
}

void TrackCapture::write(const AudioBufferView& buffer, SystemTime at)
{
    CaptureSupport::writeCounted(*writer_, buffer, tally_, at);
}

void TrackCapture::resumeOn(const AudioFormat& format)
{
    std::lock_guard lock(writerLock_);
    writer_->prepareResampler(format);
    writer_->writeSilence(timeline_.silenceFrames(writer_->format().sampleRate, writer_->framesWritten()));
}

void TrackCapture::restart(int attempt, const Restart& restart)
{
    if (shuttingDown || !recording) return;
    {
        std::lock_guard lock(writerLock_);
        if (!writer_) return;
    }
    if (!restart.needed()) return;
    try {
        restart.attempt();
    } catch (const std::exception& error) {
        PipelineLog::logError(PipelineStage::recording, PipelineSeverity::error, CaptureSupport::sessionOf(url), error,
                              clock_.now(), [&](const std::string& text) {
                                  return fmt::format("{} (attempt {} of {}): {}", restart.failure, attempt,
                                                     restart.maximumAttempts, text);
                              });
        if (attempt >= restart.maximumAttempts) return;
        retryPending = true;
        lifecycle_.postAfter(restart.retryDelay, [this, attempt, restart] {
            retryPending = false;
            this->restart(attempt + 1, restart);
        });
    }
}

void TrackCapture::shutDown(const std::function<void()>& release)
{
    std::unique_ptr<TrackFileWriter> writer;
    lifecycle_.sync([&] {
        shuttingDown = true;
        release();
        dropConnection();
        std::lock_guard lock(writerLock_);
        writer = std::move(writer_);
    });
    finishWriter(std::move(writer));
}

} // namespace vellumo
