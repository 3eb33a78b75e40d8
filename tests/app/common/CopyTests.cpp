/*
 * Checks the wording chosen for confirmation dialogs and the matcher that tells whether a text was
 * made from a template. Expected texts are mostly looked up by key, so rewording a string does not
 * fail these tests while choosing the wrong key does. The two tests share no state.
 */
#include "common/Confirmations.h"
#include "common/CopyFormatting.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(Confirmations, BuildersChooseTheirBodyAndConfirm)
{
    // An unknown count and a count of zero are separate cases: nullopt must not read as "none".
    EXPECT_EQ(Confirmations::deleteGroup("Sales", std::nullopt).body, Strings::localized("confirm.deleteGroup.bodyUnknown", "t"));
    EXPECT_EQ(Confirmations::deleteGroup("Sales", 0).body, Strings::localized("confirm.deleteGroup.bodyNone", "t"));
    EXPECT_EQ(Confirmations::deleteGroup("Sales", 1).body, Strings::plural("confirm.deleteGroup.bodyCounted", "t", 1));
    EXPECT_NE(Confirmations::deleteGroup("Sales", 1).body, Confirmations::deleteGroup("Sales", 2).body);
    EXPECT_NE(Confirmations::deleteGroup("Sales", 1).title.find("Sales"), std::string::npos);

    const ConfirmationCopy before = Confirmations::moveVoice("Speaker 2", "Weekly sync", std::nullopt, false);
    EXPECT_EQ(before.confirm, Strings::localized("confirm.moveVoice.move", "t"));
    EXPECT_NE(before.title.find("Weekly sync"), std::string::npos);
    EXPECT_NE(before.body.find("Speaker 2"), std::string::npos);
    // With a target name, the last argument picks between creating the target and moving to it;
    // without a name, the plain "move" label is used.
    EXPECT_EQ(Confirmations::moveVoice("Speaker 2", "Weekly sync", "Mia", true).confirm,
              Strings::format("confirm.moveVoice.createAndMove", "t", {"Mia"}));
    EXPECT_EQ(Confirmations::moveVoice("Speaker 2", "Weekly sync", "Mia", false).confirm,
              Strings::format("confirm.moveVoice.moveTo", "t", {"Mia"}));
    EXPECT_EQ(Confirmations::mergeVoice("Speaker 2", std::nullopt).confirm, Strings::localized("confirm.mergeVoice.merge", "t"));

    const ConfirmationCopy all = Confirmations::deleteAll(7);
    // The count must reach the title, the body and the button alike.
    for (const std::string& text : {all.title, all.body, all.confirm})
        EXPECT_NE(text.find('7'), std::string::npos) << text;
    EXPECT_EQ(Confirmations::deletePerson("Ana", true), Confirmations::deletePerson("Ana", true));
    EXPECT_NE(Confirmations::deletePerson("Ana", true), Confirmations::deletePerson("Ana", false));
}

TEST(CopyFormatting, ATemplateWithoutItsPlaceholderRecognisesNothing)
{
    const std::string_view marker = "\xEF\xBF\xBC";
    // Without a marker there is nothing to fill, so even a text identical to the template is
    // refused.
    EXPECT_FALSE(fillsTemplate("A group has that name.", marker, "A group has that name."));
    EXPECT_FALSE(fillsTemplate("A group has that name.", marker, "A group has that name. Sales"));
    EXPECT_TRUE(fillsTemplate("Group \xEF\xBF\xBC exists", marker, "Group é exists"));
    // "Group " and " exists" both match here, but nothing is left between them, and an empty
    // filling does not count.
    EXPECT_FALSE(fillsTemplate("Group \xEF\xBF\xBC exists", marker, "Group  exists"));
}

} // namespace
} // namespace vellumo::ui
