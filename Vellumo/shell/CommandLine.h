#pragma once

#include <string>
#include <vector>

namespace vellumo {

// What the program's arguments ask for, decided before any window system is touched:
// `--help` and `--version` print and exit, `--autostart` marks a start at login, an unknown
// option is a usage error (exit 2),
// and the options Qt itself reads (-platform, -session from session managers, …) pass
// through to the application.
struct CommandLine {
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    // For help and version: the text for standard output. For a usage error: the message
    // for standard error, ending with the usage line.
    std::string text;
    // Started by the desktop at login (the autostart entry's `--autostart`): the program stays in
    // the tray instead of showing its window.
    bool atLogin = false;

    // `arguments` without the program name.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static constexpr int usageErrorExitCode = 2;
};

} // namespace vellumo
