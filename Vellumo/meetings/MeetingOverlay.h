#pragma once

#include "queries/QueryRecords.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the index adds to the session list: the participants of each meeting,
// by session folder name, and how far reading them has come.
struct MeetingOverlay {
    enum class Phase { notLooked, loading, ready, unavailable };

    Phase phase = Phase::notLooked;
    std::map<std::string, std::vector<Participant>> participantsByFolder;

    bool operator==(const MeetingOverlay&) const = default;

    // Nothing read yet.
    static const MeetingOverlay& initial();

    // The folder's participants once ready; none before, or for a folder not read.
    std::optional<std::vector<Participant>> participants(const std::string& folder) const;
    // Ready, with the new entries replacing those of the same folders.
    MeetingOverlay merged(const std::map<std::string, std::vector<Participant>>& added) const;
};

} // namespace vellumo
