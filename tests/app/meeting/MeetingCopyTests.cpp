#include "meeting/MeetingCopy.h"
#include "meeting/SummaryCopy.h"

#include "Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo::ui {
namespace {

TEST(MeetingCopy, ARunningJobWinsOverWhatExists)
{
    EXPECT_EQ(MeetingCopy::headerReview(true, true), MeetingCopy::headerReview(true, false));
    EXPECT_EQ(MeetingCopy::headerReview(true, true), Strings::localized("meeting.header.reviewing", "t"));
    EXPECT_EQ(MeetingCopy::headerReview(false, true), Strings::localized("meeting.header.reviewAgain", "t"));
    EXPECT_EQ(MeetingCopy::headerReview(false, false), Strings::localized("meeting.header.reviewNow", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(true, true), Strings::localized("meeting.header.summarising", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(false, true), Strings::localized("meeting.header.summariseAgain", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(false, false), Strings::localized("meeting.header.summarise", "t"));

    std::set<std::string> reasons;
    for (const auto pipeline : {SessionActivity::Pipeline::transcription, SessionActivity::Pipeline::review,
                                SessionActivity::Pipeline::summary, SessionActivity::Pipeline::semanticIndex})
        reasons.insert(MeetingCopy::busyReason(pipeline));
    EXPECT_EQ(reasons.size(), 4u);
    EXPECT_NE(MeetingCopy::lineNumber(1).find('1'), std::string::npos);
}

TEST(SummaryCopy, TheTopicsToggleReadsInTheFormOfItsNumber)
{
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 0), "Show All 0 Topics");
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 1), "Show 1 Topic");
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 12), "Show All 12 Topics");
    EXPECT_EQ(SummaryCopy::topicsToggle(true, 12), SummaryCopy::topicsToggle(true, 0));
}

TEST(SummaryCopy, EmptySectionsHaveTheirOwnTextExceptTopics)
{
    EXPECT_EQ(SummaryCopy::emptySection(SummarySection::topics), std::nullopt);
    std::set<std::string> texts;
    for (const auto section : {SummarySection::decisions, SummarySection::actions, SummarySection::questions}) {
        const auto text = SummaryCopy::emptySection(section);
        ASSERT_TRUE(text);
        texts.insert(*text);
    }
    EXPECT_EQ(texts.size(), 3u);
    const std::string keyPoints = SummaryCopy::keyPointCount(2, 9);
    EXPECT_LT(keyPoints.find('2'), keyPoints.find('9'));
}

} // namespace
} // namespace vellumo::ui
