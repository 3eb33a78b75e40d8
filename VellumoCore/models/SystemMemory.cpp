#include "models/SystemMemory.h"

#include "foundation/ControlGroups.h"

#include <charconv>
#include <unistd.h>

namespace vellumo {

namespace {

// A limit file's number; none for "max", for no file and for anything unreadable.
std::optional<std::uint64_t> limitIn(const std::filesystem::path& file)
{
    auto line = controlGroups::firstLine(file);
    if (!line) return std::nullopt;
    std::uint64_t value = 0;
    auto begin = line->data(), end = line->data() + line->size();
    auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next == begin) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint64_t> SystemMemory::cgroupLimit(const std::filesystem::path& cgroupRoot,
                                                       const std::string& procSelfCgroup)
{
    return controlGroups::smallestLimit(
        cgroupRoot, procSelfCgroup, "memory",
        [](const std::filesystem::path& folder) { return limitIn(folder / "memory.max"); },
        [](const std::filesystem::path& folder) { return limitIn(folder / "memory.limit_in_bytes"); });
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
    return capped(physical, cgroupLimit("/sys/fs/cgroup", controlGroups::ownGroups()));
}

} // namespace vellumo
