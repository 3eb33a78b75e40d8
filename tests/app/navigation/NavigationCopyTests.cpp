#include "navigation/NavigationCopy.h"

#include <gtest/gtest.h>

#include <functional>

namespace vellumo::ui {
namespace {

TEST(NavigationCopy, EveryPlainGetterResolvesToText)
{
    // A key the catalogue lacks comes back as the key itself.
    const std::vector<std::pair<const char*, std::function<std::string()>>> getters{
        {"menu.about", MenuBarCopy::about},
        {"menubar.openVellumo", MenuBarCopy::openVellumo},
        {"menubar.quit", MenuBarCopy::quit},
        {"update.check", MenuBarCopy::checkForUpdates},
        {"action.copy", MenuBarCopy::copy},
        {"menu.selectAll", MenuBarCopy::selectAll},
        {"menubar.status.idle.title", MenuBarStatusCopy::statusIdleTitle},
        {"menubar.status.unsaved.body", MenuBarStatusCopy::statusUnsavedBody},
        {"menubar.status.blocked.body", MenuBarStatusCopy::statusBlockedBody},
        {"menubar.mark.microphoneBlocked", MenuBarStatusCopy::markMicrophoneBlocked},
        {"menubar.mark.unavailable", MenuBarStatusCopy::markUnavailable},
        {"navigation.backToMeetings", NavigationCopy::backToMeetings},
        {"sidebar.recordNow", SidebarCopy::recordNow},
        {"meetings.groupFilter.any", MeetingsListCopy::groupFilterAny},
        {"rail.voices.message", RailCopy::voicesMessage},
        {"meetings.filter.hasRecording", MeetingsFilterCopy::hasRecording},
        {"meetings.search.matchedIn", MeetingsSearchCopy::matchedIn},
    };
    for (const auto& [key, getter] : getters) {
        const std::string text = getter();
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text, key) << key;
    }
}

TEST(NavigationCopy, FormatGettersFillTheirValuesInOrder)
{
    EXPECT_NE(MenuBarStatusCopy::recordingStartedBy("Zoom").find("Zoom"), std::string::npos);
    EXPECT_NE(MenuBarStatusCopy::markRecordingElapsed("12:04").find("12:04"), std::string::npos);
    const std::string pill = MeetingsFilterCopy::pill(MeetingsFilterCopy::allDates(), 42);
    EXPECT_LT(pill.find(MeetingsFilterCopy::allDates()), pill.find("42"));
    EXPECT_NE(MeetingsFilterCopy::label(pill).find(pill), std::string::npos);
    const std::string footer = MeetingsFilterCopy::footer("3–9 March", "5 meetings");
    EXPECT_LT(footer.find("3–9 March"), footer.find("5 meetings"));
    const std::string chip = MeetingsSearchCopy::facetChip("Summaries", 7);
    EXPECT_LT(chip.find("Summaries"), chip.find('7'));
}

TEST(PaceCopy, TheNoteAndItsHalvesAgreeForEveryPace)
{
    struct Case {
        JobPace pace;
        std::optional<std::string> line;
        std::optional<std::string> advice;
    };
    const std::vector<Case> cases{
        {JobPace::onPace, std::nullopt, std::nullopt},
        {JobPace::slow, PaceCopy::slower(), std::nullopt},
        {JobPace::verySlow, PaceCopy::muchSlower(), PaceCopy::advice()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaceCopy::line(c.pace), c.line);
        EXPECT_EQ(PaceCopy::adviceLine(c.pace), c.advice);
        EXPECT_EQ(PaceCopy::note(c.pace), std::make_pair(c.line, c.advice));
    }
    EXPECT_NE(PaceCopy::slower(), PaceCopy::muchSlower());
}

TEST(MeetingsSearchCopy, TheChipActionSaysWhetherTheChipHasHits)
{
    EXPECT_EQ(MeetingsSearchCopy::chipAction(true), MeetingsSearchCopy::showOnly());
    EXPECT_EQ(MeetingsSearchCopy::chipAction(false), MeetingsSearchCopy::noneHere());
    EXPECT_NE(MeetingsSearchCopy::showOnly(), MeetingsSearchCopy::noneHere());
}

} // namespace
} // namespace vellumo::ui
