#include "navigation/NavigationModel.h"

#include "RecordingAnalyticsSink.h"
#include "analytics/Analytics.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

// Counts the notifications of every observed property and keeps the "pane.viewed" panes.
class NavigationModelTest : public ::testing::Test {
protected:
    NavigationModelTest()
    {
        Analytics::install({sink});
        model.area().observe([this](const NavigationArea&) { ++told["area"]; });
        model.meeting().observe([this](const auto&) { ++told["meeting"]; });
        model.listAnchor().observe([this](const auto&) { ++told["listAnchor"]; });
        model.showsRecorder().observe([this](const bool&) { ++told["showsRecorder"]; });
        model.liveMeeting().observe([this](const auto&) { ++told["liveMeeting"]; });
        model.stopHandover().observe([this](const auto&) { ++told["stopHandover"]; });
    }
    ~NavigationModelTest() override { Analytics::reset(); }

    std::vector<std::string> panes()
    {
        Analytics::flush();
        std::vector<std::string> out;
        for (const auto& record : sink->records()) {
            EXPECT_EQ(record.name, "pane.viewed");
            out.push_back(record.properties.at("pane").tokenValue().rawValue);
        }
        return out;
    }
    static TranscriptFocus handover(const std::string& session, std::int64_t ms)
    {
        return TranscriptFocus::make(session, ms, TranscriptFocus::Placement::handover(false));
    }

    std::shared_ptr<test::RecordingAnalyticsSink> sink = std::make_shared<test::RecordingAnalyticsSink>();
    NavigationModel model;
    std::map<std::string, int> told;
};

TEST_F(NavigationModelTest, StartsOnTheMeetingsListAndGoingElsewhereKeepsTheOpenMeeting)
{
    EXPECT_EQ(model.area()(), NavigationArea::meetings);
    EXPECT_FALSE(model.meeting()() || model.listAnchor()() || model.liveMeeting()() || model.stopHandover()());
    EXPECT_FALSE(model.showsRecorder()());
    EXPECT_FALSE(model.showsMeetingDetail());

    model.openMeeting("a");
    EXPECT_TRUE(model.showsMeetingDetail());
    model.go(NavigationArea::people);
    EXPECT_EQ(model.meeting()(), "a");
    EXPECT_FALSE(model.showsMeetingDetail());
    model.go(NavigationArea::meetings);
    EXPECT_TRUE(model.showsMeetingDetail());
    // Settings twice is one view; opening a meeting from elsewhere is none.
    model.go(NavigationArea::settings);
    model.go(NavigationArea::settings);
    model.openMeeting("b");
    EXPECT_EQ(model.area()(), NavigationArea::meetings);
    EXPECT_EQ(panes(), (std::vector<std::string>{"people", "meetings", "settings"}));
}

TEST_F(NavigationModelTest, ChoosingMeetingsAgainReturnsToTheListUnlessItOnlyUncoversTheRecorder)
{
    model.setListAnchor("a");
    model.openMeeting("a");
    model.setStopHandover(handover("a", 1000));
    model.showRecorder("live");
    // The recorder forgot the handover; put one back to see what the tap keeps.
    model.setStopHandover(handover("a", 1000));
    model.go(NavigationArea::meetings);
    EXPECT_FALSE(model.showsRecorder()());
    EXPECT_EQ(model.meeting()(), "a");
    EXPECT_TRUE(model.stopHandover()());

    model.go(NavigationArea::meetings);
    EXPECT_FALSE(model.meeting()());
    EXPECT_FALSE(model.stopHandover()());
    EXPECT_EQ(model.listAnchor()(), "a");
    EXPECT_TRUE(panes().empty());
}

TEST_F(NavigationModelTest, OpeningAMeetingKeepsOnlyItsOwnHandover)
{
    model.setStopHandover(handover("a", 1000));
    model.openMeeting("a");
    EXPECT_TRUE(model.stopHandover()());
    model.openMeeting("b");
    EXPECT_FALSE(model.stopHandover()());
}

TEST_F(NavigationModelTest, ClosingTheRecorderOpensTheFinishedMeetingAtTheReadersPlace)
{
    // Texts stand for meeting identifiers; null for none.
    struct Case {
        const char* name;
        const char* shown;   // what showRecorder was given
        bool uncovered;      // the user tapped a destination meanwhile
        const char* placeIn; // the session of the reader's place
        const char* opened;  // the meeting open afterwards
        bool handedOver;
    };
    const auto optional = [](const char* text) {
        return text ? std::optional<std::string>(text) : std::optional<std::string>();
    };
    const std::vector<Case> cases{
        {"shown with its place", "a", false, "a", "a", true},
        {"shown without a meeting", nullptr, false, "a", nullptr, false},
        {"uncovered meanwhile", "a", true, "a", nullptr, false},
        {"place of another session", "a", false, "b", "a", false},
        {"no place", "a", false, nullptr, "a", false},
    };
    for (const auto& c : cases) {
        NavigationModel fresh;
        fresh.go(NavigationArea::people);
        fresh.showRecorder(optional(c.shown));
        std::optional<TranscriptFocus> place;
        if (c.placeIn) place = TranscriptFocus::make(c.placeIn, 42'000, TranscriptFocus::Placement::handover(true));
        fresh.setRecorderPlace(place);
        if (c.uncovered) fresh.go(NavigationArea::settings);
        fresh.closeRecorder(std::string("a"));
        EXPECT_FALSE(fresh.showsRecorder()()) << c.name;
        EXPECT_FALSE(fresh.liveMeeting()()) << c.name;
        EXPECT_FALSE(fresh.recorderPlace()) << c.name;
        EXPECT_EQ(fresh.meeting()(), optional(c.opened)) << c.name;
        EXPECT_EQ(fresh.area()(), c.opened ? NavigationArea::meetings : c.uncovered ? NavigationArea::settings
                                                                                     : NavigationArea::people)
            << c.name;
        EXPECT_EQ(fresh.stopHandover()().has_value(), c.handedOver) << c.name;
        if (c.handedOver) {
            EXPECT_EQ(fresh.stopHandover()(), place) << c.name;
        }
    }
}

TEST_F(NavigationModelTest, EqualWritesTellNobodyButEveryNewFocusDoes)
{
    model.setMeeting("a");
    model.setMeeting("a");
    model.showRecorder(std::nullopt);
    model.showRecorder(std::nullopt);
    EXPECT_EQ(told["meeting"], 1);
    EXPECT_EQ(told["showsRecorder"], 1);
    EXPECT_EQ(told["liveMeeting"], 0);

    const auto focus = handover("a", 1000);
    model.setStopHandover(focus);
    model.setStopHandover(focus);
    EXPECT_EQ(told["stopHandover"], 1);
    // The same place asked again is a new request.
    model.setStopHandover(handover("a", 1000));
    EXPECT_EQ(told["stopHandover"], 2);
    // The reader's place is never observed.
    model.setRecorderPlace(handover("a", 2000));
    EXPECT_EQ(told["stopHandover"], 2);
    EXPECT_EQ(told["area"], 0);
}

TEST_F(NavigationModelTest, ADeletedMeetingIsLetGoOfAndTheAnchorOnlyWhenItNamedIt)
{
    model.setListAnchor("b");
    model.openMeeting("a");
    model.setStopHandover(handover("a", 5));
    model.meetingRemoved("a");
    EXPECT_FALSE(model.meeting()());
    EXPECT_FALSE(model.stopHandover()());
    EXPECT_EQ(model.listAnchor()(), "b");
    model.meetingRemoved("b");
    EXPECT_FALSE(model.listAnchor()());
}

TEST(NearestLineIndex, PicksTheNearestStartAndTheEarlierOnATie)
{
    const std::vector<std::int64_t> starts{0, 1000, 2000};
    EXPECT_EQ(nearestLineIndex(1500, starts), 1u);
    EXPECT_EQ(nearestLineIndex(1501, starts), 2u);
    EXPECT_EQ(nearestLineIndex(5000, starts), 2u);
    EXPECT_EQ(nearestLineIndex(-300, starts), 0u);
    EXPECT_EQ(nearestLineIndex(0, {}), std::nullopt);
}

} // namespace
} // namespace vellumo
