#pragma once

#include "ask/AskContext.h"
#include "ask/AskLimits.h"
#include "ask/AskPlan.h"
#include "language/LanguageEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// An earlier question of the conversation with the plan it was given.
struct AskTurnSummary {
    std::string question;
    AskPlan plan;

    bool operator==(const AskTurnSummary&) const = default;
};

// Turns a question into a plan by asking the model. The reply is checked against
// the context: a plan can name only people, meetings and series that exist.
struct AskPlanTask {
    struct Input {
        std::string question;
        std::vector<AskTurnSummary> history;
        AskContext context;
        // Why the previous plan for this question was rejected.
        std::optional<std::string> feedback;
    };
    using Output = AskPlan;

    static constexpr std::string_view id = "ask.plan.v2";
    // The planner's instructions, sent as the system part.
    static const std::string& defaultSystemPrompt();

    std::string systemPrompt = defaultSystemPrompt();
    std::int64_t textAlternates = AskLimits::textAlternates;
    std::int64_t seriesMeetingCap = AskLimits::seriesMeetingCap;

    Prompt prompt(const Input& input) const;
    // Throws AskReplyError, or SummaryReplyError for a reply without a JSON object or
    // a filter list of the wrong kind.
    AskPlan parse(const std::string& reply, const Input& input) const;

    // What the planner is told exists, as text.
    static std::string renderContext(const AskContext& context);
    // "intent digest, text a / b, speakers x, ..." with days in the zone.
    static std::string planLine(const AskPlan& plan, const std::string& timeZoneID);
};

} // namespace vellumo
