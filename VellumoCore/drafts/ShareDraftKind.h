#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// The two share drafts of a meeting. The raw text names the kind wherever it is stored
// and is the stem of its files.
enum class ShareDraftKind { minutes, email };

inline constexpr std::array<ShareDraftKind, 2> allShareDraftKinds{ShareDraftKind::minutes, ShareDraftKind::email};

// "minutes" or "email".
std::string_view rawText(ShareDraftKind kind);
std::optional<ShareDraftKind> shareDraftKindFromText(std::string_view text);
// "minutes.json", "minutes.edits.json", "minutes.failed" (and the same for "email").
std::string draftFileName(ShareDraftKind kind);
std::string draftEditsFileName(ShareDraftKind kind);
std::string draftFailedMarkerName(ShareDraftKind kind);

} // namespace vellumo
