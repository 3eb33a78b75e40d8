#pragma once

#include "drafts/DraftProvenance.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// "email.json".
struct FollowUpEmail {
    DraftProvenance provenance;
    std::string subject;
    // The whole e-mail; list items are lines starting with "- ".
    std::string body;

    bool operator==(const FollowUpEmail&) const = default;

    // Pretty-printed with sorted keys, written atomically; throws std::system_error.
    void writeFile(const std::string& name, const std::filesystem::path& folder) const;
    void write(const std::filesystem::path& folder) const;
    // None for a missing, unreadable or undecodable file; never throws.
    static std::optional<FollowUpEmail> load(const std::filesystem::path& folder);
};

} // namespace vellumo
