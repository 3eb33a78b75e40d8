#include "meetings/MeetingsCopy.h"

#include <gtest/gtest.h>

#include <functional>

namespace vellumo::ui {
namespace {

TEST(MeetingsCopy, EveryPlainGetterResolvesToText)
{
    // A key the catalogue lacks comes back as the key itself.
    const std::vector<std::pair<const char*, std::function<std::string()>>> getters{
        {"meetings.groupFilter.any", MeetingsListCopy::groupFilterAny},
        {"meetings.filter.hasRecording", MeetingsFilterCopy::hasRecording},
        {"meetings.search.matchedIn", MeetingsSearchCopy::matchedIn},
    };
    for (const auto& [key, getter] : getters) {
        const std::string text = getter();
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text, key) << key;
    }
}

TEST(MeetingsCopy, FormatGettersFillTheirValuesInOrder)
{
    const std::string pill = MeetingsFilterCopy::pill(MeetingsFilterCopy::allDates(), 42);
    EXPECT_LT(pill.find(MeetingsFilterCopy::allDates()), pill.find("42"));
    EXPECT_NE(MeetingsFilterCopy::label(pill).find(pill), std::string::npos);
    const std::string footer = MeetingsFilterCopy::footer("3–9 March", "5 meetings");
    EXPECT_LT(footer.find("3–9 March"), footer.find("5 meetings"));
    const std::string chip = MeetingsSearchCopy::facetChip("Summaries", 7);
    EXPECT_LT(chip.find("Summaries"), chip.find('7'));
}

TEST(MeetingsSearchCopy, TheChipActionSaysWhetherTheChipHasHits)
{
    EXPECT_EQ(MeetingsSearchCopy::chipAction(true), MeetingsSearchCopy::showOnly());
    EXPECT_EQ(MeetingsSearchCopy::chipAction(false), MeetingsSearchCopy::noneHere());
    EXPECT_NE(MeetingsSearchCopy::showOnly(), MeetingsSearchCopy::noneHere());
}

} // namespace
} // namespace vellumo::ui
