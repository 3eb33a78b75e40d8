#include "navigation/SidebarDestinations.h"

#include "navigation/NavigationCopy.h"

#include "Strings.h"

namespace vellumo {

std::vector<SidebarDestination> sidebarDestinations()
{
    return {
        {NavigationArea::meetings, "list", ui::NavigationCopy::meetings()},
        {NavigationArea::people, "users",
         Strings::localized("people.title", "Heading of the People pane, and its middle mode.")},
        {NavigationArea::groups, "layers", ui::NavigationCopy::groups()},
        {NavigationArea::settings, "settings", ui::NavigationCopy::settings()},
    };
}

std::string sidebarRecordingContext(bool automatic, const std::string& source)
{
    if (automatic) {
        return Strings::format("recording.startedAutomatically",
                               "Says which app started a recording and that it will stop with the meeting.", {source});
    }
    return Strings::localized("recording.startedManually", "Says a recording was started by the user.");
}

} // namespace vellumo
