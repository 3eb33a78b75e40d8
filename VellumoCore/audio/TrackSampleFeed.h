#pragma once

#include "audio/AudioBuffer.h"
#include "foundation/SerialExecutor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vellumo {

class LiveSpool;
class Resampler;

// A recording track's stream of analysis audio (16 kHz mono float). The track's file writer
// hands it a copy of every buffer it wrote; the feed converts on its own queue and keeps the
// samples in a spool file (or, when none can be made, in memory up to a capacity) until the
// live transcriber takes them, in order.
class TrackSampleFeed {
public:
    static constexpr double defaultCapacitySeconds = 1800;
    static constexpr double sampleRate = 16000;

    struct Taken {
        std::vector<float> samples;
        bool overflowed = false;
        std::int64_t receivedTotal = 0;
    };

    // Spool mode when a spool path is given and the spool can be made; memory mode otherwise.
    explicit TrackSampleFeed(const std::optional<std::filesystem::path>& spoolPath,
                             double capacitySeconds = defaultCapacitySeconds);
    ~TrackSampleFeed();
    TrackSampleFeed(const TrackSampleFeed&) = delete;
    TrackSampleFeed& operator=(const TrackSampleFeed&) = delete;

    // Queues one buffer for conversion and storage; returns at once (audio threads call it).
    void submit(AudioBuffer buffer);
    // The writer's stream ended: the converter's last samples are stored too.
    void endOfInput();

    // The next samples in order, at most `maximum`. Everything submitted before the call is stored first.
    Taken take(std::int64_t maximum);
    // Ends the feed: later buffers are dropped, later takes give nothing, the spool file is deleted.
    void close();

    std::int64_t capacity() const { return capacity_; }
    bool isSpooled() const;
    std::optional<std::filesystem::path> spoolPath() const;

private:
    void ingest(const AudioBuffer& buffer);
    void flushConverter(std::vector<float>& samples);
    void store(std::vector<float>& samples);

    const std::int64_t capacity_;
    std::unique_ptr<Resampler> converter_; // used on `work_` only

    mutable std::mutex lock_;
    std::shared_ptr<LiveSpool> spool_; // shared so a take or an ingestion in flight outlives close()
    std::vector<float> pending_; // memory mode: samples from `pendingStart_` on are not taken yet
    std::size_t pendingStart_ = 0;
    std::int64_t taken_ = 0;
    bool overflowed_ = false;
    std::int64_t receivedTotal_ = 0;

    // Last, so that its thread finishes before the state above goes away.
    SerialExecutor work_;
};

} // namespace vellumo
