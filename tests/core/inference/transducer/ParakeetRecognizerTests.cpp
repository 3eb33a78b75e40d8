#include "inference/transducer/ParakeetRecognizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>

using namespace vellumo::inference;

namespace {

std::shared_ptr<const ParakeetModel> recognizerModel()
{
    return std::make_shared<const ParakeetModel>(ParakeetModel::load(
        std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference" / "parakeet-a-f32.bin"));
}

std::vector<float> recognizerSignal(int64_t count)
{
    std::vector<float> out(static_cast<size_t>(count));
    uint64_t s = 7;
    for (int64_t i = 0; i < count; ++i) {
        s = (s * 1103515245u + 12345u) % 2147483648u;
        const double envelope = std::sin(double(i) / 2100.0);
        out[static_cast<size_t>(i)] = static_cast<float>((double(s) / 2147483648.0 - 0.5) * 0.6 * envelope * envelope);
    }
    return out;
}

// A recording read range by range, with a length announced beforehand that may be wrong (as a
// file's header can be) or missing; it keeps the ranges asked for.
class RecordedSource final : public SampleSource {
public:
    RecordedSource(const std::vector<float>& samples, std::optional<int64_t> announced)
        : samples_(samples), announced_(announced)
    {
    }
    int64_t read(int64_t begin, int64_t count, float* out) override
    {
        asked.emplace_back(begin, count);
        const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(samples_.size()) - begin, 0, count);
        std::copy_n(samples_.begin() + begin, n, out);
        return n;
    }
    std::optional<int64_t> expectedLength() const override { return announced_; }

    std::vector<std::pair<int64_t, int64_t>> asked; // begin, count

private:
    const std::vector<float>& samples_;
    std::optional<int64_t> announced_;
};

} // namespace

// Audio longer than the threshold is decoded in chunks, several at a time: the result does not
// depend on how many run at once, tokens come in time order, and progress counts the chunks.
TEST(ParakeetBatchRecognizer, LongAudioIsDecodedInChunksIndependentlyOfConcurrency)
{
    const auto model = recognizerModel();
    const auto samples = recognizerSignal(70 * 16000 + 500);
    ParakeetBatchConfiguration serial;
    serial.chunkConcurrency = 1;
    ParakeetBatchRecognizer one(model, serial, 1);
    ParakeetBatchRecognizer four(model, ParakeetBatchConfiguration{}, 4);
    std::mutex mutex;
    std::vector<double> fractions;
    const auto a = one.transcribe(samples, std::nullopt);
    const auto b = four.transcribe(samples, std::string("en"), [&](double f) {
        std::lock_guard lock(mutex);
        fractions.push_back(f);
    });
    EXPECT_EQ(a, b);
    // Read range by range from a recording whose length is not known beforehand: the same pieces.
    RecordedSource unannounced(samples, std::nullopt);
    EXPECT_EQ(four.transcribe(unannounced, std::nullopt), a);
    EXPECT_EQ(four.lastTimes().chunks, 3);
    // Two threads: two chunks side by side, then the third on both threads; the same pieces.
    ParakeetBatchRecognizer two(model, ParakeetBatchConfiguration{}, 2);
    EXPECT_EQ(two.transcribe(samples, std::nullopt), a);
    EXPECT_EQ(fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    ASSERT_FALSE(a.empty());
    for (size_t i = 1; i < a.size(); ++i)
        EXPECT_LE(a[i - 1].start, a[i].start) << i;
    EXPECT_GE(a.front().start, 0.0);
    EXPECT_LE(a.back().end, 70.1);
    // Every chunk contributed.
    for (const double second : {10.0, 40.0, 65.0})
        EXPECT_TRUE(std::any_of(a.begin(), a.end(), [&](const TokenTiming& t) { return std::fabs(t.start - second) < 5; }))
            << second;
    // Without streaming the same audio is one pass over everything.
    ParakeetBatchConfiguration whole;
    whole.streaming = false;
    ParakeetBatchRecognizer single(model, whole, 2);
    single.transcribe(samples, std::nullopt);
    EXPECT_EQ(single.lastTimes().chunks, 1);
    // Too little audio for features is no pieces.
    EXPECT_TRUE(one.transcribe(std::vector<float>(100, 0.1f), std::nullopt).empty());
}

// Chunks of equal work, claimed round by round by the workers: every round keeps all threads at
// work and none over-committed, the last one too when fewer chunks are left than workers.
TEST(ParakeetBatchRecognizer, ChunkThreadsKeepEveryThreadBusyInEveryRound)
{
    for (const int threads : {1, 2, 3, 4, 8}) {
        for (int64_t total = 1; total <= 13; ++total) {
            const int workers = static_cast<int>(std::min<int64_t>({4, total, threads}));
            SCOPED_TRACE(testing::Message() << threads << " threads, " << total << " chunks");
            for (int64_t first = 0; first < total; first += workers) {
                int used = 0;
                const int64_t round = std::min<int64_t>(workers, total - first);
                for (int64_t index = first; index < first + round; ++index)
                    used += parakeetChunkThreads(threads, workers, total, index);
                EXPECT_LE(used, threads);
                EXPECT_GT(used, threads - round) << "threads left idle in the round from chunk " << first;
            }
            // Not knowing how many chunks come, each worker keeps its share.
            EXPECT_EQ(parakeetChunkThreads(threads, workers, 0, 5), threads / workers);
        }
    }
}

// The sliding window decodes 11-second windows as the audio arrives and one update per window,
// carrying the decoder state across; finish decodes the rest and ends the stream.
TEST(ParakeetSlidingWindowRecognizer, PublishesOneUpdatePerWindowAndTheRestAtFinish)
{
    const auto model = recognizerModel();
    const auto samples = recognizerSignal(25 * 16000);
    ParakeetSlidingWindowRecognizer recognizer(model, SlidingWindowConfiguration{}, 2);
    recognizer.start();
    EXPECT_THROW(recognizer.start(), std::logic_error);
    for (size_t at = 0; at < samples.size(); at += 16000)
        recognizer.streamAudio(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 16000))));
    const std::string text = recognizer.finish();
    std::vector<TranscriptionUpdate> updates;
    while (auto update = recognizer.nextUpdate())
        updates.push_back(*update);
    ASSERT_EQ(updates.size(), 3u); // 11.04 s windows over 25 s
    std::string joined;
    double previousEnd = 0;
    for (size_t i = 0; i < updates.size(); ++i) {
        const auto& u = updates[i];
        EXPECT_TRUE(u.confirmed);
        EXPECT_EQ(u.tokenIds.size(), u.tokenTimings.size());
        EXPECT_GT(u.timestamp, previousEnd);
        for (const auto& t : u.tokenTimings) {
            // Pieces lie in their own window's stretch, never in the contexts around it.
            EXPECT_GE(t.start, previousEnd - 1e-9) << i;
            EXPECT_LT(t.start, u.timestamp) << i;
        }
        previousEnd = u.timestamp;
        joined += u.text;
    }
    EXPECT_NEAR(updates.back().timestamp, 25.0, 1e-9);
    EXPECT_EQ(joined, text);
    EXPECT_FALSE(text.empty());
}

TEST(ParakeetSlidingWindowRecognizer, CancelEndsTheStreamWithoutDecodingTheRest)
{
    const auto model = recognizerModel();
    ParakeetSlidingWindowRecognizer recognizer(model, SlidingWindowConfiguration{}, 1);
    recognizer.start();
    recognizer.streamAudio(recognizerSignal(5 * 16000));
    recognizer.cancel();
    EXPECT_FALSE(recognizer.nextUpdate());
}

TEST(TransducerDecoding, PunctuationTakesTheEndOfThePieceBeforeIt)
{
    const std::vector<std::string> pieces{"<unk>", "\xE2\x96\x81" "so", ",", "\xE2\x96\x81" ".", "ell"};
    std::vector<TransducerToken> tokens{
        {2, 0, 0, 0, 0, 0, 0.5f, -1, false}, // leading punctuation keeps its own times
        {1, 1, 2, 2, 8, 24, 0.9f, -1, true},
        {2, 4, 1, 1, 32, 40, 0.9f, -1, false},
        {4, 5, 1, 1, 40, 48, 0.9f, -1, false},
        {3, 6, 1, 1, 48, 56, 0.9f, -1, true},
    };
    alignPunctuation(tokens, pieces);
    EXPECT_EQ(tokens[0].t0, 0);
    EXPECT_EQ(tokens[2].t0, 24);
    EXPECT_EQ(tokens[2].t1, 24);
    EXPECT_EQ(tokens[3].t0, 40);
    EXPECT_EQ(tokens[4].t0, 48);
    EXPECT_EQ(tokens[4].t1, 48);
    EXPECT_EQ(pieceText("\xE2\x96\x81" "so"), " so");
    EXPECT_EQ(pieceText("<unk>"), "");
    EXPECT_TRUE(pieceStartsWord("_x"));
    EXPECT_FALSE(pieceStartsWord("x"));
}

// Chunks meet at 30 s and 60 s. The scripted decoder loses pieces within 2.5 s of a span's inner
// edges, as a model does with a word cut off: the word at 30.2 s is then lost by both chunks, and
// only the seam repair, decoding around the seam again, brings it back. The seam at 60 s has a
// pause, and its second decode finds nothing to add.
TEST(ParakeetBatchRecognizer, SeamRepairRecoversAWordLostAtAChunkBoundary)
{
    std::vector<double> truth;
    for (double t = 1.0; t <= 28.0; t += 0.5)
        truth.push_back(t);
    truth.push_back(30.2);
    for (double t = 32.0; t <= 58.0; t += 0.5)
        truth.push_back(t);
    for (double t = 62.0; t <= 69.0; t += 0.5)
        truth.push_back(t);
    const int64_t count = 70 * 16000;
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> spans;
    auto decoder = [&](const float*, int64_t begin, int64_t end) {
        {
            std::lock_guard lock(mutex);
            spans.emplace_back(begin, end);
        }
        const double from = double(begin) / 16000, to = double(end) / 16000;
        const double total = double(count) / 16000;
        std::vector<TokenTiming> out;
        for (const double t : truth) {
            if (t < from || t >= to)
                continue;
            if ((begin > 0 && t < from + 2.5) || (to < total && t > to - 2.5))
                continue;
            out.push_back({"\xE2\x96\x81" "w", 1, t, t + 0.2, 0.9f});
        }
        return out;
    };
    const std::vector<float> samples(static_cast<size_t>(count), 0.0f);
    ParakeetBatchRecognizer repairing(decoder, ParakeetBatchConfiguration{}, 2);
    const auto repaired = repairing.transcribe(samples, std::nullopt);
    std::vector<double> starts;
    for (const auto& t : repaired)
        starts.push_back(t.start);
    EXPECT_EQ(starts, truth);
    EXPECT_EQ(repairing.lastTimes().repairedSeams, 1);
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, (std::vector<std::pair<int64_t, int64_t>>{{0, 32 * 16000}, {26 * 16000, 34 * 16000},
                         {28 * 16000, 62 * 16000}, {56 * 16000, 64 * 16000}, {58 * 16000, 70 * 16000}}));

    ParakeetBatchConfiguration plain;
    plain.seamGapRepair = false;
    ParakeetBatchRecognizer unrepaired(decoder, plain, 2);
    const auto lost = unrepaired.transcribe(samples, std::nullopt);
    EXPECT_EQ(lost.size(), truth.size() - 1);
    EXPECT_TRUE(std::none_of(lost.begin(), lost.end(), [](const TokenTiming& t) { return t.start == 30.2; }));
}

// An abort raised while a chunk decodes: that chunk's shortened decode is not taken, no later chunk
// starts, and the call fails instead of returning what was decoded so far.
TEST(ParakeetBatchRecognizer, AnAbortStopsBeforeTheNextChunkAndFailsTheCall)
{
    std::atomic<bool> abort{false};
    std::vector<std::pair<int64_t, int64_t>> spans;
    auto decoder = [&](const float*, int64_t begin, int64_t end) {
        spans.emplace_back(begin, end);
        if (spans.size() == 2)
            abort = true;
        return std::vector<TokenTiming>{{"\xE2\x96\x81w", 1, double(begin) / 16000 + 3, double(begin) / 16000 + 3.2, 0.9f}};
    };
    ParakeetBatchConfiguration serial;
    serial.chunkConcurrency = 1;
    ParakeetBatchRecognizer recognizer(decoder, serial, 1);
    std::vector<double> fractions;
    const std::vector<float> samples(150 * 16000, 0.0f);
    EXPECT_THROW(recognizer.transcribe(samples, std::nullopt, [&](double f) { fractions.push_back(f); }, &abort),
        RecognitionCancelled);
    EXPECT_EQ(spans.size(), 2u);
    EXPECT_EQ(fractions, std::vector<double>{0.2});
    // A flag raised before the call decodes nothing.
    spans.clear();
    EXPECT_THROW(recognizer.transcribe(samples, std::nullopt, {}, &abort), RecognitionCancelled);
    EXPECT_TRUE(spans.empty());
}

// A recording read through a source gives the vector path's spans and pieces whatever length the
// source announced, while the recognizer asks only for a chunk and its contexts at a time, in at
// most two passes (the chunks, then the seams decoded again) whose ranges never go back. Progress
// never falls and reaches 1 with the last chunk. The scripted decoder hears one word 10 s into each
// span, which leaves every seam of these lengths wide enough to be decoded again.
TEST(ParakeetBatchRecognizer, ReadsASourceChunkByChunkWhateverLengthItAnnounced)
{
    struct Case {
        double seconds;
        std::optional<double> announced;
    };
    const std::vector<Case> cases{
        {70, 70}, {70, 40}, {70, 200}, {70, std::nullopt}, // three chunks
        {60, 60}, {60, std::nullopt}, // a chunk boundary exactly at the end: two chunks
        {31, 10}, {31, std::nullopt}, // the end inside the first chunk's right context: two chunks
        {30, 200}, {0, 5},            // one pass; nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s announced as " << c.announced.value_or(-1));
        const auto count = static_cast<int64_t>(c.seconds * 16000);
        std::vector<float> samples(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            samples[static_cast<size_t>(i)] = static_cast<float>(i % 7919);
        std::mutex mutex;
        std::vector<std::pair<int64_t, int64_t>> spans;
        auto decoder = [&](const float* span, int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i)
                if (span[i - begin] != static_cast<float>(i % 7919)) {
                    ADD_FAILURE() << "sample " << i << " of span " << begin << "…" << end;
                    break;
                }
            std::lock_guard lock(mutex);
            spans.emplace_back(begin, end);
            const double at = static_cast<double>(begin) / 16000 + 10;
            return std::vector<TokenTiming>{{"\xE2\x96\x81w", 1, at, at + 0.2, 0.9f}};
        };
        ParakeetBatchRecognizer recognizer(decoder, ParakeetBatchConfiguration{}, 4);
        const auto fromVector = recognizer.transcribe(samples, std::nullopt);
        const auto vectorTimes = recognizer.lastTimes();
        auto vectorSpans = spans;
        spans.clear();
        RecordedSource source(samples, c.announced ? std::optional<int64_t>(std::llround(*c.announced * 16000)) : std::nullopt);
        std::vector<double> fractions;
        const auto fromSource = recognizer.transcribe(source, std::nullopt, [&](double f) { fractions.push_back(f); });
        EXPECT_EQ(fromSource, fromVector);
        std::sort(spans.begin(), spans.end());
        std::sort(vectorSpans.begin(), vectorSpans.end());
        EXPECT_EQ(spans, vectorSpans);
        EXPECT_EQ(recognizer.lastTimes().chunks, vectorTimes.chunks);
        EXPECT_EQ(recognizer.lastTimes().repairedSeams, vectorTimes.repairedSeams);
        EXPECT_EQ(fractions.size(), count > 0 ? static_cast<size_t>(vectorTimes.chunks) : 0u);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        if (!fractions.empty()) {
            EXPECT_EQ(fractions.back(), 1.0);
            EXPECT_LT(std::count(fractions.begin(), fractions.end(), 1.0), 2);
        }
        int passes = 1;
        for (size_t i = 0; i < source.asked.size(); ++i) {
            EXPECT_LE(source.asked[i].second, 30 * 16000 + 2 * ParakeetBatchRecognizer::contextSamples);
            if (i > 0 && source.asked[i].first < source.asked[i - 1].first)
                ++passes;
        }
        EXPECT_LE(passes, 2);
        // Every seam here is decoded again, so the second pass is exercised.
        EXPECT_EQ(vectorTimes.repairedSeams, std::max(0, vectorTimes.chunks - 1));
    }
}
