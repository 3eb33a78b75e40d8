#pragma once

#include "audio/WaveformBars.h"
#include "foundation/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vellumo {

// The published level of the recording input with its tape of bars.
struct InputLevelSnapshot {
    double level = 0;   // display level of the peak envelope, the louder of the two sides
    double average = 0; // display level of the slow average envelope
    WaveformBars bars;  // committed bars, oldest first; unfilled bars are 0 at the front
    double partial = 0; // display level of the bar in progress
    std::uint64_t barIndex = 0;               // bars committed since the last reset
    std::uint64_t committedAtUptimeNanos = 0; // when the newest bar was committed (0 after a reset)

    bool operator==(const InputLevelSnapshot&) const = default;

    // What a recording surface shows when no recorder delivers a snapshot: silence, with a
    // tape that keeps scrolling in step with the clock.
    static InputLevelSnapshot silent(int barCount, std::uint64_t tapeStartUptimeNanos, std::uint64_t nowUptimeNanos,
                                     double interval);
};

struct InputLevelDisplay {
    static constexpr double floorDecibels = -54.0;
    // Linear amplitude → display level: 0 at -54 dBFS and below, 1 at full scale, linear in dB between.
    static double normalized(double amplitude);
};

struct InputLevelMeterRate {
    static constexpr double publishInterval = 0.1; // seconds of audio per bar
    static constexpr int barCount = 30;
};

// Turns recording samples into a level, a slow average and a tape of bars (one per tenth of
// a second of audio). The microphone feeds the primary side, the system audio the secondary
// side; any thread reads a snapshot. Lock-free: everything that crosses threads is an atomic word.
class InputLevelMeter {
public:
    using SnapshotHandler = std::function<void(const InputLevelSnapshot&)>;

    explicit InputLevelMeter(int barCount = InputLevelMeterRate::barCount, SnapshotHandler onSnapshot = {},
                             double publishInterval = InputLevelMeterRate::publishInterval,
                             const Clock& clock = Clock::system());
    InputLevelMeter(const InputLevelMeter&) = delete;
    InputLevelMeter& operator=(const InputLevelMeter&) = delete;

    // One mono microphone buffer (the microphone's thread only). Allocates nothing, takes no lock.
    void process(const float* samples, std::int64_t count, double sampleRate);
    // One mono system-audio buffer (the system audio's thread only).
    void receiveSecondary(const float* samples, std::int64_t count, double sampleRate);
    // Reads the published values and hands them to the snapshot handler, when one is set.
    InputLevelSnapshot snapshot() const;
    // Empties the tape; both sides clear their own state on their next buffer.
    void reset();

private:
    struct State {
        double peak = 0;
        double average = 0;
        double windowPeak = 0;
        double elapsed = 0;
        std::vector<float> heights;
        int nextBar = 0;
        int filled = 0;
        std::uint64_t committed = 0;
        int resetGeneration = 0;
    };
    struct SecondaryState {
        double peak = 0;
        double average = 0;
        int resetGeneration = 0;
    };

    void commitBar(std::uint64_t now, std::int64_t count, std::int64_t index, double sampleRate);

    const double publishInterval_;
    const int barCount_;
    const SnapshotHandler onSnapshot_;
    const Clock& clock_;

    State state_;
    std::atomic<std::uint64_t> publishedLevel_{0};
    std::atomic<std::uint64_t> publishedAverage_{0};
    std::atomic<std::uint64_t> publishedPartial_{0};
    std::unique_ptr<std::atomic<std::uint32_t>[]> publishedBars_;
    std::atomic<std::uint64_t> publishedBarIndex_{0};
    std::atomic<std::uint64_t> publishedCommittedAt_{0};
    std::atomic<int> resetGeneration_{0};
    SecondaryState secondaryState_;
    std::atomic<std::uint64_t> secondaryPeak_{0};
    std::atomic<std::uint64_t> secondaryAverage_{0};
    std::atomic<std::uint64_t> secondaryWindow_{0};
};

} // namespace vellumo
