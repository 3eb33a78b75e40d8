#pragma once

#include "summaries/ActionItem.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The chat minutes as the language model returned them.
struct MinutesReply {
    std::string headline;
    std::string summary;
    std::vector<std::string> decisions;
    std::vector<ActionItem> actions;
    std::vector<std::string> questions;

    bool operator==(const MinutesReply&) const = default;
    nlohmann::json json() const;
    static std::optional<MinutesReply> fromJSON(const nlohmann::json& json);
};

} // namespace vellumo
