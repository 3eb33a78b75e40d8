#pragma once

#include "ask/AskContext.h"
#include "ask/AskPlan.h"
#include "asking/AskProvenance.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace vellumo {

// A short label of one filter a search used, named as the user knows it.
struct AskChip {
    enum class Kind { speaker, meeting, series, dates, text, dropped };

    Kind kind = Kind::text;
    std::string label; // what the chip shows
    std::string name;  // its plain subject, without the label's decoration

    AskChip() = default;
    AskChip(Kind kind, std::string label) : kind(kind), label(label), name(std::move(label)) {}
    AskChip(Kind kind, std::string label, std::string name) : kind(kind), label(std::move(label)), name(std::move(name)) {}

    bool operator==(const AskChip&) const = default;

    // People, then series or meetings, then dates, then phrases. Dates are "dMMM"
    // in the user's locale and the context calendar's zone. With droppedText the
    // phrases make a dropped chip.
    static std::vector<AskChip> chips(const AskPlan& plan, const AskContext& context, AskWidening widening);
};

void to_json(nlohmann::json& json, const AskChip& chip);
void from_json(const nlohmann::json& json, AskChip& chip);

} // namespace vellumo
