#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The desktop settings page a permission or the login entry is managed on.
enum class SystemSettingsPane { microphone, screenCapture, notifications, loginItems };

namespace SystemSettingsLinks {

// The programs to try, in order, each as its argument list (never a shell line): the page
// itself for the desktop named by XDG_CURRENT_DESKTOP, then that desktop's settings at their
// start, then the sound server's mixer for the sound pages. Empty: nothing to start, so the
// caller says where to look.
std::vector<std::vector<std::string>> commands(SystemSettingsPane pane, std::string_view currentDesktop);

// What the dialog says when no program could be started.
std::string whereToLook(SystemSettingsPane pane);

} // namespace SystemSettingsLinks

} // namespace vellumo
