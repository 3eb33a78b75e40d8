#include "inference/whisper/SileroVad.h"

#include "PcmWav.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

using namespace vellumo::inference;
using vellumo::test::readPcm16Wav;

namespace {

constexpr double kRate = 16000.0;

// Speech spans of a recording taken from its loudness alone: 10 ms frames louder than the
// noise floor (20th percentile) by `marginDb`, with pauses shorter than 300 ms bridged.
std::vector<std::pair<double, double>> energySpans(const std::vector<float>& s, double marginDb)
{
    std::vector<double> db;
    for (size_t i = 0; i + 160 <= s.size(); i += 160) {
        double e = 0;
        for (size_t j = i; j < i + 160; ++j)
            e += s[j] * s[j];
        db.push_back(10 * std::log10(e / 160 + 1e-12));
    }
    auto sorted = db;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 5), sorted.end());
    const double threshold = sorted[sorted.size() / 5] + marginDb;
    std::vector<std::pair<double, double>> spans;
    for (size_t i = 0; i < db.size(); ++i) {
        if (db[i] <= threshold)
            continue;
        const double start = static_cast<double>(i) * 0.01, end = static_cast<double>(i + 1) * 0.01;
        if (!spans.empty() && start - spans.back().second < 0.3)
            spans.back().second = end;
        else
            spans.emplace_back(start, end);
    }
    return spans;
}

#define REQUIRE_FIXTURE(var, name)                                                                                     \
    const auto var = vellumo::test::fixture(name);                                                                     \
    if (!var)                                                                                                          \
    GTEST_SKIP() << "fixture missing: " << name

} // namespace

TEST(SpeechSpans, ThresholdMinimumsAndPaddingShapeTheSpans)
{
    const int64_t w = 512; // 32 ms windows
    auto run = [&](std::vector<float> p, VadParameters params = {}) {
        return speechSpansFromProbabilities(p, w, static_cast<int64_t>(p.size()) * w, params);
    };
    VadParameters noPad;
    noPad.speechPadMs = 0;
    // 10 windows of speech (320 ms) between silences.
    std::vector<float> p(30, 0.0f);
    std::fill(p.begin() + 5, p.begin() + 15, 0.9f);
    EXPECT_EQ(run(p, noPad), (std::vector<SpeechSpan>{{5 * w, 15 * w}}));
    // Default 30 ms padding on both sides.
    EXPECT_EQ(run(p), (std::vector<SpeechSpan>{{5 * w - 480, 15 * w + 480}}));
    // A burst shorter than the minimum speech (250 ms) is dropped.
    std::vector<float> shortBurst(30, 0.0f);
    std::fill(shortBurst.begin() + 5, shortBurst.begin() + 12, 0.9f);
    EXPECT_TRUE(run(shortBurst).empty());
    // A dip below threshold but above threshold - 0.15 does not end speech.
    auto dip = p;
    dip[9] = 0.4f;
    EXPECT_EQ(run(dip, noPad), (std::vector<SpeechSpan>{{5 * w, 15 * w}}));
    // A pause shorter than the minimum silence (100 ms = 3.1 windows) joins; a longer one splits.
    auto joined = p;
    joined.resize(40, 0.0f);
    std::fill(joined.begin() + 15, joined.begin() + 18, 0.0f);
    std::fill(joined.begin() + 18, joined.begin() + 28, 0.9f);
    EXPECT_EQ(run(joined, noPad), (std::vector<SpeechSpan>{{5 * w, 28 * w}}));
    std::vector<float> split(40, 0.0f);
    std::fill(split.begin() + 5, split.begin() + 15, 0.9f);
    std::fill(split.begin() + 20, split.begin() + 30, 0.9f);
    EXPECT_EQ(run(split, noPad), (std::vector<SpeechSpan>{{5 * w, 15 * w}, {20 * w, 30 * w}}));
    // Padding never passes the ends of the audio, and a gap narrower than two pads is shared.
    std::vector<float> edges(20, 0.9f);
    EXPECT_EQ(run(edges), (std::vector<SpeechSpan>{{0, 20 * w}}));
    VadParameters widePad;
    widePad.speechPadMs = 400; // 6400 samples, wider than half the 5-window gap
    const auto padded = run(split, widePad);
    ASSERT_EQ(padded.size(), 2u);
    EXPECT_EQ(padded[0].start, 0);
    EXPECT_EQ(padded[0].end, 15 * w + 5 * w / 2);
    EXPECT_EQ(padded[1].start, 20 * w - 5 * w / 2);
    EXPECT_EQ(padded[1].end, 40 * w);
    // Speech running to the end of the audio is closed there.
    std::vector<float> tail(20, 0.0f);
    std::fill(tail.begin() + 8, tail.end(), 0.9f);
    EXPECT_EQ(run(tail, noPad), (std::vector<SpeechSpan>{{8 * w, 20 * w}}));
}

TEST(SileroVad, FindsTheSpeechOfARealRecordingAtItsEdges)
{
    REQUIRE_FIXTURE(model, "whisper/for-tests-silero-v6.2.0-ggml.bin");
    REQUIRE_FIXTURE(wav, "whisper/jfk.wav");
    const auto vad = SileroVad::load(*model);
    const auto samples = readPcm16Wav(*wav);
    ASSERT_EQ(samples.size(), 176000u);
    VadParameters params;
    params.speechPadMs = 0; // compare the detection itself; padding is covered above
    const auto spans = vad.speechSpans(samples.data(), static_cast<int64_t>(samples.size()), params);
    const auto reference = energySpans(samples, 4.0);
    ASSERT_EQ(spans.size(), reference.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(spans[i].start) / kRate, reference[i].first, 0.1) << "start of span " << i;
        // The recording ends in crowd noise as loud as speech, so loudness cannot place the last end.
        if (i + 1 < spans.size()) {
            EXPECT_NEAR(static_cast<double>(spans[i].end) / kRate, reference[i].second, 0.1) << "end of span " << i;
        }
    }
    EXPECT_GT(static_cast<double>(spans.back().end) / kRate, 10.3); // "...for your country" is still speech
}

TEST(SileroVad, FindsSynthesisedSpeechPaddedWithSilence)
{
    REQUIRE_FIXTURE(model, "whisper/for-tests-silero-v6.2.0-ggml.bin");
    vellumo::test::TempDir dir;
    const auto wav = dir / "speech.wav";
    const auto wav16 = dir / "speech16.wav";
    const std::string synth = "espeak-ng -w '" + wav.string()
        + "' 'Ask not what your country can do for you, ask what you can do for your country.' >/dev/null 2>&1";
    const std::string convert = "sox '" + wav.string() + "' -r 16000 -c 1 -b 16 '" + wav16.string() + "' >/dev/null 2>&1";
    if (std::system(synth.c_str()) != 0 || std::system(convert.c_str()) != 0)
        GTEST_SKIP() << "espeak-ng or sox not available";
    auto speech = readPcm16Wav(wav16);
    // Trim the synthesiser's own quiet ends so the edges are known exactly.
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(speech.begin(), speech.end(), loud);
    const auto last = std::find_if(speech.rbegin(), speech.rend(), loud).base();
    ASSERT_LT(first, last);
    const std::vector<float> core(first, last);
    const double lead = 1.3, trail = 1.5;
    std::vector<float> samples(static_cast<size_t>(lead * kRate), 0.0f);
    samples.insert(samples.end(), core.begin(), core.end());
    samples.resize(samples.size() + static_cast<size_t>(trail * kRate), 0.0f);

    const auto vad = SileroVad::load(*model);
    const auto spans = vad.speechSpans(samples.data(), static_cast<int64_t>(samples.size()), VadParameters{});
    ASSERT_FALSE(spans.empty());
    EXPECT_NEAR(static_cast<double>(spans.front().start) / kRate, lead, 0.1);
    EXPECT_NEAR(static_cast<double>(spans.back().end) / kRate, lead + static_cast<double>(core.size()) / kRate, 0.1);
}

TEST(SileroVad, FindsNothingInSilenceOrLowNoise)
{
    REQUIRE_FIXTURE(model, "whisper/for-tests-silero-v6.2.0-ggml.bin");
    const auto vad = SileroVad::load(*model);
    std::vector<float> silence(5 * 16000, 0.0f);
    EXPECT_TRUE(vad.speechSpans(silence.data(), static_cast<int64_t>(silence.size()), {}).empty());
    std::mt19937 rng(3);
    std::normal_distribution<float> white(0.0f, 0.003f); // about -50 dBFS
    std::vector<float> noise(5 * 16000);
    for (auto& x : noise)
        x = white(rng);
    EXPECT_TRUE(vad.speechSpans(noise.data(), static_cast<int64_t>(noise.size()), {}).empty());
    // A steady low hum is not speech either.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = 0.01f * static_cast<float>(std::sin(2 * M_PI * 50.0 * static_cast<double>(i) / kRate));
    EXPECT_TRUE(vad.speechSpans(noise.data(), static_cast<int64_t>(noise.size()), {}).empty());
}

TEST(SileroVad, RefusesAWhisperModelFile)
{
    REQUIRE_FIXTURE(path, "whisper/for-tests-ggml-tiny.bin");
    EXPECT_THROW(SileroVad::load(*path), ModelFileError);
}
