#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Asks a transcript to open at a moment of a meeting: the recorder's place when a
// recording stops, or an Ask citation. Each focus made carries a fresh request, so two
// asks for the same place are still two changes.
struct TranscriptFocus {
    struct Placement {
        enum class Kind { handover, citation };
        Kind kind = Kind::citation;
        // Handover only: the reader was following the newest line.
        bool atBottom = false;

        static Placement handover(bool atBottom) { return {Kind::handover, atBottom}; }
        static Placement citation() { return {Kind::citation, false}; }
        bool operator==(const Placement& other) const
        {
            return kind == other.kind && (kind == Kind::citation || atBottom == other.atBottom);
        }
    };

    std::string session;
    std::int64_t startMs = 0;
    std::optional<std::string> label;
    Placement placement;
    std::string request;

    // A new focus with a fresh request.
    static TranscriptFocus make(std::string session, std::int64_t startMs, Placement placement,
                                std::optional<std::string> label = std::nullopt);
    bool operator==(const TranscriptFocus&) const = default;
};

// The index of the line whose start is nearest to `timeMs`; ties go to the earlier line.
// None for no lines.
std::optional<std::size_t> nearestLineIndex(std::int64_t timeMs, const std::vector<std::int64_t>& lineStartsMs);

} // namespace vellumo
