#pragma once

#include "meetings/MeetingListModel.h"

#include "foundation/Observed.h"

#include <functional>
#include <memory>

namespace vellumo {

class SessionIndex;
class SpeakerChanges;
class StoreGateway;

// The list model's services over the application's own parts: the session index, the index
// store behind the gateway, the speaker-edit counter and the groups. The store's answers are
// awaited on a thread of their own and handed back through the model. `after` runs work on
// the main thread after a delay (a Qt timer in the program).
MeetingListModel::Services meetingListServices(SessionIndex& index, StoreGateway& gateway, SpeakerChanges& speakerChanges,
                                               const Observed<std::vector<MeetingGroup>>& groups,
                                               std::function<void(std::function<void(bool)>)> rebuildStore,
                                               std::function<void(std::chrono::milliseconds, std::function<void()>)> after);

} // namespace vellumo
