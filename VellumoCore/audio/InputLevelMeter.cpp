/*
 * Follows the loudness of two sample streams with peak and average envelopes and cuts the primary
 * stream's time into bars. process() drives everything: it counts the seconds of audio, calls
 * commitBar() when a bar is full and publishes the louder side's levels. receiveSecondary() only
 * leaves its envelope values and window peak in atomic words, which the primary side picks up, so
 * bars and levels advance only while primary buffers arrive. snapshot() copies the published
 * words. reset() zeroes them and raises a generation number, at which each side clears its private
 * state on its own thread.
 */
#include "audio/InputLevelMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vellumo {

namespace {

constexpr double attackSeconds = 0.035;
constexpr double releaseSeconds = 0.17;
constexpr double averageSeconds = 0.34;

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
inline double doubleOf(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Non-finite samples count as silence: a NaN passed on to the envelope would knock the running
// peak and average down to 0.
inline double sampleValue(float sample)
{
    return std::isfinite(sample) ? std::min(std::fabs(static_cast<double>(sample)), 1.0) : 0.0;
}

// NaN is tested first because std::clamp would hand it back unchanged.
inline double unitClamp(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

inline bool usableRate(double rate) { return std::isfinite(rate) && rate > 0; }

// The peak and average envelopes, shared by both sides.
struct Envelope {
    double attack;
    double release;
    double averageCoefficient;

    // Each coefficient is 1 - e^(-dt/T), so the envelope covers about 63% of a step in T seconds
    // whatever the sample rate. At 48,000 Hz the attack is about 0.000595 per sample.
    explicit Envelope(double dt)
        : attack(1 - std::exp(-dt / attackSeconds)), release(1 - std::exp(-dt / releaseSeconds)),
          averageCoefficient(1 - std::exp(-dt / averageSeconds))
    {
    }

    // The average follows the new peak envelope, not the sample, so it lags behind both.
    void step(double a, double& peak, double& average) const
    {
        const double newPeak = peak + (a - peak) * (peak < a ? attack : release);
        const double newAverage = average + averageCoefficient * (newPeak - average);
        peak = unitClamp(newPeak);
        average = unitClamp(newAverage);
    }
};

} // namespace

double InputLevelDisplay::normalized(double amplitude)
{
    // Written as a negation so that NaN ends here too, along with zero and negative amplitudes
    // that have no logarithm.
    if (!(amplitude > 0)) {
        return 0;
    }
    const double decibels = 20 * std::log10(std::min(amplitude, 1.0));
    if (decibels <= floorDecibels) {
        return 0;
    }
    // An amplitude of 0.1 is -20 dB, which gives -20 / 54 + 1, about 0.63.
    return std::min(decibels / -floorDecibels + 1, 1.0);
}

InputLevelSnapshot InputLevelSnapshot::silent(int barCount, std::uint64_t tapeStart, std::uint64_t now, double interval)
{
    InputLevelSnapshot snapshot;
    snapshot.bars = WaveformBars(std::vector<float>(static_cast<std::size_t>(std::max(barCount, 0)), 0.0f));
    const bool usable = std::isfinite(interval) && interval > 0;
    // A positive interval under half a nanosecond rounds to 0, which the next test keeps out of
    // the division.
    const auto intervalNanos = usable ? static_cast<std::uint64_t>(std::llround(interval * 1e9)) : 0;
    if (usable && intervalNanos != 0 && now > tapeStart) {
        snapshot.barIndex = (now - tapeStart) / intervalNanos;
        // Snapped back to the last whole bar: with 0.1 s bars and 0.25 s since the tape start, the
        // index is 2 and the time is 0.2 s after the start.
        snapshot.committedAtUptimeNanos = tapeStart + snapshot.barIndex * intervalNanos;
    } else {
        snapshot.barIndex = 0;
        snapshot.committedAtUptimeNanos = tapeStart;
    }
    return snapshot;
}

InputLevelMeter::InputLevelMeter(int barCount, SnapshotHandler onSnapshot, double publishInterval, const Clock& clock)
    : publishInterval_(publishInterval), barCount_(std::max(barCount, 0)), onSnapshot_(std::move(onSnapshot)),
      clock_(clock), publishedBars_(std::make_unique<std::atomic<std::uint32_t>[]>(static_cast<std::size_t>(barCount_)))
{
    // Sized once here, so that committing a bar on the audio thread never allocates.
    state_.heights.assign(static_cast<std::size_t>(barCount_), 0.0f);
    for (int i = 0; i < barCount_; ++i) {
        publishedBars_[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    }
}

void InputLevelMeter::process(const float* samples, std::int64_t count, double sampleRate)
{
    // An interval of 0 or less would commit a bar at every sample.
    if (count < 1 || !usableRate(sampleRate) || !usableRate(publishInterval_)) {
        return;
    }
    const auto now = static_cast<std::uint64_t>(clock_.uptime().count());
    const int generation = resetGeneration_.load(std::memory_order_relaxed);
    State& s = state_;
    // reset() may run on another thread, so it never touches state_; the clearing happens here, on
    // the thread that owns it.
    if (s.resetGeneration != generation) {
        s.peak = s.average = s.windowPeak = s.elapsed = 0;
        s.nextBar = s.filled = 0;
        s.committed = 0;
        std::fill(s.heights.begin(), s.heights.end(), 0.0f);
        s.resetGeneration = generation;
    }
    const double dt = 1 / sampleRate;
    const Envelope envelope(dt);
    // The envelopes run in registers: through the state's memory, every sample would wait for
    // the previous one's stores. Same operations in the same order, so the same values.
    double peak = s.peak;
    double average = s.average;
    double windowPeak = s.windowPeak;
    double elapsed = s.elapsed;
    for (std::int64_t i = 0; i < count; ++i) {
        envelope.step(sampleValue(samples[i]), peak, average);
        windowPeak = std::max(windowPeak, peak);
        elapsed += dt;
        // The sum of many small steps can land just under the interval. The tolerance of a
        // millionth of a sample closes the bar on the intended sample, not one later.
        if (elapsed + dt * 0.000001 >= publishInterval_) {
            // commitBar() works on state_, so the local values go back first. It changes only
            // windowPeak and elapsed, so only those two are reloaded.
            s.peak = peak;
            s.average = average;
            s.windowPeak = windowPeak;
            s.elapsed = elapsed;
            commitBar(now, count, i, sampleRate);
            windowPeak = s.windowPeak;
            elapsed = s.elapsed;
        }
    }
    s.peak = peak;
    s.average = average;
    s.windowPeak = windowPeak;
    s.elapsed = elapsed;
    const double secondaryPeak = doubleOf(secondaryPeak_.load(std::memory_order_relaxed));
    const double secondaryWindow = doubleOf(secondaryWindow_.load(std::memory_order_relaxed));
    const double secondaryAverage = doubleOf(secondaryAverage_.load(std::memory_order_relaxed));
    publishedLevel_.store(bitsOf(InputLevelDisplay::normalized(std::max(s.peak, secondaryPeak))), std::memory_order_relaxed);
    publishedPartial_.store(bitsOf(InputLevelDisplay::normalized(std::max(s.windowPeak, secondaryWindow))),
                            std::memory_order_relaxed);
    publishedAverage_.store(bitsOf(InputLevelDisplay::normalized(std::max(s.average, secondaryAverage))),
                            std::memory_order_relaxed);
}

void InputLevelMeter::commitBar(std::uint64_t now, std::int64_t count, std::int64_t index, double sampleRate)
{
    State& s = state_;
    // Subtracted, not zeroed: the overshoot counts towards the next bar, so bars don't drift from
    // the audio's length.
    s.elapsed -= publishInterval_;
    // Read and emptied in one atomic step: a peak raised by the other thread falls into this bar
    // or the next, never between them.
    const double takenWindow = doubleOf(secondaryWindow_.exchange(bitsOf(0.0), std::memory_order_relaxed));
    const double secondaryPeak = doubleOf(secondaryPeak_.load(std::memory_order_relaxed));
    // The window's highest peak dominates: a current peak of 0.2 after a high of 0.5 gives 0.036 +
    // 0.41 = 0.446.
    const double primaryLevel = 0.18 * s.peak + 0.82 * s.windowPeak;
    const double secondaryLevel = 0.82 * takenWindow + 0.18 * secondaryPeak;
    const auto height = static_cast<float>(InputLevelDisplay::normalized(std::max(primaryLevel, secondaryLevel)));
    if (barCount_ > 0) {
        s.heights[static_cast<std::size_t>(s.nextBar)] = height;
        s.nextBar = (s.nextBar + 1) % barCount_;
        s.filled = std::min(s.filled + 1, barCount_);
        const int empty = barCount_ - s.filled;
        // Once the ring is full, nextBar points at the oldest height. With four bars and nextBar
        // at 1, the slots are published as 1, 2, 3, 0; with only three of 30 filled, slots 0 to 2
        // go to places 27 to 29.
        const int start = s.filled == barCount_ ? s.nextBar : 0;
        for (int j = 0; j < barCount_; ++j) {
            const float value = j < empty ? 0.0f : s.heights[static_cast<std::size_t>((start + j - empty) % barCount_)];
            publishedBars_[static_cast<std::size_t>(j)].store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
        }
    }
    s.committed += 1;
    // The bar belongs to the moment its last sample was heard, not to the end of the buffer.
    double behindNanos = static_cast<double>(count - 1 - index) / sampleRate * 1e9;
    if (!(behindNanos > 0)) {
        behindNanos = 0;
    }
    // For 4,800 samples at 48,000 Hz, a bar closing at index 2,399 lies 50 ms before now. The
    // comparison keeps the unsigned subtraction from wrapping.
    const std::uint64_t committedAt =
        behindNanos >= static_cast<double>(now) ? now : now - static_cast<std::uint64_t>(behindNanos);
    publishedCommittedAt_.store(committedAt, std::memory_order_relaxed);
    // Stored last with release: a reader whose acquire load sees this index also sees the bars and
    // time stored before it, or newer ones.
    publishedBarIndex_.store(s.committed, std::memory_order_release);
    // Starts from the current envelope, so a buffer that ends exactly on a bar doesn't publish an
    // empty partial during a sound.
    s.windowPeak = s.peak;
}

void InputLevelMeter::receiveSecondary(const float* samples, std::int64_t count, double sampleRate)
{
    if (count < 1 || !usableRate(sampleRate)) {
        return;
    }
    SecondaryState& s = secondaryState_;
    const int generation = resetGeneration_.load(std::memory_order_relaxed);
    if (s.resetGeneration != generation) {
        s.peak = s.average = 0;
        s.resetGeneration = generation;
    }
    const Envelope envelope(1 / sampleRate);
    double highest = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        envelope.step(sampleValue(samples[i]), s.peak, s.average);
        highest = std::max(highest, s.peak);
    }
    secondaryPeak_.store(bitsOf(s.peak), std::memory_order_relaxed);
    secondaryAverage_.store(bitsOf(s.average), std::memory_order_relaxed);
    // Only ever raised here, and emptied by the primary side's next bar: no peak is lost between bars.
    std::uint64_t current = secondaryWindow_.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends when the word holds at least highest,
    // even if commitBar() emptied it meanwhile.
    while (doubleOf(current) < highest
           && !secondaryWindow_.compare_exchange_weak(current, bitsOf(highest), std::memory_order_relaxed)) {
    }
}

InputLevelSnapshot InputLevelMeter::snapshot() const
{
    InputLevelSnapshot snapshot;
    snapshot.barIndex = publishedBarIndex_.load(std::memory_order_acquire);
    snapshot.committedAtUptimeNanos = publishedCommittedAt_.load(std::memory_order_relaxed);
    snapshot.level = doubleOf(publishedLevel_.load(std::memory_order_relaxed));
    snapshot.average = doubleOf(publishedAverage_.load(std::memory_order_relaxed));
    snapshot.partial = doubleOf(publishedPartial_.load(std::memory_order_relaxed));
    std::vector<float> bars(static_cast<std::size_t>(barCount_));
    for (int j = 0; j < barCount_; ++j) {
        bars[static_cast<std::size_t>(j)] =
            std::bit_cast<float>(publishedBars_[static_cast<std::size_t>(j)].load(std::memory_order_relaxed));
    }
    snapshot.bars = WaveformBars(std::move(bars));
    // The handler runs on the calling thread, before the snapshot is returned.
    if (onSnapshot_) {
        onSnapshot_(snapshot);
    }
    return snapshot;
}

void InputLevelMeter::reset()
{
    resetGeneration_.fetch_add(1, std::memory_order_relaxed);
    for (auto* word : {&secondaryPeak_, &secondaryAverage_, &secondaryWindow_, &publishedLevel_, &publishedAverage_,
                       &publishedPartial_}) {
        word->store(bitsOf(0.0), std::memory_order_relaxed);
    }
    publishedCommittedAt_.store(0, std::memory_order_relaxed);
    for (int j = 0; j < barCount_; ++j) {
        publishedBars_[static_cast<std::size_t>(j)].store(0, std::memory_order_relaxed);
    }
    publishedBarIndex_.store(0, std::memory_order_release);
}

} // namespace vellumo
