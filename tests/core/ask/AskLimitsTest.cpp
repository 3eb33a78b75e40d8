/*
 * Pins the answer length and the too-broad threshold of each intent in one table, then checks that
 * the queries built from a default plan carry the shared record limit.
 */
#include "ask/AskLimits.h"
#include "ask/AskPlan.h"

#include <gtest/gtest.h>

using namespace vellumo;

namespace {

TEST(AskLimits, AnswerLengthsAndBreadthByIntent)
{
    struct Case {
        AskIntent intent;
        std::int64_t answer;
        // Empty for an intent that has no threshold, here utterances and stats.
        std::optional<std::int64_t> tooBroad;
    } cases[] = {
        {AskIntent::meetings, 240, 40}, {AskIntent::digest, 1200, 8},         {AskIntent::utterances, 600, std::nullopt},
        {AskIntent::actions, 300, 60},  {AskIntent::stats, 240, std::nullopt},
    };
    for (const Case& c : cases) {
        // The streamed integer tells which row failed.
        EXPECT_EQ(AskLimits::answerCharacters(c.intent), c.answer) << static_cast<int>(c.intent);
        EXPECT_EQ(AskLimits::tooBroadThreshold(c.intent), c.tooBroad) << static_cast<int>(c.intent);
    }
    // A plan's queries fetch at most the record limit.
    AskPlan plan;
    EXPECT_EQ(plan.meetingQuery().limit, AskLimits::recordLimit);
    EXPECT_EQ(plan.transcriptQuery(Order::bestMatch).limit, AskLimits::recordLimit);
}

} // namespace
