/*
 * Tests two measuring tools that run over audio files: one replays a microphone and a system
 * recording and reports how far draft and final lines lag, the other times the live pieces of a
 * single file. The lag figures are checked without a model, from hand-made updates paired with the
 * second they arrived. The full runs need the test model and are skipped without it; they check
 * the shape of the report, the piece lengths and which input throws.
 */
#include "CoordinatorTestSupport.h"
#include "WhisperTestModel.h"
#include "transcription/LiveDraftCheck.h"
#include "transcription/LiveSpeedCheck.h"
#include "transcription/LiveTranscriptUpdate.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(LiveDraftCheck, StatisticLinesAndTheLagsTheyAreBuiltFrom)
{
    std::vector<double> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(21 - i); // unsorted on purpose
    struct Case {
        std::vector<double> values;
        std::string line;
    };
    // The list may be empty or unsorted. For 1 to 20 the mean is 210 / 20 = 10.5, and the 95th
    // percentile is the value at rank 0.95 * 20 = 19, a real entry with no interpolation.
    const std::vector<Case> cases{
        {{}, "lag: 0, mean 0.0s, p95 0.0s"},
        {{2.5}, "lag: 1, mean 2.5s, p95 2.5s"},
        {twenty, "lag: 20, mean 10.5s, p95 19.0s"}, // the 19th smallest
    };
    for (const auto& c : cases) EXPECT_EQ(LiveDraftCheck::statisticLine("lag", c.values), c.line);

    auto update = [](std::int64_t draftEnd, std::int64_t finalEnd, double behind, bool stopped) {
        LiveTranscriptUpdate u;
        if (draftEnd > 0) u.drafts.push_back({"me", 0, draftEnd, "draft", {}, {}});
        if (finalEnd > 0) u.segments.push_back({"me", 0, finalEnd, "final", {}, {}});
        u.behindSeconds = behind;
        u.stopped = stopped;
        return u;
    };
    // A lag is the second of arrival minus the end of the newest line, counted only when that end
    // moves forward. Draft ends of 2, 5 and 9 s arriving at 4, 7 and 10 give 2, 2 and 1.
    LiveDraftCheck::Lags lags;
    lags.record(update(2000, 0, 3, false), 4.0);
    lags.record(update(2000, 0, 1, false), 5.0); // no advance: no lag, no gap
    lags.record(update(5000, 1000, 7, true), 7.0);
    lags.record(update(9000, 1000, 2, false), 10.0);
    EXPECT_EQ(lags.draftLags, (std::vector<double>{2.0, 2.0, 1.0}));
    // Gaps run between advancing drafts, so the update at 5.0 does not split the first one: 7 - 4
    // = 3, then 10 - 7 = 3.
    EXPECT_EQ(lags.gaps, (std::vector<double>{3.0, 3.0}));
    EXPECT_EQ(lags.finalLags, (std::vector<double>{6.0}));
    // The word delay is 5 / 3 + 3 / 2 = 3.17, printed as 3.2. Worst behind is a maximum, and
    // stopped stays true although the last update says false.
    EXPECT_EQ(lags.reportLines(), (std::vector<std::string>{
                                      "draft lag: 3, mean 1.7s, p95 2.0s",
                                      "time between drafts: 2, mean 3.0s, p95 3.0s",
                                      "final lag: 1, mean 6.0s, p95 6.0s",
                                      "estimated word delay with drafts 3.2s (lag + half the gap)",
                                      "worst behind 7s",
                                      "updates 4, stopped true",
                                  }));
}

TEST(LiveDraftCheck, ReplayingNothingStartsAndFinishesAtOnce)
{
    test::TestModelFolder models;
    if (!models.make()) GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    test::TempDir dir;
    test::writeWav(dir / "mic.wav", test::speechLike(16000));
    test::writeWav(dir / "system.wav", test::speechLike(16000));
    std::vector<std::string> lines;
    LiveDraftCheck::run(dir / "mic.wav", dir / "system.wav", models.model, models.catalog->cacheDirectory(), std::nullopt,
                        0, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "draft lag: 0, mean 0.0s, p95 0.0s");
    EXPECT_EQ(lines[1], "time between drafts: 0, mean 0.0s, p95 0.0s");
    EXPECT_EQ(lines[2], "final lag: 0, mean 0.0s, p95 0.0s");
    EXPECT_EQ(lines[3], "estimated word delay with drafts 0.0s (lag + half the gap)");
    EXPECT_EQ(lines[4], "worst behind 0s");
    // The number of updates is left open here; only the wording around it is fixed.
    EXPECT_EQ(lines[5].rfind("updates ", 0), 0u);
    EXPECT_NE(lines[5].find(", stopped false"), std::string::npos);

    EXPECT_THROW(LiveDraftCheck::run(dir / "missing.wav", dir / "system.wav", models.model,
                                     models.catalog->cacheDirectory(), std::nullopt, 1, [](const std::string&) {}),
                 std::exception);
    // Zero is accepted above, but a negative amount is an argument error.
    EXPECT_THROW(LiveDraftCheck::run(dir / "mic.wav", dir / "system.wav", models.model, models.catalog->cacheDirectory(),
                                     std::nullopt, -1, [](const std::string&) {}),
                 std::invalid_argument);
}

TEST(LiveSpeedCheck, TimesEachLivePieceOfAFile)
{
    // Without audio the factor stays finite: 0.5 s gives 500, as if the audio lasted 0.001 s.
    // Otherwise it is time spent over audio length, 3 / 30 = 0.1.
    EXPECT_DOUBLE_EQ((LiveSpeedCheck::Timing{0, 0.5}).realTimeFactor(), 500);
    EXPECT_DOUBLE_EQ((LiveSpeedCheck::Timing{30, 3}).realTimeFactor(), 0.1);

    test::TestModelFolder models;
    if (!models.make()) GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    test::TempDir dir;
    test::writeWav(dir / "long.wav", test::speechLike(600000));
    test::writeWav(dir / "short.wav", test::speechLike(100));
    const auto folder = models.catalog->cacheDirectory();

    std::vector<LiveSpeedCheck::Timing> reported;
    auto timings = LiveSpeedCheck::run(dir / "long.wav", models.model, folder,
                                       [&](const LiveSpeedCheck::Timing& t) { reported.push_back(t); });
    // 600000 samples are 37.5 s, enough for one cut between 25.05 and 34.95 s. What is left, at
    // most 12.45 s, is timed as a second piece, so the two lengths must add up to the file.
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(reported, timings);
    EXPECT_GE(timings[0].audioSeconds, 400800 / 16000.0);
    EXPECT_LE(timings[0].audioSeconds, 559200 / 16000.0);
    EXPECT_NEAR(timings[0].audioSeconds + timings[1].audioSeconds, 600000 / 16000.0, 1e-9);

    // A file far too short for a cut still gives one timing, and the callback may be left empty.
    timings = LiveSpeedCheck::run(dir / "short.wav", models.model, folder, {});
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_NEAR(timings[0].audioSeconds, 100 / 16000.0, 1e-12);

    EXPECT_THROW(LiveSpeedCheck::run(dir / "missing.wav", models.model, folder, {}), std::exception);
}

} // namespace
} // namespace vellumo
