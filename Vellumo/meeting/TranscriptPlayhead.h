#pragma once

#include "sessions/Transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Which line the playhead is on and how far through it playback is. Times in seconds.
struct TranscriptPlayhead {
    // The last line (in time order) whose start is at or before `time`; nothing
    // before the first line or for a time that is not a number.
    static std::optional<std::size_t> lineIndex(const std::vector<Transcript::Segment>& lines, double time);
    // The line to focus for a search hit or citation at `startMs`, perhaps of `speaker`.
    static std::optional<std::size_t> lineIndexFor(std::int64_t startMs, const std::optional<std::string>& speaker,
                                                   const std::vector<Transcript::Segment>& lines);
    // The line starting nearest to `startMs` (a recorder's hand-over); ties go to the earlier
    // line; nothing without lines.
    static std::optional<std::size_t> nearestLine(std::int64_t startMs, const std::vector<Transcript::Segment>& lines);
    // The line to mark as playing: none for a player stopped at the very start.
    static std::optional<std::size_t> activeLine(const std::vector<Transcript::Segment>& lines, double position,
                                                 bool isPlaying);
    // Whether the playhead jumped between two positions it was seen at: any move while the
    // reader drags it, else a move of more than a second (a tick of playback moves it far less).
    static bool jumped(double last, double position, bool isScrubbing);
    // `limit` caps the line's end (the audio's duration).
    static double lineProgress(double time, double start, double end, double limit);
    static double lineRemaining(double time, double start, double end, double limit);
};

// How long the highlight of a line lasts.
struct TranscriptHighlightTiming {
    struct Span {
        double start = 0;
        double end = 0;
        bool operator==(const Span&) const = default;
    };
    static constexpr std::int64_t holdNanosecondsDefault = 1'600'000'000;

    // From the line's start to the next line's start (infinity for the last line).
    static Span span(std::int64_t index, const std::vector<Transcript::Segment>& lines);
    static std::int64_t holdNanoseconds(bool reducedMotion);
};

} // namespace vellumo
