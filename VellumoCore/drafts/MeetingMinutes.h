/*
 * Pairs the minutes a model wrote with the record of how they were made, so that the two are
 * saved, loaded and compared as one value.
 */
#pragma once

#include "drafts/DraftProvenance.h"
#include "drafts/MinutesReply.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// "minutes.json".
struct MeetingMinutes {
    DraftProvenance provenance;
    MinutesReply minutes;

    bool operator==(const MeetingMinutes&) const = default;

    void writeFile(const std::string& name, const std::filesystem::path& folder) const;
    void write(const std::filesystem::path& folder) const;
    static std::optional<MeetingMinutes> load(const std::filesystem::path& folder);
};

} // namespace vellumo
