#pragma once

#include "drafts/ShareDraftKind.h"

#include <map>
#include <set>
#include <string>

namespace vellumo {

// Which drafts are being written, by meeting, as the main thread knows it.
class DraftActivityModel {
public:
    // Replaces the meeting's set (an empty set removes the meeting); true when drafts were
    // being written before and none are now.
    bool update(const std::set<ShareDraftKind>& writing, const std::string& meetingID);
    const std::map<std::string, std::set<ShareDraftKind>>& writing() const { return writing_; }

private:
    std::map<std::string, std::set<ShareDraftKind>> writing_;
};

} // namespace vellumo
