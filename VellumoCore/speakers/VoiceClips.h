#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Chooses the few lines of one person most worth playing to hear their voice: long,
// clearly recognised, and spread over as many meetings as possible, so the samples show
// the voice in different recordings. Knows nothing of tracks or audio files.
namespace VoiceClips {

// Shortest line that may become a clip, and the fewest words it must hold.
inline constexpr std::int64_t minimumMs = 1500;
inline constexpr std::size_t minimumWords = 3;
// Longest clip: a longer line is played from its middle for this long.
inline constexpr std::int64_t maximumMs = 8000;
// Most clips chosen for one person.
inline constexpr std::size_t limit = 12;

// One transcript line of the person.
struct Candidate {
    std::string meetingID;
    std::int64_t ordinal = 0;
    std::int64_t startMs = 0; // from the start of the meeting's tracks
    std::int64_t endMs = 0;
    std::string text;
    std::optional<double> minConfidence;

    bool operator==(const Candidate&) const = default;

    // endMs - startMs; nothing when it does not fit 64 bits.
    std::optional<std::int64_t> lengthMs() const;
    // The part of the line to play: all of it up to maximumMs, else the middle maximumMs.
    std::int64_t clipStartMs() const;
    std::int64_t clipEndMs() const;
    // Length part (0 at 1500 ms, 1 from 3000 ms) plus the confidence, 0.5 when unknown.
    double quality() const;
};

// Maximal runs of characters that are not Unicode white space (line breaks included).
std::size_t wordCount(std::string_view text);
// A line long enough and wordy enough to be heard as a voice sample.
bool isVoiced(std::int64_t lengthMs, std::string_view text);

// At most `limit` voiced lines, in the order taken: round by round, the next best line of
// each meeting, meetings ordered by their best line (then by id), lines of one meeting by
// quality (then by ordinal).
std::vector<Candidate> choose(std::vector<Candidate> candidates);

} // namespace VoiceClips

} // namespace vellumo
