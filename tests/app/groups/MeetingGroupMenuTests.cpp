#include "groups/MeetingGroupMenu.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using Kind = MeetingGroupMenu::Row::Kind;

TEST(MeetingGroupMenu, TheCurrentGroupIsTheOneBearingTheIdElseUncategorised)
{
    const std::vector<MeetingGroup> groups{{"g1", "Planning", 0, "", ""}, {"g2", "Planning", 1, "", ""}};
    const std::string uncategorised = Strings::localized("meeting.group.uncategorised", "test");
    struct Case {
        std::optional<std::string> id;
        std::string label;
        std::vector<bool> ticks; // g1, g2, uncategorised
    };
    const std::vector<Case> cases{
        {std::nullopt, uncategorised, {false, false, true}},
        {std::string(MeetingGroup::unfiledID), uncategorised, {false, false, true}},
        {"deleted", uncategorised, {false, false, true}},
        {"g2", "Planning", {false, true, false}}, // same names, only the id's own row is ticked
    };
    for (const auto& c : cases) {
        const auto current = MeetingGroupMenu::current(groups, c.id);
        EXPECT_EQ(MeetingGroupMenu::label(current), c.label);
        const auto rows = MeetingGroupMenu::rows(groups, current);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0].isTicked, c.ticks[0]);
        EXPECT_EQ(rows[1].isTicked, c.ticks[1]);
        EXPECT_EQ(rows[2].kind, Kind::divider);
        EXPECT_EQ(rows[3].kind, Kind::uncategorised);
        EXPECT_EQ(rows[3].isTicked, c.ticks[2]);
        EXPECT_EQ(rows[4].kind, Kind::edit);
        EXPECT_FALSE(rows[4].isTicked);
    }
}

TEST(MeetingGroupMenu, WithoutGroupsTheMenuHoldsTheDividerUncategorisedAndEdit)
{
    const auto rows = MeetingGroupMenu::rows({}, std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "divider.groups");
    EXPECT_EQ(rows[1].title, Strings::localized("meeting.group.uncategorised", "test"));
    EXPECT_EQ(rows[2].title, Strings::localized("meeting.group.edit", "test"));
}

} // namespace
} // namespace vellumo
