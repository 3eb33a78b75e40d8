/*
 * Looks up and extends the participants read from the index; a merge builds a new overlay and
 * leaves the one it is called on unchanged.
 */
#include "meetings/MeetingOverlay.h"

namespace vellumo {

const MeetingOverlay& MeetingOverlay::initial()
{
    static const MeetingOverlay overlay;
    return overlay;
}

std::optional<std::vector<Participant>> MeetingOverlay::participants(const std::string& folder) const
{
    if (phase != Phase::ready || participantsByFolder.empty())
        return std::nullopt;
    auto it = participantsByFolder.find(folder);
    if (it == participantsByFolder.end())
        return std::nullopt;
    return it->second;
}

MeetingOverlay MeetingOverlay::merged(const std::map<std::string, std::vector<Participant>>& added) const
{
    // The result is ready whatever the phase was, and folders missing from `added` keep their
    // entries.
    MeetingOverlay result{Phase::ready, participantsByFolder};
    for (const auto& [folder, list] : added)
        result.participantsByFolder.insert_or_assign(folder, list);
    return result;
}

} // namespace vellumo
