#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vellumo {

// Opening the application at login, as an XDG autostart entry ("<app id>.desktop" in
// $XDG_CONFIG_HOME/autostart). The settings and the introduction switch it and read
// its state back after every change rather than assuming the change worked.
class LoginItem {
public:
    enum class State { notRegistered, pendingApproval, enabled };

    class Error : public std::system_error {
    public:
        Error(std::error_code code, const std::string& what) : std::system_error(code, what) {}
    };

    // `autostartFolder` and `program` are injected so tests touch no real home folder.
    LoginItem(std::filesystem::path autostartFolder, std::filesystem::path program);
    // The user's autostart folder and this process's own program file.
    static LoginItem standard();

    // The argument the entry starts the program with: a start at login stays in the tray.
    static constexpr std::string_view autostartArgument = "--autostart";

    // Throws `Error` when the entry cannot be written or removed.
    void setEnabled(bool enabled) const;
    // Rewrites a switched-on entry that differs from the one this program writes (one written
    // by an earlier version, or naming a program that moved); leaves others alone. Throws
    // `Error` when it cannot be written.
    void refresh() const;
    // An unreadable entry reads as not registered: the switch then shows off, and
    // turning it on writes a fresh entry.
    State state() const;
    // Whether a switch showing this state is on.
    static bool showsOn(State state) { return state != State::notRegistered; }

    std::filesystem::path entryPath() const;
    std::string entryContents() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path program_;
};

} // namespace vellumo
