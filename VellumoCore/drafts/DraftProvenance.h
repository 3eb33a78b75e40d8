#pragma once

#include "drafts/SummaryFingerprint.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace vellumo {

// How a draft came about.
struct DraftProvenance {
    std::string model;
    std::string task;
    // UTC, whole seconds, "Z".
    std::string createdAt;
    SummaryFingerprint fromSummary;

    bool operator==(const DraftProvenance&) const = default;
    nlohmann::json json() const;
    static std::optional<DraftProvenance> fromJSON(const nlohmann::json& json);
};

} // namespace vellumo
