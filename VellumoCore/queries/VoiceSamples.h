#pragma once

#include "foundation/Iso8601.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// A playable sample of a person's voice: a window of one track file of a session folder.
struct VoiceClip {
    std::string id; // meeting id, "#", the line's ordinal
    std::string meetingID;
    std::string sessionFolder; // the folder's name under the sessions root
    std::optional<std::string> meetingTitle;
    SystemTime meetingStartedAt{};
    std::string audioFile; // the track's file name in that folder
    std::int64_t startMs = 0; // from the start of the audio file
    std::int64_t endMs = 0;
    std::string text;

    bool operator==(const VoiceClip&) const = default;
};

// Why a person has no clips.
enum class ClipAbsence { noLines, linesTooShort, audioMissing };

// The clips of one person, or why there are none.
struct VoiceSamples {
    std::vector<VoiceClip> clips;
    std::optional<ClipAbsence> absence;

    VoiceSamples() = default;
    // An absence given with clips is dropped.
    VoiceSamples(std::vector<VoiceClip> clips, std::optional<ClipAbsence> absence)
        : clips(std::move(clips)), absence(this->clips.empty() ? absence : std::nullopt)
    {
    }

    bool operator==(const VoiceSamples&) const = default;

    static const VoiceSamples& empty()
    {
        static const VoiceSamples none;
        return none;
    }
    // False when an absence is given, true with clips, nothing for neither (still loading).
    std::optional<bool> status() const
    {
        if (absence)
            return false;
        if (!clips.empty())
            return true;
        return std::nullopt;
    }
};

} // namespace vellumo
