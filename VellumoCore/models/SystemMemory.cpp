#include "models/SystemMemory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vellumo {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// A limit file's number; none for "max", for no file and for anything unreadable.
std::optional<std::uint64_t> limitIn(const std::filesystem::path& file)
{
    auto line = firstLine(file);
    if (!line) return std::nullopt;
    std::uint64_t value = 0;
    auto begin = line->data(), end = line->data() + line->size();
    auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next == begin) return std::nullopt;
    return value;
}

// The smallest limit from the cgroup folder up to the hierarchy's root.
std::optional<std::uint64_t> smallestLimitUpwards(const std::filesystem::path& hierarchy, std::string cgroupPath,
                                                   const char* fileName)
{
    std::optional<std::uint64_t> smallest;
    while (true) {
        std::string relative = cgroupPath;
        while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
        if (relative.find("..") != std::string::npos) return smallest; // never leave the hierarchy
        if (auto limit = limitIn(hierarchy / relative / fileName))
            smallest = smallest ? std::min(*smallest, *limit) : *limit;
        if (relative.empty()) return smallest;
        auto slash = cgroupPath.find_last_of('/');
        cgroupPath = slash == std::string::npos || slash == 0 ? std::string("/") : cgroupPath.substr(0, slash);
    }
}

} // namespace

std::optional<std::uint64_t> SystemMemory::cgroupLimit(const std::filesystem::path& cgroupRoot,
                                                       const std::string& procSelfCgroup)
{
    std::optional<std::uint64_t> limit;
    auto take = [&](std::optional<std::uint64_t> found) {
        if (found) limit = limit ? std::min(*limit, *found) : *found;
    };
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy-id:controllers:path"
        auto first = line.find(':');
        auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            take(smallestLimitUpwards(cgroupRoot, path, "memory.max"));
        } else {
            std::istringstream names(controllers);
            std::string name;
            while (std::getline(names, name, ','))
                if (name == "memory") take(smallestLimitUpwards(cgroupRoot / "memory", path, "memory.limit_in_bytes"));
        }
    }
    return limit;
}

std::uint64_t SystemMemory::capped(std::uint64_t physical, std::optional<std::uint64_t> limit)
{
    if (limit && *limit > 0 && *limit < physical) return *limit;
    return physical;
}

std::uint64_t SystemMemory::physicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    std::uint64_t physical = pages > 0 && pageSize > 0
                                 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                 : 0;
    std::ifstream in("/proc/self/cgroup");
    std::stringstream contents;
    contents << in.rdbuf();
    return capped(physical, cgroupLimit("/sys/fs/cgroup", contents.str()));
}

} // namespace vellumo
