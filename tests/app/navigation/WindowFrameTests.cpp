#include "navigation/AskPanelGeometry.h"
#include "navigation/NavigationFollowsRecording.h"
#include "navigation/NavigationModel.h"
#include "navigation/RailRows.h"
#include "navigation/SidebarDestinations.h"

#include "analytics/Analytics.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellumo {
namespace {

SessionActivity activity(const std::string& session, SessionActivity::Pipeline pipeline, SessionActivity::Stage stage,
                         std::optional<double> fraction = std::nullopt)
{
    return SessionActivity{session, pipeline, std::move(stage), fraction};
}

// The rail lists downloads first, then the running jobs newest meeting first and, within a
// meeting, in pipeline order; queued and power-waiting work has no row.
TEST(RailRows, DownloadsThenRunningJobsInOrder)
{
    using P = SessionActivity::Pipeline;
    const std::filesystem::path root = "/archive/Sessions";
    Session older;
    older.id = "2026-12-14 09.00.00";
    older.url = root / older.id;
    older.title = "Planning";
    Session newer;
    newer.id = "2026-12-15 10.00.00";
    newer.url = root / newer.id;
    newer.title = "Weekly sync";
    newer.startedAt = SystemTime{} + std::chrono::hours(24 * 365 * 56);

    const std::vector<SessionActivity> activities{
        activity(older.id, P::summary, SessionActivity::Stage::reducing()),
        activity(newer.id, P::review, SessionActivity::Stage::reviewing(1, 4), 0.25),
        activity(newer.id, P::transcription, SessionActivity::Stage::transcribing("mic", 2, 5), 0.4),
        activity(newer.id, P::summary, SessionActivity::Stage::queued(1)),
        activity(older.id, P::semanticIndex, SessionActivity::Stage::waitingForPower()),
    };
    const std::vector<ModelDownload> downloads{{ModelKey::diarizer(), std::nullopt, std::nullopt}};
    const auto items = RunningItem::list(downloads, activities, {older, newer}, root,
                                         [](const SessionActivity& a) {
                                             return a.pipeline == P::review ? JobPace::slow : JobPace::onPace;
                                         });
    const auto rows = railRows(items);

    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].isJob);
    EXPECT_EQ(rows[0].accessibilityId, "rail.download.diarizer");
    EXPECT_EQ(rows[0].title, ModelKey::diarizer().title());
    EXPECT_EQ(rows[0].label, rows[0].title);
    EXPECT_FALSE(rows[0].fraction.has_value()) << "a download without a fraction shows none";
    EXPECT_FALSE(rows[0].machineDescription.empty());

    const std::vector<std::pair<std::string, P>> jobs{
        {newer.id, P::transcription}, {newer.id, P::review}, {older.id, P::summary}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& row = rows[i + 1];
        SCOPED_TRACE(i);
        EXPECT_TRUE(row.isJob);
        EXPECT_EQ(row.folder, (root / jobs[i].first / "").string()) << "the job's folder as a directory";
        EXPECT_EQ(row.pipeline, jobs[i].second);
        EXPECT_TRUE(row.accessibilityId.empty());
    }
    EXPECT_EQ(rows[1].title, "Weekly sync");
    EXPECT_EQ(rows[1].fraction, 0.4);
    EXPECT_EQ(rows[1].label, activities[2].label());
    EXPECT_EQ(rows[2].pace, JobPace::slow);
    EXPECT_EQ(rows[3].title, "Planning");
}

// A job of a meeting the index does not list, with no title, is named by its folder.
TEST(RailRows, UnlistedMeetingIsNamedByItsFolder)
{
    const auto items = RunningItem::list(
        {}, {activity("2026-12-15 11.30.00", SessionActivity::Pipeline::transcription, SessionActivity::Stage::indexing())},
        {}, "/archive/Sessions", [](const SessionActivity&) { return JobPace::onPace; });
    const auto rows = railRows(items);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "2026-12-15 11.30.00");
    EXPECT_TRUE(railRows({}).empty());
}

TEST(RailRows, VoicesSectionFromOneUnnamedVoice)
{
    for (const auto& [count, shows] : std::vector<std::pair<long long, bool>>{{-1, false}, {0, false}, {1, true}, {7, true}}) {
        EXPECT_EQ(railShowsVoices(count), shows) << count;
    }
}

// The card grows out of the pill: centred on it when it fits, inside the right edge, never
// left of the left edge, its top 8 points above the pill's.
TEST(AskPanelGeometry, CardFollowsThePill)
{
    struct Case {
        double areaWidth, pillX, pillY;
        AskPanelGeometry::Frame card;
    };
    const std::vector<Case> cases{
        {1200, 600, 100, {240, 92, 720}},
        {1200, 1100, 100, {480, 92, 720}},
        {1200, 100, 100, {0, 92, 720}},
        {600, 300, 100, {0, 92, 600}},
        {1200, 600, 5, {240, 0, 720}},
        {0, 0, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AskPanelGeometry::card(c.areaWidth, c.pillX, c.pillY), c.card)
            << c.areaWidth << " " << c.pillX << " " << c.pillY;
    }
    EXPECT_EQ(AskPanelGeometry::catcherTop(100), 92);
    EXPECT_EQ(AskPanelGeometry::catcherTop(3), 0);
}

TEST(SidebarDestinations, FourDestinationsInOrder)
{
    const auto destinations = sidebarDestinations();
    ASSERT_EQ(destinations.size(), 4u);
    const std::vector<std::pair<NavigationArea, std::string>> expected{
        {NavigationArea::meetings, "list"}, {NavigationArea::people, "users"},
        {NavigationArea::groups, "layers"}, {NavigationArea::settings, "settings"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(destinations[i].area, expected[i].first);
        EXPECT_EQ(destinations[i].iconName, expected[i].second);
        EXPECT_FALSE(destinations[i].label.empty());
    }
    EXPECT_NE(sidebarRecordingContext(true, "Zoom").find("Zoom"), std::string::npos);
    EXPECT_NE(sidebarRecordingContext(false, "Zoom"), sidebarRecordingContext(true, "Zoom"));
}

class NavigationFollowsRecordingTest : public ::testing::Test {
protected:
    NavigationFollowsRecordingTest() { Analytics::install({}); }
    ~NavigationFollowsRecordingTest() override { Analytics::reset(); }
    NavigationModel navigation;
    NavigationFollowsRecording follows{navigation};
};

// The recorder covers the content when a recording starts and closes when it ends; with the
// live transcript on, the finished meeting opens.
TEST_F(NavigationFollowsRecordingTest, RecorderOpensAndClosesWithTheRecording)
{
    const std::string live = "2026-12-15 10.00.00";
    follows.update(false, std::nullopt, false);
    EXPECT_FALSE(navigation.showsRecorder()());

    follows.update(true, live, true);
    EXPECT_TRUE(navigation.showsRecorder()());
    EXPECT_EQ(navigation.liveMeeting()(), live);

    follows.update(false, live, true);
    EXPECT_FALSE(navigation.showsRecorder()());
    EXPECT_EQ(navigation.area()(), NavigationArea::meetings);
    EXPECT_EQ(navigation.meeting()(), live);
}

// Live transcript off at the start: no live meeting; switched on later, it is named; the
// recorder hidden by choosing another destination leaves the user there when it stops.
TEST_F(NavigationFollowsRecordingTest, LiveTranscriptSwitchedOnMidRecording)
{
    const std::string live = "2026-12-15 10.00.00";
    follows.update(false, std::nullopt, false);
    follows.update(true, live, false);
    EXPECT_TRUE(navigation.showsRecorder()());
    EXPECT_EQ(navigation.liveMeeting()(), std::nullopt);

    follows.update(true, live, true);
    EXPECT_EQ(navigation.liveMeeting()(), live);

    navigation.go(NavigationArea::people);
    EXPECT_FALSE(navigation.showsRecorder()());
    follows.update(false, live, true);
    EXPECT_EQ(navigation.area()(), NavigationArea::people);
    EXPECT_EQ(navigation.meeting()(), std::nullopt);
}

// The first report only learns the state; a window that appears during a recording shows
// the recorder; without one it changes nothing.
TEST_F(NavigationFollowsRecordingTest, FirstStateAndWindowAppearing)
{
    follows.windowAppeared();
    EXPECT_FALSE(navigation.showsRecorder()());
    follows.update(true, std::string("2026-12-15 10.00.00"), false);
    EXPECT_FALSE(navigation.showsRecorder()()) << "already recording when first told: no change";
    follows.windowAppeared();
    EXPECT_TRUE(navigation.showsRecorder()());
    EXPECT_EQ(navigation.liveMeeting()(), std::nullopt);
}

// A live session the model let go of before the recording ended (its meeting was deleted) is
// not opened; the recorder still closes.
TEST_F(NavigationFollowsRecordingTest, SessionLetGoBeforeTheEndIsNotOpened)
{
    const std::string live = "2026-12-15 10.00.00";
    follows.update(false, std::nullopt, false);
    follows.update(true, live, true);
    follows.update(true, std::nullopt, false);
    follows.update(false, std::nullopt, false);
    EXPECT_FALSE(navigation.showsRecorder()());
    EXPECT_EQ(navigation.meeting()(), std::nullopt);
}

} // namespace
} // namespace vellumo
