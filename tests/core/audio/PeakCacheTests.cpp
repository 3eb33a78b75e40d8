/*
 * Checks that the tracks in a folder are turned into waveform bars by one scan, and that a later
 * call takes them from a cache file in the same folder for as long as nothing they depend on has
 * changed. The folder tests put small synthetic tracks and, where start times matter, a
 * "meta.json" into a temporary folder and then ask for the bars. What the cache did on the way is
 * seen through its scan events: tracks decoded, record written, record reused. Binning is also
 * called directly, both as the reference for a folder scan and for its edge cases.
 */
#include "audio/PeakCache.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace vellumo {
namespace {

using Event = PeakCache::ScanEvent;

// Writes exact float samples (WAV inside, whatever the name: the reader goes by content).
void writeTrack(const std::filesystem::path& path, int rate, int channels, const std::vector<float>& interleaved)
{
    // An ASSERT returns only from the function it stands in, so a failure here is recorded but the
    // calling test runs on.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // libsndfile counts frames here, not floats: the 24000 interleaved values of a 12000-frame
    // stereo ramp are passed as 24000 / 2 = 12000.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

// A ramp of `frames` frames rising to `peak`, with a quiet second channel when stereo.
std::vector<float> ramp(std::size_t frames, float peak, int channels = 1)
{
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        // Counting from i + 1 lets the last frame reach the peak: 8000 frames rising to 0.8 go
        // from 0.0001 to 0.8.
        samples.push_back(peak * static_cast<float>(i + 1) / static_cast<float>(frames));
        // Negative on purpose: it counts only if peaks are taken from absolute values. Beside a
        // 12000-frame ramp to 0.4 it is the louder channel for about the first 300 frames, since
        // 0.4 * 300 / 12000 = 0.01.
        if (channels == 2) samples.push_back(-0.01f);
    }
    return samples;
}

struct Recorder {
    std::vector<Event> events;
    // The returned function keeps a pointer to this recorder, so the recorder has to stay in place
    // and outlive the cache it is given to. The tests declare it first and use the cache as a
    // temporary.
    std::function<void(const Event&)> observer() { return [this](const Event& e) { events.push_back(e); }; }
    int count(Event::Kind kind) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; }));
    }
};

TEST(PeakCache, NoTracksIsNoAudioAndWritesNothing)
{
    test::TempDir dir;
    // With no tracks the result is the default one, which differs from the result for silent
    // tracks: those do get bars, all of them zero.
    EXPECT_EQ(PeakCache(192).bars(dir.path()), PeakCache::Result{});
    EXPECT_FALSE(std::filesystem::exists(dir / PeakCache::fileName));
}

TEST(PeakCache, BinsWhileReadingExactlyAsBinningWholeTracks)
{
    test::TempDir dir;
    // Both tracks end at 1.5 s: the microphone has 8000 / 8000 = 1 s after an offset of 0.5 s, the
    // system track 12000 / 8000 = 1.5 s from the start. Each of the 48 bars therefore covers 31.25
    // ms, and the microphone joins in at bar 16.
    const auto mic = ramp(8000, 0.8f);
    const auto system = ramp(12000, 0.4f, 2);
    writeTrack(dir / "mic.opus", 8000, 1, mic);
    writeTrack(dir / "system.opus", 8000, 2, system);
    test::writeText(dir / "meta.json", R"({"start_offset_ms": {"mic": 500, "system": 0}})");

    Recorder recorder;
    const auto result = PeakCache(48, recorder.observer()).bars(dir.path());
    ASSERT_TRUE(result.bars);

    std::vector<float> systemPeaks;
    // A stereo frame counts once, with the larger absolute value of its two channels.
    for (std::size_t i = 0; i < system.size(); i += 2) systemPeaks.push_back(std::max(std::fabs(system[i]), std::fabs(system[i + 1])));
    // The binning takes offsets in seconds, "meta.json" in milliseconds: 500 there is 0.5 here.
    const auto expected = PeakCache::binBars({{mic, 8000, 0.5}, {systemPeaks, 8000, 0}}, 48);
    EXPECT_EQ(*result.bars, expected);
    // Heights are relative to the loudest peak of the whole folder, so the microphone's 0.8
    // becomes 1.
    EXPECT_FLOAT_EQ(*std::max_element(result.bars->heights.begin(), result.bars->heights.end()), 1.0f);
    // The order matters too: the record is written once, after both tracks have been read.
    EXPECT_EQ(recorder.events, (std::vector<Event>{{Event::Kind::audioRead, "mic.opus", 16384},
                                                   {Event::Kind::audioRead, "system.opus", 16384},
                                                   {Event::Kind::cacheWrite, {}, 0}}));

    // The stored record: both fingerprints, sorted by file name.
    const auto record = nlohmann::json::parse(test::readText(dir / PeakCache::fileName));
    EXPECT_EQ(record["version"], 1);
    EXPECT_EQ(record["barCount"], 48);
    ASSERT_EQ(record["tracks"].size(), 2u);
    EXPECT_EQ(record["tracks"][0]["filename"], "mic.opus");
    EXPECT_EQ(record["tracks"][0]["offsetMilliseconds"], 500);
    EXPECT_EQ(record["tracks"][0]["frameCount"], 8000);
    EXPECT_EQ(record["tracks"][1]["filename"], "system.opus");

    // A second call reads the cache and decodes nothing.
    Recorder second;
    // Comparing whole results also shows that the heights survive the trip through JSON unchanged.
    EXPECT_EQ(PeakCache(48, second.observer()).bars(dir.path()), result);
    EXPECT_EQ(second.events, (std::vector<Event>{{Event::Kind::cacheHit, {}, 0}}));
}

TEST(PeakCache, ChangesMakeTheCacheStale)
{
    test::TempDir dir;
    writeTrack(dir / "mic.opus", 8000, 1, ramp(8000, 0.5f));
    writeTrack(dir / "system.opus", 8000, 1, ramp(8000, 0.5f));
    test::writeText(dir / "meta.json", R"({"start_offset_ms": {"mic": 0, "system": 0}})");
    const auto cacheFile = dir / PeakCache::fileName;

    // A change edits the folder or the cache file, or asks for another number of bars; 96 is the
    // count the cache is first filled with.
    struct Change {
        const char* what;
        std::function<void()> apply;
        int bars = 96;
    };
    // The changes run in this order on one folder and build on each other. Those that edit the
    // record parse the file first, so they need the valid record that the pass before has written,
    // above all the one after the broken JSON.
    const std::vector<Change> changes{
        {"touched system track",
         [&] { std::filesystem::last_write_time(dir / "system.opus", std::filesystem::last_write_time(dir / "system.opus") + std::chrono::seconds(5)); }},
        {"changed offset", [&] { test::writeText(dir / "meta.json", R"({"start_offset_ms": {"mic": 0, "system": 250}})"); }},
        {"other bar count", [] {}, 192},
        {"version 2", [&] {
             auto record = nlohmann::json::parse(test::readText(cacheFile));
             record["version"] = 2;
             test::writeText(cacheFile, record.dump());
         }},
        {"missing key", [&] {
             auto record = nlohmann::json::parse(test::readText(cacheFile));
             record.erase("heights");
             test::writeText(cacheFile, record.dump());
         }},
        {"broken json", [&] { test::writeText(cacheFile, "{\"version\": 1,"); }},
        {"one height too few", [&] {
             auto record = nlohmann::json::parse(test::readText(cacheFile));
             // The record still says 96 bars but now holds 95 heights.
             record["heights"].erase(record["heights"].size() - 1);
             test::writeText(cacheFile, record.dump());
         }},
        {"one height too many", [&] {
             auto record = nlohmann::json::parse(test::readText(cacheFile));
             // 0.5 is a possible height, so only the length, 97 instead of 96, gives this record
             // away.
             record["heights"].push_back(0.5);
             test::writeText(cacheFile, record.dump());
         }},
        {"a height no scan makes", [&] {
             auto record = nlohmann::json::parse(test::readText(cacheFile));
             // The length stays right here. Scaling to the loudest peak keeps heights between 0
             // and 1, so 7.5 cannot come from a scan.
             record["heights"][3] = 7.5;
             test::writeText(cacheFile, record.dump());
         }},
    };
    // Fills the cache first; otherwise the first change would cause a scan merely because there
    // was no record yet.
    PeakCache(96).bars(dir.path());
    int bars = 96;
    for (const auto& change : changes) {
        change.apply();
        bars = change.bars;
        Recorder recorder;
        PeakCache(bars, recorder.observer()).bars(dir.path());
        // One read for each track: a stale record is dropped as a whole, and the untouched
        // microphone track is decoded again as well.
        EXPECT_EQ(recorder.count(Event::Kind::audioRead), 2) << change.what;
        EXPECT_EQ(recorder.count(Event::Kind::cacheWrite), 1) << change.what;
        Recorder again;
        PeakCache(bars, again.observer()).bars(dir.path());
        EXPECT_EQ(again.count(Event::Kind::cacheHit), 1) << change.what << ": rewritten and current again";
    }
}

TEST(PeakCache, TracksAndCachesThatAreNoRegularFilesAreSkippedWithoutBlocking)
{
    test::TempDir dir;
    writeTrack(dir / "mic.opus", 8000, 1, ramp(8000, 0.5f));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open of either path would hang the test.
    ASSERT_EQ(::mkfifo((dir / "system.opus").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / PeakCache::fileName).c_str(), 0644), 0);
    Recorder recorder;
    const auto result = PeakCache(16, recorder.observer()).bars(dir.path());
    // Only the microphone track is decoded, and the bars still come back although the cache path
    // is a FIFO as well.
    EXPECT_EQ(recorder.count(Event::Kind::audioRead), 1);
    ASSERT_TRUE(result.bars);
    EXPECT_EQ(result.bars->heights.size(), 16u);
}

TEST(PeakCache, OneTrackOffsetsAndSilence)
{
    test::TempDir dir;
    // Only a microphone track that starts half-way into the meeting: its bars fill the second half.
    writeTrack(dir / "mic.opus", 8000, 1, std::vector<float>(8000, 0.5f));
    test::writeText(dir / "meta.json", R"({"start_offset_ms": {"mic": 1000}})");
    const auto result = PeakCache(10).bars(dir.path());
    // The constant 0.5 is itself the loudest peak, so every covered bar has height 0.5 / 0.5 = 1.
    ASSERT_TRUE(result.bars);
    // The meeting lasts 2 s (offset + length); the track covers bars 5…9.
    EXPECT_EQ(result.bars->heights, (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(nlohmann::json::parse(test::readText(dir / PeakCache::fileName))["tracks"].size(), 1u);

    test::TempDir silent;
    writeTrack(silent / "mic.opus", 8000, 1, std::vector<float>(4000, 0.0f));
    writeTrack(silent / "system.opus", 8000, 2, std::vector<float>(8000, 0.0f));
    // Silence has a loudest peak of 0, and scaling by it would give NaN, which equals nothing and
    // would fail the comparison below. The bars are plain zeros instead, and they are cached like
    // any others.
    const auto zeros = PeakCache(12).bars(silent.path());
    ASSERT_TRUE(zeros.bars);
    EXPECT_EQ(zeros.bars->heights, std::vector<float>(12, 0.0f));
    EXPECT_TRUE(std::filesystem::exists(silent / PeakCache::fileName));
}

TEST(PeakCache, BinningEdges)
{
    // Audio with no bars to put it in gives an empty list, while bars without audio, on the next
    // line, give that many zeros.
    EXPECT_TRUE(PeakCache::binBars({{{0.5f}, 8000, 0}}, 0).heights.empty());
    EXPECT_EQ(PeakCache::binBars({}, 4).heights, std::vector<float>(4, 0.0f));
    // A negative count is raised to 0 on construction.
    EXPECT_EQ(PeakCache(-3).barCount(), 0);
}

} // namespace
} // namespace vellumo
