#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

struct MeetingSummary;
struct SummaryEdits;

// draft was written from.
struct SummaryFingerprint {
    std::string createdAt;
    // SHA-256 (lowercase hex) of the applied summary edits; none when none applied.
    std::optional<std::string> editsSha256;

    // The fingerprint of a summary as generated and the edits over it. Edits made
    // against another summary, or that change nothing, give no digest.
    static SummaryFingerprint make(const MeetingSummary& summary, const std::optional<SummaryEdits>& edits);

    bool operator==(const SummaryFingerprint&) const = default;
    nlohmann::json json() const;
    static std::optional<SummaryFingerprint> fromJSON(const nlohmann::json& json);
};

// The SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

} // namespace vellumo
