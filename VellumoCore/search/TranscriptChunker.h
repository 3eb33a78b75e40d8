#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

// Cuts transcript lines into fixed time windows: the units of the semantic index.
struct TranscriptChunker {
    struct Line {
        std::int64_t ordinal = 0;
        std::string speaker;
        std::int64_t startMS = 0;
        std::int64_t endMS = 0;
        std::string text;
    };
    struct Chunk {
        std::int64_t startMS = 0;
        std::int64_t endMS = 0;
        std::int64_t firstSegment = 0;
        std::int64_t lastSegment = 0;
        std::string text; // "speaker: text" lines joined by line feeds

        bool operator==(const Chunk&) const = default;
    };

    // One chunk per window that a line overlaps, in window order. A line
    // spanning several windows belongs to each.
    static std::vector<Chunk> chunks(std::vector<Line> lines, std::int64_t windowMS);
};

} // namespace vellumo
