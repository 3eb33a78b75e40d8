/*
 * Runs the whisper engine on a tiny random-weight model, so these tests check cutting, times,
 * progress and cancelling rather than the words recognised. The first test records a track through
 * a sound server, plans its pieces with planPieces, then lets transcribe decode the same track cut
 * at a speaker change. The second queues several decodes and releases the engine under them. An
 * engine has to be prepared before it decodes, and again after a release. Where the sound tools or
 * model fixtures are missing, the tests skip instead of failing.
 */
#include "../settings/LogCapture.h"
#include "PulseTestServer.h"
#include "SessionRecording.h"
#include "TestSupport.h"
#include "SpeechTimeline.h"
#include "WhisperTestModel.h"
#include "audio/AudioSamples.h"
#include "transcription/WhisperEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

// Root mean square of the samples in [from, to). The range is clamped to the track first, and an
// empty range gives 0 instead of dividing by zero.
double rms(const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()));
    double sum = 0;
    for (auto i = from; i < to; ++i) sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

using test::TestModelFolder;

// A 41-second system-audio track recorded from the private sound server: speech at the
// given times, quiet between.
class RecordedTrackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Each early return leaves track empty, which SetUp turns into a skip, so a machine
        // without the tools does not fail here.
        server = std::make_unique<test::PulseTestServer>();
        if (!server->isRunning()) return;
        folder = std::make_unique<test::TempDir>();
        const auto speech = test::makeSpeech(server->folder() / "speech.wav",
                                             "The figures for the third quarter are ready for review.");
        if (!speech) return;
        const auto timeline = test::speechTimeline(*speech, server->folder() / "timeline.wav", {1, 8, 15, 22, 31, 37}, 41);
        if (!timeline) return;

        track = test::recordSession(*server, folder->path(), {{*timeline, "speakers"}}) / "system.opus";
    }
    static void TearDownTestSuite()
    {
        // Static members would otherwise live until the program exits, keeping the server and the
        // temporary folder with them.
        server.reset();
        folder.reset();
    }
    void SetUp() override
    {
        if (!server->isRunning()) GTEST_SKIP() << server->failure();
        if (track.empty() || !std::filesystem::exists(track)) GTEST_SKIP() << "no track was recorded (sox or espeak-ng missing)";
    }

    static inline std::unique_ptr<test::PulseTestServer> server;
    static inline std::unique_ptr<test::TempDir> folder;
    static inline std::filesystem::path track;
};

// One test, so the track is recorded once.
TEST_F(RecordedTrackTest, CutAtAQuietPointOrTheSpeakerChangeAndTranscribedPieceByPiece)
{
    const auto samples = AudioSamples::read(track);
    const auto count = static_cast<std::int64_t>(samples.size());
    // Above 480000 + 80000 samples (35 s) a track has to be split; the 41 s recording is about
    // 656000 samples, enough for two pieces.
    ASSERT_GT(count, WhisperEngine::pieceLength + WhisperEngine::pieceTolerance);

    const auto quiet = WhisperEngine::planPieces(samples, count, WhisperEngine::pieceLength, WhisperEngine::pieceTolerance, {});
    ASSERT_EQ(quiet.size(), 2u);
    const auto cut = quiet[0].end;
    // The first cut may fall 5 s either side of 30 s: from 480000 - 80000 = 400000 up to 560000.
    EXPECT_GE(cut, 400000);
    EXPECT_LT(cut, 560000);
    // The 1600 samples around the cut are 0.1 s. The loudness check after it shows that the low
    // value does not come from a silent recording.
    EXPECT_LT(rms(samples, cut - 800, cut + 800), 0.01) << "cut inside speech at " << cut / 16000.0 << " s";
    EXPECT_GT(rms(samples, 22 * 16000, 24 * 16000), 0.02) << "the track holds the speech";

    // A speaker change inside the window wins over the quiet point, even in the middle of speech.
    const std::int64_t change = 32 * 16000;
    const auto atChange = WhisperEngine::planPieces(samples, count, WhisperEngine::pieceLength,
                                                    WhisperEngine::pieceTolerance, {change});
    ASSERT_EQ(atChange.size(), 2u);
    EXPECT_EQ(atChange[0].end, change);
    EXPECT_EQ(atChange[1], (WhisperEngine::Piece{change, count}));

    // The runtime on a random-weight model transcribes the track cut at that change.
    TestModelFolder models;
    // make() also fills the catalog that is dereferenced below, so the test must not go on after
    // it returns false.
    if (!models.make()) GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    test::LogCapture log;
    WhisperEngine engine(models.model, *models.catalog);
    std::vector<ModelDownloadProgress> downloads;
    engine.prepare([&](const ModelDownloadProgress& p) { downloads.push_back(p); }).get();
    EXPECT_TRUE(downloads.empty()) << "a ready folder is not downloaded";

    std::vector<double> progress;
    auto result = engine.transcribe(track, {32.0}, "2026-12-14 09-00", [&](double f) { progress.push_back(f); }).get();
    // One report per piece, and the last is exactly 1.0 because the last piece ends at the sample
    // count.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress.back(), 1.0);
    const double seconds = static_cast<double>(count) / 16000;
    EXPECT_FALSE(result.segments.empty()) << "the voice detector finds the speech and the model decodes it";
    // Both pieces decoded, the second one's times shifted past the cut at the change point.
    EXPECT_TRUE(std::any_of(result.segments.begin(), result.segments.end(), [](const auto& s) { return s.start < 32; }));
    EXPECT_TRUE(std::any_of(result.segments.begin(), result.segments.end(), [](const auto& s) { return s.start >= 32; }));
    double previous = 0;
    for (const auto& segment : result.segments) {
        EXPECT_GE(segment.start, previous - 1e-9);
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(segment.end, seconds + 0.5);
        EXPECT_FALSE(segment.text.empty());
        previous = segment.start;
    }
    bool summarised = false;
    for (const auto& record : log.records())
        summarised = summarised || record.message.rfind("whisper system.opus: 2 span(s), ", 0) == 0;
    EXPECT_TRUE(summarised);
}

TEST(WhisperEngineRuntime, ReleaseAbortsQueuedDecodesAndAFreshPrepareWorksAgain)
{
    TestModelFolder models;
    const auto speech = test::fixture("whisper/jfk.wav");
    if (!models.make() || !speech) GTEST_SKIP() << "fixtures missing: whisper/for-tests-silero-v6.2.0-ggml.bin, whisper/jfk.wav";
    const auto samples = AudioSamples::read(*speech);
    std::vector<float> piece;
    // Whole clips are appended until 480000 samples are reached, so the piece can run past 30 s by
    // less than one clip.
    while (piece.size() < static_cast<std::size_t>(WhisperEngine::pieceLength))
        piece.insert(piece.end(), samples.begin(), samples.end());

    WhisperEngine engine(models.model, *models.catalog);
    engine.prepare().get();
    std::vector<std::future<TranscriptionResult>> queued;
    for (int i = 0; i < 4; ++i) queued.push_back(engine.transcribe(piece, "system.opus", std::nullopt, i * 30.0));
    engine.release().get();
    int cancelled = 0;
    // Only DecodeCancelled is counted; any other exception leaves the loop and fails the test.
    for (auto& future : queued) {
        try {
            future.get();
        } catch (const DecodeCancelled&) {
            ++cancelled;
        }
    }
    // The first decode may have finished before the release; the queued ones never run.
    EXPECT_GE(cancelled, 3);
    // After a release a new decode fails with EngineError until prepare has run again.
    EXPECT_THROW(engine.transcribe(piece, "system.opus", std::nullopt, 0).get(), WhisperEngine::EngineError);

    engine.prepare().get();
    EXPECT_NO_THROW(engine.transcribe(piece, "system.opus", std::nullopt, 0).get());
}

} // namespace
} // namespace vellumo
