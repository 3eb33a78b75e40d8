/*
 * Maps the draft kinds to their stored text and back, and builds the file names from that text, so
 * changing it would cut off files already saved.
 */
#include "drafts/ShareDraftKind.h"

namespace vellumo {

std::string_view rawText(ShareDraftKind kind) { return kind == ShareDraftKind::email ? "email" : "minutes"; }

std::optional<ShareDraftKind> shareDraftKindFromText(std::string_view text)
{
    // The match is exact: "Email" gives none.
    if (text == "minutes") return ShareDraftKind::minutes;
    if (text == "email") return ShareDraftKind::email;
    return std::nullopt;
}

std::string draftFileName(ShareDraftKind kind) { return std::string(rawText(kind)) + ".json"; }
std::string draftEditsFileName(ShareDraftKind kind) { return std::string(rawText(kind)) + ".edits.json"; }
std::string draftFailedMarkerName(ShareDraftKind kind) { return std::string(rawText(kind)) + ".failed"; }

} // namespace vellumo
