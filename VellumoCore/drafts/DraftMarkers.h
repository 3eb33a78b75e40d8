#pragma once

#include "drafts/ShareDraftKind.h"

#include <exception>
#include <filesystem>
#include <optional>

namespace vellumo {

// The file that says the last attempt at a draft failed, holding why when the reason is one
// the user can act on (empty otherwise). Its write and removal errors are ignored.
struct DraftMarkers {
    // Why a draft failed, as the marker keeps it.
    enum class Reason { other, helperNotPaired, helperNotRunning, helperOutdated, helperBusy, helperTimeout };
    static bool hasFailed(ShareDraftKind kind, const std::filesystem::path& folder);
    static void markFailed(ShareDraftKind kind, const std::filesystem::path& folder, Reason reason = Reason::other);
    // The reason of a failed draft; `other` when the marker names none; none when it has not failed.
    static std::optional<Reason> failure(ShareDraftKind kind, const std::filesystem::path& folder);
    // The reason a failure gives: the Helper's own errors by their kind, anything else `other`.
    static Reason reasonOf(const std::exception_ptr& error);
    static void clear(ShareDraftKind kind, const std::filesystem::path& folder);
};

} // namespace vellumo
