#pragma once

#include <cstdint>
#include <string>

namespace vellumo {

// One transcript line numbered for a language task: its position in the whole
// transcript, its speaker (a label, or a person's name where known) and its text.
struct IndexedSegment {
    std::int64_t index = 0;
    std::string speaker;
    std::string text;

    // The line a prompt shows: speaker, ": ", text.
    std::string line() const { return speaker + ": " + text; }
    bool operator==(const IndexedSegment&) const = default;
};

} // namespace vellumo
