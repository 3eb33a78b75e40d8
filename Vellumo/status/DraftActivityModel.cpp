#include "status/DraftActivityModel.h"

#include <algorithm>
#include <iterator>

namespace vellumo {

bool DraftActivityModel::update(const std::set<ShareDraftKind>& kinds, const std::string& meetingID)
{
    const bool wasWriting = !writing().empty();
    const std::set<ShareDraftKind> previous = writingFor(meetingID);
    Table next = writing();
    if (kinds.empty()) {
        next.erase(meetingID);
    } else {
        next[meetingID] = kinds;
    }
    const bool nowIdle = next.empty();
    writing.set(std::move(next));
    std::set<ShareDraftKind> ended;
    std::set_difference(previous.begin(), previous.end(), kinds.begin(), kinds.end(), std::inserter(ended, ended.end()));
    if (!ended.empty()) generation.set(generation() + 1);
    return wasWriting && nowIdle;
}

std::set<ShareDraftKind> DraftActivityModel::writingFor(const std::string& meetingID) const
{
    const auto found = writing().find(meetingID);
    return found == writing().end() ? std::set<ShareDraftKind>{} : found->second;
}

} // namespace vellumo
