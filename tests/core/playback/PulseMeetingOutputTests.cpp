#include "playback/PulseMeetingOutput.h"

#include "audio/MeetingTracks.h"
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"

#include "PlaybackTestSupport.h"
#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

constexpr double rate = 48000;

// What reaches the listener: the monitor of the test server's default output, recorded mono.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& server)
        : connection_(PulseConnection::connect(server, "vellumo-test-listener")),
          stream_(connection_, "speakers.monitor", {rate, 1},
                  {.onData =
                       [this](const float* samples, std::size_t frames) {
                           std::lock_guard lock(mutex_);
                           if (samples == nullptr) samples_.insert(samples_.end(), frames, 0.0f);
                           else samples_.insert(samples_.end(), samples, samples + frames);
                       },
                   .onFailure = {}},
                  "listener")
    {
        stream_.setCorked(false);
    }
    // Seconds recorded so far: the recording's clock.
    double now() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<double>(samples_.size()) / rate;
    }
    // Waits (bounded) until the recording holds `seconds` more than at `from`: a monitor on a
    // busy machine may deliver late, and what matters is what it heard, not the wall clock.
    bool waitFor(double from, double seconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (now() < from + seconds) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::vector<float> samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    std::shared_ptr<PulseConnection> connection_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    PulseRecordStream stream_;
};

double toneShare(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency)
{
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0, energy = 0;
    for (std::size_t i = 0; i < count && from + i < samples.size(); ++i) {
        const double x = samples[from + i];
        re += x * std::cos(w * static_cast<double>(i));
        im -= x * std::sin(w * static_cast<double>(i));
        energy += x * x;
    }
    return energy > 0 ? (re * re + im * im) / (static_cast<double>(count) / 2 * energy) : 0;
}

struct HeardBurst {
    double at = 0; // seconds on the recording's clock
    int frequency = 0;
};

// The bursts in a recording: onsets after at least 0.1 s of quiet, told apart by pitch.
std::vector<HeardBurst> heardBursts(const std::vector<float>& samples)
{
    std::vector<HeardBurst> bursts;
    const auto quiet = static_cast<std::size_t>(0.1 * rate);
    const auto window = static_cast<std::size_t>(0.02 * rate);
    std::optional<std::size_t> lastLoud;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.08f) continue;
        if (!lastLoud || i - *lastLoud > quiet) {
            const double low = toneShare(samples, i, window, 440), high = toneShare(samples, i, window, 660);
            bursts.push_back({static_cast<double>(i) / rate, low > high ? 440 : 660});
        }
        lastLoud = i;
    }
    return bursts;
}

double median(std::vector<double> values)
{
    if (values.empty()) return NAN;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A session folder with both tracks of a meeting and their start offsets. On the meeting's time
// line the microphone bursts (440 Hz) come at 0.5 + 2k s and the system ones (660 Hz) 0.25 s after
// each, from the moment the system track begins.
struct TwoTrackSession {
    test::TempDir dir;
    double seconds = 0;
    double systemOffset = 1.5;

    explicit TwoTrackSession(double length, bool withMicrophone = true, bool withSystem = true) : seconds(length)
    {
        std::vector<test::Burst> mic, system;
        for (double at = 0.5; at + 0.1 < length; at += 2) {
            mic.push_back({at, 440});
            const double systemAt = at + 0.25 - systemOffset;
            if (systemAt >= 0 && systemAt + 0.1 < length - systemOffset) system.push_back({systemAt, 660});
        }
        if (withMicrophone) {
            EXPECT_TRUE(test::writeBurstTrack(dir.path() / "mic.opus", length, mic, 1));
        }
        if (withSystem) {
            EXPECT_TRUE(test::writeBurstTrack(dir.path() / "system.opus", length - systemOffset, system, 2));
        }
        std::ofstream(dir.path() / "meta.json") << R"({"start_offset_ms":{"mic":0,"system":1500}})";
    }

    // What a player loads: the readable tracks with their timings.
    std::vector<MeetingTrackTiming> timings() const
    {
        std::vector<MeetingTrackTiming> found;
        for (const auto& manifest : MeetingAudioManifest::tracks(dir.path())) {
            if (!MeetingAudioProbe::isReadable(manifest.file)) continue;
            SF_INFO info{};
            SNDFILE* file = sf_open(manifest.file.c_str(), SFM_READ, &info);
            if (file == nullptr) continue;
            sf_close(file);
            found.push_back({manifest.track, static_cast<double>(info.samplerate), info.frames, manifest.startOffsetSeconds});
        }
        return found;
    }

    std::vector<TrackSegment> segmentsFrom(double position) const
    {
        std::vector<TrackSegment> segments;
        for (const auto& schedule : MeetingPlaybackMath::schedules(timings(), position))
            segments.push_back({schedule.track, dir.path() / MeetingTracks::fileName(schedule.track), schedule.startFrame,
                                schedule.frameCount, schedule.delaySeconds});
        return segments;
    }
};

class PulseMeetingOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
    }
    PulseMeetingOutput makeOutput() { return PulseMeetingOutput({.server = server.server(), .sink = {}, .clientName = "vellumo-test"}); }

    test::PulseTestServer server;
};

// Pairs each microphone burst with the system burst that follows it within 0.5 s; the gaps.
std::vector<double> pairGaps(const std::vector<HeardBurst>& bursts)
{
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < bursts.size(); ++i)
        if (bursts[i].frequency == 440 && bursts[i + 1].frequency == 660 && bursts[i + 1].at - bursts[i].at < 0.5)
            gaps.push_back(bursts[i + 1].at - bursts[i].at);
    return gaps;
}

TEST_F(PulseMeetingOutputTest, PlaysBothTracksOnOneTimeLineAndStaysAlignedForAMinute)
{
    TwoTrackSession session(62);
    ASSERT_EQ(session.timings().size(), 2u);
    MonitorRecording listener(server.server());
    auto output = makeOutput();
    std::atomic<bool> finished = false;
    std::this_thread::sleep_for(200ms);
    const double startedAt = listener.now();
    ASSERT_TRUE(output.start(session.segmentsFrom(0), [&] { finished = true; }));

    // The position follows what is heard: never ahead of the time since the start, and behind it
    // by no more than the output's latency.
    std::vector<double> lags;
    const auto wallStart = std::chrono::steady_clock::now();
    while (!finished && std::chrono::steady_clock::now() - wallStart < 75s) {
        std::this_thread::sleep_for(100ms);
        const auto heard = output.elapsed();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (heard && wall > 1) lags.push_back(wall - *heard);
    }
    ASSERT_TRUE(finished) << "the end of the playback was never reported";
    // How far a loaded sound server fell behind the clock over the whole playback, its slow start
    // included (the end is seen at most 0.1 s late): the heard position may lag the clock by that
    // much more.
    const double serverDelay = std::max(
        0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() - session.seconds - 0.1);
    const auto bursts = heardBursts(listener.samples());

    // The microphone bursts come every 2 s from 0.5 s after the start; the system ones 0.25 s
    // after each, from the first one after the system track begins at 1.5 s.
    const auto gaps = pairGaps(bursts);
    EXPECT_GE(gaps.size(), 28u);
    std::vector<double> errors;
    for (double gap : gaps) errors.push_back(std::fabs(gap - 0.25));
    EXPECT_LT(median(errors), 0.005) << "the tracks are not placed at their offsets";
    std::sort(errors.begin(), errors.end());
    ASSERT_FALSE(errors.empty());
    EXPECT_LT(errors[errors.size() * 9 / 10], 0.02) << "the tracks drift apart";

    ASSERT_FALSE(bursts.empty());
    EXPECT_EQ(bursts.front().frequency, 440);
    const double firstAfterStart = bursts.front().at - startedAt;
    // 0.5 s, plus however long a loaded sound server takes to start the stream.
    EXPECT_GT(firstAfterStart, 0.45);
    EXPECT_LT(firstAfterStart, 1.5);
    // The first system burst heard is the one at 2.75 s, not one a whole period away: the track
    // starts at its offset. (Loose: a loaded server may stall for a few ms between the two; the
    // pairs above judge the alignment.)
    const auto firstSystem = std::find_if(bursts.begin(), bursts.end(), [](const auto& b) { return b.frequency == 660; });
    ASSERT_NE(firstSystem, bursts.end());
    EXPECT_NEAR(firstSystem->at - bursts.front().at, 2.25, 0.1);

    ASSERT_FALSE(lags.empty());
    EXPECT_GT(median(lags), -0.02);
    EXPECT_LT(median(lags), 0.4 + serverDelay);
}

TEST_F(PulseMeetingOutputTest, StartsFromASeekPositionWithEachTrackAtItsOwnFrame)
{
    TwoTrackSession session(30);
    MonitorRecording listener(server.server());
    auto output = makeOutput();
    std::this_thread::sleep_for(200ms);
    // From 21.0 s both tracks are under way: the next microphone burst is 1.5 s away (from the
    // start of the meeting it would be 0.5 s away).
    const double startedAt = listener.now();
    ASSERT_TRUE(output.start(session.segmentsFrom(21.0), {}));
    EXPECT_TRUE(listener.waitFor(startedAt, 3.0));
    output.stop();
    const auto bursts = heardBursts(listener.samples());
    ASSERT_GE(bursts.size(), 2u);
    EXPECT_EQ(bursts.front().frequency, 440);
    EXPECT_GT(bursts.front().at - startedAt, 1.45);
    EXPECT_LT(bursts.front().at - startedAt, 2.3);
    const auto gaps = pairGaps(bursts);
    ASSERT_FALSE(gaps.empty());
    EXPECT_NEAR(median(gaps), 0.25, 0.02);

    // A new start replaces the playback at once: from 1.0 s the system track waits 0.5 s. Listened
    // to as long as the first start, so that both bursts are heard even when the server starts the
    // stream as late as the bounds below allow.
    const double restartedAt = listener.now();
    ASSERT_TRUE(output.start(session.segmentsFrom(1.0), {}));
    EXPECT_TRUE(listener.waitFor(restartedAt, 3.0));
    output.stop();
    auto later = heardBursts(listener.samples());
    later.erase(std::remove_if(later.begin(), later.end(), [&](const auto& b) { return b.at < restartedAt; }), later.end());
    ASSERT_GE(later.size(), 2u);
    // Microphone burst at 2.5 s, system burst at 2.75 s: 1.5 s after the start.
    EXPECT_GT(later.front().at - restartedAt, 1.45);
    EXPECT_LT(later.front().at - restartedAt, 2.3);
    EXPECT_NEAR(later[1].at - later[0].at, 0.25, 0.02);
}

TEST_F(PulseMeetingOutputTest, PauseSilencesTheOutputAndHoldsThePosition)
{
    TwoTrackSession session(10);
    MonitorRecording listener(server.server());
    auto output = makeOutput();
    std::atomic<bool> finished = false;
    ASSERT_TRUE(output.start(session.segmentsFrom(0), [&] { finished = true; }));
    // Paused about a second in, by what was heard (a loaded server may start late).
    for (int i = 0; i < 500 && output.elapsed().value_or(0) < 1.0; ++i) std::this_thread::sleep_for(20ms);
    output.pause();
    const double pausedAt = listener.now();
    std::this_thread::sleep_for(300ms);
    const auto held = output.elapsed();
    ASSERT_TRUE(held.has_value());
    std::this_thread::sleep_for(2s);
    const auto stillHeld = output.elapsed();
    ASSERT_TRUE(stillHeld.has_value());
    EXPECT_NEAR(*stillHeld, *held, 0.01);
    EXPECT_GT(*held, 0.95);
    EXPECT_LT(*held, 1.4);
    EXPECT_FALSE(finished);
    // Unpaused, the bursts at 2.5 s and 2.75 s would have sounded by now.
    EXPECT_TRUE(listener.waitFor(pausedAt, 2.0));
    const auto bursts = heardBursts(listener.samples());
    EXPECT_TRUE(std::none_of(bursts.begin(), bursts.end(), [&](const auto& b) { return b.at > pausedAt + 0.2; }));
    output.stop();
}

TEST_F(PulseMeetingOutputTest, ReportsTheEndOnlyOnceEverythingWasHeard)
{
    TwoTrackSession session(3);
    MonitorRecording listener(server.server());
    auto output = makeOutput();
    std::atomic<bool> finished = false;
    std::this_thread::sleep_for(200ms);
    const double startedAt = listener.now();
    const auto wallStart = std::chrono::steady_clock::now();
    std::atomic<double> finishedAfter = 0;
    ASSERT_TRUE(output.start(session.segmentsFrom(0), [&] {
        finishedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        finished = true;
    }));
    for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(finished);
    // The system track ends last, at 3.0 s on the meeting's time line: sound cannot have been
    // played out sooner.
    EXPECT_GT(finishedAfter, 2.9);
    EXPECT_LT(finishedAfter, 5.0);
    // Its last burst, at 2.75 s, was heard.
    EXPECT_TRUE(listener.waitFor(startedAt, 3.0));
    const auto bursts = heardBursts(listener.samples());
    EXPECT_TRUE(std::any_of(bursts.begin(), bursts.end(), [](const auto& b) { return b.frequency == 660; }));
}

TEST_F(PulseMeetingOutputTest, PlaysTheTrackThatIsLeftAtItsOwnOffset)
{
    TwoTrackSession session(6, /*withMicrophone=*/false);
    ASSERT_EQ(session.timings().size(), 1u);
    MonitorRecording listener(server.server());
    auto output = makeOutput();
    std::this_thread::sleep_for(200ms);
    const double startedAt = listener.now();
    ASSERT_TRUE(output.start(session.segmentsFrom(0), {}));
    EXPECT_TRUE(listener.waitFor(startedAt, 3.6));
    output.stop();
    const auto samples = listener.samples();
    const auto bursts = heardBursts(samples);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    ASSERT_FALSE(bursts.empty()) << "peak " << peak << " over " << samples.size() / rate << " s";
    EXPECT_EQ(bursts.front().frequency, 660);
    // The system track begins 1.5 s in; its first burst sounds at 2.75 s.
    EXPECT_GT(bursts.front().at - startedAt, 2.7);
    EXPECT_LT(bursts.front().at - startedAt, 3.0 + 0.3);
}

TEST(PulseMeetingOutput, CannotStartWithoutASoundServer)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeBurstTrack(dir.path() / "mic.opus", 1, {}, 1));
    PulseMeetingOutput output({.server = "unix:" + (dir.path() / "no-server").string(), .sink = {}, .clientName = "test"});
    EXPECT_FALSE(output.start({{MeetingTrack::microphone, dir.path() / "mic.opus", 0, 48000, 0}}, {}));
    EXPECT_FALSE(output.elapsed().has_value());
}

} // namespace
} // namespace vellumo
