#include "tokens/Avatar.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(Avatar, InitialsComeFromTheFirstTwoWords)
{
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> initials;
    };
    const std::vector<Case> cases{
        {"ada lovelace", "AL"},
        {"Mary Ann Smith", "MA"},
        {"Cher", "C"},
        {"  Grace\tHopper  ", "GH"},
        {"Jean\u00A0Luc", "JL"},             // a no-break space separates words too
        {"\u00DFtefan Weber", "SSW"},          // the sharp s upper-cases to two letters
        {"\u00E9milie du", "\u00C9D"},         // an accented first letter keeps its accent
        {"e\u0301lodie", "E\u0301"},           // a letter with a combining mark is one character
        {"\U0001F44B\U0001F3FD Ana", "\U0001F44B\U0001F3FDA"}, // the whole emoji sequence
        {"(Ops) Team", "(T"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Avatar::initials(c.name), c.initials) << (c.name ? *c.name : "(absent)");
    }
}

TEST(Avatar, RingsAndSizes)
{
    const Colors& light = Colors::light();
    EXPECT_EQ(Avatar::ringColor(Avatar::Ring::amber, light), light.highlight);
    EXPECT_EQ(Avatar::ringColor(Avatar::Ring::coral, light), light.accent);
    EXPECT_EQ(Avatar::ringColor(Avatar::Ring::counter, Colors::dark()), Colors::dark().counter);
    EXPECT_EQ(Avatar::ringColor(Avatar::Ring::none, light), light.borderHairline);
    EXPECT_EQ(Avatar::ringWidth(Avatar::Ring::none), 1);
    EXPECT_EQ(Avatar::ringWidth(Avatar::Ring::counter), 2);
    EXPECT_DOUBLE_EQ(36 * Avatar::initialsScale, 12.24);
    EXPECT_DOUBLE_EQ(36 * Avatar::glyphScale, 15.12);
    EXPECT_EQ(Avatar::ringNamed("counter"), Avatar::Ring::counter);
    EXPECT_FALSE(Avatar::ringNamed("Counter"));
}

} // namespace
} // namespace vellumo::ui
