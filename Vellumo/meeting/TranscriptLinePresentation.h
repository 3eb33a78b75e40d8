#pragma once

#include "sessions/Transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What each line of the meeting page's transcript shows.
struct TranscriptLinePresentation {
    // Lines whose lowest confidence falls below this are marked as uncertain.
    static constexpr float uncertainBelow = 0.35f;

    static const std::string& speakerName(const std::string& label, const SpeakerNames& names);
    static bool isSelf(const Transcript::Segment& line);
    static bool isUncertain(const Transcript::Segment& line);
    // The other list's text at `index` when it differs from the shown one (the
    // words a reviewed line replaced); nothing when equal or out of either list.
    static std::optional<std::string> originalText(std::int64_t index, const std::vector<Transcript::Segment>& shown,
                                                   const std::vector<Transcript::Segment>& other);
};

} // namespace vellumo
