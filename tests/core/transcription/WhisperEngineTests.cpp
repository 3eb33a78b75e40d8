/*
 * Checks how the engine cuts a track, cleans and shifts the decoded text, and stops on a cancel,
 * without loading a model. Piece planning and credit recognition are called directly as plain
 * functions. The other tests build an engine around a decode function or a scripted decoder: a
 * track is read from file, cut into pieces, decoded piece by piece and joined into one result. The
 * piece sizes and log lines kept by the fixture show what happened on the way.
 */
#include "../settings/LogCapture.h"
#include "TestSupport.h"
#include "audio/AudioSamples.h"
#include "transcription/CreditLineFilter.h"
#include "transcription/WhisperEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace vellumo {
namespace {

// Writes mono float audio, so one sample is one frame. The fatal assertion leaves this helper
// alone, not the calling test, which would then go on without the file.
void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate = 16000)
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

// Times are in hundredths of a second, so 150 stands for 1.5 s. The two token ids lie around the
// threshold of 50257 that the decodes below report: 100 is under it, 50257 on it.
WhisperOutput::Segment segment(std::int64_t t0, std::int64_t t1, std::string text)
{
    return {t0, t1, std::move(text), {{100, 0.5f}, {50257, 0.9f}}};
}

TEST(WhisperEnginePieces, PlannedAtHintsOrQuietPoints)
{
    using Piece = WhisperEngine::Piece;
    // At 80 s the buffer covers the largest count used, 70 s. It is equally quiet everywhere, so
    // loudness favours no cut.
    const std::vector<float> silence(16000 * 80, 0.0f);
    struct Case {
        std::string name;
        std::int64_t count;
        std::vector<std::int64_t> hints;
        std::vector<Piece> pieces;
    };
    // A piece may end 400000 to 560000 samples after its start. Silence gives 400800, 800 past the
    // earliest point. With hints at 432000 and 536000 the first is nearer to 480000 (48000 away
    // against 56000). The next window then opens at 432000 + 400000, so its cut is 832800, and the
    // remaining 287200 samples fit in one piece. Hints at 448000 and 512000 are both 32000 away,
    // hence the tie.
    const std::vector<Case> cases{
        {"nothing", 0, {}, {}},
        {"35 s is one piece", 560000, {}, {{0, 560000}}},
        {"one sample more is two", 560001, {}, {{0, 400800}, {400800, 560001}}},
        {"silence cuts at the earliest window", 16000 * 70, {}, {{0, 400800}, {400800, 801600}, {801600, 1120000}}},
        {"nearest hint wins", 16000 * 70, {16000 * 27, 536000}, {{0, 432000}, {432000, 832800}, {832800, 1120000}}},
        {"tie goes to the earlier hint", 16000 * 70, {16000 * 32, 16000 * 28},
         {{0, 448000}, {448000, 848800}, {848800, 1120000}}},
        {"hint outside the window is not used", 16000 * 70, {16000 * 40},
         {{0, 400800}, {400800, 801600}, {801600, 1120000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhisperEngine::planPieces(silence, c.count, WhisperEngine::pieceLength, WhisperEngine::pieceTolerance,
                                            c.hints),
                  c.pieces);
    }
}

TEST(WhisperEngineCredits, SubtitleCreditsAreRecognisedAfterNormalising)
{
    // A familiar phrase is not enough by itself: the line about a meeting starts like a credit but
    // goes on with real speech, so it has to be kept.
    const std::vector<std::pair<std::string, bool>> cases{
        {"Sous-Titres Réalisés par la communauté d'Amara.org", true},
        {"Thanks for watching!", true},
        {"Thanks for watching, see you tomorrow at the meeting", false},
        {"THANK YOU FOR WATCHING MY VIDEO", true},
        {"Don't forget to subscribe", true},
        {"Abonnez-vous à ma chaîne !", true},
        {"Untertitel im Auftrag des ZDF, 2021", true},
        {"字幕by索兰娅", true},
        {"자막 제공", true},
        {"Субтитры сделал DimaTorzok", true},
        {"Merci d'avoir regardé cette vidéo", true},
        {"www.amara.org", true},
        {"...", false},
        {"We subtitled the video by hand", false},
        {"", false},
    };
    for (const auto& [text, credit] : cases) EXPECT_EQ(CreditLineFilter::isCreditLine(text), credit) << text;
    // Normalising lowers case, strips accents, turns the hyphen into a space and trims the ends. A
    // line of punctuation alone becomes empty, and an empty line is not a credit.
    EXPECT_EQ(CreditLineFilter::normalised("  Sous-titres réalisés par  "), "sous titres realises par");
    EXPECT_EQ(CreditLineFilter::normalised("?!"), "");
}

// An engine whose decodes are a test function, recording the pieces it was given.
class OverrideEngineTest : public ::testing::Test {
protected:
    // The size is stored before decode runs, so inside a decode function sizes already counts the
    // current piece. The lock is let go first, so a slow decode does not hold it. The lambda keeps
    // a pointer to the fixture, so the engine must not outlive the test.
    WhisperEngine engine(std::function<WhisperOutput(const std::vector<float>&)> decode)
    {
        return WhisperEngine(WhisperModel::largeV3Turbo(), [this, decode](const std::vector<float>& samples) {
            {
                std::lock_guard lock(mutex);
                sizes.push_back(static_cast<std::int64_t>(samples.size()));
            }
            return decode(samples);
        });
    }
    test::TempDir dir;
    test::LogCapture log;
    std::mutex mutex;
    std::vector<std::int64_t> sizes;
};

// The piece starts at 60 s, so 150 becomes 60 + 1.5 = 61.5 and 420 becomes 64.2. The music tag
// goes without a log line: both records are about the credit.
TEST_F(OverrideEngineTest, PieceTimesAreShiftedAndCreditsDropped)
{
    auto e = engine([](const std::vector<float>&) {
        WhisperOutput output;
        output.segments = {segment(150, 420, " Hello there."), segment(420, 600, " Thanks for watching!"),
                           segment(600, 700, " [Music]")};
        output.language = "en";
        output.specialTokenThreshold = 50257;
        return output;
    });
    auto result = e.transcribe(std::vector<float>(32000), "mic.opus", "2026-12-14 10-00", 60.0).get();
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(result.segments[0].start, 61.5);
    EXPECT_DOUBLE_EQ(result.segments[0].end, 64.2);
    EXPECT_EQ(result.segments[0].text, "Hello there.");
    EXPECT_EQ(result.language, "en");
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    // A dropped credit is logged twice: the safe record gives the time alone, and the spoken text
    // goes into the one marked sensitive.
    EXPECT_EQ(records[0].message, "whisper mic.opus: dropped credit line at 64.2s");
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[1].message, "whisper mic.opus: dropped credit line at 64.2s: Thanks for watching!");
    EXPECT_EQ(records[1].privacy, PipelinePrivacy::sensitive);
    EXPECT_EQ(records[1].session, "2026-12-14 10-00");
}

TEST_F(OverrideEngineTest, PieceOfOnlyCreditsHasNoSegmentsAndNoLanguage)
{
    auto e = engine([](const std::vector<float>&) {
        WhisperOutput output;
        output.segments = {segment(0, 100, "Subtitles by the Amara.org community")};
        output.language = "en";
        output.specialTokenThreshold = 50257;
        return output;
    });
    auto result = e.transcribe(std::vector<float>(16000), "system.opus", std::nullopt, 0).get();
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(result.language, std::nullopt);
}

TEST_F(OverrideEngineTest, WholeTrackIsDecodedPieceByPieceWithProgressAndASummaryLine)
{
    std::vector<float> track(16000 * 70, 0.0f);
    writeWav(dir / "mic.wav", track);
    auto e = engine([](const std::vector<float>& samples) {
        WhisperOutput output;
        output.specialTokenThreshold = 50257;
        output.times = {0.5, 0.25, 1.0, 2.0, 1};
        // The length tells the decode which piece it has: 432000 is the first, 400800 the second.
        // The third, 287200 samples, gets neither text nor language.
        if (samples.size() == 432000) {
            output.segments = {segment(100, 300, " Words."), segment(300, 400, " Thank you for watching.")};
            output.language = "de";
        } else if (samples.size() == 400800) {
            output.segments = {segment(100, 300, " More words.")};
            output.language = "en";
        }
        return output;
    });
    std::vector<double> progress;
    // Non-finite change times are ignored. Of the other two, 27 s (432000) is nearer to 30 s than
    // 33.5 s (536000) and becomes the cut.
    auto result = e.transcribe(dir / "mic.wav", {std::nan(""), 27.0, 33.5, INFINITY}, "s1",
                               [&](double fraction) { progress.push_back(fraction); })
                      .get();
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{432000, 400800, 287200}));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(progress[0], 432000.0 / 1120000.0);
    EXPECT_DOUBLE_EQ(progress[1], 832800.0 / 1120000.0);
    EXPECT_EQ(progress[2], 1.0);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(result.segments[0].start, 1.0);
    EXPECT_DOUBLE_EQ(result.segments[1].start, 28.0);
    // The pieces disagree here, and the first one's language is kept over the second's.
    EXPECT_EQ(result.language, "de");
    auto records = log.records();
    ASSERT_FALSE(records.empty());
    // The line ends with where the time went: the pieces' decode times summed.
    const std::string summary = records.back().message;
    // The reading time between head and tail varies from run to run, so it is not compared. The
    // tail is three times each piece's figures: 0.5 gives 1.500, 2.0 gives 6.000.
    const std::string head = "whisper mic.wav: 3 span(s), 2 segment(s), 1 credit line(s) dropped, last segment ends at "
                             "30.0s of 70.0s; reading ";
    const std::string tail = "s, voice activity 1.500s, mel 0.750s, encoder 3.000s, decoder 6.000s in 3 window(s)";
    EXPECT_EQ(summary.substr(0, head.size()), head) << summary;
    ASSERT_GE(summary.size(), head.size() + tail.size()) << summary;
    EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail) << summary;
    EXPECT_EQ(records.back().session, "s1");
}

// A cancel while the second of three pieces decodes: that piece's output is not taken, the third
// is never decoded, and the call fails as cancelled instead of returning the first piece's text.
TEST_F(OverrideEngineTest, ACancelMidTrackStopsBeforeTheNextPieceAndReportsCancelled)
{
    writeWav(dir / "mic.wav", std::vector<float>(16000 * 70, 0.0f));
    CancellationToken token;
    auto e = engine([&](const std::vector<float>&) {
        if (sizes.size() == 2) token.cancel();
        WhisperOutput output;
        output.specialTokenThreshold = 50257;
        output.segments = {segment(100, 300, " Words.")};
        output.language = "en";
        return output;
    });
    std::vector<double> progress;
    EXPECT_THROW(
        e.transcribe(dir / "mic.wav", {}, "s1", [&](double fraction) { progress.push_back(fraction); }, token).get(),
        CancellationError);
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_EQ(progress.size(), 1u);
    // Cancelled before it starts, a track is not decoded at all.
    sizes.clear();
    EXPECT_THROW(e.transcribe(dir / "mic.wav", {}, "s1", nullptr, token).get(), CancellationError);
    EXPECT_TRUE(sizes.empty());
}

// A decoder that reports when it starts and then runs until the decode's abort check says stop,
// as a long piece would: it ends only if the engine raises the flag of the decode under way.
class DecoderUntilAborted : public WhisperDecoder {
public:
    inference::WhisperFullResult full(const inference::WhisperFullParams& params, const float*, int32_t) override
    {
        // A promise can be set once; a second set_value would throw.
        if (calls++ == 0)
            started.set_value();
        // If the flag were not raised, this loop would spin on and hang the test instead of
        // failing it.
        while (!params.abortCallback())
            std::this_thread::yield();
        inference::WhisperFullResult result;
        result.status = inference::WhisperFullResult::aborted;
        return result;
    }
    int32_t endOfText() const override { return 50257; }
    std::atomic<int> calls{0};
    std::promise<void> started;
};

// A cancel while the first piece is being decoded stops that decode where it is (through its abort
// flag, not by waiting for it to finish), decodes no further piece and reports the track cancelled.
TEST_F(OverrideEngineTest, ACancelStopsThePieceBeingDecoded)
{
    writeWav(dir / "mic.wav", std::vector<float>(16000 * 70, 0.0f));
    auto decoder = std::make_unique<DecoderUntilAborted>();
    // Taken before the move: the decoder is handed over to the engine's context, so this reference
    // is good while e lives.
    auto& script = *decoder;
    auto started = script.started.get_future();
    WhisperEngine e(WhisperModel::largeV3Turbo(), WhisperContext::make(std::move(decoder), "vad.bin"));
    CancellationToken token;
    std::vector<double> progress;
    auto result = e.transcribe(dir / "mic.wav", {}, "s1", [&](double fraction) { progress.push_back(fraction); }, token);
    // Waiting until the decode runs makes the cancel land in the middle of it, not before the
    // track starts.
    started.wait();
    token.cancel();
    EXPECT_THROW(result.get(), CancellationError);
    EXPECT_EQ(script.calls.load(), 1);
    EXPECT_TRUE(progress.empty());
}

TEST_F(OverrideEngineTest, EmptyTrackFailsWithTheSamplesError)
{
    writeWav(dir / "empty.wav", {});
    auto e = engine([](const std::vector<float>&) { return WhisperOutput{}; });
    try {
        e.transcribe(dir / "empty.wav", {}, std::nullopt, nullptr).get();
        ADD_FAILURE() << "an empty track transcribed";
    } catch (const AudioSamples::SamplesError& error) {
        EXPECT_STREQ(error.what(), "unreadable or empty audio empty.wav");
    }
    EXPECT_TRUE(sizes.empty());
}

} // namespace
} // namespace vellumo
