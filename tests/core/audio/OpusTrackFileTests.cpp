#include "audio/OpusTrackFile.h"
#include "audio/ResampledReader.h"
#include "audio/TrackFileWriter.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/whisper/SileroVad.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperModelFile.h"
#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

OpusTrackFile::Settings settingsFor(int channels)
{
    auto settings = channels == 1 ? OpusTrackFile::Settings::microphone() : OpusTrackFile::Settings::systemAudio();
    settings.channelCount = channels;
    return settings;
}

void appendSine(OpusTrackFile& track, std::size_t frames, std::size_t buffer = 480)
{
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(buffer, frames - done);
        const AudioBuffer sine = sineBuffer(track.format(), n, 440, 0.4, done);
        track.append(sine.samples.data(), n);
        done += n;
    }
}

// Walks the Ogg pages of a file; true when it is nothing but whole pages.
bool isWholeOggPages(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 27 || bytes.compare(at, 4, "OggS") != 0) return false;
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        if (bytes.size() - at < 27u + segments) return false;
        std::size_t length = 27u + segments;
        for (std::size_t s = 0; s < segments; ++s) length += static_cast<unsigned char>(bytes[at + 27 + s]);
        if (bytes.size() - at < length) return false;
        at += length;
    }
    return !bytes.empty();
}

std::vector<float> readAnalysisAudio(const std::filesystem::path& path)
{
    ResampledReader reader(path);
    std::vector<float> samples;
    while (auto chunk = reader.read(16000)) samples.insert(samples.end(), chunk->begin(), chunk->end());
    return samples;
}

} // namespace

// Every length comes back exactly, including none and less than one Opus frame (the encoder
// pads the last frame; the file's end position cuts the padding off again).
TEST(OpusTrackFile, ReadsBackExactlyTheFramesWritten)
{
    TempDir dir;
    for (int channels : {1, 2}) {
        for (std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{959}, std::size_t{961},
                                   std::size_t{48000 * 2 + 7}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames");
            const auto path = dir / "track.opus";
            auto track = OpusTrackFile::create(path, settingsFor(channels));
            appendSine(*track, frames, 333);
            track->close();
            EXPECT_FALSE(track->isOpen());
            EXPECT_NO_THROW(track->close());
            EXPECT_THROW(track->append(nullptr, 0), TrackFileError);

            EXPECT_TRUE(isWholeOggPages(path));
            if (frames == 0) continue; // headers only: no audio to read, as the probes expect
            const ReadTrack read = readTrack(path);
            ASSERT_TRUE(read.opened);
            EXPECT_EQ(read.sampleRate, 48000);
            EXPECT_EQ(read.channels, channels);
            EXPECT_EQ(read.frames(), frames);
            if (frames > 48000) {
                for (int channel = 0; channel < channels; ++channel) {
                    EXPECT_LT(sineError(read.samples, channels, channel, 48000, 440, 0.4, 2000, frames - 2000), 0.05);
                }
            }
        }
    }
}

// A track dropped without `close` (the recorder failing on its way out) still gets the frames
// since its last page: they would otherwise be up to half a second of the meeting.
TEST(OpusTrackFile, ATrackDroppedWithoutCloseKeepsItsLastFrames)
{
    TempDir dir;
    const auto path = dir / "mic.opus";
    const std::size_t frames = 48000 + 48000 * 3 / 10;
    {
        auto track = OpusTrackFile::create(path, OpusTrackFile::Settings::microphone());
        appendSine(*track, frames);
    }
    const ReadTrack read = readTrack(path);
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.frames(), frames);
}

// A full disk in the middle of a recording: the write fails, the track says so at once and on
// every later call, and the file keeps every whole page written before the failure, cut at a
// page boundary so that it reads like any finished file. The disk is "full" at the size limit of
// a child process.
TEST(OpusTrackFile, AFullDiskKeepsEveryPageWrittenBeforeIt)
{
    TempDir dir;
    const auto path = dir / "mic.opus";
    const rlim_t limit = 20000; // about three seconds at the microphone's rate
    const std::size_t offered = 48000 * 10;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        int code = 10;
        try {
            auto track = OpusTrackFile::create(path, OpusTrackFile::Settings::microphone());
            try {
                appendSine(*track, offered);
            } catch (const TrackFileError&) {
                code = 0;
            }
            if (code == 0) {
                try {
                    appendSine(*track, 480);
                    code = 11; // took more after the failure
                } catch (const TrackFileError&) {
                }
                try {
                    track->close();
                    code = 12; // closed a short file as if it were whole
                } catch (const TrackFileError&) {
                }
            }
        } catch (...) {
            code = 13;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_LE(std::filesystem::file_size(path), limit);
    EXPECT_TRUE(isWholeOggPages(path));
    const ReadTrack read = readTrack(path);
    ASSERT_TRUE(read.opened);
    // Pages of half a second: what fitted, less at most the page that did not.
    EXPECT_GT(read.frames(), 48000u * 2);
    EXPECT_LT(read.frames(), offered);
    EXPECT_LT(sineError(read.samples, 1, 0, 48000, 440, 0.4, 2000, read.frames()), 0.05);
}

TEST(OpusTrackFile, AFileThatCannotBeCreatedIsAnError)
{
    TempDir dir;
    EXPECT_THROW(OpusTrackFile::create(dir / "missing" / "mic.opus", OpusTrackFile::Settings::microphone()),
                 TrackFileError);
    auto settings = OpusTrackFile::Settings::microphone();
    settings.channelCount = 0;
    EXPECT_THROW(OpusTrackFile::create(dir / "mic.opus", settings), TrackFileError);
}

// Real speech recorded as the microphone records it (10 ms buffers, resampled to the track
// format), read back by the analysis reader: the transcriber's front end sees the same sound.
// The whisper log-mel spectrogram (1 is a factor of 10^4 in power) stays within a few hundredths
// on average, and the voice-activity model finds the same speech.
TEST(OpusTrackFile, SpeechReadsBackAsTheTranscriberHeardItBeforeEncoding)
{
    const auto speech = fixture("whisper/jfk.wav");
    const auto melFile = fixture("whisper/for-tests-ggml-tiny.bin");
    const auto vadFile = fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
    if (!speech || !melFile || !vadFile) GTEST_SKIP() << "fixtures whisper/jfk.wav, tiny model or Silero VAD missing";

    const std::vector<float> original = readAnalysisAudio(*speech);
    TempDir dir;
    const auto path = dir / "mic.opus";
    TrackFileWriter writer(OpusTrackFile::create(path, OpusTrackFile::Settings::microphone()), nullptr);
    const AudioFormat input{16000, 1};
    writer.prepareResampler(input);
    for (std::size_t at = 0; at < original.size(); at += 160) {
        writer.write({input, original.data() + at, std::min<std::size_t>(160, original.size() - at)});
    }
    writer.finish();
    const std::vector<float> decoded = readAnalysisAudio(path);
    ASSERT_EQ(decoded.size(), original.size());

    inference::ThreadPool pool(2);
    const auto whisper = inference::WhisperModelFile::load(*melFile);
    const auto count = static_cast<int64_t>(original.size());
    const auto a = inference::logMelSpectrogram(pool, original.data(), count, whisper);
    const auto b = inference::logMelSpectrogram(pool, decoded.data(), count, whisper);
    ASSERT_EQ(a.values.size(), b.values.size());
    std::vector<float> difference(a.values.size());
    for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = std::fabs(a.values[i] - b.values[i]);
    double mean = 0;
    for (float d : difference) mean += d;
    mean /= static_cast<double>(difference.size());
    std::sort(difference.begin(), difference.end());
    EXPECT_LT(mean, 0.05);
    EXPECT_LT(difference[difference.size() * 99 / 100], 0.5);

    const auto vad = inference::SileroVad::load(*vadFile);
    const auto spansA = vad.speechSpans(original.data(), count, {});
    const auto spansB = vad.speechSpans(decoded.data(), count, {});
    // Spans may split or join at a short pause; what counts is which audio is speech.
    auto speechMask = [&](const std::vector<inference::SpeechSpan>& spans) {
        std::vector<bool> mask(original.size(), false);
        for (const auto& span : spans) {
            for (int64_t i = std::max<int64_t>(span.start, 0); i < std::min(span.end, count); ++i) mask[static_cast<std::size_t>(i)] = true;
        }
        return mask;
    };
    const auto maskA = speechMask(vad.speechSpans(original.data(), count, {}));
    const auto maskB = speechMask(vad.speechSpans(decoded.data(), count, {}));
    const auto speechSamples = std::count(maskA.begin(), maskA.end(), true);
    std::size_t disagreeing = 0;
    for (std::size_t i = 0; i < maskA.size(); ++i) disagreeing += maskA[i] != maskB[i] ? 1 : 0;
    EXPECT_GT(speechSamples, count / 2);
    EXPECT_LT(static_cast<double>(disagreeing), 0.03 * static_cast<double>(speechSamples));
}
