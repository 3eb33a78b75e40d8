#include "helper/SystemSettingsLinks.h"

#include "Strings.h"

#include <algorithm>
#include <cctype>

namespace vellumo::SystemSettingsLinks {

namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); names compare without case.
bool names(std::string_view desktops, std::string_view wanted)
{
    std::size_t start = 0;
    while (start <= desktops.size()) {
        const std::size_t colon = desktops.find(':', start);
        const std::string_view name = desktops.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (name.size() == wanted.size()
            && std::equal(name.begin(), name.end(), wanted.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return false;
}

bool isSound(SystemSettingsPane pane) { return pane == SystemSettingsPane::microphone || pane == SystemSettingsPane::screenCapture; }

} // namespace

std::vector<std::vector<std::string>> commands(SystemSettingsPane pane, std::string_view currentDesktop)
{
    std::vector<std::vector<std::string>> out;
    if (names(currentDesktop, "GNOME") || names(currentDesktop, "Unity")) {
        const char* page = isSound(pane) ? "sound" : pane == SystemSettingsPane::notifications ? "notifications" : "applications";
        out.push_back({"gnome-control-center", page});
        out.push_back({"gnome-control-center"});
    } else if (names(currentDesktop, "KDE")) {
        const char* page = isSound(pane) ? "kcm_pulseaudio" : pane == SystemSettingsPane::notifications ? "kcm_notifications" : "kcm_autostart";
        out.push_back({"systemsettings", page});
        out.push_back({"systemsettings"});
    }
    if (isSound(pane)) out.push_back({"pavucontrol", pane == SystemSettingsPane::microphone ? "--tab=4" : "--tab=2"});
    return out;
}

std::string whereToLook(SystemSettingsPane pane)
{
    switch (pane) {
    case SystemSettingsPane::microphone:
        return Strings::localized("systemSettings.whereToLook.sound",
                                  "Shown when no settings program could be opened: where the desktop lets the user choose and allow the microphone.");
    case SystemSettingsPane::screenCapture:
        return Strings::localized("systemSettings.whereToLook.systemAudio",
                                  "Shown when no settings program could be opened: where the desktop lets the user check that other programs' sound can be recorded.");
    case SystemSettingsPane::notifications:
        return Strings::localized("systemSettings.whereToLook.notifications",
                                  "Shown when no settings program could be opened: where the desktop lets the user allow notifications.");
    case SystemSettingsPane::loginItems:
        return Strings::localized("systemSettings.whereToLook.loginItems",
                                  "Shown when no settings program could be opened: where the desktop lists the programs started at login.");
    }
    return {};
}

} // namespace vellumo::SystemSettingsLinks
