/*
 * Checks that the delay text uses the singular for one minute and plural for five.
 */
#include "live/LiveCopy.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(LiveCopy, TheDelayReadsInTheFormOfItsNumber)
{
    EXPECT_EQ(LiveCopy::statusBehind(1), "1 minute behind");
    EXPECT_EQ(LiveCopy::statusBehind(5), "5 minutes behind");
}

} // namespace
} // namespace vellumo::ui
