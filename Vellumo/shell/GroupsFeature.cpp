#include "shell/GroupsFeature.h"

#include "shell/LibraryFeature.h"

namespace vellumo {

GroupsFeature::GroupsFeature(const FeatureContext& context, Needs needs) : context_(context)
{
    store_ = std::make_unique<MeetingGroupStore>(context_.env.databaseURL.parent_path());
    context_.step("meetingGroupStore", true);
    meetingGroups_ = std::make_unique<MeetingGroupsModel>(*store_, needs.library.storeGateway(), context_.main());
    context_.step("meetingGroups", true);
    // The groups come from their own file: they are read again whether or not the store opened.
    needs.library.whenOpened([this](bool) {
        meetingGroups_->reload();
        if (context_.env.shell.reloadGroups) context_.env.shell.reloadGroups();
    });
}

GroupsFeature::~GroupsFeature() = default;

} // namespace vellumo
