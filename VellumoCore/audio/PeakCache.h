#pragma once

#include "audio/WaveformBars.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One track's peaks for binning: the largest absolute sample of each frame over all channels.
struct PeakTrackSamples {
    std::vector<float> samples;
    double sampleRate = 0;
    double startOffsetSeconds = 0;
    bool operator==(const PeakTrackSamples&) const = default;
};

// The bars of a finished meeting's tape, computed from its track files and cached beside them in
// "audio-peaks-v1.json" with a fingerprint of every track, so the next opening reads a small file.
// `bars` keeps no state between calls and may run on any thread; calls for the same folder may
// scan at once, each writing the file atomically.
class PeakCache {
public:
    static constexpr const char* fileName = "audio-peaks-v1.json";
    static constexpr std::uint32_t readFrames = 16384;

    struct Result {
        std::optional<WaveformBars> bars; // none: no audio
        bool operator==(const Result&) const = default;
    };

    struct ScanEvent {
        enum class Kind { audioRead, cacheHit, cacheWrite };
        Kind kind = Kind::cacheHit;
        std::string filename;           // audioRead
        std::uint32_t frameCapacity = 0; // audioRead
        bool operator==(const ScanEvent&) const = default;
    };

    struct Fingerprint {
        std::string filename;
        std::int64_t byteSize = 0;
        std::int64_t mtimeMilliseconds = 0;
        double sampleRate = 0;
        std::int64_t frameCount = 0;
        std::int64_t offsetMilliseconds = 0;
        bool operator==(const Fingerprint&) const = default;
    };

    explicit PeakCache(int barCount, std::function<void(const ScanEvent&)> scanObserver = nullptr);

    int barCount() const { return barCount_; }

    // The bars of the meeting in `folder`: from the cache when it is current, else computed and
    // stored. Never throws; failures end in fewer tracks, no audio or an unchanged cache.
    Result bars(const std::filesystem::path& folder) const;

    // The binning alone, over whole tracks.
    static WaveformBars binBars(const std::vector<PeakTrackSamples>& tracks, int barCount);

private:
    int barCount_;
    std::function<void(const ScanEvent&)> observer_;
};

} // namespace vellumo
