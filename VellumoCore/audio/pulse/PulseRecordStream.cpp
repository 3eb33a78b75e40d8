/*
 * Records float samples from one named source and passes them on in gathered portions. The
 * constructor connects the stream corked and waits until it is ready; setCorked then starts and
 * pauses the flow. On the loop thread readCallback empties the stream's queue, gather rebuilds
 * whole frames from the fragments, and deliverPending gives them to the data handler. setCorked
 * uses the same gathering buffer from another thread, so the connection's lock must be held
 * wherever it is touched.
 */
#include "audio/pulse/PulseRecordStream.h"
#include "audio/pulse/PulseOperationRef.h"

#include <pulse/pulseaudio.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace vellumo {

namespace {

// Buffers of about 20 ms: short enough for a live level display, long enough to keep the
// per-buffer work small.
constexpr double fragmentSeconds = 0.02;

} // namespace

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseConnection> connection, const std::string& source,
                                     AudioFormat format, Handlers handlers, const std::string& streamName)
    : connection_(std::move(connection)), source_(source), format_(format), handlers_(std::move(handlers))
{
    if (!format_.isValid()) throw PulseError("unusable stream format", PA_ERR_INVALID);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(format_.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format_.channelCount);
    pa_channel_map map{};
    // When no standard layout has this many channels, the map is filled up with auxiliary
    // positions, so it still matches the sample spec.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    // Held to the end of the constructor, apart from the waits below, so no callback sees the
    // object before its buffers are set up.
    PulseConnection::Lock lock(*connection_);
    // A recording, not a call or music: no policy of the server mutes or moves other sound for it.
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(connection_->context(), streamName.c_str(), &spec, &map, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) {
        const int error = pa_context_errno(connection_->context());
        throw PulseError(fmt::format("cannot create a record stream: {}", pa_strerror(error)), error);
    }
    pa_stream_set_state_callback(stream_, &PulseRecordStream::stateCallback, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::readCallback, this);

    // At 48000 Hz this is 960 frames; the reserve below then holds 7680 floats for stereo, four
    // portions, so ordinary gathering does not allocate.
    deliverFrames_ = static_cast<std::size_t>(format_.sampleRate * fragmentSeconds);
    pending_.reserve(4 * deliverFrames_ * static_cast<std::size_t>(format_.channelCount));

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 20,000 microseconds of stereo float at 48000 Hz are 960 frames of 8 bytes, or 7680 bytes.
    // The fields set to -1 leave the choice to the server.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(fragmentSeconds * 1e6), &spec));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Pinned to its source (no moving): when the source goes the stream fails and the recorder
    // decides what to record from next.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    // A constructor that throws gets no destructor call, so the stream must be released here. The
    // callbacks go first, so the disconnect does not reach the failure handler.
    auto fail = [&](int error) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw PulseError(fmt::format("cannot record from \"{}\": {}", source_, pa_strerror(error)), error);
    };
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) {
        fail(pa_context_errno(connection_->context()));
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int error = pa_context_errno(connection_->context());
            // With no error number to show, the failure is reported as a missing source.
            fail(error != 0 ? error : PA_ERR_NOENTITY);
        }
        // Gives up the lock while asleep; stateCallback's signal wakes it to look at the state
        // again.
        pa_threaded_mainloop_wait(connection_->loop());
    }
}

// Frames still gathered are dropped, not delivered; corking first hands them over. The lock is
// released before connection_ is destroyed, which matters when this stream is the last owner,
// since the connection's destructor takes the lock and stops the loop.
PulseRecordStream::~PulseRecordStream()
{
    if (stream_ == nullptr) return;
    PulseConnection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseRecordStream::stateCallback(pa_stream* stream, void* self)
{
    auto* owner = static_cast<PulseRecordStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !owner->failureReported_) {
        owner->failureReported_ = true;
        if (owner->handlers_.onFailure) owner->handlers_.onFailure();
    }
    pa_threaded_mainloop_signal(owner->connection_->loop(), 0);
}

void PulseRecordStream::readCallback(pa_stream* stream, std::size_t, void* self)
{
    auto* owner = static_cast<PulseRecordStream*>(self);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(owner->format_.channelCount);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean the queue is empty; null data with a size above zero is a hole.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        if (data == nullptr) {
            // A hole: what came before goes first, then the missing stretch.
            owner->deliverPending();
            // A half frame from before the hole has lost its other half. Joined to bytes from
            // after it, it would shift the channels of what follows.
            owner->splitFrame_.clear();
            if (owner->handlers_.onData && bytes / frameBytes > 0) owner->handlers_.onData(nullptr, bytes / frameBytes);
        } else {
            owner->gather(static_cast<const unsigned char*>(data), bytes);
        }
        // Dropped only after gather has copied the bytes, as the peeked pointer is not valid
        // afterwards. A hole must be dropped too, or the next peek would return it again.
        pa_stream_drop(stream);
    }
    const std::size_t channels = static_cast<std::size_t>(owner->format_.channelCount);
    // Checked after the queue is empty, so a backlog goes out as one larger portion. Stereo at
    // 48000 Hz needs 1920 samples; fewer wait for the next callback.
    if (owner->pending_.size() >= owner->deliverFrames_ * channels) owner->deliverPending();
}

void PulseRecordStream::gather(const unsigned char* bytes, std::size_t count)
{
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(format_.channelCount);
    // Copied bytewise, because a fragment may start at an address that is not aligned for float.
    const auto appendFrames = [this](const unsigned char* from, std::size_t size) {
        const std::size_t at = pending_.size();
        pending_.resize(at + size / sizeof(float));
        std::memcpy(pending_.data() + at, from, size);
    };
    if (!splitFrame_.empty()) {
        // With stereo frames of 8 bytes and 5 kept, a fragment of 20 gives 3 to complete the
        // frame, then 16 as whole frames, and 1 is kept. A fragment of 2 only brings the kept
        // bytes to 7.
        const std::size_t take = std::min(frameBytes - splitFrame_.size(), count);
        splitFrame_.insert(splitFrame_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (splitFrame_.size() == frameBytes) {
            appendFrames(splitFrame_.data(), frameBytes);
            splitFrame_.clear();
        }
    }
    const std::size_t whole = count / frameBytes * frameBytes;
    if (whole > 0) appendFrames(bytes, whole);
    splitFrame_.insert(splitFrame_.end(), bytes + whole, bytes + count);
}

void PulseRecordStream::deliverPending()
{
    const std::size_t channels = static_cast<std::size_t>(format_.channelCount);
    // pending_ holds whole frames only, so this is true just when it is empty.
    if (pending_.size() < channels) return;
    if (handlers_.onData) handlers_.onData(pending_.data(), pending_.size() / channels);
    pending_.clear();
}

void PulseRecordStream::setCorked(bool corked)
{
    PulseConnection::Lock lock(*connection_);
    // What was gathered before a pause belongs to the recording that pauses.
    if (corked) deliverPending();
    // Checked after the delivery above, so the gathered frames reach the handler even when the
    // stream is gone and this throws.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        throw PulseError(fmt::format("the record stream from \"{}\" is gone", source_), PA_ERR_BADSTATE);
    }
    // success starts false, so an operation cancelled without a callback is treated as a failure
    // below.
    struct Done {
        pa_threaded_mainloop* loop;
        bool success = false;
    } done{connection_->loop()};
    PulseOperationRef op{pa_stream_cork(
        stream_, corked ? 1 : 0,
        [](pa_stream*, int success, void* data) {
            auto* done = static_cast<Done*>(data);
            done->success = success != 0;
            pa_threaded_mainloop_signal(done->loop, 0);
        },
        &done)};
    if (op.op == nullptr) {
        const int error = pa_context_errno(connection_->context());
        throw PulseError(fmt::format("cannot pause or resume recording: {}", pa_strerror(error)), error);
    }
    while (pa_operation_get_state(op.op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(connection_->loop());
    if (!done.success) {
        const int error = pa_context_errno(connection_->context());
        throw PulseError(fmt::format("cannot pause or resume recording: {}", pa_strerror(error)), error);
    }
    // Set only once the server has confirmed, so isCorked keeps its old answer when this throws.
    corked_ = corked;
}

// A corked stream is ready too, so this says that the stream is alive, not that data flows.
bool PulseRecordStream::isRunning() const
{
    PulseConnection::Lock lock(*connection_);
    return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

std::uint32_t PulseRecordStream::index() const
{
    PulseConnection::Lock lock(*connection_);
    return stream_ != nullptr ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
}

} // namespace vellumo
