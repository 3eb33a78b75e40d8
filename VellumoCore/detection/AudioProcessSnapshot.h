#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// One process using audio in one poll of the sound server.
struct AudioProcessSnapshot {
    std::uint32_t objectID = 0;
    std::int32_t pid = 0;
    // Empty when it cannot be read.
    std::string bundleID;
    std::optional<std::string> executablePath;
    bool isRunningInput = false;
    bool isRunningOutput = false;
    // The name the process gives the sound server for itself; empty when it gave none.
    std::string applicationName;

    bool operator==(const AudioProcessSnapshot&) const = default;
};

} // namespace vellumo
