#include "TestSupport.h"
#include "transcription/ParakeetEngine.h"
#include "transcription/ParakeetStreamingRun.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vellumo {
namespace {

using inference::TokenTiming;
using Word = ParakeetEngine::Word;

void writeParakeetWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate = 16000)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::vector<float> tone(double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 300 * double(i) / 16000));
    return out;
}

std::vector<std::pair<double, double>> bounds(const std::vector<ParakeetEngine::Span>& spans)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& s : spans)
        out.emplace_back(s.lower, s.upper);
    return out;
}

std::vector<Word> wordsAt(const std::vector<std::pair<std::string, double>>& starts, double length = 0.3)
{
    std::vector<Word> words;
    for (const auto& [text, start] : starts)
        words.push_back({text, start, start + length});
    return words;
}

} // namespace

TEST(ParakeetEngine, ProbeSpansCoverShortTracksWholeAndLongTracksAtThreePlaces)
{
    using Bounds = std::vector<std::pair<double, double>>;
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(0)), Bounds{});
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(-3)), Bounds{});
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(20)), (Bounds{{0, 20}}));
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(30)), (Bounds{{0, 30}}));
    // The middle candidate [15, 45) overlaps the first and is left out.
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(60)), (Bounds{{0, 30}, {30, 60}}));
    EXPECT_EQ(bounds(ParakeetEngine::probeSpans(150)), (Bounds{{15, 45}, {60, 90}, {105, 135}}));
}

TEST(ParakeetEngine, WordsGroupAtPausesSentenceEndsChangePointsAndTheWordLimit)
{
    auto texts = [](const std::vector<TranscriptSegment>& segments) {
        std::vector<std::string> out;
        for (const auto& s : segments)
            out.push_back(s.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    // A pause of exactly 1.0 s keeps the group; 1.01 s starts a new one.
    EXPECT_EQ(texts(ParakeetEngine::splitWords(wordsAt({{"a", 0}, {"b", 1.3}}), {})), (Texts{"a b"}));
    EXPECT_EQ(texts(ParakeetEngine::splitWords(wordsAt({{"a", 0}, {"b", 1.31}}), {})), (Texts{"a", "b"}));
    // A change point at a word's start opens a segment with it; several between two words close once;
    // they come in any order.
    EXPECT_EQ(texts(ParakeetEngine::splitWords(wordsAt({{"a", 0}, {"b", 0.5}, {"c", 1.0}}), {0.5})),
        (Texts{"a", "b c"}));
    EXPECT_EQ(texts(ParakeetEngine::splitWords(wordsAt({{"a", 0}, {"b", 0.5}, {"c", 1.0}}), {0.45, 0.31, 0.4})),
        (Texts{"a", "b c"}));
    // A question mark closes the segment even without a pause.
    EXPECT_EQ(texts(ParakeetEngine::splitWords(wordsAt({{"really?", 0}, {"yes", 0.3}}), {})), (Texts{"really?", "yes"}));
    // Sixty words without a sentence end: the sixty-first starts a new segment.
    std::vector<std::pair<std::string, double>> many;
    for (int i = 0; i < 61; ++i)
        many.emplace_back("w" + std::to_string(i), i * 0.3);
    const auto segments = ParakeetEngine::splitWords(wordsAt(many, 0.2), {});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].text, "w60");
    EXPECT_DOUBLE_EQ(segments[0].start, 0);
    EXPECT_DOUBLE_EQ(segments[0].end, 59 * 0.3 + 0.2);
    EXPECT_FALSE(segments[0].confidence);
}

TEST(ParakeetEngine, SegmentConfidencesAreTheMeanAndLowestOfTheirTokens)
{
    std::vector<TranscriptSegment> segments{{0.0, 1.0, "one", {}, {}}, {2.0, 3.0, "two", {}, {}}, {5.0, 6.0, "three", {}, {}}};
    const std::vector<TokenTiming> tokens{
        {"\xE2\x96\x81one", 1, 0.0, 0.5, 0.9f},
        {"", 0, 0.6, 0.6, 0.01f}, // control pieces do not count
        {"ne", 2, 0.7, 1.0, 0.5f},
        {"\xE2\x96\x81two", 3, 2.0, 3.0, 0.8f},
    };
    const auto out = ParakeetEngine::assignConfidences(segments, tokens);
    ASSERT_TRUE(out[0].confidence && out[0].minConfidence);
    EXPECT_FLOAT_EQ(*out[0].confidence, 0.7f);
    EXPECT_FLOAT_EQ(*out[0].minConfidence, 0.5f);
    EXPECT_FLOAT_EQ(*out[1].confidence, 0.8f);
    // No token starts inside the third segment.
    EXPECT_FALSE(out[2].confidence);
    EXPECT_FALSE(out[2].minConfidence);
}

TEST(ParakeetEngine, TokensMergeIntoWordsAtWordMarks)
{
    const std::vector<TokenTiming> tokens{
        {"\xE2\x96\x81Hel", 1, 0.0, 0.2, 1}, {"lo", 2, 0.2, 0.4, 1}, {",", 3, 0.4, 0.4, 1},
        {"<pad>", 4, 0.5, 0.5, 1}, {" world", 5, 0.6, 0.9, 1}, {"\xE2\x96\x81" "", 6, 1.0, 1.1, 1}, {"!", 7, 1.1, 1.1, 1},
    };
    const auto words = inference::mergeTokensIntoWords(tokens);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], (inference::WordTiming{"Hello,", 0.0, 0.4}));
    EXPECT_EQ(words[1], (inference::WordTiming{"world", 0.6, 0.9}));
    // A bare word mark followed by a piece makes the word of that piece.
    EXPECT_EQ(words[2], (inference::WordTiming{"!", 1.0, 1.1}));
}

TEST(ParakeetEngine, TranscribesThroughTheDecoderWithTheSourceOfTheFileName)
{
    test::TempDir dir;
    writeParakeetWav(dir / "mic.wav", tone(3.0));
    writeParakeetWav(dir / "system.wav", tone(3.0));
    std::vector<std::pair<ParakeetAudioSource, bool>> calls; // source, hinted or spanned
    ParakeetEngine engine([&](const std::filesystem::path&, ParakeetAudioSource source,
                              const std::optional<std::string>& hint, const std::optional<ParakeetEngine::Span>& span) {
        calls.emplace_back(source, hint || span);
        ParakeetDecodeOutput out;
        out.tokens = {{"\xE2\x96\x81hello", 1, 0.2, 0.5, 0.9f}, {"\xE2\x96\x81there.", 2, 0.6, 0.9, 0.7f},
            {"\xE2\x96\x81" "again", 3, 2.5, 2.8, 0.6f}};
        return out;
    });
    EXPECT_EQ(engine.name(), "parakeet-batch");
    EXPECT_EQ(engine.model(), "parakeet-tdt-0.6b-v3-coreml");
    const auto result = engine.transcribe(dir / "mic.wav", {}, std::nullopt, {}).get();
    // One probe span of the whole 3 s file, then the unhinted decode: too little text for a language.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(ParakeetAudioSource::microphone, true));
    EXPECT_EQ(calls[1], std::make_pair(ParakeetAudioSource::microphone, false));
    EXPECT_FALSE(result.language);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].text, "hello there.");
    EXPECT_FLOAT_EQ(*result.segments[0].confidence, 0.8f);
    EXPECT_EQ(result.segments[1].text, "again");
    engine.transcribe(dir / "system.wav", {}, std::nullopt, {}).get();
    EXPECT_EQ(calls.back().first, ParakeetAudioSource::system);
}

TEST(ParakeetEngine, RefusesToWorkUnpreparedAndOnUnreadableAudio)
{
    test::TempDir dir;
    ParakeetEngine unprepared(std::shared_ptr<SpeechModelCatalog>{});
    try {
        unprepared.transcribe(dir / "mic.wav", {}, std::nullopt, {}).get();
        FAIL() << "transcribed unprepared";
    } catch (const ParakeetEngine::EngineError& e) {
        EXPECT_EQ(e.kind(), ParakeetEngine::EngineError::Kind::notPrepared);
        EXPECT_STREQ(e.what(), "parakeet engine used before prepare()");
    }
    ParakeetEngine engine([](const auto&, auto, const auto&, const auto&) { return ParakeetDecodeOutput{}; });
    writeParakeetWav(dir / "mic.wav", {});
    try {
        engine.transcribe(dir / "mic.wav", {}, std::nullopt, {}).get();
        FAIL() << "transcribed an empty file";
    } catch (const ParakeetEngine::EngineError& e) {
        EXPECT_EQ(e.kind(), ParakeetEngine::EngineError::Kind::unreadableAudio);
        EXPECT_STREQ(e.what(), "unreadable or empty audio mic.wav");
    }
    EXPECT_THROW(engine.transcribe(dir / "missing.wav", {}, std::nullopt, {}).get(), ParakeetEngine::EngineError);
    // A decode without tokens is an empty transcript, not a failure.
    writeParakeetWav(dir / "quiet.wav", tone(1.0));
    EXPECT_TRUE(engine.transcribe(dir / "quiet.wav", {}, std::nullopt, {}).get().segments.empty());
}

TEST(ParakeetEngine, DecodePathsHaveTheirNamesAndRawValues)
{
    EXPECT_EQ(ParakeetDecodePaths::title(ParakeetDecodePath::batch), "Batch");
    EXPECT_EQ(ParakeetDecodePaths::engineName(ParakeetDecodePath::slidingWindow), "parakeet-streaming");
    ParakeetEngine engine([](const auto&, auto, const auto&, const auto&) { return ParakeetDecodeOutput{}; },
        ParakeetDecodePath::slidingWindow);
    EXPECT_EQ(engine.name(), "parakeet-streaming");
}

// A cancel during the language probe: no further span is decoded, the track itself is never
// decoded, and the call fails as cancelled rather than returning an unhinted transcript.
TEST(ParakeetEngine, ACancelDuringTheProbeStopsItAndDecodesNothingMore)
{
    test::TempDir dir;
    writeParakeetWav(dir / "system.wav", std::vector<float>(150 * 16000));
    CancellationToken token;
    std::vector<std::optional<ParakeetEngine::Span>> spans;
    ParakeetEngine engine([&](const auto&, auto, const auto&, const std::optional<ParakeetEngine::Span>& span) {
        spans.push_back(span);
        token.cancel();
        return ParakeetDecodeOutput{};
    });
    EXPECT_THROW(engine.transcribe(dir / "system.wav", {}, std::nullopt, {}, token).get(), CancellationError);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_TRUE(spans[0]);
    // An untouched token lets the same engine probe all three spans and decode the track.
    spans.clear();
    token = CancellationToken{};
    engine.transcribe(dir / "system.wav", {}, std::nullopt, {}, CancellationToken{}).get();
    EXPECT_EQ(spans.size(), 4u);
}

namespace {

// A batch engine over scripted spans: every decoded span yields one word three seconds in; spans
// of the whole track (not the probe's) go through `onTrackChunk` first.
std::unique_ptr<ParakeetEngine> scriptedBatchEngine(
    std::int64_t trackSamples, std::function<void(std::int64_t begin)> onTrackChunk = {})
{
    return ParakeetEngine::withScriptedSpans([=](const float*, std::int64_t begin, std::int64_t end) {
        // The probe's spans are single passes of 30 s at most; the track's chunks start later or run longer.
        if (trackSamples > 30 * 16000 && (begin > 0 || end > 30 * 16000) && onTrackChunk)
            onTrackChunk(begin);
        const double at = static_cast<double>(begin) / 16000 + 3;
        return std::vector<TokenTiming>{{"\xE2\x96\x81word.", 1, at, at + 0.3, 0.8f}};
    });
}

} // namespace

// Cancelled while the first chunk of a 200-s track decodes: the chunks already running are thrown
// away, none of the seven is started after the cancel, no progress is reported and no transcript
// comes back.
TEST(ParakeetEngine, ACancelMidDecodeStopsAtTheNextChunkAndReportsCancelled)
{
    test::TempDir dir;
    const std::int64_t count = 200 * 16000;
    writeParakeetWav(dir / "mic.wav", std::vector<float>(static_cast<std::size_t>(count)));
    CancellationToken token;
    std::mutex mutex;
    std::vector<std::int64_t> chunks;
    auto engine = scriptedBatchEngine(count, [&](std::int64_t begin) {
        {
            std::lock_guard lock(mutex);
            chunks.push_back(begin);
        }
        if (begin == 0)
            token.cancel();
        // The other chunks running at the same time finish only after the cancel.
        while (!token.isCancelled())
            std::this_thread::yield();
    });
    std::vector<double> fractions;
    EXPECT_THROW(engine->transcribe(dir / "mic.wav", {}, std::nullopt,
                           [&](double f) {
                               std::lock_guard lock(mutex);
                               fractions.push_back(f);
                           },
                           token)
                     .get(),
        CancellationError);
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), 0), 1);
    EXPECT_LE(chunks.size(), 4u); // at most the four that run at once
    EXPECT_TRUE(fractions.empty());
}

// The batch path reads the track range by range as its chunks start, and reads it once more from
// the start for the seams it decodes again: every span decoded, in both passes, holds the file's
// own samples. Each span hears one word 10 s in, so that every seam of this track is decoded again.
TEST(ParakeetEngine, BatchSpansHoldTheTracksSamplesInBothPasses)
{
    test::TempDir dir;
    const std::int64_t count = 95 * 16000;
    std::vector<float> track(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < track.size(); ++i)
        track[i] = static_cast<float>(i % 8191) / 8191.0f - 0.5f;
    writeParakeetWav(dir / "mic.wav", track);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    auto engine = ParakeetEngine::withScriptedSpans([&](const float* samples, std::int64_t begin, std::int64_t end) {
        if (begin == 0 && end == 30 * 16000)
            return std::vector<TokenTiming>{}; // a probe span
        for (std::int64_t i = begin; i < end; ++i)
            if (samples[i - begin] != track[static_cast<std::size_t>(i)]) {
                ADD_FAILURE() << "sample " << i << " of span " << begin << "…" << end;
                break;
            }
        std::lock_guard lock(mutex);
        spans.emplace_back(begin, end);
        const double at = static_cast<double>(begin) / 16000 + 10;
        return std::vector<TokenTiming>{{"\xE2\x96\x81word.", 1, at, at + 0.3, 0.8f}};
    });
    const auto result = engine->transcribe(dir / "mic.wav", {}, std::nullopt, {}).get();
    std::sort(spans.begin(), spans.end());
    const std::int64_t s = 16000;
    EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 32 * s}, {26 * s, 34 * s}, {28 * s, 62 * s},
                         {56 * s, 64 * s}, {58 * s, 92 * s}, {86 * s, 94 * s}, {88 * s, 95 * s}}));
    std::vector<double> starts;
    for (const auto& segment : result.segments)
        starts.push_back(segment.start);
    EXPECT_EQ(starts, (std::vector<double>{10, 36, 38, 66, 68, 96, 98}));
}

// Progress of the batch path: none for audio of 15 s or less, a single 1 for audio of one chunk
// (up to 30 s), one step per finished chunk beyond that; the probe's spans report nothing.
TEST(ParakeetEngine, BatchProgressRisesPerChunkToOne)
{
    struct Case {
        double seconds;
        std::vector<double> fractions;
    };
    const std::vector<Case> cases{
        {10, {}},
        {15, {}},
        {20, {1.0}},
        {30, {1.0}},
        {100, {0.25, 0.5, 0.75, 1.0}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto count = static_cast<std::int64_t>(c.seconds * 16000);
        writeParakeetWav(dir / "system.wav", std::vector<float>(static_cast<std::size_t>(count)));
        auto engine = scriptedBatchEngine(count);
        std::mutex mutex;
        std::vector<double> fractions;
        const auto result = engine
                                ->transcribe(dir / "system.wav", {}, std::nullopt,
                                    [&](double f) {
                                        std::lock_guard lock(mutex);
                                        fractions.push_back(f);
                                    })
                                .get();
        EXPECT_EQ(fractions, c.fractions);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(result.segments.size(), static_cast<std::size_t>(std::ceil(c.seconds / 30)));
    }
}

namespace {

// Publishes one update per `publishEvery` seconds of audio it is given (never when 0).
class ScriptedStreamingRecognizer : public StreamingRecognizer {
public:
    explicit ScriptedStreamingRecognizer(double publishEvery) : every_(publishEvery) {}
    std::optional<inference::TranscriptionUpdate> nextUpdate() override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
        if (queue_.empty())
            return std::nullopt;
        auto u = queue_.front();
        queue_.pop_front();
        return u;
    }
    void start(ParakeetAudioSource source) override { source_ = source; }
    void streamAudio(const std::vector<float>& samples) override
    {
        std::lock_guard lock(mutex_);
        buffers.push_back(samples.size());
        received_ += static_cast<double>(samples.size()) / 16000;
        while (every_ > 0 && received_ - published_ * every_ >= every_) {
            ++published_;
            inference::TranscriptionUpdate u;
            u.tokenIds = {1};
            if (published_ % 3 != 0) // every third update lacks its timings
                u.tokenTimings = {{"\xE2\x96\x81" "w", 1, published_ * every_, published_ * every_ + 0.2, 0.9f}};
            queue_.push_back(u);
        }
        changed_.notify_all();
    }
    std::string finish() override
    {
        finished = true;
        return {};
    }
    void cancel() override
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        cancelled = true;
        changed_.notify_all();
    }

    std::vector<std::size_t> buffers;
    bool finished = false, cancelled = false;
    ParakeetAudioSource source_ = ParakeetAudioSource::system;

private:
    double every_;
    double received_ = 0;
    int published_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<inference::TranscriptionUpdate> queue_;
    bool ended_ = false;
};

} // namespace

// A recognizer that never reports: the feeder waits once the fed audio is more than 60 s ahead,
// then feeds 60 buffers unchecked, waits again, and so on; the last short buffer counts its own frames.
TEST(ParakeetStreamingRun, FeederWaitsWhenAheadAndFeedsSixtyBuffersAfterATimeout)
{
    test::TempDir dir;
    writeParakeetWav(dir / "long.wav", tone(200.5));
    ScriptedStreamingRecognizer recognizer(0);
    TokenCollector collector;
    StreamingRun run;
    std::vector<std::size_t> waitsAtBuffer;
    run.feeder.waitForProgress = [&](const TokenCollector&, int seen, std::chrono::milliseconds timeout) {
        EXPECT_EQ(seen, 0);
        EXPECT_EQ(timeout, std::chrono::milliseconds(30000));
        waitsAtBuffer.push_back(recognizer.buffers.size());
    };
    const auto out = run.run(recognizer, collector, dir / "long.wav", std::nullopt, ParakeetAudioSource::microphone);
    EXPECT_EQ(waitsAtBuffer, (std::vector<std::size_t>{61, 122, 183}));
    ASSERT_EQ(recognizer.buffers.size(), 201u);
    EXPECT_EQ(recognizer.buffers.back(), 8000u);
    EXPECT_TRUE(recognizer.finished);
    EXPECT_TRUE(recognizer.cancelled);
    EXPECT_EQ(recognizer.source_, ParakeetAudioSource::microphone);
    EXPECT_EQ(out.updateCount, 0);
}

// A recognizer that reports one window per 11 s: the feeder only waits while more than 60 s
// ahead and goes on as soon as the next update arrives; updates without timings are counted.
TEST(ParakeetStreamingRun, CollectsUpdatesAndCountsThoseWithoutTimings)
{
    test::TempDir dir;
    writeParakeetWav(dir / "track.wav", tone(100));
    ScriptedStreamingRecognizer recognizer(11);
    std::vector<int> seenByProgress;
    TokenCollector collector([&](int n) { seenByProgress.push_back(n); });
    StreamingRun run;
    int timedOut = 0;
    run.feeder.waitForProgress = [&](const TokenCollector& c, int seen, std::chrono::milliseconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c.updateCount() <= seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        timedOut += c.updateCount() <= seen ? 1 : 0;
    };
    const auto out = run.run(recognizer, collector, dir / "track.wav", ResampledReader::Span{10, 80},
        ParakeetAudioSource::system);
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(recognizer.buffers.size(), 70u);
    EXPECT_EQ(out.updateCount, 6); // 70 s of audio, one update per 11 s
    EXPECT_EQ(out.updatesMissingTimings, 2);
    EXPECT_EQ(out.tokens.size(), 4u);
    EXPECT_EQ(seenByProgress, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(ParakeetStreamingRun, AReadErrorCancelsTheRecognizerAndPropagates)
{
    test::TempDir dir;
    ScriptedStreamingRecognizer recognizer(11);
    TokenCollector collector;
    EXPECT_ANY_THROW(StreamingRun{}.run(recognizer, collector, dir / "absent.wav", std::nullopt, ParakeetAudioSource::system));
    EXPECT_TRUE(recognizer.cancelled);
    EXPECT_FALSE(recognizer.finished);
}

} // namespace vellumo
