/*
 * Locates the Helper's executable, detects whether it runs and starts it. Detection walks the
 * numbered folders of the proc tree and leaves the decision on each process to runs, which
 * compares owner and executable name. launch does not look for a running copy first.
 */
#include "helper/HelperProgram.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace vellumo {

std::optional<std::filesystem::path> HelperProgram::find(const std::string& searchPath)
{
    std::istringstream folders(searchPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Skips empty entries, so "/a::/b" searches /a and /b and not the current folder.
        if (folder.empty()) continue;
        const auto candidate = std::filesystem::path(folder) / executableName;
        // The execute permission alone is not enough, because folders carry it as well.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> HelperProgram::find()
{
    const char* path = std::getenv("PATH");
    // The fixed list applies only when PATH is unset; a PATH that is set but empty finds nothing.
    return find(path ? path : "/usr/local/bin:/usr/bin:/bin");
}

bool HelperProgram::isRunning(const std::filesystem::path& proc)
{
    return runningProcess(executableName, proc).has_value();
}

bool HelperProgram::runs(pid_t pid, const std::string& name, const std::filesystem::path& proc)
{
    const auto folder = proc / std::to_string(pid);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
    std::error_code unreadable;
    // With the error code, a process that ends between the two checks counts as not running
    // instead of raising an exception.
    const auto exe = std::filesystem::read_symlink(folder / "exe", unreadable);
    return !unreadable && exe.filename() == name;
}

std::optional<pid_t> HelperProgram::runningProcess(const std::string& name, const std::filesystem::path& proc)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
        const auto folder = entry.path().filename().string();
        // Nine digits at most keep the number within pid_t: 999999999 is below 2147483647, so
        // neither stol nor the cast can overflow.
        if (folder.empty() || folder.size() > 9 || folder.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(folder));
        if (runs(pid, name, proc)) return pid;
    }
    return std::nullopt;
}

void HelperProgram::launch(const std::filesystem::path& program)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: it outlives us and never shares our terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so failed goes into the exception and errno is
    // not consulted.
    const int failed = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "starting " + path);
    // Reaped when it ends, so it never lingers as a zombie of ours.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace vellumo
