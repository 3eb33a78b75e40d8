#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vellumo {

struct SystemMemory {
    // The memory this process can use, in bytes: the computer's physical memory,
    // capped by the memory limit of the process's control group when one is set.
    static std::uint64_t physicalMemory();

    // The pieces, for tests: the limit of the cgroup named in a /proc/self/cgroup text,
    // read under the given cgroup file-system root (v2 "memory.max", v1
    // "memory.limit_in_bytes"), walking up to the root; none when unlimited.
    static std::optional<std::uint64_t> cgroupLimit(const std::filesystem::path& cgroupRoot,
                                                    const std::string& procSelfCgroup);
    static std::uint64_t capped(std::uint64_t physical, std::optional<std::uint64_t> limit);
};

} // namespace vellumo
