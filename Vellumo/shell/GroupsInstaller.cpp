#include "shell/GroupsInstaller.h"

#include "shell/AppController.h"

#include "groups/MeetingGroupsModel.h"
#include "sessions/MeetingGroupStore.h"

namespace vellumo {

bool GroupsInstaller::store(AppController& app)
{
    app.groupStore_ = std::make_unique<MeetingGroupStore>(app.env_.databaseURL.parent_path());
    return true;
}

bool GroupsInstaller::model(AppController& app)
{
    app.meetingGroups_ = std::make_unique<MeetingGroupsModel>(*app.groupStore_, *app.storeGateway_, *app.env_.mainThread);
    return true;
}

} // namespace vellumo
