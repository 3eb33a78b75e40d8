/*
 * Checks the path from a raw decode to a transcription result: output conversion, decoding
 * parameters, abort flags, queued and cancelled decodes, and loading model files. Most context
 * tests hand WhisperContext a FakeDecoder whose behaviour is a lambda, so they need no model. A
 * decode returns a handle with a future for the result and a way to cancel. Promises, not sleeps,
 * tell a test that a decode is running, and a blocked decode ends only through its abort callback
 * or a promise, so a lost signal shows up as a hang.
 */
#include "models/ModelState.h"
#include "audio/AudioSamples.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperContext.h"

#include "TestSupport.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vellumo;
using inference::WhisperFullParams;
using inference::WhisperFullResult;

namespace {

// A decoder whose full decode is a test function.
class FakeDecoder : public WhisperDecoder {
public:
    using Full = std::function<WhisperFullResult(const WhisperFullParams&, const float*, int32_t)>;
    explicit FakeDecoder(Full full) : full_(std::move(full)) {}
    WhisperFullResult full(const WhisperFullParams& params, const float* samples, int32_t count) override
    {
        // Counted before the test function runs, so a decode that is still blocked is already
        // included.
        ++calls;
        return full_(params, samples, count);
    }
    // The context passes this on as specialTokenThreshold, even for a decode without segments.
    int32_t endOfText() const override { return 50257; }
    // Atomic because a test reads it from its own thread while decodes run elsewhere.
    std::atomic<int> calls{0};

private:
    Full full_;
};

// Waits, without a clock, until the decode's abort check says stop.
WhisperFullResult untilAborted(const WhisperFullParams& params, std::promise<void>* started)
{
    // Signalled before the loop, so a waiting test knows the decode is under way. A promise can be
    // set only once, so just one decode per promise may get here.
    if (started)
        started->set_value();
    while (!params.abortCallback())
        std::this_thread::yield();
    WhisperFullResult r;
    // The context turns this status into DecodeCancelled rather than a ContextError.
    r.status = WhisperFullResult::aborted;
    return r;
}

WhisperFullResult oneSegment()
{
    WhisperFullResult r;
    inference::WhisperFullSegment s;
    s.t0 = 150;
    s.t1 = 420;
    s.text = " Hello there.";
    s.tokens = {{50364, 0.9f}, {2425, 0.8f}, {456, 0.4f}, {50257, 0.99f}};
    r.segments.push_back(s);
    // Comes out of the context as "de".
    r.languageId = 2;
    return r;
}

} // namespace

TEST(WhisperOutput, BecomesATranscriptionResult)
{
    WhisperOutput out;
    // Token ids at or above this are left out of the confidence figures; 50257 itself already
    // counts as special.
    out.specialTokenThreshold = 50257;
    out.language = "de";
    auto segment = [](int64_t t0, int64_t t1, std::string text, std::vector<WhisperOutput::Token> tokens) {
        return WhisperOutput::Segment{t0, t1, std::move(text), std::move(tokens)};
    };
    // Five segments go in and three come out: the fully bracketed one and the one with only
    // whitespace are dropped. In the first, 50365 and 50257 are special, leaving 0.5 and 1.0, so
    // the mean is 0.75 and the minimum 0.5. Counting 50257 would have pulled the minimum down to
    // 0.2.
    out.segments = {
        segment(150, 420, "  Guten Tag.\n", {{50365, 0.9f}, {100, 0.5f}, {200, 1.0f}, {50257, 0.2f}}),
        segment(420, 500, " [Music] ", {{300, 0.9f}}),
        segment(500, 600, " \n ", {}),
        segment(600, 700, "[Laughs] and more", {{400, 0.25f}}),
        segment(700, 800, " Hm", {{50257, 0.7f}, {50400, 0.3f}}),
    };
    const auto r = out.transcriptionResult();
    EXPECT_EQ(r.language, std::optional<std::string>("de"));
    ASSERT_EQ(r.segments.size(), 3u);
    // Segment times are in hundredths of a second, so 150 becomes 1.5 and 420 becomes 4.2.
    EXPECT_EQ(r.segments[0].start, 1.5);
    EXPECT_EQ(r.segments[0].end, 4.2);
    EXPECT_EQ(r.segments[0].text, "Guten Tag.");
    EXPECT_FLOAT_EQ(*r.segments[0].confidence, 0.75f); // special tokens left out
    EXPECT_FLOAT_EQ(*r.segments[0].minConfidence, 0.5f);
    EXPECT_EQ(r.segments[1].text, "[Laughs] and more"); // only fully bracketed text is dropped
    EXPECT_FLOAT_EQ(*r.segments[1].confidence, 0.25f);
    EXPECT_EQ(r.segments[2].text, "Hm");
    // Both of this segment's tokens are special, so there is nothing to average. The text is kept
    // and the confidence stays unset instead of becoming zero.
    EXPECT_FALSE(r.segments[2].confidence.has_value());
    EXPECT_FALSE(r.segments[2].minConfidence.has_value());
}

TEST(WhisperContext, DecodingParametersAndThreads)
{
    // One or two processors still give one thread, never zero.
    EXPECT_EQ(WhisperContext::decodingThreads(2), 1);
    EXPECT_EQ(WhisperContext::decodingThreads(1), 1);
    EXPECT_EQ(WhisperContext::decodingThreads(10), 8);
    auto flag = std::make_shared<WhisperContext::AbortFlag>();
    const auto p = WhisperContext::decodingParameters(6, "/models/ggml-silero-v5.1.2.bin", flag);
    EXPECT_EQ(p.strategy, WhisperFullParams::Strategy::beamSearch);
    EXPECT_EQ(p.beamSize, 5);
    EXPECT_EQ(p.threads, 6);
    EXPECT_TRUE(p.noContext);
    EXPECT_EQ(p.language, "auto");
    // In whisper.cpp this switch stops after the language is detected, while "auto" detects it and
    // goes on to decode.
    EXPECT_FALSE(p.detectLanguage);
    EXPECT_TRUE(p.vad);
    EXPECT_EQ(p.vadModelPath, "/models/ggml-silero-v5.1.2.bin");
    EXPECT_EQ(p.vadParams.threshold, 0.5f);
    EXPECT_EQ(p.vadParams.minSpeechDurationMs, 250);
    EXPECT_EQ(p.vadParams.minSilenceDurationMs, 100);
    EXPECT_EQ(p.vadParams.speechPadMs, 30);
    EXPECT_EQ(p.vadParams.samplesOverlap, 0.1f);
    // The callback reads the shared flag each time it is called, so parameters built before the
    // raise still see it.
    EXPECT_FALSE(p.abortCallback());
    flag->raise();
    EXPECT_TRUE(p.abortCallback());
}

TEST(WhisperContext, AbortFlagsFollowTheirParents)
{
    // Raising works downwards only: a raised parent stops its children, while a raised child
    // leaves its parent and siblings alone. This lets one decode be cancelled without ending the
    // others.
    auto root = std::make_shared<WhisperContext::AbortFlag>();
    auto call = std::make_shared<WhisperContext::AbortFlag>(root);
    auto sibling = std::make_shared<WhisperContext::AbortFlag>(root);
    call->raise();
    EXPECT_TRUE(call->isRaised());
    EXPECT_FALSE(sibling->isRaised());
    EXPECT_FALSE(root->isRaised());
    root->raise();
    EXPECT_TRUE(sibling->isRaised());
}

TEST(WhisperContext, ReadsTheDecodeAndReportsFailures)
{
    // The expectations inside the lambda check what the context hands to the decoder: the sample
    // count and the voice-activity switch.
    auto decoder = std::make_unique<FakeDecoder>([](const WhisperFullParams& p, const float*, int32_t count) {
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(p.vad);
        return oneSegment();
    });
    auto context = WhisperContext::make(std::move(decoder), "/m/vad.bin");
    EXPECT_EQ(context->vadModelPath(), "/m/vad.bin");
    const auto out = context->decode({0.1f, 0.2f, 0.3f}).result.get();
    ASSERT_EQ(out.segments.size(), 1u);
    // Times and text are still raw here; scaling and trimming happen in transcriptionResult().
    EXPECT_EQ(out.segments[0].t0, 150);
    EXPECT_EQ(out.segments[0].t1, 420);
    EXPECT_EQ(out.segments[0].text, " Hello there.");
    EXPECT_EQ(out.segments[0].tokens.size(), 4u);
    EXPECT_EQ(out.segments[0].tokens[2], (WhisperOutput::Token{456, 0.4f}));
    EXPECT_EQ(out.language, std::optional<std::string>("de"));
    EXPECT_EQ(out.specialTokenThreshold, 50257);

    // No segments: no language, and still the end-of-text id.
    auto silent = WhisperContext::make(std::make_unique<FakeDecoder>([](auto&&...) { return WhisperFullResult{}; }), "v");
    // Empty input is accepted and gives an empty output, not an exception.
    const auto nothing = silent->decode({}).result.get();
    EXPECT_TRUE(nothing.segments.empty());
    EXPECT_FALSE(nothing.language.has_value());
    EXPECT_EQ(nothing.specialTokenThreshold, 50257);

    auto failing = WhisperContext::make(std::make_unique<FakeDecoder>([](auto&&...) {
        WhisperFullResult r;
        // A failing status surfaces at get(), as a ContextError with the number in its message.
        r.status = -3;
        return r;
    }), "v");
    try {
        failing->decode({0.0f}).result.get();
        FAIL();
    } catch (const WhisperContext::ContextError& e) {
        EXPECT_EQ(e.kind(), WhisperContext::ContextError::Kind::decodeFailed);
        EXPECT_EQ(std::string(e.what()), "whisper_full failed with status -3");
    }
}

// A decode may be held to its first windows; it then says where its text ends, and nothing when
// it got to the end anyway.
TEST(WhisperContext, ADecodeHeldToOneWindowSaysWhereItsTextEnds)
{
    // Starts at -1 so that a decoder that never ran cannot be mistaken for one that was given 0,
    // the value for no limit.
    std::atomic<int> windows{-1};
    std::atomic<int64_t> until{0};
    auto context = WhisperContext::make(std::make_unique<FakeDecoder>([&](const WhisperFullParams& p, const float*, int32_t) {
        windows = p.maxWindows;
        auto r = oneSegment();
        r.decodedUntil = until.load();
        return r;
    }), "v");
    // Ten samples make the two outcomes distinct: text ending at 7 falls short of the input and is
    // reported, while 10 is the whole input and gives nullopt.
    const std::vector<float> samples(10, 0.1f);
    until = 7;
    EXPECT_EQ(context->decode(samples, 1).result.get().decodedUntil, std::optional<std::int64_t>(7));
    EXPECT_EQ(windows.load(), 1);
    until = 10;
    EXPECT_EQ(context->decode(samples, 1).result.get().decodedUntil, std::nullopt);
    until = 7;
    EXPECT_EQ(context->decode(samples).result.get().decodedUntil, std::nullopt) << "no limit asked: the whole input";
    EXPECT_EQ(windows.load(), 0);
}

TEST(WhisperContext, CancellingADecodeEndsItAsCancelledAndKeepsTheContext)
{
    std::promise<void> started;
    std::atomic<bool> blockNext{true};
    auto decoder = std::make_unique<FakeDecoder>([&](const WhisperFullParams& p, const float*, int32_t) {
        // exchange returns the old value, so only the first decode blocks and the next one returns
        // a segment.
        if (blockNext.exchange(false))
            return untilAborted(p, &started);
        return oneSegment();
    });
    auto context = WhisperContext::make(std::move(decoder), "v");
    auto running = context->decode({0.0f});
    // Without this wait the cancel could reach a decode that had not started, which is a different
    // path.
    started.get_future().wait();
    running.cancel();
    EXPECT_THROW(running.result.get(), DecodeCancelled);
    // Cancelling raised only that call's flag, so the same context can decode again.
    EXPECT_EQ(context->decode({0.0f}).result.get().segments.size(), 1u);
}

TEST(WhisperContext, RaisingTheRootFlagCancelsEveryQueuedDecode)
{
    std::promise<void> started;
    // The raw pointer is kept to read the call count after the context takes ownership, so it is
    // valid only while the context lives.
    auto* decoderPtr = new FakeDecoder([&](const WhisperFullParams& p, const float*, int32_t) { return untilAborted(p, &started); });
    auto context = WhisperContext::make(std::unique_ptr<WhisperDecoder>(decoderPtr), "v");
    auto first = context->decode({0.0f});
    auto second = context->decode({0.0f});
    auto third = context->decode({0.0f});
    started.get_future().wait(); // the first is running, two wait behind it
    context->flag().raise();
    EXPECT_THROW(first.result.get(), DecodeCancelled);
    EXPECT_THROW(second.result.get(), DecodeCancelled);
    EXPECT_THROW(third.result.get(), DecodeCancelled);
    EXPECT_EQ(decoderPtr->calls.load(), 1); // the queued ones never reached the library
    // The root flag stays raised, so a decode requested afterwards is cancelled as well.
    EXPECT_THROW(context->decode({0.0f}).result.get(), DecodeCancelled);
}

TEST(WhisperContext, ADecodeInFlightOutlivesTheCallersReference)
{
    std::promise<void> started;
    std::promise<void> finish;
    // The decode waits on this until the test releases it, so the caller's reference is certainly
    // dropped while the decode is still running.
    auto finished = finish.get_future().share();
    auto context = WhisperContext::make(std::make_unique<FakeDecoder>([&](auto&&...) {
        started.set_value();
        finished.wait();
        return oneSegment();
    }), "v");
    auto decode = context->decode({0.0f});
    started.get_future().wait();
    context.reset(); // the queued block still holds the context
    finish.set_value();
    EXPECT_EQ(decode.result.get().segments.size(), 1u);
}

TEST(WhisperContext, LoadsOurModelFilesAndNamesAFileItCannotLoad)
{
    const auto data = std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference";
    try {
        WhisperContext::load(data / "ggml-large-v3.bin", data / "vad.bin");
        FAIL();
    } catch (const WhisperContext::ContextError& e) {
        EXPECT_EQ(e.kind(), WhisperContext::ContextError::Kind::loadFailed);
        // The message carries only the file name, not its folder.
        EXPECT_EQ(std::string(e.what()), "whisper failed to load ggml-large-v3.bin");
    }
    const auto vad = vellumo::test::fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
    if (!vad)
        GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    // From a folder of its own, as the program's model folders are: the context keeps the model's
    // rearranged matrices beside it.
    vellumo::test::TempDir models;
    std::filesystem::copy_file(data / "tiny-a.bin", models / "tiny-a.bin");
    auto context = WhisperContext::load(models / "tiny-a.bin", *vad);
    // A second of silence: the voice-activity model finds nothing to decode.
    const auto out = context->decode(std::vector<float>(16000, 0.0f)).result.get();
    EXPECT_TRUE(out.segments.empty());
    // This id comes from the loaded model, unlike the fixed 50257 of FakeDecoder.
    EXPECT_EQ(out.specialTokenThreshold, 60);
}

TEST(AudioSamples, EmptyErrorNamesTheFile)
{
    // Only the last path component reaches the message.
    const AudioSamples::SamplesError e(AudioSamples::SamplesError::Kind::empty, "/tmp/session/mic.opus");
    EXPECT_EQ(std::string(e.what()), "unreadable or empty audio mic.opus");
}

TEST(ModelState, EqualityFollowsCaseAndValues)
{
    EXPECT_EQ(ModelState::ready(10), ModelState::ready(10));
    EXPECT_NE(ModelState::ready(10), ModelState::ready(11));
    EXPECT_NE(ModelState::incomplete(10, "a"), ModelState::incomplete(10, "b"));
    // The byte counts match, so this shows that the case itself takes part in the comparison.
    EXPECT_NE(ModelState::incomplete(10, ""), ModelState::ready(10));
    EXPECT_EQ(ModelState::absent(), ModelState{});
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((ModelDownloadProgress{0.5, "x"}), (ModelDownloadProgress{0.5, "x"}));
    EXPECT_NE((ModelDownloadProgress{0.5, "x"}), (ModelDownloadProgress{0.5, "y"}));
}
