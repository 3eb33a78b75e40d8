#pragma once

#include "notifications/NavigationArea.h"

#include <string>
#include <vector>

namespace vellumo {

// One destination row of the window's sidebar.
struct SidebarDestination {
    NavigationArea area = NavigationArea::meetings;
    std::string iconName;
    std::string label;
    bool operator==(const SidebarDestination&) const = default;
};

// The sidebar's destinations, in the order they are listed.
std::vector<SidebarDestination> sidebarDestinations();

// The line on the sidebar's recording card saying where the recording came from: the app whose
// meeting started it, or the user.
std::string sidebarRecordingContext(bool automatic, const std::string& source);

} // namespace vellumo
