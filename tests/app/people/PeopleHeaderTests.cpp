#include "people/PeopleHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellumo {
namespace {

// The header folds once the naming card has scrolled by the room the fold gives back (the
// identity's height and 28 points), opens only 24 points short of that, and tells its band.
TEST(PeopleHeader, FoldsAtTheReachAndOpensOnlyBelowTheHysteresis)
{
    PeopleHeader header;
    ASSERT_TRUE(header.setIdentityHeight(52)); // reach 80
    struct Step {
        double offset;
        bool screenReader;
        bool changed;
        bool collapsed;
        double band;
    };
    for (const Step& step : std::vector<Step>{{0, false, false, false, 0},
                                              {79.5, false, false, false, 0},
                                              {80, false, true, true, 80},
                                              {200, false, false, true, 80},
                                              {56, false, false, true, 80},
                                              {55.9, false, true, false, 0},
                                              {120, true, false, false, 0},
                                              {120, false, true, true, 80},
                                              {120, true, true, false, 0}}) {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(header.scrolled(step.offset, step.screenReader), step.changed);
        EXPECT_EQ(header.isCollapsed(), step.collapsed);
        EXPECT_EQ(header.cardTopPadding(), step.band);
    }
}

TEST(PeopleHeader, NeverFoldsUnmeasuredOrTooSmallAndKeepsTheOpenHeightWhileFolded)
{
    PeopleHeader header;
    EXPECT_FALSE(header.scrolled(1000, false)) << "nothing measured yet";
    EXPECT_FALSE(header.isCollapsed());
    header.setIdentityHeight(19); // reach 47: under the least fold worth making
    EXPECT_FALSE(header.scrolled(1000, false));

    header.setIdentityHeight(60);
    EXPECT_TRUE(header.scrolled(88, false));
    EXPECT_FALSE(header.setIdentityHeight(0)) << "a folded identity measures nothing";
    EXPECT_EQ(header.identityHeight(), 60);
    EXPECT_EQ(header.cardTopPadding(), 88);

    EXPECT_TRUE(header.expand());
    EXPECT_FALSE(header.expand());
    EXPECT_EQ(header.cardTopPadding(), 0);
}

} // namespace
} // namespace vellumo
