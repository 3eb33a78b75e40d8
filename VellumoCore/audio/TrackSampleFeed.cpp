/*
 * Converts a track's buffers to 16 kHz mono on a serial queue and holds the samples until a
 * consumer takes them in order. submit and endOfInput only post work; on the queue the converted
 * samples reach store, which puts them in the spool or in pending_. The converter is used on that
 * queue alone, while lock_ guards the storage state that both sides touch. take and close drain
 * the queue before they look at that state. Once overflowed_ is set it stays set, and later takes
 * report it.
 */
#include "audio/TrackSampleFeed.h"

#include "audio/LiveSpool.h"
#include "audio/Resampler.h"
#include "foundation/SharedQueues.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

const AudioFormat analysisFormat{TrackSampleFeed::sampleRate, 1};

} // namespace

// Capacity counts samples: the default 1800 s gives 28,800,000. A zero, negative or non-finite
// duration gives 0, and memory mode then overflows on its first samples.
TrackSampleFeed::TrackSampleFeed(const std::optional<std::filesystem::path>& spoolPath, double capacitySeconds)
    : capacity_(std::isfinite(capacitySeconds) && capacitySeconds > 0
                    ? static_cast<std::int64_t>(capacitySeconds * sampleRate)
                    : 0),
      work_(SharedQueues::trackSampleFeed)
{
    if (spoolPath) {
        spool_ = LiveSpool::create(*spoolPath);
    }
}

TrackSampleFeed::~TrackSampleFeed()
{
    // Queued tasks hold a bare this and may still write to the spool, so they must finish before
    // it is removed.
    work_.drain();
    std::lock_guard guard(lock_);
    if (spool_) {
        spool_->remove();
    }
}

bool TrackSampleFeed::isSpooled() const
{
    std::lock_guard guard(lock_);
    return spool_ != nullptr;
}

std::optional<std::filesystem::path> TrackSampleFeed::spoolPath() const
{
    std::lock_guard guard(lock_);
    if (!spool_) {
        return std::nullopt;
    }
    return spool_->url();
}

void TrackSampleFeed::submit(AudioBuffer buffer)
{
    auto shared = std::make_shared<AudioBuffer>(std::move(buffer));
    work_.post([this, shared] { ingest(*shared); });
}

void TrackSampleFeed::endOfInput()
{
    work_.post([this] {
        std::vector<float> samples;
        flushConverter(samples);
        store(samples);
    });
}

void TrackSampleFeed::flushConverter(std::vector<float>& samples)
{
    if (converter_) {
        converter_->flush(samples);
        converter_.reset();
    }
}

void TrackSampleFeed::ingest(const AudioBuffer& buffer)
{
    const std::size_t frames = buffer.frames();
    std::vector<float> samples;
    if (buffer.format == analysisFormat) {
        flushConverter(samples); // the tail of an earlier format comes first
        samples.reserve(samples.size() + frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Same reading as the spool's: NaN is silence, infinities are full scale.
            const float x = buffer.samples[i];
            samples.push_back(std::isnan(x) ? 0.0f : std::isinf(x) ? (x > 0 ? 1.0f : -1.0f) : x);
        }
    } else {
        // The converter is kept from buffer to buffer and replaced only when the input format
        // changes; the old one's tail goes into the same vector ahead of the new samples.
        if (!converter_ || converter_->input() != buffer.format) {
            flushConverter(samples);
            converter_ = Resampler::make(buffer.format, analysisFormat, Resampler::Quality::analysis);
        }
        // Without a converter, or when the conversion fails, the buffer is lost.
        if (converter_) {
            converter_->process(buffer.samples.data(), frames, samples);
        }
    }
    store(samples);
}

void TrackSampleFeed::store(std::vector<float>& samples)
{
    if (samples.empty()) {
        return;
    }
    std::shared_ptr<LiveSpool> spool;
    {
        std::lock_guard guard(lock_);
        spool = spool_;
        if (!spool) {
            if (overflowed_) {
                return;
            }
            const auto waiting = static_cast<std::int64_t>(pending_.size() - pendingStart_);
            // Only samples not yet taken count against the capacity. With a capacity of 16000 and
            // 15000 waiting, a block of 1600 would make 16600, so it is refused whole and the
            // waiting ones go too.
            if (waiting + static_cast<std::int64_t>(samples.size()) > capacity_) {
                // Everything not taken yet is discarded and nothing more is kept.
                overflowed_ = true;
                pending_.clear();
                pendingStart_ = 0;
                return;
            }
            pending_.insert(pending_.end(), samples.begin(), samples.end());
            receivedTotal_ += static_cast<std::int64_t>(samples.size());
            return;
        }
    }
    // The write runs outside the lock, so callers needing the lock do not wait for it. The total
    // grows only afterwards, which keeps take from asking for samples not yet written.
    const bool written = spool->write(samples.data(), samples.size());
    std::lock_guard guard(lock_);
    if (written) {
        receivedTotal_ += static_cast<std::int64_t>(samples.size());
    } else {
        overflowed_ = true;
    }
}

TrackSampleFeed::Taken TrackSampleFeed::take(std::int64_t maximum)
{
    work_.drain();
    std::shared_ptr<LiveSpool> spool;
    std::int64_t from = 0;
    std::int64_t count = 0;
    {
        std::lock_guard guard(lock_);
        if (!spool_) {
            Taken result;
            const auto waiting = static_cast<std::int64_t>(pending_.size() - pendingStart_);
            // A negative maximum is treated as 0, so pendingStart_ cannot move backwards.
            const std::int64_t n = std::max<std::int64_t>(0, std::min(maximum, waiting));
            const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_);
            result.samples.assign(begin, begin + n);
            pendingStart_ += static_cast<std::size_t>(n);
            // Taken samples are dropped in bulk, not on every take.
            if (pendingStart_ == pending_.size()) {
                pending_.clear();
                pendingStart_ = 0;
            } else if (pendingStart_ > pending_.size() / 2) {
                // With 3200 samples held, taking 1600 erases nothing, as 1600 is not above half;
                // taking 800 more moves the start to 2400, so those are erased and 800 remain.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
                pendingStart_ = 0;
            }
            result.overflowed = overflowed_;
            result.receivedTotal = receivedTotal_;
            return result;
        }
        spool = spool_;
        // The range is claimed under the lock, so the read can run without it and no two takes get
        // the same samples. With 8000 received, 5000 taken and a maximum of 2000, it reads 2000
        // from 5000 and taken_ becomes 7000.
        count = std::max<std::int64_t>(0, std::min(receivedTotal_ - taken_, maximum));
        from = taken_;
        taken_ += count;
    }
    Taken result;
    bool readFailed = false;
    if (count > 0) {
        if (auto samples = spool->read(from, count)) {
            result.samples = std::move(*samples);
        } else {
            readFailed = true;
        }
    }
    std::lock_guard guard(lock_);
    result.overflowed = readFailed || overflowed_;
    result.receivedTotal = receivedTotal_;
    return result;
}

void TrackSampleFeed::close()
{
    work_.drain();
    std::shared_ptr<LiveSpool> spool;
    {
        std::lock_guard guard(lock_);
        spool = std::move(spool_);
        spool_.reset();
        // With no spool, this flag is what makes store drop later samples instead of gathering
        // them in memory.
        overflowed_ = true;
        pending_.clear();
        pendingStart_ = 0;
    }
    if (spool) {
        spool->remove();
    }
}

} // namespace vellumo
