/*
 * Checks the engine end to end, from a sound recording to two finished transcripts. Synthesised
 * speech is recorded into a session folder, whose metadata names the microphone track. A stub
 * catalog then points two engines at one folder holding a copied weights file. Both results go
 * through the same structural checks, because the words themselves mean nothing, and are then
 * compared by time only. Without a sound server or the speech tools the test is skipped.
 */
#include "PulseTestServer.h"
#include "SessionRecording.h"
#include "TestSupport.h"
#include "sessions/SessionMeta.h"
#include "sessions/TranscriptCoalescer.h"
#include "transcription/ParakeetEngine.h"
#include "transcription/ParakeetModelCatalog.h"

#include <gtest/gtest.h>
#include <sndfile.h>


namespace vellumo {
namespace {

using namespace std::chrono_literals;

// A folder that already holds the model under the engine's file name.
class ReadyParakeetCatalog : public SpeechModelCatalog {
public:
    explicit ReadyParakeetCatalog(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path cacheDirectory() const override { return folder_; }
    // Reports ready without looking at the folder, so the weights must be copied in before an
    // engine prepares.
    ModelState state() const override { return ModelState::ready(1); }
    std::future<void> download(ModelProgressHandler, std::shared_ptr<const DownloadCancellation>) override
    {
        // Thrown by the call itself, not stored in the future, so a caller fails even if it never
        // waits on the result.
        throw std::logic_error("nothing to download");
    }
    using SpeechModelCatalog::download;
    void remove() override {}

private:
    std::filesystem::path folder_;
};

double fileSeconds(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    // An unopenable file counts as 0 seconds, which the caller's minimum-length assertion then
    // rejects.
    if (!f)
        return 0;
    sf_close(f);
    // The cast keeps the fraction: 56000 frames at 16000 Hz give 3.5 seconds, not 3.
    return static_cast<double>(info.frames) / info.samplerate;
}

// What every transcript of either path must look like: segments in time order inside the track,
// each closed for a reason the grouping knows, with its confidences.
void expectWellFormed(const TranscriptionResult& result, double duration, double changePoint)
{
    ASSERT_FALSE(result.segments.empty()) << "the random model emits pieces on speech";
    double previous = 0;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const auto& s = result.segments[i];
        SCOPED_TRACE(i);
        // Compared with the previous start, not the previous end, so neighbouring segments may
        // overlap slightly.
        EXPECT_GE(s.start, previous);
        EXPECT_LE(s.start, s.end);
        EXPECT_LE(s.end, duration + 0.5);
        EXPECT_FALSE(s.text.empty());
        // Words are counted by the spaces between them: "a b c" has two spaces and so three words.
        const auto words = static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), ' ')) + 1;
        EXPECT_LE(words, ParakeetEngine::maxWordsPerSegment + 1);
        // Fatal, because the lines below dereference both optionals.
        ASSERT_TRUE(s.confidence && s.minConfidence);
        // The mean of equal floats can round to just below their minimum, hence the small
        // tolerance.
        EXPECT_LE(*s.minConfidence, *s.confidence + 1e-6f);
        EXPECT_GT(*s.minConfidence, 0.0f);
        EXPECT_LE(*s.confidence, 1.0f);
        // No segment runs across the change point.
        EXPECT_FALSE(s.start < changePoint && i + 1 < result.segments.size()
            && result.segments[i + 1].start < changePoint && s.end > changePoint + 0.5);
        // The last segment has no successor and simply ends with the track, so it needs no closing
        // reason.
        if (i + 1 < result.segments.size()) {
            const auto& next = result.segments[i + 1];
            const bool pause = next.start - s.end > ParakeetEngine::maxPauseSeconds;
            // A word starting exactly at the change point belongs to the later segment, hence the
            // strict comparison on one side only.
            const bool change = s.start < changePoint && next.start >= changePoint;
            EXPECT_TRUE(pause || change || endsSentence(s.text) || words == ParakeetEngine::maxWordsPerSegment + 1)
                << "segment closed for no reason: " << s.text;
        }
        previous = s.start;
    }
}

} // namespace

// A track recorded from the private sound server with spoken words on the microphone, transcribed by
// the transducer runtime on a random-weight model (nonsense words) through the batch recognizer and
// through the sliding window.
TEST(ParakeetEngineEndToEnd, ARecordedTrackIsTranscribedThroughBothDecoders)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    test::TempDir dir;
    const auto speech = test::makeSpeech(server.folder() / "speech.wav",
        "Good morning everyone. The microphone is working today, and the figures for the third quarter are ready.");
    if (!speech) GTEST_SKIP() << "espeak-ng or sox missing";

    const auto folder = test::recordSession(server, dir.path(), {{*speech, "micfeed"}});
    const SessionMeta meta = SessionMeta::read(folder);
    std::filesystem::path track;
    for (const auto& t : meta.tracks)
        if (t.file.rfind("mic", 0) == 0)
            track = folder / t.file;
    ASSERT_FALSE(track.empty());
    const double duration = fileSeconds(track);
    ASSERT_GT(duration, 3.0);

    const auto models = dir / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/inference/parakeet-b-q8_0.bin",
        models / ParakeetModelCatalog::weightsFile().name);
    auto catalog = std::make_shared<ReadyParakeetCatalog>(models);
    // Halfway through the track, so that speech is likely on both sides of the forced split.
    const double changePoint = duration / 2;

    ParakeetEngine batch(catalog, ParakeetDecodePath::batch, 2);
    // Waiting here matters: transcribing before preparation has finished fails with an
    // EngineError, and get() also rethrows a failed preparation.
    batch.prepare().get();
    const auto batchResult = batch.transcribe(track, {changePoint}, std::string("session"), [](double) {}).get();
    expectWellFormed(batchResult, duration, changePoint);
    EXPECT_FALSE(batchResult.language) << "nonsense words name no language";

    ParakeetEngine sliding(catalog, ParakeetDecodePath::slidingWindow, 2);
    sliding.prepare().get();
    std::vector<double> fractions;
    const auto slidingResult
        = sliding.transcribe(track, {changePoint}, std::string("session"), [&](double f) { fractions.push_back(f); }).get();
    expectWellFormed(slidingResult, duration, changePoint);
    ASSERT_FALSE(fractions.empty());
    // Each report stands for 11 more seconds of audio, capped at the whole: a 25 s track would
    // give 0.44, 0.88 and 1.
    for (std::size_t n = 0; n < fractions.size(); ++n)
        EXPECT_DOUBLE_EQ(fractions[n], std::min((n + 1) * 11.0 / duration, 1.0));

    // Both decoders hear the same speech: their transcripts span about the same time.
    EXPECT_NEAR(batchResult.segments.front().start, slidingResult.segments.front().start, 1.0);
    EXPECT_NEAR(batchResult.segments.back().end, slidingResult.segments.back().end, 1.0);

    // After release the engine wants preparing again.
    batch.release().get();
    EXPECT_THROW(batch.transcribe(track, {}, std::nullopt, {}).get(), ParakeetEngine::EngineError);
}

} // namespace vellumo
