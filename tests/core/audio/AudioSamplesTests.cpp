/*
 * Checks that a recorded track reads back as 16 kHz mono samples and that failures stay distinct.
 * Tone tracks go through the real track writer, then the reader, and are judged by length and by
 * counted pitch, not sample by sample, as the codec is lossy. The failure cases separate a valid
 * file without frames from one that cannot be opened.
 */
#include "audio/AudioSamples.h"

#include "audio/OpusTrackFile.h"
#include "audio/ResampledReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

namespace vellumo {
namespace {

// A track file as the recorder writes it, holding `seconds` of a tone at `frequency`.
std::filesystem::path writeTrack(const std::filesystem::path& path, int channels, double seconds, double frequency)
{
    OpusTrackFile::Settings settings;
    settings.channelCount = channels;
    auto track = OpusTrackFile::create(path, settings);
    // Rounded, since a product just under a whole number would lose a frame if cut off.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * OpusTrackFile::sampleRate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) /
                                                             OpusTrackFile::sampleRate));
        // Equal channels keep the tone's pitch when mixed down to mono.
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    track->append(samples.data(), frames);
    // Closed before the path is handed on, so the reader meets a finished file.
    track->close();
    return path;
}

// Upward zero crossings per second over [from, to): the tone's frequency.
double frequencyOf(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        // With one strict and one loose comparison, a sample of exactly 0 is counted once per
        // rise.
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    return crossings / (static_cast<double>(to - from) / ResampledReader::outputRate);
}

TEST(AudioSamples, ReadsAWholeTrackAsSixteenKilohertzMono)
{
    struct Case {
        int channels;
        double seconds;
        double frequency;
    };
    for (const Case c : {Case{1, 3.0, 440}, Case{2, 2.25, 1000}, Case{1, 0.3, 300}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s), " << c.seconds << " s");
        test::TempDir dir;
        const auto samples = AudioSamples::read(writeTrack(dir / "mic.opus", c.channels, c.seconds, c.frequency));
        // Every source frame is there, one analysis sample per three, give or take the codec's
        // edge of a few milliseconds.
        EXPECT_NEAR(static_cast<double>(samples.size()), c.seconds * 16000, 16000 * 0.02);
        // Leaves out 50 ms at either end. The 0.3 s case keeps about 3200 of 4800 samples, or 0.2
        // s, where one crossing more or less shifts the result by 5 Hz, inside its 6 Hz tolerance.
        const std::size_t margin = 800;
        // The sizes are unsigned, so a shorter result would wrap around in the subtraction below.
        ASSERT_GT(samples.size(), 2 * margin);
        EXPECT_NEAR(frequencyOf(samples, margin, samples.size() - margin), c.frequency, c.frequency * 0.02);
    }
}

TEST(AudioSamples, AFileOfNoFramesIsTheEmptyErrorNamingTheFile)
{
    test::TempDir dir;
    const auto path = dir / "system.wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Closing without a write leaves a WAV header and no frames.
    sf_close(file);
    try {
        AudioSamples::read(path);
        FAIL() << "a file of no frames read as samples";
    } catch (const AudioSamples::SamplesError& e) {
        EXPECT_EQ(e.kind(), AudioSamples::SamplesError::Kind::empty);
        EXPECT_EQ(e.url(), path);
        EXPECT_EQ(std::string(e.what()), "unreadable or empty audio system.wav");
    }
}

TEST(AudioSamples, AFileThatIsNotAudioPassesOnTheReadersOpenError)
{
    test::TempDir dir;
    // The temporary stream is closed at the end of this statement, before the read.
    std::ofstream(dir / "mic.opus") << "not audio at all";
    EXPECT_THROW(AudioSamples::read(dir / "mic.opus"), ResampledReader::OpenError);
    EXPECT_THROW(AudioSamples::read(dir / "absent.opus"), ResampledReader::OpenError);
}

} // namespace
} // namespace vellumo
