/*
 * Plays a meeting's mixed tracks through one PulseAudio stream. `start` connects if needed, builds
 * a `Playback` and waits until the stream is ready; from then on the server asks for data and
 * `writeCallback` renders it from the mixer. When the mixer runs out, the stream is drained and
 * `onFinished` runs. The callbacks work on the mainloop's thread and share the `Playback` with the
 * public methods, which therefore take the connection's lock before touching it.
 */
#include "playback/PulseMeetingOutput.h"

#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseOperationRef.h"

#include <pulse/pulseaudio.h>

namespace vellumo {

namespace {

// The server's buffer ahead of the listener: short, so a seek or a pause is heard at once,
// long enough that decoding a chunk of two tracks never runs it dry.
constexpr double bufferSeconds = 0.1;

} // namespace

// The state of one playback. The stream's callbacks hold a plain pointer to it, so it stays at one
// heap address and has to outlive them.
struct PulseMeetingOutput::Playback {
    Playback(const std::vector<TrackSegment>& segments, std::function<void()> finished)
        : mixer(segments, format), onFinished(std::move(finished))
    {
    }
    TrackMixer mixer;
    std::function<void()> onFinished;
    pa_stream* stream = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    std::vector<float> scratch;
    bool ended = false; // every track has been written out; the stream drains
    // While paused: what had been heard when the pause came. The server's clock for a stream
    // keeps counting through a pause, so the output holds the position itself.
    std::optional<double> pausedAt;
};

PulseMeetingOutput::PulseMeetingOutput(Options options) : options_(std::move(options)) {}

PulseMeetingOutput::~PulseMeetingOutput()
{
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    closeStream();
}

bool PulseMeetingOutput::connect()
{
    if (connection_ && connection_->isReady()) return true;
    // The old stream belongs to the lost connection, so it is closed before that connection is
    // dropped. The inner scope releases the lock first, as the lock refers to the connection.
    if (connection_) {
        PulseConnection::Lock lock(*connection_);
        closeStream();
    }
    connection_.reset();
    try {
        connection_ = PulseConnection::connect(options_.server, options_.clientName, std::chrono::seconds(2));
    } catch (const PulseError&) {
        return false;
    }
    return true;
}

// Callers hold the connection's lock. The callbacks are removed before the `Playback` is
// destroyed, since they would otherwise be handed a dangling pointer.
void PulseMeetingOutput::closeStream()
{
    if (!playback_) return;
    if (playback_->stream != nullptr) {
        // Disconnecting cancels the stream's pending drain, so an old playback never reports
        // its end.
        pa_stream_set_write_callback(playback_->stream, nullptr, nullptr);
        pa_stream_set_state_callback(playback_->stream, nullptr, nullptr);
        pa_stream_disconnect(playback_->stream);
        pa_stream_unref(playback_->stream);
    }
    playback_.reset();
}

bool PulseMeetingOutput::start(const std::vector<TrackSegment>& segments, std::function<void()> onFinished)
{
    if (!connect()) return false;
    PulseConnection::Lock lock(*connection_);
    closeStream();
    auto playback = std::make_unique<Playback>(segments, std::move(onFinished));
    // With no track to play there would be nothing to drain, so this is reported as a failure
    // before a stream is made.
    if (playback->mixer.playing().empty()) return false;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(format.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format.channelCount);
    pa_channel_map map{};
    // PulseAudio refuses a stream whose map and sample format differ in channels, so
    // `format.channelCount` has to be 2.
    pa_channel_map_init_stereo(&map);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "video");
    playback->stream = pa_stream_new_with_proplist(connection_->context(), "Meeting playback", &spec, &map, properties);
    pa_proplist_free(properties);
    if (playback->stream == nullptr) return false;
    playback->loop = connection_->loop();
    playback_ = std::move(playback);
    pa_stream_set_state_callback(playback_->stream, &PulseMeetingOutput::stateCallback, playback_.get());
    pa_stream_set_write_callback(playback_->stream, &PulseMeetingOutput::writeCallback, playback_.get());

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The target is in bytes: at 48000 Hz in stereo, 0.1 s would be 4800 frames of 8 bytes, or
    // 38400.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(bufferSeconds * 1e6), &spec));
    // The value -1 leaves the choice to the server.
    attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    // The timing flags keep `pa_stream_get_time` current by regular updates, with estimates in
    // between. The latency flag asks the server to fit the whole delay, the device's included, to
    // the target length.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    const char* sink = options_.sink ? options_.sink->c_str() : nullptr;
    if (pa_stream_connect_playback(playback_->stream, sink, &attr, flags, nullptr, nullptr) < 0) {
        closeStream();
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(playback_->stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) {
            closeStream();
            return false;
        }
        // Waiting gives up the mainloop lock while asleep, so the callbacks can run;
        // `stateCallback` wakes it. The state is read again on each round, as a wake need not mean
        // that the stream is ready.
        pa_threaded_mainloop_wait(connection_->loop());
    }
}

void PulseMeetingOutput::stateCallback(pa_stream*, void* data)
{
    pa_threaded_mainloop_signal(static_cast<Playback*>(data)->loop, 0);
}

void PulseMeetingOutput::writeCallback(pa_stream* stream, std::size_t bytes, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    if (playback->ended) return;
    const auto channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t frameBytes = sizeof(float) * channels;
    // Rounds down to whole frames: with 8-byte frames, a request for 20 bytes gives 2 frames.
    const std::size_t frames = bytes / frameBytes;
    if (frames == 0) return;
    playback->scratch.resize(frames * channels);
    const std::size_t rendered = playback->mixer.render(playback->scratch.data(), frames);
    if (rendered > 0)
        pa_stream_write(stream, playback->scratch.data(), rendered * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    // A short render means that the tracks are over. `ended` makes later requests return early, so
    // the drain is asked for only once.
    if (rendered < frames) {
        playback->ended = true;
        // The end is reported once the server has played out everything written.
        PulseOperationRef drain{pa_stream_drain(
            stream,
            [](pa_stream*, int success, void* data) {
                auto* playback = static_cast<Playback*>(data);
                // Success is 0 when the drain was cancelled or failed, and then no end is
                // reported. The callback runs on the mainloop's thread, so slow work in it would
                // hold up PulseAudio's other events.
                if (success != 0 && playback->onFinished) playback->onFinished();
            },
            playback)};
    }
}

void PulseMeetingOutput::pause()
{
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    // A second pause returns here and so keeps the position of the first.
    if (!playback_ || playback_->stream == nullptr || playback_->pausedAt) return;
    pa_usec_t usec = 0;
    // The position is read before the stream is corked. Without timing data yet it counts as 0, as
    // nothing is known to have been heard.
    playback_->pausedAt = pa_stream_get_time(playback_->stream, &usec) < 0 ? 0.0 : static_cast<double>(usec) / 1e6;
    PulseOperationRef cork{pa_stream_cork(playback_->stream, 1, nullptr, nullptr)};
}

void PulseMeetingOutput::stop()
{
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    closeStream();
}

std::optional<double> PulseMeetingOutput::elapsed() const
{
    if (!connection_) return std::nullopt;
    PulseConnection::Lock lock(*connection_);
    if (!playback_ || playback_->stream == nullptr) return std::nullopt;
    // The held position wins over the stream's clock, so a paused playback gives the same answer
    // each time.
    if (playback_->pausedAt) return playback_->pausedAt;
    pa_usec_t usec = 0;
    // This fails until the first timing data has arrived, which callers see as no position and not
    // as 0.
    if (pa_stream_get_time(playback_->stream, &usec) < 0) return std::nullopt;
    return static_cast<double>(usec) / 1e6;
}

std::optional<std::uint32_t> PulseMeetingOutput::streamIndex() const
{
    if (!connection_) return std::nullopt;
    PulseConnection::Lock lock(*connection_);
    if (!playback_ || playback_->stream == nullptr) return std::nullopt;
    // The index is the server's number for this stream, by which other PulseAudio clients can find
    // it.
    return pa_stream_get_index(playback_->stream);
}

} // namespace vellumo
