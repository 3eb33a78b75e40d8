#pragma once

#include "VellumoVersion.h" // generated from the project's version

#include <string>
#include <string_view>

namespace vellumo {

// Who the application is to the desktop, in one place. The reverse-DNS id names the desktop
// entry, the icon, the AppStream component, the autostart entry, the single-instance socket
// and the application's D-Bus identity; the install rules read it from this header.
struct AppIdentity {
    static constexpr std::string_view id = "com.tessaloom.vellumo";
    // The name people see (menus, notifications, window titles).
    static constexpr std::string_view displayName = "Vellumo";
    // The installed program's file name, and the folder name under the XDG base folders.
    static constexpr std::string_view executable = "vellumo";
    static constexpr std::string_view version = VELLUMO_VERSION_STRING;

    // "<id>.desktop": the file name of the menu entry and of the login item.
    static std::string desktopFileName() { return std::string(id) + ".desktop"; }
};

} // namespace vellumo
