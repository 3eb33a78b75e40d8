#include "shell/QuitWatchdog.h"

#include "foundation/ExitDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace vellumo {
namespace {

// A quit that hangs ends with a failure status that names the step it hung in, so the session
// manager and a test see the hang instead of a clean exit.
TEST(QuitWatchdogDeathTest, AStuckQuitEndsWithItsOwnStatusAndNamesTheStepStillRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_NE(stuckQuitExitCode, 0);
    EXPECT_EXIT(
        {
            ExitDeadline deadline;
            deadline.arm(std::chrono::milliseconds(10), stuckQuitExitCode, endStuckQuit);
            QuitSteps::enter("stopping the recorders");
            std::promise<void> never;
            never.get_future().wait();
        },
        ::testing::ExitedWithCode(stuckQuitExitCode), "quitting took too long \\(still stopping the recorders\\)");
}

} // namespace
} // namespace vellumo
