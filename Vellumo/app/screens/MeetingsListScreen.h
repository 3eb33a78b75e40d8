#pragma once

#include "meetings/qt/MeetingsListViewModel.h"

#include <memory>

namespace vellumo {

class AppController;

// What the meetings list takes from the controller beyond the archive: each meeting's
// background jobs, their cancel, and when the recording in progress started.
MeetingsListViewModel::Links meetingsListLinks(const std::shared_ptr<AppController>& controller);

} // namespace vellumo
