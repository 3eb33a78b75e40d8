#include "activity/RunningItem.h"

#include <gtest/gtest.h>

using namespace vellumo;
using Stage = SessionActivity::Stage;
using Pipeline = SessionActivity::Pipeline;

TEST(RunningItem, DownloadsComeFirstThenRunningJobs)
{
    auto onPace = [](const SessionActivity&) { return JobPace::onPace; };
    EXPECT_TRUE(RunningItem::list({}, {}, {}, "/data/Sessions", onPace).empty());

    std::vector<ModelDownload> downloads{
        {ModelKey::speech(TranscriptionEngineKind::whisperF16), 0.25, "Downloading"},
        {ModelKey::diarizer(), std::nullopt, std::nullopt},
    };
    std::vector<SessionActivity> activities{
        {"2025.03.05-1000", Pipeline::summary, Stage::summarizingChunk(1, 3), {}},
        {"2025.03.06-0800", Pipeline::review, Stage::queued(1), {}},
    };
    auto items = RunningItem::list(downloads, activities, {}, "/data/Sessions", onPace);
    ASSERT_EQ(items.size(), 3u);
    // Downloads keep the hub's order; queued work has no entry.
    EXPECT_EQ(items[0].id(), "download#speech.whisper-cpp-f16");
    EXPECT_EQ(items[1].id(), "download#diarizer");
    EXPECT_EQ(items[2].id(), "job#2025.03.05-1000#summary");
    ASSERT_TRUE(items[0].asDownload());
    EXPECT_EQ(*items[0].asDownload(), downloads[0]);
    ASSERT_TRUE(items[2].asJob());
    EXPECT_EQ(items[2].asJob()->url, std::filesystem::path("/data/Sessions/2025.03.05-1000/"));

    auto onlyDownloads = RunningItem::list(downloads, {}, {}, "/data/Sessions", onPace);
    ASSERT_EQ(onlyDownloads.size(), 2u);
    EXPECT_NE(onlyDownloads[0], onlyDownloads[1]);
    EXPECT_EQ(onlyDownloads[0], items[0]);
}
