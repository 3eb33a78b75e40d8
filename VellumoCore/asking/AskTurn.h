#pragma once

#include "ask/AskPlan.h"
#include "ask/AskResult.h"
#include "asking/AskChip.h"
#include "asking/AskProvenance.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace vellumo {

// One answered question: how it was searched, what was found, how, and the answer.
struct AskTurn {
    std::string id; // canonical upper-case UUID
    std::string question;
    AskPlan plan;
    std::vector<AskChip> chips;
    AskResult result;
    AskProvenance provenance;
    std::string answer;
    // The model wrote the answer (false for a fixed text).
    bool generated = false;

    bool operator==(const AskTurn&) const = default;
};

void to_json(nlohmann::json& json, const AskTurn& turn);
void from_json(const nlohmann::json& json, AskTurn& turn);

} // namespace vellumo
