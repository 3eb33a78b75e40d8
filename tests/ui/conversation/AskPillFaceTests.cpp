/*
 * Checks when a typed question may be sent and what the collapsed pill shows while idle, answered
 * or answering. Expected wording is built from Strings keys rather than fixed text, so a reworded
 * translation does not break the tests. Both functions under test take plain values and return a
 * result, so no widget has to be created.
 */
#include "conversation/AskPillFace.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace ask_pill_face_tests {

TEST(AskPill, SubmitsOnlyRealTextWhileEnabledAndIdle)
{
    struct Case {
        std::string draft;
        bool enabled, working, expected;
    };
    // The "x" rows change one flag at a time, so either flag alone must block sending. The é row
    // must still count as text after trimming.
    const std::vector<Case> cases{
        {"When is the launch?", true, false, true}, {" \n\t ", true, false, false}, {"", true, false, false},
        {"x", false, false, false},                 {"x", true, true, false},       {"\n  é  \n", true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(askCanSubmit(c.draft, c.enabled, c.working), c.expected) << "[" << c.draft << "]" << c.enabled << c.working;
}

TEST(AskPill, CollapsedLabelPerState)
{
    using T = AskPillLabel::Trailing;
    const auto idle = askPillLabel("idle", "", 0, false, 0);
    EXPECT_EQ(idle, (AskPillLabel{askPlaceholder(), T::shortcut, {}, false, false}));
    const auto answered = askPillLabel("answered", "", 0, false, 3);
    EXPECT_EQ(answered.text, askPlaceholder());
    EXPECT_EQ(answered.trailing, T::unread);
    EXPECT_EQ(answered.trailingText, Strings::plural("ask.pill.answeredCount", "test", 3));
    // One and three answers must read differently, which proves the count reaches the text.
    EXPECT_NE(answered.trailingText, askPillLabel("answered", "", 0, false, 1).trailingText);
    const auto answering = askPillLabel("answering", "Who owns the launch?", 42, false, 0);
    EXPECT_EQ(answering.text, Strings::format("ask.pill.answering", "test", {"Who owns the launch?"}));
    EXPECT_EQ(answering.trailingText, Strings::format("ask.pill.elapsed", "test", {42LL}));
    EXPECT_TRUE(answering.isMachine);
    EXPECT_FALSE(answering.isSlow);
    const auto slow = askPillLabel("answering", "Who owns the launch?", 95, true, 0);
    EXPECT_EQ(slow.trailingText, Strings::format("ask.pill.elapsedSlow", "test", {95LL}));
    EXPECT_TRUE(slow.isSlow);
}

} // namespace ask_pill_face_tests
} // namespace vellumo::ui
