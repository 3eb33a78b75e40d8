#pragma once

#include "sessions/Transcript.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

// Cuts transcript lines into fixed time windows: the units of the semantic index.
// The index's ingest and the semantic-index writer both cut with it, and the
// ingest takes the writer's vectors only while their chunks agree.
struct TranscriptChunker {
    struct Line {
        std::int64_t ordinal = 0;
        std::string speaker;
        std::int64_t startMS = 0;
        std::int64_t endMS = 0;
        std::string text;

        bool operator==(const Line&) const = default;
    };
    struct Chunk {
        std::int64_t startMS = 0;
        std::int64_t endMS = 0;
        std::int64_t firstSegment = 0;
        std::int64_t lastSegment = 0;
        std::string text; // "speaker: text" lines joined by line feeds

        bool operator==(const Chunk&) const = default;
    };

    // The window every caller cuts with.
    static constexpr std::int64_t windowMS = 30000;
    // No recording is this long; a time further than this from zero, either way, is damage.
    static constexpr std::int64_t maxLineMS = 24LL * 60 * 60 * 1000;
    // How far a line may run past the recorded duration (clocks of separate tracks drift).
    static constexpr std::int64_t durationMarginMS = 10LL * 60 * 1000;

    // One line per segment, numbered by its position. A segment whose times do
    // not fit the recording (beyond a day either way, or ending past the known
    // duration plus the margin) is left out with a log record under `session`;
    // the others keep their positions. A duration of 0 or less is unknown.
    static std::vector<Line> lines(const std::vector<Transcript::Segment>& segments, std::int64_t durationMS,
                                   const std::string& session);

    // Whether a line's times fit a recording of `durationMS` (0 or less: unknown).
    static bool plausible(const Line& line, std::int64_t durationMS);

    // One chunk per window that a line overlaps, in window order; windows run
    // from the earliest start rounded toward zero to a multiple of the window.
    // A line spanning several windows belongs to each; a window no line
    // overlaps gives no chunk. Lines further than a day from zero are ignored.
    static std::vector<Chunk> chunks(std::vector<Line> lines, std::int64_t windowMS);
};

} // namespace vellumo
