#include "inference/whisper/WhisperRunner.h"

#include "PcmWav.h"
#include "TestSupport.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vellumo::inference;

namespace {

std::filesystem::path dataDir()
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference";
}

std::vector<float> readFloats(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

void expectWellFormed(const WhisperFullResult& r, const WhisperVocabulary& v, int64_t lastFrame)
{
    int64_t previous = 0;
    for (const auto& s : r.segments) {
        EXPECT_LE(s.t0, s.t1);
        EXPECT_GE(s.t0, previous);
        EXPECT_LE(s.t1, lastFrame);
        previous = s.t0;
        bool text = false;
        for (const auto& t : s.tokens) {
            EXPECT_GE(t.probability, 0.0f);
            EXPECT_LE(t.probability, 1.0f);
            EXPECT_LT(t.id, v.size());
            text = text || t.id < v.eot;
        }
        EXPECT_TRUE(text);
    }
}

} // namespace

// A piece a little longer than one window decodes in one encoder window when asked to and says
// where its text ends: exactly where a decode without the limit went on with its second window,
// so the rest, decoded with what follows it, loses nothing at the seam.
TEST(WhisperRunner, OneWindowOfALongPieceEndsWhereTheSecondWouldHaveBegun)
{
    WhisperModel model = WhisperModel::load(dataDir() / "tiny-a.bin");
    WhisperRunner runner(model);
    // Without voice activity: 31 s of the test signal. With it: 40 s of real speech, of which the
    // detector keeps more than one window's worth.
    const auto vadPath = vellumo::test::fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
    const auto wav = vellumo::test::fixture("whisper/jfk.wav");
    const auto looped = [](const std::vector<float>& signal, size_t length) {
        std::vector<float> out;
        while (out.size() < length)
            out.insert(out.end(), signal.begin(), signal.end());
        out.resize(length);
        return out;
    };

    for (const bool vad : {false, true}) {
        if (vad && (!vadPath || !wav))
            continue;
        SCOPED_TRACE(vad ? "with voice activity" : "without voice activity");
        const auto piece = vad ? looped(vellumo::test::readPcm16Wav(*wav), 40 * 16000)
                               : looped(readFloats(dataDir() / "tiny-a.audio.f32"), 31 * 16000);
        const auto count = static_cast<int64_t>(piece.size());
        WhisperFullParams params;
        params.strategy = WhisperFullParams::Strategy::greedy;
        params.threads = 2;
        params.vad = vad;
        params.vadModelPath = vad ? vadPath->string() : "";
        const auto whole = runner.run(params, piece.data(), count);
        ASSERT_EQ(whole.status, WhisperFullResult::ok);
        EXPECT_EQ(whole.decodedUntil, count);
        params.maxWindows = 1;
        const auto first = runner.run(params, piece.data(), count);
        ASSERT_EQ(first.status, WhisperFullResult::ok);
        EXPECT_EQ(first.times.windows, 1);
        EXPECT_GE(whole.times.windows, 2) << "the piece needs a second window without the limit";
        EXPECT_GT(first.decodedUntil, 0);
        EXPECT_LT(first.decodedUntil, count);
        // The first window's text is the unlimited decode's, and everything that decode found
        // after it lies in what the limited one left undecoded.
        ASSERT_LE(first.segments.size(), whole.segments.size());
        for (size_t i = 0; i < whole.segments.size(); ++i) {
            SCOPED_TRACE(i);
            if (i < first.segments.size()) {
                EXPECT_EQ(first.segments[i].text, whole.segments[i].text);
                EXPECT_EQ(first.segments[i].t0, whole.segments[i].t0);
                EXPECT_LE(first.segments[i].t1 * 160, first.decodedUntil + 160);
            } else {
                EXPECT_GE(whole.segments[i].t0 * 160, first.decodedUntil - 160);
            }
        }
    }
}

TEST(WhisperRunner, DecodesAWholeRecordingWindowByWindow)
{
    WhisperModel model = WhisperModel::load(dataDir() / "tiny-a.bin");
    const auto audio = readFloats(dataDir() / "tiny-a.audio.f32");
    WhisperRunner runner(model);
    for (const auto strategy : {WhisperFullParams::Strategy::greedy, WhisperFullParams::Strategy::beamSearch}) {
        WhisperFullParams params;
        params.strategy = strategy;
        params.threads = 2;
        const auto result = runner.run(params, audio.data(), static_cast<int64_t>(audio.size()));
        ASSERT_EQ(result.status, WhisperFullResult::ok);
        EXPECT_GE(result.languageId, 0);
        EXPECT_LT(result.languageId, model.vocabulary().languageCount);
        expectWellFormed(result, model.vocabulary(), static_cast<int64_t>(audio.size()) / 160);
        // Same input, same parameters: the same output.
        const auto again = runner.run(params, audio.data(), static_cast<int64_t>(audio.size()));
        ASSERT_EQ(again.segments.size(), result.segments.size());
        for (size_t i = 0; i < again.segments.size(); ++i)
            EXPECT_EQ(again.segments[i].text, result.segments[i].text);
    }
    WhisperFullParams english;
    english.language = "en";
    EXPECT_EQ(runner.run(english, audio.data(), static_cast<int64_t>(audio.size())).languageId, 0);
    WhisperFullParams unknown;
    unknown.language = "xx";
    EXPECT_EQ(runner.run(unknown, audio.data(), static_cast<int64_t>(audio.size())).status, WhisperFullResult::badInput);
    // No samples: nothing to say, and no failure.
    const auto empty = runner.run(WhisperFullParams{}, nullptr, 0);
    EXPECT_EQ(empty.status, WhisperFullResult::ok);
    EXPECT_TRUE(empty.segments.empty());
}

TEST(WhisperRunner, AbortEndsTheDecodeBetweenSteps)
{
    WhisperModel model = WhisperModel::load(dataDir() / "tiny-b.bin");
    const auto audio = readFloats(dataDir() / "tiny-b.audio.f32");
    WhisperRunner runner(model);
    for (const int allowed : {0, 1, 3}) {
        int asked = 0;
        WhisperFullParams params;
        params.abortCallback = [&] { return ++asked > allowed; };
        const auto result = runner.run(params, audio.data(), static_cast<int64_t>(audio.size()));
        EXPECT_EQ(result.status, WhisperFullResult::aborted);
        EXPECT_EQ(asked, allowed + 1); // never asked again once raised
    }
}

TEST(WhisperRunner, VoiceActivityKeepsSegmentsInsideTheSpeech)
{
    const auto vadPath = vellumo::test::fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
    if (!vadPath)
        GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    WhisperModel model = WhisperModel::load(dataDir() / "tiny-a.bin");
    WhisperRunner runner(model);
    // One second of silence, 1.2 s of the test signal, one second of silence.
    const auto signal = readFloats(dataDir() / "tiny-a.audio.f32");
    std::vector<float> audio(16000, 0.0f);
    for (int r = 0; r < 3; ++r)
        audio.insert(audio.end(), signal.begin(), signal.end());
    const auto speechEnd = static_cast<int64_t>(audio.size());
    audio.resize(audio.size() + 16000, 0.0f);

    WhisperFullParams params;
    params.vad = true;
    params.vadModelPath = vadPath->string();
    const auto spans = SileroVad::load(*vadPath).speechSpans(audio.data(), static_cast<int64_t>(audio.size()), params.vadParams);
    const auto result = runner.run(params, audio.data(), static_cast<int64_t>(audio.size()));
    ASSERT_EQ(result.status, WhisperFullResult::ok);
    if (spans.empty()) {
        EXPECT_TRUE(result.segments.empty());
    } else {
        EXPECT_GE(result.times.windows, 1);
        for (const auto& s : result.segments) {
            EXPECT_GE(s.t0 * 160, spans.front().start - 160);
            EXPECT_LE(s.t1 * 160, std::max(speechEnd, spans.back().end) + 1600 + 160);
        }
    }
    // Pure silence: the detector finds nothing and nothing is decoded.
    std::vector<float> silence(3 * 16000, 0.0f);
    const auto quiet = runner.run(params, silence.data(), static_cast<int64_t>(silence.size()));
    EXPECT_EQ(quiet.status, WhisperFullResult::ok);
    EXPECT_TRUE(quiet.segments.empty());
    EXPECT_EQ(quiet.times.windows, 0);
    EXPECT_EQ(quiet.times.encoder, 0.0);

    params.vadModelPath = (dataDir() / "absent.bin").string();
    EXPECT_EQ(runner.run(params, audio.data(), static_cast<int64_t>(audio.size())).status, WhisperFullResult::vadFailed);
}
