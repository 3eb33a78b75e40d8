#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

// What the in-app log viewer shows: the filtered lines newest first, the same lines
// as copyable text oldest first, and every session the ring holds.
struct PipelineLogSnapshot {
    struct Entry {
        std::uint64_t id = 0;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    std::string copiedText;
    std::vector<std::string> sessions;

    static PipelineLogSnapshot empty() { return {}; }

    bool operator==(const PipelineLogSnapshot&) const = default;
};

} // namespace vellumo
