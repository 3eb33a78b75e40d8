#include "people/PeopleCopy.h"

#include "Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo::ui {
namespace {

TEST(PeopleCopy, ChoicesAndOptionalValues)
{
    std::set<std::string> failures;
    for (const auto action : {PeopleAction::rename, PeopleAction::merge, PeopleAction::status, PeopleAction::remove, PeopleAction::move})
        failures.insert(PeopleCopy::shortFailure(action));
    EXPECT_EQ(failures.size(), 5u);

    const std::string meetings = PeopleCopy::countMeetings(3);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, true).find(meetings), std::string::npos);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, false).find(meetings), std::string::npos);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, true), PeopleCopy::heardInLine(meetings, false));

    EXPECT_EQ(VoiceSampleCopy::count(std::nullopt, 4), std::nullopt);
    EXPECT_EQ(VoiceSampleCopy::count(2, std::nullopt), std::nullopt);
    const std::optional<std::string> count = VoiceSampleCopy::count(2, 4);
    ASSERT_TRUE(count);
    EXPECT_LT(count->find('2'), count->find('4'));
    EXPECT_EQ(VoiceSampleCopy::footer("Weekly sync", std::nullopt), "Weekly sync");
    const std::string footer = VoiceSampleCopy::footer("Weekly sync", "Tuesday");
    EXPECT_LT(footer.find("Weekly sync"), footer.find("Tuesday"));
    EXPECT_EQ(RecordingCopy::start(), Strings::localized("menubar.recording.start", "t"));
}

} // namespace
} // namespace vellumo::ui
