#include "ask/AskCopy.h"
#include "copy/ComponentCopy.h"
#include "common/CopyFormatting.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

TEST(AskCopy, SessionSummaryChoosesNowOrOneUnitByTheAge)
{
    const std::string turns = AskCopy::sessionTurns(3);
    const auto answered = [&](const std::string& ago) {
        return Strings::format("ask.session.answered", "test", {turns, ago});
    };
    const std::string now = Strings::format("ask.session.answeredNow", "test", {turns, AskCopy::now()});
    struct Case {
        std::int64_t seconds;
        std::string expected;
    };
    const std::vector<Case> cases{
        {-5, now},
        {0, now},
        {59, now},
        {60, answered(abbreviatedTimeSpan(60, TimeUnit::minute))},
        {3599, answered(abbreviatedTimeSpan(3599, TimeUnit::minute))},
        {3600, answered(abbreviatedTimeSpan(3600, TimeUnit::hour))},
        {86399, answered(abbreviatedTimeSpan(86399, TimeUnit::hour))},
        {86400, answered(abbreviatedTimeSpan(86400, TimeUnit::day))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskCopy::sessionSummary(3, c.seconds), c.expected) << c.seconds;
    // Whole units, counted down: 3,599 seconds is 59 minutes, 86,399 is 23 hours.
    EXPECT_NE(abbreviatedTimeSpan(3599, TimeUnit::minute).find("59"), std::string::npos);
    EXPECT_NE(abbreviatedTimeSpan(86399, TimeUnit::hour).find("23"), std::string::npos);
    EXPECT_NE(abbreviatedTimeSpan(86400, TimeUnit::day).find('1'), std::string::npos);
    EXPECT_NE(AskCopy::sessionSummary(3, 60), AskCopy::sessionSummary(3, 59));
}

TEST(AskCopy, ComposedLabelsPassTheirValuesInOrder)
{
    const std::string two = AskCopy::digestLabel("Weekly sync", "Shipped the beta", std::nullopt);
    EXPECT_EQ(two, Strings::format("ask.result.digest.label", "test", {"Weekly sync", "Shipped the beta"}));
    const std::string three = AskCopy::digestLabel("Weekly sync", "Shipped the beta", "Pricing");
    EXPECT_LT(three.find("Shipped the beta"), three.find("Pricing"));
    EXPECT_NE(three, two);

    const std::string notSummarised = AskCopy::notSummarisedLabel("Weekly sync");
    EXPECT_EQ(notSummarised, ChipCopy::accessibilityLabel("Weekly sync", AskCopy::resultNotSummarised()));
    EXPECT_LT(notSummarised.find("Weekly sync"), notSummarised.find(AskCopy::resultNotSummarised()));

    const std::string quote = AskCopy::quoteLabel("ship it", "Ana", "12:04", "Weekly sync");
    EXPECT_LT(quote.find("ship it"), quote.find("Ana"));
    EXPECT_LT(quote.find("Ana"), quote.find("12:04"));
    EXPECT_LT(quote.find("12:04"), quote.find("Weekly sync"));

    EXPECT_NE(AskCopy::answerOrigin(true), AskCopy::answerOrigin(false));
    EXPECT_NE(AskCopy::resultDisclosure(true), AskCopy::resultDisclosure(false));
    EXPECT_NE(AskCopy::trailToggle(true), AskCopy::trailToggle(false));
}

} // namespace
} // namespace vellumo::ui
