#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// The limits this process's control groups set (memory, processors), read from the cgroup
// file system as /proc/self/cgroup names the groups. Header-only: the model runtimes read
// it too and link nothing of the core.
namespace vellumo::controlGroups {

// The first line of a file; none when it cannot be read.
inline std::optional<std::string> firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The smallest of the values `read` gives for a group's folder and each folder above it up
// to its hierarchy's root: a parent's limit binds its children too. `read` takes a folder
// and gives an optional value (none: no limit there). None for a group that is not an
// absolute path inside the hierarchy.
template <typename Read>
auto smallestUpwards(const std::filesystem::path& hierarchy, std::string_view group, Read read)
    -> std::invoke_result_t<Read, const std::filesystem::path&>
{
    using Limit = std::invoke_result_t<Read, const std::filesystem::path&>;
    if (group.empty() || group.front() != '/' || group.find("..") != std::string_view::npos) return Limit();
    Limit least;
    for (std::filesystem::path relative = std::filesystem::path(group).relative_path();;
         relative = relative.parent_path()) {
        if (Limit here = read(hierarchy / relative)) least = least ? std::min(*least, *here) : *here;
        if (relative.empty()) break;
    }
    return least;
}

// The smallest limit over the hierarchies a /proc/self/cgroup text names: the unified one
// ("0::<group>", read under `root` with `unified`) and an older separate hierarchy whose
// controllers include `controller` ("<id>:<controllers>:<group>", read under
// root/<controller> with `separate`).
template <typename Unified, typename Separate>
auto smallestLimit(const std::filesystem::path& root, std::string_view procSelfCgroup, std::string_view controller,
                   Unified unified, Separate separate) -> std::invoke_result_t<Unified, const std::filesystem::path&>
{
    using Limit = std::invoke_result_t<Unified, const std::filesystem::path&>;
    Limit least;
    auto lower = [&](Limit found) {
        if (found) least = least ? std::min(*least, *found) : *found;
    };
    std::istringstream lines{std::string(procSelfCgroup)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view text(line);
        const std::string_view id = text.substr(0, first);
        const std::string_view controllers = text.substr(first + 1, second - first - 1);
        const std::string_view group = text.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            lower(smallestUpwards(root, group, unified));
            continue;
        }
        for (std::size_t start = 0; start <= controllers.size();) {
            const std::size_t end = std::min(controllers.find(',', start), controllers.size());
            if (controllers.substr(start, end - start) == controller) {
                lower(smallestUpwards(root / std::string(controller), group, separate));
                break;
            }
            start = end + 1;
        }
    }
    return least;
}

// This process's /proc/self/cgroup; empty where there is none.
inline std::string ownGroups()
{
    std::ifstream in("/proc/self/cgroup");
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace vellumo::controlGroups
