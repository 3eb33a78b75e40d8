#include "downloads/DownloadPace.h"
#include "downloads/ModelDownloadSizes.h"
#include "downloads/UnfinishedDownloads.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace std::chrono_literals;

TEST(DownloadPace, FollowsTheRateOfTheLastSecondsAndStartsOverWithTheDownload)
{
    DownloadPace pace;
    EXPECT_EQ(pace.perSecond(), std::nullopt);
    pace.add(0s, 0);
    pace.add(100ms, 1'000'000);
    EXPECT_EQ(pace.perSecond(), std::nullopt) << "too short a span to tell a rate";
    pace.add(1s, 10'000'000);
    ASSERT_TRUE(pace.perSecond());
    EXPECT_DOUBLE_EQ(*pace.perSecond(), 10'000'000);
    EXPECT_EQ(pace.secondsLeft(100'000'000), 9);
    EXPECT_EQ(pace.secondsLeft(5'000'000), 0) << "past the estimate: nothing left, never negative";

    // The rate falls: after the window only the recent samples count.
    for (int s = 2; s <= 12; ++s) pace.add(std::chrono::seconds(s), 10'000'000 + (s - 1) * 1'000'000.0);
    EXPECT_NEAR(*pace.perSecond(), 1'000'000, 1);

    pace.add(13s, 0); // a retry that started over
    EXPECT_EQ(pace.perSecond(), std::nullopt);
    EXPECT_EQ(pace.secondsLeft(1000), std::nullopt);

    // A stalled transfer has no time left to tell.
    DownloadPace stalled;
    stalled.add(0s, 0.5);
    stalled.add(2s, 0.5);
    EXPECT_EQ(stalled.perSecond(), 0.0);
    EXPECT_EQ(stalled.secondsLeft(1.0), std::nullopt);
}

TEST(DownloadPace, TheLinesReadSpeedTimeLeftAndWhatArrived)
{
    struct Case {
        std::optional<double> rate;
        std::optional<std::int64_t> left;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{2'000'000, 15, "2 MB/s · 15 seconds left"},
                                           {1'000'000, 600, "1 MB/s · About 10 minutes left"},
                                           {1'000'000, 0, "1 MB/s · 1 second left"},
                                           {12'400'000, 61, "12 MB/s · About 2 minutes left"},
                                           {100'000, 7200, "100 kB/s · About 2 hours left"},
                                           {400, 1, "1 kB/s · 1 second left"},
                                           {3'000'000, std::nullopt, "3 MB/s"},
                                           {std::nullopt, 10, ""}}) {
        EXPECT_EQ(downloadPaceText(c.rate, c.left, "en-US"), c.expected);
    }
    EXPECT_EQ(downloadSpeedText(2'500'000'000, "de-DE"), "2,5 GB/s");
    EXPECT_EQ(downloadPausedText(1'240'000'000, "en-US"), "Paused · 1.2 GB downloaded");
    EXPECT_EQ(downloadPausedText(0, "en-US"), "Paused · 0 MB downloaded");
}

TEST(ModelDownloadSizes, EveryModelHasItsEstimate)
{
    EXPECT_EQ(estimatedDownloadBytes(ModelKey::speech(TranscriptionEngineKind::parakeet)), 480'000'000);
    EXPECT_EQ(estimatedDownloadBytes(ModelKey::speech(TranscriptionEngineKind::whisper)), 1'100'000'000);
    EXPECT_EQ(estimatedDownloadBytes(ModelKey::speech(TranscriptionEngineKind::whisperF16)), 3'100'000'000);
    EXPECT_EQ(estimatedDownloadBytes(ModelKey::language(LanguageModelKind::qwen3_5_4b)), 3'000'000'000);
    EXPECT_EQ(estimatedDownloadBytes(ModelKey::language(LanguageModelKind::gemma4_12b)), 6'800'000'000);
    for (const auto& key : ModelKey::allCases()) EXPECT_GT(estimatedDownloadBytes(key), 0) << key.id();
}

TEST(UnfinishedDownloads, TheRecordOutlivesTheProgramAndShrugsOffABadFile)
{
    test::TempDir dir;
    const auto file = dir.path() / "nested" / "unfinished.json";
    {
        UnfinishedDownloads record(file);
        EXPECT_TRUE(record.ids().empty());
        record.add("speech.whisper-cpp");
        record.add("diarizer");
        record.add("diarizer");
        record.remove("embedding.none");
    }
    EXPECT_EQ(UnfinishedDownloads(file).ids(), (std::set<std::string>{"diarizer", "speech.whisper-cpp"}));
    {
        UnfinishedDownloads record(file);
        record.remove("diarizer");
    }
    EXPECT_EQ(UnfinishedDownloads(file).ids(), std::set<std::string>{"speech.whisper-cpp"});

    for (const std::string& damaged : {std::string("not json"), std::string("{\"a\":1}"), std::string("[1, \"\", \"ok\"]")}) {
        test::writeText(file, damaged);
        const auto ids = UnfinishedDownloads(file).ids();
        EXPECT_EQ(ids, damaged.find("ok") != std::string::npos ? std::set<std::string>{"ok"} : std::set<std::string>{})
            << damaged;
    }
}
