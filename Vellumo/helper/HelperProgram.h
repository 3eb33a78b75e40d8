#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// The Helper as a program of this computer: found on the search path, seen among this
// user's processes, and started detached in a session of its own (never in the foreground).
struct HelperProgram {
    static constexpr const char* executableName = "vellumo-helper";

    // The first executable of that name in `searchPath` (a PATH-like list); none when absent.
    static std::optional<std::filesystem::path> find(const std::string& searchPath);
    static std::optional<std::filesystem::path> find();
    // Whether a process of this user runs an executable of that name ("/proc" by default).
    static bool isRunning(const std::filesystem::path& proc = "/proc");
    // The first process of this user running an executable named `name`.
    static std::optional<pid_t> runningProcess(const std::string& name, const std::filesystem::path& proc = "/proc");
    // Whether process `pid` is this user's and runs an executable named `name`.
    static bool runs(pid_t pid, const std::string& name, const std::filesystem::path& proc = "/proc");
    // Starts the program with no arguments; throws std::system_error when it cannot.
    static void launch(const std::filesystem::path& program);
};

} // namespace vellumo
