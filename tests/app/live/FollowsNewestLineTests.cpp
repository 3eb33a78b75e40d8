#include "live/FollowsNewestLine.h"
#include "live/LiveCopy.h"
#include "live/LiveTranscriptPresentation.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(FollowsNewestLine, TheReaderFollowsWhileLessThanAboutALineFromTheEnd)
{
    const struct {
        double newestLine;
        double inset;
        double limit;
    } cases[] = {
        {10, 0, 16},  // a short line counts as 24
        {10, 40, 56}, // the live transcript's space under the newest line
        {60, 0, 52},  // a tall newest line widens the limit
        {24, 0, 16},
        {0, 0, 16},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(FollowsNewestLine::limit(c.newestLine, c.inset), c.limit) << c.newestLine << "+" << c.inset;
        // Strictly below the limit follows; at it, the reader has scrolled away.
        EXPECT_TRUE(FollowsNewestLine::isNear(c.limit - 0.5, c.newestLine, c.inset));
        EXPECT_FALSE(FollowsNewestLine::isNear(c.limit, c.newestLine, c.inset));
        EXPECT_TRUE(FollowsNewestLine::isNear(0, c.newestLine, c.inset));
    }
}

TEST(FollowsNewestLine, OnePointFromTheEndCountsAsAtTheEnd)
{
    EXPECT_FALSE(FollowsNewestLine::needsMove(0));
    EXPECT_FALSE(FollowsNewestLine::needsMove(1));
    EXPECT_TRUE(FollowsNewestLine::needsMove(1.5));
}

TEST(LiveSwitchNote, TheSwitchSaysWhyOnlyWhenTheRecordingRunsWithoutLiveText)
{
    using Reason = LiveTranscriptPresentation::SwitchReason;
    const struct {
        bool recording;
        Reason reason;
        std::string note;
    } cases[] = {
        {true, Reason::transcriptionOff, ""}, // the running live session decides, whatever the model says
        {true, Reason::needsWhisper, ""},
        {false, Reason::transcriptionOff, ui::LiveCopy::switchTranscriptionOff()},
        {false, Reason::needsWhisper, ui::LiveCopy::switchNeedsWhisper()},
        {false, Reason::none, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveTranscriptPresentation::switchNote(c.recording, c.reason), c.note)
            << c.recording << " " << int(c.reason);
    }
    EXPECT_NE(ui::LiveCopy::switchTranscriptionOff(), ui::LiveCopy::switchNeedsWhisper());
}

} // namespace
} // namespace vellumo
