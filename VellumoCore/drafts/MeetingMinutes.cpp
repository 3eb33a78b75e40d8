/*
 * Stores the minutes together with their provenance as one JSON object and reads them back. Both
 * parts have to decode, or load reports no minutes at all.
 */
#include "drafts/MeetingMinutes.h"

#include "drafts/DraftFile.h"
#include "drafts/ShareDraftKind.h"
#include "foundation/Json.h"

namespace vellumo {

void MeetingMinutes::writeFile(const std::string& name, const std::filesystem::path& folder) const
{
    // The minutes sit under a key of their own, so their fields cannot collide with those of the
    // provenance.
    draftfile::write(folder / name, {{"provenance", provenance.json()}, {"minutes", minutes.json()}});
}

void MeetingMinutes::write(const std::filesystem::path& folder) const
{
    writeFile(draftFileName(ShareDraftKind::minutes), folder);
}

std::optional<MeetingMinutes> MeetingMinutes::load(const std::filesystem::path& folder)
{
    auto document = draftfile::readObject(folder / draftFileName(ShareDraftKind::minutes));
    if (!document) return std::nullopt;
    auto provenance = document->find("provenance");
    auto minutes = document->find("minutes");
    // Both iterators are dereferenced next, so either one being end() has to stop the load here.
    if (provenance == document->end() || minutes == document->end()) return std::nullopt;
    auto decodedProvenance = DraftProvenance::fromJSON(*provenance);
    auto decodedMinutes = MinutesReply::fromJSON(*minutes);
    if (!decodedProvenance || !decodedMinutes) return std::nullopt;
    return MeetingMinutes{*decodedProvenance, *decodedMinutes};
}

} // namespace vellumo
