#pragma once

#include "foundation/ControlGroups.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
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

// The quota of the unified hierarchy (cpu.max), or of the older separate cpu hierarchy
// (cfs_quota_us, -1 when unset, and cfs_period_us) where only that one is mounted.
inline std::optional<unsigned> quotaCount()
{
    using controlGroups::firstLine;
    return controlGroups::smallestLimit(
        "/sys/fs/cgroup", controlGroups::ownGroups(), "cpu",
        [](const std::filesystem::path& folder) -> std::optional<unsigned> {
            const std::optional<std::string> text = firstLine(folder / "cpu.max");
            return text ? processorsOfQuota(*text) : std::nullopt;
        },
        [](const std::filesystem::path& folder) -> std::optional<unsigned> {
            const std::optional<std::string> quota = firstLine(folder / "cpu.cfs_quota_us");
            const std::optional<std::string> period = firstLine(folder / "cpu.cfs_period_us");
            return quota && period ? processorsOfQuota(*quota + " " + *period) : std::nullopt;
        });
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
