#pragma once

#include "drafts/ShareDraftKind.h"
#include "foundation/Observed.h"

#include <map>
#include <set>
#include <string>

namespace vellumo {

// Which drafts are being written, by meeting, as the main thread knows it. A meeting page
// rereads its drafts when its own entry or `generation` changes.
class DraftActivityModel {
public:
    using Table = std::map<std::string, std::set<ShareDraftKind>>;

    // Replaces the meeting's set (an empty set removes the meeting); true when drafts were
    // being written before and none are now. Any kind that stops being written raises
    // `generation` by one, after the table has changed.
    bool update(const std::set<ShareDraftKind>& writing, const std::string& meetingID);

    // The kinds in progress for one meeting; empty when it has no entry.
    std::set<ShareDraftKind> writingFor(const std::string& meetingID) const;

    // Written only by `update`; never holds an empty set.
    Observed<Table> writing;
    // Counts the updates in which at least one kind stopped being written.
    Observed<int> generation{0};
};

} // namespace vellumo
