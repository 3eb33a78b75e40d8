#include "shell/DraftActivityModel.h"

namespace vellumo {

bool DraftActivityModel::update(const std::set<ShareDraftKind>& writing, const std::string& meetingID)
{
    const bool wasWriting = !writing_.empty();
    if (writing.empty()) {
        writing_.erase(meetingID);
    } else {
        writing_[meetingID] = writing;
    }
    return wasWriting && writing_.empty();
}

} // namespace vellumo
