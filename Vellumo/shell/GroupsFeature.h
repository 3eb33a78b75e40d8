#pragma once

#include "shell/FeatureContext.h"

#include "groups/MeetingGroupsModel.h"
#include "sessions/MeetingGroupStore.h"

#include <memory>

namespace vellumo {

class LibraryFeature;

// The meeting groups: their file and the model the window shows, read again once the store opened.
class GroupsFeature {
public:
    struct Needs {
        LibraryFeature& library;
    };
    GroupsFeature(const FeatureContext& context, Needs needs);
    ~GroupsFeature();

    MeetingGroupStore& store() { return *store_; }
    MeetingGroupsModel& meetingGroups() { return *meetingGroups_; }

private:
    FeatureContext context_;
    std::unique_ptr<MeetingGroupStore> store_;
    std::unique_ptr<MeetingGroupsModel> meetingGroups_;
};

} // namespace vellumo
