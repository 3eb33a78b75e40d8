#include "audio/ResampledReader.h"

#include "audio/OpusTrackFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sys/stat.h>
#include <numbers>
#include <vector>

namespace vellumo {
namespace {

// Writes `seconds` of a sine at `frequency` (every channel alike) as a float WAV file.
std::filesystem::path writeSine(const std::filesystem::path& path, int rate, int channels, double seconds,
                                double frequency, double amplitude = 0.5)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

std::vector<float> readAll(ResampledReader& reader, std::size_t capacity, std::vector<std::size_t>* sizes = nullptr)
{
    std::vector<float> all;
    while (auto buffer = reader.read(capacity)) {
        EXPECT_GE(buffer->size(), 1u);
        EXPECT_LE(buffer->size(), capacity);
        if (sizes) sizes->push_back(buffer->size());
        all.insert(all.end(), buffer->begin(), buffer->end());
    }
    return all;
}

TEST(ResampledReader, ReadsAStereoFileAsSixteenKilohertzMonoToItsEnd)
{
    test::TempDir dir;
    const auto file = writeSine(dir / "a.wav", 48000, 2, 2.5, 440);
    ResampledReader reader(file);
    EXPECT_EQ(reader.inputFormat(), (AudioFormat{48000, 2}));
    std::vector<std::size_t> sizes;
    const auto samples = readAll(reader, 16000, &sizes);
    EXPECT_EQ(samples.size(), 40000u); // a third of 120,000 source frames
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes.back(), 8000u);
    EXPECT_FALSE(reader.read(16000));
    EXPECT_FALSE(reader.read(16000));

    // The tone survives: its level (RMS 0.5/√2) in the middle of the file.
    double sum = 0;
    for (std::size_t i = 8000; i < 32000; ++i) sum += samples[i] * samples[i];
    EXPECT_NEAR(std::sqrt(sum / 24000), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(ResampledReader, SpansStartAndEndOnTheExactSourceFrame)
{
    test::TempDir dir;
    // A slow tone: reading one source frame early or late shifts every output sample by a
    // measurable amount (about 0.004 at this level), far above the resampler's own error.
    const auto file = writeSine(dir / "a.wav", 48000, 1, 30, 50);
    ResampledReader whole(file);
    const auto all = readAll(whole, 16000);
    ASSERT_EQ(all.size(), 480000u);

    struct Case {
        double lower, upper;
        std::size_t first, count;
    };
    const std::vector<Case> cases{
        {10, 20, 160000, 160000},
        {10.5, 11, 168000, 8000},
        {-3, 1, 0, 16000},          // a negative start reads from the beginning
        {29, 45, 464000, 16000},    // an end beyond the file stops at its end
        {1.25, 1.25, 0, 0},         // empty span
        {31, 40, 0, 0},             // starts beyond the end
    };
    for (const auto& c : cases) {
        ResampledReader reader(file, ResampledReader::Span{c.lower, c.upper});
        const auto span = readAll(reader, 4096);
        ASSERT_EQ(span.size(), c.count) << c.lower << "…" << c.upper;
        // Compare away from the edges, where each reading's filter starts and ends on its own.
        double worst = 0;
        for (std::size_t i = 64; i + 64 < span.size(); ++i) worst = std::max(worst, double(std::fabs(span[i] - all[c.first + i])));
        EXPECT_LT(worst, 1e-3) << c.lower << "…" << c.upper;
    }
}

TEST(ResampledReader, ReadsTrackFilesWholeAndAsSpans)
{
    test::TempDir dir;
    const auto path = dir / "system.opus";
    {
        auto track = OpusTrackFile::create(path, OpusTrackFile::Settings::systemAudio());
        std::vector<float> frames(48000 * 2);
        for (std::size_t i = 0; i < 48000; ++i) frames[2 * i] = frames[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 300 * i / 48000.0));
        for (int second = 0; second < 4; ++second) track->append(frames.data(), 48000);
        track->close();
    }
    ResampledReader whole(path);
    EXPECT_EQ(whole.inputFormat(), (AudioFormat{48000, 2}));
    EXPECT_EQ(readAll(whole, 16000).size(), 64000u);
    ResampledReader span(path, ResampledReader::Span{1, 2.5});
    EXPECT_EQ(readAll(span, 16000).size(), 24000u);
}

TEST(ResampledReader, EmptyAndMissingFiles)
{
    test::TempDir dir;
    const auto empty = writeSine(dir / "empty.wav", 44100, 1, 0, 100);
    ResampledReader reader(empty);
    EXPECT_FALSE(reader.read(16000));

    EXPECT_THROW(ResampledReader(dir / "missing.wav"), ResampledReader::OpenError);
    test::writeText(dir / "text.wav", "not audio at all");
    EXPECT_THROW(ResampledReader(dir / "text.wav"), ResampledReader::OpenError);
}

TEST(ResampledReader, DamagedHeadersAndFilesThatAreNoFilesAreRefused)
{
    test::TempDir dir;
    // A small WAV whose header declares 1 Hz: each source chunk would become a gigabyte at 16 kHz.
    writeSine(dir / "slow.wav", 8000, 1, 2.5, 100);
    {
        auto bytes = test::readText(dir / "slow.wav");
        const std::uint32_t one = 1, four = 4;
        bytes.replace(24, 4, reinterpret_cast<const char*>(&one), 4);  // sample rate
        bytes.replace(28, 4, reinterpret_cast<const char*>(&four), 4); // bytes per second
        test::writeText(dir / "slow.wav", bytes);
    }
    EXPECT_THROW(ResampledReader(dir / "slow.wav"), ResampledReader::ReaderError);

    // A FIFO with no writer would block a plain open for ever.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    EXPECT_THROW(ResampledReader(dir / "fifo.wav"), ResampledReader::OpenError);
    EXPECT_THROW(ResampledReader(dir.path()), ResampledReader::OpenError);

    // The lowest and highest rates still read.
    for (int rate : {1000, 768000}) {
        ResampledReader reader(writeSine(dir / "edge.wav", rate, 1, 0.5, 100));
        EXPECT_EQ(readAll(reader, 4000).size(), 8000u) << rate;
    }
}

TEST(ResampledReader, ErrorTexts)
{
    using Kind = ResampledReader::ReaderError::Kind;
    EXPECT_STREQ(ResampledReader::ReaderError(Kind::unsupportedFormat, "16 kHz mono float32").what(),
                 "can't resample audio format 16 kHz mono float32");
    EXPECT_STREQ(ResampledReader::ReaderError(Kind::conversionFailed, "bad data").what(),
                 "audio conversion failed: bad data");
}

} // namespace
} // namespace vellumo
