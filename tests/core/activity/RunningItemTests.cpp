/*
 * Checks how model downloads and session activities are merged into one list of running items.
 * Both tests call RunningItem::list and then look at the order, the ids and the value that each
 * entry wraps. Downloads come first and running jobs follow. An activity that waits gives no job,
 * but one that waits for a named model can add a download entry for that model.
 */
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
    // This download has neither a fraction nor a detail, and it is listed all the same.
    EXPECT_EQ(items[1].id(), "download#diarizer");
    EXPECT_EQ(items[2].id(), "job#2025.03.05-1000#summary");
    ASSERT_TRUE(items[0].asDownload());
    EXPECT_EQ(*items[0].asDownload(), downloads[0]);
    ASSERT_TRUE(items[2].asJob());
    // The trailing slash matters: std::filesystem::path compares element by element, so the same
    // folder without the slash would be unequal.
    EXPECT_EQ(items[2].asJob()->url, std::filesystem::path("/data/Sessions/2025.03.05-1000/"));

    auto onlyDownloads = RunningItem::list(downloads, {}, {}, "/data/Sessions", onPace);
    ASSERT_EQ(onlyDownloads.size(), 2u);
    EXPECT_NE(onlyDownloads[0], onlyDownloads[1]);
    // Entries compare by content, so the same download gives an equal entry in a separate call,
    // whether or not jobs are listed beside it.
    EXPECT_EQ(onlyDownloads[0], items[0]);
}

// While meetings wait for a model whose download failed, the list shows that model (no bar:
// nothing downloads) instead of "nothing running"; once its download runs again, that entry
// is the only one.
TEST(RunningItem, AModelThatMeetingsWaitForIsListedOnceWhileNoDownloadOfItRuns)
{
    auto onPace = [](const SessionActivity&) { return JobPace::onPace; };
    // Two meetings wait for the same model and a third names no model, so three activities come
    // down to a single entry.
    std::vector<SessionActivity> waiting{
        {"2025.03.05-1000", Pipeline::transcription, Stage::waitingForModel(ModelKey::diarizer()), {}},
        {"2025.03.06-0800", Pipeline::transcription, Stage::waitingForModel(ModelKey::diarizer()), {}},
        {"2025.03.07-0800", Pipeline::transcription, Stage::waitingForModel(), {}},
    };
    auto items = RunningItem::list({}, waiting, {}, "/data/Sessions", onPace);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].asDownload());
    EXPECT_EQ(items[0].asDownload()->key, ModelKey::diarizer());
    EXPECT_TRUE(items[0].asDownload()->waiting);
    EXPECT_EQ(items[0].asDownload()->fraction, std::nullopt);
    EXPECT_TRUE(items[0].asDownload()->detail.has_value());

    const ModelDownload running{ModelKey::diarizer(), 0.1, std::string("Downloading")};
    // The real download takes the place of the waiting entry: the result equals `running`, with
    // its fraction of 0.1.
    items = RunningItem::list({running}, waiting, {}, "/data/Sessions", onPace);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(*items[0].asDownload(), running);
}
