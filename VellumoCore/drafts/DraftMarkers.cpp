#include "drafts/DraftMarkers.h"

#include "foundation/FileSystem.h"

namespace vellumo {

bool DraftMarkers::hasFailed(ShareDraftKind kind, const std::filesystem::path& folder)
{
    return FileSystem::current().exists(folder / draftFailedMarkerName(kind));
}

void DraftMarkers::markFailed(ShareDraftKind kind, const std::filesystem::path& folder)
{
    (void)FileSystem::current().writeFile(folder / draftFailedMarkerName(kind), "");
}

void DraftMarkers::clear(ShareDraftKind kind, const std::filesystem::path& folder)
{
    (void)FileSystem::current().removeFile(folder / draftFailedMarkerName(kind));
}

} // namespace vellumo
