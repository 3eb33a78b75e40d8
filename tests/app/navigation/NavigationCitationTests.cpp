#include "navigation/NavigationModel.h"

#include "RecordingAnalyticsSink.h"
#include "analytics/Analytics.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

class NavigationCitationTest : public ::testing::Test {
protected:
    NavigationCitationTest() { Analytics::install({std::make_shared<test::RecordingAnalyticsSink>()}); }
    ~NavigationCitationTest() override { Analytics::reset(); }
    NavigationModel model;
};

TEST_F(NavigationCitationTest, ACitationOpensItsMeetingWithTheFocusPendingUntilUsed)
{
    model.go(NavigationArea::people);
    model.setShowsRecorder(true);
    int told = 0;
    model.transcriptFocus().observe([&](const auto&) { ++told; });

    const TranscriptFocus cited = TranscriptFocus::make("2025-03-11 10.00.00", 61'000, TranscriptFocus::Placement::citation(), "them-1");
    model.openAt(cited);
    EXPECT_EQ(model.area()(), NavigationArea::meetings);
    EXPECT_EQ(model.meeting()(), "2025-03-11 10.00.00");
    EXPECT_FALSE(model.showsRecorder()()) << "the recorder gives way to the cited meeting";
    ASSERT_TRUE(model.transcriptFocus()());
    EXPECT_EQ(*model.transcriptFocus()(), cited);
    EXPECT_EQ(told, 1);

    // The same place cited again is a new request, so the page moves there again.
    const TranscriptFocus again = TranscriptFocus::make("2025-03-11 10.00.00", 61'000, TranscriptFocus::Placement::citation(), "them-1");
    model.openAt(again);
    EXPECT_EQ(told, 2);
    EXPECT_NE(model.transcriptFocus()()->request, cited.request);

    model.clearTranscriptFocus();
    EXPECT_FALSE(model.transcriptFocus()());
    model.clearTranscriptFocus();
    EXPECT_EQ(told, 3) << "clearing what is already clear tells nobody";
}

} // namespace
} // namespace vellumo
