#pragma once

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vellumo {

// The processors this process may run on: its affinity mask (taskset, a container's
// cpuset), lowered to its control group's processor quota when one is set. At least one.
// hardware_concurrency() counts every processor of the machine instead.
inline unsigned usableProcessors();

// A control group's cpu.max ("<quota> <period>" in microseconds, or "max <period>") as
// whole processors, rounded up: "150000 100000" is 2. None for "max" and for text that
// is not a quota.
inline std::optional<unsigned> processorsOfQuota(std::string_view cpuMax);

namespace usableProcessorsDetail {

inline std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

inline std::optional<unsigned> affinityCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
}

inline std::optional<std::string> firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The smallest quota from a group up to its hierarchy's root: a parent's limit binds its
// children too. `read` gives a group folder's quota as cpu.max would write it.
template <typename Read>
std::optional<unsigned> leastQuota(const std::filesystem::path& root, const std::string& group, Read read)
{
    if (group.empty() || group.front() != '/' || group.find("..") != std::string::npos) return std::nullopt;
    std::optional<unsigned> least;
    for (std::filesystem::path relative = std::filesystem::path(group).relative_path();;
         relative = relative.parent_path()) {
        if (const std::optional<std::string> text = read(root / relative))
            if (const std::optional<unsigned> count = processorsOfQuota(*text))
                least = least ? std::min(*least, *count) : *count;
        if (relative.empty()) break;
    }
    return least;
}

// The quota of the unified hierarchy (cpu.max), or of the older separate cpu hierarchy
// (cfs_quota_us, -1 when unset, and cfs_period_us) where only that one is mounted.
inline std::optional<unsigned> quotaCount()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::optional<unsigned> least;
    auto lower = [&](std::optional<unsigned> count) {
        if (count) least = least ? std::min(*least, *count) : *count;
    };
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.rfind("0::", 0) == 0) {
            lower(leastQuota("/sys/fs/cgroup", group,
                             [](const std::filesystem::path& folder) { return firstLine(folder / "cpu.max"); }));
            continue;
        }
        for (std::size_t start = 0; start <= controllers.size();) {
            const std::size_t end = std::min(controllers.find(',', start), controllers.size());
            if (controllers.substr(start, end - start) == "cpu") {
                lower(leastQuota("/sys/fs/cgroup/cpu", group, [](const std::filesystem::path& folder) {
                    const std::optional<std::string> quota = firstLine(folder / "cpu.cfs_quota_us");
                    const std::optional<std::string> period = firstLine(folder / "cpu.cfs_period_us");
                    return quota && period ? std::optional<std::string>(*quota + " " + *period) : std::nullopt;
                }));
                break;
            }
            start = end + 1;
        }
    }
    return least;
}

} // namespace usableProcessorsDetail

inline std::optional<unsigned> processorsOfQuota(std::string_view cpuMax)
{
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    const std::string_view quotaText = cpuMax.substr(0, space);
    // The kernel writes both fields; a lone quota would use its default period.
    const std::string_view periodText = space == std::string_view::npos ? "100000" : cpuMax.substr(space + 1);
    const std::optional<std::uint64_t> quota = usableProcessorsDetail::number(quotaText);
    const std::optional<std::uint64_t> period = usableProcessorsDetail::number(periodText);
    if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
    const std::uint64_t count = *quota / *period + (*quota % *period != 0);
    return static_cast<unsigned>(std::min<std::uint64_t>(count, 1u << 20));
}

inline unsigned usableProcessors()
{
    unsigned count = usableProcessorsDetail::affinityCount().value_or(std::max(1u, std::thread::hardware_concurrency()));
    if (const std::optional<unsigned> quota = usableProcessorsDetail::quotaCount()) count = std::min(count, *quota);
    return std::max(1u, count);
}

} // namespace vellumo
