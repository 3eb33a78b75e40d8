#include "audio/OpusTrackFile.h"
#include "audio/TrackFileWriter.h"
#include "audio/TrackSampleFeed.h"
#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

std::unique_ptr<TrackFileWriter> makeWriter(const std::filesystem::path& path, int channels,
                                            std::shared_ptr<TrackSampleFeed> feed = nullptr)
{
    auto settings = channels == 1 ? OpusTrackFile::Settings::microphone() : OpusTrackFile::Settings::systemAudio();
    settings.channelCount = channels;
    return std::make_unique<TrackFileWriter>(OpusTrackFile::create(path, settings), std::move(feed));
}

// Writes `total` frames of a 440 Hz sine in `format`, in buffers of varying size.
void writeSine(TrackFileWriter& writer, AudioFormat format, std::size_t total, std::size_t first = 0)
{
    const std::size_t sizes[] = {480, 1024, 333, 4410, 7};
    std::size_t done = 0;
    for (std::size_t i = 0; done < total; ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], total - done);
        const AudioBuffer buffer = sineBuffer(format, n, 440, 0.4, first + done);
        writer.write(buffer.view());
        done += n;
    }
}

} // namespace

// Buffers at several rates and channel counts become 48 kHz Opus with exactly the frames the
// rate ratio gives, and the same sound: the sine is still there, in phase, on every channel.
TEST(TrackFileWriter, ConvertsEveryInputFormatToTheTrackFormatWithExactFrameCounts)
{
    struct Case {
        AudioFormat input;
        int fileChannels;
        std::size_t inputFrames;
    } cases[] = {
        {{48000, 1}, 1, 48000},       // already the file's format
        {{44100, 2}, 1, 44100 + 17},  // down-mix and resample
        {{16000, 1}, 2, 16000 * 2},   // up-mix and resample
        {{96000, 6}, 2, 50001},       // surround down to stereo
        {{48000, 2}, 2, 48000},
        {{8000, 1}, 1, 8000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.sampleRate << " Hz × " << c.input.channelCount << " → "
                                        << c.fileChannels << " channels");
        const auto path = dir / "track.opus";
        auto writer = makeWriter(path, c.fileChannels);
        writer->prepareResampler(c.input);
        writeSine(*writer, c.input, c.inputFrames);
        writer->finish();

        const auto expected = std::lround(static_cast<double>(c.inputFrames) * 48000 / c.input.sampleRate);
        EXPECT_EQ(writer->framesWritten(), expected);
        const ReadTrack track = readTrack(path);
        ASSERT_TRUE(track.opened);
        EXPECT_EQ(track.sampleRate, 48000);
        EXPECT_EQ(track.channels, c.fileChannels);
        EXPECT_EQ(static_cast<long>(track.frames()), expected);
        for (int channel = 0; channel < c.fileChannels; ++channel) {
            EXPECT_LT(sineError(track.samples, track.channels, channel, 48000, 440, 0.4, 2000, track.frames() - 2000), 0.05);
        }
    }
}

// A change of input format in the middle of a track keeps every frame of both formats.
TEST(TrackFileWriter, AFormatChangeMidTrackIsConvertedWithoutLosingFrames)
{
    TempDir dir;
    auto feed = std::make_shared<TrackSampleFeed>(std::nullopt);
    auto writer = makeWriter(dir / "mic.opus", 1, feed);
    const AudioFormat native{48000, 1};
    const AudioFormat usb{44100, 2};

    writeSine(*writer, native, 24000);
    writer->prepareResampler(usb);
    EXPECT_THROW(writer->write(sineBuffer({32000, 1}, 480, 440, 0.4).view()), TrackFileWriter::RateMismatch);
    writeSine(*writer, usb, 22050 + 5);
    writer->prepareResampler(native); // back to the file's own format: no resampler
    writeSine(*writer, native, 4800);
    writer->finish();

    const std::int64_t expected = 24000 + std::lround((22050 + 5) * 48000.0 / 44100) + 4800;
    EXPECT_EQ(writer->framesWritten(), expected);
    EXPECT_EQ(static_cast<std::int64_t>(readTrack(dir / "mic.opus").frames()), expected);
    // The feed saw the same audio at a third of the rate.
    EXPECT_EQ(feed->take(1 << 20).samples.size(), static_cast<std::size_t>(std::lround(expected / 3.0)));
}

// The feed hears the track while it is being written, not only when it finishes.
TEST(TrackFileWriter, LiveSamplesTrailTheFileByLessThanABatch)
{
    TempDir dir;
    auto feed = std::make_shared<TrackSampleFeed>(std::nullopt);
    auto writer = makeWriter(dir / "mic.opus", 1, feed);
    for (std::size_t i = 0; i < 100; ++i) {
        writer->write(sineBuffer({48000, 1}, 480, 440, 0.4, i * 480).view());
    }
    const auto taken = feed->take(1 << 20);
    EXPECT_GE(taken.samples.size(), 16000u - 1600u);
    EXPECT_LE(taken.samples.size(), 16000u);
    writer->finish();
    EXPECT_EQ(taken.samples.size() + feed->take(1 << 20).samples.size(), 16000u);
}

TEST(TrackFileWriter, RefusesABufferItWasNotPreparedFor)
{
    TempDir dir;
    auto writer = makeWriter(dir / "mic.opus", 1);
    const AudioBuffer stereo = sineBuffer({48000, 2}, 480, 440, 0.4);
    try {
        writer->write(stereo.view());
        FAIL() << "a stereo buffer reached a mono file";
    } catch (const TrackFileWriter::RateMismatch& mismatch) {
        EXPECT_EQ(mismatch.buffer, 48000);
        EXPECT_EQ(mismatch.file, 48000);
    }
    EXPECT_EQ(writer->framesWritten(), 0);
    // The writer stays usable.
    writer->write(sineBuffer({48000, 1}, 480, 440, 0.4).view());
    EXPECT_EQ(writer->framesWritten(), 480);
}

// A resampler holds a little input back; a buffer that yields nothing yet writes nothing and
// is no error, and the held frames arrive when the track finishes.
TEST(TrackFileWriter, AConversionThatYieldsNoFramesYetIsNoError)
{
    TempDir dir;
    auto writer = makeWriter(dir / "mic.opus", 1);
    writer->prepareResampler({44100, 1});
    writer->write(sineBuffer({44100, 1}, 1, 440, 0.4).view());
    EXPECT_EQ(writer->framesWritten(), 0);
    writer->finish();
    EXPECT_EQ(writer->framesWritten(), 1);
}

TEST(TrackFileWriter, WritesSilenceInChunksAndFeedsIt)
{
    TempDir dir;
    auto feed = std::make_shared<TrackSampleFeed>(std::nullopt);
    auto writer = makeWriter(dir / "system.opus", 2, feed);
    writer->writeSilence(0);
    EXPECT_EQ(writer->framesWritten(), 0);
    writer->writeSilence(20000);
    EXPECT_EQ(writer->framesWritten(), 20000);
    writer->finish();

    const ReadTrack track = readTrack(dir / "system.opus");
    EXPECT_EQ(track.frames(), 20000u);
    EXPECT_LT(rms(track.samples.data(), track.samples.size()), 1e-4);
    const auto taken = feed->take(100000);
    EXPECT_EQ(taken.samples.size(), static_cast<std::size_t>(std::lround(20000 / 3.0)));
    EXPECT_FALSE(taken.overflowed);
}

// A NaN from a misbehaving device is silence, in the file and for the listeners: never a click.
TEST(TrackFileWriter, NotANumberSamplesAreWrittenAsSilence)
{
    TempDir dir;
    auto feed = std::make_shared<TrackSampleFeed>(std::nullopt);
    auto writer = makeWriter(dir / "mic.opus", 1, feed);
    AudioBuffer buffer{{48000, 1}, std::vector<float>(48000, 0.0f)};
    for (std::size_t i = 16000; i < 32000; ++i) {
        buffer.samples[i] = std::nanf("");
    }
    buffer.samples[100] = std::numeric_limits<float>::infinity();
    writer->write(buffer.view());
    writer->finish();

    const ReadTrack track = readTrack(dir / "mic.opus");
    ASSERT_EQ(track.frames(), 48000u);
    EXPECT_LT(rms(track.samples.data(), track.samples.size()), 1e-3);
    const auto taken = feed->take(100000);
    ASSERT_EQ(taken.samples.size(), 16000u);
    EXPECT_LT(rms(taken.samples.data(), taken.samples.size()), 1e-3);
}

TEST(TrackFileWriter, CopyOfAnEmptyBufferIsNone)
{
    EXPECT_FALSE(copyPCMBuffer({{48000, 1}, nullptr, 0}).has_value());
    const float samples[] = {0.1f, 0.2f, 0.3f, 0.4f};
    const auto copy = copyPCMBuffer({{48000, 2}, samples, 2});
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->samples, std::vector<float>(std::begin(samples), std::end(samples)));
    EXPECT_EQ(copy->frames(), 2u);
}

// A recorder killed mid-way leaves a file that reads back, sample-accurately, up to about the
// last page before the kill.
TEST(TrackFileWriter, AFileCutOffByAKillReadsBackUpToTheKill)
{
    TempDir dir;
    const auto path = dir / "mic.opus";
    const std::size_t written = 48000 * 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            auto writer = makeWriter(path, 1);
            writeSine(*writer, {48000, 1}, written);
            ::raise(SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const ReadTrack track = readTrack(path);
    ASSERT_TRUE(track.opened);
    // At most the last page and the packet being filled are lost: under half a second.
    EXPECT_GT(track.frames(), written - 48000 / 2);
    EXPECT_LE(track.frames(), written);
    EXPECT_LT(sineError(track.samples, 1, 0, 48000, 440, 0.4, 2000, track.frames()), 0.05);
}
