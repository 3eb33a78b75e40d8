#pragma once

#include "drafts/ShareDraftKind.h"

#include <filesystem>

namespace vellumo {

// The empty file that says the last attempt at a draft failed. Its write and removal
// errors are ignored.
struct DraftMarkers {
    static bool hasFailed(ShareDraftKind kind, const std::filesystem::path& folder);
    static void markFailed(ShareDraftKind kind, const std::filesystem::path& folder);
    static void clear(ShareDraftKind kind, const std::filesystem::path& folder);
};

} // namespace vellumo
