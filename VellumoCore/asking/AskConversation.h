#pragma once

#include "asking/AskAnswerTask.h"
#include "asking/AskPlanTask.h"
#include "asking/AskTurn.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace vellumo {

// The answered turns of one session, oldest first; only ever appended to.
struct AskConversation {
    std::vector<AskTurn> turns;

    bool operator==(const AskConversation&) const = default;

    void append(AskTurn turn) { turns.push_back(std::move(turn)); }
    // The planner's memory: the last six turns' questions and plans, oldest first.
    std::vector<AskTurnSummary> planHistory() const;
    // The answer writer's memory: the last three turns with what their results held.
    std::vector<AskAnswerHistory> answerHistory() const;
};

void to_json(nlohmann::json& json, const AskConversation& conversation);
void from_json(const nlohmann::json& json, AskConversation& conversation);

} // namespace vellumo
