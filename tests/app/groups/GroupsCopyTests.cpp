#include "groups/GroupsCopy.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(GroupsCopy, RecognisesTheDuplicateNameFailureWhateverTheName)
{
    for (const std::string name : {"S", "Sales", "Ünïcödé 名前", "%@", "“quoted”"})
        EXPECT_TRUE(GroupsCopy::isDuplicate(GroupsCopy::duplicate(name))) << name;
    EXPECT_FALSE(GroupsCopy::isDuplicate(GroupsCopy::duplicate("")));
    EXPECT_FALSE(GroupsCopy::isDuplicate(GroupsCopy::failureSave()));
    EXPECT_FALSE(GroupsCopy::isDuplicate(""));
}

} // namespace
} // namespace vellumo::ui
