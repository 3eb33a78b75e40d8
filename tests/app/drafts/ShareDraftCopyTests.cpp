#include "drafts/ShareDraftCopy.h"
#include "common/CopyFormatting.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(ShareDraftCopy, TheMinutesMetaLineJoinsThePartsItHas)
{
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'773'000'000));
    const std::string date = abbreviatedDate(start);
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 59, {}), std::nullopt);
    EXPECT_EQ(ShareDraftCopy::minutesMeta(start, 59, {}), date);
    EXPECT_EQ(ShareDraftCopy::minutesMeta(start, 60, {}), date + " \u00B7 " + abbreviatedHoursAndMinutes(60));
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 0, {"Ana", "Ben", "Cy"}), conjunctionList({"Ana", "Ben", "Cy"}));
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 0, {"Ana"}), "Ana");

    const std::string oneMinute = abbreviatedHoursAndMinutes(60);
    EXPECT_NE(oneMinute.find('1'), std::string::npos);
    EXPECT_EQ(abbreviatedHoursAndMinutes(3600), abbreviatedTimeSpan(3600, TimeUnit::hour));
    const std::string hourAndMinute = abbreviatedHoursAndMinutes(3660);
    EXPECT_NE(hourAndMinute.find(abbreviatedTimeSpan(3600, TimeUnit::hour)), std::string::npos);
    EXPECT_EQ(abbreviatedHoursAndMinutes(59), "");

    const MinutesLabels labels = ShareDraftCopy::minutesHeadings();
    EXPECT_EQ(labels, (MinutesLabels{ShareDraftCopy::minutesAttendees(), ShareDraftCopy::minutesDecisions(),
                                     ShareDraftCopy::minutesActions(), ShareDraftCopy::minutesQuestions()}));
}

} // namespace
} // namespace vellumo::ui
